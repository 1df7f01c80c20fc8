// The physics plugin: the step in the fixed step, the definition types and the codecs;
// and a world with colliders, bodies and a joint saved and loaded through a slot.
#include "quillon/plugins/physics_plugin.hpp"

#include "test_app.hpp"

#include "quillon/plugins/def_components.hpp"
#include "quillon/plugins/engine_plugins.hpp"
#include "quillon/plugins/save_plugin.hpp"
#include "quillon/saves.hpp"

#include "quillon_test/temp_tree.hpp"

#include <quillon_collision/definitions.hpp>
#include <quillon_collision/world.hpp>
#include <quillon_core/app.hpp>
#include <quillon_core/game_clock.hpp>
#include <quillon_core/transform.hpp>
#include <quillon_ecs/query.hpp>
#include <quillon_physics/components.hpp>
#include <quillon_physics/defs.hpp>
#include <quillon_physics/step.hpp>
#include <quillon_save/ids.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using quillon::plugins::DefComponents;
using quillon::plugins::PhysicsPlugin;
using quillon_core::app::App;
using quillon_core::app::CoreSchedule;
using quillon_core::transform::Transform2d;
using quillon_ecs::Entity;
using namespace quillon_physics;
namespace collision = quillon_collision;

using quillon::testing::make_app;

// Three results of the build are checked apart from each other: a system in the schedule,
// definition types in one registry and save codecs in another. Because the save plugin is added
// too, the codecs are looked up in the registry of `Saves`; the next test goes without it and
// looks at the pending list of `SaveCodecs`.
TEST(PhysicsPlugin, BuildsTheStepTheNineTypesAndTheCodecs) {
    EXPECT_EQ(PhysicsPlugin{}.name(), "quillon::plugins::PhysicsPlugin");
    App app = make_app();
    ASSERT_TRUE(app.add_plugins(PhysicsPlugin{}, quillon::plugins::SavePlugin{}));
    const auto names = app.schedule(CoreSchedule::FixedUpdate).system_names();
    // The system is found by its registered name, so renaming it fails this test and the next even
    // if the step still runs.
    EXPECT_NE(std::find(names.begin(), names.end(), "step_physics"), names.end());
    EXPECT_FALSE(app.world().contains_resource<step::PhysicsSettings>()) << "no resource is inserted";
    // A resource type can be known to the world without a value being present. The loop therefore
    // fails on a type only when its name has the physics prefix and a value of it exists.
    for (const quillon_ecs::ResourceInfo& resource : app.world().resource_types()) {
        EXPECT_FALSE(resource.name.starts_with("quillon_physics::") && app.world().resource_present(resource.id))
            << resource.name;
    }

    const auto& registry = app.world().resource<DefComponents>().registry;
    // Left is the name used to look the type up, right the C++ type recorded under it. `Joint` is
    // the odd one: it stands for `defs::JointDef`, not for the `Joint` component that the last
    // test inserts.
    const std::vector<std::pair<std::string, std::string>> types{
        {"RigidBody", "quillon_physics::RigidBody"},
        {"Velocity", "quillon_physics::Velocity"},
        {"Mass", "quillon_physics::Mass"},
        {"PhysicsMaterial", "quillon_physics::PhysicsMaterial"},
        {"Damping", "quillon_physics::Damping"},
        {"GravityScale", "quillon_physics::GravityScale"},
        {"AppliedForce", "quillon_physics::AppliedForce"},
        {"AppliedImpulse", "quillon_physics::AppliedImpulse"},
        {"Joint", "quillon_physics::defs::JointDef"},
    };
    for (const auto& [name, path] : types) {
        // An assertion that stops the test, because the next line dereferences the same lookup.
        ASSERT_NE(registry.find(name), nullptr) << name;
        EXPECT_EQ(registry.find(name)->type_path, path);
    }
    // Codec names have their own `physics:` prefix and cannot be derived from the definition names
    // above, so a new component needs an entry in both lists to be covered here.
    const auto& saves = app.world().resource<quillon::saves::Saves>().registry;
    for (const char* name : {"physics:body", "physics:velocity", "physics:mass", "physics:material", "physics:damping",
                             "physics:gravity_scale", "physics:force", "physics:impulse", "physics:joint"}) {
        EXPECT_NE(saves.find_component(name), nullptr) << name;
    }
}

