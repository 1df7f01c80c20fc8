/*
 * Exercises the path from font files to placed glyph quads: a font is loaded through an asset
 * source, a request is checked and laid out, and each glyph image is cached in the text system and
 * stored as an atlas texture. The fixture shares one text system and one atlas, so a test sees
 * both sides of the cache, its entries and the textures they hold. Starting a frame moves the
 * stamp that cache entries are given and may trim old ones, so the cache tests depend on the order
 * of filling and frame starts. The last tests cover how a font definition is read and registered.
 */
#include "quillon_render/text.hpp"

#include "quillon_render/registration.hpp"
#include "render_fixture.hpp"

#include "quillon_test/font_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>

namespace quillon_render::text {
namespace {

using atlas::TextureAtlas;
using atlas::TextureHandle;
using testing::build_component;
using testing::build_error;
using testing::dejavu;
using testing::MemorySource;

constexpr float INF = std::numeric_limits<float>::infinity();
constexpr float NOT_A_NUMBER = std::numeric_limits<float>::quiet_NaN();
// One message serves all the numeric checks, so the request table can't tell from it which number
// was refused; the case label does that.
constexpr std::string_view INVALID = "text size, line height, width, letter spacing or raster scale is invalid";
constexpr std::string_view ALPHABET = "abcdefghijklmnopqrstuvwxyz";

/// Serves one file of a given size through its size and bounded reads only, keeping what a
/// read asked for.
class BoundedSource final : public quillon_vfs::AssetSource {
public:
    explicit BoundedSource(quillon::Bytes bytes) : bytes_(std::move(bytes)) {}
    // ADD_FAILURE marks the test as failed without leaving the function, so a value still has to
    // be returned.
    quillon::Expected<quillon::Bytes, quillon_vfs::VfsError> read(std::string_view) const override {
        ADD_FAILURE() << "font files must be read with a bound";
        return bytes_;
    }
    quillon::Expected<quillon::Bytes, quillon_vfs::VfsError> read_at_most(std::string_view,
                                                                          std::size_t max_bytes) const override {
        asked = max_bytes;
        // Clamped to the file's length, since a bound larger than the file must not move the end
        // past the buffer.
        return quillon::Bytes(bytes_.begin(), bytes_.begin() + std::min(max_bytes, bytes_.size()));
    }
    quillon::Expected<std::uint64_t, quillon_vfs::VfsError> file_size(std::string_view) const override {
        return bytes_.size();
    }
    quillon::Expected<std::vector<std::string>, quillon_vfs::VfsError> list(std::string_view) const override {
        return std::vector<std::string>{};
    }
    // Mutable because the read methods are const; it stays 0 as long as no bounded read has
    // happened.
    mutable std::size_t asked = 0;

private:
    quillon::Bytes bytes_;
};

// Released slots can stay in the atlas's list, so its length would overstate the count.
std::size_t live_textures(const TextureAtlas& atlas) {
    return static_cast<std::size_t>(std::count_if(atlas.textures().begin(), atlas.textures().end(),
                                                  [](const atlas::TextureSlot& slot) { return slot.live(); }));
}

class TextSystemTest : public ::testing::Test {
protected:
    // Fills the source with usable fonts and with files that have to be refused, each under its
    // own path; no font is loaded yet, so a test chooses what its text system knows.
    TextSystemTest() {
        vfs_.add("fonts/sans.ttf", dejavu("DejaVuSans.ttf"))
            .add("fonts/bold.ttf", dejavu("DejaVuSans-Bold.ttf"))
            .add("fonts/serif.ttf", dejavu("DejaVuSerif.ttf"));
        quillon::Bytes cut = dejavu("DejaVuSans.ttf");
        // Keeps the first third of a real font: it begins like one, but the data after the cut is
        // gone.
        cut.resize(cut.size() / 3);
        vfs_.add("fonts/cut.ttf", std::move(cut)).add_text("fonts/notes.txt", "not a font");
        vfs_.add("fonts/type1.pfa", quillon_test::type1_font("DejaVu Sans"))
            .add("fonts/bitmap.bdf", quillon_test::bdf_font());
    }

