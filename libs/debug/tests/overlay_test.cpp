// The debug overlay: its windows driven through the event adapter, the delivery of lines
// to the console, the measuring switch, event routing, the cost of an inactive overlay,
// the "debug-ui" pass, and pixels painted on llvmpipe.
#include "quillon_debug/overlay.hpp"

#include "overlay_impl.hpp"

#include "quillon_debug/console.hpp"
#include "quillon_debug/inspect.hpp"
#include "quillon_debug/profiler.hpp"
#include "quillon_debug/resources.hpp"

#include <quillon_core/timings.hpp>
#include <quillon_defs/database.hpp>
#include <quillon_gpu/recording.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <quillon_test/allocation_counter.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <new>

namespace {

using namespace quillon_debug::overlay;
using quillon_debug::DebugAccess;
using quillon_debug::DebugSettings;
using quillon_debug::console::DevConsole;
using quillon_debug::inspect::FieldKind;
using quillon_debug::inspect::InspectField;
using quillon_debug::inspect::InspectRegistry;
using quillon_debug::inspect::WriteResult;
using quillon_ecs::World;
using Key = quillon_window::KeyCode;
namespace win = quillon_window;
using Strings = std::vector<std::string>;

struct ScoreResource {
    static constexpr std::string_view type_path = "game::Score";
    int points = 0;
    bool doubled = false;
};
struct Crate {
    static constexpr std::string_view type_path = "game::Crate";
};

// A window made of plain fields. Tests set the size, the scale and `clipboard`, and read back the
// cursor and `copied`. Copying appends to `copied` and leaves `clipboard` alone, so what a paste
// delivers is always what the test put there.
class FakeWindow final : public OverlayWindow {
public:
    std::uint32_t width() const override { return w; }
    std::uint32_t height() const override { return h; }
    double scale_factor() const override { return scale; }
    void set_cursor(win::CursorIcon icon) override { cursor = icon; }
    void set_clipboard_text(std::string_view text) override { copied.emplace_back(text); }
    std::string clipboard_text() override { return clipboard; }

    std::uint32_t w = 1280, h = 800;
    double scale = 1.0;
    win::CursorIcon cursor = win::CursorIcon::Default;
    std::string clipboard;
    Strings copied;
};

// Uses EXPECT and not ASSERT because the fatal form returns without a value and does not compile
// in a function that returns one.
DevConsole console_with_commands() {
    DevConsole console;
    EXPECT_TRUE(console.register_command(quillon_debug::inspect::set_command(), quillon_debug::inspect::inspector_set));
    EXPECT_TRUE(console.register_command(quillon_debug::profiler::profiler_command(),
                                         quillon_debug::profiler::reset_timings_command));
    return console;
}

// Copies the queue of waiting lines so that it can be compared with a list; nothing is taken out
// of it.
Strings pending(const World& world) {
    const auto& queue = world.resource<DevConsole>().pending();
    return {queue.begin(), queue.end()};
}

/// An overlay over a small world, run frame by frame with input sent as window events.
class OverlayUi : public ::testing::Test {
protected:
    // The adapter has to be attached before the first frame, because `run_debug_ui` fails without
    // it. The probe records the rectangle of every labelled item that is drawn, and this is how
    // the tests find things to click and see what is on the screen.
    void SetUp() override {
        overlay.attach_event_adapter();
        impl_of(overlay).probe = [this](std::string_view label, quillon_debug::gui::ItemRect rect) {
            items[std::string(label)] = rect;
        };
        world.insert_resource(console_with_commands());
        InspectRegistry registry;
        registry.register_resource<ScoreResource>(
            "Score",
            [](const ScoreResource& s) {
                return std::vector<InspectField>{{"points", std::to_string(s.points), FieldKind::Int},
                                                 {"doubled", s.doubled ? "true" : "false", FieldKind::Bool}};
            },
            [](ScoreResource& s, std::string_view field, std::string_view value) -> WriteResult {
                // Only `points` can be written in this fixture. The check box test looks at the
                // queued line and does not run it.
                if (field != "points") return quillon::unexpected(fmt::format("no editable field '{}'", field));
                auto n = quillon_debug::inspect::parse_inspect_value<int>(field, value);
                if (!n) return quillon::unexpected(n.error());
                s.points = *n;
                return {};
            });
        world.insert_resource(std::move(registry));
        world.insert_resource(ScoreResource{});
    }

