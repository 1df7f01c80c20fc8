// The layout's fast path (a paragraph of one face and one script without right-to-left
// text, shaped as one run) against its general path on the same texts and styles: every
// line and every glyph must come out the same, so the two cannot drift apart.

#include "dejavu.hpp"
#include "layout_fast_path.hpp"
#include "quillon_text/font_system.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quillon_text {
namespace {

using testing::dejavu;

FontSystem loaded_fonts() {
    FontSystem fonts;
    for (const char* file : {"DejaVuSansMono.ttf", "DejaVuSans.ttf", "DejaVuSans-Bold.ttf"})
        fonts.load_font_data(dejavu(file));
    fonts.set_sans_serif_family("DejaVu Sans");
    return fonts;
}

/// The first difference between two layouts, or nothing.
std::optional<std::string> difference(const LaidOutText& a, const LaidOutText& b) {
    if (a.lines.size() != b.lines.size()) return fmt::format("{} lines against {}", a.lines.size(), b.lines.size());
    if (a.glyphs.size() != b.glyphs.size())
        return fmt::format("{} glyphs against {}", a.glyphs.size(), b.glyphs.size());
    if (a.width != b.width || a.height != b.height)
        return fmt::format("size {}x{} against {}x{}", a.width, a.height, b.width, b.height);
    for (std::size_t i = 0; i < a.lines.size(); ++i) {
        const LayoutLine& x = a.lines[i];
        const LayoutLine& y = b.lines[i];
        if (x.top != y.top || x.baseline != y.baseline || x.width != y.width || x.first_glyph != y.first_glyph ||
            x.glyph_count != y.glyph_count || x.text_start != y.text_start || x.text_end != y.text_end ||
            x.rtl != y.rtl)
            return fmt::format("line {}", i);
    }
    for (std::size_t i = 0; i < a.glyphs.size(); ++i) {
        const LayoutGlyph& x = a.glyphs[i];
        const LayoutGlyph& y = b.glyphs[i];
        if (x.face != y.face || x.glyph_id != y.glyph_id || x.font_size != y.font_size || x.x != y.x ||
            x.x_offset != y.x_offset || x.y_offset != y.y_offset || x.advance != y.advance || x.cluster != y.cluster ||
            x.flags != y.flags || x.level != y.level)
            return fmt::format("glyph {}", i);
    }
    return std::nullopt;
}

TEST(LayoutPaths, TheFastPathLaysOutAsTheGeneralPathDoes) {
    FontSystem fast = loaded_fonts();
    FontSystem general = loaded_fonts();
    set_layout_fast_path(general, false);

    const std::string texts[] = {
        "",
        "Hello, world",
        "#0042 the quick brown fox jumps over the lazy dog. Sphinx of black quartz!",
        "office affluent fjord",             // ligatures
        "AV Ta Wo",                          // kerning
        "cafe\u0301 q\u0301 x\u0308\u0323",  // combining marks, some on glyphs of their own
        "a\tb\x01"
        "c\x7F"
        "d",                          // control characters
        "two\nlines\r\nand three\n",  // paragraphs, an empty last one
        "a\xFF"
        "b",  // invalid UTF-8
        "   spaces   around   ",
        "\u00A0no-break\u00A0spaces and\u2007figure",
        "x\u200By\u200Dz",  // default ignorables
        "\u0395\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03AC and \u043A\u0438\u0440\u0438\u043B\u043B\u0438\u0446\u0430",
        "123 \u0410\u0411\u0412",  // a script after common characters
        "a \u05E9\u05DC, b",       // Hebrew: right to left, and a fallback for the mono face
        "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD",
        "\u0645\u0631\u062D\u0628\u0627 and English",  // Arabic joining in a left-to-right paragraph
        "smile \U0001F600 beyond the basic plane",     // no face has it
        "\u4E2D\u6587 text",                           // no face has it
    };
    struct Style {
        const char* family;
        std::optional<float> width;
        float letter_spacing;
        std::uint16_t weight;
        bool italic;
        Align align;
    };
    const Style styles[] = {
        {"DejaVu Sans", std::nullopt, 0, 400, false, Align::Default},
        {"DejaVu Sans", 60.0f, 0, 400, false, Align::Default},
        {"DejaVu Sans", 25.0f, 0.1f, 400, false, Align::Center},  // words wider than the line
        {"DejaVu Sans", std::nullopt, -0.05f, 700, true, Align::Right},
        {"DejaVu Sans Mono", std::nullopt, 0, 400, false, Align::Default},
        {"DejaVu Sans Mono", 80.0f, 0, 400, false, Align::Left},
        {"Nowhere Sans", std::nullopt, 0, 400, false, Align::Default},  // the sans-serif family stands in
    };
    LaidOutText fast_out;
    LaidOutText general_out;
    for (const std::string& text : texts) {
        for (const Style& s : styles) {
            const TextStyle style{.family = s.family,
                                  .font_size = 16,
                                  .line_height = 20,
                                  .width = s.width,
                                  .weight = s.weight,
                                  .italic = s.italic,
                                  .letter_spacing = s.letter_spacing,
                                  .align = s.align};
            fast.layout(text, style, fast_out);
            general.layout(text, style, general_out);
            const auto differs = difference(fast_out, general_out);
            EXPECT_FALSE(differs) << *differs << " of \"" << text << "\" in " << s.family << " width "
                                  << s.width.value_or(0);
        }
    }
}

}  // namespace
}  // namespace quillon_text
