#pragma once
// Texture and icon image files: decoding with the atlas's size limits and registering the
// image under its path (or an icon's name). Files are read through a virtual file system.
//
// Only PNG is decoded. The header's size is checked against the limits before any pixel is
// decoded: each side at most page size − 2 × padding, and at most page size² × 8 bytes of
// decoded image (the limit given to the decoder for its own buffers too).

#include "quillon_render/atlas.hpp"
#include "quillon_render/error.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_vfs/source.hpp>

#include <cstdint>
#include <span>
#include <string_view>

namespace quillon_render::atlas {

/// Decodes `bytes` to RGBA8 within the limits of an atlas with `page_size` and `padding`;
/// any decoder failure (not a PNG, corrupt data, a limit exceeded) is "texture '{}': {}"
/// with `name` and the decoder's text.
quillon::Expected<RgbaImage, RenderError> decode_texture_image(std::uint32_t page_size, std::uint32_t padding,
                                                               std::span<const std::uint8_t> bytes,
                                                               std::string_view name);

/// Decodes the bytes of the image file `path` and registers them under `name` with
/// `register_texture_if_changed`.
quillon::Expected<TextureHandle, RenderError> register_image_bytes(TextureAtlas& atlas,
                                                                   std::span<const std::uint8_t> bytes,
                                                                   std::string_view path, std::string_view name);

/// Reads `path`, decodes it and registers it under the path with
/// `register_texture_if_changed`. A read failure is the file system's "VFS '{}': {}".
quillon::Expected<TextureHandle, RenderError> load_texture_file(TextureAtlas& atlas,
                                                                const quillon_vfs::AssetSource& vfs,
                                                                std::string_view path);

/// The handle of the texture registered under `path`, else `load_texture_file`.
quillon::Expected<TextureHandle, RenderError> texture_handle_or_load(TextureAtlas& atlas,
                                                                     const quillon_vfs::AssetSource& vfs,
                                                                     std::string_view path);

/// Reads `path`, decodes it and registers it under `name`. A file that cannot be read is
/// skipped with the warning "icon '{}' is skipped: {}" (target `quillon_render::assets`) and
/// is no error; decoding and registration errors are.
quillon::Expected<void, RenderError> load_icon_texture(TextureAtlas& atlas, const quillon_vfs::AssetSource& vfs,
                                                       std::string_view path, std::string_view name);

}  // namespace quillon_render::atlas
