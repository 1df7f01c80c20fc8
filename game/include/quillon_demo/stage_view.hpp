#pragma once
// The stage: the part of the render target that the top bar leaves to the 2D scenes. The
// presentation step makes it the render scene's viewport in every scene of the stage bar,
// so that the scenes' content is centred below the bar and the 2D camera's bounds, the
// culling and the pointer all work in it; the scenes of the pages draw over the whole
// target, and the 3D scene places its own viewport.
//
// Positions are in the pointer's space: window pixels, or the pixel frame's pixels while a
// virtual resolution is on (the input maps the pointer onto it).

#include <quillon_ecs/fwd.hpp>
#include <quillon_render/viewport.hpp>

#include <optional>

namespace quillon_render {
class RenderScene;
}

namespace quillon_ui::system {
struct UiSystem;
}

namespace quillon_demo::stage {

/// A rectangle of the target in the pointer's space.
using ViewRect = quillon_render::ViewportRect;

/// The world rectangle around the origin that holds every 2D scene's content at zoom 1
/// (the pathfinding map is 480 units high): a stage smaller than it shows it smaller.
inline constexpr float DESIGN_WIDTH = 960.0f;
inline constexpr float DESIGN_HEIGHT = 480.0f;

/// The window pixels from the top edge that the stage bar's last laid-out frame covers
/// (its open slide left out); none while the bar is not laid out.
std::optional<float> stage_bar_bottom(const quillon_ui::system::UiSystem& ui);

/// The stage of a target of `width` × `height` pixels under a bar reaching `bar_bottom`
/// window pixels down, with the pixel frame's `scale` and vertical `offset` (1 and 0
/// without one): whole pixels of the target, at least one pixel high.
ViewRect stage_below_bar(float width, float height, float bar_bottom, float scale = 1.0f, float offset = 0.0f);

/// Sets `scene.viewport` for the current scene from the UI's last frame: the stage below
/// the bar in the scenes of the stage bar, none in the scenes of the pages (mesh3d is left
/// alone) and none without a window or a laid-out bar.
void place_stage(quillon_ecs::World& world, quillon_render::RenderScene& scene);

/// The view that the 2D camera draws into: the scene's viewport, else the whole target
/// (the virtual resolution while it is on, else the window); none without a window.
std::optional<ViewRect> view_rect(const quillon_ecs::World& world, const quillon_render::RenderScene& scene);

/// `view_rect` with the world's render scene. Requires `RenderScene` once a window exists.
std::optional<ViewRect> view_rect(const quillon_ecs::World& world);

/// The zoom factor that fits the design rectangle into a view of `width` × `height`: at
/// most 1, so a larger window shows more around the content, a smaller one all of it
/// smaller (the default 960 × 540 window leaves a stage of 960 × 447: 0.93).
float stage_fit(float width, float height);

/// The factor the 2D view's zoom is multiplied by in the current scene: `stage_fit` of the
/// view in the scenes whose content is laid out for the stage (sprites, collision, physics,
/// tiles, pathfind, particles, tweens; the camera scene's camera keeps its own bounds and
/// the city is a map), else 1.
float content_fit(const quillon_ecs::World& world, const quillon_render::RenderScene& scene);

}  // namespace quillon_demo::stage
