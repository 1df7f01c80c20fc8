#pragma once
// Drawing into textures: render targets (named by the render assets, up to 16 slots,
// sampled by any later sprite through their handle) and the pixel frame (the main scene
// drawn at a fixed low resolution and scaled into the window by a whole factor, centred on
// the border colour, with the UI drawn over it at the window's resolution).

#include "quillon_render/atlas.hpp"
#include "quillon_render/batch.hpp"
#include "quillon_render/error.hpp"
#include "quillon_render/settings.hpp"
#include "quillon_render/sprite_batch.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_gpu/gpu.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quillon_render::gpu {

struct Renderer;

/// A live render-target slot: "texture group" (its view and the sprite sampler), the
/// "render target" texture and its view.
struct RenderTargetGpu {
    quillon_gpu::BindGroup bind_group;
    quillon_gpu::Texture texture;
    quillon_gpu::TextureView view;
};

/// The pixel frame's texture "pixel buffer", its view and "pixel buffer group" (nearest).
struct PixelBuffer {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    quillon_gpu::BindGroup bind_group;
    quillon_gpu::Texture texture;
    quillon_gpu::TextureView view;
};

/// Empties every live slot whose target the registry no longer holds.
void release_stale_targets(Renderer& renderer, const std::vector<atlas::RenderTargetSlot>& registry);

/// Makes slot `slot` live with a texture of exactly `width` × `height` (kept with its
/// contents when it already has that size; a new one is cleared to transparent black):
/// "render target exceeds device limits" for a zero side, a side above the device's
/// largest 2D texture or a slot of 16 or more.
quillon::Expected<void, RenderError> ensure_render_target(Renderer& renderer, std::uint32_t slot, std::uint32_t width,
                                                          std::uint32_t height);

/// Brings every render target the frame's scene and UI batches sample to its registered
/// size: "target scene samples its own render target" when `own_slot` is among them,
/// "render target texture was removed" when the registry lost one.
quillon::Expected<void, RenderError> check_sampled_targets(Renderer& renderer,
                                                           const std::vector<atlas::RenderTargetSlot>& registry,
                                                           std::optional<std::uint32_t> own_slot);

/// Makes the pixel buffer `width` × `height` (reused when it has that size already).
quillon::Expected<void, RenderError> provide_pixel_buffer(Renderer& renderer, std::uint32_t width,
                                                          std::uint32_t height);

/// The whole factor and the offsets of a pixel frame of `pw` × `ph` in a `sw` × `sh`
/// target: k = max(1, floor(min(sw / pw, sh / ph))), offsets (s − p × k) / 2 (negative
/// when the frame is cropped). The window's pointer mapping uses the same.
struct PixelFrameFit {
    std::uint32_t scale = 1;
    float offset_x = 0.0f;
    float offset_y = 0.0f;
    friend bool operator==(const PixelFrameFit&, const PixelFrameFit&) = default;
};
PixelFrameFit pixel_frame_fit(std::uint32_t sw, std::uint32_t sh, std::uint32_t pw, std::uint32_t ph);

/// Draws the UI-below batches, the scaled pixel buffer and the UI batches into `target`
/// cleared to the border colour, in its own submission. Nothing without a pixel buffer or
/// with a camera that gives no uniform.
void blit_pixel_frame(Renderer& renderer, const quillon_gpu::TextureView& target, std::uint32_t width,
                      std::uint32_t height, const batch::Camera2d& camera, const RenderSettings& settings);

/// The render-target slots (below 16) the batches sample: the scene's batches first, then
/// the UI's, each in list order, duplicates kept.
std::vector<std::uint32_t> sampled_render_targets(std::span<const batch::DrawBatch> scene,
                                                  std::span<const batch::DrawBatch> ui);

}  // namespace quillon_render::gpu
