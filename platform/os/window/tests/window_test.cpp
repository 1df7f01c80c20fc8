// Windows under Xvfb: what the X server sees of them, and the input XTest sends them.

#include "quillon_window/window.hpp"

#include "loop_support.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

namespace quillon_window {
namespace {

using namespace std::chrono_literals;
using testing::all_of;
using testing::focus;
using testing::make_window;
using testing::Recorder;
using testing::run;
using testing::seen;
using testing::XConnection;

/// The window's top-left corner in root coordinates.
std::pair<int, int> root_position(Display* display, const NativeWindow& native) {
    int x = 0, y = 0;
    ::Window child = 0;
    // Translating the window's own origin (0, 0) into the root window gives its corner on the
    // screen. XTest motion takes screen positions, while the loop reports positions inside the
    // window, so tests add this corner to what they send.
    XTranslateCoordinates(display, native.x11_window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return {x, y};
}

/// Sends input through XTest and runs the loop until `done` holds.
void send_and_wait(XConnection& x, const std::function<void()>& send, Recorder& recorder) {
    // Replaces any step the recorder had, while `done` must already be set by the caller. The step
    // keeps references to this call's arguments, so the recorder must not be run again after this
    // returns.
    recorder.step = [&, sent = false](ActiveEventLoop&, const AppEvent& event) mutable {
        if (!sent && std::holds_alternative<Resumed>(event)) {
            sent = true;
            // Sending from inside the run means the recorder is already listening. The flag keeps
            // a second Resumed from sending the input twice.
            send();
            // Xlib buffers requests. The sync pushes them out and waits until the server has
            // handled them, so the loop does not wait for input still held in this connection.
            XSync(x.display, False);
        }
    };
    run(recorder);
}

// Checks the window twice: first through the layer's own answers, then through a separate X
// connection, which sees only what really reached the server.
TEST(Window, OpensWithTheTitleAndSizeAsked) {
    auto window = make_window({.title = "quillon: window test", .width = 320, .height = 200});
    ASSERT_TRUE(window);
    EXPECT_EQ(window->title(), "quillon: window test");
    EXPECT_EQ(window->inner_size(), (PhysicalSize{320, 200}));
    EXPECT_EQ(window->scale_factor(), 1.0);

    XConnection x;
    const NativeWindow native = window->native();
    // The X calls below use `x11_window`, so the test stops here on another window system.
    ASSERT_EQ(native.system, NativeWindow::System::X11);
    XWindowAttributes attributes;
    ASSERT_NE(XGetWindowAttributes(x.display, native.x11_window, &attributes), 0);
    EXPECT_EQ(attributes.width, 320);
    EXPECT_EQ(attributes.height, 200);
    // Holds without further waiting because `make_window` returns a visible window only after its
    // first redraw.
    EXPECT_EQ(attributes.map_state, IsViewable);
    char* name = nullptr;
    ASSERT_NE(XFetchName(x.display, native.x11_window, &name), 0);
    EXPECT_STREQ(name, "quillon: window test");
    // XFetchName allocates the string and leaves it to the caller to free.
    XFree(name);

    window->set_title("renamed");
    EXPECT_EQ(window->title(), "renamed");
}

// Each stage uses a fresh Recorder. `seen` searches everything recorded so far, so with a shared
// one the Occluded event from hiding would end the stage that waits for showing.
TEST(Window, ResizeCloseAndVisibilityArriveAsWindowEvents) {
    auto window = make_window({.title = "events", .width = 200, .height = 100});
    ASSERT_TRUE(window);
    XConnection x;
    const NativeWindow native = window->native();

    Recorder resized;
    resized.done = seen<Resized>(window->id());
    send_and_wait(
        x, [&] { XResizeWindow(x.display, native.x11_window, 240, 130); }, resized);
    // Comparing the whole list also rejects a duplicate or a late report of the 200 by 100 size
    // the window was made with.
    ASSERT_EQ(all_of<Resized>(resized.window_events(window->id())), (std::vector<Resized>{{240, 130}}));
    EXPECT_EQ(window->inner_size(), (PhysicalSize{240, 130}));

    Recorder hidden;
    hidden.done = seen<Occluded>(window->id());
    // Unmapping and mapping from the other connection stand for the window being hidden and shown
    // from outside. They must arrive as Occluded true, then false.
    send_and_wait(
        x, [&] { XUnmapWindow(x.display, native.x11_window); }, hidden);
    EXPECT_EQ(all_of<Occluded>(hidden.window_events(window->id())), (std::vector<Occluded>{{true}}));

    Recorder shown;
    shown.done = seen<Occluded>(window->id());
    send_and_wait(
        x, [&] { XMapWindow(x.display, native.x11_window); }, shown);
    EXPECT_EQ(all_of<Occluded>(shown.window_events(window->id())), (std::vector<Occluded>{{false}}));

    Recorder closed;
    closed.done = seen<CloseRequested>(window->id());
    send_and_wait(
        x,
        [&] {
            // Builds the message a window manager sends when the user closes a window: type
            // WM_PROTOCOLS with the WM_DELETE_WINDOW atom as first value. Format 32 makes Xlib
            // read the data as the longs in `data.l`.
            XEvent close{};
            close.xclient.type = ClientMessage;
            close.xclient.window = native.x11_window;
            close.xclient.message_type = XInternAtom(x.display, "WM_PROTOCOLS", False);
            close.xclient.format = 32;
            close.xclient.data.l[0] = static_cast<long>(XInternAtom(x.display, "WM_DELETE_WINDOW", False));
            close.xclient.data.l[1] = CurrentTime;
            // With an empty event mask the server delivers the event to the client that created
            // the window, which is the loop's connection.
            XSendEvent(x.display, native.x11_window, False, NoEventMask, &close);
        },
        closed);
    EXPECT_EQ(all_of<CloseRequested>(closed.window_events(window->id())).size(), 1u);
}

TEST(Window, KeysButtonsAndWheelArriveInOrderWithTheirText) {
    auto window = make_window({.title = "input", .width = 200, .height = 100});
    ASSERT_TRUE(window);
    // The server sends XTest keys to whichever window has the focus, so this has to come before
    // any key.
    focus(window);
    XConnection x;
    const std::pair<int, int> corner = root_position(x.display, window->native());
    const int left = corner.first, top = corner.second;
    // XTest takes key codes, not symbols, so the symbol is looked up in the keymap. The lookup
    // gives only the key: a capital needs Shift pressed as a separate key.
    const auto key = [&](KeySym sym, bool down) {
        XTestFakeKeyEvent(x.display, XKeysymToKeycode(x.display, sym), down ? True : False, CurrentTime);
    };
    Recorder recorder;
    // Four keys and three buttons, each pressed and released, make 8 and 6 events; two wheel steps
    // make 2. The counts are compared for equality, so a surplus event keeps the run going until
    // its timeout fails the test.
    recorder.done = [&](const std::vector<AppEvent>& events) {
        return all_of<KeyboardInput>(recorder.window_events(window->id())).size() == 8 &&
               all_of<MouseWheel>(recorder.window_events(window->id())).size() == 2 &&
               all_of<MouseInput>(recorder.window_events(window->id())).size() == 6 && !events.empty();
    };
    send_and_wait(
        x,
        [&] {
            // The pointer must be over the window before the clicks, because the server delivers
            // buttons to the window under it.
            XTestFakeMotionEvent(x.display, DefaultScreen(x.display), left + 30, top + 40, CurrentTime);
            key(XK_a, true);
            key(XK_a, false);
            // Shift stays down around the whole press of b, which is what turns its text into "B"
            // while its code remains KeyB.
            key(XK_Shift_L, true);
            key(XK_b, true);
            key(XK_b, false);
            key(XK_Shift_L, false);
            key(XK_F3, true);
            key(XK_F3, false);
            // X numbers the buttons 1 for left, 3 for right and 8 for back.
            for (unsigned button : {1u, 3u, 8u}) {
                XTestFakeButtonEvent(x.display, button, True, CurrentTime);
                XTestFakeButtonEvent(x.display, button, False, CurrentTime);
            }
            for (unsigned wheel : {4u, 5u}) {  // one step away from the user, one towards
                // X has no wheel event and sends each step as a press and release of button 4 or
                // 5. The four events sent here must become two MouseWheel events and no
                // MouseInput.
                XTestFakeButtonEvent(x.display, wheel, True, CurrentTime);
                XTestFakeButtonEvent(x.display, wheel, False, CurrentTime);
            }
        },
        recorder);
    const std::vector<WindowEvent> events = recorder.window_events(window->id());

    struct Expected {
        KeyCode code;
        bool pressed;
        std::string text;
    };
    const std::vector<Expected> keys = {
        {KeyCode::KeyA, true, "a"}, {KeyCode::KeyA, false, ""}, {KeyCode::ShiftLeft, true, ""},
        {KeyCode::KeyB, true, "B"}, {KeyCode::KeyB, false, ""}, {KeyCode::ShiftLeft, false, ""},
        {KeyCode::F3, true, ""},    {KeyCode::F3, false, ""},
    };
    const std::vector<KeyboardInput> got = all_of<KeyboardInput>(events);
    // Guards the indexing below: with fewer events than expected, `got[i]` would read past the
    // end.
    ASSERT_EQ(got.size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].physical_key.code, keys[i].code);
        EXPECT_EQ(got[i].pressed, keys[i].pressed);
        EXPECT_EQ(got[i].text, keys[i].text);
        EXPECT_FALSE(got[i].repeat);
        EXPECT_FALSE(got[i].synthetic);
    }
    // Typed text belongs to its key press. If it also came as a commit, an application would
    // insert it twice.
    EXPECT_TRUE(all_of<ImeCommit>(events).empty());

