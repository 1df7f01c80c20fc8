// The demo's debug drawing over small hand-built worlds: each scene's lines, the
// background grid, the name labels (DejaVu Sans Mono of fonts-dejavu-core, renamed to the
// labels' family) and the selection rectangle, with the menu's and the scenes' skips.
#include "quillon_demo/overlays.hpp"

#include "quillon_demo/actions.hpp"
#include "quillon_demo/controls.hpp"
#include "quillon_demo/def_components.hpp"
#include "quillon_demo/scene_state.hpp"

#include "quillon_test/log_capture.hpp"
#include "quillon_test/memory_source.hpp"

#include <quillon/physics_debug.hpp>
#include <quillon/window_state.hpp>
#include <quillon_base/panic.hpp>
#include <quillon_collision/components.hpp>
#include <quillon_collision/world.hpp>
#include <quillon_core/color.hpp>
#include <quillon_core/transform.hpp>
#include <quillon_fluent/parser.hpp>
#include <quillon_localization/localization.hpp>
#include <quillon_pathfinding/follow.hpp>
#include <quillon_pathfinding/tilemap.hpp>
#include <quillon_physics/components.hpp>
#include <quillon_render/asset_defs.hpp>
#include <quillon_render/scene.hpp>
#include <quillon_render/text.hpp>
#include <quillon_tilemap/map.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace quillon_demo;
using quillon_core::color::Rgba;
using quillon_core::transform::Transform2d;
using quillon_core::transform::Vec2;
using quillon_render::RenderScene;
using quillon_render::batch::SpriteDraw;
using quillon_render::lines::DebugLine;
using scenes::Scene;

// An arbitrary handle that enter() gives to the controls as their selection texture. Finding it in
// a quad shows that the quad is a flat overlay and not a glyph, whose texture must differ.
constexpr quillon_render::atlas::TextureHandle OVERLAY_TEXTURE{.atlas = 7, .index = 3, .generation = 1};

// Expected line colours are written in sRGB and converted with the engine's own function. That the
// conversion is the right one is checked by number in the first test.
Rgba linear(Rgba srgb) { return quillon_core::color::srgb_to_linear_rgba(srgb); }

// The expected lines share z = 0 and depth mode 1, so comparing whole lines checks those two
// values as well.
DebugLine line(Rgba srgb, float x0, float y0, float x1, float y1, float width) {
    return DebugLine{
        .from = {x0, y0, 0.0f}, .to = {x1, y1, 0.0f}, .color = linear(srgb), .width = width, .depth_mode = 1};
}

// The four edges of a rectangle, clockwise from its top-left corner.
std::vector<DebugLine> outline(Rgba srgb, float left, float top, float right, float bottom, float width) {
    // Order and direction of the edges both matter, since the tests compare whole vectors. A
    // rectangle drawn the other way round would look the same on screen and still fail.
    return {line(srgb, left, top, right, top, width), line(srgb, right, top, right, bottom, width),
            line(srgb, right, bottom, left, bottom, width), line(srgb, left, bottom, left, top, width)};
}

// Takes the tint as it is, without the sRGB conversion that line() makes. Fields not set here,
// such as origin and rotation, stay at their defaults and are compared too.
SpriteDraw flat(Rgba tint, float x, float y, float w, float h, std::int32_t layer) {
    SpriteDraw draw;
    draw.texture = OVERLAY_TEXTURE;
    draw.color = tint;
    draw.position = {x, y};
    draw.size = {w, h};
    draw.layer = layer;
    return draw;
}

/// A world holding only what the drawing reads: the scene state and the controls.
struct Overlays : ::testing::Test {
    quillon_ecs::World world;
    RenderScene scene;

    // Changes the scene but leaves existing controls alone, so a zoom, selection or open menu set
    // by a test survives a switch of scene. Several tests rely on this.
    void enter(Scene current) {
        world.insert_resource(scenes::SceneState{current});
        if (!world.contains_resource<controls::Controls>()) {
            world.insert_resource(controls::Controls{.selection_texture = OVERLAY_TEXTURE});
        }
    }
    // A reference into the world, so tests can assign to its fields. Call enter() first, as that
    // puts the controls there.
    controls::Controls& controls() { return world.resource_mut<controls::Controls>(); }
    std::vector<DebugLine> scene_lines() {
        // The scene object is shared by the calls of a test. Emptying the list first makes the
        // result that of this one drawing.
        scene.debug_lines.clear();
        overlays::draw_scene_overlay(world, scene);
        return scene.debug_lines;
    }
    std::vector<SpriteDraw> world_quads() {
        scene.sprites.sprites.clear();
        // Draws grid, labels and selection together; quads_on() then separates them by layer.
        overlays::draw_world_overlays(world, scene);
        return scene.sprites.sprites;
    }
    // Layer -100 holds the grid, 50 the label boxes and marks, 51 the glyphs and 100 the
    // selection. Drawing order is kept within a layer, so tests can index the result. Each call
    // draws the whole world again.
    std::vector<SpriteDraw> quads_on(std::int32_t layer) {
        std::vector<SpriteDraw> found;
        for (const auto& draw : world_quads()) {
            if (draw.layer == layer) found.push_back(draw);
        }
        return found;
    }
};