    void load(TextSystem& text, std::string_view family = "DejaVu Sans", std::string_view path = "fonts/sans.ttf") {
        auto loaded = load_font_file(text, vfs_, FontDef{std::string(family), std::string(path)});
        // A failed assertion returns from this helper only; the calling test goes on with the font
        // not loaded.
        ASSERT_TRUE(loaded.has_value()) << loaded.error().to_string();
    }

    // A valid request at 16 units with a 20-unit line; tests change single fields of it, so a
    // refusal comes from the changed field.
    static TextRequest request(std::string_view text) {
        return TextRequest{.text = text, .family = "DejaVu Sans", .size = 16, .line_height = 20};
    }

    std::string layout_error(const TextRequest& r) {
        auto laid = layout_text(text_, atlas_, r);
        // Success becomes "ok", so one table can hold accepted and refused requests side by side.
        return laid ? std::string("ok") : laid.error().to_string();
    }

    /// Lays the alphabet out at sizes never used before until `text_` caches `count` glyphs.
    void fill_cache(std::size_t count) {
        // The count is a total, not an addition. Letters are distinct within the alphabet and the
        // size is new in each pass, so a pass adds 26 entries, or one when fewer than 26 are
        // missing. From empty to 3000 that takes 115 alphabets, 2990 entries, and then ten single
        // letters.
        while (text_.glyphs().size() < count) {
            const std::size_t missing = count - text_.glyphs().size();
            TextRequest r = request(missing >= ALPHABET.size() ? ALPHABET : std::string_view("a"));
            // Steps of 1/64 keep the glyphs small while still giving each pass its own cache keys.
            r.size = 4.0f + static_cast<float>(next_size_++) / 64.0f;
            // Leaves the loop on a failed layout, which would otherwise add nothing and never end.
            ASSERT_TRUE(layout_text(text_, atlas_, r).has_value());
        }
        ASSERT_EQ(text_.glyphs().size(), count);
    }

    // Counts cache entries by the frame that last used them, which shows which frames a trim took
    // from.
    std::map<std::uint64_t, std::size_t> entries_by_stamp() const {
        std::map<std::uint64_t, std::size_t> stamps;
        for (const auto& [key, entry] : text_.glyphs()) ++stamps[entry.last_used];
        return stamps;
    }

