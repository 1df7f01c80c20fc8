// The collision scene's movers against colliders of a small world, the sensor log, and the
// scene spawned from the repository's mods.
#include "quillon_demo/collision_scene.hpp"

#include "demo_mods_fixture.hpp"
#include "quillon_demo/scene_state.hpp"

#include "quillon_test/log_capture.hpp"

#include <quillon/content.hpp>
#include <quillon_collision/world.hpp>
#include <quillon_core/time.hpp>
#include <quillon_core/transform.hpp>
#include <quillon_ecs/query.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace quillon_demo;
using namespace quillon_demo::collision;
using quillon_collision::Collider;
using quillon_collision::world::CollisionWorld;
using quillon_core::transform::GlobalTransform2d;
using quillon_core::transform::Transform2d;
using ::testing::Contains;
using ::testing::HasSubstr;

// A world with a collision world, a fixed step of 1/60 s, and colliders placed directly.
struct SmallWorld {
    quillon_ecs::World world;
    SmallWorld() {
        world.insert_resource(CollisionWorld::create());
        quillon_core::time::SimulationTime time;
        // 1/60 s rounded up to whole nanoseconds; a speed of 144 gives 2.4 units per step and 60
        // gives 1, within float accuracy.
        time.step = quillon_core::Duration::from_nanos(16'666'667);
        world.insert_resource(time);
    }
    // Sets the local and the global transform alike, since nothing in this small world derives one
    // from the other except step().
    quillon_ecs::Entity place(float x, float y, quillon_collision::shape::ColliderShape shape) {
        Transform2d transform;
        transform.translation = {x, y};
        GlobalTransform2d global;
        global.tx = x;
        global.ty = y;
        return world.spawn(transform, global, Collider{.shape = shape, .offset = {}, .rotation = 0.0f});
    }
    // A mover is a circle of radius 1, so its centre stops one unit before any face it meets.
    quillon_ecs::Entity mover(float x, float y, float vx, float vy) {
        const auto entity = place(x, y, quillon_collision::shape::Circle{1.0f});
        world.insert(entity, CollisionMover{{vx, vy}});
        return entity;
    }
    // The collision update, then the movers' step (transforms follow in the next update).
    void step() {
        // The order matters. The movers' tick changes only Transform2d, so the global transforms
        // are brought up to date first, then the collision world, and only then do the movers
        // query it; otherwise they would be tested against positions of an earlier step.
        quillon_ecs::QueryState<const Transform2d, GlobalTransform2d> sync;
        sync.for_each(world, [](const Transform2d& t, GlobalTransform2d& g) {
            g.tx = t.translation.x;
            g.ty = t.translation.y;
        });
        quillon_collision::world::update_collisions(world);
        collision::tick(world);
    }
    // The entity must carry the component, as the pointer from get is dereferenced directly.
    Transform2d at(quillon_ecs::Entity e) { return *world.get<Transform2d>(e); }
    std::array<float, 2> velocity(quillon_ecs::Entity e) { return world.get<CollisionMover>(e)->velocity; }
};

// Half extents: placed at x = 5, the wall reaches from 4 to 6.
const quillon_collision::shape::Rect WALL{{1.0f, 10.0f}};

TEST(CollisionScene, AMoverStopsShortOfAWallAndBouncesBack) {
    SmallWorld small;
    small.place(5.0f, 0.0f, WALL);  // its face at x = 4
    // 2.4 units per step: the second step would cross the face at 3.
    const auto mover = small.mover(0.0f, 0.0f, 144.0f, 0.0f);
    small.step();
    EXPECT_FLOAT_EQ(small.at(mover).translation.x, 2.4f);
    EXPECT_EQ(small.velocity(mover)[0], 144.0f);
    // This step would end at 4.8. The mover stops at the wall and only its velocity is turned
    // round, so the way back begins with the next step.
    small.step();
    EXPECT_NEAR(small.at(mover).translation.x, 3.0f - SKIN, 1e-3f);
    EXPECT_FLOAT_EQ(small.velocity(mover)[0], -144.0f);
    EXPECT_NEAR(small.velocity(mover)[1], 0.0f, 1e-3f);
}

TEST(CollisionScene, AMoverAtAnAngleSlidesAlongTheWall) {
    SmallWorld small;
    small.place(5.0f, 0.0f, WALL);
    const auto mover = small.mover(2.9f, 0.0f, 60.0f, 60.0f);  // 1 unit each way per step
    small.step();
    // The skin is kept along the motion, at 45 degrees to the wall.
    EXPECT_NEAR(small.at(mover).translation.x, 3.0f - SKIN / std::sqrt(2.0f), 1e-4f);
    // The wall is met after 0.1 units. Without the slide y would stay near 0.1, so a value above
    // 0.9 shows that the rest of the motion went along the wall. The velocity is reflected all the
    // same: x changes sign and y is kept.
    EXPECT_GT(small.at(mover).translation.y, 0.9f);
    EXPECT_NEAR(small.velocity(mover)[0], -60.0f, 1e-3f);
    EXPECT_NEAR(small.velocity(mover)[1], 60.0f, 1e-3f);
}

