#pragma once
// The demo's debug drawing, added to the render scene once per presented frame before the
// game UI runs. `draw_scene_overlay` draws what the current scene wants to show of its
// simulation as debug lines: collider outlines (collision, physics, the tile colliders of
// the tiles scene), joints and contact
// normals (physics), the navigation grids and followed paths (pathfind) and the picked
// tile (camera). `draw_world_overlays` draws flat quads into the sprite list: a screen-
// aligned background grid, a name label beside every controlled entity and the sprites
// scene's drag-selection rectangle; all three are hidden while the menu is open.
//
// Line colours are given in sRGB and stored linear; quad tints are stored as given. Both
// lists are drawn with the 2D camera, y growing downward.

#include <quillon_core/color.hpp>
#include <quillon_ecs/fwd.hpp>
#include <quillon_render/lines.hpp>

#include <string_view>
#include <vector>

namespace quillon_render {
class RenderScene;
}

namespace quillon_demo::overlays {

/// Appends a line from (from_x, from_y) to (to_x, to_y) at z 0 with `srgb` converted to
/// linear, `width` and flag 1: the engine's `push_debug_line` with a chosen width.
void push_debug_line_width(std::vector<quillon_render::lines::DebugLine>& lines, const quillon_core::color::Rgba& srgb,
                           float from_x, float from_y, float to_x, float to_y, float width);

/// The current scene's debug lines, appended to `scene.debug_lines`: collider outlines in
/// the collision and tiles scenes; outlines, joints (a line between the anchors, each body's arm from
/// its origin to its anchor when they differ, a tick at each anchor) and
/// the normals of non-sensor contacts in the physics scene; the cost outline of every
/// navigation-grid cell that is not plain floor and each follower's remaining path with a
/// cross at its end in the pathfind scene; the highlighted tile in the camera scene. Other
/// scenes draw nothing. The camera scene requires `CameraSceneState`. A navigation grid
/// with fewer costs than cells and a follower whose cursor lies past its path are broken
/// invariants.
void draw_scene_overlay(quillon_ecs::World& world, quillon_render::RenderScene& scene);

/// The background grid (every 32 screen pixels, one pixel wide, outside the mesh3d,
/// camera and city scenes), the name label of every entity with `Transform2d`,
/// `DisplayName`, `SpriteVisual` and `Controlled` (its translated name in "DejaVu Sans
/// Mono" on a dark box, joined to the entity by a leader and marked by a small cross, in
/// the sprite's colour; a name that would reach the box of the next label to its right in
/// its band is cut short with "…", and a label without room for one letter is left out)
/// and, in the sprites scene, the selection drag's rectangle, appended to `scene.sprites`. Nothing while the menu is open. Requires `Controls`, and
/// `Localization` and `TextSystem` when there is a label to draw. A label whose text
/// cannot be laid out is left out; the first such failure of a world is logged.
void draw_world_overlays(quillon_ecs::World& world, quillon_render::RenderScene& scene);

/// Whether a label's layout failure has been logged in this world (resource, inserted
/// with the first failure): later failures are silent.
struct LabelFailureLog {
    static constexpr std::string_view type_path = "quillon_demo::overlays::LabelFailureLog";
    bool logged = false;
};

}  // namespace quillon_demo::overlays
