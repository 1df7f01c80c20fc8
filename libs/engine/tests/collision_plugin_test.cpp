// The collision plugin: the collision world, the system's place in the fixed step, the
// definition types and the save codecs it adds.
#include "quillon/plugins/collision_plugin.hpp"

#include "test_app.hpp"

#include "quillon/plugins/def_components.hpp"
#include "quillon/plugins/physics_plugin.hpp"
#include "quillon/plugins/save_plugin.hpp"
#include "quillon/plugins/transform_plugin.hpp"
#include "quillon/saves.hpp"

#include <quillon_collision/definitions.hpp>
#include <quillon_collision/world.hpp>
#include <quillon_core/app.hpp>
#include <quillon_core/game_clock.hpp>
#include <quillon_core/transform.hpp>
#include <quillon_ecs/hierarchy.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using quillon::plugins::CollisionPlugin;
using quillon::plugins::DefComponents;
using quillon_collision::Collider;
using quillon_collision::world::CollisionWorld;
using quillon_core::app::App;
using quillon_core::app::CoreSchedule;
using quillon_core::transform::Transform2d;
using quillon_ecs::Entity;

using quillon::testing::make_app;

using quillon::testing::position;

// The collision plugin is listed ahead of the save plugin, yet its codecs are looked up in Saves
// at the end. Codecs offered before the save plugin has built must therefore still reach the save
// registry.
TEST(CollisionPlugin, BuildsTheWorldTheSystemTheTypesAndTheCodecs) {
    EXPECT_EQ(CollisionPlugin{}.name(), "quillon::plugins::CollisionPlugin");
    App app = make_app();
    ASSERT_TRUE(app.add_plugins(CollisionPlugin{}, quillon::plugins::SavePlugin{}));
    ASSERT_TRUE(app.world().contains_resource<CollisionWorld>());
    EXPECT_EQ(app.world().resource<CollisionWorld>().tree.region(), quillon_collision::world::DEFAULT_WORLD_BOUNDS);
    const auto names = app.schedule(CoreSchedule::FixedUpdate).system_names();
    // An index below the size of the list means that the name is in it; the same check is used
    // wherever this file asks only whether a system was added.
    EXPECT_LT(position(names, "update_collisions"), names.size());

    const auto& registry = app.world().resource<DefComponents>().registry;
    // Each pair is the short name a definition writes and the full type path the entry must report
    // for it. The two are checked apart because a type can be registered under some other name, as
    // the "Box" case below does.
    for (const auto& [name, path] :
         std::vector<std::pair<std::string, std::string>>{{"Collider", "quillon_collision::Collider"},
                                                          {"CollisionLayers", "quillon_collision::CollisionLayers"},
                                                          {"Sensor", "quillon_collision::Sensor"}}) {
        const auto* entry = registry.find(name);
        ASSERT_NE(entry, nullptr) << name;
        EXPECT_EQ(entry->type_path, path);
    }
    // Finding the entry does not show that its factory works, so one is run. Sensor is given the
    // text "()", which has no fields to fill, and the type id of the built value tells that the
    // factory belongs to Sensor and not to a neighbouring entry.
    quillon_defs::database::ComponentEntry sensor_entry;
    sensor_entry.text = "()";
    auto built = registry.find("Sensor")->factory(sensor_entry, quillon_defs::RefContext{});
    ASSERT_TRUE(built);
    EXPECT_EQ(built->type(), quillon_ecs::type_id<quillon_collision::Sensor>());

    const auto& saves = app.world().resource<quillon::saves::Saves>().registry;
    // Save names are separate from definition names: CollisionLayers is "collision:layers" here.
    // Saved data is looked up by these strings, so renaming one is a change of format and not only
    // of code.
    for (const char* name : {"collision:collider", "collision:layers", "collision:sensor"}) {
        EXPECT_NE(saves.find_component(name), nullptr) << name;
    }
    // The contacts belong to the whole world and not to one entity, so they are registered as a
    // resource and are not found among the components.
    EXPECT_NE(saves.find_resource("collision:contacts"), nullptr);
}

TEST(CollisionPlugin, KeepsAnExistingCollisionWorld) {
    App app = make_app();
    // The world must be inserted before the plugin is added, since the plugin makes one only where
    // none exists. Reading back the region 0, 0, 10, 10 shows that the tree was neither replaced
    // nor resized.
    app.world().insert_resource(CollisionWorld::with_bounds({0, 0, 10, 10}).value());
    ASSERT_TRUE(app.add_plugins(CollisionPlugin{}));
    EXPECT_EQ(app.world().resource<CollisionWorld>().tree.region(), (quillon_spatial::tree::Bounds{0, 0, 10, 10}));
}

