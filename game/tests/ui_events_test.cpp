// UI frame outcomes driving the demo: the frame flags, a failed frame, and the queued
// events of every kind with their dispatch (scenes, saves, the camera, the 3D view, the
// gallery and the script hook) and their model writes.
#include "quillon_demo/ui_events.hpp"

#include "quillon_demo/actions.hpp"
#include "quillon_demo/audio_page.hpp"
#include "quillon_demo/gallery.hpp"
#include "quillon_demo/logic.hpp"
#include "quillon_demo/mesh3d_scene.hpp"
#include "quillon_demo/save_codecs.hpp"
#include "quillon_demo/saves.hpp"
#include "quillon_demo/scene_state.hpp"

#include "demo_mods_fixture.hpp"

#include "quillon_test/log_capture.hpp"
#include "quillon_test/temp_tree.hpp"

#include <quillon/saves.hpp>
#include <quillon/window_state.hpp>
#include <quillon_audio/system.hpp>
#include <quillon_core/state.hpp>
#include <quillon_core/time.hpp>
#include <quillon_input/state/input.hpp>
#include <quillon_localization/localization.hpp>
#include <quillon_save/container.hpp>
#include <quillon_save/core_codecs.hpp>
#include <quillon_save/slots.hpp>
#include <quillon_script/host.hpp>
#include <quillon_ui/scale.hpp>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

namespace {

using namespace quillon_demo;
using quillon_demo::scenes::Scene;
using quillon_ui::model::UiValue;
using quillon_ui::system::UiEvent;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// A demo world with what the event handling reaches: the game UI, the controls, the input,
// the scene state (current: sprites), the saves over a temporary storage, the gallery, a
// localisation and the UI scale.
struct UiWorld {
    // Declared before `app`, so the directory is removed only after the app, whose storage writes
    // into it, has been destroyed.
    quillon_test::TempDir dir;
    quillon_core::app::App app = quillon_core::app::App::create({}).value();

    // Inserts by hand the resources the event handling reads. A test that needs more, such as the
    // window state, the audio system or the 3D scene, adds it itself, so the remaining tests run
    // without those.
    UiWorld() {
        quillon_save::codecs::save_codecs_mut(app.world()).push(&quillon_save::register_core_codecs);
        save_codecs::register_demo_saves(app);
        // The engine's Saves, which holds the storage, is a different type from the demo's
        // saves::Saves inserted below, which holds the status text and the autosave settings.
        quillon::saves::Saves::set_storage(world(), std::make_shared<quillon_vfs::DiskUserStorage>(dir.path()));
        world().insert_resource(DemoState{});
        world().insert_resource(ui::GameUi{});
        world().insert_resource(controls::Controls{});
        world().insert_resource(quillon_input::state::Input());
        // Sprites being current is what makes "scene:sprites" a request for the scene already
        // shown in the scene test.
        world().insert_resource(quillon_core::state::State<Scene>{Scene::Sprites});
        world().insert_resource(quillon_core::state::NextState<Scene>{});
        world().insert_resource(saves::Saves{});
        world().insert_resource(gallery::GalleryState{});
        world().insert_resource(quillon_localization::Localization("en", "en"));
        world().insert_resource(quillon_ui::scale::UiScale{});
    }
    quillon_ecs::World& world() { return app.world(); }
    ui::GameUi& game_ui() { return world().resource_mut<ui::GameUi>(); }
    controls::Controls& controls() { return world().resource_mut<controls::Controls>(); }
    saves::Saves& saves() { return world().resource_mut<saves::Saves>(); }
    // Null when nothing was written under the path, which the tests use to show that an event left
    // the model alone.
    const UiValue* key(std::string_view path) { return quillon_ui::model::model_get(game_ui().model, path); }
    // Empty as long as no scene change was requested; no transition runs here, so a request stays
    // visible.
    std::optional<Scene> queued() { return world().resource<quillon_core::state::NextState<Scene>>().value; }