    MemorySource vfs_;
    TextSystem text_;
    TextureAtlas atlas_ = TextureAtlas::with_defaults();
    // Kept across calls to fill_cache, so a later call in the same test does not hit sizes that
    // are already cached.
    int next_size_ = 0;
};

TEST_F(TextSystemTest, StartsEmptyAndRefusesEveryFamily) {
    EXPECT_TRUE(text_.families().empty());
    EXPECT_EQ(text_.next_glyph(), 0u);
    EXPECT_EQ(text_.frame(), 0u);
    EXPECT_EQ(text_.cache_limit(), 8192u);
    EXPECT_EQ(text_.evictions(), 0u);
    // The generic sans-serif name is set even though no face is loaded to provide it.
    EXPECT_EQ(text_.fonts().sans_serif_family(), "Noto Sans");
    EXPECT_EQ(layout_error(request("Hello")), "font family 'DejaVu Sans' is not loaded");
}

TEST_F(TextSystemTest, LoadsFontFilesAndReportsEachRefusal) {
    // Loaded first, so "DejaVu Sans" is already known when the bad files are tried; their refusals
    // must come from the files themselves.
    load(text_);
    EXPECT_TRUE(text_.has_family("DejaVu Sans"));

    struct Case {
        const char* family;
        const char* path;
        const char* error;
    };
    const Case cases[] = {
        {"DejaVu Sans", "fonts/missing.ttf", "font 'fonts/missing.ttf': VFS 'fonts/missing.ttf': file not found"},
        {"DejaVu Sans", "fonts/cut.ttf", "font 'fonts/cut.ttf': no usable faces"},
        {"DejaVu Sans", "fonts/notes.txt", "font 'fonts/notes.txt': no usable faces"},
        // Of the family asked for, but of a format that cannot be shaped.
        {"DejaVu Sans", "fonts/type1.pfa",
         "font 'fonts/type1.pfa' is a Type 1 font, not a TrueType, OpenType or WOFF font"},
        {"DejaVu Sans", "fonts/bitmap.bdf",
         "font 'fonts/bitmap.bdf' is a BDF font, not a TrueType, OpenType or WOFF font"},
        {"Noto Sans", "fonts/serif.ttf",
         "font 'fonts/serif.ttf' does not provide family 'Noto Sans'; it provides 'DejaVu Serif'"},
    };
    for (const Case& c : cases) {
        auto loaded = load_font_file(text_, vfs_, FontDef{c.family, c.path});
        ASSERT_FALSE(loaded.has_value()) << c.path;
        EXPECT_EQ(loaded.error().to_string(), c.error);
    }
    // A refused file registers nothing: the serif file's faces did not stay.
    const std::size_t faces = text_.fonts().face_count();
    EXPECT_FALSE(text_.has_family("DejaVu Serif"));
    EXPECT_EQ(text_.families(), (std::set<std::string, std::less<>>{"DejaVu Sans"}));
    // The family is checked against the file's own faces, whatever was loaded before: a
    // serif family over the bold sans file is refused also once the serif file is loaded.
    EXPECT_TRUE(load_font_file(text_, vfs_, FontDef{"DejaVu Serif", "fonts/serif.ttf"}).has_value());
    // Taken as the baseline for the refused bold file, whose faces must not remain registered.
    const std::size_t with_serif = text_.fonts().face_count();
    EXPECT_GT(with_serif, faces);
    auto wrong_file = load_font_file(text_, vfs_, FontDef{"DejaVu Serif", "fonts/bold.ttf"});
    ASSERT_FALSE(wrong_file.has_value());
    EXPECT_EQ(wrong_file.error().to_string(),
              "font 'fonts/bold.ttf' does not provide family 'DejaVu Serif'; it provides 'DejaVu Sans'");
    EXPECT_EQ(text_.fonts().face_count(), with_serif);
    // The same file is accepted under the family it does provide, adding to a family that is
    // already loaded.
    EXPECT_TRUE(load_font_file(text_, vfs_, FontDef{"DejaVu Sans", "fonts/bold.ttf"}).has_value());
}

TEST_F(TextSystemTest, AVariableFontGivesItsRealBold) {
    vfs_.add("fonts/inter.ttf", testing::inter("Inter-roman.var.ttf"));
    auto refused = load_font_file(text_, vfs_, FontDef{"Roboto", "fonts/inter.ttf"});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().to_string(),
              "font 'fonts/inter.ttf' does not provide family 'Roboto'; it provides 'Inter'");
    // Capturing starts after the refused load, so the lines checked belong to the successful one.
    testing::LogCapture log;
    ASSERT_TRUE(load_font_file(text_, vfs_, FontDef{"Inter", "fonts/inter.ttf"}).has_value());
    EXPECT_TRUE(log.lines.empty());
    // Bold text is drawn with the Bold instance's glyphs, not emboldened regular ones.
    TextRequest bold = request("Bold");
    bold.family = "Inter";
    bold.bold = true;
    ASSERT_TRUE(layout_text(text_, atlas_, bold).has_value());
    // With an empty cache the loop below would pass without checking anything.
    ASSERT_FALSE(text_.glyphs().empty());
    for (const auto& [key, entry] : text_.glyphs()) {
        // The key names the face that was rasterised: weight 700 shows the bold one was chosen,
        // and flags of 0 that no synthetic style was added.
        EXPECT_EQ(text_.fonts().face(key.face).weight, 700);
        EXPECT_EQ(key.flags, 0);
    }
}

TEST_F(TextSystemTest, FontFilesUpTo32MiBAreReadWithABoundLargerOnesNotAtAll) {
    quillon::Bytes font = dejavu("DejaVuSans.ttf");
    font.resize(MAX_FONT_FILE_BYTES, 0);  // trailing bytes after the tables are allowed
    // Copies the bytes, because the font is grown by one byte and used again below.
    BoundedSource exact(font);
    EXPECT_TRUE(load_font_file(text_, exact, FontDef{"DejaVu Sans", "big.ttf"}).has_value());
    // Asking for one byte more than the limit lets a file of exactly the limit be told from a
    // longer one.
    EXPECT_EQ(exact.asked, MAX_FONT_FILE_BYTES + 1);

    font.push_back(0);
    BoundedSource over(std::move(font));
    auto refused = load_font_file(text_, over, FontDef{"DejaVu Sans", "big.ttf"});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().to_string(), "font 'big.ttf' exceeds 32 MiB");
    EXPECT_EQ(over.asked, 0u);  // refused from its size, nothing read
}

