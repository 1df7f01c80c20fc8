// The UI frame driver: the input it gathers (keys the game binds only while the UI claims
// them), the claims it makes, the scale and viewport it sets, the events it applies and
// publishes, its switch-off on a failing frame, and the agent's view of the UI.
#include "quillon/drive/ui.hpp"

#include "game_held_ui.hpp"

#include <quillon_input/state/input.hpp>
#include <quillon_render/camera.hpp>
#include <quillon_render/scene.hpp>
#include <quillon_render/text.hpp>
#include <quillon_ui/model.hpp>
#include <quillon_ui/scale.hpp>
#include <quillon_ui/system.hpp>
#include <quillon_ui/system/popups.hpp>
#include <quillon_vfs/dir_source.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <quillon_core/time.hpp>

namespace {

using namespace quillon::drive::ui;
using quillon_input::mapping::Key;
namespace ui = quillon_ui::system;
namespace def = quillon_ui::def;

// Control characters become keys, in the order typed, and the rest stays text: \b gives Backspace,
// \n Enter, \x1b Escape and \x7f Delete, while \v gives neither a key nor text. The bytes C3 A9
// form one UTF-8 character and must stay together.
TEST(DriveUi, TypedTextSplitsIntoTextAndKeys) {
    UiInputFrame frame;
    decode_typed_text(
        "a\b\n\v\x1b"
        "\xC3\xA9\x7f",
        frame);
    EXPECT_EQ(frame.text, "a\xC3\xA9");
    EXPECT_EQ(frame.keys, (std::vector<UiKey>{UiKey::Backspace, UiKey::Enter, UiKey::Escape, UiKey::Delete}));
}

// The driver remembers which keys were held at the last gather, and a key counts only in the call
// that finds it newly down. ArrowLeft yields both a key and a navigation step, ArrowUp only a
// navigation step.
TEST(DriveUi, HeldKeysCountOnceWhenTheyGoDown) {
    quillon_ecs::World world;
    world.insert_resource(quillon_input::state::Input{});
    world.resource_mut<quillon_input::state::Input>().frame.keys_held.insert(Key::ArrowLeft);
    world.resource_mut<quillon_input::state::Input>().frame.keys_held.insert(Key::ArrowUp);
    UiDriver driver;
    UiInputFrame first = gather_ui_input(world, driver);
    EXPECT_EQ(first.keys, (std::vector<UiKey>{UiKey::Left}));
    EXPECT_EQ(first.nav, (std::vector<UiNav>{UiNav::Left, UiNav::Up}));
    UiInputFrame held = gather_ui_input(world, driver);
    EXPECT_TRUE(held.keys.empty());
    EXPECT_TRUE(held.nav.empty());
    world.resource_mut<quillon_input::state::Input>().frame.keys_held.erase(Key::ArrowLeft);
    // The result is dropped on purpose: this call lets the driver note that ArrowLeft is up.
    // Without it the erase and the insert would cancel out, and the next gather would see a key
    // held all along.
    gather_ui_input(world, driver);
    world.resource_mut<quillon_input::state::Input>().frame.keys_held.insert(Key::ArrowLeft);
    EXPECT_EQ(gather_ui_input(world, driver).keys, (std::vector<UiKey>{UiKey::Left}));
}

/// An input whose gameplay context binds Space, ArrowUp, Escape, the gamepad's North and
/// Tab (actions 1 to 5).
quillon_input::state::Input game_input() {
    namespace mapping = quillon_input::mapping;
    mapping::ActionMap map;
    map.contexts.insert("gameplay");
    // The position in this array fixes the action id, which is the index plus one. Tests below ask
    // for Escape as DefId 3 and Tab as DefId 5, so reordering the sources would make them look at
    // the wrong action.
    const std::array<mapping::InputSource, 5> sources = {
        Key::Space, Key::ArrowUp, Key::Escape,
        mapping::GamepadButtonSource{mapping::GamepadButton::North, mapping::GamepadSelector::any()}, Key::Tab};
    for (std::uint32_t i = 0; i < sources.size(); ++i) {
        const quillon_defs::DefId id{i + 1};
        map.actions.emplace(id, mapping::ActionInfo{.context = "gameplay"});
        map.action_ids.emplace("game:action" + std::to_string(i), id);
        mapping::Binding binding;
        binding.name = "game:binding" + std::to_string(i);
        binding.action = id;
        binding.source = sources[i];
        map.bindings.push_back(std::move(binding));
    }
    // The defaults are copied after the loop has filled the bindings, and before the map is moved
    // into the input, so both lists hold the same five entries.
    map.default_bindings = map.bindings;
    return quillon_input::state::Input(std::move(map));
}

using quillon_input::mapping::GamepadButton;

// One input goes through four claims in turn: none, focus, text input and navigation. The first
// three are probed with the same set of fresh presses, so a difference in the gathered input comes
// from the claim alone.
TEST(DriveUi, KeysTheGameBindsReachTheUiOnlyWhileItClaimsThem) {
    quillon_ecs::World world;
    world.insert_resource(game_input());
    auto& input = world.resource_mut<quillon_input::state::Input>();
    HeldNavKeys held{};
    // Returns the input of a frame in which all these keys and buttons go down anew. The first
    // gather runs with nothing held and so resets `held`; without it, a second use would find the
    // keys still marked as down and report none of them.
    const auto press_all = [&] {
        auto& state = input.frame;
        state.keys_held.clear();
        state.gamepads.clear();
        gather_ui_input(world, held);
        for (Key key : {Key::Space, Key::ArrowUp, Key::ArrowDown, Key::Enter, Key::Escape}) state.keys_held.insert(key);
        for (GamepadButton button : {GamepadButton::South, GamepadButton::East, GamepadButton::DPadLeft})
            state.gamepads[3].buttons.insert(button);
        return gather_ui_input(world, held);
    };
    // Nothing claimed: the bound Space, ArrowUp and Escape stay the game's; the rest is the UI's.
    UiInputFrame frame = press_all();
    // Down comes from ArrowDown, the first Activate from Enter, Left from the D-pad and the last
    // Activate from South. The order is that of the gathering, not of the insertion: keyboard
    // first, then gamepad.
    EXPECT_EQ(frame.nav, (std::vector<UiNav>{UiNav::Down, UiNav::Activate, UiNav::Left, UiNav::Activate}));
    EXPECT_EQ(frame.keys, (std::vector<UiKey>{UiKey::Enter, UiKey::Escape}));  // Escape from East
    // A focused node claims them all.
    claim_ui_keys(input, {.focus = true});
    // A claim is written to the fixed-step state as well as to the frame state, so both have to
    // agree on who owns a key.
    EXPECT_TRUE(input.fixed.ui_keys.contains(Key::Space));
    frame = press_all();
    // Up from ArrowUp and one more Activate from Space have joined the earlier list, since the
    // game's bindings no longer hold them back.
    EXPECT_EQ(frame.nav, (std::vector<UiNav>{UiNav::Up, UiNav::Down, UiNav::Activate, UiNav::Activate, UiNav::Left,
                                             UiNav::Activate}));
    // Escape appears twice: once from the keyboard, now that it is claimed, and once from the
    // gamepad's East button, which gave it before as well.
    EXPECT_EQ(frame.keys, (std::vector<UiKey>{UiKey::Enter, UiKey::Escape, UiKey::Escape}));
    // Typing takes every key.
    input.frame.keys_held.clear();
    // Keys and buttons are let go before the claim changes, because a claimed key stays claimed
    // while it is down. Leftovers from press_all would otherwise remain in ui_keys and blur the
    // checks that follow.
    input.frame.gamepads.clear();
    claim_ui_keys(input, {.text_input = true});
    // Typing does not list single keys: the set stays empty, and yet the next gather receives
    // ArrowUp, which the game binds.
    EXPECT_TRUE(input.frame.ui_keys.empty());
    EXPECT_EQ(press_all().nav.front(), UiNav::Up);
    // The navigation claim takes the arrows and the D-pad only.
    input.frame.keys_held.clear();
    input.frame.gamepads.clear();
    claim_ui_keys(input, {.navigation = true});
    EXPECT_TRUE(input.frame.ui_keys.contains(Key::ArrowUp));
    EXPECT_FALSE(input.frame.ui_keys.contains(Key::Space));
    EXPECT_FALSE(input.frame.ui_keys.contains(Key::Escape));
    // DPadLeft is claimed although the game binds only North on the gamepad, so claims are not
    // limited to what the game uses.
    EXPECT_TRUE(input.frame.ui_buttons.contains(GamepadButton::DPadLeft));
    EXPECT_FALSE(input.frame.ui_buttons.contains(GamepadButton::South));
}

// When a claim ends, claim_ui_keys keeps it for keys and buttons that are still down. If it let go
// at once, the Escape that ended the focus would also act in the game.
TEST(DriveUi, AClaimedKeyStaysClaimedWhileItIsHeld) {
    quillon_input::state::Input input = game_input();
    claim_ui_keys(input, {.focus = true});
    input.frame.keys_held.insert(Key::Escape);
    // East is held only in the fixed-step state and Escape only in the frame state. The loop below
    // expects both to stay claimed in both states, so a hold in either one has to count for the
    // two together.
    input.fixed.gamepads[0].buttons.insert(GamepadButton::East);
    // The focus ended on that Escape: the game sees it only after a new press.
    claim_ui_keys(input, {});
    for (const auto* state : {&input.frame, &input.fixed}) {
        EXPECT_TRUE(state->ui_keys.contains(Key::Escape));
        // Space was claimed along with Escape but is not down, so its claim ends with the focus.
        EXPECT_FALSE(state->ui_keys.contains(Key::Space));
        EXPECT_TRUE(state->ui_buttons.contains(GamepadButton::East));
    }
    input.frame.keys_held.clear();
    input.fixed.gamepads.clear();
    // The release alone changes no claim; it takes a call made after the release to drop it.
    claim_ui_keys(input, {});
    EXPECT_TRUE(input.frame.ui_keys.empty());
    EXPECT_TRUE(input.frame.ui_buttons.empty());
    // So does every key held while typing ended.
    claim_ui_keys(input, {.text_input = true});
    // Enter is not bound by the game and is held only in the fixed-step state, yet it is found
    // claimed in the frame state below. The capture of the whole keyboard ends at once; only the
    // keys still down are held back.
    input.fixed.keys_held.insert(Key::Enter);
    claim_ui_keys(input, {});
    EXPECT_TRUE(input.frame.ui_keys.contains(Key::Enter));
    EXPECT_FALSE(input.frame.keyboard_captured);
}

// Backspace arrives here by two routes, as the character \b in the text and as a held key.
// Counting both would delete two characters for one press.
TEST(DriveUi, AKeyThatTypedItsControlCharacterCountsOnce) {
    quillon_ecs::World world;
    world.insert_resource(quillon_input::state::Input{});
    auto& state = world.resource_mut<quillon_input::state::Input>().frame;
    HeldNavKeys held{};
    state.text = "\b";
    state.keys_held.insert(Key::Backspace);
    EXPECT_EQ(gather_ui_input(world, held).keys, (std::vector<UiKey>{UiKey::Backspace}));
    // The agent presses keys without text.
    state.text.clear();
    state.keys_held = {};
    // A gather with no text and no held keys, so that the presses below start from a released
    // keyboard.
    gather_ui_input(world, held);
    state.keys_held.insert(Key::Delete);
    state.keys_held.insert(Key::Tab);
    // With no text to decode, the held keys themselves are the source, and Delete and Tab each
    // give one key.
    EXPECT_EQ(gather_ui_input(world, held).keys, (std::vector<UiKey>{UiKey::Delete, UiKey::Tab}));
}

TEST(DriveUi, AVirtualResolutionSetsTheViewport) {
    quillon_ecs::World world;
    // This world has no resources, so the width of 960 is the fallback. Dereferencing the
    // temporary pointer provides the driver object the call needs; it lives until the end of the
    // full expression, by which time the width has been read.
    EXPECT_EQ(gather_ui_input(world, *std::make_unique<UiDriver>()).width, 960.0f);
    world.insert_resource(
        quillon_render::camera::VirtualResolution{.mode = 1, .width = 320, .height = 180, .scale = 0});
    UiDriver driver;
    const UiInputFrame frame = gather_ui_input(world, driver);
    EXPECT_EQ(frame.width, 320.0f);
    EXPECT_EQ(frame.height, 180.0f);
    // The virtual size is used as it is, 320 by 180, with both scales at 1 and no further
    // conversion.
    EXPECT_EQ(frame.pixel_scale, 1.0f);
    EXPECT_EQ(frame.scale_factor, 1.0f);
}

/// A world with a render scene, DejaVu Sans and a UI system holding one open window.
quillon_ecs::World ui_world(def::NodeDef root) {
    quillon_ecs::World world;
    world.insert_resource(quillon_render::RenderScene{});
    // The source is static, so the directory is opened once for all worlds of this test program.
    // Tests built on this helper need the DejaVu fonts installed at this path.
    static const auto fonts = quillon_vfs::DirSource::create("/usr/share/fonts/truetype/dejavu").value();
    quillon_render::text::TextSystem text;
    EXPECT_TRUE(quillon_render::text::load_font_file(text, *fonts, {"DejaVu Sans", "DejaVuSans.ttf"}).has_value());
    world.insert_resource(std::move(text));
    ui::UiSystem system;
    system.default_font_family = "DejaVu Sans";
    def::UiWindowDef window;
    // The root node gets the id "w/0" and its children "w/0.0", "w/0.1" and so on, unless a node
    // brings an id of its own. The tests below address nodes by these ids.
    window.root = std::move(root);
    // A window takes three entries: its definition, its known name and its place in the list of
    // open windows. popup_world makes only the first two for its popup, which therefore starts
    // closed.
    system.window_defs.emplace("w", ui::UiWindowEntry{.def = std::move(window)});
    system.window_names.insert("w");
    system.open_windows.push_back("w");
    world.insert_resource(std::move(system));
    return world;
}

// The accepted range is 0.5 to 4: 10 comes down to 4, 0.1 goes up to 0.5 and 2 passes unchanged.
// NaN compares false with both bounds, so it needs a case of its own and becomes 1.
TEST(DriveUi, TheUiScaleIsClampedIntoTheSystem) {
    const float nan = std::nanf("");
    for (const auto& [scale, expected] :
         std::array<std::pair<float, float>, 4>{{{10.0f, 4.0f}, {0.1f, 0.5f}, {nan, 1.0f}, {2.0f, 2.0f}}}) {
        quillon_ecs::World world = ui_world(def::NodeDef(def::Panel{}));
        world.insert_resource(quillon_ui::scale::UiScale{scale});
        drive_ui(world);
        EXPECT_EQ(world.resource<ui::UiSystem>().base_scale, expected) << scale;
    }
}

// An image whose texture cannot be found makes the frame fail. The keyboard is marked as captured
// beforehand to show that the failure gives it back; otherwise a UI that no longer runs would keep
// the keys from the game.
TEST(DriveUi, AFailingFrameSwitchesTheUiOff) {
    quillon_ecs::World world = ui_world(def::NodeDef(def::Image{.texture = "missing"}));
    world.insert_resource(quillon_input::state::Input{});
    world.resource_mut<quillon_input::state::Input>().frame.keyboard_captured = true;
    drive_ui(world);
    EXPECT_TRUE(world.resource<UiDriver>().disabled);
    EXPECT_TRUE(world.resource<UiEvents>().events.empty());
    EXPECT_FALSE(world.resource<quillon_input::state::Input>().frame.keyboard_captured);
    // Later frames do nothing at all.
    world.resource_mut<ui::UiSystem>().open_windows.clear();
    // With the window closed nothing is left that could fail, so a run would now produce a
    // semantics tree. That there is none shows that the run was skipped, not that it failed again.
    drive_ui(world);
    EXPECT_FALSE(world.resource<ui::UiSystem>().semantics_tree.has_value());
}

// The click takes three runs: the pointer arrives, the button goes down, the button goes up. The
// event belongs to the run of the release; had the press made it, it would be gone again by the
// time it is counted.
TEST(DriveUi, AClickTogglesTheModelValueAndPublishesTheEvent) {
    def::Toggle toggle;
    toggle.value = "opt.sound";
    toggle.text = def::TextSource::literal("Sound");
    quillon_ecs::World world = ui_world(def::NodeDef(std::move(toggle)));
    world.insert_resource(quillon_input::state::Input{});
    auto& input = world.resource_mut<quillon_input::state::Input>();
    input.frame.pointer = quillon_core::transform::Vec2{4.0f, 4.0f};
    // This run lays the window out with the pointer at 4, 4, which lies on the toggle, before any
    // button is down.
    drive_ui(world);
    ASSERT_FALSE(world.resource<UiDriver>().disabled);
    world.resource_mut<quillon_input::state::Input>().frame.mouse_buttons_held.insert(
        quillon_input::mapping::MouseButton::left());
    drive_ui(world);
    world.resource_mut<quillon_input::state::Input>().frame.mouse_buttons_held.erase(
        quillon_input::mapping::MouseButton::left());
    drive_ui(world);
    ASSERT_EQ(world.resource<UiEvents>().events.size(), 1u);
    EXPECT_TRUE(world.resource<UiEvents>().ui_active);
    // The test inserts no UiModel, so the driver itself provides one. The value was not set
    // before, and toggling a missing value makes it true.
    const auto* value = quillon_ui::model::model_get(world.resource<quillon_ui::model::UiModel>(), "opt.sound");
    ASSERT_NE(value, nullptr);
    EXPECT_TRUE(value->as<quillon_ui::model::UiValue::Bool>()->value);
    drive_ui(world);
    EXPECT_TRUE(world.resource<UiEvents>().events.empty());  // events live for one run
}

TEST(DriveUi, SpaceTicksTheFocusedToggleInsteadOfReachingTheGame) {
    def::Toggle toggle;
    toggle.value = "opt.sound";
    toggle.text = def::TextSource::literal("Sound");
    quillon_ecs::World world = ui_world(def::NodeDef(std::move(toggle)));
    world.insert_resource(game_input());
    // A run with nothing focused claims nothing, so at this point Space would still be the game's.
    drive_ui(world);
    EXPECT_FALSE(world.resource<UiEvents>().keyboard_focus);
    EXPECT_TRUE(world.resource<quillon_input::state::Input>().frame.ui_keys.empty());
    // Requests wait in this queue until the next run. That run gives the toggle the focus and also
    // claims Space, which the game binds.
    world.resource_mut<ui::UiSystem>().ui_requests.push_back({ui::UiRequest::Focus{"w/0"}});
    drive_ui(world);
    EXPECT_TRUE(world.resource<UiEvents>().keyboard_focus);
    EXPECT_TRUE(world.resource<quillon_input::state::Input>().frame.ui_keys.contains(Key::Space));
    // Space goes down only after the claim is in place, so the next gather passes it to the UI. A
    // key acts on the press, unlike the mouse button above; no release is needed.
    world.resource_mut<quillon_input::state::Input>().frame.keys_held.insert(Key::Space);
    drive_ui(world);
    const auto* value = quillon_ui::model::model_get(world.resource<quillon_ui::model::UiModel>(), "opt.sound");
    ASSERT_NE(value, nullptr);
    EXPECT_TRUE(value->as<quillon_ui::model::UiValue::Bool>()->value);
}

/// The UI's input of one frame: `events` folded as the input plugin folds them at the
/// frame's start, then one driver run over a frame of `millis` milliseconds.
void run_frame(quillon_ecs::World& world, std::vector<quillon_input::state::InputEvent> events, std::uint64_t millis) {
    auto& input = world.resource_mut<quillon_input::state::Input>();
    for (auto& event : events) input.push_event(std::move(event));
    // Folds the queued events into the state that the driver reads. Without this call drive_ui
    // would work on the input of the frame before.
    input.update_frame();
    quillon_core::time::FrameTime time;
    time.delta = quillon_core::Duration::from_millis(millis);
    world.insert_resource(time);
    drive_ui(world);
}

// After both events are folded the key or button is up again, so a driver that looked only at what
// is held would miss the tap. Five kinds of tap run at two frame lengths, each in a world of its
// own.
TEST(DriveUi, APressAndReleaseWithinOneFrameActivatesOnce) {
    namespace state = quillon_input::state;
    using quillon_input::mapping::MouseButton;
    // Keys and the gamepad button act on the focused node, so their rows set `focus_first`. The
    // click finds the toggle by the pointer position and needs no focus.
    struct Tap {
        std::string_view name;
        state::InputEvent press;
        state::InputEvent release;
        bool focus_first;
    };
    const Tap taps[] = {
        {"Enter", state::KeyInput{Key::Enter, true}, state::KeyInput{Key::Enter, false}, true},
        {"Space (bound by the game)", state::KeyInput{Key::Space, true}, state::KeyInput{Key::Space, false}, true},
        {"NumpadEnter", state::KeyInput{Key::NumpadEnter, true}, state::KeyInput{Key::NumpadEnter, false}, true},
        {"gamepad South", state::GamepadButtonInput{GamepadButton::South, true, 0},
         state::GamepadButtonInput{GamepadButton::South, false, 0}, true},
        {"left click", state::MouseButtonInput{true, MouseButton::left()},
         state::MouseButtonInput{false, MouseButton::left()}, false},
    };
    // 8 and 60 frames a second: the tap is over before the frame reads the input.
    for (const std::uint64_t millis : {125u, 16u}) {
        for (const Tap& tap : taps) {
            def::Toggle toggle;
            toggle.value = "opt.sound";
            toggle.text = def::TextSource::literal("Sound");
            quillon_ecs::World world = ui_world(def::NodeDef(std::move(toggle)));
            world.insert_resource(game_input());
            // The gamepad is connected and the pointer placed for all rows alike, so they differ
            // only in the tap and in the focus.
            run_frame(world, {state::GamepadConnected{0}, state::PointerMoved{4.0f, 4.0f}}, millis);
            if (tap.focus_first) {
                world.resource_mut<ui::UiSystem>().ui_requests.push_back({ui::UiRequest::Focus{"w/0"}});
                run_frame(world, {}, millis);
            }
            // Seven taps, one frame each, with a quiet frame after each: seven changes.
            for (int i = 1; i <= 7; ++i) {
                run_frame(world, {tap.press, tap.release}, millis);
                // The count and the value are both checked, because a tap counted twice would
                // leave the value as it was.
                EXPECT_EQ(world.resource<UiEvents>().events.size(), 1u) << tap.name << " " << millis << " tap " << i;
                const auto* value =
                    quillon_ui::model::model_get(world.resource<quillon_ui::model::UiModel>(), "opt.sound");
                ASSERT_NE(value, nullptr) << tap.name;
                // The value starts unset, so odd taps leave it true and even taps false: tap 1
                // gives true, tap 2 false, tap 7 true.
                EXPECT_EQ(value->as<quillon_ui::model::UiValue::Bool>()->value, i % 2 == 1) << tap.name << " " << i;
                run_frame(world, {}, millis);
                // The quiet frame would show a tap that was remembered and reported a second time.
                EXPECT_TRUE(world.resource<UiEvents>().events.empty()) << tap.name << " " << millis;
            }
            // Two taps in one frame, then a press held over frames: one change each.
            run_frame(world, {tap.press, tap.release, tap.press}, millis);
            // The frame holds two presses but publishes a single event. The second press stays
            // down into the next frame, which must not count it again.
            EXPECT_EQ(world.resource<UiEvents>().events.size(), 1u) << tap.name;
            run_frame(world, {}, millis);
            EXPECT_TRUE(world.resource<UiEvents>().events.empty()) << tap.name;
            // For a key this is a new press after a release; for the mouse the release completes
            // the click begun two frames earlier. Either way the frame must give exactly one
            // event.
            run_frame(world, {tap.release, tap.press}, millis);
            EXPECT_EQ(world.resource<UiEvents>().events.size(), 1u) << tap.name;
        }
    }
}

TEST(DriveUi, TabAndShiftTabMoveTheFocusWhileANodeHoldsItAndReachTheGameOtherwise) {
    namespace state = quillon_input::state;
    def::Panel panel;
    // The three toggles become "w/0.0", "w/0.1" and "w/0.2" in this order, which is also the order
    // in which Tab visits them.
    for (const char* name : {"a", "b", "c"}) {
        def::Toggle toggle;
        toggle.value = std::string("opt.") + name;
        toggle.text = def::TextSource::literal(name);
        panel.children.push_back(def::NodeDef(std::move(toggle)));
    }
    quillon_ecs::World world = ui_world(def::NodeDef(std::move(panel)));
    world.insert_resource(game_input());
    // Tab is action 5 of game_input. Both the action state kept by the input and the one worked
    // out from the frame state are asked, and a press seen in either counts as having reached the
    // game.
    const auto game_tab = [&] {
        return world.resource<state::Input>().action_state(quillon_defs::DefId{5}).just_pressed ||
               state::action_state(world.resource<state::Input>().frame, quillon_defs::DefId{5}).just_pressed;
    };
    // Shift goes down before Tab and up after it, all in one frame, so neither key is held any
    // more when the driver runs. The direction has to come from Shift having been down when Tab
    // was pressed.
    const auto tab = [](bool shift) {
        std::vector<state::InputEvent> events;
        if (shift) events.push_back(state::KeyInput{Key::ShiftLeft, true});
        events.push_back(state::KeyInput{Key::Tab, true});
        events.push_back(state::KeyInput{Key::Tab, false});
        if (shift) events.push_back(state::KeyInput{Key::ShiftLeft, false});
        return events;
    };
    // Nothing focused: Tab is the game's.
    run_frame(world, tab(false), 16);
    EXPECT_TRUE(game_tab());
    EXPECT_FALSE(world.resource<ui::UiSystem>().focused_node.has_value());
    EXPECT_FALSE(world.resource<state::Input>().frame.ui_keys.contains(Key::Tab));

    // The focus is set by a request, because while no node has it Tab goes to the game and cannot
    // bring it into the UI.
    world.resource_mut<ui::UiSystem>().ui_requests.push_back({ui::UiRequest::Focus{"w/0.0"}});
    run_frame(world, {}, 16);
    ASSERT_EQ(world.resource<ui::UiSystem>().focused_node, std::optional<std::string>("w/0.0"));
    // The claim has to stand at the end of this run, since the next frame's Tab is folded before
    // the driver runs again.
    EXPECT_TRUE(world.resource<state::Input>().frame.ui_keys.contains(Key::Tab));
    // Starting from "w/0.0" the focus goes two steps forward to the third toggle, then two steps
    // back with Shift to where it began.
    const std::pair<bool, std::string_view> steps[] = {
        {false, "w/0.1"}, {false, "w/0.2"}, {true, "w/0.1"}, {true, "w/0.0"}};
    for (const auto& [shift, focused] : steps) {
        run_frame(world, tab(shift), 16);
        EXPECT_EQ(world.resource<ui::UiSystem>().focused_node, std::optional<std::string>(focused)) << shift;
        // The game must not see the same Tab that moved the focus.
        EXPECT_FALSE(game_tab()) << focused;
        EXPECT_TRUE(world.resource<UiEvents>().events.empty()) << focused;  // moving activates nothing
    }
}

/// `ui_world` with a button "w/0" that a game would answer by opening the popup, and the
/// popup's definition (two buttons, closed by Escape).
quillon_ecs::World popup_world() {
    def::Button opener;
    opener.text = def::TextSource::literal("Menu");
    opener.action = "open";
    quillon_ecs::World world = ui_world(def::NodeDef(std::move(opener)));
    def::Panel panel;
    for (const char* name : {"Copy", "Paste"}) {
        def::Button button;
        button.text = def::TextSource::literal(name);
        button.action = name;
        panel.children.push_back(def::NodeDef(std::move(button)));
    }
    def::UiWindowDef popup;
    popup.close_on_escape = true;
    popup.root = def::NodeDef(std::move(panel));
    auto& system = world.resource_mut<ui::UiSystem>();
    // The popup is defined and named but not added to open_windows; the tests open it with
    // open_popup, as a game would.
    system.window_defs.emplace(std::string(ui::POPUP_WINDOW), ui::UiWindowEntry{.def = std::move(popup)});
    system.window_names.insert(std::string(ui::POPUP_WINDOW));
    world.insert_resource(game_input());
    return world;
}

TEST(DriveUi, EscapeClosesAnOpenPopupAndOnlyThenReachesTheGame) {
    namespace state = quillon_input::state;
    // Press and release share one frame, so the key is already up when the driver runs.
    const std::vector<state::InputEvent> escape = {state::KeyInput{Key::Escape, true},
                                                   state::KeyInput{Key::Escape, false}};
    // Escape is action 3 of game_input; just_pressed tells whether the game got this frame's
    // press.
    const auto game_escape = [](const quillon_ecs::World& world) {
        return state::action_state(world.resource<state::Input>().frame, quillon_defs::DefId{3}).just_pressed;
    };
    const auto popup_open = [](const quillon_ecs::World& world) {
        const auto& open = world.resource<ui::UiSystem>().open_windows;
        return std::find(open.begin(), open.end(), ui::POPUP_WINDOW) != open.end();
    };
    // Opened by keyboard: Enter on the focused button, answered by the game with the popup.
    {
        quillon_ecs::World world = popup_world();
        // The opener is focused first, for two reasons: Enter then activates it, and the popup has
        // a node to give the focus back to.
        world.resource_mut<ui::UiSystem>().ui_requests.push_back({ui::UiRequest::Focus{"w/0"}});
        run_frame(world, {}, 16);
        run_frame(world, {state::KeyInput{Key::Enter, true}, state::KeyInput{Key::Enter, false}}, 16);
        ASSERT_EQ(world.resource<UiEvents>().events.size(), 1u);
        // The driver only publishes the button's event. The test takes the game's part here and
        // opens the popup in answer to it.
        ASSERT_TRUE(ui::open_popup(world.resource_mut<ui::UiSystem>(), 10.0f, 10.0f));
        run_frame(world, {}, 16);
        // The popup's first control holds the focus, and its keys are the UI's.
        EXPECT_EQ(world.resource<ui::UiSystem>().focused_node,
                  std::optional<std::string>(std::string(ui::POPUP_WINDOW) + "/0.0"));
        // The popup's two buttons are "/0.0" and "/0.1", so one ArrowDown moves from Copy to
        // Paste. The game binds ArrowUp but not ArrowDown.
        run_frame(world, {state::KeyInput{Key::ArrowDown, true}, state::KeyInput{Key::ArrowDown, false}}, 16);
        EXPECT_EQ(world.resource<ui::UiSystem>().focused_node,
                  std::optional<std::string>(std::string(ui::POPUP_WINDOW) + "/0.1"));
        run_frame(world, escape, 16);
        // Both checks follow the same frame: the one Escape must close the popup and stay hidden
        // from the game.
        EXPECT_FALSE(popup_open(world));
        EXPECT_FALSE(game_escape(world));
        // Back on the button that opened it.
        run_frame(world, {}, 16);
        EXPECT_EQ(world.resource<ui::UiSystem>().focused_node, std::optional<std::string>("w/0"));
    }
    // Opened with no node focused (a game key): Escape still closes it first.
    {
        quillon_ecs::World world = popup_world();
        run_frame(world, {}, 16);
        ASSERT_TRUE(ui::open_popup(world.resource_mut<ui::UiSystem>(), 10.0f, 10.0f));
        run_frame(world, {}, 16);
        // No node had the focus when the popup opened, so the popup takes none, unlike in the
        // block above. No focus claim covers Escape then, and escape_closes is what reports that
        // the key closes something in the UI.
        EXPECT_FALSE(world.resource<ui::UiSystem>().focused_node.has_value());
        EXPECT_TRUE(world.resource<UiEvents>().escape_closes);
        run_frame(world, escape, 16);
        EXPECT_FALSE(popup_open(world));
        EXPECT_FALSE(game_escape(world));
        // A run without the popup comes between the two presses. The first Escape was spent on
        // closing it, and only a new press after this run is the game's.
        run_frame(world, {}, 16);
        run_frame(world, escape, 16);
        EXPECT_TRUE(game_escape(world));
    }
}

// The touch is over before the driver runs, so its last state alone would show a stick at rest.
// The stick has to publish the tilt and the return to the centre, in this order, within the one
// frame.
TEST(DriveUi, ATouchThatBeganAndEndedWithinOneFrameTiltsAndLetsGoOfTheStick) {
    namespace state = quillon_input::state;
    for (const std::uint64_t millis : {125u, 16u}) {
        quillon_ecs::World world = ui_world(def::NodeDef(def::VirtualStick{.value = "move", .size = {80.0f, 80.0f}}));
        world.insert_resource(quillon_input::state::Input{});
        // The window has to be laid out once before the stick's rectangle can be read and aimed
        // at.
        run_frame(world, {}, millis);
        const auto& elements = world.resource<ui::UiSystem>().ui_elements.at("w");
        // Elements are stored per window, so the key is "0" and lacks the "w/" prefix that node
        // ids carry.
        const auto stick = std::find_if(elements.begin(), elements.end(),
                                        [](const ui::UiElement& element) { return element.key == "0"; });
        ASSERT_NE(stick, elements.end());
        // The touch lands right of the centre and level with it. In a rectangle 80 wide it is 72
        // from the left edge, 32 beyond the centre, so x must come out above zero.
        const float x = stick->rect.x + stick->rect.width * 0.9f;
        const float y = stick->rect.y + stick->rect.height * 0.5f;
        run_frame(world,
                  {state::TouchInput{state::TouchPhase::Started, 5, x, y},
                   state::TouchInput{state::TouchPhase::Ended, 5, x, y}},
                  millis);
        const auto& events = world.resource<UiEvents>().events;
        ASSERT_EQ(events.size(), 2u) << millis;
        // as gives null when the event is of another kind, so both pointers are tested before
        // their fields are read.
        const auto* tilted = events[0].as<ui::UiEvent::PairSet>();
        const auto* home = events[1].as<ui::UiEvent::PairSet>();
        ASSERT_TRUE(tilted && home) << millis;
        EXPECT_GT(tilted->x, 0.0f);
        EXPECT_EQ(home->x, 0.0f);
        EXPECT_EQ(home->y, 0.0f);
        // A frame without touches must stay silent, which shows that the stick was really let go
        // and does not report its rest position again.
        run_frame(world, {}, millis);
        EXPECT_TRUE(world.resource<UiEvents>().events.empty()) << millis;
    }
}

TEST(DriveUi, TheAgentSeesTheTreeAndQueuesRequests) {
    def::Button button;
    button.text = def::TextSource::literal("Start");
    button.action = "start";
    quillon_ecs::World world = ui_world(def::NodeDef(std::move(button)));
    world.insert_resource(make_ui_access());
    const auto& access = world.resource<quillon::agent::UiAccess>();
    // Before the first run there is no tree to show, and the access reports it as missing.
    EXPECT_FALSE(access.semantics(world).has_value());
    drive_ui(world);
    const auto tree = access.semantics(world);
    ASSERT_TRUE(tree.has_value());
    const quillon::agent::UiSemanticNode* start = quillon::agent::find_ui_node_by_label(tree->roots, "Start");
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->id, "w/0");
    EXPECT_EQ(start->role, quillon::agent::UiRole::Button);
    EXPECT_TRUE(start->actionable);
    // The label is resolved to the node's id, and the activation is only queued. The request
    // therefore still stands in ui_requests below; no run has taken it yet.
    ASSERT_TRUE(quillon::agent::activate_ui_node(world, "Start").has_value());
    EXPECT_EQ(world.resource<ui::UiSystem>().ui_requests,
              (std::vector<ui::UiRequest>{{ui::UiRequest::Activate{"w/0"}}}));
}

