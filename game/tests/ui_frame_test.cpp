// The game UI's frame: the reduced-motion key, the UI scale, the surface, the keyboard and
// pointer input handed to the UI, the missing bindings, and a failing frame.
#include "quillon_demo/ui_frame.hpp"

#include "demo_mods_fixture.hpp"
#include "game_ui_fixture.hpp"

#include "quillon_test/log_capture.hpp"

#include <quillon/window_state.hpp>
#include <quillon_core/game_clock.hpp>
#include <quillon_localization/localization.hpp>
#include <quillon_render/camera.hpp>
#include <quillon_script/host.hpp>
#include <quillon_ui/def/widgets.hpp>
#include <quillon_ui/scale.hpp>
#include <quillon_ui/system/frame.hpp>
#include <quillon_ui/system/windows.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using namespace quillon_demo;
namespace fixture = quillon_demo::testing;
namespace def = quillon_ui::def;
using quillon::drive::ui::UiKey;
using quillon::drive::ui::UiNav;
using quillon_input::mapping::Key;
using quillon_ui::model::UiValue;
using ::testing::Contains;
using ::testing::ElementsAre;

/// One game UI frame with the scene taken out of the world, as the render system does.
ui::UiFrameOutcome frame(quillon_ecs::World& world) {
    // The optional is dereferenced unchecked, so the world must hold a RenderScene. It is moved
    // out because the UI frame takes the world and the scene as two separate references, and line
    // by line the scene must be back before the next call finds it again.
    auto scene = *world.remove_resource<quillon_render::RenderScene>();
    ui::UiFrameOutcome outcome = ui::run_game_ui_frame(world, scene);
    world.insert_resource(std::move(scene));
    return outcome;
}

// Edits the held set directly instead of sending key events. A key inserted here stays down over
// later frames until a call with false erases it, which is how the tests below tell a long hold
// from a new press.
void hold(quillon_ecs::World& world, Key key, bool held) {
    auto& keys = world.resource_mut<quillon_input::state::Input>().frame.keys_held;
    if (held) {
        keys.insert(key);
    } else {
        keys.erase(key);
    }
}

// Walks the override through its cycle by feeding one held state per frame. The steps run press,
// hold, hold, release, press, release, press, so only steps 0, 4 and 6 are fresh presses and only
// they may change the choice.
TEST(UiFrame, F4StepsTheReducedMotionChoiceOncePerPress) {
    quillon_ecs::World world = fixture::game_ui_world();
    quillon_test::LogCapture log;
    struct Step {
        bool held;
        // The player's override after the frame; nullopt means no override is set.
        std::optional<bool> choice;
        // The value in effect after the frame. It differs from the choice only in the last step,
        // where the override is gone and this world falls back to motion being on.
        bool reduce_motion;
    };
    // Held over three frames counts once; then two more presses: on, off, none.
    const std::vector<Step> steps = {
        {true, true, true},   {true, true, true},    {true, true, true},          {false, true, true},
        {true, false, false}, {false, false, false}, {true, std::nullopt, false},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        hold(world, ui::REDUCE_MOTION_KEY, steps[i].held);
        // The outcome holds either the flags of a finished frame or an error string. An assertion
        // is used because the checks after it mean nothing when the frame failed.
        ASSERT_TRUE(std::holds_alternative<ui::UiFrameFlags>(frame(world))) << i;
        const ui::GameUi& game_ui = world.resource<ui::GameUi>();
        EXPECT_EQ(game_ui.reduce_motion_override, steps[i].choice) << i;
        // The effective value has to reach two places: the switch the UI system reads and the
        // model key that bindings show. Checking both catches a frame that updates one and leaves
        // the other behind.
        EXPECT_EQ(game_ui.ui.animations_off, steps[i].reduce_motion) << i;
        const auto* shown = quillon_ui::model::model_get(game_ui.model, "ui.reduce_motion");
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(*shown, UiValue::boolean(steps[i].reduce_motion)) << i;
    }
    // Other parts of the frame may log too, so the lines are filtered before the exact comparison.
    // Seven frames must leave three lines, one for each press, since holding or releasing the key
    // logs nothing.
    std::vector<std::string> lines;
    for (const std::string& line : log.lines) {
        if (line.find("reduced motion") != std::string::npos) lines.push_back(line);
    }
    EXPECT_THAT(lines, ElementsAre("INFO quillon_demo::ui UI reduced motion: Some(true)",
                                   "INFO quillon_demo::ui UI reduced motion: Some(false)",
                                   "INFO quillon_demo::ui UI reduced motion: None"));
}