// The numbers are checked first, then the text length, then the family; the cases with two faults
// pin this order by the error that wins.
TEST_F(TextSystemTest, RequestsAreCheckedInOrder) {
    load(text_);
    struct Case {
        const char* what;
        TextRequest request;
        std::string_view error;
    };
    // Applies one change to a fresh valid request, so cases do not affect each other.
    auto with = [](auto change) {
        TextRequest r = request("Hi");
        change(r);
        return r;
    };
    // Both lengths count bytes; the limit itself is still accepted.
    const std::string longest(MAX_TEXT_BYTES, 'x');
    const std::string too_long(MAX_TEXT_BYTES + 1, 'x');
    const Case cases[] = {
        {"size 512", with([](TextRequest& r) { r.size = 512; }), "ok"},
        {"size 512.5", with([](TextRequest& r) { r.size = 512.5f; }), INVALID},
        {"size 0", with([](TextRequest& r) { r.size = 0; }), INVALID},
        {"size -1", with([](TextRequest& r) { r.size = -1; }), INVALID},
        {"size inf", with([](TextRequest& r) { r.size = INF; }), INVALID},
        {"size nan", with([](TextRequest& r) { r.size = NOT_A_NUMBER; }), INVALID},
        {"line height 0", with([](TextRequest& r) { r.line_height = 0; }), INVALID},
        {"line height inf", with([](TextRequest& r) { r.line_height = INF; }), INVALID},
        {"raster scale 16", with([](TextRequest& r) { r.raster_scale = 16; }), "ok"},
        {"raster scale 16.01", with([](TextRequest& r) { r.raster_scale = 16.01f; }), INVALID},
        {"raster scale 0", with([](TextRequest& r) { r.raster_scale = 0; }), INVALID},
        {"letter spacing -2", with([](TextRequest& r) { r.letter_spacing = -2; }), "ok"},
        {"letter spacing inf", with([](TextRequest& r) { r.letter_spacing = INF; }), INVALID},
        {"letter spacing nan", with([](TextRequest& r) { r.letter_spacing = NOT_A_NUMBER; }), INVALID},
        {"width 0.5", with([](TextRequest& r) { r.width = 0.5f; }), "ok"},
        {"width 0", with([](TextRequest& r) { r.width = 0.0f; }), INVALID},
        {"width -3", with([](TextRequest& r) { r.width = -3.0f; }), INVALID},
        {"width nan", with([](TextRequest& r) { r.width = NOT_A_NUMBER; }), INVALID},
        {"64 KiB", with([&](TextRequest& r) { r.text = longest; }), "ok"},
        {"64 KiB + 1", with([&](TextRequest& r) { r.text = too_long; }), "text exceeds 64 KiB"},
        {"too long and bad size", with([&](TextRequest& r) {
             r.text = too_long;
             r.size = 0;
         }),
         INVALID},
        {"unknown family", with([](TextRequest& r) { r.family = "DejaVu Serif"; }),
         "font family 'DejaVu Serif' is not loaded"},
        {"too long and unknown family", with([&](TextRequest& r) {
             r.text = too_long;
             r.family = "Nope";
         }),
         "text exceeds 64 KiB"},
    };
    for (const Case& c : cases) EXPECT_EQ(layout_error(c.request), c.error) << c.what;
}