TEST_F(Overlays, PushDebugLineWidthIsTheEngineLineWithAChosenWidth) {
    std::vector<DebugLine> lines;
    // The channels are chosen for their results: 0 and 1 stay as they are under the sRGB curve,
    // while 0.5 becomes ((0.5 + 0.055) / 1.055)^2.4, about 0.21404.
    overlays::push_debug_line_width(lines, {0.5f, 1.0f, 0.0f, 0.25f}, 1.0f, 2.0f, 3.0f, 4.0f, 7.0f);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].from, (std::array<float, 3>{1.0f, 2.0f, 0.0f}));
    EXPECT_EQ(lines[0].to, (std::array<float, 3>{3.0f, 4.0f, 0.0f}));
    EXPECT_NEAR(lines[0].color[0], 0.2140411f, 1e-6f);
    EXPECT_EQ(lines[0].color[1], 1.0f);
    EXPECT_EQ(lines[0].color[2], 0.0f);
    EXPECT_EQ(lines[0].color[3], 0.25f);  // alpha is not converted
    EXPECT_EQ(lines[0].width, 7.0f);
    EXPECT_EQ(lines[0].depth_mode, 1);

    // Appended behind the first line, hence index 1 below. With a width of 1.5 it must equal the
    // line from the engine's own function, which takes no width.
    overlays::push_debug_line_width(lines, {0.3f, 0.6f, 0.9f, 1.0f}, -1.0f, -2.0f, 5.0f, 6.0f, 1.5f);
    std::vector<DebugLine> engine;
    quillon::physics_debug::push_debug_line(engine, {0.3f, 0.6f, 0.9f, 1.0f}, -1.0f, -2.0f, 5.0f, 6.0f);
    EXPECT_EQ(lines[1], engine[0]);
}

// ---- scene overlays ----------------------------------------------------------------------

TEST_F(Overlays, ScenesWithoutAnOverlayDrawNoLines) {
    // Content every overlay would draw something for, in scenes that show none of it.
    world.spawn(Transform2d{}, quillon_pathfinding::follow::PathFollow{.points = {{10.0f, 0.0f}}});
    world.spawn(Transform2d{}, quillon_collision::Collider{.shape = quillon_collision::shape::Circle{4.0f}});
    // Collider outlines are drawn from the collision world, so it has to be brought up to date
    // before the first drawing.
    quillon_collision::world::update_collisions(world);
    world.insert_resource(camera::CameraSceneState{.highlight = camera::HighlightRect{0, 0, 16, 16}});
    // The world stays the same through this loop and the next; the current scene alone decides
    // what is drawn.
    for (Scene current : {Scene::Sprites, Scene::Particles, Scene::Tweens, Scene::City, Scene::Mesh3d}) {
        enter(current);
        EXPECT_TRUE(scene_lines().empty()) << static_cast<int>(current);
    }
    // The collision and tiles scenes outline every collider (the tiles scene's are its tiles').
    for (Scene current : {Scene::Collision, Scene::Tiles}) {
        enter(current);
        // One circle is drawn as 16 segments. The follower's path and the camera highlight add
        // nothing in these two scenes.
        EXPECT_EQ(scene_lines().size(), 16u) << static_cast<int>(current);  // the circle's outline
    }
}

TEST_F(Overlays, JointsJoinTheirAnchorsAndBodiesInTheirKindsColourWithATickAtEachAnchor) {
    enter(Scene::Physics);
    const Rgba tick{1.0f, 0.3f, 1.0f, 0.9f};
    struct Case {
        quillon_physics::JointKind kind;
        Rgba color;
    };
    const Case cases[] = {
        {quillon_physics::Fixed{}, {0.7f, 0.7f, 0.7f, 0.9f}},
        {quillon_physics::Revolute{}, {0.2f, 0.7f, 1.0f, 0.9f}},
        {quillon_physics::Spring{.stiffness = 5.0f}, {1.0f, 0.6f, 0.1f, 0.9f}},
    };
    // One pair of bodies per kind, each 100 units below the last.
    std::vector<DebugLine> expected;
    // Shifts each pair down by 100, so that lines drawn for the wrong pair or in the wrong place
    // cannot match by chance.
    float dy = 0.0f;
    for (const Case& c : cases) {
        // The second body carries no joint of its own, so the lines of a pair all come from the
        // entity spawned next.
        const auto b = world.spawn(Transform2d{.translation = {40.0f, 10.0f + dy}});
        world.spawn(
            Transform2d{.translation = {4.0f, 6.0f + dy}},
            quillon_physics::Joint{.other = b, .kind = c.kind, .anchor_a = {1.0f, 2.0f}, .anchor_b = {-3.0f, 0.0f}});
        // From anchor to anchor. The first body at (4, 6) with anchor (1, 2) gives (5, 8); the
        // second at (40, 10) with anchor (-3, 0) gives (37, 10).
        expected.push_back(line(c.color, 5.0f, 8.0f + dy, 37.0f, 10.0f + dy, 1.5f));
        expected.push_back(line(c.color, 4.0f, 6.0f + dy, 5.0f, 8.0f + dy, 1.5f));      // a's arm
        expected.push_back(line(c.color, 40.0f, 10.0f + dy, 37.0f, 10.0f + dy, 1.5f));  // b's arm
        // The ticks are upright, reaching 2 units above and below an anchor: from 6 to 10 around y
        // = 8, and from 8 to 12 around y = 10.
        expected.push_back(line(tick, 5.0f, 6.0f + dy, 5.0f, 10.0f + dy, 1.5f));
        expected.push_back(line(tick, 37.0f, 8.0f + dy, 37.0f, 12.0f + dy, 1.5f));
        dy += 100.0f;
    }
    // Also fixes the drawing order: joints as they were spawned and, within a joint, the
    // connection, the two arms, then the ticks.
    EXPECT_EQ(scene_lines(), expected);
}

