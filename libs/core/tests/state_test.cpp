/*
 * Follows an app's state machine through its frames: a request is stored in NextState, and the
 * next step turns it into a change of State before the FrameStart schedule runs. A transition
 * passes through exit, despawning of scoped entities, the event, the transition schedule and
 * enter. The helpers make requests, read the current value and record each stage as text, so most
 * tests compare a list of strings or count one entry. init_state has to come before a request,
 * since it provides the resources that a request writes to.
 */
#include "quillon_core/state.hpp"

#include "support.hpp"

#include <quillon_ecs/hierarchy.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace test_scene {
enum class Scene : std::uint8_t { Menu, City, Tiles };
inline std::string_view name(Scene scene) {
    switch (scene) {
        case Scene::Menu: return "Menu";
        case Scene::City: return "City";
        case Scene::Tiles: return "Tiles";
    }
    return "?";
}
}  // namespace test_scene

// Supplies the inner part of composed type paths such as the one for State<Scene> checked below.
template <>
struct quillon_ecs::TypePath<test_scene::Scene> {
    static constexpr std::string_view value = "test::Scene";
};
// Lets labels and events print a scene by name. Deriving from the string_view formatter reuses its
// parsing of format specifications.
template <>
struct fmt::formatter<test_scene::Scene> : fmt::formatter<std::string_view> {
    template <typename Context>
    auto format(test_scene::Scene scene, Context& context) const {
        return fmt::formatter<std::string_view>::format(test_scene::name(scene), context);
    }
};

