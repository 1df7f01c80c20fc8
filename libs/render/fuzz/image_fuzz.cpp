// Fuzz target for image files (textures, icons, model textures: mods supply them): any
// bytes go through the engine's own size checks and the PNG decoder, and either give an
// image within the limits whose size is the header's, or are refused with a message; an
// image decoded is registered in a small atlas. Each input also runs with the checksums of
// its chunks made right, so that mutations reach past the decoder's CRC checks.

#include "quillon_render/texture_files.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

namespace {

using namespace quillon_render::atlas;

constexpr AtlasConfig CONFIG{.page_size = 64, .padding = 1, .max_pages = 2};

std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

/// `bytes` with the CRC of every whole chunk after the signature recomputed.
std::vector<std::uint8_t> with_right_checksums(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> out(bytes.begin(), bytes.end());
    std::size_t at = 8;
    while (at + 12 <= out.size()) {
        const std::uint32_t length = std::uint32_t{out[at]} << 24 | std::uint32_t{out[at + 1]} << 16 |
                                     std::uint32_t{out[at + 2]} << 8 | out[at + 3];
        if (length > out.size() - at - 12) break;
        const std::uint32_t crc = crc32(out.data() + at + 4, std::size_t{length} + 4);
        const std::size_t end = at + 8 + length;
        for (int i = 0; i < 4; ++i)
            out[end + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
        at = end + 4;
    }
    return out;
}

void run(std::span<const std::uint8_t> bytes) {
    auto header = png_size(bytes);
    if (!is_png(bytes) && (header || header.error() != NOT_A_PNG)) std::abort();
    auto within = png_size_within(bytes, CONFIG.max_image_side());
    if (within && (within->first > CONFIG.max_image_side() || within->second > CONFIG.max_image_side())) std::abort();
    if (within && (!header || *header != *within)) std::abort();

    const PngLimits limits{.max_side = CONFIG.max_image_side(), .max_bytes = std::size_t{64} * 64 * 8};
    auto image = decode_png_rgba8(bytes, limits);
    if (!image) {
        if (image.error().empty()) std::abort();
    } else {
        if (image->width == 0 || image->height == 0 || image->width > limits.max_side ||
            image->height > limits.max_side)
            std::abort();
        if (image->pixels.size() != std::size_t{image->width} * image->height * 4) std::abort();
        if (!within || within->first != image->width || within->second != image->height) std::abort();
    }

    auto atlas = TextureAtlas::create(CONFIG);
    if (!atlas) std::abort();
    auto registered = register_image_bytes(*atlas, bytes, "fuzz.png", "fuzz");
    if (registered.has_value() != image.has_value()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    run(bytes);
    if (is_png(bytes)) run(with_right_checksums(bytes));
    return 0;
}