    /// One GUI frame, then the lines delivered to the console as the window loop does.
    void frame() {
        // Forgets the items of the previous frame, so `items` holds only what the latest frame
        // drew. The tests that expect an item to be absent rely on this.
        items.clear();
        // The overlay's clock reads this value, so each frame lasts exactly a sixtieth of a second
        // however fast the test runs.
        now += 1.0 / 60.0;
        ASSERT_TRUE(run_debug_ui(overlay, window, world).has_value());
        deliver_overlay_lines(overlay, world);
    }
    /// Frames until every queued event reached the GUI, and two more (a window that
    /// appears is laid out in its first frame and takes input from its second).
    void settle() {
        // The limit of 500 frames ends the loop even if the queue never drains, so a broken
        // adapter fails a check and does not hang the test.
        for (int i = 0; i < 500 && impl_of(overlay).adapter.queued() > 0; ++i) frame();
        frame();
        frame();
    }
    // Ignores whether the overlay took the event. Tests about routing call `offer_event`
    // themselves.
    void send(const win::WindowEvent& event) { overlay.offer_event(event); }
    static win::KeyboardInput key_event(Key k, bool pressed, std::string text = {}) {
        return {.physical_key = {k, 0}, .pressed = pressed, .text = std::move(text)};
    }
    void key(Key k) {
        send(key_event(k, true));
        send(key_event(k, false));
    }
    /// Types text as the window delivers it: each character on the press of a key.
    void type(std::string_view ascii) {
        // The physical key is the same for every character because the text is what gets typed.
        // Each `char` becomes one event, so only single-byte characters work here.
        for (char c : ascii) {
            send(key_event(Key::KeyQ, true, std::string(1, c)));
            send(key_event(Key::KeyQ, false));
        }
    }
    static win::MouseInput left_button(bool pressed) { return {{win::MouseButton::Kind::Left, 0}, pressed}; }
    // Queues the move, the press and the release together, then runs frames until the GUI has seen
    // all three. The pointer stays where it clicked.
    void click_at(float x, float y) {
        send(win::CursorMoved{x, y});
        send(left_button(true));
        send(left_button(false));
        settle();
    }
    // Uses the rectangle from the latest frame, so the item must have been drawn just before. The
    // rectangle is copied because `click_at` runs frames, and each frame clears `items`.
    void click(const std::string& label) {
        ASSERT_TRUE(items.contains(label)) << label;
        const auto rect = items.at(label);
        click_at(rect.center_x(), rect.center_y());
    }
    // Control has to be down before A is pressed and released only afterwards, or the field would
    // see a plain key.
    void select_all() {
        send(key_event(Key::ControlLeft, true));
        key(Key::KeyA);
        send(key_event(Key::ControlLeft, false));
    }
    void open_console() { world.resource_mut<DevConsole>().set_open(true); }
    // The two switches live in different resources: the console's open state is in `DevConsole`,
    // the inspector's in `DebugSettings`. Either one alone makes the overlay active.
    void show_inspector() { world.insert_resource(DebugSettings{.inspector_visible = true}); }

    /// The centre of a window's close button, from the toolkit's layout.
    std::pair<float, float> close_button(const char* title) {
        // The toolkit looks windows up in its current context, so the overlay's own context must
        // be made current before any query.
        ContextScope scope(impl_of(overlay).context);
        ImGuiWindow* w = ImGui::FindWindowByName(title);
        EXPECT_NE(w, nullptr) << title;
        // A missing window has already failed the check above; returning here avoids following a
        // null pointer.
        if (w == nullptr) return {0, 0};
        const ImRect bar = w->TitleBarRect();
        // The centre lies half a font size in from the right end of the title bar and halfway down
        // it. With a font size of 14, that is 7 pixels from the edge.
        const float size = w->CalcFontSize();
        return {bar.Max.x - size * 0.5f, bar.Min.y + bar.GetHeight() * 0.5f};
    }

    // Declared before `overlay`, whose clock reads it, so it is initialised before the overlay
    // could first ask for the time.
    double now = 0.0;
    World world;
    DebugOverlay overlay{DebugOverlayDesc{.clock = [this] { return now; }}};
    FakeWindow window;
    std::map<std::string, quillon_debug::gui::ItemRect> items;
};

TEST_F(OverlayUi, WithoutAnEventAdapterNoFrameRuns) {
    // The open console alone is not enough: this overlay never had an adapter attached, and the
    // frame is refused with an error.
    DebugOverlay bare;
    open_console();
    EXPECT_FALSE(run_debug_ui(bare, window, world).has_value());
}

TEST_F(OverlayUi, WithTheConsoleOpenAndTheInspectorHiddenOnlyTheConsoleIsShown) {
    open_console();
    // The flag is set while the inspector is hidden. The panel must stay off the screen, and the
    // flag must not be reset by the frames.
    overlay.panels.show_entities = true;
    frame();
    frame();
    EXPECT_TRUE(items.contains("##console_input"));
    EXPECT_FALSE(items.contains("Definitions"));
    EXPECT_FALSE(items.contains("##entity_filter"));
    EXPECT_TRUE(overlay.panels.show_entities);  // kept for when the inspector shows
}

TEST_F(OverlayUi, AnEnteredLineReachesTheConsoleAfterTheFrameAndRunsAtTheNextQueueRun) {
    open_console();
    // Asks the overlay to put the keyboard focus in the input line, so the typed text lands there
    // without a click.
    overlay.console_ui.focus_request = true;
    settle();
    frame();  // the toolkit reports keyboard use from the frame after the field took it
    EXPECT_TRUE(overlay.wants_keyboard());
    type(" echo  hi ");
    key(Key::Enter);
    settle();
    // The line is queued exactly as typed, outer blanks included. Nothing has run yet: `frame`
    // only delivers it, and the separate queue run parses it and replies "hi".
    EXPECT_EQ(pending(world), (Strings{" echo  hi "}));
    EXPECT_EQ(overlay.console_ui.input, "");
    EXPECT_TRUE(overlay.wants_keyboard());  // the field took the focus again
    const auto outcomes = quillon_debug::console::run_console_queue(world, true);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].reply.lines[0].text, "hi");

    type("   ");
    key(Key::Enter);
    settle();
    EXPECT_TRUE(pending(world).empty());  // a blank line is never submitted

    frame();
    // A true result means the overlay kept the event. The frame before it matters because the
    // decision uses the focus state the toolkit reported last.
    EXPECT_TRUE(overlay.offer_event(key_event(Key::KeyX, true, "x")));  // typing goes to the field, not the game
}