// A failed build is not rolled back. The system and the types registered before the clash remain,
// while the types after it and the codecs are not reached.
TEST(PhysicsPlugin, ATakenNameEndsTheBuildAndQueuesNoCodec) {
    App app = make_app();
    auto& registry = DefComponents::get_or_create(app).registry;
    // The name is what clashes, not the type: a collision component takes `Velocity` before the
    // physics plugin can register its own.
    ASSERT_TRUE(quillon_defs::registry::register_def_type<collision::Sensor>(registry, "Velocity"));
    auto built = app.add_plugins(PhysicsPlugin{});
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error()->display(), "component name 'Velocity' is empty or already registered");
    EXPECT_NE(registry.find("RigidBody"), nullptr);
    // `RigidBody` comes before `Velocity` in the build and `Mass` after it, so one found and one
    // missing shows that registration ended at the clash.
    EXPECT_EQ(registry.find("Mass"), nullptr);
    const auto* codecs = app.world().get_resource<quillon_save::codecs::SaveCodecs>();
    // Either outcome counts as nothing queued: the resource was not created at all, or it exists
    // with an empty list. The null test has to come first.
    EXPECT_TRUE(codecs == nullptr || codecs->pending().empty());
    const auto names = app.schedule(CoreSchedule::FixedUpdate).system_names();
    EXPECT_NE(std::find(names.begin(), names.end(), "step_physics"), names.end()) << "the system stays";
}

TEST(PhysicsPlugin, StepsWithTheDefaultsAndStopsWhileTheSimulationIsPaused) {
    quillon_core::time::SimulationConfig config;
    // The pause further down is set on the game clock, so the app is built with steps that follow
    // that clock, and game time is configured before the first step.
    config.scale_steps_by_clock = true;
    App app = make_app(config);
    ASSERT_TRUE(app.configure_game_time({}));
    ASSERT_TRUE(app.add_plugins(PhysicsPlugin{}));
    const Entity moving = app.world().spawn(RigidBody{}, Transform2d{}, Velocity{{60, 0}, 0});
    const auto one_step = app.config().fixed_step;
    app.step(one_step);
    // A speed of 60 over one fixed step of 1/60 second moves the body by 60 / 60 = 1.
    EXPECT_NEAR(app.world().get<Transform2d>(moving)->translation.x, 1.0f, 1e-5f);
    EXPECT_EQ(app.world().get<Velocity>(moving)->linear, (Vec2{60, 0})) << "no gravity without settings";
    app.world().resource_mut<quillon_core::game_clock::GameClock>().paused = true;
    app.step(one_step);
    // Still 1: had the paused step moved the body, x would now be 2.
    EXPECT_NEAR(app.world().get<Transform2d>(moving)->translation.x, 1.0f, 1e-5f);
}