    const std::vector<MouseInput> buttons = all_of<MouseInput>(events);
    const std::vector<MouseInput> expected_buttons = {
        {{MouseButton::Kind::Left, 0}, true},  {{MouseButton::Kind::Left, 0}, false},
        {{MouseButton::Kind::Right, 0}, true}, {{MouseButton::Kind::Right, 0}, false},
        {{MouseButton::Kind::Back, 0}, true},  {{MouseButton::Kind::Back, 0}, false},
    };
    EXPECT_EQ(buttons, expected_buttons);
    // Button 4 gives +1 and button 5 gives -1 on the vertical axis, with nothing on the horizontal
    // one.
    EXPECT_EQ(all_of<MouseWheel>(events), (std::vector<MouseWheel>{{0.0f, 1.0f}, {0.0f, -1.0f}}));
    const std::vector<CursorMoved> moves = all_of<CursorMoved>(events);
    ASSERT_FALSE(moves.empty());
    // The pointer went to the corner plus (30, 40), so the position inside the window is (30, 40).
    // Only the last move is checked, since earlier ones may come from where the pointer was
    // before.
    EXPECT_EQ(moves.back(), (CursorMoved{30.0, 40.0}));

    // Keys come before buttons, buttons before the wheel, as they were sent.
    std::vector<std::size_t> kinds;
    // Runs of the same kind collapse into one entry: 8 keys, 6 buttons and 2 wheel steps leave
    // three indices. Had a button arrived between two keys, the list would be longer and the
    // comparison would fail.
    for (const WindowEvent& e : events)
        if (std::holds_alternative<KeyboardInput>(e) || std::holds_alternative<MouseInput>(e) ||
            std::holds_alternative<MouseWheel>(e))
            if (kinds.empty() || kinds.back() != e.index()) kinds.push_back(e.index());
    EXPECT_EQ(kinds, (std::vector<std::size_t>{WindowEvent(KeyboardInput{}).index(), WindowEvent(MouseInput{}).index(),
                                               WindowEvent(MouseWheel{}).index()}));
}

TEST(Window, KeysHeldWhileUnfocusedArriveSyntheticOnFocus) {
    auto window = make_window({.title = "focus", .width = 200, .height = 100});
    ASSERT_TRUE(window);
    focus(window);
    XConnection x;
    // Take the focus away, hold Shift elsewhere, give the focus back.
    testing::FocusThief thief(window);
    // If the window still had the focus, the Shift press below would reach it as an ordinary key
    // and the test would prove nothing.
    ASSERT_FALSE(window->has_focus());
    XTestFakeKeyEvent(x.display, XKeysymToKeycode(x.display, XK_Shift_L), True, CurrentTime);
    XSync(x.display, False);

    Recorder regained;
    // Waits for the key instead of the focus event, so the run cannot end between the two.
    regained.done = [&](const std::vector<AppEvent>&) {
        return !all_of<KeyboardInput>(regained.window_events(window->id())).empty();
    };
    regained.step = [&](ActiveEventLoop&, const AppEvent& event) {
        if (std::holds_alternative<Resumed>(event)) window->focus_window();
    };
    run(regained);
    const std::vector<WindowEvent> events = regained.window_events(window->id());
    const std::vector<KeyboardInput> keys = all_of<KeyboardInput>(events);
    // Only Shift is down when the focus returns, so exactly one press is expected, marked
    // synthetic because the key went down while another window had the focus.
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].physical_key.code, KeyCode::ShiftLeft);
    EXPECT_TRUE(keys[0].pressed);
    EXPECT_TRUE(keys[0].synthetic);
    EXPECT_EQ(all_of<Focused>(events), (std::vector<Focused>{{true}}));
    // The key state belongs to the server, not to this connection's window, so a Shift left down
    // would change the text of keys in later tests.
    XTestFakeKeyEvent(x.display, XKeysymToKeycode(x.display, XK_Shift_L), False, CurrentTime);
    XSync(x.display, False);
}