// Finite scales are clamped to 0.5 through 4, so 0.1 becomes 0.5 and 10 becomes 4. NaN and
// infinity are not clamped but replaced by 1, which is why infinity does not give 4.
TEST(UiFrame, TheUiScaleIsClampedOrOne) {
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<std::pair<std::optional<float>, float>> cases = {
        {0.1f, 0.5f}, {10.0f, 4.0f}, {std::nanf(""), 1.0f}, {inf, 1.0f}, {1.5f, 1.5f}, {std::nullopt, 1.0f},
    };
    for (const auto& [scale, expected] : cases) {
        quillon_ecs::World world = fixture::game_ui_world();
        // Starts from a value that no case expects. The cases ending in 1 therefore pass only if
        // the frame writes the scale itself, even when the world has no UiScale resource.
        world.resource_mut<ui::GameUi>().ui.base_scale = 3.0f;
        if (scale) world.insert_resource(quillon_ui::scale::UiScale{*scale});
        frame(world);
        // The -1 only labels the case without a UiScale in a failure message.
        EXPECT_EQ(world.resource<ui::GameUi>().ui.base_scale, expected) << (scale ? *scale : -1.0f);
    }
}

// Over the pixel frame of a virtual resolution the UI keeps its own scale: it is laid out
// over the window, and the pointer, which the input maps onto the pixel frame, is mapped
// back into window pixels.
TEST(UiFrame, TheSurfaceIsTheWindowAlsoOverAPixelFrameOrTheHeadlessDefault) {
    using quillon_render::camera::VirtualResolution;
    // One surface setup and what the UI input must report for it. The raw pointer is (10, 20) in
    // each case, so the expected pointer shows whether a mapping was applied.
    struct Case {
        const char* name;
        std::optional<VirtualResolution> virtual_resolution;
        bool window;
        float width, height, scale_factor;
        std::array<float, 2> pointer;
    };
    // At scale 3 with offset (60, 30) the pointer becomes 10 * 3 + 60 = 90 and 20 * 3 + 30 = 90.
    // The offset is the border left around the enlarged frame: (1920 - 600 * 3) / 2 = 60 and (1080
    // - 340 * 3) / 2 = 30. With scale 0, or with mode 2, the pointer passes through unchanged.
    const std::vector<Case> cases = {
        {"virtual, scale 0", {{.mode = 1, .width = 640, .height = 360, .scale = 0}}, true, 1920, 1080, 2.0f, {10, 20}},
        {"virtual, scale 3",
         {{.mode = 1, .width = 600, .height = 340, .scale = 3, .offset = {60, 30}}},
         true,
         1920,
         1080,
         2.0f,
         {90, 90}},
        {"mode 2 is no virtual surface", {{.mode = 2, .width = 640, .height = 360}}, true, 1920, 1080, 2.0f, {10, 20}},
        {"window", std::nullopt, true, 1920, 1080, 2.0f, {10, 20}},
        {"headless", std::nullopt, false, 960, 540, 1.0f, {10, 20}},
    };
    for (const Case& c : cases) {
        quillon_ecs::World world = fixture::game_ui_world();
        if (c.virtual_resolution) world.insert_resource(*c.virtual_resolution);
        // Without a WindowState the input falls back to 960 by 540 at scale factor 1, which the
        // headless case expects.
        if (c.window)
            world.insert_resource(quillon::runtime::WindowState{.scale_factor = 2.0, .width = 1920, .height = 1080});
        world.resource_mut<quillon_input::state::Input>().frame.pointer = quillon_core::transform::Vec2{10, 20};
        auto& game_ui = world.resource_mut<ui::GameUi>();
        // Calls the input step alone, without running a UI frame, so the values can be checked
        // before the layout uses them.
        const auto input = ui::game_ui_input(world, game_ui);
        EXPECT_EQ(input.width, c.width) << c.name;
        EXPECT_EQ(input.height, c.height) << c.name;
        EXPECT_EQ(input.scale_factor, c.scale_factor) << c.name;
        EXPECT_EQ(input.pixel_scale, std::nullopt) << c.name;
        EXPECT_EQ(input.pointer, c.pointer) << c.name;
        // The snapshot kept in GameUi must hold the mapped position, not the raw one, so that
        // later readers work in the same window pixels as the UI.
        EXPECT_EQ(game_ui.pointer_snapshot, c.pointer) << c.name;
    }
}

