#pragma once
// Texture and icon image files: decoding with the atlas's size limits and registering the
// image under its path (or an icon's name). Files are read through a virtual file system.
//
// A file over `MAX_TEXTURE_FILE_BYTES` is refused before it is read. Only PNG is decoded.
// The header's size is checked against the limits before any pixel is decoded: each side at
// most page size − 2 × padding, and at most page size² × 8 bytes of decoded image (the limit
// given to the decoder for its own buffers too). Model textures are checked by the same
// code (`png_size_within`) when the model is imported.

#include "quillon_render/atlas.hpp"
#include "quillon_render/error.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_vfs/source.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace quillon_render::atlas {

/// The largest texture or icon file read (256 MiB); a larger one fails with the VFS error
/// "file of {} bytes is larger than the limit of {} bytes".
inline constexpr std::uint64_t MAX_TEXTURE_FILE_BYTES = std::uint64_t{256} << 20;

/// The bounds of one PNG decode, checked against the header before any pixel is decoded:
/// each side at most `max_side`, at most `max_bytes` of decoded RGBA8 (also the bound of
/// the decoder's own buffers for ancillary chunks).
struct PngLimits {
    std::uint32_t max_side = 0;
    std::size_t max_bytes = 0;
};

/// What every reader of image files says of bytes that are not PNG (an empty file too).
inline constexpr std::string_view NOT_A_PNG = "not a PNG image (only PNG is decoded)";

/// True when `bytes` begin with the PNG signature.
bool is_png(std::span<const std::uint8_t> bytes);

/// Width and height from the header of the PNG `bytes`, or `NOT_A_PNG`, or the decoder's
/// text.
quillon::Expected<std::pair<std::uint32_t, std::uint32_t>, std::string> png_size(std::span<const std::uint8_t> bytes);

/// The frame count an animated PNG's `acTL` chunk states (the chunk before the first image
/// data); none for a still PNG or bytes that are no PNG. Only the default image of an
/// animated PNG is decoded.
std::optional<std::uint32_t> png_animation_frames(std::span<const std::uint8_t> bytes);

/// Warns "image '{name}' is an animated PNG of {n} frames: only its default image is drawn"
/// (target `quillon_render::assets`) for an animated PNG; what every decoder of drawn
/// images does after a successful decode.
void warn_if_animated_png(std::span<const std::uint8_t> bytes, std::string_view name);

/// "image is {width}x{height} pixels, over the limit of {max_side} pixels a side": what every
/// reader of image files says of an image too large for the atlas.
std::string image_side_message(std::uint32_t width, std::uint32_t height, std::uint32_t max_side);

/// `png_size` when both sides are at most `max_side`, else `image_side_message`: what every
/// reader of image files checks before it decodes a pixel (textures, icons, model textures).
quillon::Expected<std::pair<std::uint32_t, std::uint32_t>, std::string> png_size_within(
    std::span<const std::uint8_t> bytes, std::uint32_t max_side);

/// Decodes the PNG `bytes` to RGBA8 (transparency chunks applied) within `limits`, or
/// `NOT_A_PNG`, `image_side_message` (from the header, before anything is decoded), "decoded
/// image exceeds the memory limit" past `max_bytes`, or the decoder's text for a damaged
/// file (every chunk's CRC is checked, the last image-data chunk's too).
quillon::Expected<RgbaImage, std::string> decode_png_rgba8(std::span<const std::uint8_t> bytes,
                                                           const PngLimits& limits);

/// Decodes `bytes` to RGBA8 within the limits of an atlas with `page_size` and `padding`;
/// any decoder failure (not a PNG, corrupt data, a limit exceeded) is "texture '{}': {}"
/// with `name` and the decoder's text. An animated PNG is warned of (`warn_if_animated_png`).
quillon::Expected<RgbaImage, RenderError> decode_texture_image(std::uint32_t page_size, std::uint32_t padding,
                                                               std::span<const std::uint8_t> bytes,
                                                               std::string_view name);

/// Decodes the bytes of the image file `path` and registers them under `name` with
/// `register_texture_if_changed`.
quillon::Expected<TextureHandle, RenderError> register_image_bytes(TextureAtlas& atlas,
                                                                   std::span<const std::uint8_t> bytes,
                                                                   std::string_view path, std::string_view name);

/// Reads `path` (at most `MAX_TEXTURE_FILE_BYTES`), decodes it and registers it under the
/// path with `register_texture_if_changed`. A read failure is the file system's "VFS '{}':
/// {}".
quillon::Expected<TextureHandle, RenderError> load_texture_file(TextureAtlas& atlas,
                                                                const quillon_vfs::AssetSource& vfs,
                                                                std::string_view path);

/// The handle of the texture registered under `path`, else `load_texture_file`.
quillon::Expected<TextureHandle, RenderError> texture_handle_or_load(TextureAtlas& atlas,
                                                                     const quillon_vfs::AssetSource& vfs,
                                                                     std::string_view path);

/// Reads `path` (at most `MAX_TEXTURE_FILE_BYTES`), decodes it and registers it under
/// `name`. A file that cannot be read, or is too large, is
/// skipped with the warning "icon '{}' is skipped: {}" (target `quillon_render::assets`) and
/// is no error; decoding and registration errors are.
quillon::Expected<void, RenderError> load_icon_texture(TextureAtlas& atlas, const quillon_vfs::AssetSource& vfs,
                                                       std::string_view path, std::string_view name);

}  // namespace quillon_render::atlas