// The node of `roots` (or below) whose id is `id`, else null.
const quillon::agent::UiSemanticNode* node_with_id(const std::vector<quillon::agent::UiSemanticNode>& roots,
                                                   std::string_view id) {
    // The search goes depth first and tests a node before its children, so the first match in tree
    // order wins. The pointer leads into the vector passed in and is valid only as long as that
    // tree.
    for (const auto& node : roots) {
        if (node.id == id) return &node;
        if (const auto* found = node_with_id(node.children, id)) return found;
    }
    return nullptr;
}

TEST(DriveUi, TheAgentNamesEveryNodeByItsVisibleText) {
    using quillon::agent::UiRole;
    const auto lit = [](std::string text) { return def::TextSource::literal(std::move(text)); };
    def::Panel panel;
    // A node with an id of its own is reported under it, "w/level" here, not under its position
    // "w/0.0".
    panel.children.push_back(def::NodeDef(def::Label{.id = "level", .text = lit("Level"), .heading = 2}));
    panel.children.push_back(def::NodeDef(def::Label{.id = "score", .text = lit("Score 7")}));
    panel.children.push_back(def::NodeDef(
        def::Tabs{.id = "tabs",
                  .value = "page",
                  .tabs = {def::TabDef{.id = "a", .title = lit("Basics"), .content = def::NodeDef(def::Panel{})},
                           def::TabDef{.id = "b", .title = lit("Choosers"), .content = def::NodeDef(def::Panel{})}}}));
    panel.children.push_back(def::NodeDef(
        def::RadioGroup{.id = "size",
                        .value = "size",
                        .options = {{.id = "s", .title = lit("Small")}, {.id = "l", .title = lit("Large")}}}));
    panel.children.push_back(def::NodeDef(def::List{.id = "fruit", .items = "fruit", .rows = 2}));
    panel.children.push_back(def::NodeDef(def::TextInput{.id = "name", .value = "name", .placeholder = lit("Name")}));
    panel.children.push_back(def::NodeDef(
        def::Select{.id = "speed",
                    .value = "speed",
                    .options = {{.id = "slow", .title = lit("Slow")}, {.id = "fast", .title = lit("Fast")}}}));
    quillon_ecs::World world = ui_world(def::NodeDef(std::move(panel)));
    quillon_ui::model::UiModel model;
    using quillon_ui::model::UiValue;
    // model_set is called without its namespace and is found through the type of its first
    // argument. The values have to be in the world before drive_ui, because that run builds the
    // tree the checks read.
    model_set(model, "page", UiValue::text("b"));
    model_set(model, "size", UiValue::text("l"));
    model_set(model, "fruit", UiValue::list({"Apples", "Pears"}));
    model_set(model, "name", UiValue::text("Ada"));
    model_set(model, "speed", UiValue::text("fast"));
    world.insert_resource(std::move(model));
    world.insert_resource(make_ui_access());
    drive_ui(world);
    const auto tree = world.resource<quillon::agent::UiAccess>().semantics(world);
    ASSERT_TRUE(tree.has_value());

    // The defaults stand for "reports nothing": a row that leaves out `text` or `selected`
    // requires the node to have none. Only the two tabs expect a selected state, and only the text
    // field expects a text.
    struct Expected {
        std::string_view id;
        UiRole role;
        std::optional<std::string> label;
        std::optional<std::string> text = std::nullopt;
        std::optional<bool> selected = std::nullopt;
    };
    // Some expectations follow from the model: page "b" makes the second tab the selected one, and
    // speed "fast" names the chooser by the title of the chosen option, "Fast". The list items
    // take their names from the model's list.
    const Expected cases[] = {
        {"w/level", UiRole::Heading, "Level"},
        {"w/score", UiRole::Text, "Score 7"},
        {"w/tabs.tab.0", UiRole::Tab, "Basics", std::nullopt, false},
        {"w/tabs.tab.1", UiRole::Tab, "Choosers", std::nullopt, true},
        {"w/size.0", UiRole::RadioButton, "Small"},
        {"w/size.1", UiRole::RadioButton, "Large"},
        {"w/fruit.0", UiRole::ListItem, "Apples"},
        {"w/fruit.1", UiRole::ListItem, "Pears"},
        // A text field is named by its placeholder and reports what was typed.
        {"w/name", UiRole::TextBox, "Name", "Ada"},
        {"w/speed", UiRole::ComboBox, "Fast"},
    };
    for (const Expected& want : cases) {
        // The lookup goes by id, so a wrong label shows up as a failed comparison and not as a
        // node that cannot be found.
        const auto* node = node_with_id(tree->roots, want.id);
        ASSERT_NE(node, nullptr) << want.id;
        EXPECT_EQ(node->role, want.role) << want.id;
        EXPECT_EQ(node->label, want.label) << want.id;
        EXPECT_EQ(node->text, want.text) << want.id;
        EXPECT_EQ(node->selected, want.selected) << want.id;
        EXPECT_FALSE(node->readonly) << want.id;
    }

    // A tab is activated by its title, by its id and by its path within the window.
    for (std::string_view name : {"Basics", "w/tabs.tab.0", "tabs.tab.0"}) {
        // No run takes the requests within this loop, so they are cleared each time; otherwise the
        // second name would find two of them queued.
        world.resource_mut<ui::UiSystem>().ui_requests.clear();
        ASSERT_TRUE(quillon::agent::activate_ui_node(world, name).has_value()) << name;
        EXPECT_EQ(world.resource<ui::UiSystem>().ui_requests,
                  (std::vector<ui::UiRequest>{{ui::UiRequest::Activate{"w/tabs.tab.0"}}}))
            << name;
    }
}