TEST_F(OverlayUi, TheOutputFollowsNewLinesUntilTheUserScrollsUp) {
    // Sixty lines are more than the console window can show, so there is something to scroll; the
    // check on the maximum below confirms it.
    for (int i = 0; i < 60; ++i) quillon_debug::console::run_console_line(world, fmt::format("echo line {}", i));
    open_console();
    settle();
    const auto scroll = [this] {
        // The output area is a child window. The toolkit names a child after its parent, its own
        // name and its id as eight hex digits, so the parent has to be found first to compute that
        // id. Neither pointer is checked, which means the console must have been drawn before this
        // is called.
        ContextScope scope(impl_of(overlay).context);
        ImGuiWindow* console = ImGui::FindWindowByName("Console");
        ImGuiWindow* output = ImGui::FindWindowByName(
            fmt::format("Console/console_output_{:08X}", console->GetID("console_output")).c_str());
        return std::pair<float, float>{output->Scroll.y, output->ScrollMax.y};
    };
    auto [y, max] = scroll();
    EXPECT_GT(max, 0.0f);
    // Being at the maximum means the view is pinned to the newest line.
    EXPECT_EQ(y, max);
    quillon_debug::console::run_console_line(world, "echo newest");
    settle();
    std::tie(y, max) = scroll();
    EXPECT_EQ(y, max);  // followed the new lines

    const auto rect = items.at("##console_input");
    // Sixty pixels above the input line is inside the output area, so the wheel turns that area
    // and not another window.
    send(win::CursorMoved{rect.center_x(), rect.y0 - 60});
    send(win::MouseWheel{0, 3});
    settle();
    const float scrolled_up = scroll().first;
    EXPECT_LT(scrolled_up, scroll().second);
    quillon_debug::console::run_console_line(world, "echo after scrolling");
    settle();
    // The comparison is exact on purpose: the new line may raise the maximum, but the position
    // must not move with it.
    EXPECT_EQ(scroll().first, scrolled_up);  // the view stays where the user left it
}

TEST_F(OverlayUi, TheDefinitionsWindowFiltersAndSelects) {
    auto database = std::make_shared<quillon_defs::database::DefDatabase>();
    // Builds the database by hand. The id of a definition is its index in `defs`, so it is taken
    // from the size before the record is appended: 0, 1 and 2 for the three calls. The name index
    // is filled before the record is moved away.
    const auto add = [&](std::string id, bool abstract, std::vector<std::string> components) {
        quillon_defs::database::DefRecord record;
        record.id = id;
        record.abstract = abstract;
        record.def_id = {database->defs.size()};
        for (auto& name : components) record.components[name] = {};
        database->index.ids[id] = record.def_id;
        database->defs.push_back(std::move(record));
    };
    add("core:base", true, {"Transform2d"});
    add("core:rover", false, {"Transform2d", "Wheels"});
    add("core:tree", false, {"Sprite"});
    world.insert_resource(quillon_debug::DebugDefs{database});
    show_inspector();
    overlay.panels.show_definitions = true;
    settle();
    EXPECT_TRUE(items.contains("core:base (abstract)"));
    EXPECT_TRUE(items.contains("core:tree"));
    click("core:rover");
    EXPECT_EQ(overlay.panels.selected_definition, "core:rover");
    // No id contains this text. Only the component `Wheels` of core:rover does, which shows that
    // the filter also searches component names and ignores case.
    overlay.panels.definition_filter = "WHEEL";
    settle();
    EXPECT_TRUE(items.contains("core:rover"));
    EXPECT_FALSE(items.contains("core:tree"));
    EXPECT_FALSE(items.contains("core:base (abstract)"));
}

TEST_F(OverlayUi, TabCompletesAndUpAndDownRecallTheHistory) {
    // Running a line directly puts it into the history, and this single entry is what the arrow
    // key recalls later.
    quillon_debug::console::run_console_line(world, "help");
    open_console();
    overlay.console_ui.focus_request = true;
    settle();
    type("pro");
    settle();
    // The first Tab completes the command name, the second its argument, and each completion ends
    // in a blank so that typing can go on.
    key(Key::Tab);
    settle();
    EXPECT_EQ(overlay.console_ui.input, "profiler ");
    key(Key::Tab);
    settle();
    EXPECT_EQ(overlay.console_ui.input, "profiler reset ");
    // Up replaces the whole line with the newest entry. Down from there leaves the history: the
    // line becomes empty, the unfinished text does not come back, and the cursor is unset.
    key(Key::ArrowUp);
    settle();
    EXPECT_EQ(overlay.console_ui.input, "help");
    key(Key::ArrowDown);
    settle();
    EXPECT_EQ(overlay.console_ui.input, "");
    EXPECT_EQ(overlay.console_ui.history_cursor, std::nullopt);
}

