#pragma once
// Frame capture: the scene drawn once more into an offscreen texture of the window's
// size, copied into a buffer, waited for, and kept as tightly packed RGBA8 rows (the bytes
// the window shows: sRGB-encoded on an sRGB surface); and the PNG form of a capture.
//
//     auto image = capture_frame(renderer, 960, 540, scene, settings);
//     if (image) write_capture_png("shot.png", *image);   // temporary file, then rename
//
// A capture blocks the calling thread: at most 20 seconds for the GPU, then 1 second for
// the mapping result. Nothing of it stays on the GPU.

#include "quillon_render/error.hpp"
#include "quillon_render/renderer.hpp"
#include "quillon_render/scene.hpp"
#include "quillon_render/settings.hpp"

#include <quillon_base/bytes.hpp>
#include <quillon_base/expected.hpp>

#include <cstdint>
#include <filesystem>

namespace quillon_render::gpu {

/// Bytes per row of a capture readback: width × 4 rounded up to a multiple of 256.
std::uint32_t capture_padded_row(std::uint32_t width);

/// Draws `scene` into a "frame capture" texture of `width` × `height` in the renderer's
/// surface format and reads it back: "invalid capture size" for a zero side or one above
/// the device's largest 2D texture; "capture requires RGBA8/BGRA8 target" for another
/// format; a scene error unchanged; the GPU layer's text when the wait or the mapping fails.
/// BGRA pixels are returned as RGBA.
quillon::Expected<CaptureImage, RenderError> capture_frame(Renderer& renderer, std::uint32_t width,
                                                           std::uint32_t height, RenderScene& scene,
                                                           const RenderSettings& settings);

/// The PNG file of `image` (8-bit RGBA, not interlaced, no metadata), or the encoder's
/// message; an image whose pixels are not width × 4 × height bytes is refused.
quillon::Expected<quillon::Bytes, RenderError> encode_capture_png(const CaptureImage& image);

/// Encodes `image` and writes it to `path` through a temporary file in the same folder
/// that is renamed over `path` once complete, so a failed or interrupted write never
/// leaves a truncated picture: the encoder's message, or "cannot write '{path}': {reason}".
quillon::Expected<void, RenderError> write_capture_png(const std::filesystem::path& path, const CaptureImage& image);

}  // namespace quillon_render::gpu