    /// Queues `events` and applies a successful frame with no flags set.
    void run(std::vector<UiEvent> events, ui::UiFrameFlags flags = {}) {
        // New events go behind those already waiting, so events left by a failed frame are handled
        // first.
        for (auto& event : events) game_ui().events.push_back(std::move(event));
        ui::apply_ui_events(world(), flags);
    }
    // The window name given here is the one that turns up in the "UI action" log lines the tests
    // expect.
    void action(std::string action) { run({UiEvent{UiEvent::Action{"core:ui_test", std::move(action)}}}); }
};

// The event's fields start with the value, followed by the window and the path, whereas the helper
// takes the path first.
UiEvent toggle(std::string path, bool value) {
    return UiEvent{UiEvent::Toggled{value, "core:ui_test", std::move(path)}};
}
UiEvent number(std::string path, double value) {
    return UiEvent{UiEvent::NumberSet{value, "core:ui_test", std::move(path)}};
}

// Runs two frames with opposite flags, so each flag is seen both being set and being cleared
// again.
TEST(UiEvents, FlagsReachTheControlsTheInputAndTheWindow) {
    UiWorld w;
    w.world().insert_resource(quillon::runtime::WindowState{});
    // No events are passed: the flags have to take effect on their own.
    w.run({}, ui::UiFrameFlags{.text_input = true, .pointer_over_ui = false, .hand_cursor = true});
    const auto& input = w.world().resource<quillon_input::state::Input>();
    // The input keeps separate states for the frame and for the fixed step. Both must know that a
    // text field has the keyboard, or typing would still trigger bindings read from the other one.
    EXPECT_TRUE(input.frame.keyboard_captured);
    EXPECT_TRUE(input.fixed.keyboard_captured);
    EXPECT_FALSE(w.controls().pointer_over_ui);
    EXPECT_TRUE(w.world().resource<quillon::runtime::WindowState>().pointer_cursor);

    w.run({}, ui::UiFrameFlags{.text_input = false, .pointer_over_ui = true, .hand_cursor = false});
    EXPECT_FALSE(w.world().resource<quillon_input::state::Input>().fixed.keyboard_captured);
    EXPECT_TRUE(w.controls().pointer_over_ui);
    EXPECT_FALSE(w.world().resource<quillon::runtime::WindowState>().pointer_cursor);
}

TEST(UiEvents, AFailedFrameDisablesTheUiAndKeepsTheQueue) {
    UiWorld w;
    // Turns both flags on first, so that the checks below can see the failed frame clearing them.
    w.run({}, ui::UiFrameFlags{.text_input = true, .pointer_over_ui = true});
    w.game_ui().events.push_back(toggle("saves.autosave", true));
    quillon_test::LogCapture log;
    // A string in place of the flags is how a failed frame is reported; its text ends up in the
    // log line.
    ui::apply_ui_events(w.world(), std::string("layout failed"));
    // The exact match also shows that the waiting toggle was neither handled nor logged.
    EXPECT_EQ(log.lines, std::vector<std::string>{"ERROR quillon_demo::ui UI disabled: layout failed"});
    EXPECT_TRUE(w.game_ui().disabled);
    EXPECT_FALSE(w.controls().pointer_over_ui);
    EXPECT_FALSE(w.world().resource<quillon_input::state::Input>().frame.keyboard_captured);
    EXPECT_FALSE(w.world().resource<quillon_input::state::Input>().fixed.keyboard_captured);
    // The event is still queued and its effect has not happened, so the failure neither loses it
    // nor applies it.
    ASSERT_EQ(w.game_ui().events.size(), 1u);
    EXPECT_EQ(w.saves().autosave_interval, 0u);

    // The next successful frame handles what waited.
    w.run({});
    EXPECT_TRUE(w.game_ui().events.empty());
    // The toggle queued before the failure takes effect now, although this last frame brought no
    // events of its own.
    EXPECT_EQ(w.saves().autosave_interval, saves::AUTOSAVE_INTERVAL_ON);
}

TEST(UiEvents, SceneActions) {
    struct Case {
        std::string action;
        std::optional<Scene> queued;
        std::vector<std::string> warnings;
    };
    // Names are matched exactly, so "City" is as unknown as an empty name. Asking for the current
    // scene is no mistake: it queues nothing and gives no warning.
    for (const Case& c : std::vector<Case>{
             {"scene:city", Scene::City, {}},
             {"scene:sprites", std::nullopt, {}},  // the current scene
             {"scene:atlantis", std::nullopt, {"WARN quillon_demo::scenes unknown scene 'atlantis'"}},
             {"scene:", std::nullopt, {"WARN quillon_demo::scenes unknown scene ''"}},
             {"scene:City", std::nullopt, {"WARN quillon_demo::scenes unknown scene 'City'"}},
         }) {
        UiWorld w;
        // Opened after the world is built, so that its setup cannot add lines to the exact
        // comparison below.
        quillon_test::LogCapture log;
        w.action(c.action);
        EXPECT_EQ(w.queued(), c.queued) << c.action;
        // Each action is logged before it is dispatched, so the INFO line comes first and a
        // warning follows it.
        std::vector<std::string> expected{"INFO quillon_demo::ui UI action '" + c.action + "' from core:ui_test"};
        expected.insert(expected.end(), c.warnings.begin(), c.warnings.end());
        EXPECT_EQ(log.lines, expected) << c.action;
    }
}

TEST(UiEvents, CameraActionsKeepTheZoomWithinItsLimits) {
    struct Case {
        std::string action;
        float zoom, min_zoom, max_zoom;
        float expected;
    };
    // One step is a factor of 1.25: 2.0 becomes 2.5 going in and 1.6 going out. The result is then
    // clamped: 3.5 * 1.25 = 4.375 stops at 4.0, and 0.3 / 1.25 = 0.24 stops at 0.25. A reset goes
    // to 1.0 whatever the zoom was.
    for (const Case& c : std::vector<Case>{
             {"camera:in", 2.0f, 0.25f, 10.0f, 2.5f},
             {"camera:in", 4.0f, 0.25f, 4.0f, 4.0f},
             {"camera:in", 3.5f, 0.25f, 4.0f, 4.0f},
             {"camera:out", 2.0f, 0.25f, 10.0f, 1.6f},
             {"camera:out", 0.25f, 0.25f, 4.0f, 0.25f},
             {"camera:out", 0.3f, 0.25f, 4.0f, 0.25f},
             {"camera:reset", 3.0f, 0.25f, 4.0f, 1.0f},
         }) {
        UiWorld w;
        w.controls().zoom = c.zoom;
        w.controls().min_zoom = c.min_zoom;
        w.controls().max_zoom = c.max_zoom;
        // A position away from the origin and an existing selection make it visible that a reset
        // clears both and that zooming touches neither.
        w.controls().camera = {5.0f, -7.0f};
        w.controls().selection = controls::Selection{};
        w.action(c.action);
        // Compared with a small tolerance, since a value such as 1.6 has no exact binary form.
        EXPECT_FLOAT_EQ(w.controls().zoom, c.expected) << c.action << " from " << c.zoom;
        const bool reset = c.action == "camera:reset";
        EXPECT_EQ(w.controls().camera,
                  reset ? (std::array<float, 2>{0.0f, 0.0f}) : (std::array<float, 2>{5.0f, -7.0f}));
        EXPECT_EQ(w.controls().selection.has_value(), !reset) << c.action;
    }
}

TEST(UiEvents, UnknownNamesWarnUnderTheirModulesTarget) {
    struct Case {
        std::string action;
        std::string warning;
    };
    // The log target names the module that handles the prefix, not the prefix itself: "camera:"
    // warns as controls and "vp3d:" as mesh3d. An empty rest is reported like any other unknown
    // name.
    for (const Case& c : std::vector<Case>{
             {"camera:", "WARN quillon_demo::controls unknown camera action ''"},
             {"camera:spin", "WARN quillon_demo::controls unknown camera action 'spin'"},
             {"save:wipe", "WARN quillon_demo::saves unknown save action 'wipe'"},
             {"vp3d:spin", "WARN quillon_demo::mesh3d unknown vp3d action 'spin'"},
             {"audio:loud", "WARN quillon_demo::audio unknown audio action 'loud'"},
             {"gallery:", "WARN quillon_demo::gallery unknown gallery action ''"},
         }) {
        UiWorld w;
        // A marker value: if an unknown action wrote a status, this text would be gone.
        w.saves().status = "kept";
        quillon_test::LogCapture log;
        w.action(c.action);
        // ElementsAre requires exactly these two lines in this order, so a second warning from
        // another handler would fail.
        EXPECT_THAT(log.lines, ElementsAre(StartsWith("INFO quillon_demo::ui UI action"), c.warning)) << c.action;
        EXPECT_EQ(w.saves().status, "kept") << c.action;
        EXPECT_EQ(w.controls().zoom, 1.0f) << c.action;
    }
}

// An audio system without sounds on the offline engine: each page action leaves its own
// status (a play reports the sound it lacks), and the master slider reaches the system.
TEST(UiEvents, AudioActionsAndTheMasterVolumeReachTheAudioPage) {
    // A lambda returning void, because gtest's ASSERT can only return from such a function. It
    // leaves the lambda and not the test, which then goes on without an audio system.
    const auto audio_world = [](UiWorld& w) {
        auto made = quillon_audio::system::create_audio_system_on(quillon_audio::system::AudioOutput{
            quillon_audio::system::AudioOutputKind::Silent,
            quillon_mixer::Engine::offline(quillon_audio::system::engine_settings(), 48'000)});
        ASSERT_TRUE(made.has_value());
        w.world().insert_resource(std::move(*made));
        w.world().insert_resource(audio::AudioControls{});
    };
    struct Case {
        std::string action;
        std::string status;
    };
    // "click" and "ping" play the same sound, so they report the same missing name. The volume
    // action gives 50% from freshly made controls, which is why each case gets its own world.
    for (const Case& c : std::vector<Case>{
             {"audio:stop", "Stopped"},
             {"audio:volume", "Music volume 50%"},
             {"audio:click", "unknown sound 'core:click'"},
             {"audio:ping", "unknown sound 'core:click'"},
             {"audio:music", "unknown sound 'core:theme'"},
         }) {
        UiWorld w;
        audio_world(w);
        w.action(c.action);
        EXPECT_EQ(w.world().resource<audio::AudioControls>().status, c.status) << c.action;
    }
    UiWorld w;
    audio_world(w);
    w.run({number("audio.master", 0.5)});
    // 0.5 is exact both as the event's double and as the system's float, so a plain equality
    // holds.
    EXPECT_EQ(w.world().resource<quillon_audio::system::AudioSystem>().master_volume, 0.5f);
    EXPECT_EQ(*w.key("audio.master"), UiValue::number(0.5));
}

TEST(UiEvents, TheViewResetReturnsToTheStartingPoseAndDropsThePick) {
    UiWorld w;
    w.action("vp3d:reset");  // without the 3D scene: nothing happens
    mesh3d::Demo3d demo;
    demo.picked = w.world().spawn();
    // Moves the orbit away from its defaults, so that an unwanted reset would change the radius
    // and the yaw.
    demo.orbit.rotate(0.5f, 0.2f);
    demo.orbit.zoom(2.0f);
    // Copied before the demo is moved into the world, because the original cannot be relied on
    // afterwards.
    const auto moved = demo.orbit;
    w.world().insert_resource(std::move(demo));
    w.action("vp3d:reset");  // no starting pose: the orbit stays
    const auto& state = w.world().resource<mesh3d::Demo3d>();
    // The pick is dropped even when there is no starting pose to return to; the two effects do not
    // depend on each other.
    EXPECT_FALSE(state.picked.has_value());
    EXPECT_EQ(state.orbit.radius, moved.radius);
    EXPECT_EQ(state.orbit.yaw, moved.yaw);

    // The pose differs from the moved orbit in what the checks below compare, so they can pass
    // only if the reset copied it.
    w.world().resource_mut<mesh3d::Demo3d>().orbit_start =
        mesh3d::OrbitStart{.target = {1.0f, 2.0f, 3.0f}, .radius = 7.0f, .yaw = 0.25f, .pitch = -0.5f};
    w.action("vp3d:reset");
    const auto& orbit = w.world().resource<mesh3d::Demo3d>().orbit;
    EXPECT_EQ(orbit.target, (quillon_render::mesh3d::Vec3{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(orbit.radius, 7.0f);
    EXPECT_EQ(orbit.yaw, 0.25f);
    EXPECT_EQ(orbit.pitch, -0.5f);
    EXPECT_EQ(orbit.fov_y, moved.fov_y);  // the projection is not part of the pose
}

TEST(UiEvents, SaveActionsReportThroughTheStatus) {
    UiWorld w;
    // No simulation step has run in this world, hence tick 0 in the report.
    w.action("save:quick");
    EXPECT_THAT(w.saves().status, StartsWith("Saved 'quick' at tick 0 ("));

    struct Case {
        std::optional<UiValue> pick;
        std::string status_start;
    };
    // A pick that is absent, empty or not a text counts as no selection. A text is cut at the
    // first " - ", so "quick - tick 0, 1 KiB" loads the slot "quick", while "missing - old" names
    // a slot that was never written.
    for (const Case& c : std::vector<Case>{
             {std::nullopt, "no slot selected"},
             {UiValue::text(""), "no slot selected"},
             {UiValue::number(1), "no slot selected"},
             {UiValue::text("quick - tick 0, 1 KiB"), "Loaded "},
             {UiValue::text("quick"), "Loaded "},
             {UiValue::text("missing - old"), ""},  // the engine's failure text
         }) {
        // Each case saves its own "quick" slot in a fresh world, so loading has something to find
        // and earlier cases leave no trace.
        UiWorld run;
        run.action("save:quick");
        if (c.pick) quillon_ui::model::model_set(run.game_ui().model, "saves.pick", *c.pick);
        // Opened after the save, so it holds two lines: the action itself and the report of the
        // load.
        quillon_test::LogCapture log;
        run.action("save:load_selected");
        ASSERT_EQ(log.lines.size(), 2u);
        // Derived from the expected text: whatever is not a successful load has to be logged as a
        // warning.
        const bool failed = c.status_start != "Loaded ";
        EXPECT_THAT(log.lines[1], StartsWith(failed ? "WARN quillon_demo::saves " : "INFO quillon_demo::saves "));
        EXPECT_THAT(run.saves().status, StartsWith(c.status_start));
        // An empty expected prefix matches any status, including the old "Saved 'quick' ..." text.
        // This check makes sure the load really replaced it; rfind with position 0 returns 0 only
        // when the status starts with "Saved".
        EXPECT_NE(run.saves().status.rfind("Saved", 0), 0u) << "the load's report replaces the save's";
    }
}

// "Autosave now" writes the newest autosave and rotates the older ones as the timed
// autosave does: with three kept, the second press leaves the first one's save in "auto-1".
TEST(UiEvents, AutosaveNowKeepsTheEarlierAutosaves) {
    UiWorld w;
    // Reads the label back from the stored bytes, so it shows what was written and not what the
    // status claims. A missing slot or an unreadable header makes value() throw and fails the
    // test.
    const auto label = [&](const std::string& slot) {
        const auto& storage = *w.world().resource<quillon::saves::Saves>().storage;
        const quillon::Bytes bytes = quillon_save::read_slot_bytes(storage, slot).value();
        return quillon_save::decode_save_header(bytes).value().header.label;
    };
    for (std::uint64_t tick : {11u, 12u}) {
        // Sets the tick directly instead of stepping the simulation, which gives the two saves
        // labels that can be told apart.
        w.world().resource_mut<quillon_core::time::SimulationTime>().tick = tick;
        quillon_test::LogCapture log;
        w.action("save:auto");
        EXPECT_THAT(w.saves().status, StartsWith(fmt::format("Saved 'auto' at tick {} (", tick)));
        ASSERT_FALSE(log.lines.empty());
        // The status shown on the page and the logged line carry the same text. Only the last line
        // is compared, so other lines may come before it.
        EXPECT_EQ(log.lines.back(), "INFO quillon_demo::saves " + w.saves().status);
    }
    // The second save took over "auto" and pushed the first into "auto-1"; had it overwritten the
    // slot, tick 11 would be lost.
    EXPECT_EQ(label("auto"), "auto: tick 12");
    EXPECT_EQ(label("auto-1"), "auto: tick 11");
    const auto& storage = *w.world().resource<quillon::saves::Saves>().storage;
    // After two presses there are exactly two slots: the rotation creates no empty ones ahead of
    // need.
    EXPECT_EQ(quillon_save::list_slots(storage).value(), (std::vector<std::string>{"auto", "auto-1"}));
}

TEST(UiEvents, PickedSlotIsTheTextBeforeTheFirstSeparator) {
    struct Case {
        std::string text;
        std::optional<std::string> slot;
    };
    // The separator is a hyphen with a space on both sides, so "auto-2" and "a -b" stay whole. " -
    // x" has it at the very start and gives an empty name, which is not the same as the missing
    // one an empty text gives.
    for (const Case& c : std::vector<Case>{
             {"quick - a - b", "quick"}, {"auto-2", "auto-2"}, {" - x", ""}, {"a -b", "a -b"}, {"", std::nullopt}}) {
        quillon_ui::model::UiModel model;
        quillon_ui::model::model_set_text(model, "saves.pick", c.text);
        EXPECT_EQ(ui::picked_slot(model), c.slot) << c.text;
    }
}

TEST(UiEvents, SavesPageKeys) {
    struct Case {
        double keep;
        std::uint64_t kept;
    };
    // At least one autosave is kept, so 0.4 and NaN both become 1. 1e300 ends at the largest
    // 64-bit value, 2^64 - 1; converting a double that large directly is undefined in C++, so the
    // range has to be handled before the cast.
    for (const Case& c : std::vector<Case>{{0.4, 1}, {std::nan(""), 1}, {7.0, 7}, {1e300, 18446744073709551615ull}}) {
        UiWorld w;
        w.run({number("saves.keep", c.keep)});
        EXPECT_EQ(w.saves().autosaves_kept, c.kept) << c.keep;
        ASSERT_NE(w.key("saves.keep"), nullptr);
        // The limits apply to the setting, not to the model: the key keeps the number from the
        // event.
        EXPECT_TRUE(w.key("saves.keep")->as<UiValue::Number>()) << "the number is written as it came";
    }
    UiWorld w;
    w.run({toggle("saves.autosave", true)});
    // The value behind AUTOSAVE_INTERVAL_ON; an interval of 0 means that the autosave is off.
    EXPECT_EQ(w.saves().autosave_interval, 600u);
    w.run({toggle("saves.autosave", false)});
    EXPECT_EQ(w.saves().autosave_interval, 0u);
    EXPECT_EQ(*w.key("saves.autosave"), UiValue::boolean(false));
}

TEST(UiEvents, ValueEventsWriteTheModelInQueueOrder) {
    UiWorld w;
    // One frame carries events of many kinds, and their order matters for the last two:
    // "form.flag" is switched on and then off, so handling them in any other order would leave it
    // true.
    w.run({
        UiEvent{UiEvent::TextEdited{"core:ui_test", "form.name", "Ada"}},
        toggle("ui.reduce_motion", true),
        number("form.level", 3.5),
        UiEvent{UiEvent::PairSet{0.5f, -1.0f, "core:ui_test", "gallery.stick"}},
        UiEvent{UiEvent::TabSelected{"core:ui_test", "form.tab", "second"}},
        UiEvent{UiEvent::TextSet{"core:ui_test", "form.colour", "#ff8800"}},
        UiEvent{UiEvent::IndexSelected{4.0, "core:ui_test", "form.row"}},
        UiEvent{UiEvent::IndexActivated{2.0, "core:ui_test", "form.active"}},
        toggle("form.flag", true),
        toggle("form.flag", false),
    });
    EXPECT_EQ(*w.key("form.name"), UiValue::text("Ada"));
    EXPECT_EQ(*w.key("ui.reduce_motion"), UiValue::boolean(true));
    // This key does more than fill the model: it also sets the override on the game UI.
    EXPECT_EQ(w.game_ui().reduce_motion_override, true);
    EXPECT_EQ(*w.key("form.level"), UiValue::number(3.5));
    EXPECT_EQ(*w.key("gallery.stick"), UiValue::pair(0.5f, -1.0f));
    // No event wrote this key; it is derived from the pair set on "gallery.stick" and shows each
    // axis with two decimals.
    EXPECT_EQ(*w.key("gallery.stick_text"), UiValue::text("x 0.50, y -1.00"));
    EXPECT_EQ(*w.key("form.tab"), UiValue::text("second"));
    EXPECT_EQ(*w.key("form.colour"), UiValue::text("#ff8800"));
    // A selected index is stored as a plain number, the same kind of value a number field writes.
    EXPECT_EQ(*w.key("form.row"), UiValue::number(4));
    EXPECT_EQ(*w.key("form.active"), UiValue::number(2));
    EXPECT_EQ(*w.key("form.flag"), UiValue::boolean(false));
    EXPECT_TRUE(w.game_ui().events.empty());

    w.run({toggle("ui.reduce_motion", false)});
    EXPECT_EQ(w.game_ui().reduce_motion_override, false);
}

TEST(UiEvents, GalleryKeysRunTheirSideEffectsBeforeTheWrite) {
    UiWorld w;
    w.run({
        toggle("gallery.tree.1.expanded", false),
        UiEvent{UiEvent::TextSet{"core:ui_test", "gallery.scale", "abc"}},
        UiEvent{UiEvent::TextSet{"core:ui_test", "gallery.theme", "core:ui_theme_light"}},
        UiEvent{UiEvent::SortRequested{true, "core:ui_gallery", "gallery.people", "score"}},
    });
    EXPECT_EQ(w.world().resource<gallery::GalleryState>().expanded, (std::set<std::uint64_t>{0}));
    // The tree has seven rows when expanded; collapsing node 1 hides its two children, and the row
    // count in the model drops to 5.
    EXPECT_EQ(*w.key("gallery.tree"), UiValue::number(5));
    EXPECT_EQ(*w.key("gallery.tree.1.expanded"), UiValue::boolean(false));
    // "abc" is not a scale, so the UI keeps 1.0, yet the next check shows the selector's text
    // being written all the same.
    EXPECT_EQ(w.world().resource<quillon_ui::scale::UiScale>().value, 1.0f);
    EXPECT_EQ(*w.key("gallery.scale"), UiValue::text("abc"));
    // No such theme is loaded here: the selector still shows the choice.
    EXPECT_EQ(*w.key("gallery.theme"), UiValue::text("core:ui_theme_light"));
    EXPECT_EQ(*w.key("ui.theme_name"), UiValue::text("Light"));
    // The event's first field asks for ascending order, so the lowest score moves to row 0.
    EXPECT_EQ(*w.key("gallery.people.0.score"), UiValue::number(8));
}

TEST(UiEvents, InformativeKindsOnlyLog) {
    UiWorld w;
    quillon_test::LogCapture log;
    w.run({
        UiEvent{UiEvent::LinkClicked{"core:ui_help", "core:ui_saves"}},
        UiEvent{UiEvent::TextSubmitted{"core:ui_test", "form.name", "Ada"}},
        UiEvent{UiEvent::TabClosed{"core:ui_test", "form.tabs", "third"}},
        UiEvent{UiEvent::SortRequested{false, "core:ui_test", "other.table", "name"}},
    });
    // The whole log is compared, so none of these events may add a warning. The sort names a table
    // other than the gallery's, which is why it gets no further than its log line; its first field
    // is false, hence "(desc)".
    EXPECT_EQ(log.lines, (std::vector<std::string>{
                             "INFO quillon_demo::ui UI link 'core:ui_saves' clicked from core:ui_help",
                             "INFO quillon_demo::ui UI text 'form.name' submitted from core:ui_test: Ada",
                             "INFO quillon_demo::ui UI tab 'third' of form.tabs closed from core:ui_test",
                             "INFO quillon_demo::ui UI sort 'name' of other.table from core:ui_test (desc)",
                         }));
    // Submitting a text does not store it; the model gets its value from the edit events.
    EXPECT_EQ(w.key("form.name"), nullptr);
    EXPECT_EQ(w.key("form.tabs"), nullptr);
}

TEST(UiEvents, ListReorder) {
    using Items = std::vector<std::string>;
    struct Case {
        std::string what;
        std::optional<UiValue> before;
        std::string item;
        std::uint64_t index;
        // Empty when the key must still be absent afterwards, which is different from an empty
        // list.
        std::optional<UiValue> after;
    };
    const auto list = [](Items items) { return UiValue::list(std::move(items)); };
    // The item is taken out first and the index counts in what remains. Moving "a" to 1 in {a, b,
    // a} removes the first "a", leaving {b, a}, and inserts it between them. An index past the end
    // means the end: 99 becomes 2 in {b, c}. The largest index shows that no arithmetic on it
    // wraps around.
    for (const Case& c : std::vector<Case>{
             {"to the front", list({"a", "b", "c"}), "c", 0, list({"c", "a", "b"})},
             {"the first of equals", list({"a", "b", "a"}), "a", 1, list({"b", "a", "a"})},
             {"past the end", list({"a", "b", "c"}), "a", 99, list({"b", "c", "a"})},
             {"the largest index", list({"a", "b"}), "a", std::numeric_limits<std::uint64_t>::max(), list({"b", "a"})},
             {"missing item", list({"a", "b"}), "z", 0, list({"a", "b"})},
             {"not a list", UiValue::text("a"), "a", 0, UiValue::text("a")},
             {"absent", std::nullopt, "a", 0, std::nullopt},
         }) {
        UiWorld w;
        if (c.before) quillon_ui::model::model_set(w.game_ui().model, "form.order", *c.before);
        w.run({UiEvent{UiEvent::ItemMoved{c.index, "core:ui_test", "form.order", c.item}}});
        const UiValue* after = w.key("form.order");
        // Checks presence on both sides before comparing values, so a move on an absent key must
        // not create a list.
        ASSERT_EQ(after != nullptr, c.after.has_value()) << c.what;
        if (after != nullptr) {
            EXPECT_EQ(*after, *c.after) << c.what;
        }
    }
}

TEST(UiEvents, OtherActionsGoToTheScriptHook) {
    // A script that keeps the arguments of the UI action "go" as its state.
    quillon_demo::testing::BuiltDemo demo(quillon_demo::testing::few_sprites(), [](const std::filesystem::path& mods) {
        std::filesystem::create_directories(mods / "core" / "defs" / "ui_test");
        std::filesystem::create_directories(mods / "core" / "scripts");
        // The stream is a temporary, so the file is closed at the end of the statement and
        // complete before the mods are loaded.
        std::ofstream(mods / "core" / "defs" / "ui_test" / "go.ron")
            << R"((id: "core:ui_go", components: {"ScriptDef": (source: "scripts/ui_go.rhai", trigger: UiAction("go"))}))";
        std::ofstream(mods / "core" / "scripts" / "ui_go.rhai") << "fn run(args) { state::set(args); }\n";
    });
    auto& world = demo.world();
    world.insert_resource(ui::GameUi{});
    world.resource_mut<ui::GameUi>().events.push_back(UiEvent{UiEvent::Action{"core:ui_gallery", "go"}});
    // "gone" begins with "go" but must not trigger the script. It is handled second, so a prefix
    // match would overwrite the state and show up in the last check.
    world.resource_mut<ui::GameUi>().events.push_back(UiEvent{UiEvent::Action{"core:ui_gallery", "gone"}});
    ui::apply_ui_events(world, ui::UiFrameFlags{});
    const auto& host = world.resource<quillon_script::host::ScriptHost>();
    const auto& states = world.resource<quillon_script::host::ScriptData>().states;
    // The state exists only if the script ran, and at() below needs it to be there.
    ASSERT_TRUE(states.contains("core:ui_go"));
    // The script stores its arguments unchanged, so their printed form shows what the hook passes
    // on: the action's name and the window it came from.
    EXPECT_EQ(host.scripts.engine->to_debug(states.at("core:ui_go")),
              R"(#{"action": "go", "window": "core:ui_gallery"})");
}

}  // namespace
