#pragma once
// The input and output of `FontSystem::layout`: a text style with its font, size, line
// height, wrap width, letter spacing and alignment, and the laid-out lines with their
// positioned glyphs.
//
// How text is laid out:
// - The text is split into paragraphs at line ends ("\n", "\r\n", "\r", U+000B, U+000C,
//   U+0085, U+2028, U+2029); each paragraph gives at least one line, and an empty text
//   gives none. Other control characters lay out as spaces.
// - Each paragraph takes its direction from its first strong character (left to right
//   when it has none); ICU's bidirectional algorithm resolves the levels, and right-to-left
//   runs are reordered visually line by line.
// - Runs of one level, script and face are shaped by HarfBuzz (kerning and ligatures;
//   optional ligatures are turned off while letter spacing is not 0).
// - With a wrap width, lines break at ICU's line break opportunities; a word wider than
//   the line breaks between glyph clusters. White space at the end of a wrapped line hangs:
//   it neither counts in the line's width nor gets glyphs. Without a width each paragraph
//   is one line and all of it counts.
// - Lines stack at multiples of the line height; each line's baseline sits where the
//   half-leading model puts it: (line height - (ascent + descent)) / 2 + ascent, with the
//   largest ascent and descent of the faces used on the line.
// - Alignment places each line within the wrap width, or within the widest line when
//   there is no width; a line never starts left of 0.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace quillon_text {

/// Horizontal alignment of lines.
enum class Align : std::uint8_t {
    /// The paragraph's own start: left for left-to-right paragraphs, right otherwise.
    Default,
    Left,
    Center,
    Right,
};

/// Glyph flags: how the rasteriser must alter a face's outline.
namespace glyph_flags {
/// Bold asked for, and the face is not bold: outlines are thickened.
inline constexpr std::uint8_t SYNTHETIC_BOLD = 1;
/// Italic asked for, and the face is upright: outlines are slanted.
inline constexpr std::uint8_t SYNTHETIC_ITALIC = 2;
}  // namespace glyph_flags

/// What to lay out and how. Zero values are not all usable: `font_size` and
/// `line_height` must be set.
struct TextStyle {
    /// Family name, matched exactly.
    std::string_view family{};
    /// Font size in layout units.
    float font_size = 0;
    /// Distance between successive baselines, in layout units.
    float line_height = 0;
    /// Wrap width in layout units; no wrapping when empty.
    std::optional<float> width{};
    /// Weight on the CSS scale.
    std::uint16_t weight = 400;
    bool italic = false;
    /// Extra advance after each glyph cluster, in em (multiples of the font size).
    float letter_spacing = 0;
    Align align = Align::Default;
};

/// One positioned glyph.
struct LayoutGlyph {
    std::uint32_t face = 0;
    std::uint32_t glyph_id = 0;
    /// Font size in layout units.
    float font_size = 0;
    /// Pen position from the block's left edge, alignment included.
    float x = 0;
    /// Shaping offsets from the pen position; `y_offset` points up.
    float x_offset = 0;
    float y_offset = 0;
    /// Advance to the next glyph, letter spacing included.
    float advance = 0;
    /// Byte offset in the text of the first character of the glyph's cluster.
    std::uint32_t cluster = 0;
    /// `glyph_flags` bits.
    std::uint8_t flags = 0;
    /// Bidirectional embedding level (odd: right to left).
    std::uint8_t level = 0;
};

/// One laid-out line.
struct LayoutLine {
    /// Top of the line from the top of the block.
    float top = 0;
    /// Baseline below the line's top.
    float baseline = 0;
    /// Width of the line's content (hanging white space excluded).
    float width = 0;
    /// The line's glyphs in `LaidOutText::glyphs`, in visual order, left to right.
    std::uint32_t first_glyph = 0;
    std::uint32_t glyph_count = 0;
    /// Bytes of the text on the line (hanging white space included).
    std::uint32_t text_start = 0;
    std::uint32_t text_end = 0;
    /// The paragraph runs right to left.
    bool rtl = false;
};

/// The result of a layout. Reusing one value across layouts reuses its storage.
struct LaidOutText {
    std::vector<LayoutLine> lines;
    std::vector<LayoutGlyph> glyphs;
    /// Width of the widest line.
    float width = 0;
    /// Bottom of the last line; 0 without lines.
    float height = 0;

    /// The glyphs of `line`, left to right.
    std::span<const LayoutGlyph> line_glyphs(const LayoutLine& line) const {
        return std::span<const LayoutGlyph>(glyphs).subspan(line.first_glyph, line.glyph_count);
    }
    /// Empties the result and keeps its storage.
    void clear() {
        lines.clear();
        glyphs.clear();
        width = 0;
        height = 0;
    }
};

}  // namespace quillon_text