/// Pushes `events` into SDL's queue at the start of a run and records until `count`
/// window events of `id` arrived.
std::vector<WindowEvent> push_and_record(WindowId id, std::vector<SDL_Event> events, std::size_t count) {
    Recorder recorder;
    recorder.step = [&](ActiveEventLoop&, const AppEvent& event) {
        if (!std::holds_alternative<Resumed>(event)) return;
        // SDL copies each event into its queue, so the vector only has to last until the push.
        for (SDL_Event& e : events) SDL_PushEvent(&e);
    };
    recorder.done = [&](const std::vector<AppEvent>&) { return recorder.window_events(id).size() >= count; };
    run(recorder);
    std::vector<WindowEvent> out = recorder.window_events(id);
    // Redraws come when the window system wants them and could fall between the pushed events.
    // Callers compare by index, so they are taken out.
    std::erase_if(out, [](const WindowEvent& e) { return std::holds_alternative<RedrawRequested>(e); });
    return out;
}

SDL_Event text_event(WindowId id, const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    // The layer's window id is used as SDL's window id, which is how the event finds its window.
    e.text.windowID = id.value;
    // SDL's text field is a fixed array. This copy cuts longer text to fit and always terminates
    // it.
    SDL_strlcpy(e.text.text, text, sizeof(e.text.text));
    return e;
}

