// The input plugin: its resources, its two updates at their own pace through real frames,
// and its definition types.
#include "quillon/plugins/input_plugin.hpp"

#include "test_app.hpp"

#include "quillon/plugins/def_components.hpp"

#include <quillon_core/app.hpp>
#include <quillon_input/mapping/definitions.hpp>
#include <quillon_input/pointer_capture.hpp>
#include <quillon_input/state/input.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using quillon::plugins::DefComponents;
using quillon::plugins::InputPlugin;
using quillon_core::Duration;
using quillon_core::app::App;
using quillon_core::app::CoreSchedule;
using quillon_defs::DefId;
using quillon_ecs::World;
using quillon_input::PointerCapture;
using quillon_input::mapping::ActionInfo;
using quillon_input::mapping::ActionKind;
using quillon_input::mapping::ActionMap;
using quillon_input::mapping::Binding;
using quillon_input::mapping::Key;
using quillon_input::state::Input;
using quillon_input::state::KeyInput;

using quillon::testing::make_app;

// A map with one button action (id 1) on Space in the context "gameplay".
ActionMap jump_map() {
    ActionMap map;
    map.actions.emplace(DefId{1}, ActionInfo{"gameplay", ActionKind::Button});
    map.contexts.insert("gameplay");
    map.action_ids.emplace("t:jump", DefId{1});
    // One binding feeds the action: Space drives `DefId{1}`, the id that the actions table and
    // `action_ids` use too. A different id here would leave the press unseen by the tests that
    // read `DefId{1}`.
    map.bindings.push_back(
        Binding{"t:jump_key", DefId{1}, Key::Space, 1.0f, {}, {}, quillon_input::mapping::BindingChannel::X, true});
    // Copied after the push, so the defaults hold the Space binding as well; a copy taken before
    // it would be empty.
    map.default_bindings = map.bindings;
    return map;
}

using quillon::testing::build_error;

using quillon::testing::registered_names;

// True only for exactly one match, so a system registered twice in a schedule fails the check just
// as a missing one does. The same name is looked up in both schedules, because the plugin uses it
// for its frame update and for its fixed update.
bool has_system(App& app, CoreSchedule schedule) {
    const std::vector<std::string> names = app.schedule(schedule).system_names();
    return std::count(names.begin(), names.end(), std::string(InputPlugin::SYSTEM_NAME)) == 1;
}

// `build_error` gives an empty string when the build succeeds. The app starts without input
// resources, so what is read here is what the plugin inserted: an `Input` with an empty map and no
// contexts, and a default `PointerCapture`.
TEST(InputPlugin, InsertsItsResourcesAndRegistersTheInputDefinitions) {
    App app = make_app();
    ASSERT_EQ(build_error<InputPlugin>(app), "");
    EXPECT_EQ(InputPlugin{}.name(), "quillon::plugins::InputPlugin");
    EXPECT_TRUE(app.world().resource<Input>().map().actions.empty());
    EXPECT_TRUE(app.world().resource<Input>().context_stack().empty());
    EXPECT_EQ(app.world().resource<PointerCapture>(), PointerCapture{});
    EXPECT_EQ(registered_names(app), (std::vector<std::string>{"ActionDef", "BindingDef"}));
    const auto& registry = app.world().resource<DefComponents>().registry;
    EXPECT_EQ(registry.find("ActionDef")->type_id, quillon_ecs::type_id<quillon_input::mapping::ActionDef>());
    EXPECT_EQ(registry.find("BindingDef")->type_id, quillon_ecs::type_id<quillon_input::mapping::BindingDef>());
    EXPECT_TRUE(registry.graphs_of("BindingDef").empty());
    EXPECT_TRUE(has_system(app, CoreSchedule::FrameStart));
    EXPECT_TRUE(has_system(app, CoreSchedule::FixedStart));
}

// The plugin fills in only the resources that are missing. Both are given recognisable content
// before the build: a replaced `Input` would lose the map and the queued press, and a replaced
// capture would be disabled again.
TEST(InputPlugin, KeepsResourcesThatArePresent) {
    App app = make_app();
    Input input(jump_map());
    input.push_event(KeyInput{Key::Space, true});
    app.world().insert_resource(std::move(input));
    PointerCapture capture;
    capture.set_enabled(true);
    app.world().insert_resource(capture);
    ASSERT_EQ(build_error<InputPlugin>(app), "");
    EXPECT_EQ(app.world().resource<Input>().map(), jump_map());
    // The press was pushed before the build and no step has run, so it still waits for the
    // fixed-step side.
    EXPECT_EQ(app.world().resource<Input>().fixed_events().size(), 1u);
    EXPECT_TRUE(app.world().resource<PointerCapture>().enabled);
}

