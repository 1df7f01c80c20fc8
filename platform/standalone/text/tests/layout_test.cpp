#include "quillon_text/layout.hpp"

#include "dejavu.hpp"
#include "quillon_text/font_system.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillon_text {
namespace {

using testing::at_size;
using testing::dejavu;

// Advances of DejaVu Sans in design units, as its hmtx table gives them.
constexpr float ADVANCE_H = 1540, ADVANCE_E = 1260, ADVANCE_L = 569, ADVANCE_O = 1253, ADVANCE_A = 1401,
                ADVANCE_V = 1401, ADVANCE_SPACE = 651;
// DejaVu Sans's ascent and descent in design units.
constexpr float ASCENT = 1901, DESCENT = 483;

class Layout : public ::testing::Test {
protected:
    Layout() { sans_ = fonts_.load_font_data(dejavu("DejaVuSans.ttf")).at(0); }

    TextStyle style(std::optional<float> width = std::nullopt) const {
        return TextStyle{.family = "DejaVu Sans", .font_size = 16, .line_height = 20, .width = width};
    }

    const LaidOutText& lay(std::string_view text, const TextStyle& style) {
        fonts_.layout(text, style, out_);
        return out_;
    }

    /// Width of `text` laid out alone on one line.
    float width_of(std::string_view text, const TextStyle& s) {
        LaidOutText alone;
        TextStyle unwrapped = s;
        unwrapped.width.reset();
        fonts_.layout(text, unwrapped, alone);
        return alone.width;
    }

    /// The text of each line, hanging white space included.
    std::vector<std::string> line_texts(std::string_view text) const {
        std::vector<std::string> lines;
        for (const LayoutLine& line : out_.lines)
            lines.emplace_back(text.substr(line.text_start, line.text_end - line.text_start));
        return lines;
    }

    /// The cluster of each glyph of `line`, left to right.
    std::vector<std::uint32_t> clusters(const LayoutLine& line) const {
        std::vector<std::uint32_t> result;
        for (const LayoutGlyph& glyph : out_.line_glyphs(line)) result.push_back(glyph.cluster);
        return result;
    }

    FontSystem fonts_;
    FaceId sans_ = 0;
    LaidOutText out_;
};

TEST_F(Layout, OneLineHasTheFontsAdvancesAndBaseline) {
    const LaidOutText& out = lay("Hello", style());
    ASSERT_EQ(out.lines.size(), 1u);
    ASSERT_EQ(out.glyphs.size(), 5u);
    const float advances[] = {ADVANCE_H, ADVANCE_E, ADVANCE_L, ADVANCE_L, ADVANCE_O};
    float pen = 0;
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_FLOAT_EQ(out.glyphs[i].x, pen) << i;
        EXPECT_FLOAT_EQ(out.glyphs[i].advance, at_size(advances[i], 16)) << i;
        EXPECT_EQ(out.glyphs[i].cluster, i);
        EXPECT_EQ(out.glyphs[i].face, sans_);
        EXPECT_EQ(out.glyphs[i].flags, 0);
        pen += out.glyphs[i].advance;
    }
    EXPECT_NEAR(out.width, at_size(ADVANCE_H + ADVANCE_E + ADVANCE_L + ADVANCE_L + ADVANCE_O, 16),
                1e-4);  // 40.555 pixels
    EXPECT_FLOAT_EQ(out.height, 20);
    const LayoutLine& line = out.lines[0];
    EXPECT_FLOAT_EQ(line.top, 0);
    EXPECT_NEAR(line.baseline, (20 - at_size(ASCENT + DESCENT, 16)) / 2 + at_size(ASCENT, 16), 1e-4);
    EXPECT_EQ(line.text_start, 0u);
    EXPECT_EQ(line.text_end, 5u);
    EXPECT_FALSE(line.rtl);
}

