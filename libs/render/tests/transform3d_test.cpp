/*
 * Checks the 3D transform component from its text form to the matrix used for an entity. The
 * reader tests parse text into Transform3d and pin the wording and position of errors. The
 * propagation tests build small hierarchies in a World, run propagate_transforms3d and compare the
 * GlobalTransform3d it leaves on each entity, including change ticks and parent cycles. The last
 * test fixes which matrix world_matrix picks when one or both components are absent.
 */
#include "quillon_render/transform3d.hpp"

#include "render_fixture.hpp"

#include <quillon_ecs/hierarchy.hpp>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

namespace quillon_render::mesh3d::ecs {
namespace {

using math::Transform3d;
using quillon_ecs::Entity;
using quillon_ecs::World;
using testing::build_component;
using testing::build_error;

Transform3d transform(std::string_view text) { return build_component<Transform3d>("Transform3d", text).value(); }

TEST(Transform3dReaderTest, ReadsDefaultsAndBothNamedForms) {
    EXPECT_EQ(transform("()"), Transform3d{});
    EXPECT_EQ(transform("Transform3d()").matrix(), MAT4_IDENTITY);
    EXPECT_EQ(transform("(scale: (2, 3, 4))"), (Transform3d{.scale = {2, 3, 4}}));
    EXPECT_EQ(transform("(translation: Vec3(1, 2, 3), rotation: Quat(0.0, 0.7071068, 0.0, 0.7071068))"),
              (Transform3d{.translation = {1, 2, 3}, .rotation = {0, 0.7071068f, 0, 0.7071068f}}));
    // Held as written: not normalised, zero scales kept.
    EXPECT_EQ(transform("(rotation: (1, 0, 0, 1), scale: (0, 1, 1,),)"),
              (Transform3d{.rotation = {1, 0, 0, 1}, .scale = {0, 1, 1}}));
    // The matrix formula is applied to the raw quaternion: with x = w = 1 the second column holds
    // 1 - 2 * x * x = -1 and 2 * x * w = 2. A normalised quaternion would give 0 and 1 there.
    EXPECT_EQ(transform("(rotation: (1, 0, 0, 1))").matrix(),
              (Mat4{1, 0, 0, 0, 0, -1, 2, 0, 0, -2, -1, 0, 0, 0, 0, 1}));
}

TEST(Transform3dReaderTest, ReportsFormErrorsAtTheirPaths) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"(rotation: (0, 0, 1))",
         "[mod demo] defs/a.ron:2:24 (components.Transform3d.rotation): Expected a sequence of 4 f32 values but found "
         "3 elements instead"},
        {"(translation: (1, 2, 3, 4))",
         "[mod demo] defs/a.ron:2:29 (components.Transform3d.translation): Expected closing `)`"},
        {"(translation: [1, 2, 3])",
         "[mod demo] defs/a.ron:2:19 (components.Transform3d.translation): Expected opening `(` for struct `Vec3`"},
        {"(rotation: Vec3(0, 0, 0, 1))",
         "[mod demo] defs/a.ron:2:16 (components.Transform3d.rotation): Expected struct `Quat` but found `Vec3`"},
        {"(position: (1, 2, 3))",
         "[mod demo] defs/a.ron:2:6 (components.Transform3d.position): Unexpected field named `position` in "
         "`Transform3d`, expected one of `translation`, `rotation`, or `scale` instead"},
        {"(translation: (1, 2, 3), translation: (1, 2, 3))",
         "[mod demo] defs/a.ron:2:30 (components.Transform3d): Unexpected duplicate field named `translation` in "
         "`Transform3d`"},
        {"Transform3d",
         "[mod demo] defs/a.ron:2:16 (components.Transform3d): Expected opening `(` for struct `Transform3d`"},
        {"Transform(scale: (1, 1, 1))",
         "[mod demo] defs/a.ron:2:5 (components.Transform3d): Expected struct `Transform3d` but found `Transform`"},
        {"() ()", "[mod demo] defs/a.ron:2:8 (components.Transform3d): Non-whitespace trailing characters"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(build_error<Transform3d>("Transform3d", text), expected) << text;
    }
}

Mat4 global(const World& world, Entity e) {
    // An entity without the component gives a default Mat4, so a missing result shows up as a
    // failed comparison and not as a null dereference.
    const GlobalTransform3d* g = world.get<GlobalTransform3d>(e);
    return g ? g->matrix : Mat4{};
}

// Matrices are column-major: the offset sits in elements 12 to 14.
Mat4 translation(float x, float y, float z) { return Transform3d{.translation = {x, y, z}}.matrix(); }

TEST(PropagateTransforms3dTest, ComposesParentAndLocalDownTheHierarchy) {
    World world;
    const Entity root = world.spawn(Transform3d{.translation = {1, 2, 3}});
    const Entity child = world.spawn(Transform3d{.translation = {1, 0, 0}});
    quillon_ecs::set_parent(world, child, root);
    const Entity grandchild = world.spawn(Transform3d{.translation = {0, 1, 0}});
    quillon_ecs::set_parent(world, grandchild, child);
    const Entity big = world.spawn(Transform3d{.translation = {0, 0, 1}, .scale = {2, 2, 2}});
    const Entity under_big = world.spawn(Transform3d{.translation = {1, 0, 0}});
    quillon_ecs::set_parent(world, under_big, big);
    // A parent without Transform3d makes its child a root; so does a dead parent.
    const Entity plain = world.spawn();
    const Entity orphan = world.spawn(Transform3d{.translation = {7, 0, 0}});
    quillon_ecs::set_parent(world, orphan, plain);
    const Entity gone = world.spawn(Transform3d{});
    const Entity stray = world.spawn(Transform3d{.translation = {0, 7, 0}});
    quillon_ecs::set_parent(world, stray, gone);
    world.despawn(gone);

    // No entity was spawned with a GlobalTransform3d; this one call has to add it and also carry a
    // parent's result down to grandchildren.
    propagate_transforms3d(world);
    EXPECT_EQ(global(world, root), translation(1, 2, 3));
    EXPECT_EQ(global(world, child), translation(2, 2, 3));
    EXPECT_EQ(global(world, grandchild), translation(2, 3, 3));
    // The parent's scale applies to the child's offset: 2 * (1, 0, 0) + (0, 0, 1) = (2, 0, 1).
    EXPECT_EQ(global(world, under_big), (Mat4{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 2, 0, 1, 1}));
    EXPECT_EQ(global(world, orphan), translation(7, 0, 0));
    EXPECT_FALSE(world.has<GlobalTransform3d>(plain));
    // The despawned parent took its child with it.
    EXPECT_FALSE(world.contains(stray));
}

