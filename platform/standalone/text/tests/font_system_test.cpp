/*
 * Loads real, assembled and deliberately damaged font bytes into a FontSystem and checks which
 * faces come out, how they are described and which one a family, weight and italic request
 * selects. Face ids are expected to follow load order from 0, so many expectations depend on the
 * order of the load calls. The variable font tests go on through layout and rasterizing, to show
 * that the matched instance is also the one shaped and drawn. Most tests build their own
 * FontSystem, which keeps ids and cached matches from carrying over.
 */
#include "quillon_text/font_system.hpp"
#include "quillon_text/rasterizer.hpp"

#include "dejavu.hpp"
#include "quillon_test/font_files.hpp"

#include <gtest/gtest.h>

#include <quillon_base/panic.hpp>

#include <bit>
#include <cstring>
#include <numeric>

namespace quillon_text {
namespace {

using testing::dejavu;
using testing::inter;

// Big-endian, as sfnt files store numbers. There is no bounds check, so the caller must pass an
// offset with four bytes left.
std::uint32_t read_u32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}
void write_u32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

/// A TrueType collection of `fonts`: the header, then each font with its table offsets
/// moved to where the font now starts.
std::vector<std::uint8_t> collection(const std::vector<std::vector<std::uint8_t>>& fonts) {
    // Reserves the 12-byte header and one four-byte offset per font. The offsets are filled in by
    // the loop, once each font's start is known.
    std::vector<std::uint8_t> out(12 + 4 * fonts.size());
    std::memcpy(out.data(), "ttcf", 4);
    write_u32(out, 4, 0x00010000);
    write_u32(out, 8, static_cast<std::uint32_t>(fonts.size()));
    for (std::size_t i = 0; i < fonts.size(); ++i) {
        while (out.size() % 4 != 0) out.push_back(0);
        // Taken after the padding, so that it is the font's real, four-byte aligned start.
        const auto base = static_cast<std::uint32_t>(out.size());
        write_u32(out, 12 + 4 * i, base);
        // A copy, because the offsets are patched in place and the caller's font must stay as it
        // was.
        std::vector<std::uint8_t> font = fonts[i];
        const std::uint32_t tables = std::uint32_t{font[4]} << 8 | font[5];
        for (std::uint32_t t = 0; t < tables; ++t) {
            const std::size_t record = 12 + 16 * t;
            // A record holds tag, checksum, offset and length, four bytes each, so the offset is
            // at byte 8. It counts from the start of the whole file: a table at 300 in a font
            // placed at 1000 must be listed at 1300.
            write_u32(font, record + 8, read_u32(font, record + 8) + base);
        }
        out.insert(out.end(), font.begin(), font.end());
    }
    return out;
}

TEST(FontSystem, LoadsFacesWithTheirNamesAndStyles) {
    FontSystem fonts;
    EXPECT_EQ(fonts.face_count(), 0u);
    const auto regular = fonts.load_font_data(dejavu("DejaVuSans.ttf"));
    const auto condensed = fonts.load_font_data(dejavu("DejaVuSansCondensed-BoldOblique.ttf"));
    ASSERT_EQ(regular.size(), 1u);
    ASSERT_EQ(condensed.size(), 1u);

    const FaceInfo& a = fonts.face(regular[0]);
    EXPECT_EQ(a.families, std::vector<std::string>{"DejaVu Sans"});
    EXPECT_EQ(a.weight, 400);
    EXPECT_FALSE(a.italic);
    EXPECT_EQ(a.stretch, 5);
    // Sources are numbered by load, so the second file below has source 1.
    EXPECT_EQ(a.source, 0u);
    EXPECT_FALSE(a.has_color);

    const FaceInfo& b = fonts.face(condensed[0]);
    // Typographic family first, then the legacy family name.
    EXPECT_EQ(b.families, (std::vector<std::string>{"DejaVu Sans", "DejaVu Sans Condensed"}));
    EXPECT_EQ(b.weight, 700);
    EXPECT_TRUE(b.italic);
    EXPECT_EQ(b.stretch, 4);
    EXPECT_EQ(b.source, 1u);
    // Ids 0 and 1 are taken, which makes 2 the first id past the end.
    EXPECT_THROW((void)fonts.face(2), quillon::Panic);
}

TEST(FontSystem, MatchesWidthThenStyleThenWeight) {
    FontSystem fonts;
    // The position in this list becomes the face id that the cases expect, so a new file belongs
    // at the end.
    const char* files[] = {"DejaVuSans.ttf",
                           "DejaVuSans-Bold.ttf",
                           "DejaVuSans-Oblique.ttf",
                           "DejaVuSans-BoldOblique.ttf",
                           "DejaVuSans-ExtraLight.ttf",
                           "DejaVuSansCondensed.ttf"};
    for (const char* file : files) ASSERT_EQ(fonts.load_font_data(dejavu(file)).size(), 1u) << file;

    struct Case {
        const char* family;
        std::uint16_t weight;
        bool italic;
        std::optional<FaceId> face;
    };
    // Each row narrows by family, then italic, then weight. For weight 500 upright, the family
    // offers 200, 400 and 700 here: none lies from 500 down to 400 except 400 itself, so face 0
    // wins over the bold. The Condensed row with italic asked still gets face 5, since that family
    // name has no italic face loaded.
    const Case cases[] = {
        {"DejaVu Sans", 400, false, 0},
        {"DejaVu Sans", 700, false, 1},
        {"DejaVu Sans", 400, true, 2},
        {"DejaVu Sans", 700, true, 3},
        {"DejaVu Sans", 200, false, 4},
        {"DejaVu Sans", 300, false, 4},  // lighter ones first below 400
        {"DejaVu Sans", 500, false, 0},  // 400 to 500 asked: up to 500, then lighter
        {"DejaVu Sans", 600, false, 1},  // above 500: heavier first
        {"DejaVu Sans", 900, false, 1},  // then lighter
        {"DejaVu Sans", 100, true, 2},   // italic before weight
        {"DejaVu Sans Light", 700, false, 4},
        {"DejaVu Sans Condensed", 400, false, 5},
        {"DejaVu Sans Condensed", 400, true, 5},
        {"dejavu sans", 400, false, std::nullopt},  // names match exactly
        {"Noto Sans", 400, false, std::nullopt},
        {"sans-serif", 400, false, std::nullopt},  // no generic family named yet
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fonts.match(c.family, c.weight, c.italic), c.face) << c.family << " " << c.weight << " " << c.italic;
    }
    fonts.set_sans_serif_family("DejaVu Sans");
    EXPECT_EQ(fonts.sans_serif_family(), "DejaVu Sans");
    // The generic name found nothing in the table above. Now it must resolve through the family
    // just set, and the earlier miss must not be remembered.
    EXPECT_EQ(fonts.match("sans-serif", 700, false), FaceId{1});
}