TEST(UiFrame, TypedTextAndNavigationKeysReachTheUiOncePerPress) {
    quillon_ecs::World world = fixture::game_ui_world();
    auto& input = world.resource_mut<quillon_input::state::Input>();
    // Mixes printable characters with control characters. Tab and carriage return must leave the
    // text and come back as key presses, while the letters on both sides join up to "ab".
    input.frame.text = "a\tb\r";
    input.frame.keys_held.insert(Key::ArrowLeft);
    input.frame.keys_held.insert(Key::ShiftRight);
    input.frame.pointer = quillon_core::transform::Vec2{12.0f, 34.0f};
    auto& game_ui = world.resource_mut<ui::GameUi>();

    const auto first = ui::game_ui_input(world, game_ui);
    EXPECT_EQ(first.text, "ab");
    // The order matters: keys found in the text come first, in text order, and the held navigation
    // key follows. The left arrow is reported twice over, as a key for text editing and as a
    // navigation move.
    EXPECT_THAT(first.keys, ElementsAre(UiKey::Tab, UiKey::Enter, UiKey::Left));
    EXPECT_THAT(first.nav, ElementsAre(UiNav::Left));
    // The right shift key alone is enough to set the modifier.
    EXPECT_TRUE(first.shift);
    EXPECT_EQ(game_ui.pointer_snapshot, (std::array<float, 2>{12.0f, 34.0f}));
    // Pins the numeric values of the enumerators as well, so reordering or inserting entries in
    // the enum fails here.
    EXPECT_EQ(static_cast<int>(UiKey::Tab), 8);
    EXPECT_EQ(static_cast<int>(UiKey::Enter), 6);

    // Held in the next frames: no more left moves, until the key comes up and goes down.
    input.frame.text.clear();
    // An absent pointer must clear the snapshot; keeping the last position would leave the UI
    // hovering over something the pointer has left.
    input.frame.pointer.reset();
    const auto held = ui::game_ui_input(world, game_ui);
    EXPECT_TRUE(held.keys.empty());
    EXPECT_TRUE(held.nav.empty());
    EXPECT_FALSE(game_ui.pointer_snapshot);
    // The latch remembers which navigation keys were already down in the previous call, and slot 0
    // belongs to the left key. As long as the slot is set, the held key produces no new move.
    quillon::drive::ui::HeldNavKeys latched{};
    latched[0] = true;
    EXPECT_EQ(game_ui.nav_key_latch, latched);
    input.frame.keys_held.erase(Key::ArrowLeft);
    // This call is needed although its result is dropped: it sees the key up and clears the latch.
    // If the key were erased and inserted again between two calls, the second call would still
    // take it for held.
    ui::game_ui_input(world, game_ui);
    input.frame.keys_held.insert(Key::ArrowLeft);
    EXPECT_THAT(ui::game_ui_input(world, game_ui).nav, ElementsAre(UiNav::Left));
}

// The label binds to a model path that nothing writes. That is a content mistake, not a frame
// error, so the outcome must still be the flags and the only trace is a warning.
TEST(UiFrame, MissingBindingsAreReportedAndTheFrameStillRuns) {
    def::Label label;
    label.text = def::TextSource::bind("hud.nothing");
    quillon_ecs::World world =
        fixture::game_ui_world(fixture::ui_with_windows({"core:hud"}, def::NodeDef(std::move(label))));
    // The window has to be open, since the binding is looked up when the label is built for a
    // frame.
    quillon_ui::system::open_window(world.resource_mut<ui::GameUi>().ui, "core:hud");
    quillon_test::LogCapture log;
    EXPECT_TRUE(std::holds_alternative<ui::UiFrameFlags>(frame(world)));
    EXPECT_THAT(log.lines, Contains("WARN quillon_demo::ui UI binding 'hud.nothing' is missing from the model"));
    // A semantics tree shows that the frame ran through to its result and did not stop at the
    // label.
    EXPECT_TRUE(world.resource<ui::GameUi>().ui.semantics_tree.has_value());
}

