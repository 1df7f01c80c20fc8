/*
 * Turns a glyph key into tightly packed pixels through FreeType: a size is set on the face, the
 * glyph is loaded, an outline is styled, shifted and rendered, and the bitmap is copied into a
 * GlyphImage. Bitmap-only faces use one of their fixed strikes instead, and colour pixels from a
 * strike are resampled to the requested size. The work goes through the shared face, whose glyph
 * slot is a scratch area and whose last set size is remembered in raster_size. Colour data stays
 * premultiplied BGRA until resampling is done and only then becomes straight RGBA.
 */
#include "quillon_text/rasterizer.hpp"

#include "log_targets.hpp"

#include "font_system_impl.hpp"

#include <quillon_base/log.hpp>

#include FT_BITMAP_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quillon_text {
namespace {

/// Slant of synthetic italics: x += 0.2 y, as 16.16 fixed point.
constexpr FT_Fixed ITALIC_SHEAR = 13107;
/// Largest raster size in pixels; larger keys render nothing.
constexpr float MAX_RASTER_SIZE = 16384;

/// The strike of a bitmap-only face nearest above `size` pixels (else the largest).
int choose_strike(FT_Face face, float size) {
    // Stays -1 when the face has no strikes, which the caller treats as failure. y_ppem is in 1/64
    // pixel, hence the division. With strikes of 20, 40 and 109, size 32 picks 40 and size 200
    // picks 109.
    int best = -1;
    for (int i = 0; i < face->num_fixed_sizes; ++i) {
        const float ppem = static_cast<float>(face->available_sizes[i].y_ppem) / 64.0f;
        if (best < 0) {
            best = i;
            continue;
        }
        const float best_ppem = static_cast<float>(face->available_sizes[best].y_ppem) / 64.0f;
        const bool fits = ppem >= size;
        const bool best_fits = best_ppem >= size;
        // A strike that reaches the size beats one that doesn't; among those that reach it the
        // smaller wins, among the others the larger. Strict comparisons keep the earlier strike on
        // a tie.
        if ((fits && (!best_fits || ppem < best_ppem)) || (!fits && !best_fits && ppem > best_ppem)) best = i;
    }
    return best;
}

/// Area-averaging resample of premultiplied four-byte pixels.
std::vector<std::uint8_t> resample(const std::vector<std::uint8_t>& source, std::uint32_t width, std::uint32_t height,
                                   std::uint32_t out_width, std::uint32_t out_height) {
    // Each output pixel averages the source box it covers, weighted by overlap. Going from 3 to 2
    // pixels wide, sx is 1.5, so output 0 takes source 0 with weight 1 and source 1 with weight
    // 0.5. The output size must not be zero, as it divides here.
    std::vector<std::uint8_t> out(std::size_t{out_width} * out_height * 4);
    const double sx = static_cast<double>(width) / out_width;
    const double sy = static_cast<double>(height) / out_height;
    for (std::uint32_t y = 0; y < out_height; ++y) {
        const double y0 = y * sy;
        const double y1 = y0 + sy;
        for (std::uint32_t x = 0; x < out_width; ++x) {
            const double x0 = x * sx;
            const double x1 = x0 + sx;
            double sum[4] = {0, 0, 0, 0};
            double area = 0;
            // The height test keeps rounding in y1 from reading past the last row; the width test
            // below does the same for columns.
            for (auto py = static_cast<std::uint32_t>(y0); py < height && py < y1; ++py) {
                const double wy = std::min<double>(py + 1, y1) - std::max<double>(py, y0);
                for (auto px = static_cast<std::uint32_t>(x0); px < width && px < x1; ++px) {
                    const double w = wy * (std::min<double>(px + 1, x1) - std::max<double>(px, x0));
                    const std::uint8_t* p = &source[(std::size_t{py} * width + px) * 4];
                    for (int c = 0; c < 4; ++c) sum[c] += w * p[c];
                    area += w;
                }
            }
            std::uint8_t* q = &out[(std::size_t{y} * out_width + x) * 4];
            for (int c = 0; c < 4; ++c) q[c] = static_cast<std::uint8_t>(area > 0 ? std::lround(sum[c] / area) : 0);
        }
    }
    return out;
}

/// Copies an FT bitmap's rows into tightly packed bytes, `bytes` per pixel.
void copy_rows(const FT_Bitmap& bitmap, std::uint32_t bytes, std::vector<std::uint8_t>& out) {
    // FreeType rows may carry padding, so the packed row length is computed apart from the pitch.
    const std::size_t row = std::size_t{bitmap.width} * bytes;
    out.resize(row * bitmap.rows);
    for (unsigned y = 0; y < bitmap.rows; ++y) {
        // A negative pitch means the bottom row is stored first. With 3 rows and pitch -8, output
        // row 0 is read from offset 16.
        const long offset = bitmap.pitch >= 0 ? static_cast<long>(y) * bitmap.pitch
                                              : static_cast<long>(bitmap.rows - 1 - y) * -bitmap.pitch;
        std::memcpy(&out[y * row], bitmap.buffer + offset, row);
    }
}

}  // namespace