TEST(FontSystem, LaterFontsAreFoundAfterAMissWasCached) {
    FontSystem fonts;
    // This miss has to come before the load: it is what would leave a stale cached answer if
    // loading did not discard it.
    EXPECT_EQ(fonts.match("DejaVu Serif", 400, false), std::nullopt);
    ASSERT_EQ(fonts.load_font_data(dejavu("DejaVuSerif.ttf")).size(), 1u);
    EXPECT_EQ(fonts.match("DejaVu Serif", 400, false), FaceId{0});
}

TEST(FontSystem, CollectionsYieldEveryFaceOfOneSource) {
    FontSystem fonts;
    const auto faces = fonts.load_font_data(collection({dejavu("DejaVuSans.ttf"), dejavu("DejaVuSerif-Bold.ttf")}));
    ASSERT_EQ(faces.size(), 2u);
    EXPECT_EQ(fonts.face(faces[0]).families, std::vector<std::string>{"DejaVu Sans"});
    EXPECT_EQ(fonts.face(faces[1]).families, std::vector<std::string>{"DejaVu Serif"});
    // index_in_source tells the faces of one file apart, while both share source 0.
    EXPECT_EQ(fonts.face(faces[1]).index_in_source, 1u);
    EXPECT_EQ(fonts.face(faces[1]).source, 0u);
    EXPECT_EQ(fonts.match("DejaVu Serif", 700, false), faces[1]);
}