TEST_F(Overlays, APendulumsRodIsDrawnThoughItsAnchorsMeetAtThePivot) {
    enter(Scene::Physics);
    const Rgba revolute{0.2f, 0.7f, 1.0f, 0.9f};
    const Rgba tick{1.0f, 0.3f, 1.0f, 0.9f};
    // As the physics scene's bob: its anchor lies on the pivot, the pivot's on itself.
    const auto pivot = world.spawn(Transform2d{.translation = {100.0f, -180.0f}});
    // The bob's anchor lies at 220 - 120 = 100, exactly on the pivot. The line between the anchors
    // therefore has no length, and the arm from the body to its anchor is what makes the rod
    // visible.
    world.spawn(Transform2d{.translation = {220.0f, -180.0f}},
                quillon_physics::Joint{
                    .other = pivot, .kind = quillon_physics::Revolute{}, .anchor_a = {-120.0f, 0.0f}, .anchor_b = {}});
    // Four lines, not the five of an ordinary joint: the pivot's anchor is its own position, so it
    // gets no arm. The connection is still drawn at zero length, and the two ticks coincide.
    EXPECT_EQ(scene_lines(), (std::vector<DebugLine>{
                                 line(revolute, 100.0f, -180.0f, 100.0f, -180.0f, 1.5f),
                                 line(revolute, 220.0f, -180.0f, 100.0f, -180.0f, 1.5f),  // the rod
                                 line(tick, 100.0f, -182.0f, 100.0f, -178.0f, 1.5f),
                                 line(tick, 100.0f, -182.0f, 100.0f, -178.0f, 1.5f),
                             }));
}

TEST_F(Overlays, AJointWithoutATransformAtEitherEndDrawsNothing) {
    enter(Scene::Physics);
    // The sensor merely gives the entity some component, so that it exists without having a
    // transform.
    const auto bare = world.spawn(quillon_collision::Sensor{});
    const auto gone = world.spawn(Transform2d{});
    // Leaves an entity id that refers to nothing, as when a jointed body is removed from a running
    // game.
    world.despawn(gone);
    const auto placed = world.spawn(Transform2d{});
    world.spawn(Transform2d{}, quillon_physics::Joint{.other = bare});
    world.spawn(Transform2d{}, quillon_physics::Joint{.other = gone});
    world.spawn(quillon_physics::Joint{.other = placed});  // its own entity has none
    EXPECT_TRUE(scene_lines().empty());
}

TEST_F(Overlays, PhysicsContactsShowTheirNormalsExceptSensorPairs) {
    enter(Scene::Physics);
    using quillon_collision::Collider;
    using quillon_collision::shape::Rect;
    world.spawn(Transform2d{}, Collider{.shape = Rect{{5.0f, 5.0f}}});
    // The boxes reach 5 units to each side, so they span -5 to 5 and 3 to 13 across and overlap by
    // 2 there, but by 10 in height. The shallower overlap makes the normal horizontal.
    const auto right = world.spawn(Transform2d{.translation = {8.0f, 0.0f}}, Collider{.shape = Rect{{5.0f, 5.0f}}});
    quillon_collision::world::update_collisions(world);
    ASSERT_EQ(world.resource<quillon_collision::world::CollisionWorld>().contacts.size(), 1u);
    // The normal points from the pair's first collider to its second, whichever that is.
    const Vec2 normal = world.resource<quillon_collision::world::CollisionWorld>().contacts.values()[0].normal;
    // Only the axis is fixed here. The sign depends on which collider comes first in the pair, so
    // the checks below multiply by normal.x.
    ASSERT_EQ(std::fabs(normal.x), 1.0f);

    const auto lines = scene_lines();
    ASSERT_EQ(lines.size(), 8u + 2u);  // two box outlines, then a normal per contact point
    // The first eight lines are the outlines, so the normals start at index 8.
    for (std::size_t i = 8; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].color, linear({1.0f, 0.9f, 0.2f, 0.9f}));
        EXPECT_EQ(lines[i].width, 1.5f);
        // A normal is drawn 8 units long from its contact point, which must lie in the overlap
        // between x = 3 and x = 5.
        EXPECT_FLOAT_EQ(lines[i].to[0] - lines[i].from[0], 8.0f * normal.x);
        EXPECT_FLOAT_EQ(lines[i].to[1], lines[i].from[1]);
        EXPECT_GE(lines[i].from[0], 3.0f);
        EXPECT_LE(lines[i].from[0], 5.0f);
    }
    // Two distinct contact points, not one point drawn twice.
    EXPECT_NE(lines[8].from[1], lines[9].from[1]);

    // The contact is still recorded after this change, as the next assertion confirms. The missing
    // normals are thus a choice of the drawing and no lack of data, and the box outlines remain.
    world.insert(right, quillon_collision::Sensor{});
    quillon_collision::world::update_collisions(world);
    ASSERT_EQ(world.resource<quillon_collision::world::CollisionWorld>().contacts.size(), 1u);
    EXPECT_EQ(scene_lines().size(), 8u);

    // A missing collision world is accepted quietly here, unlike the missing camera state in a
    // later test, which panics.
    world.remove_resource<quillon_collision::world::CollisionWorld>();
    EXPECT_TRUE(scene_lines().empty());  // no collision world: no outlines, no normals
}