namespace {

using quillon_core::Duration;
using quillon_core::app::App;
using quillon_core::app::CoreSchedule;
using quillon_core::state::NextState;
using quillon_core::state::OnEnter;
using quillon_core::state::OnExit;
using quillon_core::state::OnTransition;
using quillon_core::state::State;
using quillon_core::state::StateScoped;
using quillon_core::state::StateTransitionEvent;
using quillon_core::test::make_app;
using quillon_core::test::Trace;
using quillon_ecs::World;
using test_scene::Scene;

// Overwrites a request that is still pending; nothing changes until the app steps.
void request(App& app, Scene next) { app.world().resource_mut<NextState<Scene>>().set(next); }

Scene current(const World& world) { return world.resource<State<Scene>>().value; }

// Traces every schedule and event of the machine between Menu and City, naming the state
// each one sees.
void trace_machine(App& app, Trace& trace) {
    // Tiles is left out, so the schedules that belong to it leave no entry in the trace.
    const Scene scenes[] = {Scene::Menu, Scene::City};
    for (Scene scene : scenes) {
        const std::string value(test_scene::name(scene));
        // The label is copied into the system, but the trace is held by reference and must outlive
        // the app's steps. The state is read when the system runs, not when it is registered, so
        // an entry shows what that stage could see.
        auto record = [&trace](std::string what) {
            return [&trace, what](World& world) {
                trace.runs.push_back(what + " in " + std::string(test_scene::name(current(world))));
            };
        };
        app.add_systems(OnEnter<Scene>{scene}, quillon_ecs::system("enter", record("enter " + value)));
        app.add_systems(OnExit<Scene>{scene}, quillon_ecs::system("exit", record("exit " + value)));
        // Includes the pair of a scene with itself, which re-entering the current state needs.
        for (Scene to : scenes) {
            app.add_systems(OnTransition<Scene>{scene, to},
                            quillon_ecs::system("transition", record("transition " + value + " to " +
                                                                     std::string(test_scene::name(to)))));
        }
    }
    app.world().add_observer<StateTransitionEvent<Scene>>(
        "trace", [&trace](World&, const quillon_ecs::Trigger<StateTransitionEvent<Scene>>& t) {
            trace.runs.push_back("event " + fmt::format("{} to {}", t.event.from, t.event.to));
        });
    // Marks where the frame proper begins, so the trace shows whether the machine ran before it.
    app.add_systems(CoreSchedule::FrameStart, trace.system("frame start"));
}

TEST(State, LabelsPrintAndCompareByValue) {
    EXPECT_EQ(quillon_ecs::ScheduleLabel(OnEnter<Scene>{Scene::City}).name(), "OnEnter(City)");
    EXPECT_EQ(quillon_ecs::ScheduleLabel(OnExit<Scene>{Scene::Menu}).name(), "OnExit(Menu)");
    EXPECT_EQ(quillon_ecs::ScheduleLabel(OnTransition<Scene>{Scene::Menu, Scene::Tiles}).name(),
              "OnTransition { from: Menu, to: Tiles }");
    EXPECT_TRUE(quillon_ecs::ScheduleLabel(OnEnter<Scene>{Scene::City}) == OnEnter<Scene>{Scene::City});
    // Equality takes in both the value and the kind of label: the same kind with another scene
    // differs, and so does OnExit with the same scene.
    EXPECT_FALSE(quillon_ecs::ScheduleLabel(OnEnter<Scene>{Scene::City}) == OnEnter<Scene>{Scene::Menu});
    EXPECT_FALSE(quillon_ecs::ScheduleLabel(OnEnter<Scene>{Scene::City}) == OnExit<Scene>{Scene::City});
    EXPECT_EQ(quillon_ecs::type_path<State<Scene>>(), "quillon_core::state::State<test::Scene>");
}

TEST(State, WithoutARequestNothingOfTheMachineRuns) {
    App app = make_app();
    Trace trace;
    trace_machine(app, trace);
    app.init_state(Scene::Menu);
    for (int frame = 0; frame < 3; ++frame) app.step(Duration());
    // Setting the initial value is not a transition: even the enter schedule of Menu stays silent.
    EXPECT_EQ(trace.runs, (std::vector<std::string>{"frame start", "frame start", "frame start"}));
    EXPECT_EQ(current(app.world()), Scene::Menu);
}

TEST(State, ATransitionRunsExitDespawnEventTransitionAndEnterBeforeFrameStart) {
    App app = make_app();
    Trace trace;
    trace_machine(app, trace);
    app.init_state(Scene::Menu);
    World& world = app.world();
    const quillon_ecs::Entity menu_item = world.spawn(StateScoped<Scene>{Scene::Menu});
    const quillon_ecs::Entity city_item = world.spawn(StateScoped<Scene>{Scene::City});
    const quillon_ecs::Entity plain = world.spawn();
    // Added after the tracing observer, so its entry follows the event's. It looks the menu entity
    // up while the event is being delivered, which shows that despawning came earlier.
    world.add_observer<StateTransitionEvent<Scene>>(
        "check", [&](World& w, const quillon_ecs::Trigger<StateTransitionEvent<Scene>>&) {
            trace.runs.push_back(w.contains(menu_item) ? "menu item alive" : "menu item gone");
        });

    request(app, Scene::Tiles);
    request(app, Scene::City);  // the later request wins
    app.step(Duration());
    // State already holds City when the exit schedule of Menu runs, hence "exit Menu in City". A
    // system there cannot learn the old value from State.
    EXPECT_EQ(trace.runs,
              (std::vector<std::string>{"exit Menu in City", "event Menu to City", "menu item gone",
                                        "transition Menu to City in City", "enter City in City", "frame start"}));
    EXPECT_FALSE(world.contains(menu_item));
    // Scoped to the scene being entered, so it stays; entities go when their scene is left.
    EXPECT_TRUE(world.contains(city_item));
    EXPECT_TRUE(world.contains(plain));
    // The request is consumed. Were it kept, the next step would run the transition again.
    EXPECT_EQ(world.resource<NextState<Scene>>().value, std::nullopt);

    // Re-entering the current value exits and enters it again and despawns its entities.
    trace.runs.clear();
    request(app, Scene::City);
    app.step(Duration());
    // The menu entity was despawned in the first transition, so the check observer reports it gone
    // once more. What this transition removes is the city entity.
    EXPECT_EQ(trace.runs,
              (std::vector<std::string>{"exit City in City", "event City to City", "menu item gone",
                                        "transition City to City in City", "enter City in City", "frame start"}));
    EXPECT_FALSE(world.contains(city_item));
}

TEST(State, ARequestMadeDuringATransitionWaitsForTheNextFrame) {
    App app = make_app();
    Trace trace;
    trace_machine(app, trace);
    app.init_state(Scene::Menu);
    // Runs in the middle of the transition to City, so its request arrives after the current one
    // has been taken.
    app.add_systems(OnEnter<Scene>{Scene::City}, quillon_ecs::system("back to menu", [](World& world) {
                        world.resource_mut<NextState<Scene>>().set(Scene::Menu);
                    }));
    request(app, Scene::City);
    app.step(Duration());
    // One step carries out one transition: the new request stays pending, and the second step
    // returns to Menu.
    EXPECT_EQ(current(app.world()), Scene::City);
    app.step(Duration());
    EXPECT_EQ(current(app.world()), Scene::Menu);
    EXPECT_EQ(trace.count("enter Menu in Menu"), 1u);
}

TEST(State, InitTwiceKeepsOneTransitionFunctionAndTheLatestValue) {
    App app = make_app();
    Trace trace;
    trace_machine(app, trace);
    app.init_state(Scene::Menu);
    request(app, Scene::Tiles);
    app.init_state(Scene::City);  // replaces both resources, dropping the request
    // The second call must not register a second transition function for the same state type, or a
    // request could be handled twice.
    EXPECT_EQ(app.state_transition_count(), 1u);
    app.step(Duration());
    // Still City after a step, so the earlier request for Tiles did not survive the second call.
    EXPECT_EQ(current(app.world()), Scene::City);
    request(app, Scene::Menu);
    app.step(Duration());
    EXPECT_EQ(trace.count("exit City in Menu"), 1u);  // exactly one transition ran
}

TEST(State, ARequestWithoutAStateInsertsItAndOnlyEnters) {
    App app = make_app();
    Trace trace;
    trace_machine(app, trace);
    app.init_state(Scene::Menu);
    // Takes away the current value but leaves NextState, so a request can still be made.
    app.world().remove_resource<State<Scene>>();
    request(app, Scene::City);
    app.step(Duration());
    // With no previous value there is nothing to exit, so the exit schedule, the event and the
    // transition schedule are skipped, while enter already sees the inserted City.
    EXPECT_EQ(trace.runs, (std::vector<std::string>{"enter City in City", "frame start"}));
}

TEST(State, AScopedEntityAlreadyGoneIsSkippedAndTheTransitionContinues) {
    App app = make_app();
    Trace trace;
    trace_machine(app, trace);
    app.init_state(Scene::Menu);
    World& world = app.world();
    // The child goes with its parent; its own despawn then finds it missing.
    const quillon_ecs::Entity parent = world.spawn(StateScoped<Scene>{Scene::Menu});
    // Both entities are scoped to Menu, so both are due for despawning even though removing the
    // parent takes the child with it.
    const quillon_ecs::Entity child = world.spawn(StateScoped<Scene>{Scene::Menu}, quillon_ecs::ChildOf{parent});
    request(app, Scene::City);
    app.step(Duration());
    EXPECT_FALSE(world.contains(parent));
    EXPECT_FALSE(world.contains(child));
    // Enter is the last stage, so reaching it shows that the missing entity did not cut the
    // transition short.
    EXPECT_EQ(trace.count("enter City in City"), 1u);
}

}  // namespace