TEST_F(Layout, KerningAndLigaturesComeFromTheFont) {
    // "AV" is kerned tighter than its two letters apart.
    EXPECT_LT(lay("AV", style()).width, at_size(ADVANCE_A + ADVANCE_V, 16) - 1);
    EXPECT_NEAR(lay("AV", style()).width, at_size(1270 + ADVANCE_V, 16), 1e-4);
    // Runs split only where the script or face changes: a letter and the punctuation after
    // it stay kerned when the paragraph also holds a character no face has (U+3000).
    const float kerned_period = lay("T.", style()).glyphs.at(1).x;
    EXPECT_LT(kerned_period, width_of("T", style()) - 1);
    EXPECT_EQ(lay("T.\u3000", style()).glyphs.at(1).x, kerned_period);

    // "office" shapes its "ffi" as one ligature, which letter spacing takes apart.
    EXPECT_EQ(lay("office", style()).glyphs.size(), 4u);
    TextStyle spaced = style();
    spaced.letter_spacing = 0.125f;  // 2 layout units at size 16
    const LaidOutText& out = lay("office", spaced);
    ASSERT_EQ(out.glyphs.size(), 6u);
    float letters = 0;
    for (const char* letter : {"o", "f", "f", "i", "c", "e"}) letters += width_of(letter, style());
    EXPECT_NEAR(out.width, letters + 6 * 2, 1e-3);
}

TEST_F(Layout, LetterSpacingOfAnySign) {
    const float plain = width_of("Hello", style());
    for (const float em : {0.25f, -0.125f, -2.0f}) {
        TextStyle s = style();
        s.letter_spacing = em;
        EXPECT_NEAR(lay("Hello", s).width, std::max(0.0f, plain + 5 * em * 16), 1e-3) << em;
    }
}

TEST_F(Layout, ParagraphsAtEveryLineEnd) {
    struct Case {
        const char* text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\nb", {"a", "b"}},
        {"a\r\nb\rc", {"a", "b", "c"}},
        {"a\n\nb", {"a", "", "b"}},
        {"abc\n", {"abc", ""}},
        {"a\u2028b\u2029c\vd\fe\u0085f", {"a", "b", "c", "d", "e", "f"}},
        // Line ends after long ASCII stretches, one split across eight-byte boundaries.
        {"0123456\r\n89abcdefghij\nk", {"0123456", "89abcdefghij", "k"}},
        {"abcdefghijklmnop\u2028qrstuvwxyz0123456789\u0085z", {"abcdefghijklmnop", "qrstuvwxyz0123456789", "z"}},
        // Malformed bytes just before line ends, and a line end cut short by the text's end.
        {"\xE2\n\xE0"
         "\xC2\x85x\xE2\x80",
         {"\xE2", "\xE0", "x\xE2\x80"}},
    };
    for (const Case& c : cases) {
        const LaidOutText& out = lay(c.text, style());
        EXPECT_EQ(line_texts(c.text), c.lines) << c.text;
        for (std::size_t i = 0; i < out.lines.size(); ++i) EXPECT_FLOAT_EQ(out.lines[i].top, 20.0f * i);
        EXPECT_FLOAT_EQ(out.height, 20.0f * c.lines.size()) << c.text;
    }
    EXPECT_FLOAT_EQ(lay("", style()).width, 0);
}

TEST_F(Layout, ControlCharactersAreSpaces) {
    const LaidOutText& out = lay("a\tb", style());
    ASSERT_EQ(out.glyphs.size(), 3u);
    const std::uint32_t space = lay(" ", style()).glyphs.at(0).glyph_id;
    EXPECT_EQ(lay("a\tb", style()).glyphs[1].glyph_id, space);
    EXPECT_NEAR(lay("a\tb", style()).glyphs[1].advance, at_size(ADVANCE_SPACE, 16), 1e-4);
}

TEST_F(Layout, LinesBreakAtLineBreakOpportunities) {
    struct Case {
        const char* text;
        const char* fits;  // the widest first line that must fit
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"the quick brown fox", "brown fox", {"the quick ", "brown fox"}},
        {"the quick brown fox", "the quick brown fox", {"the quick brown fox"}},
        {"the quick brown fox", "brown", {"the ", "quick ", "brown ", "fox"}},
        {"well-known words", "well-kno", {"well-", "known ", "words"}},  // after a hyphen
        {"aa\u00A0bb", "aa\u00A0b", {"aa\u00A0b", "b"}},                 // never at a no-break space
        {"ends here   ", "ends", {"ends ", "here   "}},                  // spaces hang
    };
    for (const Case& c : cases) {
        const float limit = width_of(c.fits, style()) + 0.01f;
        const LaidOutText& out = lay(c.text, style(limit));
        EXPECT_EQ(line_texts(c.text), c.lines) << c.text;
        for (const LayoutLine& line : out.lines) EXPECT_LE(line.width, limit) << c.text;
    }
}