TEST_F(TextSystemTest, QuadsAreTheGlyphImagesInLayoutUnits) {
    load(text_);
    // The raster scale changes only the images: the advances, height and baseline expected below
    // are the same for the three scales.
    for (const float scale : {1.0f, 2.0f, 3.5f}) {
        TextRequest r = request("Hello");
        r.raster_scale = scale;
        const TextLayout laid = layout_text(text_, atlas_, r).value();
        ASSERT_EQ(laid.glyphs.size(), 5u) << scale;
        // The advances of H, e, l, l and o add up to 5191 font units; at size 16 with 2048 units
        // per em that is about 40.55.
        EXPECT_NEAR(laid.width, (1540 + 1260 + 569 + 569 + 1253) * 16 / 2048.0f, 1e-4);  // DejaVu Sans advances
        EXPECT_FLOAT_EQ(laid.height, 20);
        // Ascent and descent take (1901 + 483) × 16 / 2048 = 18.625 of the 20 units. Half of the
        // remaining 1.375 goes above, so the baseline is 0.6875 + 14.852 ≈ 15.54.
        EXPECT_NEAR(laid.baseline, (20 - (1901 + 483) * 16 / 2048.0f) / 2 + 1901 * 16 / 2048.0f, 1e-4);
        // Starts left of the line, so the first quad may sit at x = 0 and still pass the
        // rising-order check.
        float previous_x = -1;
        for (const GlyphQuad& quad : laid.glyphs) {
            const auto size = atlas_.texture_size(quad.texture).value();
            // The image is made in raster pixels, so dividing by the scale gives layout units; a
            // 3.5 scale can give fractional sizes.
            EXPECT_FLOAT_EQ(quad.width, static_cast<float>(size.first) / scale);
            EXPECT_FLOAT_EQ(quad.height, static_cast<float>(size.second) / scale);
            // Every image edge falls on a whole raster pixel.
            EXPECT_FLOAT_EQ(quad.x * scale, std::round(quad.x * scale));
            EXPECT_FLOAT_EQ(quad.y * scale, std::round(quad.y * scale));
            EXPECT_GT(quad.x, previous_x);
            previous_x = quad.x;
            // Glyph tops sit between the line's top and its baseline.
            EXPECT_GE(quad.y, 0.0f);
            EXPECT_LE(quad.y, laid.baseline);
        }
        // "l" stands on the baseline: its image ends there, within a raster pixel.
        EXPECT_NEAR(laid.glyphs[2].y + laid.glyphs[2].height, laid.baseline, 1.0f / scale + 1e-4f);
    }
}

TEST_F(TextSystemTest, GlyphTexturesAreWhiteCoverageNamedInOrder) {
    load(text_);
    const TextLayout laid = layout_text(text_, atlas_, request("HH")).value();
    ASSERT_EQ(laid.glyphs.size(), 2u);
    // The second H may fall on another subpixel position and need its own image, so one or two
    // textures are both right, depending on whether the quads share a handle.
    EXPECT_EQ(text_.next_glyph(), laid.glyphs[0].texture == laid.glyphs[1].texture ? 1u : 2u);
    EXPECT_EQ(atlas_.texture_handle("glyph:0"), laid.glyphs[0].texture);
    const atlas::TextureSlot& slot = atlas_.textures().at(laid.glyphs[0].texture.index);
    bool opaque = false;
    // Four bytes per pixel: the colour stays white even where coverage is zero, and only the alpha
    // byte carries the glyph's shape.
    for (std::size_t i = 0; i < slot.pixels.size(); i += 4) {
        EXPECT_EQ(slot.pixels[i], 255);
        EXPECT_EQ(slot.pixels[i + 1], 255);
        EXPECT_EQ(slot.pixels[i + 2], 255);
        // At least one pixel must be fully covered, which an image left blank would not give.
        opaque = opaque || slot.pixels[i + 3] == 255;
    }
    EXPECT_TRUE(opaque);
}

TEST_F(TextSystemTest, GlyphsAreRasterisedOnceAndBlankOnesGetNoTexture) {
    load(text_);
    const TextLayout first = layout_text(text_, atlas_, request("a a")).value();
    EXPECT_EQ(first.glyphs.size(), 2u);  // the space has no quad
    const std::uint64_t textures = text_.next_glyph();
    const std::uint64_t rasterized = text_.rasterized();
    const std::size_t entries = text_.glyphs().size();
    // The space has a cache entry without a texture, so the next layout finds it there and need
    // not try to rasterise it again.
    const auto blank = std::count_if(text_.glyphs().begin(), text_.glyphs().end(),
                                     [](const auto& item) { return !item.second.texture; });
    EXPECT_EQ(blank, 1);

    const TextLayout second = layout_text(text_, atlas_, request("a a")).value();
    // Equal quads include equal texture handles, so the second layout reuses the images as well as
    // the positions.
    EXPECT_EQ(second.glyphs, first.glyphs);
    EXPECT_EQ(text_.next_glyph(), textures);
    EXPECT_EQ(text_.rasterized(), rasterized);
    EXPECT_EQ(text_.glyphs().size(), entries);
}