TEST_F(Overlays, NavGridsOutlineEveryCellThatIsNotPlainFloor) {
    enter(Scene::Pathfind);
    quillon_tilemap::map::TileMap map;
    map.tile = {16, 8};
    map.size = {3, 2};
    quillon_pathfinding::tilemap::NavGrid nav;
    nav.graph.width = 2;  // one column short of the map
    nav.graph.height = 2;
    // Costs run row by row over the grid's width of 2: the upper row is 1, 0 and the lower one 3,
    // 1. A cost of 1 is plain floor and gets no outline.
    nav.graph.cells = {1, 0, 3, 1};
    world.spawn(Transform2d{.translation = {100.0f, 50.0f}}, map, nav);

    const Rgba blocked{0.9f, 0.3f, 0.3f, 0.35f};
    const Rgba costly{0.85f, 0.6f, 0.2f, 0.35f};
    std::vector<DebugLine> expected;
    // Cells are placed by the map's tile size from the entity's position. Cell (2, 1) has its
    // corner at 100 + 2 * 16 = 132 and 50 + 8 = 58 and ends at (148, 66).
    const auto cell = [&](Rgba color, float x, float y) {
        const float left = 100.0f + x * 16.0f;
        const float top = 50.0f + y * 8.0f;
        const auto edges = outline(color, left, top, left + 16.0f, top + 8.0f, 1.0f);
        expected.insert(expected.end(), edges.begin(), edges.end());
    };
    // The expected order is row by row over the map's 3 x 2 cells, not over the narrower grid.
    // Column 2 lies outside the grid and counts as blocked.
    cell(blocked, 1, 0);  // cost 0
    cell(blocked, 2, 0);  // outside the grid
    cell(costly, 0, 1);   // cost 3
    cell(blocked, 2, 1);  // outside the grid
    EXPECT_EQ(scene_lines(), expected);
}

TEST_F(Overlays, ANavGridWithTooFewCostsIsABrokenInvariant) {
    enter(Scene::Pathfind);
    quillon_tilemap::map::TileMap map;
    map.tile = {16, 16};
    map.size = {2, 2};
    quillon_pathfinding::tilemap::NavGrid nav;
    nav.graph.width = 2;
    nav.graph.height = 2;
    // A 2 x 2 grid needs four costs. The last cell has index 1 * 2 + 1 = 3, one past the end of
    // this list, and must cause a panic and not a read out of bounds.
    nav.graph.cells = {1, 1, 1};
    world.spawn(Transform2d{}, map, nav);
    EXPECT_THROW(scene_lines(), quillon::Panic);
}

TEST_F(Overlays, FollowersShowTheirWayAheadAndACrossAtItsEnd) {
    enter(Scene::Pathfind);
    const Rgba path{0.3f, 0.85f, 1.0f, 0.9f};
    const std::vector<Vec2> points = {{10.0f, 0.0f}, {10.0f, 10.0f}, {20.0f, 10.0f}};
    // Stands away from its points, so that the first line shows whether it starts at the entity or
    // at a path point.
    const auto walker = world.spawn(Transform2d{.translation = {2.0f, 1.0f}},
                                    quillon_pathfinding::follow::PathFollow{.points = points});
    struct Case {
        std::uint64_t cursor;
        std::vector<DebugLine> expected;
    };
    // The cursor is the index of the point walked to next, and earlier points are not drawn. The
    // cross reaches 6 units each way from the last point: around (20, 10) it spans 14 to 26 and 4
    // to 16.
    const Case cases[] = {
        {1,
         {line(path, 2, 1, 10, 10, 2), line(path, 10, 10, 20, 10, 2), line(path, 14, 4, 26, 16, 2),
          line(path, 14, 16, 26, 4, 2)}},
        {2, {line(path, 2, 1, 20, 10, 2), line(path, 14, 4, 26, 16, 2), line(path, 14, 16, 26, 4, 2)}},
        // At the end of its path: only the cross, on the entity.
        {3, {line(path, -4, -5, 8, 7, 2), line(path, -4, 7, 8, -5, 2)}},
    };
    for (const Case& c : cases) {
        // Set by hand, with no movement in between, so the entity stays at (2, 1) in all the
        // cases.
        world.get_mut<quillon_pathfinding::follow::PathFollow>(walker)->cursor = c.cursor;
        EXPECT_EQ(scene_lines(), c.expected) << c.cursor;
    }
    // With three points, a cursor of 3 still means "arrived"; 4 is past that and breaks an
    // invariant.
    world.get_mut<quillon_pathfinding::follow::PathFollow>(walker)->cursor = 4;
    EXPECT_THROW(scene_lines(), quillon::Panic);
}

TEST_F(Overlays, TheCameraSceneOutlinesItsHighlightedTile) {
    enter(Scene::Camera);
    // Checked before the state is inserted below, as its presence would hide the panic.
    EXPECT_THROW(scene_lines(), quillon::Panic);  // the scene's state must exist
    world.insert_resource(camera::CameraSceneState{});
    EXPECT_TRUE(scene_lines().empty());
    // The rectangle is given as corner and size: 32 + 16 = 48 and -16 + 8 = -8 are the right and
    // bottom edges expected next.
    world.resource_mut<camera::CameraSceneState>().highlight = camera::HighlightRect{32.0f, -16.0f, 16.0f, 8.0f};
    EXPECT_EQ(scene_lines(), outline({1.0f, 0.85f, 0.2f, 1.0f}, 32.0f, -16.0f, 48.0f, -8.0f, 2.0f));
}

// ---- background grid -------------------------------------------------------------------