TEST_F(OverlayUi, EscapeClosesTheConsoleWhateverHasTheFocus) {
    open_console();
    overlay.console_ui.input = "kept";
    settle();
    // No focus was requested, so the input line does not have the keyboard. Escape must work all
    // the same.
    EXPECT_FALSE(overlay.wants_keyboard());
    key(Key::Escape);
    settle();
    EXPECT_FALSE(world.resource<DevConsole>().is_open());
    // The console was the only thing shown, so closing it makes the whole overlay inactive.
    EXPECT_FALSE(quillon_debug::debug_overlay_active(world));
    EXPECT_EQ(overlay.console_ui.input, "kept");  // reopening shows the same line
}

TEST_F(OverlayUi, TheCloseButtonClosesTheConsoleAfterTheFrame) {
    open_console();
    settle();
    // The position comes from the finished layout, so the window has to be settled before it is
    // asked for.
    const auto [x, y] = close_button("Console");
    click_at(x, y);
    EXPECT_FALSE(world.resource<DevConsole>().is_open());
    // The button only raises this request during the frame; the delivery after the frame closes
    // the console and clears it.
    EXPECT_FALSE(overlay.console_ui.close_request);
}

TEST_F(OverlayUi, TheInspectorSwitchesOpenPanelsAndTheirCloseButtonsClearTheFlags) {
    show_inspector();
    settle();
    EXPECT_FALSE(items.contains("##entity_filter"));
    click("Entities");
    EXPECT_TRUE(overlay.panels.show_entities);
    EXPECT_TRUE(items.contains("##entity_filter"));
    // The title button of a panel clears the same flag that the switch set, so both ways of
    // closing agree.
    const auto [x, y] = close_button("Entities");
    click_at(x, y);
    EXPECT_FALSE(overlay.panels.show_entities);
    EXPECT_FALSE(items.contains("##entity_filter"));
}

TEST_F(OverlayUi, EnterInAnEditedFieldQueuesExactlyOneSetLine) {
    show_inspector();
    overlay.panels.show_resources = true;
    overlay.panels.selected_resource = "Score";
    settle();
    click("##points");
    // The field already shows the current value, 0. Selecting it first makes the typed text
    // replace it; otherwise the digits would be added to it.
    select_all();
    type("12");
    settle();
    // The unfinished text is kept under kind, type and field, apart from the resource, which still
    // holds 0 at this point.
    EXPECT_EQ(overlay.panels.edit_buffers.at("resource/Score/points"), "12");
    key(Key::Enter);
    settle();
    // The edit does not write the resource. It becomes an ordinary `set` line with the value in
    // quotes, and `points` changes only when the console queue runs.
    EXPECT_EQ(pending(world), (Strings{"set resource Score points \"12\""}));
    EXPECT_TRUE(overlay.panels.edit_buffers.empty());
    quillon_debug::console::run_console_queue(world, true);
    EXPECT_EQ(world.resource<ScoreResource>().points, 12);
}

TEST_F(OverlayUi, LeavingAFieldWithoutEnterDropsTheEdit) {
    show_inspector();
    overlay.panels.show_resources = true;
    overlay.panels.selected_resource = "Score";
    settle();
    click("##points");
    type("9");
    settle();
    EXPECT_FALSE(overlay.panels.edit_buffers.empty());
    // Clicking on empty screen takes the focus away. The draft is dropped and no line is queued,
    // in contrast to Enter.
    click_at(1200, 780);  // empty screen
    EXPECT_TRUE(pending(world).empty());
    EXPECT_TRUE(overlay.panels.edit_buffers.empty());
}

TEST_F(OverlayUi, ACheckBoxQueuesItsNewState) {
    show_inspector();
    overlay.panels.show_resources = true;
    overlay.panels.selected_resource = "Score";
    settle();
    // The resource starts with `doubled` false, so the click queues the opposite value.
    click("##doubled");
    EXPECT_EQ(pending(world), (Strings{"set resource Score doubled \"true\""}));
}