TEST(CollisionPlugin, ARefusedRegistrationEndsTheBuildAndQueuesNoCodec) {
    struct Case {
        // The name that is registered before the plugin gets its turn.
        const char* taken;
        // True when the clash is over the Collider type under a free name, false when it is over
        // the name alone, held by another type.
        bool by_type;
        std::string message;
    };
    // In the first case Sensor sits under "CollisionLayers", so that name is refused. In the
    // second Collider is already known as "Box", so the name "Collider" is free but the type is
    // not, and the message names the type.
    const Case cases[] = {
        {"CollisionLayers", false, "component name 'CollisionLayers' is empty or already registered"},
        {"Box", true, "component type 'quillon_collision::Collider' is already registered"},
    };
    for (const Case& c : cases) {
        App app = make_app();
        // Creating the registry ahead of the plugin lets the test occupy an entry; the plugin then
        // has to register into this same registry and not into a fresh one.
        auto& registry = DefComponents::get_or_create(app).registry;
        if (c.by_type) {
            ASSERT_TRUE(quillon_defs::registry::register_def_type<Collider>(registry, c.taken));
        } else {
            ASSERT_TRUE(quillon_defs::registry::register_def_type<quillon_collision::Sensor>(registry, c.taken));
        }
        auto built = app.add_plugins(CollisionPlugin{});
        ASSERT_FALSE(built) << c.taken;
        EXPECT_EQ(built.error()->display(), c.message);
        // A failed build is not rolled back: the world and the system are already in place when
        // the types are registered, and they remain after the refusal.
        EXPECT_TRUE(app.world().contains_resource<CollisionWorld>());
        const auto names = app.schedule(CoreSchedule::FixedUpdate).system_names();
        EXPECT_LT(position(names, "update_collisions"), names.size()) << "the system stays";
        // A missing queue and an empty one mean the same here, so the pointer is tested for null
        // before pending() is called.
        const auto* codecs = app.world().get_resource<quillon_save::codecs::SaveCodecs>();
        EXPECT_TRUE(codecs == nullptr || codecs->pending().empty());
    }
    // Here both the name and the type of Sensor are taken. CollisionLayers is registered before
    // Sensor, so it is present although the build as a whole fails.
    App app = make_app();
    auto& registry = DefComponents::get_or_create(app).registry;
    ASSERT_TRUE(quillon_defs::registry::register_def_type<quillon_collision::Sensor>(registry, "Sensor"));
    ASSERT_FALSE(app.add_plugins(CollisionPlugin{}));
    EXPECT_NE(registry.find("CollisionLayers"), nullptr) << "types before the refused one stay";
}

TEST(CollisionPlugin, RunsAfterPropagationAndBeforePhysicsWhileTheSimulationRuns) {
    quillon_core::time::SimulationConfig config;
    config.scale_steps_by_clock = true;
    App app = make_app(config);
    ASSERT_TRUE(app.configure_game_time({}));
    ASSERT_TRUE(
        app.add_plugins(quillon::plugins::TransformPlugin{}, CollisionPlugin{}, quillon::plugins::PhysicsPlugin{}));
    const auto names = app.schedule(CoreSchedule::FixedUpdate).system_names();
    EXPECT_LT(position(names, "propagate_transforms2d"), position(names, "update_collisions"));
    EXPECT_LT(position(names, "update_collisions"), position(names, "step_physics"));
    // This bound closes the chain: with both comparisons above it, all three indexes are below the
    // size, so none of the systems can be absent.
    EXPECT_LT(position(names, "step_physics"), names.size());

    // The collider's child sits where its parent's transform of this step puts it.
    const Entity parent = app.world().spawn(Transform2d{.translation = {10, 0}});
    const Entity child =
        app.world().spawn(Transform2d{.translation = {1, 0}}, Collider{.shape = quillon_collision::shape::Circle{1}});
    // The link is made before the first step, so that step already has to place the child relative
    // to its parent.
    app.world().insert(child, quillon_ecs::ChildOf(parent));
    const auto one_step = app.config().fixed_step;
    app.step(one_step);
    EXPECT_EQ(app.world().resource<CollisionWorld>().step, 1u);
    // The parent at x 10 and the child at local x 1 give 11. Only one step has run, so the value
    // cannot be left over from an earlier one: propagation must have finished before the collision
    // update read the position.
    EXPECT_EQ(app.world().resource<CollisionWorld>().shape(child)->points[0].x, 11.0f);

    // The pause goes through the game clock and app.step is still called, so the unchanged counter
    // shows that the update was skipped and not merely that no time was given.
    app.world().resource_mut<quillon_core::game_clock::GameClock>().paused = true;
    app.step(one_step);
    EXPECT_EQ(app.world().resource<CollisionWorld>().step, 1u) << "a paused simulation runs no collision update";
}

}  // namespace