// The engine's whole list, a scene of bodies on the ground with a joint, a save, changes,
// and a load: every physics and collision component comes back bit for bit, the joint
// names the loaded counterpart, and the restored contacts are confirmed without new
// start events.
TEST(PhysicsPlugin, ABodySceneSurvivesASaveAndALoad) {
    quillon_test::TempDir dir;
    App app = make_app();
    ASSERT_TRUE(app.add_plugins(quillon::plugins::engine_plugins()));
    quillon_ecs::World& world = app.world();
    // The slot is written to a temporary directory, which keeps the test away from the user's own
    // saves.
    quillon::saves::Saves::set_storage(world, std::make_shared<quillon_vfs::DiskUserStorage>(dir.path()));
    // Gravity has to be given explicitly: without this resource the step applies none, as the test
    // above shows.
    world.insert_resource(step::PhysicsSettings{.gravity = {0, -10}});
    world.spawn(Transform2d{}, RigidBody{BodyKind::Static},
                collision::Collider{.shape = collision::shape::Rect{{10, 0.5f}}}, collision::CollisionLayers{3, 0xFF});
    const Entity box = world.spawn(Transform2d{.translation = {0, 1}}, RigidBody{},
                                   collision::Collider{.shape = collision::shape::Rect{{0.5f, 0.5f}}},
                                   PhysicsMaterial{0.8f, 0.1f}, Mass{2, 0.5f}, Damping{0.1f, 0.2f});
    const Entity ball = world.spawn(Transform2d{.translation = {2, 1}}, RigidBody{},
                                    collision::Collider{.shape = collision::shape::Circle{0.5f}}, GravityScale{0.5f},
                                    AppliedForce{{1, 0}, 0});
    // The sensor is kept clear of the other shapes. With radius 1 around (5, 2) it reaches down to
    // y = 1 and left to x = 4, so it adds no contact to the two counted below.
    world.spawn(Transform2d{.translation = {5, 2}}, collision::Collider{.shape = collision::shape::Circle{1}},
                collision::Sensor{});
    // The joint names the ball by its entity, so it can be inserted only once both bodies exist.
    world.insert(box, Joint{.other = ball, .kind = Spring{5, 0.5f, 2}, .anchor_a = {0.5f, 0}});
    int starts = 0;
    // The observer stays for the rest of the test and counts starts from the first frame on, which
    // is why later checks compare with a value taken just before the load.
    world.add_observer<collision::CollisionStarted>(
        "count", [&](quillon_ecs::World&, const quillon_ecs::Trigger<collision::CollisionStarted>&) { ++starts; });
    for (int frame = 0; frame < 30; ++frame) {
        app.step(app.config().fixed_step);
        app.render_frame();
    }
    // The two contacts are the box on the ground and the ball on the ground.
    ASSERT_EQ(world.resource<collision::world::CollisionWorld>().contacts.size(), 2u);

    // What each saved entity holds, keyed by its save id.
    auto snapshot = [&] {
        // Keyed by save id because a load may give the same saved object another entity. The
        // ordered map also makes the comparison independent of the order in which the query visits
        // entities.
        std::map<std::uint64_t, std::string> state;
        quillon_ecs::QueryState<Entity, const quillon_save::SaveId> ids;
        ids.for_each(world, [&](Entity e, const quillon_save::SaveId& id) {
            std::string text;
            auto bits = [&](const auto& value) {
                // Raw bytes make the comparison exact to the bit, which suits plain structs.
                // Components holding an optional or a variant are written out by parts instead,
                // since their unused storage may differ between equal values.
                text += std::string(reinterpret_cast<const char*>(&value), sizeof(value));
            };
            if (const auto* c = world.get<Velocity>(e)) bits(*c);
            // A missing inertia is written as -1, so it cannot be mistaken for the 0.5 given to
            // the box.
            if (const auto* c = world.get<Mass>(e)) text += fmt::format("m{}{}", c->mass, c->inertia.value_or(-1));
            if (const auto* c = world.get<PhysicsMaterial>(e)) bits(*c);
            if (const auto* c = world.get<Damping>(e)) bits(*c);
            if (const auto* c = world.get<GravityScale>(e)) bits(*c);
            if (const auto* c = world.get<AppliedForce>(e)) bits(*c);
            if (const auto* c = world.get<RigidBody>(e)) bits(*c);
            if (const auto* c = world.get<collision::CollisionLayers>(e)) bits(*c);
            if (world.has<collision::Sensor>(e)) text += "sensor";
            // For a collider the text records which kind of shape it holds, by variant index, and
            // not its dimensions.
            if (const auto* c = world.get<collision::Collider>(e)) text += fmt::format("shape{}", c->shape.index());
            if (const auto* c = world.get<Joint>(e)) {
                // The target is written as its save id, since the entity itself changes when the
                // ball is loaded again. The lookup is dereferenced, so the target must be alive
                // and carry an id.
                text += fmt::format("joint->{}", world.get<quillon_save::SaveId>(c->other)->value);
                bits(c->anchor_a);
                // Throws for any other kind of joint; the scene has a spring and nothing else.
                bits(std::get<Spring>(c->kind));
            }
            if (const auto* c = world.get<Transform2d>(e)) bits(*c);
            state[id.value] = text;
        });
        return state;
    };
    ASSERT_TRUE(quillon::saves::save_world_to_slot(world, "physics"));
    const auto saved = snapshot();
    // Ground, box, ball and sensor.
    ASSERT_EQ(saved.size(), 4u);

    // The ball was spawned without a `Velocity` but has one by now, so it can be changed in place.
    world.get_mut<Velocity>(ball)->linear = {99, 99};
    world.remove<Joint>(box);
    // With the ball gone, the load has to create it again and point the restored joint at the new
    // entity.
    world.despawn(ball);
    const int starts_before = starts;
    auto loaded = quillon::saves::load_world_from_slot(world, "physics");
    ASSERT_TRUE(loaded) << loaded.error().display();
    EXPECT_EQ(snapshot(), saved);
    // The load leaves the restored contacts as saved (no points yet) and starts nothing; the
    // next step tests every pair and confirms them with their points, without starting again.
    const auto& contacts = world.resource<collision::world::CollisionWorld>().contacts;
    ASSERT_EQ(contacts.size(), 2u);
    // Contact keys are pairs of entities, so the pair with the ball must have been rewritten to
    // the newly loaded one.
    for (const auto& [key, contact] : contacts) {
        EXPECT_TRUE(world.contains(key.first) && world.contains(key.second)) << "contacts name the loaded entities";
        EXPECT_EQ(contact.manifold.count, 0);
    }
    EXPECT_EQ(starts, starts_before) << "a load starts no contact";
    app.step(app.config().fixed_step);
    EXPECT_EQ(starts, starts_before) << "restored contacts are confirmed silently";
    // Fetched again after the step, so the check does not depend on the earlier reference still
    // naming the current contacts.
    const auto& stepped = world.resource<collision::world::CollisionWorld>().contacts;
    ASSERT_EQ(stepped.size(), 2u);
    for (const auto& [key, contact] : stepped) EXPECT_GT(contact.manifold.count, 0);
}

}  // namespace
