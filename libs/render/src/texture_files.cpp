#include "quillon_render/texture_files.hpp"

#include <quillon_base/log.hpp>

#include <fmt/format.h>
#include <spng.h>

#include <memory>

namespace quillon_render::atlas {
namespace {

struct ContextDeleter {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

RenderError decode_error(std::string_view name, std::string_view text) {
    return RenderError::message(fmt::format("texture '{}': {}", name, text));
}

RenderError decode_error(std::string_view name, int code) { return decode_error(name, spng_strerror(code)); }

}  // namespace

quillon::Expected<RgbaImage, RenderError> decode_texture_image(std::uint32_t page_size, std::uint32_t padding,
                                                               std::span<const std::uint8_t> bytes,
                                                               std::string_view name) {
    const std::uint32_t side = page_size > 2 * padding ? page_size - 2 * padding : 0;
    const std::size_t allocation = std::size_t(page_size) * page_size * 8;
    std::unique_ptr<spng_ctx, ContextDeleter> ctx(spng_ctx_new(0));
    if (!ctx) return quillon::unexpected(decode_error(name, "out of memory"));
    if (int r = spng_set_image_limits(ctx.get(), side, side); r != 0) return quillon::unexpected(decode_error(name, r));
    if (int r = spng_set_chunk_limits(ctx.get(), allocation, allocation); r != 0) {
        return quillon::unexpected(decode_error(name, r));
    }
    if (int r = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size()); r != 0) {
        return quillon::unexpected(decode_error(name, r));
    }
    spng_ihdr header{};
    if (int r = spng_get_ihdr(ctx.get(), &header); r != 0) return quillon::unexpected(decode_error(name, r));
    std::size_t size = 0;
    if (int r = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size); r != 0) {
        return quillon::unexpected(decode_error(name, r));
    }
    if (size > allocation) return quillon::unexpected(decode_error(name, "decoded image exceeds the memory limit"));
    RgbaImage image;
    image.width = header.width;
    image.height = header.height;
    image.pixels.resize(size);
    if (int r = spng_decode_image(ctx.get(), image.pixels.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS); r != 0) {
        return quillon::unexpected(decode_error(name, r));
    }
    return image;
}

quillon::Expected<TextureHandle, RenderError> register_image_bytes(TextureAtlas& atlas,
                                                                   std::span<const std::uint8_t> bytes,
                                                                   std::string_view path, std::string_view name) {
    const AtlasConfig& config = atlas.config();
    auto image = decode_texture_image(config.page_size, config.padding, bytes, path);
    if (!image) return quillon::unexpected(std::move(image).error());
    return atlas.register_texture_if_changed(name, image->width, image->height, std::move(image->pixels));
}

quillon::Expected<TextureHandle, RenderError> load_texture_file(TextureAtlas& atlas,
                                                                const quillon_vfs::AssetSource& vfs,
                                                                std::string_view path) {
    auto bytes = vfs.read(path);
    if (!bytes) return quillon::unexpected(RenderError::message(bytes.error().to_string()));
    return register_image_bytes(atlas, *bytes, path, path);
}

quillon::Expected<TextureHandle, RenderError> texture_handle_or_load(TextureAtlas& atlas,
                                                                     const quillon_vfs::AssetSource& vfs,
                                                                     std::string_view path) {
    if (auto known = atlas.texture_handle(path)) return *known;
    return load_texture_file(atlas, vfs, path);
}

quillon::Expected<void, RenderError> load_icon_texture(TextureAtlas& atlas, const quillon_vfs::AssetSource& vfs,
                                                       std::string_view path, std::string_view name) {
    auto bytes = vfs.read(path);
    if (!bytes) {
        quillon::log::warn("quillon_render::assets", "icon '{}' is skipped: {}", path, bytes.error().to_string());
        return {};
    }
    auto handle = register_image_bytes(atlas, *bytes, path, name);
    if (!handle) return quillon::unexpected(std::move(handle).error());
    return {};
}

}  // namespace quillon_render::atlas