TEST_F(TextSystemTest, RequestFieldsReachTheLayout) {
    load(text_);
    // A second face of the same family, so the bold request below has a real bold to choose.
    load(text_, "DejaVu Sans", "fonts/bold.ttf");
    const float plain = layout_text(text_, atlas_, request("Hello")).value().width;

    TextRequest bold = request("Hello");
    bold.bold = true;
    EXPECT_GT(layout_text(text_, atlas_, bold).value().width, plain + 1);

    TextRequest spaced = request("Hello");
    spaced.letter_spacing = 2;
    // Five letters at 2 units each add 10, so the spacing after the last letter counts towards the
    // width too.
    EXPECT_NEAR(layout_text(text_, atlas_, spaced).value().width, plain + 10, 1e-3);

    TextRequest wrapped = request("Hello Hello");
    // Wide enough for one "Hello" but not for two, so the text breaks at the space into two lines
    // of 20 units.
    wrapped.width = plain + 1;
    const TextLayout two = layout_text(text_, atlas_, wrapped).value();
    EXPECT_FLOAT_EQ(two.height, 40);
    // The space at the break does not widen the first line.
    EXPECT_NEAR(two.width, plain, 1e-4);

    // Codes 1 centre, 2 right, 3 left; 0 follows the text's direction.
    auto first_x = [&](std::string_view text, std::uint8_t align) {
        TextRequest r = request(text);
        r.width = 200;
        r.align = align;
        return layout_text(text_, atlas_, r).value().glyphs.at(0).x;
    };
    const float left = first_x("Hello", 3);
    EXPECT_FLOAT_EQ(first_x("Hello", 0), left);
    // Quads start on whole pixels; the pen's fraction is in the image's subpixel bin.
    EXPECT_NEAR(first_x("Hello", 1) - left, (200 - plain) / 2, 1.0f);
    EXPECT_NEAR(first_x("Hello", 2) - left, 200 - plain, 1.0f);
    const std::string hebrew = "\u05E9\u05DC\u05D5\u05DD";
    EXPECT_GT(first_x(hebrew, 0), 150);  // right to left: placed at the right
    // Explicit left alignment overrides the direction, so the same text moves to the left edge.
    EXPECT_LT(first_x(hebrew, 3), 5);
}

TEST_F(TextSystemTest, TrimsTheOldestUnusedEntriesDownToThreeQuarters) {
    load(text_);
    fill_cache(3000);  // frame 0
    text_.begin_frame(atlas_);
    fill_cache(7000);  // frame 1
    text_.begin_frame(atlas_);
    // The totals 3000, 7000 and 9000 add 3000, 4000 and 2000 entries. Starting frame 2 trimmed
    // nothing, as 7000 is below the limit of 8192.
    fill_cache(9000);  // frame 2
    EXPECT_EQ(entries_by_stamp(), (std::map<std::uint64_t, std::size_t>{{0, 3000}, {1, 4000}, {2, 2000}}));
    const std::size_t textures = live_textures(atlas_);
    EXPECT_EQ(text_.evictions(), 0u);

    text_.begin_frame(atlas_);
    EXPECT_EQ(text_.frame(), 3u);
    // Three quarters of 8192 is 6144, and 9000 − 6144 = 2856. Frame 0 holds 3000 entries, so 144
    // of them survive and the later frames lose nothing.
    EXPECT_EQ(text_.glyphs().size(), 6144u);  // 2856 removed, all from frame 0
    EXPECT_EQ(entries_by_stamp(), (std::map<std::uint64_t, std::size_t>{{0, 144}, {1, 4000}, {2, 2000}}));
    EXPECT_EQ(live_textures(atlas_), textures - 2856);
    // This counts trims, not the glyphs they remove.
    EXPECT_EQ(text_.evictions(), 1u);
    // The surviving entries must still point to live textures; a trim that released the wrong ones
    // would leave stale handles here.
    for (const auto& [key, entry] : text_.glyphs()) EXPECT_TRUE(atlas_.texture_size(*entry.texture).has_value());
}