// Unlike a bound value, the text here is a translation key without an entry. It is looked up on
// behalf of a window that stays open, so without a memory of what was reported the log would get
// the same line each frame.
TEST(UiFrame, AMissingTranslationIsWarnedAboutOnce) {
    def::Label label;
    label.text = def::TextSource::key("hello:nobody");
    quillon_ecs::World world =
        fixture::game_ui_world(fixture::ui_with_windows({"core:hud"}, def::NodeDef(std::move(label))));
    quillon_ui::system::open_window(world.resource_mut<ui::GameUi>().ui, "core:hud");
    quillon_test::LogCapture log;
    // Three frames give the warning three chances to appear; the exact count below fails both when
    // it is missing and when it repeats.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(std::holds_alternative<ui::UiFrameFlags>(frame(world)));
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(),
                         "WARN quillon_demo::ui translation 'hello:nobody' is missing in en"),
              1);
}

// Plays a click over several frames, because the button must first have a place on the screen and
// the press and release must be seen as separate states. One event is queued beforehand to prove
// that a frame adds to the queue and does not replace it.
TEST(UiFrame, AClickAppendsItsEventAfterTheWaitingOnes) {
    def::Button button;
    button.text = def::TextSource::literal("Go");
    button.action = "scene:next";
    quillon_ecs::World world =
        fixture::game_ui_world(fixture::ui_with_windows({"core:bar"}, def::NodeDef(std::move(button))));
    auto& game_ui = world.resource_mut<ui::GameUi>();
    game_ui.ui.open_windows.push_back("core:bar");            // open without the fade-in
    game_ui.events.push_back(quillon_ui::system::UiEvent{});  // not yet handled
    // Fetches the input anew at each use, so no reference to it is held across the frames that run
    // in between.
    const auto input = [&world]() -> quillon_input::state::InputState& {
        return world.resource_mut<quillon_input::state::Input>().frame;
    };
    frame(world);  // lays the button out
    const auto& elements = world.resource<ui::GameUi>().ui.ui_elements.at("core:bar");
    ASSERT_EQ(elements.size(), 1u);
    // Copies the rectangle instead of referring to it, since the following frames lay the window
    // out again.
    const auto at = elements[0].rect;
    input().pointer = quillon_core::transform::Vec2{at.x + at.width / 2, at.y + at.height / 2};
    // Lets the UI see the pointer over the button before the mouse goes down.
    frame(world);
    input().mouse_buttons_held.insert(quillon_input::mapping::MouseButton::left());
    frame(world);
    input().mouse_buttons_held.erase(quillon_input::mapping::MouseButton::left());
    // The release frame completes the click. Its outcome is kept because the flags must also tell
    // the game that the pointer is over the UI.
    const auto outcome = frame(world);
    ASSERT_TRUE(std::holds_alternative<ui::UiFrameFlags>(outcome));
    EXPECT_TRUE(std::get<ui::UiFrameFlags>(outcome).pointer_over_ui);
    // The one waiting event plus the one from the click.
    EXPECT_EQ(world.resource<ui::GameUi>().events.size(), 2u);
}

// An image whose texture cannot be found makes the whole frame fail, in contrast to a missing
// binding or translation, which only warn. The error text must name the texture so that the
// message is of use in the log.
TEST(UiFrame, AFailedFrameCarriesItsErrorAndQueuesNothing) {
    quillon_ecs::World world =
        fixture::game_ui_world(fixture::ui_with_windows({"core:hud"}, def::NodeDef(def::Image{.texture = "missing"})));
    quillon_ui::system::open_window(world.resource_mut<ui::GameUi>().ui, "core:hud");
    const auto outcome = frame(world);
    ASSERT_TRUE(std::holds_alternative<std::string>(outcome));
    EXPECT_THAT(std::get<std::string>(outcome), ::testing::HasSubstr("missing"));
    EXPECT_TRUE(world.resource<ui::GameUi>().events.empty());
    // Everything taken out for the frame is back.
    EXPECT_TRUE(world.contains_resource<quillon_localization::Localization>());
    EXPECT_TRUE(world.contains_resource<quillon_render::text::TextSystem>());
}