TEST_F(OverlayUi, ResourceSelectionTogglesAndEntitySelectionFollowsTheWorld) {
    show_inspector();
    overlay.panels.show_resources = true;
    overlay.panels.show_entities = true;
    // `Crate` has no entry in the registry, yet its entity is listed and can be selected.
    const auto crate = world.spawn(Crate{});
    settle();
    click("Score");
    EXPECT_EQ(overlay.panels.selected_resource, "Score");
    // For a resource, a second click on the selected row clears the selection. An entity row
    // behaves differently and stays selected, as the checks further down show.
    click("Score");
    EXPECT_EQ(overlay.panels.selected_resource, std::nullopt);

    const std::string label = quillon_debug::panels::entity_label(crate);
    click(label);
    EXPECT_EQ(overlay.panels.selected_entity, crate);
    click(label);
    EXPECT_EQ(overlay.panels.selected_entity, crate);  // a second click keeps it
    world.despawn(crate);
    // The frame after the despawn notices that the selected entity is gone and drops the
    // selection, so later code does not see a dead handle.
    frame();
    EXPECT_EQ(overlay.panels.selected_entity, std::nullopt);
}

TEST_F(OverlayUi, TheProfilerResetButtonQueuesTheCommand) {
    show_inspector();
    overlay.panels.show_profiler = true;
    world.insert_resource(quillon_core::timings::SystemTimings{});
    settle();
    // The reset goes through the console queue like a typed line, while the sort switch below is a
    // setting of the panel and changes at once.
    click("Reset");
    EXPECT_EQ(pending(world), (Strings{"profiler reset"}));
    click("Slowest first");
    EXPECT_TRUE(overlay.panels.slowest_first);
}

TEST_F(OverlayUi, ButtonsOverAWindowAreConsumedAndElsewhereGoToTheGame) {
    show_inspector();
    settle();
    const auto rect = items.at("Definitions");
    send(win::CursorMoved{rect.center_x(), rect.center_y()});
    // Whether a button is consumed depends on what the pointer was over in the last frame, so the
    // move must be processed before the press is offered. The same holds for the move to empty
    // screen below.
    settle();
    EXPECT_TRUE(overlay.offer_event(left_button(true)));
    settle();
    EXPECT_TRUE(overlay.offer_event(left_button(false)));
    send(win::CursorMoved{1200, 780});
    settle();
    EXPECT_FALSE(overlay.offer_event(left_button(true)));
    EXPECT_FALSE(overlay.offer_event(key_event(Key::KeyW, true, "w")));
    EXPECT_FALSE(overlay.offer_event(win::Focused{false}));
    EXPECT_FALSE(overlay.offer_event(win::Resized{10, 10}));  // not an input: not taken
    // No frame has run since the pointer was settled, so nothing has been drained. An event can be
    // queued for the GUI and still be left to the game: all three were answered with false.
    EXPECT_EQ(impl_of(overlay).adapter.queued(), 3u);         // the button, the key and the focus change
}

TEST_F(OverlayUi, CopiedTextReachesTheWindowsClipboard) {
    open_console();
    overlay.console_ui.focus_request = true;
    settle();
    type("echo copy me");
    settle();
    // Copying works on the selection, so the whole line is selected before Control and C are sent.
    select_all();
    send(key_event(Key::ControlLeft, true));
    key(Key::KeyC);
    send(key_event(Key::ControlLeft, false));
    settle();
    EXPECT_EQ(window.copied, (Strings{"echo copy me"}));
    window.clipboard = " pasted";
    // While the text is still selected, a paste would replace it and the line would be just the
    // pasted part.
    key(Key::ArrowRight);  // end the selection at the end of the line
    send(key_event(Key::ControlLeft, true));
    key(Key::KeyV);
    send(key_event(Key::ControlLeft, false));
    settle();
    EXPECT_EQ(overlay.console_ui.input, "echo copy me pasted");
}

TEST(OverlayDelivery, ConsoleLinesComeBeforePanelLinesAndCloseClosesTheConsole) {
    World world;
    DebugOverlay overlay;
    DevConsole console;
    console.set_open(true);
    world.insert_resource(std::move(console));
    // Fills the lists directly and runs no frame, so only the delivery is tested. The console's
    // own lines must be queued before those of the panels, and all the requests must be cleared.
    overlay.console_ui.submitted = {"echo a", "echo b"};
    overlay.panels.pending_commands = {"profiler reset"};
    overlay.console_ui.close_request = true;
    deliver_overlay_lines(overlay, world);
    EXPECT_EQ(pending(world), (Strings{"echo a", "echo b", "profiler reset"}));
    EXPECT_TRUE(overlay.console_ui.submitted.empty());
    EXPECT_TRUE(overlay.panels.pending_commands.empty());
    EXPECT_FALSE(overlay.console_ui.close_request);
    EXPECT_FALSE(world.resource<DevConsole>().is_open());

    // A world without a console has nowhere to put the lines. They are dropped, not kept for a
    // later console that would run them unexpectedly.
    World without_console;
    overlay.console_ui.submitted = {"echo lost"};
    deliver_overlay_lines(overlay, without_console);
    EXPECT_TRUE(overlay.console_ui.submitted.empty());
}