TEST_F(TextSystemTest, NeverTrimsGlyphsUsedInTheLastFrame) {
    load(text_);
    fill_cache(9000);
    text_.begin_frame(atlas_);  // every entry was used in the frame just finished
    EXPECT_EQ(text_.glyphs().size(), 9000u);
    EXPECT_EQ(text_.evictions(), 0u);
    text_.begin_frame(atlas_);  // now none was
    // Being over the limit is not enough the first time: 9000 entries stay because the finished
    // frame used them. After a frame without any text they are free to go, down to three quarters.
    EXPECT_EQ(text_.glyphs().size(), 6144u);
    EXPECT_EQ(text_.evictions(), 1u);
}

TEST_F(TextSystemTest, TrimsOnlyAboveTheLimit) {
    load(text_);
    fill_cache(8192);
    text_.begin_frame(atlas_);
    text_.begin_frame(atlas_);
    // Exactly at the limit nothing is removed, even though the entries went unused for a whole
    // frame.
    EXPECT_EQ(text_.glyphs().size(), 8192u);
    EXPECT_EQ(text_.evictions(), 0u);
    // Adds a single entry, one over the limit, which is enough to remove 8193 − 6144 = 2049.
    fill_cache(8193);
    text_.begin_frame(atlas_);
    text_.begin_frame(atlas_);
    EXPECT_EQ(text_.glyphs().size(), 6144u);
    // The two frame starts count one trim between them, since 6144 entries are no longer over the
    // limit.
    EXPECT_EQ(text_.evictions(), 1u);
}

TEST_F(TextSystemTest, ReplaceTakesTheFreshFontsAndReleasesEveryGlyph) {
    load(text_);
    const TextLayout before = layout_text(text_, atlas_, request("Hello")).value();
    text_.begin_frame(atlas_);
    const std::uint64_t next = text_.next_glyph();
    ASSERT_GT(next, 0u);

    TextSystem fresh;
    load(fresh);
    load(fresh, "DejaVu Serif", "fonts/serif.ttf");
    // The fonts come from the fresh system, while the frame number and the glyph counter carry on
    // from the old one.
    text_.replace(atlas_, std::move(fresh));
    EXPECT_TRUE(text_.glyphs().empty());
    EXPECT_EQ(text_.evictions(), 1u);
    EXPECT_EQ(text_.frame(), 1u);
    EXPECT_EQ(text_.next_glyph(), next);
    EXPECT_TRUE(text_.has_family("DejaVu Serif"));
    EXPECT_EQ(live_textures(atlas_), 0u);
    for (const GlyphQuad& quad : before.glyphs) {
        // Layouts made before the replacement hold handles that now fail by name instead of
        // reaching another image.
        EXPECT_EQ(atlas_.texture_size(quad.texture).error().to_string(), "stale texture handle");
    }

    // The same text is rasterised again under new names.
    const TextLayout after = layout_text(text_, atlas_, request("Hello")).value();
    // Numbering goes on from the old counter, so the first new image gets the number that was next
    // before the replacement.
    EXPECT_EQ(atlas_.texture_handle(fmt::format("glyph:{}", next)), after.glyphs.at(0).texture);
    // The same text needs as many images as before, which doubles the counter.
    EXPECT_EQ(text_.next_glyph(), 2 * next);

    // An empty cache releases nothing and still counts.
    TextSystem empty_one;
    TextSystem empty_two;
    text_.replace(atlas_, std::move(empty_one));
    text_.replace(atlas_, std::move(empty_two));
    // One for the replacement that released glyphs and one for each of the two with nothing to
    // release.
    EXPECT_EQ(text_.evictions(), 3u);
    EXPECT_EQ(text_.generation(), 3u);
    // The last replacement brought no fonts, so the families loaded earlier are gone as well.
    EXPECT_FALSE(text_.has_family("DejaVu Sans"));
}