// A missing resource is a setup mistake in the program, so it raises a Panic and is not returned
// as an error string like bad content. The throw leaves frame() before the scene is put back, so
// this world must not be used for another frame.
TEST(UiFrame, AMissingTranslationResourceStopsTheProgram) {
    quillon_ecs::World world = fixture::game_ui_world();
    world.remove_resource<quillon_localization::Localization>();
    EXPECT_THROW(frame(world), quillon::Panic);
}

/// The whole presentation step over the built demo's world, as the render system runs it.
void present(quillon_ecs::World& world, std::uint64_t frames) {
    // The scope hands out the scene and the world side by side, so the callback can change both.
    world.resource_scope<quillon_render::RenderScene>(
        [frames](quillon_ecs::World& w, quillon_render::RenderScene& scene) {
            // Empties the sprite list first, so whatever is in it afterwards was drawn by this
            // very call. The last check of the test below depends on that.
            scene.sprites.sprites.clear();
            ui::update_game_ui(frames, w, scene);
        });
}

TEST(UpdateGameUi, AFailedFrameDisablesTheGameUiWhileTheOverlaysStillDraw) {
    fixture::BuiltDemo built(fixture::few_sprites(scenes::Scene::Sprites));
    auto& world = built.world();
    built.frame();  // enters the sprites scene
    present(world, 1);
    ASSERT_FALSE(world.resource<ui::GameUi>().disabled);
    EXPECT_TRUE(world.resource<ui::GameUi>().ui.semantics_tree.has_value());
    EXPECT_EQ(*quillon_ui::model::model_get(world.resource<ui::GameUi>().model, "scene.current"),
              UiValue::text("sprites"));

    // A window whose image cannot be found fails the next UI frame.
    auto& game_ui = world.resource_mut<ui::GameUi>();
    // Sets the window up by hand in the definitions, the known names and the open list. Adding it
    // to the live UI after a good first frame lets the test see the change from working to
    // disabled.
    def::UiWindowDef broken;
    broken.root = def::NodeDef(def::Image{.texture = "core:nowhere"});
    game_ui.ui.window_defs.emplace("core:broken", quillon_ui::system::UiWindowEntry{.def = std::move(broken)});
    game_ui.ui.window_names.insert("core:broken");
    game_ui.ui.open_windows.push_back("core:broken");
    quillon_test::LogCapture log;
    present(world, 2);
    // The failure is remembered in the GameUi resource, so later calls can skip the UI without
    // trying the broken window again.
    EXPECT_TRUE(world.resource<ui::GameUi>().disabled);
    EXPECT_THAT(log.lines, Contains(::testing::StartsWith("ERROR quillon_demo::ui UI disabled: ")));

    // From now on: no model refresh, no UI frame, no event handling; the overlays go on.
    auto& off = world.resource_mut<ui::GameUi>();
    // Plants marks that a working step would remove: a refresh would write "sprites" over the
    // stale text, and event handling would take the queued event. Both must survive the next call.
    quillon_ui::model::model_set_text(off.model, "scene.current", "stale");
    off.events.push_back(quillon_ui::system::UiEvent{});
    // A copy, not a reference, so the comparison below would notice a tree replaced by another UI
    // frame.
    const auto semantics = off.ui.semantics_tree;
    present(world, 3);
    const auto& after = world.resource<ui::GameUi>();
    EXPECT_EQ(*quillon_ui::model::model_get(after.model, "scene.current"), UiValue::text("stale"));
    EXPECT_EQ(after.events.size(), 1u);
    EXPECT_EQ(after.ui.semantics_tree, semantics);
    EXPECT_FALSE(world.resource<quillon_render::RenderScene>().sprites.sprites.empty());  // the grid
}