TEST_F(Overlays, TheGridIsOneScreenPixelEvery32PixelsAtAnyZoom) {
    enter(Scene::Sprites);
    const Rgba tint{0.017f, 0.034f, 0.048f, 1.0f};
    controls().zoom = 2.0f;
    // At zoom 2 the 960 x 540 view shows 480 x 270 world units around the camera, so its top-left
    // corner is at 10 - 240 = -230 and -20 - 135 = -155.
    controls().camera = {10.0f, -20.0f};
    auto grid = quads_on(-100);
    // 960 × 540 without a window: s = 0 … 960 across, 0 … 512 down.
    ASSERT_EQ(grid.size(), 31u + 17u);
    // One screen pixel is 1 / 2 = 0.5 world units thick. The last upright line stands at -230 +
    // 960 / 2 = 250 and the last level one at -155 + 512 / 2 = 101.
    EXPECT_EQ(grid[0], flat(tint, -230.0f, -155.0f, 0.5f, 270.0f, -100));
    EXPECT_EQ(grid[30], flat(tint, 250.0f, -155.0f, 0.5f, 270.0f, -100));
    EXPECT_EQ(grid[31], flat(tint, -230.0f, -155.0f, 480.0f, 0.5f, -100));
    EXPECT_EQ(grid[47], flat(tint, -230.0f, 101.0f, 480.0f, 0.5f, -100));

    // Now the size comes from the window. Its width of 100 is no multiple of 32, so the last
    // upright line is at 96, while the height of 64 puts a line right on the lower edge.
    world.insert_resource(quillon::runtime::WindowState{.width = 100, .height = 64});
    controls().zoom = 0.5f;
    controls().camera = {0.0f, 0.0f};
    grid = quads_on(-100);
    ASSERT_EQ(grid.size(), 4u + 3u);  // 0, 32, 64, 96 across; 0, 32, 64 down
    // At zoom 0.5 the view starts at (-100, -64) and a screen pixel covers 2 units: 96 / 0.5 = 192
    // places this line at x = 92.
    EXPECT_EQ(grid[3], flat(tint, 92.0f, -64.0f, 2.0f, 128.0f, -100));
    EXPECT_EQ(grid[6], flat(tint, -100.0f, 64.0f, 200.0f, 2.0f, -100));
}

TEST_F(Overlays, TheGridIsLeftOutOfTheMapAnd3dScenes) {
    // The check is on all the quads, so the scenes listed here show no other world overlay either
    // while nothing is labelled or selected.
    for (Scene current : {Scene::Mesh3d, Scene::Camera, Scene::City}) {
        enter(current);
        EXPECT_TRUE(world_quads().empty()) << static_cast<int>(current);
    }
    for (Scene current : {Scene::Collision, Scene::Pathfind, Scene::Ui}) {
        enter(current);
        // 31 upright and 17 level lines at the default view size.
        EXPECT_EQ(world_quads().size(), 48u) << static_cast<int>(current);
    }
}

// ---- selection rectangle ------------------------------------------------------------------

TEST_F(Overlays, TheSelectionIsFourEdgesOneScreenPixelThickInsideTheDrag) {
    enter(Scene::Sprites);
    const Rgba tint{1.0f, 0.6f, 0.1f, 1.0f};
    controls().zoom = 2.0f;
    // Dragged up and to the left, so `start` is the lower right corner. The drawing must sort the
    // corners first: left -330, top 30, width 250, height 100.
    controls().selection = controls::Selection{.start = {-80.0f, 130.0f}, .current = {-330.0f, 30.0f}};
    // Top, bottom, left, right. Each edge is 1 / 2 = 0.5 units thick at this zoom, and the second
    // and fourth begin on the larger coordinates themselves, y = 130 and x = -80.
    const std::vector<SpriteDraw> expected = {
        flat(tint, -330.0f, 30.0f, 250.0f, 0.5f, 100),
        flat(tint, -330.0f, 130.0f, 250.0f, 0.5f, 100),
        flat(tint, -330.0f, 30.0f, 0.5f, 100.0f, 100),
        flat(tint, -80.0f, 30.0f, 0.5f, 100.0f, 100),
    };
    EXPECT_EQ(quads_on(100), expected);
}

TEST_F(Overlays, ASelectionIsDrawnOnlyWithAreaInTheSpritesScene) {
    struct Case {
        const char* what;
        Scene scene;
        controls::Selection selection;
    };
    // The first two have no width or no height. Comparisons with NaN are false, so a NaN corner
    // must not pass for an area. The last two have an area, but in scenes that show no selection.
    const Case cases[] = {
        {"equal x", Scene::Sprites, {.start = {5.0f, 0.0f}, .current = {5.0f, 40.0f}}},
        {"equal y", Scene::Sprites, {.start = {0.0f, 7.0f}, .current = {40.0f, 7.0f}}},
        {"NaN corner", Scene::Sprites, {.start = {std::nanf(""), 0.0f}, .current = {40.0f, 40.0f}}},
        {"collision scene", Scene::Collision, {.start = {0.0f, 0.0f}, .current = {40.0f, 40.0f}}},
        {"camera scene", Scene::Camera, {.start = {0.0f, 0.0f}, .current = {40.0f, 40.0f}}},
    };
    for (const Case& c : cases) {
        enter(c.scene);
        // Replaces the selection of the case before, which enter() would have kept.
        controls().selection = c.selection;
        EXPECT_TRUE(quads_on(100).empty()) << c.what;
    }
}

// ---- name labels ---------------------------------------------------------------------------

quillon_render::text::TextSystem label_text_system() {
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", std::ios::binary);
    // The ASSERT macros return without a value and so cannot be used in a function that returns
    // one; a missing font is recorded here and the loading goes on.
    EXPECT_TRUE(in.good()) << "missing DejaVuSansMono.ttf (package fonts-dejavu-core)";
    quillon::Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    quillon_test::MemorySource source;
    // The font is served from memory under a short name, and load_font_file registers it under the
    // family name that the labels ask for.
    source.add("mono.ttf", std::move(bytes));
    quillon_render::text::TextSystem text;
    const auto loaded = quillon_render::text::load_font_file(text, source, {"DejaVu Sans Mono", "mono.ttf"});
    EXPECT_TRUE(loaded.has_value()) << loaded.error().to_string();
    return text;
}