TEST_F(Layout, WrappedLinesMeasureTheirVisibleText) {
    const float limit = width_of("the quick", style()) + 1;
    const LaidOutText& out = lay("the quick brown", style(limit));
    ASSERT_EQ(out.lines.size(), 2u);
    EXPECT_FLOAT_EQ(out.lines[0].width, width_of("the quick", style()));
    EXPECT_FLOAT_EQ(out.lines[1].width, width_of("brown", style()));
    EXPECT_EQ(out.lines[0].glyph_count, 9u);  // the hanging space gets no glyph
    EXPECT_FLOAT_EQ(out.width, std::max(out.lines[0].width, out.lines[1].width));
    EXPECT_FLOAT_EQ(out.lines[1].top, 20);
    EXPECT_FLOAT_EQ(out.line_glyphs(out.lines[1])[0].x, 0);
}

TEST_F(Layout, AWordWiderThanTheLineBreaksBetweenClusters) {
    const float m = width_of("m", style());
    lay("mmmmm mm", style(2.5f * m));
    EXPECT_EQ(line_texts("mmmmm mm"), (std::vector<std::string>{"mm", "mm", "m ", "mm"}));
    // Even a line too narrow for one cluster takes one.
    EXPECT_EQ(lay("mmm", style(1)).lines.size(), 3u);
}

TEST_F(Layout, ARelayoutAtTheMeasuredWidthKeepsOneLine) {
    for (const char* text : {"Hello world", "The quick brown fox jumps", "AV AV AV", "office hours"}) {
        const float measured = width_of(text, style());
        EXPECT_EQ(lay(text, style(measured)).lines.size(), 1u) << text;
    }
}

TEST_F(Layout, AlignmentPlacesLinesInTheWidthOrTheWidestLine) {
    const float ab = width_of("ab", style());
    const float abcd = width_of("abcd", style());
    struct Case {
        Align align;
        std::optional<float> width;
        const char* text;
        std::vector<float> starts;  // first glyph x of each line
    };
    const Case cases[] = {
        {Align::Default, 100.0f, "ab", {0}},
        {Align::Left, 100.0f, "ab", {0}},
        {Align::Center, 100.0f, "ab", {(100 - ab) / 2}},
        {Align::Right, 100.0f, "ab", {100 - ab}},
        {Align::Right, std::nullopt, "ab\nabcd", {abcd - ab, 0}},
        {Align::Center, std::nullopt, "ab\nabcd", {(abcd - ab) / 2, 0}},
        {Align::Right, 1.0f, "m", {0}},  // never left of the block
    };
    for (const Case& c : cases) {
        TextStyle s = style(c.width);
        s.align = c.align;
        const LaidOutText& out = lay(c.text, s);
        ASSERT_EQ(out.lines.size(), c.starts.size()) << c.text;
        for (std::size_t i = 0; i < c.starts.size(); ++i) {
            EXPECT_NEAR(out.line_glyphs(out.lines[i])[0].x, c.starts[i], 1e-4) << c.text << " line " << i;
        }
    }
}

TEST_F(Layout, RightToLeftTextIsReorderedAndAlignedRight) {
    const std::string hebrew = "\u05E9\u05DC\u05D5\u05DD";  // shalom, two bytes per letter
    const LaidOutText& out = lay(hebrew, style(100));
    ASSERT_EQ(out.lines.size(), 1u);
    EXPECT_TRUE(out.lines[0].rtl);
    EXPECT_EQ(clusters(out.lines[0]), (std::vector<std::uint32_t>{6, 4, 2, 0}));
    EXPECT_NEAR(out.glyphs[0].x, 100 - out.lines[0].width, 1e-4);
    for (const LayoutGlyph& glyph : out.glyphs) EXPECT_EQ(glyph.level, 1);

    // Explicit left alignment wins over the paragraph's direction.
    TextStyle left = style(100);
    left.align = Align::Left;
    EXPECT_FLOAT_EQ(lay(hebrew, left).glyphs[0].x, 0);
}