TEST(UpdateGameUi, TheLogicChainCarriesOutScriptRequestsAndTheStatisticsKeyWhilePaused) {
    fixture::BuiltDemo built(fixture::few_sprites(scenes::Scene::Sprites));
    auto& world = built.world();
    built.frame();
    // Pausing the clock must stop only the game's progress; window requests and the statistics key
    // are handled all the same.
    world.resource_mut<quillon_core::game_clock::GameClock>().paused = true;
    // Returns a copy of the list, so each use sees the state at that moment.
    const auto open = [&world] { return world.resource<ui::GameUi>().ui.open_windows; };
    ASSERT_THAT(open(), ::testing::Not(Contains("core:ui_audio")));
    using Kind = quillon_script::host::ScriptUiRequestKind;
    // One request that can be met and one for an unknown window. The second carries its script
    // name and position, which the warning prints as 'm:s' (2:4).
    world.resource_mut<quillon_script::host::ScriptUi>().requests = {{Kind::Open, "core:ui_audio"},
                                                                     {Kind::Open, "core:nowhere", "m:s", {2, 4}}};
    quillon_test::LogCapture log;
    // Two frames run on purpose: the requests must be used up by the first, or the second would
    // log the warning again and the count below would be 2.
    built.frame();
    built.frame();
    EXPECT_EQ(open().back(), "core:ui_audio");
    EXPECT_EQ(
        std::count(log.lines.begin(), log.lines.end(),
                   "WARN quillon_demo::scripting script 'm:s' (2:4): ui::open of the unknown window 'core:nowhere'"),
        1);

    // The statistics key (F2) in a paused frame opens the statistics window.
    ASSERT_THAT(open(), ::testing::Not(Contains("core:ui_stats")));
    // Sends a key event into the input resource, unlike hold() above, which writes the held set
    // directly.
    world.resource_mut<quillon_input::state::Input>().push_event(quillon_input::state::KeyInput{Key::F2, true});
    built.frame();
    EXPECT_THAT(open(), Contains("core:ui_stats"));
}

/// The UI quads of the last frame, with the issuing atlas left out of their textures
/// (each demo has its own atlas).
std::vector<quillon_render::batch::SpriteDraw> ui_quads(quillon_ecs::World& world) {
    // Joins both UI layers, the lower one first, so one comparison covers their content and order.
    // The atlas is cleared in the copy only; the scene stays as drawn.
    const auto& scene = world.resource<quillon_render::RenderScene>();
    std::vector<quillon_render::batch::SpriteDraw> quads = scene.ui_below.sprites;
    quads.insert(quads.end(), scene.ui.sprites.begin(), scene.ui.sprites.end());
    for (quillon_render::batch::SpriteDraw& quad : quads) quad.texture.atlas = 0;
    return quads;
}

// The gallery (its animations, its translations, a language switch) is drawn frame by
// frame exactly alike by a UI that keeps its layouts, texts and quads and by one that
// forgets them before every frame.
TEST(UiFrame, TheGalleryDrawsAlikeWhetherFramesKeepWhatEarlierFramesMadeOrNot) {
    // Two separate demos go through the same steps in lockstep, and the only difference is the
    // scratch reset before each frame of the second.
    fixture::PresentedDemo kept(scenes::Scene::Ui);
    fixture::PresentedDemo fresh(scenes::Scene::Ui);
    for (int i = 0; i < 40; ++i) {
        // The switch comes halfway, once the kept demo has texts and layouts from twenty frames to
        // reuse. Anything it wrongly keeps in the old language would show as a difference in the
        // following frames.
        if (i == 20) {
            for (fixture::PresentedDemo* demo : {&kept, &fresh}) {
                ASSERT_TRUE(demo->demo.world().resource_mut<quillon_localization::Localization>().set_locale("de"));
            }
        }
        kept.frames(1);
        fresh.game_ui().ui.frame_scratch.reset();
        fresh.frames(1);
        const auto quads = ui_quads(kept.demo.world());
        // Two empty lists would also compare equal, so the frame must have drawn something.
        ASSERT_FALSE(quads.empty());
        ASSERT_TRUE(quads == ui_quads(fresh.demo.world())) << "frame " << i;
    }
    // The kept run did take quads from earlier frames.
    EXPECT_GT(quillon_ui::system::last_frame_counts(kept.game_ui().ui).nodes_reused, 0u);
}

}  // namespace