SDL_Event key_event(WindowId id, SDL_Scancode scancode, bool down, bool repeat) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = id.value;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    // Only the scan code is filled in and the key symbol stays zero, so the expected codes must
    // come from the scan code alone.
    e.key.keysym.scancode = scancode;
    return e;
}

TEST(Window, RepeatsKeepTheirTextAndLoneTextIsAnInputMethodCommit) {
    auto window = make_window({.title = "text", .width = 100, .height = 100});
    ASSERT_TRUE(window);
    const WindowId id = window->id();
    // Seven SDL events become four window events. The repeated A press takes "a", the LANG9 press
    // takes the two texts after it, its release stands alone, and the last text has no press
    // before it to join.
    const std::vector<WindowEvent> events =
        push_and_record(id,
                        {key_event(id, SDL_SCANCODE_A, true, true), text_event(id, "a"),
                         key_event(id, SDL_SCANCODE_LANG9, true, false), text_event(id, "日本"), text_event(id, "語"),
                         key_event(id, SDL_SCANCODE_LANG9, false, false), text_event(id, "ü")},
                        4);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(std::get<KeyboardInput>(events[0]),
              (KeyboardInput{{KeyCode::KeyA, SDL_SCANCODE_A}, true, true, false, "a"}));
    // A key without a code keeps its scan code; text cut into two events is joined.
    EXPECT_EQ(std::get<KeyboardInput>(events[1]),
              (KeyboardInput{{std::nullopt, SDL_SCANCODE_LANG9}, true, false, false, "日本語"}));
    EXPECT_EQ(std::get<KeyboardInput>(events[2]),
              (KeyboardInput{{std::nullopt, SDL_SCANCODE_LANG9}, false, false, false, ""}));
    // A key release came in between, so this text is not added to the earlier press and becomes a
    // commit of its own.
    EXPECT_EQ(std::get<ImeCommit>(events[3]), (ImeCommit{"ü"}));
}

TEST(Window, TouchPointsArriveInPhysicalPixels) {
    auto window = make_window({.title = "touch", .width = 200, .height = 100});
    ASSERT_TRUE(window);
    const WindowId id = window->id();
    // SDL gives finger positions as fractions of the window, from 0 to 1, not as pixels.
    const auto finger = [id](std::uint32_t type, SDL_FingerID finger, float x, float y) {
        SDL_Event e{};
        e.type = type;
        e.tfinger.windowID = id.value;
        e.tfinger.fingerId = finger;
        e.tfinger.x = x;
        e.tfinger.y = y;
        return e;
    };
    const std::vector<WindowEvent> events =
        push_and_record(id,
                        {finger(SDL_FINGERDOWN, 7, 0.5f, 0.25f), finger(SDL_FINGERMOTION, 7, 0.75f, 0.5f),
                         finger(SDL_FINGERUP, 7, 0.75f, 0.5f)},
                        3);
    // In a window of 200 by 100, (0.5, 0.25) becomes (100, 25) and (0.75, 0.5) becomes (150, 50).
    // These fractions are exact in binary, so plain equality works. The finger id 7 must stay the
    // same through all three phases.
    EXPECT_EQ(all_of<Touch>(events), (std::vector<Touch>{{TouchPhase::Started, 7, 100.0, 25.0},
                                                         {TouchPhase::Moved, 7, 150.0, 50.0},
                                                         {TouchPhase::Ended, 7, 150.0, 50.0}}));
}