std::uint32_t bytes_per_pixel(ImageFormat format) {
    switch (format) {
        case ImageFormat::Mask: return 1;
        case ImageFormat::SubpixelMask: return 3;
        case ImageFormat::Color: return 4;
    }
    return 1;
}

// Works in place, so the channels are read before red and blue trade places. Division by alpha
// rounds to nearest: alpha 128 with blue 64 gives (16320 + 64) / 128 = 128. A channel larger than
// its alpha is clamped to 255, and alpha itself is left alone.
void bgra_premultiplied_to_rgba(std::uint8_t* pixels, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t* p = pixels + i * 4;
        const unsigned alpha = p[3];
        unsigned blue = p[0];
        unsigned green = p[1];
        unsigned red = p[2];
        if (alpha == 0) {
            red = green = blue = 0;
        } else if (alpha < 255) {
            red = std::min(255u, (red * 255 + alpha / 2) / alpha);
            green = std::min(255u, (green * 255 + alpha / 2) / alpha);
            blue = std::min(255u, (blue * 255 + alpha / 2) / alpha);
        }
        p[0] = static_cast<std::uint8_t>(red);
        p[1] = static_cast<std::uint8_t>(green);
        p[2] = static_cast<std::uint8_t>(blue);
    }
}

std::optional<GlyphImage> GlyphRasterizer::rasterize(FontSystem& fonts, const GlyphKey& key) {
    // Counts requests, including those that return nothing.
    ++calls_;
    FontSystem::Impl& im = FontSystemAccess::impl(fonts);
    const float size = key.size();
    if (key.face >= im.faces.size() || !std::isfinite(size) || size <= 0 || size > MAX_RASTER_SIZE) {
        return std::nullopt;
    }
    LoadedFace& loaded = im.faces[key.face];
    FT_Face face = loaded.ft;
    if (key.glyph_id >= static_cast<std::uint32_t>(face->num_glyphs)) return std::nullopt;

    float strike_scale = 1;
    if (FT_IS_SCALABLE(face)) {
        // FreeType takes sizes in 1/64 point, and at 72 dpi a point is a pixel, so 12.5 becomes
        // 800. The minimum of 1 also keeps the value distinct from 0, which marks the size as
        // unknown.
        const auto char_size = std::max<FT_F26Dot6>(1, std::lround(size * 64));
        if (char_size != loaded.raster_size) {
            // Cleared before the call so that a failure leaves no stale size behind and the next
            // request sets it again.
            loaded.raster_size = 0;
            if (FT_Set_Char_Size(face, 0, char_size, 72, 72) != 0) return std::nullopt;
            loaded.raster_size = char_size;
        }
    } else {
        const int strike = choose_strike(face, size);
        // Selecting a strike changes the face's active size without going through the cached
        // value, so that value is dropped.
        loaded.raster_size = 0;
        if (strike < 0 || FT_Select_Size(face, strike) != 0) return std::nullopt;
        // Size 32 from a strike of 40 gives 0.8.
        strike_scale = size / (static_cast<float>(face->available_sizes[strike].y_ppem) / 64.0f);
    }

    const FT_Int32 load_flags = FT_LOAD_TARGET_LIGHT | (loaded.info.has_color ? FT_LOAD_COLOR : FT_LOAD_NO_BITMAP);
    if (FT_Error error = FT_Load_Glyph(face, key.glyph_id, load_flags); error != 0) {
        quillon::log::debug(TEXT_LOG, "glyph {} of face {} does not load (FreeType error {})", key.glyph_id, key.face,
                            error);
        return std::nullopt;
    }
    FT_GlyphSlot slot = face->glyph;
    // Slant, weight and subpixel shift act on outlines only; a glyph that loads as a bitmap skips
    // them.
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        FT_Outline* outline = &slot->outline;
        if ((key.flags & glyph_flags::SYNTHETIC_ITALIC) != 0) {
            // The baseline stays put: a point 10 pixels up (640 units) moves right by 128 units,
            // or 2 pixels.
            FT_Matrix shear{0x10000, ITALIC_SHEAR, 0, 0x10000};
            FT_Outline_Transform(outline, &shear);
        }
        if ((key.flags & glyph_flags::SYNTHETIC_BOLD) != 0) {
            // The product is the em size in 1/64 pixel, so a 24 pixel em (1536) is thickened by
            // 64, one pixel.
            const FT_Pos strength = FT_MulFix(face->units_per_EM, face->size->metrics.y_scale) / 24;
            FT_Outline_EmboldenXY(outline, strength, strength);
        }
        // Bins are fractions of a pixel converted to 1/64 units; the shift must come before
        // rendering to affect the coverage.
        const auto shift = static_cast<FT_Pos>(key.x_bin) * 64 / SUBPIXEL_BINS;
        const auto drop = static_cast<FT_Pos>(key.y_bin) * 64 / SUBPIXEL_BINS;
        // Outline y points up, so moving the glyph down takes a negative offset.
        FT_Outline_Translate(outline, shift, -drop);
    }
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) {
        return std::nullopt;
    }
    const FT_Bitmap& bitmap = slot->bitmap;
    // Blank glyphs such as a space end here, with the same empty result as a failure.
    if (bitmap.width == 0 || bitmap.rows == 0 || bitmap.buffer == nullptr) return std::nullopt;

    GlyphImage image;
    image.left = slot->bitmap_left;
    image.top = slot->bitmap_top;
    image.width = bitmap.width;
    image.height = bitmap.rows;
    switch (bitmap.pixel_mode) {
        case FT_PIXEL_MODE_GRAY:
            if (bitmap.num_grays == 256) {
                copy_rows(bitmap, 1, image.data);
                break;
            }
            [[fallthrough]];
        case FT_PIXEL_MODE_MONO:
        case FT_PIXEL_MODE_GRAY2:
        case FT_PIXEL_MODE_GRAY4: {
            FT_Bitmap converted;
            FT_Bitmap_Init(&converted);
            const bool ok = FT_Bitmap_Convert(im.library, &bitmap, &converted, 1) == 0;
            if (ok) copy_rows(converted, 1, image.data);
            // Read before FT_Bitmap_Done resets the bitmap. The minimum of 2 keeps the divisor
            // below from being zero.
            const unsigned levels = std::max<unsigned>(2, converted.num_grays);
            FT_Bitmap_Done(im.library, &converted);
            // Checked only after the temporary bitmap is released, so both outcomes free it.
            if (!ok) return std::nullopt;
            // Stretches the levels to 0..255: with 2 levels 1 becomes 255, with 4 levels 2 becomes
            // 170.
            for (std::uint8_t& value : image.data) value = static_cast<std::uint8_t>(value * 255u / (levels - 1));
            break;
        }
        case FT_PIXEL_MODE_LCD:
            image.format = ImageFormat::SubpixelMask;
            // FreeType counts each LCD subpixel as a column, so three columns make one pixel,
            // while the copy still uses the full byte width.
            image.width = bitmap.width / 3;
            copy_rows(bitmap, 1, image.data);
            break;
        case FT_PIXEL_MODE_BGRA:
            image.format = ImageFormat::Color;
            copy_rows(bitmap, 4, image.data);
            break;
        default: return std::nullopt;
    }
    if (image.format == ImageFormat::Color) {
        if (strike_scale != 1) {
            // Rounding could give 0 for a tiny image, and resample divides by these sizes.
            const auto width =
                std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(image.width * strike_scale)));
            const auto height =
                std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(image.height * strike_scale)));
            // Must run while pixels are still premultiplied, or the colour of transparent pixels
            // would bleed into the edges.
            image.data = resample(image.data, image.width, image.height, width, height);
            // The offsets shrink or grow with the image so it keeps its place relative to the
            // glyph origin.
            image.left = static_cast<std::int32_t>(std::lround(image.left * strike_scale));
            image.top = static_cast<std::int32_t>(std::lround(image.top * strike_scale));
            image.width = width;
            image.height = height;
        }
        bgra_premultiplied_to_rgba(image.data.data(), std::size_t{image.width} * image.height);
    }
    return image;
}

}  // namespace quillon_text