TEST(FontSystem, DamagedSourcesYieldNoFaces) {
    const std::vector<std::uint8_t> sans = dejavu("DejaVuSans.ttf");
    const std::vector<std::uint8_t> both = collection({sans, dejavu("DejaVuSerif.ttf")});

    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::size_t faces;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}, 0});
    cases.push_back({"not a font", std::vector<std::uint8_t>(4096, 0x5A), 0});
    cases.push_back({"cut in half", std::vector<std::uint8_t>(sans.begin(), sans.begin() + sans.size() / 2), 0});
    cases.push_back({"cut by one byte", std::vector<std::uint8_t>(sans.begin(), sans.end() - 1), 0});
    cases.push_back({"directory only", std::vector<std::uint8_t>(sans.begin(), sans.begin() + 200), 0});
    // Fonts are appended in order, so the lost 1000 bytes belong to the second one. The first face
    // is still whole and must load, hence one face and not zero.
    cases.push_back({"second face of a collection cut", std::vector<std::uint8_t>(both.begin(), both.end() - 1000), 1});
    std::vector<std::uint8_t> huge_table = sans;
    // 12 skips the file header and 8 the first record's tag and checksum. The value is close to
    // the 32-bit limit, so it also exercises an offset plus length that would overflow 32 bits.
    write_u32(huge_table, 12 + 8, 0xFFFFFF00);  // first table's offset far past the end
    cases.push_back({"table offset outside the file", huge_table, 0});

    // Not const, because each case's bytes are moved into the load call. A fresh FontSystem per
    // case makes face_count() count that case alone.
    for (Case& c : cases) {
        FontSystem fonts;
        EXPECT_EQ(fonts.load_font_data(std::move(c.bytes)).size(), c.faces) << c.what;
        EXPECT_EQ(fonts.face_count(), c.faces) << c.what;
    }
}

TEST(FontSystem, FontsWithoutSfntTablesAreNamedByTheirFormat) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::optional<std::string> format;
    };
    const std::vector<std::uint8_t> sans = dejavu("DejaVuSans.ttf");
    // No format is reported in two different situations: for sfnt data, whether whole or cut, and
    // for bytes that are no font at all.
    const Case cases[] = {
        {"Type 1", quillon_test::type1_font(), "Type 1"},
        {"BDF", quillon_test::bdf_font(), "BDF"},
        {"TrueType", sans, std::nullopt},
        {"TrueType cut in half", std::vector<std::uint8_t>(sans.begin(), sans.begin() + sans.size() / 2), std::nullopt},
        {"not a font", std::vector<std::uint8_t>(4096, 0x5A), std::nullopt},
        {"empty", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        FontSystem fonts;
        EXPECT_EQ(fonts.unread_font_format(c.bytes), c.format) << c.what;
        if (c.format) {
            // FreeType reads it, but no face of it can be shaped.
            EXPECT_TRUE(fonts.inspect_font_data(c.bytes).empty()) << c.what;
            EXPECT_TRUE(fonts.load_font_data(c.bytes).empty()) << c.what;
        }
    }
}