TEST_F(TextSystemTest, AGlyphTooLargeForThePageIsTheAtlasRefusal) {
    // A 64-pixel page with one pixel of padding is small enough for a single large glyph to exceed
    // it, however many pages are free.
    TextureAtlas small = TextureAtlas::create({.page_size = 64, .padding = 1, .max_pages = 4}).value();
    load(text_);
    TextRequest r = request("aW");
    r.size = 40;
    r.raster_scale = 2;  // "a" fits at 80 pixels, "W" does not
    auto laid = layout_text(text_, small, r);
    ASSERT_FALSE(laid.has_value());
    EXPECT_EQ(laid.error().to_string(), "texture 'glyph:1': invalid RGBA dimensions/data or image exceeds atlas page");
    // The refused glyph used the name glyph:1 only in its error; the counter does not move and no
    // entry is cached for it.
    EXPECT_EQ(text_.next_glyph(), 1u);  // the "a" before it stays cached
    EXPECT_EQ(text_.glyphs().size(), 1u);
}

TEST(FontDefTest, ReadsBothFieldsInAnyOrder) {
    // The struct name in front of the parentheses is optional, and the fields are matched by name.
    // Empty strings are accepted at this stage.
    EXPECT_EQ(build_component<FontDef>("FontDef", R"(FontDef(family: "DejaVu Sans", path: "fonts/a.ttf"))").value(),
              (FontDef{"DejaVu Sans", "fonts/a.ttf"}));
    EXPECT_EQ(build_component<FontDef>("FontDef", R"((path: "b.ttf", family: "B"))").value(), (FontDef{"B", "b.ttf"}));
    EXPECT_EQ(build_component<FontDef>("FontDef", R"((family: "", path: ""))").value(), (FontDef{"", ""}));
}

TEST(FontDefTest, IsTheLastRenderKindRegistered) {
    quillon_defs::registry::ComponentRegistry registry;
    ASSERT_TRUE(register_render_def_kinds(registry).has_value());
    const quillon_defs::registry::RegisteredComponent* font = registry.find("FontDef");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->type_path, "quillon_render::text::FontDef");
    // Builds through the registry instead of the reader directly, so the registered name has to
    // lead to the right type.
    auto built = quillon_defs::registry::lookup_registered_component(
        registry, "FontDef", testing::component_entry("FontDef", R"((family: "A", path: "a.ttf"))"), {});
    ASSERT_TRUE(built.has_value());
    EXPECT_EQ(*std::move(built).value().into_any().get<FontDef>(), (FontDef{"A", "a.ttf"}));

    // A second registration is refused by name.
    quillon_defs::registry::ComponentRegistry taken;
    // Takes the name beforehand, so registering the full set collides when it reaches this kind,
    // and the error names it.
    ASSERT_TRUE(quillon_defs::registry::register_def_type<FontDef>(taken, "FontDef").has_value());
    EXPECT_EQ(register_render_def_kinds(taken).error(), "component name 'FontDef' is empty or already registered");
}

TEST(FontDefTest, ReportsTheReadersErrors) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {R"((family: "A"))",
         "[mod demo] defs/a.ron:2:17 (components.FontDef.path): Unexpected missing field named `path` in `FontDef`"},
        {R"((family: "A", path: "a.ttf", size: 3))",
         "[mod demo] defs/a.ron:2:34 (components.FontDef.size): Unexpected field named `size` in `FontDef`, expected "
         "either `family` or `path` instead"},
        {R"(Font(family: "A", path: "a.ttf"))",
         "[mod demo] defs/a.ron:2:5 (components.FontDef): Expected struct `FontDef` but found `Font`"},
        {R"((family: "A", family: "B", path: "a.ttf"))",
         "[mod demo] defs/a.ron:2:19 (components.FontDef): Unexpected duplicate field named `family` in `FontDef`"},
        {R"((family: 1, path: "a.ttf"))", "[mod demo] defs/a.ron:2:14 (components.FontDef.family): Expected string"},
        {R"((family: "A", path: "a.ttf") x)",
         "[mod demo] defs/a.ron:2:34 (components.FontDef): Non-whitespace trailing characters"},
    };
    for (const Case& c : cases) EXPECT_EQ(build_error<FontDef>("FontDef", c.text), c.error) << c.text;
}

}  // namespace
}  // namespace quillon_render::text
