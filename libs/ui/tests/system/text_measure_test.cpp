// Text measurement: through the renderer's text system with a real font, and the cache's
// keys, sharing, alignment blocks, font fallback and failures.
#include "quillon_ui/system/text_measure.hpp"

#include "layout/layout_fixture.hpp"

#include <quillon_render/atlas.hpp>
#include <quillon_vfs/dir_source.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using namespace quillon_ui::system;
using quillon_ui::testing::GridShaper;

// Directory the fixture reads its font from. Tests built on RenderText need DejaVuSans.ttf to be
// installed here.
constexpr const char* DEJAVU = "/usr/share/fonts/truetype/dejavu";

class RenderText : public ::testing::Test {
protected:
    RenderText() {
        auto source = quillon_vfs::DirSource::create(DEJAVU);
        EXPECT_TRUE(source.has_value()) << "fonts-dejavu-core is needed";
        // EXPECT_TRUE records the failure but does not stop, and ASSERT macros cannot be used in a
        // constructor. This return keeps the dereference of source below from running on an error.
        // The test body still runs afterwards, without a font.
        if (!source) return;
        auto loaded = quillon_render::text::load_font_file(text_, **source, {"DejaVu Sans", "DejaVuSans.ttf"});
        EXPECT_TRUE(loaded.has_value());
    }

    // Fixes scale at 1 and leaves bold and italic off, so calls differ only in text, size, wrap
    // width and alignment. All calls in one test share cache_; googletest builds a new fixture for
    // each test, so a test starts with an empty cache.
    quillon::Expected<SharedText, std::string> measure(std::string_view text, float size = 16.0f,
                                                       std::optional<float> max_width = std::nullopt,
                                                       std::uint8_t alignment = 0) {
        TextStyle style{.font_family = "DejaVu Sans", .font_size = size};
        return measure_text(shaper_, cache_, style, text, max_width, 1.0f, alignment, false, false);
    }

    quillon_render::text::TextSystem text_;
    quillon_render::atlas::TextureAtlas atlas_ = quillon_render::atlas::TextureAtlas::with_defaults();
    // Must stay below text_ and atlas_: members are constructed in declaration order and destroyed
    // in reverse, so both exist for the shaper's whole life.
    RenderTextShaper shaper_{text_, atlas_};
    TextCache cache_;
};

TEST_F(RenderText, MeasuresThroughTheTextSystem) {
    auto hello = measure("Hello");
    ASSERT_TRUE(hello.has_value()) << hello.error();
    const MeasuredText& measured = **hello;
    EXPECT_EQ(measured.glyphs.size(), 5u);
    // The width depends on the font's own advances, so only a range is checked. The height is
    // exact: one line at size 16 is 16 * 1.25 = 20.
    EXPECT_GT(measured.width, 30.0f);
    EXPECT_LT(measured.width, 50.0f);
    EXPECT_EQ(measured.height, 20.0f);
    EXPECT_GT(measured.baseline, 10.0f);
    // Measuring also places the glyphs in the atlas, so each glyph's texture must already be known
    // there.
    for (const auto& glyph : measured.glyphs) EXPECT_TRUE(atlas_.texture_size(glyph.texture).has_value());
    EXPECT_EQ(shaper_.generation(), text_.generation());

    // Wrapping at the width of one word gives two lines.
    auto wrapped = measure("Hello Hello", 16.0f, measured.width + 1.0f);
    ASSERT_TRUE(wrapped.has_value());
    EXPECT_EQ((*wrapped)->height, 40.0f);
    // A centred text without a width reports its rounded-up width.
    auto centred = measure("Hello", 16.0f, std::nullopt, 1);
    ASSERT_TRUE(centred.has_value());
    EXPECT_EQ((*centred)->width, std::ceil(measured.width));
}

TEST_F(RenderText, CachesEachWayOfMeasuringOnce) {
    auto first = measure("Score");
    auto again = measure("Score");
    ASSERT_TRUE(first && again);
    // Compares pointers, not contents: the second call must hand out the very object the first one
    // stored.
    EXPECT_EQ(first->get(), again->get());
    EXPECT_EQ(cache_.entry_count, 1u);
    auto larger = measure("Score", 24.0f);
    ASSERT_TRUE(larger.has_value());
    EXPECT_NE(larger->get(), first->get());
    // The cache has two levels: texts is keyed by the string, and each string holds a list of
    // entries for the ways it was measured. entry_count counts the entries, so size 24 raises it
    // to 2 while texts still holds the one key "Score".
    EXPECT_EQ(cache_.entry_count, 2u);
    EXPECT_EQ(cache_.texts.size(), 1u);
    EXPECT_EQ(cache_.texts.at("Score").size(), 2u);
}

TEST_F(RenderText, FailuresAreReturnedAndNotCached) {
    // 70000 bytes is above the limit of 64 * 1024 = 65536. The refusal must leave no trace in the
    // cache, not even an empty list under the string.
    const std::string long_text(70000, 'a');
    auto failed = measure(long_text);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "text exceeds 64 KiB");
    EXPECT_EQ(cache_.entry_count, 0u);
    EXPECT_TRUE(cache_.texts.empty());
    TextStyle unknown{.font_family = "Missing Sans"};
    // measure_text reports an unknown family as an error. The fallback to a default family happens
    // earlier, in make_text_style, which this call bypasses.
    auto missing = measure_text(shaper_, cache_, unknown, "x", std::nullopt, 1.0f, 0, false, false);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "font family 'Missing Sans' is not loaded");
}