TEST_F(Layout, MixedDirectionsKeepTheirOwnOrder) {
    // "abc " then four Hebrew letters (bytes 4 to 11), then " def".
    const std::string text = "abc \u05E9\u05DC\u05D5\u05DD def";
    const LaidOutText& out = lay(text, style());
    ASSERT_EQ(out.lines.size(), 1u);
    EXPECT_FALSE(out.lines[0].rtl);
    EXPECT_EQ(clusters(out.lines[0]), (std::vector<std::uint32_t>{0, 1, 2, 3, 10, 8, 6, 4, 12, 13, 14, 15}));
    float pen = 0;
    for (const LayoutGlyph& glyph : out.glyphs) {
        EXPECT_FLOAT_EQ(glyph.x, pen);
        pen += glyph.advance;
    }

    // In a right-to-left paragraph the Latin word stays left to right, placed after.
    const std::string rtl = "\u05D0\u05D1 abc";
    const LaidOutText& second = lay(rtl, style());
    EXPECT_TRUE(second.lines[0].rtl);
    EXPECT_EQ(clusters(second.lines[0]), (std::vector<std::uint32_t>{5, 6, 7, 4, 2, 0}));
}

TEST_F(Layout, RightToLeftParagraphsWrapInLogicalOrder) {
    const std::string first = "\u05D0\u05D1\u05D2";
    const std::string text = first + " \u05D3\u05D4\u05D5";
    const LaidOutText& out = lay(text, style(width_of(first, style()) + 1));
    ASSERT_EQ(out.lines.size(), 2u);
    EXPECT_EQ(line_texts(text)[0], first + " ");
    EXPECT_EQ(clusters(out.lines[0]), (std::vector<std::uint32_t>{4, 2, 0}));
    EXPECT_EQ(clusters(out.lines[1]), (std::vector<std::uint32_t>{11, 9, 7}));
}

TEST_F(Layout, ArabicLettersJoin) {
    const std::string word = "\u0645\u0631\u062D\u0628\u0627";  // marhaba
    const std::uint32_t isolated_meem = lay("\u0645", style()).glyphs.at(0).glyph_id;
    const LaidOutText& out = lay(word, style());
    ASSERT_EQ(out.glyphs.size(), 5u);
    EXPECT_TRUE(out.lines[0].rtl);
    EXPECT_EQ(clusters(out.lines[0]), (std::vector<std::uint32_t>{8, 6, 4, 2, 0}));
    EXPECT_NE(out.glyphs[4].glyph_id, isolated_meem);  // the initial form
}

TEST_F(Layout, MissingCharactersFallBackToAFaceOfTheNearestStyle) {
    FontSystem fonts;
    const FaceId mono = fonts.load_font_data(dejavu("DejaVuSansMono.ttf")).at(0);
    const FaceId bold = fonts.load_font_data(dejavu("DejaVuSans-Bold.ttf")).at(0);
    const FaceId regular = fonts.load_font_data(dejavu("DejaVuSans.ttf")).at(0);
    LaidOutText out;
    const std::string text = "a \u05E9\u05DC, b";  // DejaVu Sans Mono has no Hebrew

    TextStyle s{.family = "DejaVu Sans Mono", .font_size = 16, .line_height = 20};
    fonts.layout(text, s, out);
    std::vector<FaceId> faces;
    for (const LayoutGlyph& glyph : out.glyphs) faces.push_back(glyph.face);
    // Punctuation and spaces after the Hebrew stay in its fallback face; the rest is Mono.
    EXPECT_EQ(faces, (std::vector<FaceId>{mono, mono, regular, regular, regular, regular, mono}));
    for (const LayoutGlyph& glyph : out.glyphs) EXPECT_NE(glyph.glyph_id, 0u);

    s.weight = 700;
    fonts.layout("\u05E9", s, out);
    EXPECT_EQ(out.glyphs.at(0).face, bold);
}