TEST(OverlayMeasuring, TimingsAreOnExactlyWhileTheProfilerIsShown) {
    struct Case {
        bool debug_switch, allowed, inspector, profiler, enabled;
    };
    // One case has every condition met; each of the other four turns off exactly one of them. That
    // shows that each condition is needed.
    for (const Case c : {Case{true, true, true, true, true}, Case{false, true, true, true, false},
                         Case{true, false, true, true, false}, Case{true, true, false, true, false},
                         Case{true, true, true, false, false}}) {
        World world;
        // Starts at the opposite of the expected value, so the call has to change it in every case
        // and cannot pass by doing nothing.
        world.insert_resource(quillon_core::timings::SystemTimings{.enabled = !c.enabled});
        world.insert_resource(DebugAccess{.allowed = c.allowed});
        world.insert_resource(DebugSettings{.inspector_visible = c.inspector});
        DebugOverlay overlay;
        overlay.panels.show_profiler = c.profiler;
        apply_measuring_switch(overlay, world, c.debug_switch);
        EXPECT_EQ(world.resource<quillon_core::timings::SystemTimings>().enabled, c.enabled);
        // An unchanged value is not written again.
        world.increment_change_tick();
        // The tick was advanced just above, so a needless second write would show up as a
        // different change tick.
        const auto ticks = world.resource_ticks<quillon_core::timings::SystemTimings>();
        apply_measuring_switch(overlay, world, c.debug_switch);
        EXPECT_EQ(world.resource_ticks<quillon_core::timings::SystemTimings>()->changed, ticks->changed);
    }
}

TEST(OverlayRouting, EventsReachTheOverlayOnlyWhileItIsActiveAndAllowed) {
    World world;
    DebugOverlay overlay;
    overlay.attach_event_adapter();
    const win::WindowEvent event = win::KeyboardInput{.physical_key = {Key::KeyA, 0}, .pressed = true};
    offer_window_event(overlay, world, true, event);  // inactive: not even queued
    EXPECT_EQ(impl_of(overlay).adapter.queued(), 0u);
    world.insert_resource(DebugSettings{.inspector_visible = true});
    // The overlay is active now but the flag is false, so the event still must not be queued. Both
    // conditions are needed, as the next call shows.
    offer_window_event(overlay, world, false, event);
    EXPECT_EQ(impl_of(overlay).adapter.queued(), 0u);
    offer_window_event(overlay, world, true, event);
    EXPECT_EQ(impl_of(overlay).adapter.queued(), 1u);
}

TEST(OverlayCost, AnInactiveOverlayAllocatesNothing) {
    World world;
    world.insert_resource(DevConsole{});
    world.insert_resource(quillon_core::timings::SystemTimings{});
    DebugOverlay overlay;
    overlay.attach_event_adapter();
    FakeWindow window;
    const OverlayTarget target{};  // never touched while inactive
    const win::WindowEvent event = win::CursorMoved{10, 10};
    // Read after the setup, which does allocate. Only the hundred rounds of events, painting and
    // queue runs are counted.
    const std::uint64_t before = quillon_test::allocations();
    for (int i = 0; i < 100; ++i) {
        offer_window_event(overlay, world, true, event);
        paint_overlay_and_deliver_lines(overlay, window, world, true, target);
        quillon_debug::console::run_console_queue(world, true);
    }
    EXPECT_EQ(quillon_test::allocations() - before, 0u);
    // The renderer is made at the first real paint, so an overlay that was never shown has none.
    EXPECT_FALSE(overlay.has_renderer());
}

/// The pass and submission the overlay records on the recording backend.
TEST(OverlayPaint, OneLoadingPassNamedDebugUiThroughTheLinearView) {
    // Runs with an sRGB surface and a plain one. The overlay paints through the view format
    // without sRGB, which for the second surface is the format it already has.
    for (const auto format : {quillon_gpu::TextureFormat::Rgba8UnormSrgb, quillon_gpu::TextureFormat::Rgba8Unorm}) {
        auto instance = quillon_gpu::recording::create_instance();
        auto device = instance.request_adapter().value().request_device().value();
        // A texture may be viewed in another format only if that format is listed when it is
        // created, so the format without sRGB has to be named here.
        const auto surface = device.create_texture({.label = "surface",
                                                    .size = {640, 400, 1},
                                                    .format = format,
                                                    .usage = quillon_gpu::TextureUsage::RenderAttachment,
                                                    .view_formats = {quillon_gpu::remove_srgb(format)}});
        World world;
        DevConsole console;
        console.set_open(true);
        world.insert_resource(std::move(console));
        DebugOverlay overlay;
        overlay.attach_event_adapter();
        FakeWindow window;
        window.w = 640;
        window.h = 400;
        auto& log = quillon_gpu::recording::log_of(device);
        for (int frame = 0; frame < 2; ++frame) {
            // Clears what was recorded before, so the counts below belong to one frame only.
            log.clear();
            paint_overlay_and_deliver_lines(overlay, window, world, true, {device, device.queue(), surface, 640, 400});
            const auto passes = log.render_passes();
            // The checks below index the first pass and its first attachment, so a wrong count
            // must end the test here.
            ASSERT_EQ(passes.size(), 1u);
            EXPECT_EQ(passes[0].label, "debug-ui");
            ASSERT_EQ(passes[0].color_attachments.size(), 1u);
            // Loading keeps the scene that is already on the surface; clearing would wipe it out
            // before the GUI is drawn. Storing keeps the result.
            EXPECT_EQ(passes[0].color_attachments[0].load_op, quillon_gpu::LoadOp::Load);
            EXPECT_EQ(passes[0].color_attachments[0].store_op, quillon_gpu::StoreOp::Store);
            // An id of 0 means no resolve target: the pass draws straight to the surface without
            // multisampling.
            EXPECT_EQ(passes[0].color_attachments[0].resolve_target.id, 0u);
            EXPECT_EQ(passes[0].color_attachments[0].texture.id, surface.id());
            EXPECT_FALSE(passes[0].depth_attachment);
            EXPECT_FALSE(passes[0].all<quillon_gpu::recording::DrawIndexed>().empty());
            EXPECT_EQ(log.all<quillon_gpu::recording::Submit>().size(), 1u);
            // The pipeline and the atlas are made on the first paint only.
            const auto pipelines = log.created(quillon_gpu::ObjectKind::RenderPipeline);
            const auto textures = log.created(quillon_gpu::ObjectKind::Texture);
            EXPECT_EQ(pipelines.size(), frame == 0 ? 1u : 0u);
            EXPECT_EQ(textures.size(), frame == 0 ? 1u : 0u);
            const auto views = log.created(quillon_gpu::ObjectKind::TextureView);
            ASSERT_FALSE(views.empty());
        }
        EXPECT_TRUE(overlay.has_renderer());
    }
}