// Builds English translations straight from Fluent text. They go into the "core" bundle, which is
// why the keys in the tests are written "core:rover" for the message `rover`.
quillon_localization::Localization translations(std::string_view ftl) {
    quillon_localization::Localization l10n("en", "en");
    auto parsed = quillon_fluent::parse_resource(ftl);
    EXPECT_TRUE(parsed.errors.empty());
    l10n.bundle("en", "core").add_resource(std::move(parsed.resource));
    // The bundle was filled by hand and not by a loader, so the locale has to be marked as loaded
    // here.
    l10n.loaded_locales.insert("en");
    return l10n;
}

constexpr Rgba LABEL_BOX_TINT_FOR_TEST{0.0044f, 0.0104f, 0.0159f, 1.0f};

struct Labels : Overlays {
    const Rgba red{1.0f, 0.2f, 0.2f, 1.0f};
    const Rgba blue{0.2f, 0.4f, 1.0f, 0.5f};

    void SetUp() override {
        // The sprites scene draws the background grid, so 48 grid quads come with the labels
        // unless a test filters by layer.
        enter(Scene::Sprites);
        world.insert_resource(translations("rover = Rover\nscout = Scout Two\n"));
    }
    void spawn_controlled(std::string key, Vec2 at, Rgba color) {
        // The sprite's colour becomes the colour of the label's marks and text. Transform, name,
        // sprite and Controlled are spawned together because a label needs them.
        quillon_render::assets::SpriteVisual visual;
        visual.color = color;
        world.spawn(Transform2d{.translation = at}, DisplayName{std::move(key)}, visual, controls::Controlled{});
    }
    /// The layout the label of `text` must show, made apart on a system of its own.
    quillon_render::text::TextLayout expected_layout(std::string_view text, float zoom) {
        // A text system and atlas apart from the world's, so that measuring here cannot load
        // glyphs or fill a cache for the drawing under test.
        auto system = label_text_system();
        RenderScene own;
        return quillon_render::text::layout_text(system, own.assets.atlas,
                                                 {.text = text,
                                                  .family = "DejaVu Sans Mono",
                                                  .size = 12.0f,
                                                  .line_height = 15.0f,
                                                  .raster_scale = zoom})
            .value();
    }
};

TEST_F(Labels, AControlledEntityGetsABoxLeaderCrossAndItsTranslatedName) {
    world.insert_resource(label_text_system());
    spawn_controlled("core:rover", {100.0f, 40.0f}, red);
    // Not labelled: no Controlled, no DisplayName.
    world.spawn(Transform2d{}, DisplayName{"core:scout"}, quillon_render::assets::SpriteVisual{});
    // An unnamed controlled entity, to go with the named but uncontrolled one before it; neither
    // may add to the counts below.
    world.spawn(Transform2d{}, quillon_render::assets::SpriteVisual{}, controls::Controlled{});
    controls().zoom = 2.0f;

    const auto layout = expected_layout("Rover", 2.0f);
    ASSERT_EQ(layout.glyphs.size(), 5u);
    const auto marks = quads_on(50);
    // One box, one leader line and four strokes for the cross.
    ASSERT_EQ(marks.size(), 6u);
    // The box starts 10 units right of the entity and 25 above it, at (110, 15). It is 14 units
    // wider than the text.
    EXPECT_EQ(marks[0], flat({0.0044f, 0.0104f, 0.0159f, 1.0f}, 110.0f, 15.0f, layout.width + 14.0f, 21.0f, 50));
    // The leader and the strokes of the cross share this origin and rotation. An origin of (0,
    // 0.5) is the middle of the left end, so the leader turns about the entity's position.
    const auto mark = [&](float x, float y, float w, float h) {
        SpriteDraw draw = flat(red, x, y, w, h, 50);
        draw.origin = {0.0f, 0.5f};
        draw.rotation = -0.7328f;
        return draw;
    };
    // The leader climbs 9 units while going 10 across: its length is the root of 100 + 81, or
    // 13.4536, and its angle is atan(9 / 10) = 0.7328.
    EXPECT_EQ(marks[1], mark(100.0f, 40.0f, 13.4536f, 1.0f));
    // The strokes are placed along the sides of an 8 x 8 square centred on the entity, from 96 to
    // 104 and from 36 to 44, with a thickness of 1.
    EXPECT_EQ(marks[2], mark(96.0f, 36.0f, 8.0f, 1.0f));
    EXPECT_EQ(marks[3], mark(96.0f, 43.0f, 8.0f, 1.0f));
    EXPECT_EQ(marks[4], mark(96.0f, 36.0f, 1.0f, 8.0f));
    EXPECT_EQ(marks[5], mark(103.0f, 36.0f, 1.0f, 8.0f));

    // The text's corner 17 units right of the entity and its baseline 11 units up, moved to
    // the nearest screen pixel (zoom 2 over the 960 × 540 default view centred on 0, 0), so
    // that every glyph starts on whole pixels.
    const float text_y = (std::round((40.0f - 11.0f - layout.baseline) * 2.0f + 270.0f) - 270.0f) / 2.0f;
    const auto glyphs = quads_on(51);
    ASSERT_EQ(glyphs.size(), layout.glyphs.size());
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const auto& g = layout.glyphs[i];
        EXPECT_EQ(glyphs[i].color, red);
        EXPECT_NE(glyphs[i].texture, OVERLAY_TEXTURE);
        // Across, no rounding is needed: 117 * 2 + 480 = 714 is already whole. Down, a line at
        // 301.3 on the screen would move to 301, which is (301 - 270) / 2 = 15.5 in the world.
        EXPECT_EQ(glyphs[i].position, (std::array<float, 2>{g.x + 100.0f + 17.0f, g.y + text_y}));
        for (const float screen : {glyphs[i].position[0] * 2.0f + 480.0f, glyphs[i].position[1] * 2.0f + 270.0f}) {
            EXPECT_EQ(screen, std::round(screen)) << i;
        }
        EXPECT_EQ(glyphs[i].size, (std::array<float, 2>{g.width, g.height}));
        EXPECT_EQ(glyphs[i].origin, (std::array<float, 2>{0.0f, 0.0f}));
    }
}

