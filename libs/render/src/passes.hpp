#pragma once
// Pass encoding: once a scene is prepared, `encode_passes` records everything it draws into
// one command encoder, as up to four passes in a fixed order, and submits it:
//
//   "mesh3d shadow"  3D path on and the 3D renderer made a shadow pass (depth only)
//   "ui below"       3D path on, UI-below batches, not drawing into the pixel frame
//   "mesh3d"         3D path on: meshes, billboards, 3D debug lines
//   "sprites"        always: vector map, the walk of sprites, tile maps and shapes, 2D
//                    debug lines, then the UI (UI below first when there is no 3D pass)
//
// The first pass that writes colour clears it; with multisampling the last pass resolves
// into the target and discards the multisampled colour. Draws whose resources cannot be
// found (a mesh not cached, a page without a group) are skipped; nothing here fails.

#include "quillon_render/scene.hpp"
#include "quillon_render/settings.hpp"

#include <quillon_gpu/gpu.hpp>

#include <cstdint>
#include <optional>
#include <variant>

namespace quillon_render::gpu {

struct Renderer;

/// What became of a scene's viewport.
struct NoViewport {};
/// Given, but not finite or clamped to less than a pixel: the world is clipped away.
struct DegenerateViewport {};
using ViewportOutcome = std::variant<NoViewport, ViewportRect, DegenerateViewport>;

/// What the passes of one scene are recorded with.
struct PassInputs {
    quillon_gpu::TextureView target;
    /// The multisampled colour of the target size, when the scene has more than one sample.
    std::optional<quillon_gpu::TextureView> msaa;
    std::array<float, 4> clear_color{0.0f, 0.0f, 0.0f, 1.0f};
    bool vector_map = false;
    bool path_3d = false;
    ViewportOutcome viewport = NoViewport{};
    std::uint32_t target_width = 0;
    std::uint32_t target_height = 0;
    /// The scene is drawn into the pixel frame: the UI lists are left to its blit.
    bool pixel_frame = false;
};

/// Records and submits the scene's passes.
void encode_passes(Renderer& renderer, const PassInputs& inputs);

/// The frame's counters read from the renderer's lists; `frame_count` and `target_scenes`
/// are left 0 for the callers to set.
RenderDiagnostics fill_render_diagnostics(const Renderer& renderer, bool path_3d, std::uint64_t atlas_upload_bytes,
                                          std::uint32_t atlas_pages_uploaded);

}  // namespace quillon_render::gpu