/// Pixel tests on EGL's surfaceless platform (Mesa llvmpipe).
class OverlayPixels : public ::testing::Test {
protected:
    void SetUp() override {
        instance_ = quillon_gpu::create_instance();
        auto adapter = instance_.request_adapter();
        // Without a device the test is skipped, not failed, so machines without EGL can still run
        // the suite.
        if (!adapter) GTEST_SKIP() << "no EGL device: " << adapter.error().message;
        device_ = adapter->request_device({"overlay test", quillon_gpu::Limits::downlevel_webgl2()}).value();
        // Needs the copy usage because `read` copies the pixels out, and the plain format because
        // the overlay paints through a view without sRGB.
        surface_ = device_.create_texture(
            {.label = "surface",
             .size = {W, H, 1},
             .format = quillon_gpu::TextureFormat::Rgba8UnormSrgb,
             .usage = quillon_gpu::TextureUsage::RenderAttachment | quillon_gpu::TextureUsage::CopySrc,
             .view_formats = {quillon_gpu::TextureFormat::Rgba8Unorm}});
        window_.w = W;
        window_.h = H;
    }

    /// The scene: the surface cleared to linear (0, 0, 0.5), stored sRGB-encoded as 188.
    void draw_scene() {
        auto encoder = device_.create_command_encoder({"scene"});
        // The clear is the whole scene: the pass ends without a draw. It uses the default view in
        // the sRGB format, and so the clear colour is encoded when it is stored.
        encoder.begin_render_pass({"scene", {{surface_.create_view(), {}, quillon_gpu::Color{0, 0, 0.5, 1}}}, {}})
            .end();
        device_.queue().submit(encoder.finish());
    }

    // Reads the whole surface back as tightly packed rows of four bytes per pixel. The copy is
    // submitted first, then the buffer is mapped, and `poll` waits until both are done, because
    // the mapping callback runs only while the device is polled.
    std::vector<std::uint8_t> read() {
        const std::uint32_t row = W * 4;  // a multiple of 256
        auto buffer = device_.create_buffer({"readback", std::uint64_t{row} * H,
                                             quillon_gpu::BufferUsage::MapRead | quillon_gpu::BufferUsage::CopyDst});
        auto encoder = device_.create_command_encoder({"readback"});
        encoder.copy_texture_to_buffer({surface_}, {buffer, {0, row, H}}, {W, H, 1});
        device_.queue().submit(encoder.finish());
        // The callback writes to this local by reference, so the wait below must finish before the
        // function returns.
        bool mapped = false;
        buffer.map_async(quillon_gpu::MapMode::Read, 0, quillon_gpu::WHOLE_SIZE,
                         [&](auto r) { mapped = r.has_value(); });
        EXPECT_TRUE(device_.poll({.wait = true, .timeout = std::chrono::seconds(20)}).has_value());
        EXPECT_TRUE(mapped);
        auto bytes = buffer.get_mapped_range().value();
        // The mapped range is valid only until `unmap`, so the bytes are copied into an owned
        // vector first.
        std::vector<std::uint8_t> pixels(bytes.size());
        std::memcpy(pixels.data(), bytes.data(), bytes.size());
        buffer.unmap();
        return pixels;
    }

    // Points at the red byte of a pixel; green, blue and alpha follow. Pixel (1, 2) starts at (2 *
    // 640 + 1) * 4 = 5124. Nothing checks the range, so callers stay below `W` and `H`.
    static const std::uint8_t* at(const std::vector<std::uint8_t>& p, std::uint32_t x, std::uint32_t y) {
        return &p[(std::size_t{y} * W + x) * 4];
    }