// In the city a label is a pin's: the same on screen at every zoom, its text rasterised
// for the screen.
TEST_F(Labels, InTheCityALabelKeepsItsScreenSizeAtEveryZoom) {
    enter(Scene::City);
    world.insert_resource(label_text_system());
    spawn_controlled("core:rover", {30.0f, 40.0f}, red);
    // Measured at scale 1, because in the city the size on screen must not depend on the zoom.
    const auto layout = expected_layout("Rover", 1.0f);
    for (const float zoom : {0.25f, 1.0f, 20.0f, 50.0f}) {
        controls().zoom = zoom;
        const auto box = quads_on(50).front();
        // World sizes shrink as the zoom grows, so their product stays constant: at zoom 20 the
        // box is 21 / 20 = 1.05 units high, again 21 pixels.
        EXPECT_FLOAT_EQ(box.size[0] * zoom, layout.width + 14.0f) << zoom;
        EXPECT_FLOAT_EQ(box.size[1] * zoom, 21.0f) << zoom;
        EXPECT_NEAR((box.position[0] - 30.0f) * zoom, 10.0f, 1e-3f) << zoom;
        const auto glyphs = quads_on(51);
        ASSERT_EQ(glyphs.size(), layout.glyphs.size()) << zoom;
        for (std::size_t i = 0; i < glyphs.size(); ++i) {
            EXPECT_FLOAT_EQ(glyphs[i].size[0] * zoom, layout.glyphs[i].width) << zoom;
            EXPECT_FLOAT_EQ(glyphs[i].size[1] * zoom, layout.glyphs[i].height) << zoom;
        }
    }
}

TEST_F(Labels, EachEntityIsLabelledInQueryOrderWithItsOwnColour) {
    world.insert_resource(label_text_system());
    spawn_controlled("core:rover", {0.0f, 0.0f}, red);
    // Its box spans 5 to 26 in height and the others' -25 to -4, so it cannot shorten or displace
    // them.
    spawn_controlled("core:scout", {-50.0f, 30.0f}, blue);  // below the others' band
    spawn_controlled("core:unknown", {70.0f, 0.0f}, red);   // shown as its key in brackets

    const auto boxes = quads_on(50);
    // Three labels of six quads, so the boxes are at 0, 6 and 12, in the order of spawning.
    ASSERT_EQ(boxes.size(), 18u);
    EXPECT_EQ(boxes[0].position, (std::array<float, 2>{10.0f, -25.0f}));
    EXPECT_EQ(boxes[0].size[0], expected_layout("Rover", 1.0f).width + 14.0f);
    EXPECT_EQ(boxes[6].position, (std::array<float, 2>{-40.0f, 5.0f}));
    EXPECT_EQ(boxes[6].size[0], expected_layout("Scout Two", 1.0f).width + 14.0f);
    EXPECT_EQ(boxes[7].color, blue);
    // A key without a translation still gets a label of the proper width, with its key in brackets
    // as the text.
    EXPECT_EQ(boxes[12].size[0], expected_layout("[core:unknown]", 1.0f).width + 14.0f);
    // "Rover", "ScoutTwo" (the space has no pixels), "[core:unknown]".
    EXPECT_EQ(quads_on(51).size(), 5u + 8u + 14u);
}

TEST_F(Labels, ALongNameStopsBeforeTheNextLabelWithAnEllipsis) {
    world.insert_resource(label_text_system());
    world.insert_resource(translations("keeper = Keeper of the Northern Lamps\nrover = Rover\n"));
    spawn_controlled("core:keeper", {0.0f, 0.0f}, red);
    // The rover's box begins at 140 + 10 = 150 and the keeper's at 10, which leaves the keeper 144
    // - 10 = 134 units with the gap of 6.
    spawn_controlled("core:rover", {140.0f, 0.0f}, blue);
    const auto boxes = quads_on(50);
    ASSERT_EQ(boxes.size(), 12u);
    // The keeper's box ends 6 units before the rover's (at 150).
    EXPECT_LE(boxes[0].position[0] + boxes[0].size[0], 144.0f);
    // The label on the right keeps its full width; the one on the left gives way.
    EXPECT_EQ(boxes[6].size[0], expected_layout("Rover", 1.0f).width + 14.0f);
    // Its text: the longest start of the name that fits with "…".
    const std::string name = "Keeper of the Northern Lamps";
    std::optional<std::size_t> shown;
    // Finds the number of letters shown from the box width, by measuring the start of the name at
    // each length. The name is plain ASCII, so cutting by bytes cannot split a character.
    for (std::size_t k = 1; k < name.size(); ++k) {
        if (expected_layout(name.substr(0, k) + "\u2026", 1.0f).width + 14.0f == boxes[0].size[0]) shown = k;
    }
    ASSERT_TRUE(shown) << "a start of the name with an ellipsis";
    // One letter more would pass the 134 units available, so the name was not cut shorter than
    // needed.
    EXPECT_GT(expected_layout(name.substr(0, *shown + 1) + "\u2026", 1.0f).width + 14.0f, 134.0f);
    EXPECT_GT(*shown, 10u);
}

