// Fuzz target for the text engine. An input whose first byte is even is text: it is laid out
// in DejaVu Sans with a wrap width, alignment and letter spacing taken from the next three
// bytes, and the layout is checked (clusters inside the text, lines in order and stacked,
// glyph ranges that cover the glyph list, a line wider than the wrap width holding one
// cluster). An odd first byte makes the rest a font file: it loads or yields no faces, and
// every face lays out and rasterises a few characters with images of the size they claim.

#include "quillon_text/font_system.hpp"
#include "quillon_text/glyph_key.hpp"
#include "quillon_text/rasterizer.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string_view>

using namespace quillon_text;

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

FontSystem& dejavu() {
    static FontSystem* fonts = [] {
        auto* system = new FontSystem();
        std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        check(!system->load_font_data({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}).empty());
        return system;
    }();
    return *fonts;
}

void check_layout(std::string_view text, const TextStyle& style, const LaidOutText& out) {
    std::size_t glyphs = 0;
    std::uint32_t previous_end = 0;
    for (std::size_t l = 0; l < out.lines.size(); ++l) {
        const LayoutLine& line = out.lines[l];
        check(line.first_glyph == glyphs);
        glyphs += line.glyph_count;
        check(line.text_start <= line.text_end && line.text_end <= text.size());
        check(line.text_start >= previous_end);
        previous_end = line.text_end;
        check(std::isfinite(line.width) && std::isfinite(line.baseline));
        check(line.top == static_cast<float>(l) * style.line_height);
        const auto line_glyphs = out.line_glyphs(line);
        for (const LayoutGlyph& glyph : line_glyphs) {
            check(glyph.cluster >= line.text_start && glyph.cluster < line.text_end);
            check(std::isfinite(glyph.x) && std::isfinite(glyph.advance));
        }
        if (style.width && line.width > *style.width && !line_glyphs.empty()) {
            for (const LayoutGlyph& glyph : line_glyphs) check(glyph.cluster == line_glyphs.front().cluster);
        }
    }
    check(glyphs == out.glyphs.size());
    check(out.lines.empty() == text.empty());
}

void lay_out_text(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return;
    TextStyle style{.family = "DejaVu Sans", .font_size = 16, .line_height = 20};
    if (data[1] != 0) style.width = static_cast<float>(data[1]) * 2.0f;
    style.align = static_cast<Align>(data[2] % 4);
    style.letter_spacing = (static_cast<float>(data[3]) - 128.0f) / 256.0f;
    const std::string_view text(reinterpret_cast<const char*>(data + 4), size - 4);
    LaidOutText out;
    dejavu().layout(text, style, out);
    check_layout(text, style, out);
}

void load_font(const std::uint8_t* data, std::size_t size) {
    FontSystem fonts;
    const auto faces = fonts.load_font_data(std::vector<std::uint8_t>(data + 1, data + size));
    GlyphRasterizer rasterizer;
    LaidOutText out;
    for (const FaceId face : faces) {
        check(face < fonts.face_count());
        const FaceInfo& info = fonts.face(face);
        const std::string family = info.families.empty() ? std::string() : info.families.front();
        fonts.layout("Ag \u05E9\u05DC fi", {.family = family, .font_size = 16, .line_height = 20}, out);
        for (std::size_t i = 0; i < out.glyphs.size() && i < 4; ++i) {
            const RasterGlyph at = raster_position(out.glyphs[i], 15, 1.5f);
            if (auto image = rasterizer.rasterize(fonts, at.key)) {
                check(image->data.size() == std::size_t{image->width} * image->height * bytes_per_pixel(image->format));
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    if (data[0] % 2 == 0) {
        lay_out_text(data, size);
    } else {
        load_font(data, size);
    }
    return 0;
}
