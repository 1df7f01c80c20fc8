#pragma once
// PNG files made in the test, for code that reads images through the file system. Header
// only: a test that includes it links libspng (`PkgConfig::QUILLON_SPNG`).

#include <quillon_base/bytes.hpp>

#include <gtest/gtest.h>
#include <spng.h>

#include <cstdint>
#include <cstdlib>

namespace quillon_test {

/// `width` × `height` RGBA8 pixels of one colour.
inline quillon::Bytes solid_pixels(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g,
                                   std::uint8_t b, std::uint8_t a = 255) {
    quillon::Bytes pixels;
    pixels.reserve(std::size_t(width) * height * 4);
    for (std::size_t i = 0; i < std::size_t(width) * height; ++i) pixels.insert(pixels.end(), {r, g, b, a});
    return pixels;
}

/// The PNG file of an RGBA8 image.
inline quillon::Bytes encode_png(std::uint32_t width, std::uint32_t height, const quillon::Bytes& rgba) {
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr header{};
    header.width = width;
    header.height = height;
    header.bit_depth = 8;
    header.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    spng_set_ihdr(ctx, &header);
    const int r = spng_encode_image(ctx, rgba.data(), rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    EXPECT_EQ(r, 0) << spng_strerror(r);
    std::size_t size = 0;
    int error = 0;
    auto* data = static_cast<std::uint8_t*>(spng_get_png_buffer(ctx, &size, &error));
    quillon::Bytes out(data, data + size);
    std::free(data);
    spng_ctx_free(ctx);
    return out;
}

/// A PNG of one colour (opaque red unless given).
inline quillon::Bytes solid_png(std::uint32_t width, std::uint32_t height, std::uint8_t r = 255, std::uint8_t g = 0,
                                std::uint8_t b = 0, std::uint8_t a = 255) {
    return encode_png(width, height, solid_pixels(width, height, r, g, b, a));
}

}  // namespace quillon_test