TEST_F(Labels, LabelsPiledUpAtAFarZoomLeaveOnlyTheLastOfTheirBand) {
    enter(Scene::City);
    world.insert_resource(label_text_system());
    // The three characters 140 units apart, and one far off on another band.
    spawn_controlled("core:rover", {-140.0f, 0.0f}, red);
    spawn_controlled("core:scout", {0.0f, 0.0f}, red);
    spawn_controlled("core:rover", {140.0f, 0.0f}, blue);
    // The same x as the first rover but far below, so a rule that looked only at the horizontal
    // distance would wrongly drop one of them.
    spawn_controlled("core:scout", {-140.0f, 1000.0f}, red);
    struct Case {
        float zoom;
        std::size_t labels;
    };
    // At 0.12 they stand 17 pixels apart: only the rightmost of the row, and the lone one.
    for (const Case c : {Case{1.0f, 4}, Case{0.12f, 2}}) {
        // 140 * 0.12 is about 17 pixels, less than the box of any of these names, while the lone
        // entity is still 120 pixels away in height.
        controls().zoom = c.zoom;
        const auto boxes = quads_on(50);
        ASSERT_EQ(boxes.size(), 6 * c.labels) << c.zoom;
        if (c.labels == 2) {
            EXPECT_EQ(boxes[0].color, LABEL_BOX_TINT_FOR_TEST);
            // The second quad is the leader, which takes the entity's colour. Blue belongs to the
            // rightmost of the row alone.
            EXPECT_EQ(boxes[1].color, blue) << "the rightmost of the row";
        }
    }
}

TEST_F(Labels, AFailedLayoutCostsOnlyItsLabelAndIsLoggedOnce) {
    world.insert_resource(quillon_render::text::TextSystem{});  // no fonts at all
    spawn_controlled("core:rover", {0.0f, 0.0f}, red);
    spawn_controlled("core:scout", {9.0f, 40.0f}, red);
    // Must exist before the first drawing, as the warning comes only once.
    quillon_test::LogCapture log;
    EXPECT_EQ(world_quads().size(), 48u);  // the grid alone
    // The second drawing repeats both failures. Four failed layouts in total must leave one line
    // in the log.
    EXPECT_EQ(world_quads().size(), 48u);
    EXPECT_EQ(log.lines,
              std::vector<std::string>{"WARN quillon_demo::controls font family 'DejaVu Sans Mono' is not loaded"});

    // A later layout that works still draws.
    world.insert_resource(label_text_system());
    // Both labels are back with six quads each, so an earlier failure does not keep a label from
    // being tried again.
    EXPECT_EQ(quads_on(50).size(), 12u);
}

// Names whose translation is a plain text, a text with a term, or no text at all (the key
// in brackets) are each drawn as the translation says.
TEST_F(Labels, EveryKindOfTranslationIsDrawn) {
    world.insert_resource(label_text_system());
    world.insert_resource(translations("-brand = Lamp\nrover = Rover\ntitled = { -brand } keeper\n"));
    const char* keys[] = {"core:rover", "core:titled", "core:nowhere"};
    std::size_t glyphs = 0;
    for (std::size_t i = 0; i < std::size(keys); ++i) {
        // The names stand 400 units apart, at -400, 0 and 400, which is room enough that none is
        // shortened and the glyph counts add up.
        spawn_controlled(keys[i], {static_cast<float>(i) * 400.0f - 400.0f, 0.0f}, red);
        // The expected text comes from the translations themselves, so the term in `titled` is
        // resolved in the same way for the count and for the label.
        const std::string shown = world.resource_mut<quillon_localization::Localization>().text(keys[i]);
        glyphs += expected_layout(shown, 1.0f).glyphs.size();
    }
    EXPECT_EQ(world.resource_mut<quillon_localization::Localization>().text("core:nowhere"), "[core:nowhere]");
    ASSERT_EQ(quads_on(51).size(), glyphs);
    // Drawn again from the kept texts, the same.
    EXPECT_EQ(quads_on(51).size(), glyphs);
}

TEST_F(Labels, WhatTheWorldOverlaysRequire) {
    // Without a labelled entity neither the translations nor the text system are needed.
    world.remove_resource<quillon_localization::Localization>();
    // The grid still has to be drawn in full here. What follows adds and removes one requirement
    // at a time, so the order of these steps matters.
    EXPECT_EQ(world_quads().size(), 48u);
    spawn_controlled("core:rover", {0.0f, 0.0f}, red);
    EXPECT_THROW(world_quads(), quillon::Panic);  // no translations
    world.insert_resource(translations("rover = Rover\n"));
    EXPECT_THROW(world_quads(), quillon::Panic);  // no text system
    world.remove_resource<controls::Controls>();
    EXPECT_THROW(world_quads(), quillon::Panic);  // no controls
}

TEST_F(Labels, TheMenuHidesGridLabelsAndSelectionButNotTheSceneOverlay) {
    world.insert_resource(label_text_system());
    spawn_controlled("core:rover", {0.0f, 0.0f}, red);
    // Has no name and is not controlled, so it adds no label to the sum below; it is there for the
    // pathfinding scene at the end.
    world.spawn(Transform2d{}, quillon_pathfinding::follow::PathFollow{.points = {{10.0f, 0.0f}}});
    controls().selection = controls::Selection{.start = {0.0f, 0.0f}, .current = {40.0f, 40.0f}};
    // Grid lines, the marks of one label, the letters of "Rover" and the selection's edges, 63
    // quads together.
    EXPECT_EQ(world_quads().size(), 48u + 6u + 5u + 4u);
    controls().menu_open = true;
    EXPECT_TRUE(world_quads().empty());
    // The controls survive the change of scene, so the menu is still open for the last two checks.
    enter(Scene::Pathfind);
    EXPECT_EQ(scene_lines().size(), 3u);  // the follower's path and cross
    EXPECT_TRUE(world_quads().empty());
}

}  // namespace