using quillon::testing::GameHeldUi;

TEST(DriveUi, AUiHeldByTheGameIsLeftToItAndReachedByTheAgent) {
    def::Button button;
    button.text = def::TextSource::literal("Start");
    button.action = "start";
    quillon_ecs::World world = ui_world(def::NodeDef(std::move(button)));
    // The UI system is moved out of the world's own resource into one that the game owns, so the
    // driver no longer finds it in the usual place.
    world.insert_resource(GameHeldUi{*world.remove_resource<ui::UiSystem>()});
    // The two functions tell the engine where the game keeps its UI, one for reading and one for
    // changing it. The pointers they return lead into the GameHeldUi resource, which has to stay
    // in the world for as long as this home is set.
    world.insert_resource(UiHome{
        .find = [](const quillon_ecs::World& w) -> const ui::UiSystem* { return &w.resource<GameHeldUi>().ui; },
        .find_mut = [](quillon_ecs::World& w) -> ui::UiSystem* { return &w.resource_mut<GameHeldUi>().ui; },
    });
    world.insert_resource(ui::UiSystem{});  // a second UI the driver must not draw either
    drive_ui(world);
    // Neither UI may be drawn: the second one has no tree, and the scene has received no sprites
    // from either.
    EXPECT_FALSE(world.resource<ui::UiSystem>().semantics_tree.has_value());
    EXPECT_TRUE(world.resource<quillon_render::RenderScene>().ui.sprites.empty());

    // Before the game's first frame: nothing, or an empty tree when the game asks for it.
    EXPECT_FALSE(make_ui_access().semantics(world).has_value());
    // The choice only matters while no frame has run: the default reports a missing tree,
    // EmptyTree one without nodes.
    EXPECT_EQ(make_ui_access(BeforeFirstFrame::EmptyTree).semantics(world), quillon::agent::UiSemantics{});

    // The game runs its own frame through the shared path; the agent sees that UI.
    GameHeldUi& held = world.resource_mut<GameHeldUi>();
    // The game keeps its own memory of held keys and has to pass the same one in each frame, or a
    // key held down would count again each time.
    HeldNavKeys keys{};
    const UiInputFrame frame = gather_ui_input(world, keys);
    quillon_ui::model::UiModel model;
    // The scene is taken out of the world because the frame gets both the world and the scene as
    // separate arguments. It has to go back in afterwards to be found as a resource again.
    auto scene = *world.remove_resource<quillon_render::RenderScene>();
    ASSERT_TRUE(run_ui_frame_in(world, held.ui, model, scene, frame).has_value());
    EXPECT_FALSE(scene.ui.sprites.empty());
    world.insert_resource(std::move(scene));
    const auto tree = make_ui_access(BeforeFirstFrame::EmptyTree).semantics(world);
    ASSERT_TRUE(tree.has_value());
    ASSERT_NE(quillon::agent::find_ui_node_by_label(tree->roots, "Start"), nullptr);
    make_ui_access().request(world, quillon::agent::UiRequest::Dismiss{});
    // The request went through the home into the game's UI, not into the UiSystem resource that is
    // also in the world.
    EXPECT_EQ(world.resource<GameHeldUi>().ui.ui_requests, (std::vector<ui::UiRequest>{{ui::UiRequest::Dismiss{}}}));
}

}  // namespace
