/*
 * Reads PNG files and puts them into the texture atlas. The load functions read a size-limited
 * file and pass its bytes to register_image_bytes, which decodes them to RGBA8 through
 * decode_texture_image and registers the pixels under a name. The image's size is checked from its
 * header before any pixel memory is allocated. The PNG helpers report plain strings, which
 * decode_texture_image wraps in a RenderError with the texture's name.
 */
#include "quillon_render/texture_files.hpp"

#include <quillon_base/log.hpp>

#include <fmt/format.h>
#include <spng.h>

#include <algorithm>
#include <iterator>
#include <memory>

namespace quillon_render::atlas {
namespace {

// Lets unique_ptr free the decoder context on each of the early returns below.
struct ContextDeleter {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

}  // namespace

// The length is tested first, so shorter input gives false without reading past its end.
bool is_png(std::span<const std::uint8_t> bytes) {
    static constexpr std::uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    return bytes.size() >= 8 && std::equal(std::begin(SIGNATURE), std::end(SIGNATURE), bytes.begin());
}

// Reads the header only; no pixels are decoded, so this is cheap even for a large image.
quillon::Expected<std::pair<std::uint32_t, std::uint32_t>, std::string> png_size(std::span<const std::uint8_t> bytes) {
    if (!is_png(bytes)) return quillon::unexpected(std::string(NOT_A_PNG));
    std::unique_ptr<spng_ctx, ContextDeleter> ctx(spng_ctx_new(0));
    if (!ctx) return quillon::unexpected(std::string("out of memory"));
    // The context refers to the caller's bytes without copying them, so they must stay alive as
    // long as it does.
    if (int r = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size()); r != 0) {
        return quillon::unexpected(std::string(spng_strerror(r)));
    }
    spng_ihdr header{};
    if (int r = spng_get_ihdr(ctx.get(), &header); r != 0) return quillon::unexpected(std::string(spng_strerror(r)));
    return std::pair{header.width, header.height};
}

// Walks the chunks by hand and returns the frame count stored in the animation control chunk, or
// nothing for a still image or broken data. Chunk checksums are not verified here.
std::optional<std::uint32_t> png_animation_frames(std::span<const std::uint8_t> bytes) {
    if (!is_png(bytes)) return std::nullopt;
    // PNG numbers are big-endian: bytes 0, 0, 1, 4 give 260. The caller makes sure that four bytes
    // are there. The casts come before the shifts, as a byte shifted by 24 could overflow int.
    const auto u32 = [&](std::size_t at) {
        return std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 | std::uint32_t(bytes[at + 2]) << 8 |
               bytes[at + 3];
    };
    // The animation control chunk comes before the first image data chunk.
    for (std::size_t at = 8; bytes.size() - at >= 12;) {
        // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte checksum, hence at
        // least 12 bytes.
        const std::uint32_t length = u32(at);
        const std::span<const std::uint8_t> type = bytes.subspan(at + 4, 4);
        if (std::equal(type.begin(), type.end(), "IDAT")) return std::nullopt;
        if (std::equal(type.begin(), type.end(), "acTL")) {
            // The chunk holds two 4-byte numbers, frames and plays, so it needs 8 bytes of data,
            // both declared and present. The loop condition keeps the subtraction from wrapping.
            if (length < 8 || bytes.size() - at - 8 < 8) return std::nullopt;
            return u32(at + 8);
        }
        // A length beyond the end stops the walk. This keeps at within the data, which the
        // unsigned subtraction in the loop condition relies on.
        if (bytes.size() - at - 12 < length) return std::nullopt;
        // Steps over the whole chunk: a 13-byte header chunk at 8 leads to 33.
        at += 12 + std::size_t{length};
    }
    return std::nullopt;
}

void warn_if_animated_png(std::span<const std::uint8_t> bytes, std::string_view name) {
    if (const auto frames = png_animation_frames(bytes)) {
        quillon::log::warn("quillon_render::assets",
                           "image '{}' is an animated PNG of {} frames: only its default image is drawn", name,
                           *frames);
    }
}

std::string image_side_message(std::uint32_t width, std::uint32_t height, std::uint32_t max_side) {
    return fmt::format("image is {}x{} pixels, over the limit of {} pixels a side", width, height, max_side);
}

// A side of exactly max_side passes. An error from png_size is handed on unchanged.
quillon::Expected<std::pair<std::uint32_t, std::uint32_t>, std::string> png_size_within(
    std::span<const std::uint8_t> bytes, std::uint32_t max_side) {
    auto size = png_size(bytes);
    if (size && (size->first > max_side || size->second > max_side)) {
        return quillon::unexpected(image_side_message(size->first, size->second, max_side));
    }
    return size;
}

// Decodes a whole PNG to 8-bit RGBA, whatever its own colour type. Any failure returns a message
// and no partial image.
quillon::Expected<RgbaImage, std::string> decode_png_rgba8(std::span<const std::uint8_t> bytes,
                                                           const PngLimits& limits) {
    const auto failed = [](int code) { return quillon::unexpected(std::string(spng_strerror(code))); };
    // The header's size first, so that an oversized image is refused with its numbers.
    if (auto size = png_size_within(bytes, limits.max_side); !size) return quillon::unexpected(std::move(size).error());
    std::unique_ptr<spng_ctx, ContextDeleter> ctx(spng_ctx_new(0));
    if (!ctx) return quillon::unexpected(std::string("out of memory"));
    // Every chunk's CRC is checked, the image data's included, as libpng does.
    if (int r = spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_ERROR); r != 0) return failed(r);
    // The limits are set before the decoder sees any data, so they already apply to the header and
    // to the chunks before the image.
    if (int r = spng_set_image_limits(ctx.get(), limits.max_side, limits.max_side); r != 0) return failed(r);
    if (int r = spng_set_chunk_limits(ctx.get(), limits.max_bytes, limits.max_bytes); r != 0) return failed(r);
    if (int r = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size()); r != 0) return failed(r);
    spng_ihdr header{};
    if (int r = spng_get_ihdr(ctx.get(), &header); r != 0) return failed(r);
    std::size_t size = 0;
    if (int r = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size); r != 0) return failed(r);
    // An image may respect the side limit and still be too large in total. The size is four bytes
    // per pixel, so 100x50 needs 20000, and it is checked before the buffer is allocated.
    if (size > limits.max_bytes) return quillon::unexpected(std::string("decoded image exceeds the memory limit"));
    RgbaImage image;
    image.width = header.width;
    image.height = header.height;
    image.pixels.resize(size);
    // The TRNS flag applies a transparency chunk to the alpha channel; without it such images
    // would come out opaque.
    if (int r = spng_decode_image(ctx.get(), image.pixels.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS); r != 0) {
        return failed(r);
    }
    // The decoder stops when the image is complete, before the CRC of the last image-data
    // chunk; reading the chunks after the image checks it.
    if (int r = spng_decode_chunks(ctx.get()); r != 0) return failed(r);
    return image;
}