TEST(MeasureText, KeysAndAlignment) {
    GridShaper shaper;
    TextCache cache;
    const TextStyle style{.font_family = "Sans"};
    // No wrap width and a width of +0 share an entry.
    auto open = measure_text(shaper, cache, style, "ab", std::nullopt, 1.0f, 0, false, false);
    // The second call differs only in passing 0 where the first passed no width. It must be
    // answered from the cache, which is why the shaper's call count stays at 1.
    auto zero = measure_text(shaper, cache, style, "ab", 0.0f, 1.0f, 0, false, false);
    ASSERT_TRUE(open && zero);
    EXPECT_EQ(open->get(), zero->get());
    EXPECT_EQ(shaper.calls, 1u);
    // Bold, italic, scale, letter spacing and family each make another entry.
    const TextStyle spaced{.font_family = "Sans", .letter_spacing = 1.0f};
    const TextStyle serif{.font_family = "Serif"};
    EXPECT_TRUE(measure_text(shaper, cache, style, "ab", std::nullopt, 1.0f, 0, true, false).has_value());
    EXPECT_TRUE(measure_text(shaper, cache, style, "ab", std::nullopt, 1.0f, 0, false, true).has_value());
    EXPECT_TRUE(measure_text(shaper, cache, style, "ab", std::nullopt, 2.0f, 0, false, false).has_value());
    EXPECT_TRUE(measure_text(shaper, cache, spaced, "ab", std::nullopt, 1.0f, 0, false, false).has_value());
    EXPECT_TRUE(measure_text(shaper, cache, serif, "ab", std::nullopt, 1.0f, 0, false, false).has_value());
    // The entry made first plus the five variations give 6. The shaper was called equally often,
    // so none of the variations was answered from another's entry.
    EXPECT_EQ(cache.entry_count, 6u);
    EXPECT_EQ(shaper.calls, 6u);

    // A centred text of natural width 10.2 is laid out again in a block of 11; with a width of
    // 0.5 it reports 0.5 and is laid out in a block of 1.
    const TextStyle tenths{.font_family = "Sans", .font_size = 16.0f, .letter_spacing = -4.6f};
    auto centred = measure_text(shaper, cache, tenths, "abc", std::nullopt, 1.0f, 1, false, false);
    ASSERT_TRUE(centred.has_value());
    EXPECT_EQ((*centred)->width, 11.0f);
    // last_width and last_align hold the arguments of the shaper's latest call, so they show the
    // second layout, made once the natural width was known.
    EXPECT_EQ(shaper.last_width, 11.0f);
    EXPECT_EQ(shaper.last_align, 1);
    auto narrow = measure_text(shaper, cache, tenths, "abc", 0.5f, 1.0f, 2, false, false);
    ASSERT_TRUE(narrow.has_value());
    // A given width is reported unrounded, but the block handed to the shaper is rounded up: 0.5
    // becomes 1.
    EXPECT_EQ((*narrow)->width, 0.5f);
    EXPECT_EQ(shaper.last_width, 1.0f);
    EXPECT_EQ(shaper.last_align, 2);
}

TEST(MeasureText, LineHeights) {
    GridShaper shaper;
    TextCache cache;
    // An empty text still takes up one line, so its height is a full line height and not 0.
    auto empty = measure_text(shaper, cache, TextStyle{.font_family = "Sans"}, "", std::nullopt, 1.0f, 0, false, false);
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ((*empty)->height, 20.0f);
    auto set = measure_text(shaper, cache, TextStyle{.line_height = 30.0f, .font_family = "Sans"}, "", std::nullopt,
                            1.0f, 0, false, false);
    ASSERT_TRUE(set.has_value());
    EXPECT_EQ((*set)->height, 30.0f);
    // Both texts are empty and differ only in line height, so line height has to be part of the
    // key.
    EXPECT_EQ(cache.entry_count, 2u);
}

TEST(MakeTextStyle, FamiliesAndFallback) {
    GridShaper shaper;
    TextSet diagnostics;
    ComputedStyle style;
    style.font_size = 12.0f;
    style.line_height = 14.0f;
    style.letter_spacing = 0.5f;
    style.font_family = "Serif";
    // The shaper knows "Serif", so the style's own family is kept, the default "Sans" is ignored
    // and no diagnostic is written.
    const TextStyle serif = make_text_style(style, "Sans", shaper, diagnostics);
    EXPECT_EQ(serif.font_family, "Serif");
    EXPECT_EQ(serif.font_size, 12.0f);
    EXPECT_EQ(serif.line_height, 14.0f);
    EXPECT_EQ(serif.letter_spacing, 0.5f);
    EXPECT_TRUE(diagnostics.empty());

    style.font_family = "Fancy";
    // The fallback is taken on each of the three calls, but diagnostics is a set, so the repeated
    // message is held once.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(make_text_style(style, "Sans", shaper, diagnostics).font_family, "Sans");
    EXPECT_EQ(diagnostics, (TextSet{"font family 'Fancy' is not loaded"}));
    // With no family in the style, the default passed in is used directly.
    style.font_family.reset();
    EXPECT_EQ(make_text_style(style, "Sans", shaper, diagnostics).font_family, "Sans");
}

TEST(Fnv1a64, StandardValues) {
    // With no bytes to mix in, the result is the FNV offset basis itself. The value for "a" also
    // pins the order of a round, xor before multiply, which separates FNV-1a from FNV-1.
    EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cull);
}

}  // namespace