TEST_F(Layout, EmojiPreferAColourFaceAndLeaveTheSpacesAroundThemToTheText) {
    // DejaVu Serif lacks the umbrella U+2614, which DejaVu Sans Mono (loaded first) and the
    // colour copy of DejaVu Sans both have; all three have the smiling face U+263A.
    FontSystem fonts;
    const FaceId serif = fonts.load_font_data(dejavu("DejaVuSerif.ttf")).at(0);
    const FaceId mono = fonts.load_font_data(dejavu("DejaVuSansMono.ttf")).at(0);
    const FaceId colour = fonts.load_font_data(testing::with_colour_tables(dejavu("DejaVuSans.ttf"))).at(0);
    ASSERT_FALSE(fonts.face(mono).has_color);
    ASSERT_TRUE(fonts.face(colour).has_color);
    struct Case {
        const char* text;
        std::vector<FaceId> faces;
    };
    const Case cases[] = {
        // The umbrella is an emoji by default: the colour face, and the spaces the serif's.
        {"a \u2614 b", {serif, serif, colour, serif, serif}},
        {"\u2614\u2614 ", {colour, colour, serif}},
        // The text selector asks for the umbrella as text: by load order, and the space after
        // it stays in that face as after any fallback text. (Selectors draw no glyph.)
        {"a \u2614\uFE0E b", {serif, serif, mono, mono, serif}},
        // The smiling face is text by default, the primary face's; the emoji selector asks
        // for it as an emoji, from the colour face although the primary face has it.
        {"\u263A \u263A\uFE0F.", {serif, serif, colour, serif}},
        // A keycap sequence: the digit, the selector and the enclosing keycap in one face.
        {"1\uFE0F\u20E3 1", {colour, colour, serif, serif}},
    };
    TextStyle s{.family = "DejaVu Serif", .font_size = 16, .line_height = 20};
    LaidOutText out;
    for (const Case& c : cases) {
        fonts.layout(c.text, s, out);
        std::vector<FaceId> faces;
        for (const LayoutGlyph& glyph : out.glyphs) faces.push_back(glyph.face);
        EXPECT_EQ(faces, c.faces) << c.text;
    }

    // Without a colour face the umbrella falls back by load order, and the space after it is
    // still the text's own.
    FontSystem plain;
    const FaceId plain_serif = plain.load_font_data(dejavu("DejaVuSerif.ttf")).at(0);
    const FaceId plain_mono = plain.load_font_data(dejavu("DejaVuSansMono.ttf")).at(0);
    plain.layout("a \u2614 b", s, out);
    std::vector<FaceId> faces;
    for (const LayoutGlyph& glyph : out.glyphs) faces.push_back(glyph.face);
    EXPECT_EQ(faces, (std::vector<FaceId>{plain_serif, plain_serif, plain_mono, plain_serif, plain_serif}));
}

TEST_F(Layout, SyntheticStylesOnlyWhereTheFamilyLacksThem) {
    TextStyle s = style();
    s.weight = 700;
    s.italic = true;
    EXPECT_EQ(lay("a", s).glyphs.at(0).flags, glyph_flags::SYNTHETIC_BOLD | glyph_flags::SYNTHETIC_ITALIC);
    const FaceId bold = fonts_.load_font_data(dejavu("DejaVuSans-Bold.ttf")).at(0);
    const LaidOutText& out = lay("a", s);
    EXPECT_EQ(out.glyphs.at(0).face, bold);
    EXPECT_EQ(out.glyphs.at(0).flags, glyph_flags::SYNTHETIC_ITALIC);
}

TEST_F(Layout, UnknownFamiliesAndEmptyDatabases) {
    TextStyle s = style();
    s.family = "Nowhere Sans";
    EXPECT_EQ(lay("ab", s).glyphs.size(), 2u);  // any loaded face stands in

    FontSystem empty;
    LaidOutText out;
    empty.layout("ab\ncd", style(), out);
    ASSERT_EQ(out.lines.size(), 2u);
    EXPECT_TRUE(out.glyphs.empty());
    EXPECT_FLOAT_EQ(out.width, 0);
    EXPECT_FLOAT_EQ(out.height, 40);
}

TEST_F(Layout, InvalidUtf8LaysOutWithoutLosingOffsets) {
    const std::string text =
        "a\xFF"
        "b";
    const LaidOutText& out = lay(text, style());
    ASSERT_EQ(out.glyphs.size(), 3u);
    EXPECT_EQ(clusters(out.lines[0]), (std::vector<std::uint32_t>{0, 1, 2}));
}

}  // namespace
}  // namespace quillon_text