// A failed build is not rolled back. Resources and systems go in before the definition types, and
// `ActionDef` is registered before `BindingDef`, so the point of failure decides what is left
// behind.
TEST(InputPlugin, ATakenRegistrationEndsTheBuildWithBothSystemsInPlace) {
    App app = make_app();
    auto& registry = DefComponents::get_or_create(app).registry;
    ASSERT_TRUE(quillon_defs::registry::register_def_type<quillon_input::mapping::ActionDef>(registry, "ActionDef"));
    EXPECT_EQ(build_error<InputPlugin>(app), "component name 'ActionDef' is empty or already registered");
    EXPECT_EQ(registered_names(app), (std::vector<std::string>{"ActionDef"}));  // BindingDef never registered
    EXPECT_TRUE(has_system(app, CoreSchedule::FrameStart));
    EXPECT_TRUE(has_system(app, CoreSchedule::FixedStart));
    EXPECT_TRUE(app.world().contains_resource<Input>());
    EXPECT_TRUE(app.world().contains_resource<PointerCapture>());

    App other = make_app();
    auto& taken = DefComponents::get_or_create(other).registry;
    // Here the name "BindingDef" is free but the type is already known as "Binding", so the clash
    // is on the type. `ActionDef` got through before that and stays registered. The names come
    // back sorted: "Binding" was registered first yet is listed second.
    ASSERT_TRUE(quillon_defs::registry::register_def_type<quillon_input::mapping::BindingDef>(taken, "Binding"));
    EXPECT_EQ(build_error<InputPlugin>(other),
              "component type 'quillon_input::mapping::BindingDef' is already registered");
    EXPECT_EQ(registered_names(other), (std::vector<std::string>{"ActionDef", "Binding"}));
}

// Real frames: a press pushed between frames, then frames of 0, 1 or 3 fixed steps. Per-frame
// code (in `Update`) and fixed-step code (in `FixedUpdate`) each see the press edge once.
TEST(InputPlugin, FramesAndFixedStepsEachSeeAPressOnce) {
    const Duration step = quillon_core::time::SimulationConfig{}.fixed_step;
    // Zero steps checks that a press outlives a frame without a fixed step; three steps check that
    // it is not reported again by the later steps of the same frame.
    for (const std::uint64_t first_frame_steps : {0u, 1u, 3u}) {
        App app = make_app();
        ASSERT_EQ(build_error<InputPlugin>(app), "");
        // Replaces the empty `Input` the plugin inserted. The systems look the resource up in the
        // world on each run, so they pick up this one.
        app.world().insert_resource(Input(jump_map()));
        std::vector<bool> frame_edges;
        std::vector<bool> fixed_edges;
        app.add_systems(
            CoreSchedule::Update, quillon_ecs::system("frame_reader", [&](World& w) {
                const Input& input = w.resource<Input>();
                // The edge is taken from `input.frame`, the per-frame state, while the fixed
                // reader asks `Input` itself. The two states advance separately, so neither reader
                // uses up the other's edge.
                frame_edges.push_back(quillon_input::state::action_state(input.frame, DefId{1}).just_pressed);
            }));
        app.add_systems(CoreSchedule::FixedUpdate, quillon_ecs::system("fixed_reader", [&](World& w) {
                            fixed_edges.push_back(w.resource<Input>().action_state(DefId{1}).just_pressed);
                        }));

        app.world().resource_mut<Input>().push_event(KeyInput{Key::Space, true});
        app.step(Duration::from_nanos(static_cast<std::uint64_t>(step.as_nanos()) * first_frame_steps));
        app.render_frame();
        // With no fixed step the press must stay queued for the next frame; with one or more it
        // has been consumed.
        EXPECT_EQ(app.world().resource<Input>().fixed_events().size(), first_frame_steps == 0 ? 1u : 0u);
        app.step(step);
        app.render_frame();

        EXPECT_EQ(frame_edges, (std::vector<bool>{true, false})) << first_frame_steps;
        // The second frame adds one fixed step, so there are `first_frame_steps + 1` readings and
        // only the first has the edge. For 3 that is true, false, false, false; for 0 it is a
        // single true, seen in the second frame.
        std::vector<bool> expected(first_frame_steps + 1, false);
        expected[0] = true;
        EXPECT_EQ(fixed_edges, expected) << first_frame_steps;
        // No release was pushed, so the key is still held although its edge has passed.
        EXPECT_TRUE(app.world().resource<Input>().action_state(DefId{1}).pressed);
    }
}

}  // namespace
