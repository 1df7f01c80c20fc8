/*
 * Works out which part of the 2D target the stage may use below the stage bar, and how far its
 * content must shrink to fit there. place_stage stores the result in the render scene's viewport;
 * view_rect and content_fit read it back, so place_stage has to run before them in a frame. Sizes
 * are in target pixels, which are window pixels unless the pixel frame is on.
 */
#include "quillon_demo/stage_view.hpp"

#include "quillon_demo/game_ui.hpp"
#include "quillon_demo/scene_state.hpp"

#include <quillon/window_state.hpp>
#include <quillon_render/camera.hpp>
#include <quillon_render/scene.hpp>
#include <quillon_ui/system.hpp>

#include <algorithm>
#include <cmath>

namespace quillon_demo::stage {

namespace {

constexpr std::string_view STAGE_BAR = "core:ui_stagebar";

struct TargetSize {
    // The defaults suit drawing straight into the window: scale 1 and offset 0 leave the
    // conversion in stage_below_bar without effect.
    float width = 0.0f;
    float height = 0.0f;
    // The pixel frame's scale and its offset in the window, when one is on.
    float scale = 1.0f;
    float offset_y = 0.0f;
};

/// The size of what the 2D camera draws into, as the scenes read the pointer against it:
/// the pixel frame while the virtual resolution is on, else the window; none without a
/// virtual resolution (no frame was presented yet) or without a size.
std::optional<TargetSize> target_size(const quillon_ecs::World& world) {
    const auto* pixels = world.get_resource<quillon_render::camera::VirtualResolution>();
    if (pixels == nullptr) return std::nullopt;
    // Mode 1 is the pixel frame. Its scale is raised to at least 1 because stage_below_bar divides
    // by it.
    if (pixels->mode == 1) {
        return TargetSize{static_cast<float>(pixels->width), static_cast<float>(pixels->height),
                          static_cast<float>(std::max<std::uint32_t>(pixels->scale, 1)), pixels->offset[1]};
    }
    const auto* window = world.get_resource<quillon::runtime::WindowState>();
    if (window == nullptr) return std::nullopt;
    return TargetSize{static_cast<float>(window->width), static_cast<float>(window->height)};
}

}  // namespace

// Gives the bar's height in window pixels, or nothing when the bar has no elements. The height is
// the span over all its rects: one at y -30 with height 40 spans -30 to 10, which is 40, the same
// as at rest at y 0.
std::optional<float> stage_bar_bottom(const quillon_ui::system::UiSystem& ui) {
    const auto found = ui.ui_elements.find(STAGE_BAR);
    if (found == ui.ui_elements.end() || found->second.empty()) return std::nullopt;
    float top = 0.0f;
    float bottom = 0.0f;
    for (const auto& element : found->second) {
        top = std::min(top, element.rect.y);
        bottom = std::max(bottom, element.rect.y + element.rect.height);
    }
    // While the bar slides in from above its rects lie higher than where it comes to rest.
    return (bottom - top) * ui.pixels_per_unit;
}

// Converts the bar's lower edge from window pixels to target pixels and rounds up, so that no
// partly covered row is used. A bar edge at 50 with offset 10 and scale 3 gives 40 / 3 = 13.33, so
// the view starts at row 14.
ViewRect stage_below_bar(float width, float height, float bar_bottom, float scale, float offset) {
    const float covered = std::ceil(std::max((bar_bottom - offset) / scale, 0.0f));
    // Leaves at least one row of height even when the bar covers the whole target.
    const float top = std::min(covered, std::max(height - 1.0f, 0.0f));
    return ViewRect{0.0f, top, width, height - top};
}

void place_stage(quillon_ecs::World& world, quillon_render::RenderScene& scene) {
    const scenes::Scene current = scenes::current_scene(world);
    // The 3D scene's viewport is left exactly as it is. For all other scenes it is cleared first,
    // so that each return below means the full target.
    if (current == scenes::Scene::Mesh3d) return;
    scene.viewport.reset();
    if (scenes::is_page(current)) return;
    const auto* game_ui = world.get_resource<ui::GameUi>();
    const auto target = target_size(world);
    // Written as !(x >= 1) so that a NaN size is turned away as well as one below a pixel.
    if (game_ui == nullptr || game_ui->disabled || !target || !(target->width >= 1.0f) || !(target->height >= 1.0f)) {
        return;
    }
    const auto bar = stage_bar_bottom(game_ui->ui);
    if (!bar) return;
    scene.viewport = stage_below_bar(target->width, target->height, *bar, target->scale, target->offset_y);
}

// The viewport as it fits the current target, or the whole target when none is set or clamping
// leaves nothing. There is no result only when the target's size is unknown.
std::optional<ViewRect> view_rect(const quillon_ecs::World& world, const quillon_render::RenderScene& scene) {
    const auto target = target_size(world);
    if (!target) return std::nullopt;
    if (scene.viewport) {
        if (const auto clamped =
                quillon_render::clamp_viewport(*scene.viewport, static_cast<std::uint32_t>(target->width),
                                               static_cast<std::uint32_t>(target->height))) {
            return clamped;
        }
    }
    return ViewRect{0.0f, 0.0f, target->width, target->height};
}

std::optional<ViewRect> view_rect(const quillon_ecs::World& world) {
    if (!target_size(world)) return std::nullopt;
    return view_rect(world, world.resource<quillon_render::RenderScene>());
}

// The tighter of the two directions decides, and 1 is the ceiling, so content shrinks but is not
// enlarged. Half the design width with full height gives 0.5. A size of zero gives 1 rather than a
// scale that would make the content vanish.
float stage_fit(float width, float height) {
    const float fit = std::min({1.0f, width / DESIGN_WIDTH, height / DESIGN_HEIGHT});
    return fit > 0.0f ? fit : 1.0f;
}

float content_fit(const quillon_ecs::World& world, const quillon_render::RenderScene& scene) {
    const auto* state = world.get_resource<scenes::SceneState>();
    if (state == nullptr) return 1.0f;
    // Only the scenes listed here are scaled; the rest keep 1.
    switch (state->value) {
        case scenes::Scene::Sprites:
        case scenes::Scene::Collision:
        case scenes::Scene::Physics:
        case scenes::Scene::Tiles:
        case scenes::Scene::Pathfind:
        case scenes::Scene::Particles:
        case scenes::Scene::Tweens: break;
        default: return 1.0f;
    }
    const auto view = view_rect(world, scene);
    return view ? stage_fit(view->width, view->height) : 1.0f;
}

}  // namespace quillon_demo::stage
