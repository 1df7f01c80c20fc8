#pragma once
// Drawing a frame. `render_scenes` is the renderer's one entry: it draws the scene's
// target scenes into their render targets, then the main scene into the target view (or
// into the pixel frame, scaled into the view). `render_scene` draws one scene into one
// colour target: viewport, clear colour and cameras checked; the sample count chosen and
// the pipelines rebuilt when it changed; every per-frame list built and uploaded; the 3D
// scene, debug lines and vector map prepared; the passes encoded.
//
//     auto diagnostics = render_scenes(renderer, view, width, height, scene, settings);
//     if (!diagnostics) return fail(diagnostics.error());   // "invalid camera or viewport", ...
//
// The first failure ends the frame with its message; work already submitted stays
// submitted, and the renderer is usable for the next frame. A steady frame creates no GPU
// object.

#include "quillon_render/error.hpp"
#include "quillon_render/renderer.hpp"
#include "quillon_render/scene.hpp"
#include "quillon_render/settings.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_gpu/gpu.hpp>

#include <cstdint>
#include <optional>
#include <utility>

namespace quillon_render::gpu {

/// Draws the whole scene into `target` (of the renderer's surface format) at `width` ×
/// `height`: the scene's `targets` list is consumed (empty afterwards, whatever the
/// outcome), its cull rectangles rewritten and its atlas rebuilt. Returns the main scene's
/// diagnostics with the number of target scenes.
quillon::Expected<RenderDiagnostics, RenderError> render_scenes(Renderer& renderer,
                                                                const quillon_gpu::TextureView& target,
                                                                std::uint32_t width, std::uint32_t height,
                                                                RenderScene& scene, const RenderSettings& settings);

/// Draws one scene into `target`. `asset_scene` resolves texture handles and has its atlas
/// rebuilt and uploaded (the scene itself when null); `target_slot` names the render target being drawn; `output_size` is the
/// final image's size when drawing into the pixel frame (the UI is then culled against it
/// and left to the blit).
quillon::Expected<RenderDiagnostics, RenderError> render_scene(
    Renderer& renderer, const quillon_gpu::TextureView& target, std::uint32_t width, std::uint32_t height,
    RenderScene& scene, RenderScene* asset_scene, const RenderSettings& settings,
    std::optional<std::uint32_t> target_slot, std::optional<std::pair<std::uint32_t, std::uint32_t>> output_size);

/// Rebuilds everything that bakes the sample count in (both sprite pipelines, the shape
/// pipeline, both vector pipelines and camera groups, the line pipelines and the 3D
/// renderer's billboards where they exist) and empties the multisampled textures, when
/// `sample_count` differs from the renderer's.
void set_sample_count(Renderer& renderer, std::uint32_t sample_count);

}  // namespace quillon_render::gpu