TEST(PropagateTransforms3dTest, WritesOnlyWhatMoved) {
    World world;
    const Entity still = world.spawn(Transform3d{.translation = {1, 0, 0}});
    const Entity moving = world.spawn(Transform3d{.translation = {2, 0, 0}});
    const Entity broken = world.spawn(Transform3d{.translation = {NAN, 0, 0}});
    propagate_transforms3d(world);
    const auto ticks_of = [&](Entity e) { return world.component_ticks<GlobalTransform3d>(e).value().changed; };
    const auto still_before = ticks_of(still);
    const auto moving_before = ticks_of(moving);
    const auto broken_before = ticks_of(broken);
    // Without a new tick a second write would carry the same stamp as the first, and the
    // comparisons below could not tell a write from none.
    world.increment_change_tick();
    world.get_mut<Transform3d>(moving)->translation[0] = 3;
    // Signed zero compares equal: -0 is not a change.
    world.get_mut<Transform3d>(still)->translation[1] = -0.0f;
    propagate_transforms3d(world);
    EXPECT_EQ(ticks_of(still), still_before);
    // Float comparison takes -0 and 0 as equal, so the bits are compared: element 13, the y
    // offset, still holds the +0 of the first pass.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(global(world, still)[13]), 0u);
    EXPECT_NE(ticks_of(moving), moving_before);
    EXPECT_EQ(global(world, moving), translation(3, 0, 0));
    // NaN never equals itself, so such a matrix is written every time.
    EXPECT_NE(ticks_of(broken), broken_before);
}

TEST(PropagateTransforms3dTest, CyclesUseTheLocalMatrixAndWarnInEntityOrder) {
    World world;
    const Entity a = world.spawn(Transform3d{.translation = {1, 0, 0}});
    const Entity b = world.spawn(Transform3d{.translation = {0, 1, 0}});
    const Entity c = world.spawn(Transform3d{.translation = {0, 0, 1}});
    quillon_ecs::set_parent(world, a, b);
    quillon_ecs::set_parent(world, b, a);
    // This entity is not part of the loop, but its chain of parents runs into it, so it too keeps
    // its local matrix. Composed with its parent's local matrix it would be at (1, 0, 1).
    quillon_ecs::set_parent(world, c, a);
    testing::LogCapture log;
    propagate_transforms3d(world);
    EXPECT_EQ(global(world, a), translation(1, 0, 0));
    EXPECT_EQ(global(world, b), translation(0, 1, 0));
    EXPECT_EQ(global(world, c), translation(0, 0, 1));
    // Same generation: the higher slot first.
    const std::vector<std::string> expected{
        fmt::format("WARN quillon_render::mesh3d::ecs 3d transform cycle at {}; using the local transform", c),
        fmt::format("WARN quillon_render::mesh3d::ecs 3d transform cycle at {}; using the local transform", b),
        fmt::format("WARN quillon_render::mesh3d::ecs 3d transform cycle at {}; using the local transform", a),
    };
    // The list is compared whole, so both the order and the single warning per entity are fixed.
    EXPECT_EQ(log.lines, expected);
}

TEST(PropagateTransforms3dTest, ChildrenAreVisitedInStoredOrderUnderEveryRoot) {
    World world;
    const Entity root = world.spawn(Transform3d{.rotation = {0, 0, 0.7071068f, 0.7071068f}});
    std::vector<Entity> children;
    for (int i = 0; i < 4; ++i) {
        children.push_back(world.spawn(Transform3d{.translation = {static_cast<float>(i + 1), 0, 0}}));
        quillon_ecs::set_parent(world, children.back(), root);
    }
    propagate_transforms3d(world);
    // Built from the same numbers with the same functions, so exact comparison works although
    // 0.7071068 is rounded. The parent stands on the left: its quarter turn about z moves the
    // child at x = 2 to about (0, 2, 0).
    const Mat4 r = Transform3d{.rotation = {0, 0, 0.7071068f, 0.7071068f}}.matrix();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(global(world, children[i]), mat4_mul(r, translation(static_cast<float>(i + 1), 0, 0))) << i;
    }
}

TEST(WorldMatrixTest, PrefersTheGlobalThenTheLocalThenTheIdentity) {
    // The offsets x = 1 and x = 2 tell the two sources apart. With both given the propagated
    // matrix wins; the local one, which knows nothing of parents, is the fallback when the global
    // is null.
    const GlobalTransform3d g{translation(1, 0, 0)};
    const Transform3d t{.translation = {2, 0, 0}};
    EXPECT_EQ(world_matrix(&g, &t), translation(1, 0, 0));
    EXPECT_EQ(world_matrix(nullptr, &t), translation(2, 0, 0));
    EXPECT_EQ(world_matrix(nullptr, nullptr), MAT4_IDENTITY);
}

}  // namespace
}  // namespace quillon_render::mesh3d::ecs