    // Row data in a texture copy must be a multiple of 256 bytes, and a row here is 640 * 4 = 2560
    // = 10 * 256. A new width has to be a multiple of 64, or `read` needs padded rows.
    static constexpr std::uint32_t W = 640, H = 448;
    quillon_gpu::Instance instance_;
    quillon_gpu::Device device_;
    quillon_gpu::Texture surface_;
    FakeWindow window_;
};

TEST_F(OverlayPixels, AnEmptyGuiLeavesTheSceneAsItWas) {
    draw_scene();
    DebugOverlay overlay;
    // The format of the view and the one passed to the paint call have to agree, because the
    // pipeline is built for that format.
    const auto view = surface_.create_view({.format = quillon_gpu::TextureFormat::Rgba8Unorm});
    paint_debug_overlay(overlay, device_, device_.queue(), quillon_gpu::TextureFormat::Rgba8Unorm, view, W, H,
                        DebugUiOutput{});
    const auto pixels = read();
    // Samples a coarse grid; the steps 37 and 41 move it through varying rows and columns without
    // looking at every pixel.
    for (std::uint32_t y = 0; y < H; y += 37) {
        for (std::uint32_t x = 0; x < W; x += 41) {
            EXPECT_EQ(at(pixels, x, y)[2], 188) << x << "," << y;
            EXPECT_EQ(at(pixels, x, y)[0], 0) << x << "," << y;
        }
    }
}

TEST_F(OverlayPixels, TheConsoleWindowAndItsTextAreDrawnOverTheScene) {
    World world;
    world.insert_resource(console_with_commands());
    quillon_debug::console::run_console_line(world, "echo HELLO WORLD HELLO WORLD");
    world.resource_mut<DevConsole>().set_open(true);
    DebugOverlay overlay;
    overlay.attach_event_adapter();
    // Several frames are needed because a window is laid out in its first one. The scene is
    // cleared again each time: the overlay blends over what is there, so without the clear the
    // background would darken with each frame, blue falling from about 26 to 16 after a second
    // blend.
    for (int frame = 0; frame < 3; ++frame) {
        draw_scene();
        paint_overlay_and_deliver_lines(overlay, window_, world, true, {device_, device_.queue(), surface_, W, H});
    }
    // Declared outside the scope because the rectangles are copied out while the overlay's context
    // is current and used after it has been released.
    ImRect window_rect, output_rect;
    {
        ContextScope scope(impl_of(overlay).context);
        ImGuiWindow* console = ImGui::FindWindowByName("Console");
        ASSERT_NE(console, nullptr);
        window_rect = console->Rect();
        ImGuiWindow* output = ImGui::FindWindowByName(
            fmt::format("Console/console_output_{:08X}", console->GetID("console_output")).c_str());
        ASSERT_NE(output, nullptr);
        output_rect = output->Rect();
    }
    EXPECT_EQ(window_rect.GetWidth(), 520.0f);
    EXPECT_EQ(window_rect.GetHeight(), 300.0f);
    const auto pixels = read();

    // Outside the window the scene is untouched.
    EXPECT_EQ(at(pixels, 4, 4)[2], 188);
    EXPECT_EQ(at(pixels, W - 4, H - 4)[2], 188);
    // Inside, the window background (0.06 grey at 0.94) is blended over the stored scene
    // bytes without sRGB conversion: red 0.0564 -> 14, blue 0.0564 + 0.06 * 188/255 -> 26.
    const auto bx = static_cast<std::uint32_t>(output_rect.Max.x - 20);
    // Twenty pixels in from the lower right corner of the output area there is background only,
    // since the few lines present start at the top.
    const auto by = static_cast<std::uint32_t>(output_rect.Max.y - 20);
    EXPECT_NEAR(at(pixels, bx, by)[0], 14, 2);
    EXPECT_NEAR(at(pixels, bx, by)[2], 26, 2);
    // The output lines are light grey text in the top rows of the output area.
    std::size_t lit = 0;
    for (auto y = static_cast<std::uint32_t>(output_rect.Min.y); y < output_rect.Min.y + 40; ++y) {
        for (auto x = static_cast<std::uint32_t>(output_rect.Min.x); x < output_rect.Min.x + 260; ++x) {
            // The background has a red value of about 14 and the scene has none, so a value above
            // 150 can come only from the light text.
            if (at(pixels, x, y)[0] > 150 && at(pixels, x, y)[1] > 150) ++lit;
        }
    }
    EXPECT_GT(lit, 100u);
    // No text where no line reaches.
    std::size_t lit_below = 0;
    // Starts 60 pixels below the top, past the few lines that were printed, and stops 4 pixels
    // short of the right and bottom edges.
    for (auto y = static_cast<std::uint32_t>(output_rect.Min.y + 60); y < output_rect.Max.y - 4; ++y) {
        for (auto x = static_cast<std::uint32_t>(output_rect.Min.x); x < output_rect.Max.x - 4; ++x) {
            if (at(pixels, x, y)[0] > 150) ++lit_below;
        }
    }
    EXPECT_EQ(lit_below, 0u);
}

}  // namespace
