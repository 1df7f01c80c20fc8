/*
 * Draws one frame of the world's render scene into a surface's texture and presents it. The
 * texture is acquired first, the scene drawn into it, the overlay painted over that, and only then
 * is it shown. Results go back through world resources: fresh diagnostics replace the old ones,
 * and a requested capture is rendered by a second pass after the present.
 */
#include "quillon_render/frame.hpp"

#include "quillon_render/capture.hpp"
#include "quillon_render/scene.hpp"
#include "quillon_render/scene_renderer.hpp"

#include <quillon_core/timings.hpp>

namespace quillon_render::gpu {

quillon::Expected<void, RenderError> render_frame(Renderer& renderer, FrameSurface& surface, quillon_ecs::World& world,
                                                  const RenderSettings& settings, FrameOverlay* overlay) {
    // Checked before the surface is touched: these are broken invariants, not frame failures.
    static_cast<void>(world.resource<RenderScene>());
    const std::uint64_t previous_frames = world.resource<RenderDiagnostics>().frame_count;
    const bool capture_requested = world.resource<FrameCapture>().requested;

    auto acquired = surface.acquire();
    if (!acquired) return quillon::unexpected(std::move(acquired).error());
    // No texture this time counts as success: nothing is drawn, the frame count stays, and a
    // capture request waits for a later call.
    if (!*acquired) return {};
    const AcquiredFrame frame = std::move(**acquired);
    const std::pair<std::uint32_t, std::uint32_t> size = surface.size();

    auto diagnostics = with_render_scene(world, [&](quillon_ecs::World&, RenderScene& scene) {
        return render_scenes(renderer, frame.texture.create_view(), size.first, size.second, scene, settings);
    });
    if (!diagnostics) return quillon::unexpected(std::move(diagnostics).error());

    if (overlay) {
        overlay->paint(frame.texture, world);
    } else if (const auto* timings = world.get_resource<quillon_core::timings::SystemTimings>();
               timings && timings->enabled) {
        world.resource_mut<quillon_core::timings::SystemTimings>().enabled = false;  // no profiler to feed
    }

    surface.pre_present();
    surface.present(frame);
    // The new diagnostics replace the whole resource, so the count read at the start is carried
    // over: 41 becomes 42.
    diagnostics->frame_count = previous_frames + 1;
    world.insert_resource(*diagnostics);

    if (capture_requested) {
        const std::pair<std::uint32_t, std::uint32_t> capture_size = surface.size();
        auto image = with_render_scene(world, [&](quillon_ecs::World&, RenderScene& scene) {
            return capture_frame(renderer, capture_size.first, capture_size.second, scene, settings);
        });
        if (!image) return quillon::unexpected(std::move(image).error());
        FrameCapture& capture = world.resource_mut<FrameCapture>();
        capture.image = std::move(*image);
        // Cleared only after the image is stored, so a failed capture stays requested.
        capture.requested = false;
    }
    if (frame.suboptimal) surface.resize_to_window();
    return {};
}

}  // namespace quillon_render::gpu