TEST(FontSystem, AVariableFontRegistersItsNamedInstances) {
    FontSystem fonts;
    const auto faces = fonts.load_font_data(inter("Inter-roman.var.ttf"));
    // The default instance (Regular), then every named instance that differs from it.
    std::vector<std::uint16_t> weights;
    // Named instances count from 1 and 0 means the default. Instance 4 is missing from the
    // expected list because it is the Regular, already registered as 0.
    std::vector<std::uint32_t> instances;
    for (const FaceId id : faces) {
        const FaceInfo& face = fonts.face(id);
        EXPECT_EQ(face.families, std::vector<std::string>{"Inter"});
        EXPECT_FALSE(face.italic);
        EXPECT_EQ(face.named_instances, 9u);
        weights.push_back(face.weight);
        instances.push_back(face.instance);
    }
    EXPECT_EQ(weights, (std::vector<std::uint16_t>{400, 100, 200, 300, 500, 600, 700, 800, 900}));
    EXPECT_EQ(instances, (std::vector<std::uint32_t>{0, 1, 2, 3, 5, 6, 7, 8, 9}));
    // Inspecting must report as many faces as loading registers, without the caller having to
    // load.
    EXPECT_EQ(fonts.inspect_font_data(inter("Inter-roman.var.ttf")).size(), faces.size());

    // Bold is the Bold instance, not the regular one emboldened: no synthetic flag, and
    // HarfBuzz shapes with the instance's wider advances.
    const FaceId bold = fonts.match("Inter", 700, false).value();
    EXPECT_EQ(fonts.face(bold).instance, 7u);
    LaidOutText regular_text, bold_text;
    fonts.layout("Hamburgefonstiv", {.family = "Inter", .font_size = 32, .line_height = 40}, regular_text);
    fonts.layout("Hamburgefonstiv", {.family = "Inter", .font_size = 32, .line_height = 40, .weight = 700}, bold_text);
    for (const LayoutGlyph& glyph : bold_text.glyphs) {
        EXPECT_EQ(glyph.face, bold);
        EXPECT_EQ(glyph.flags, 0);
    }
    // The two percent margin demands a clear difference in advances, beyond rounding.
    EXPECT_GT(bold_text.width, regular_text.width * 1.02f);
    // FreeType draws the instance's outlines: a heavier glyph.
    const auto coverage = [&](const LayoutGlyph& glyph) {
        // Sums the image's bytes as a measure of ink, or gives 0 without an image. The 0u start
        // value makes the sum unsigned int, and the size is passed as the bit pattern of 32.0f,
        // the size laid out above.
        GlyphRasterizer rasterizer;
        const auto image = rasterizer.rasterize(
            fonts, {.face = glyph.face, .glyph_id = glyph.glyph_id, .size_bits = std::bit_cast<std::uint32_t>(32.0f)});
        return image ? std::accumulate(image->data.begin(), image->data.end(), 0u) : 0u;
    };
    // Compares the same letter H in both weights and asks for over a quarter more ink, in integer
    // arithmetic.
    EXPECT_GT(coverage(bold_text.glyphs[0]), coverage(regular_text.glyphs[0]) * 5 / 4);
}

TEST(FontSystem, ASlantAxisMakesItalicInstances) {
    FontSystem fonts;
    const auto faces = fonts.load_font_data(inter("Inter.var.ttf"));
    // Nine weights, each upright and slanted. The default coincides with one of them and adds no
    // nineteenth face.
    EXPECT_EQ(faces.size(), 18u);
    const FaceId bold_italic = fonts.match("Inter", 700, true).value();
    EXPECT_TRUE(fonts.face(bold_italic).italic);
    EXPECT_EQ(fonts.face(bold_italic).weight, 700);
    LaidOutText out;
    fonts.layout("Hi", {.family = "Inter", .font_size = 16, .line_height = 20, .weight = 700, .italic = true}, out);
    EXPECT_EQ(out.glyphs.at(0).face, bold_italic);
    // Zero flags mean the slant comes from the instance and is not synthesized on top of it.
    EXPECT_EQ(out.glyphs.at(0).flags, 0);
    EXPECT_FALSE(fonts.face(fonts.match("Inter", 400, false).value()).italic);
}

TEST(FontSystem, MovedSystemsKeepTheirFaces) {
    FontSystem fonts;
    ASSERT_EQ(fonts.load_font_data(dejavu("DejaVuSans.ttf")).size(), 1u);
    FontSystem moved = std::move(fonts);
    EXPECT_EQ(moved.face_count(), 1u);
    // Besides the count, the id must still be 0 after the move, since callers may hold ids from
    // before it. The moved-from object is not used again.
    EXPECT_EQ(moved.match("DejaVu Sans", 400, false), FaceId{0});
    EXPECT_EQ(moved.locale(), "en-US");
}

}  // namespace
}  // namespace quillon_text