// Takes the page size and padding instead of an atlas, so decoding needs no access to one.
quillon::Expected<RgbaImage, RenderError> decode_texture_image(std::uint32_t page_size, std::uint32_t padding,
                                                               std::span<const std::uint8_t> bytes,
                                                               std::string_view name) {
    const std::uint32_t side = AtlasConfig{.page_size = page_size, .padding = padding}.max_image_side();
    // Eight bytes per page pixel is twice what a full RGBA8 page takes: 33554432 bytes for a page
    // size of 2048. The cast makes the product size_t, so it does not wrap at 32 bits.
    const std::size_t allocation = std::size_t(page_size) * page_size * 8;
    auto image = decode_png_rgba8(bytes, {.max_side = side, .max_bytes = allocation});
    if (!image) return quillon::unexpected(RenderError::message(fmt::format("texture '{}': {}", name, image.error())));
    // The warning comes after a successful decode, so a refused file yields only its error.
    warn_if_animated_png(bytes, name);
    return std::move(image).value();
}

// The path appears in messages, while the name is the key in the atlas. Bytes that decode to what
// is already registered return the known handle and cause no rebuild.
quillon::Expected<TextureHandle, RenderError> register_image_bytes(TextureAtlas& atlas,
                                                                   std::span<const std::uint8_t> bytes,
                                                                   std::string_view path, std::string_view name) {
    const AtlasConfig& config = atlas.config();
    auto image = decode_texture_image(config.page_size, config.padding, bytes, path);
    if (!image) return quillon::unexpected(std::move(image).error());
    return atlas.register_texture_if_changed(name, image->width, image->height, std::move(image->pixels));
}

// Reads the file even if the path is already registered, which makes it usable for reloading;
// texture_handle_or_load is the variant that skips known names.
quillon::Expected<TextureHandle, RenderError> load_texture_file(TextureAtlas& atlas,
                                                                const quillon_vfs::AssetSource& vfs,
                                                                std::string_view path) {
    auto bytes = vfs.read_limited(path, MAX_TEXTURE_FILE_BYTES);
    if (!bytes) return quillon::unexpected(RenderError::message(bytes.error().to_string()));
    return register_image_bytes(atlas, *bytes, path, path);
}

quillon::Expected<TextureHandle, RenderError> texture_handle_or_load(TextureAtlas& atlas,
                                                                     const quillon_vfs::AssetSource& vfs,
                                                                     std::string_view path) {
    // Render targets share the name lookup, so a target's name gives its handle here without
    // touching the file system.
    if (auto known = atlas.texture_handle(path)) return *known;
    return load_texture_file(atlas, vfs, path);
}

// An icon that cannot be read is logged and counts as success, so a missing file does not stop the
// caller. One that is read but cannot be decoded or registered is an error.
quillon::Expected<void, RenderError> load_icon_texture(TextureAtlas& atlas, const quillon_vfs::AssetSource& vfs,
                                                       std::string_view path, std::string_view name) {
    auto bytes = vfs.read_limited(path, MAX_TEXTURE_FILE_BYTES);
    if (!bytes) {
        quillon::log::warn("quillon_render::assets", "icon '{}' is skipped: {}", path, bytes.error().to_string());
        return {};
    }
    auto handle = register_image_bytes(atlas, *bytes, path, name);
    if (!handle) return quillon::unexpected(std::move(handle).error());
    return {};
}

}  // namespace quillon_render::atlas