TEST(Window, ConfinesThePointerAndReportsTheServersRefusal) {
    auto window = make_window({.title = "grab", .width = 200, .height = 100});
    ASSERT_TRUE(window);
    // The server allows one client at a time to grab the pointer, so a second connection can show
    // whether the window really holds it.
    XConnection other;
    const ::Window root = DefaultRootWindow(other.display);
    const unsigned int mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;

    // Confined: another client can no longer grab the pointer.
    ASSERT_TRUE(window->set_cursor_grab(CursorGrabMode::Confined).has_value());
    EXPECT_EQ(XGrabPointer(other.display, root, False, mask, GrabModeAsync, GrabModeAsync, 0, 0, CurrentTime),
              AlreadyGrabbed);
    ASSERT_TRUE(window->set_cursor_grab(CursorGrabMode::None).has_value());
    // Freed: now the other client holds it, and the window's request is refused.
    ASSERT_EQ(XGrabPointer(other.display, root, False, mask, GrabModeAsync, GrabModeAsync, 0, 0, CurrentTime),
              GrabSuccess);
    XSync(other.display, False);
    // The other client still holds its grab here, so the server refuses, and the refusal must come
    // back as an error and not as a silent success.
    auto refused = window->set_cursor_grab(CursorGrabMode::Confined);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "the pointer is grabbed by another client");
    // The grab must end before the next part, or the hidden window could be refused for this
    // reason instead of its own.
    XUngrabPointer(other.display, CurrentTime);
    XSync(other.display, False);

    auto hidden = make_window({.title = "hidden", .width = 50, .height = 50, .visible = false});
    ASSERT_TRUE(hidden);
    // A window made with `visible = false` is not on the screen, and X refuses to grab the pointer
    // for such a window.
    auto not_viewable = hidden->set_cursor_grab(CursorGrabMode::Confined);
    ASSERT_FALSE(not_viewable.has_value());
    EXPECT_EQ(not_viewable.error(), "the window is not viewable");
}

TEST(Window, FullscreenIsWhatTheWindowManagerDid) {
    // Xvfb runs no window manager: a request for fullscreen is never honoured.
    auto window = make_window({.title = "fullscreen", .width = 200, .height = 100});
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->is_fullscreen());
    window->set_fullscreen(true);
    Recorder recorder;  // gives the server time to answer (it will not)
    // No event marks a request that is ignored, so the run ends on elapsed time. The Recorder
    // wakes the loop about every 20 ms to ask again, and 300 ms stays well below its timeout of
    // 5000 ms.
    recorder.done = [start = std::chrono::steady_clock::now()](const std::vector<AppEvent>&) {
        return std::chrono::steady_clock::now() - start > 300ms;
    };
    run(recorder);
    // The answer must follow the window's real state, not the last request made.
    EXPECT_FALSE(window->is_fullscreen());
}

TEST(Window, FocusRequestGivesTheKeyboardFocus) {
    auto window = make_window({.title = "focus request", .width = 100, .height = 100});
    ASSERT_TRUE(window);
    // Takes the focus away first; a window that already had it would have no change to report, and
    // the run below would wait in vain.
    testing::FocusThief thief(window);
    Recorder recorder;
    recorder.step = [&](ActiveEventLoop&, const AppEvent& event) {
        if (std::holds_alternative<Resumed>(event)) window->focus_window();
    };
    recorder.done = seen<Focused>(window->id());
    run(recorder);
    EXPECT_TRUE(window->has_focus());
    // The loss of focus was recorded by the thief's own run, so this one holds just the gain.
    EXPECT_EQ(all_of<Focused>(recorder.window_events(window->id())), (std::vector<Focused>{{true}}));
}

TEST(Window, TheClipboardKeepsTheTextPutOnIt) {
    auto window = make_window({.title = "clipboard", .width = 100, .height = 100});
    ASSERT_TRUE(window);
    // Each text must replace the one before it. The second holds characters of several bytes in
    // UTF-8, which have to come back unchanged.
    for (std::string_view text : {"copied line", "ünïcode ✓", ""}) {
        window->set_clipboard_text(text);
        EXPECT_EQ(window->clipboard_text(), text);
    }
}

}  // namespace
}  // namespace quillon_window