TEST(CollisionScene, StillFastOrTinyMotionOnlyDepenetrates) {
    struct Case {
        const char* name;
        float vx;
        float start_x;
        float expected_x;
    };
    // The wall's face is at x = 4; a mover of radius 1 overlapping it by 0.5 is pushed out
    // by 0.5 + SKIN.
    const std::vector<Case> cases = {
        {"still", 0.0f, 3.5f, 3.0f - SKIN},
        {"infinite", std::numeric_limits<float>::infinity(), 3.5f, 3.0f - SKIN},
        {"not a number", std::numeric_limits<float>::quiet_NaN(), 3.5f, 3.0f - SKIN},
        {"tiny", 0.25f, 0.0f, 0.0f},  // 0.0042 units per step
    };
    // An infinite or NaN speed multiplied into the position would spoil it for good, so such a
    // mover is only pushed out of the wall, like one at rest. The tiny one overlaps nothing and
    // stays where it is.
    for (const Case& c : cases) {
        SmallWorld small;
        small.place(5.0f, 0.0f, WALL);
        const auto mover = small.mover(c.start_x, 0.0f, c.vx, 0.0f);
        small.step();
        // The tolerance is far below the 0.0042 units of the tiny case, so even that much movement
        // would fail.
        EXPECT_NEAR(small.at(mover).translation.x, c.expected_x, 1e-4f) << c.name;
    }
}

TEST(CollisionScene, SensorsAreCrossedAndEnteringOneIsLogged) {
    quillon_test::LogCapture log;
    SmallWorld small;
    // Observed before the first step, so that the start of the overlap is not missed.
    small.world.add_observer<quillon_collision::CollisionStarted>("log_started", log_started);
    const auto sensor = small.place(4.0f, 0.0f, quillon_collision::shape::Circle{1.0f});
    small.world.insert(sensor, quillon_collision::Sensor{});
    const auto mover = small.mover(0.0f, 0.0f, 120.0f, 0.0f);
    const auto unmoved = small.world.spawn(CollisionMover{{50.0f, 0.0f}});  // no collider: skipped
    // At 2 units per step the centre goes to 2, 4 and 6. The sensor covers x from 3 to 5, and the
    // third update is the first to find the mover well inside it, at 4. A solid collider would
    // have stopped it at 3 minus the skin.
    for (int i = 0; i < 3; ++i) small.step();
    EXPECT_FLOAT_EQ(small.at(mover).translation.x, 6.0f);
    EXPECT_EQ(small.velocity(mover)[0], 120.0f);
    EXPECT_EQ(small.world.get<CollisionMover>(unmoved)->velocity[0], 50.0f);
    // The log names the lower entity first, whichever of the two moved. minmax returns references
    // to its arguments, which are named variables here and outlive the pair.
    const auto [a, b] = std::minmax(sensor, mover);
    EXPECT_THAT(log.lines, Contains(fmt::format("INFO quillon_demo::collision trigger: {} entered {}", a, b)));
}

TEST(CollisionScene, TheShippedSceneSpawnsItsDefinitionsAndItsMoversMove) {
    quillon_test::LogCapture log;
    quillon_demo::testing::BuiltDemo demo(quillon_demo::testing::few_sprites(scenes::Scene::Collision));
    auto& world = demo.world();
    // The starting positions are taken after a first frame and compared 60 frames later.
    demo.frame();
    std::vector<std::pair<quillon_ecs::Entity, float>> movers;
    quillon_ecs::QueryState<quillon_ecs::Entity, const Transform2d, quillon_ecs::With<CollisionMover>> query;
    query.for_each(world,
                   [&](quillon_ecs::Entity e, const Transform2d& t) { movers.emplace_back(e, t.translation.x); });
    ASSERT_EQ(movers.size(), 2u);
    // Counts only colliders whose entity came from a definition; others in the world do not
    // matter.
    quillon_ecs::QueryState<quillon_ecs::With<quillon::content::FromDef>, quillon_ecs::With<Collider>> spawned;
    EXPECT_EQ(spawned.count(world), 8u);
    for (int i = 0; i < 60; ++i) demo.frame();
    for (const auto& [entity, x] : movers) EXPECT_NE(world.get<Transform2d>(entity)->translation.x, x);
    EXPECT_THAT(log.lines, Contains(HasSubstr("INFO quillon_demo::collision trigger: ")));
}

}  // namespace
