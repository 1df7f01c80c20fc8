/*
 * Checks a texture atlas from registration to packed pages. Registering or releasing a packed
 * texture only leaves work pending; a rebuild then places images, reuses freed cells and repacks
 * from nothing when the page limit leaves no other way, and region lookups are refused until it
 * has run. The packing tests compare exact coordinates, so they fix the placement order and not
 * only that images fit. The registry tests cover handles made of atlas identity, slot index and
 * generation, and the render targets that share this format.
 */
#include "quillon_render/atlas.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace quillon_render::atlas {

// GoogleTest finds PrintTo by argument-dependent lookup, so these overloads stay in the types' own
// namespace. Inside the unnamed namespace below they would not be found, and failure messages
// would lose this text.
void PrintTo(const AtlasRegion& r, std::ostream* os) {
    *os << "{rev " << r.revision << ", page " << r.page << ", " << r.x << ", " << r.y << ", " << r.width << "x"
        << r.height << "}";
}
void PrintTo(const FreeRect& r, std::ostream* os) {
    *os << "{page " << r.page << ", " << r.x << ", " << r.y << ", " << r.width << "x" << r.height << "}";
}
void PrintTo(const DirtyRect& r, std::ostream* os) {
    *os << "{" << r.x << ", " << r.y << ", " << r.width << "x" << r.height << "}";
}

namespace {

// An image whose every pixel is distinct: (seed, x, y, 255).
quillon::Bytes image(std::uint32_t w, std::uint32_t h, std::uint8_t seed = 1) {
    quillon::Bytes pixels(std::size_t(w) * h * 4);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = &pixels[(std::size_t(y) * w + x) * 4];
            p[0] = seed;
            // Only the low 8 bits of x and y are stored, so the pattern repeats every 256 pixels.
            // The tests that read pixels back use small images.
            p[1] = static_cast<std::uint8_t>(x);
            p[2] = static_cast<std::uint8_t>(y);
            p[3] = 255;
        }
    }
    return pixels;
}

// Callers must pass a valid configuration: the check here does not stop the test, and value() is
// called in either case.
TextureAtlas make(std::uint32_t page_size, std::uint32_t padding, std::uint32_t max_pages) {
    auto atlas = TextureAtlas::create({page_size, padding, max_pages});
    EXPECT_TRUE(atlas.has_value());
    return std::move(atlas).value();
}

// Registers without rebuilding, so the texture has no region yet. A failure is recorded with its
// error text, and a default handle is returned so that the test can go on.
TextureHandle add(TextureAtlas& atlas, std::string_view name, std::uint32_t w, std::uint32_t h, std::uint8_t seed = 1) {
    auto handle = atlas.register_texture(name, w, h, image(w, h, seed));
    EXPECT_TRUE(handle.has_value()) << (handle ? "" : handle.error().to_string());
    return handle.value_or(TextureHandle{});
}

// Needs a finished rebuild: while one is pending the lookup is an error, which fails the test and
// yields a default region.
AtlasRegion region(const TextureAtlas& atlas, TextureHandle handle) {
    auto found = atlas.atlas_region(handle);
    EXPECT_TRUE(found.has_value()) << (found ? "" : found.error().to_string());
    return found.value_or(AtlasRegion{});
}

// ASSERT_TRUE returns from this helper only and not from the calling test, so checks after a
// failed rebuild still run. It also needs a function that returns void.
void rebuild_ok(TextureAtlas& atlas) {
    auto done = rebuild_atlas(atlas);
    ASSERT_TRUE(done.has_value()) << done.error().to_string();
}

// Turns a result into text, so that an unexpected success shows up as "ok" in the comparison and
// error() is read only when there is one.
std::string error_of(const quillon::Expected<void, RenderError>& result) {
    return result ? std::string("ok") : result.error().to_string();
}

// ---- configuration and identity ----------------------------------------------------------------

TEST(TextureAtlasTest, ConfigIsCheckedAgainstItsRules) {
    struct Case {
        AtlasConfig config;
        bool accepted;
    };
    // The columns are page size, padding and page limit. Padding below half a page leaves room for
    // an image: 4096 with 2047 leaves 2 pixels, while 8 with 4 leaves none.
    const Case cases[] = {
        {{4, 1, 1}, true},        {{4096, 2047, 64}, true}, {{1024, 1, 16}, true},  {{3, 1, 1}, false},
        {{5, 1, 1}, false},       {{8192, 1, 16}, false},   {{2, 0, 1}, false},     {{8, 4, 1}, false},
        {{1024, 512, 16}, false}, {{1024, 1, 0}, false},    {{1024, 1, 65}, false}, {{0, 0, 1}, false},
    };
    for (const Case& c : cases) {
        auto atlas = TextureAtlas::create(c.config);
        EXPECT_EQ(atlas.has_value(), c.accepted)
            << c.config.page_size << "/" << c.config.padding << "/" << c.config.max_pages;
        if (!atlas) {
            EXPECT_EQ(atlas.error().to_string(),
                      "atlas: expected power-of-two page_size 4..4096, padding < half a page, max_pages 1..64");
        }
    }
}

TEST(TextureAtlasTest, DefaultsAreOneKilopixelPagesWithPaddingOne) {
    // A new atlas has no page and revision 0; both change only with a rebuild that has work.
    const TextureAtlas atlas = TextureAtlas::with_defaults();
    EXPECT_EQ(atlas.config(), (AtlasConfig{1024, 1, 16}));
    EXPECT_NE(atlas.identity(), 0u);
    EXPECT_EQ(atlas.revision(), 0u);
    EXPECT_FALSE(atlas.needs_rebuild());
    EXPECT_TRUE(atlas.pages().empty());
}

// Identities are process-wide, so their start is checked in a process of its own.
TEST(TextureAtlasDeathTest, IdentitiesCountFromOneInAFreshProcess) {
    // The threadsafe style starts the test program again for the child, so its identity counter is
    // untouched by earlier tests. A plain fork would inherit the counter as those tests left it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports through its exit code: 0 when two new atlases got 1 and 2 and the copy
    // kept 2.
    EXPECT_EXIT(
        {
            const TextureAtlas first = TextureAtlas::with_defaults();
            const TextureAtlas second = TextureAtlas::with_defaults();
            const TextureAtlas copy = second;
            std::exit(first.identity() == 1 && second.identity() == 2 && copy.identity() == 2 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// ---- placement -------------------------------------------------------------------------------

TEST(TextureAtlasTest, LargestImageFillsAnEmptyPageExactly) {
    TextureAtlas atlas = TextureAtlas::with_defaults();
    // 1024 less 1 pixel of padding on both sides leaves 1022. The region starts at 1, 1 because it
    // leaves out the padding, while the shelf and the dirty rectangle count it.
    const TextureHandle big = add(atlas, "big", 1022, 1022);
    rebuild_ok(atlas);
    EXPECT_EQ(region(atlas, big), (AtlasRegion{1, 0, 1, 1, 1022, 1022}));
    ASSERT_EQ(atlas.pages().size(), 1u);
    // PageShelf reads as the next free x, the top of the current row and the height of that row.
    EXPECT_EQ(atlas.shelves()[0], (PageShelf{1024, 0, 1024}));
    EXPECT_EQ(atlas.dirty()[0], (DirtyRect{0, 0, 1024, 1024}));
}

TEST(TextureAtlasTest, PacksTallestThenWidestThenByName) {
    TextureAtlas atlas = TextureAtlas::with_defaults();
    // The order of these calls must not matter: a and b tie on size and go by name, and c is
    // widest but lowest, so it comes last. With padding the cells are 12, 12 and 32 wide, which
    // puts them at 0, 12 and 24 and leaves the next free x at 56.
    const TextureHandle b = add(atlas, "b", 10, 20);
    const TextureHandle a = add(atlas, "a", 10, 20);
    const TextureHandle c = add(atlas, "c", 30, 10);
    rebuild_ok(atlas);
    EXPECT_EQ(region(atlas, a), (AtlasRegion{1, 0, 1, 1, 10, 20}));
    EXPECT_EQ(region(atlas, b), (AtlasRegion{1, 0, 13, 1, 10, 20}));
    EXPECT_EQ(region(atlas, c), (AtlasRegion{1, 0, 25, 1, 30, 10}));
    EXPECT_EQ(atlas.shelves()[0], (PageShelf{56, 0, 22}));
}

TEST(TextureAtlasTest, ShelvesStartANewRowWhenTheCurrentOneIsFull) {
    TextureAtlas atlas = make(64, 1, 4);
    // Each image takes a 30 x 30 cell. Two end at x 60; a third would end at 90 and so opens a row
    // at y 30.
    const TextureHandle a = add(atlas, "a", 28, 28);
    const TextureHandle b = add(atlas, "b", 28, 28);
    const TextureHandle c = add(atlas, "c", 28, 28);
    rebuild_ok(atlas);
    EXPECT_EQ(region(atlas, a), (AtlasRegion{1, 0, 1, 1, 28, 28}));
    EXPECT_EQ(region(atlas, b), (AtlasRegion{1, 0, 31, 1, 28, 28}));
    EXPECT_EQ(region(atlas, c), (AtlasRegion{1, 0, 1, 31, 28, 28}));
    EXPECT_EQ(atlas.shelves()[0], (PageShelf{30, 30, 30}));
    // The fourth no longer fits below and opens the second page.
    const TextureHandle d = add(atlas, "d", 40, 40);
    rebuild_ok(atlas);
    // The 42 x 42 cell fits neither beside c (30 + 42 = 72) nor in a new row at y 60, so it goes
    // to page 1. The leading 1 is the texture's own content revision and not the atlas's, which
    // counts rebuilds and is now 2.
    EXPECT_EQ(region(atlas, d), (AtlasRegion{1, 1, 1, 1, 40, 40}));
    EXPECT_EQ(atlas.pages().size(), 2u);
}

TEST(TextureAtlasTest, ImagesAreCopiedWithTheirEdgesExtruded) {
    TextureAtlas atlas = make(8, 1, 1);
    add(atlas, "tile", 2, 2, 9);
    rebuild_ok(atlas);
    const AtlasPage& page = atlas.pages()[0];
    // Each page pixel of the 4 x 4 padded cell repeats the nearest image pixel.
    for (std::uint32_t y = 0; y < 4; ++y) {
        for (std::uint32_t x = 0; x < 4; ++x) {
            const std::uint8_t* p = &page.pixels[(std::size_t(y) * 8 + x) * 4];
            // The image starts at page pixel 1, so page columns 0 and 1 both show image column 0,
            // and columns 2 and 3 show column 1. Rows work the same way.
            const std::uint8_t sx = x < 2 ? 0 : 1;
            const std::uint8_t sy = y < 2 ? 0 : 1;
            EXPECT_EQ(p[0], 9) << x << "," << y;
            EXPECT_EQ(p[1], sx) << x << "," << y;
            EXPECT_EQ(p[2], sy) << x << "," << y;
            EXPECT_EQ(p[3], 255) << x << "," << y;
        }
    }
    // Nothing outside the cell is written.
    for (std::uint32_t y = 0; y < 8; ++y) {
        for (std::uint32_t x = 0; x < 8; ++x) {
            if (x < 4 && y < 4) continue;
            // Image pixels have alpha 255, so a zero alpha is enough to show that nothing was
            // copied here.
            EXPECT_EQ(page.pixels[(std::size_t(y) * 8 + x) * 4 + 3], 0) << x << "," << y;
        }
    }
}

TEST(TextureAtlasTest, ReleasedCellsAreRecycledThroughFreeRectangles) {
    TextureAtlas atlas = make(64, 1, 1);
    const TextureHandle x = add(atlas, "x", 10, 10);
    rebuild_ok(atlas);
    ASSERT_TRUE(atlas.release_texture(x).has_value());
    // The cell returns to the free list in the rebuild, not in the release. The free rectangle is
    // the whole 12 x 12 cell, padding included.
    rebuild_ok(atlas);
    ASSERT_EQ(atlas.free_rects().size(), 1u);
    EXPECT_EQ(atlas.free_rects()[0], (FreeRect{0, 0, 0, 12, 12}));

    const TextureHandle y = add(atlas, "y", 4, 4);
    rebuild_ok(atlas);
    EXPECT_EQ(region(atlas, y), (AtlasRegion{1, 0, 1, 1, 4, 4}));
    ASSERT_EQ(atlas.free_rects().size(), 2u);
    // The new 6 x 6 cell takes the top left corner and the rest is split in two: the right part is
    // as tall as the new cell, and the lower part keeps the full width of 12. The right part comes
    // first in the list.
    EXPECT_EQ(atlas.free_rects()[0], (FreeRect{0, 6, 0, 6, 6}));
    EXPECT_EQ(atlas.free_rects()[1], (FreeRect{0, 0, 6, 12, 6}));
}

TEST(TextureAtlasTest, FreeRectangleChoiceIsTheFirstSmallestThatFits) {
    TextureAtlas atlas = make(128, 0, 1);
    // Three cells on one row: 20 x 20, 10 x 10, 10 x 10 at x 0, 20 and 30.
    const TextureHandle wide = add(atlas, "a", 20, 20);
    const TextureHandle first = add(atlas, "b", 10, 10);
    const TextureHandle second = add(atlas, "c", 10, 10);
    rebuild_ok(atlas);
    for (const TextureHandle h : {wide, first, second}) ASSERT_TRUE(atlas.release_texture(h).has_value());
    rebuild_ok(atlas);
    // Neighbouring holes are not merged: the two 10 x 10 cells touch at x 30 and stay separate
    // entries.
    ASSERT_EQ(atlas.free_rects().size(), 3u);
    // A 10 x 10 image skips the larger first rectangle and takes the first of the two equal ones.
    const TextureHandle small = add(atlas, "d", 10, 10);
    rebuild_ok(atlas);
    EXPECT_EQ(region(atlas, small), (AtlasRegion{1, 0, 20, 0, 10, 10}));
    // An exact fit leaves no remainder, so its entry goes away and the others keep their order.
    ASSERT_EQ(atlas.free_rects().size(), 2u);
    EXPECT_EQ(atlas.free_rects()[0], (FreeRect{0, 0, 0, 20, 20}));
    EXPECT_EQ(atlas.free_rects()[1], (FreeRect{0, 30, 0, 10, 10}));
}

TEST(TextureAtlasTest, NewContentOfTheSameSizeStaysInPlace) {
    TextureAtlas atlas = make(64, 1, 1);
    const TextureHandle x = add(atlas, "x", 10, 10);
    add(atlas, "other", 10, 10);
    rebuild_ok(atlas);
    // Without this the first upload would still be in the dirty rectangle checked below.
    atlas.clear_dirty_rects();
    const AtlasRegion before = region(atlas, x);

    ASSERT_TRUE(atlas.register_texture("x", 10, 10, image(10, 10, 77)).has_value());
    rebuild_ok(atlas);
    const AtlasRegion after = region(atlas, x);
    EXPECT_EQ(after.page, before.page);
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.y, before.y);
    EXPECT_EQ(after.revision, 2u);
    // The region leaves out the padding and the dirty rectangle includes it: one pixel back on
    // both axes, and 10 + 2 wide and high.
    EXPECT_EQ(atlas.dirty()[0], (DirtyRect{before.x - 1, before.y - 1, 12, 12}));
    // Byte 0 of a pixel is the seed, so 77 shows that the new image was copied to the old place.
    EXPECT_EQ(atlas.pages()[0].pixels[(std::size_t(before.y) * 64 + before.x) * 4], 77);
}

TEST(TextureAtlasTest, NewContentOfAnotherSizeIsPlacedAnew) {
    TextureAtlas atlas = make(64, 1, 1);
    const TextureHandle x = add(atlas, "x", 10, 10);
    rebuild_ok(atlas);
    ASSERT_TRUE(atlas.register_texture("x", 20, 20, image(20, 20)).has_value());
    rebuild_ok(atlas);
    // The 22 x 22 cell does not fit the old 12 x 12 one, so it goes next in the row, at 12 plus 1
    // of padding, and the row grows taller. Revision 2 marks the second content under the same
    // handle.
    EXPECT_EQ(region(atlas, x), (AtlasRegion{2, 0, 13, 1, 20, 20}));
    ASSERT_EQ(atlas.free_rects().size(), 1u);
    EXPECT_EQ(atlas.free_rects()[0], (FreeRect{0, 0, 0, 12, 12}));
}

TEST(TextureAtlasTest, ASlotReusedBeforeTheRebuildKeepsOrGivesUpTheOldCell) {
    {
        TextureAtlas atlas = make(64, 1, 1);
        const TextureHandle a = add(atlas, "a", 10, 10);
        rebuild_ok(atlas);
        ASSERT_TRUE(atlas.release_texture(a).has_value());
        // b takes over the slot before any rebuild has handled the release. As the size is the
        // same, it ends up in a's cell with its own pixels, and its revision starts again at 1.
        const TextureHandle b = add(atlas, "b", 10, 10, 5);
        EXPECT_EQ(b.index, a.index);
        rebuild_ok(atlas);
        EXPECT_EQ(region(atlas, b), (AtlasRegion{1, 0, 1, 1, 10, 10}));
        EXPECT_TRUE(atlas.free_rects().empty());
        // This is pixel 1, 1 of the 64 wide page: one row down and one across, just past the
        // padding.
        EXPECT_EQ(atlas.pages()[0].pixels[(64 + 1) * 4], 5);
    }
    {
        TextureAtlas atlas = make(64, 1, 1);
        const TextureHandle a = add(atlas, "a", 10, 10);
        rebuild_ok(atlas);
        ASSERT_TRUE(atlas.release_texture(a).has_value());
        const TextureHandle b = add(atlas, "b", 8, 8);
        rebuild_ok(atlas);
        // The old cell went to the free rectangles first and was taken from there at once.
        EXPECT_EQ(region(atlas, b), (AtlasRegion{1, 0, 1, 1, 8, 8}));
        ASSERT_EQ(atlas.free_rects().size(), 2u);
        // A 10 x 10 cell in the 12 x 12 hole leaves a strip 2 wide on the right and one 2 high
        // below.
        EXPECT_EQ(atlas.free_rects()[0], (FreeRect{0, 10, 0, 2, 10}));
        EXPECT_EQ(atlas.free_rects()[1], (FreeRect{0, 0, 10, 12, 2}));
    }
}

TEST(TextureAtlasTest, RepackFitsWhatIncrementalPlacementCannot) {
    TextureAtlas atlas = make(16, 0, 1);
    const TextureHandle a = add(atlas, "a", 4, 4);
    // Rebuilding with a alone fixes it at 0, 0. Added together, the taller b would be placed first
    // and the gap this test needs would not arise.
    rebuild_ok(atlas);
    const TextureHandle b = add(atlas, "b", 16, 12);
    rebuild_ok(atlas);
    EXPECT_EQ(region(atlas, b), (AtlasRegion{1, 0, 0, 4, 16, 12}));
    atlas.clear_dirty_rects();

    ASSERT_TRUE(atlas.release_texture(a).has_value());
    // The 8 x 4 image fits neither the 4 x 4 hole nor below b, which reaches the page's end at 16.
    // Only a repack can place it: b, the taller, moves to the top and c goes under it.
    const TextureHandle c = add(atlas, "c", 8, 4);
    const std::uint64_t revision = atlas.revision();
    rebuild_ok(atlas);
    // A rebuild that falls back to a repack still counts once. b keeps content revision 1 although
    // it moves, so that number does not tell of a change of place.
    EXPECT_EQ(atlas.revision(), revision + 1);
    EXPECT_EQ(region(atlas, b), (AtlasRegion{1, 0, 0, 0, 16, 12}));
    EXPECT_EQ(region(atlas, c), (AtlasRegion{1, 0, 0, 12, 8, 4}));
    EXPECT_TRUE(atlas.free_rects().empty());
    EXPECT_EQ(atlas.pages().size(), 1u);
    EXPECT_EQ(atlas.shelves()[0], (PageShelf{8, 12, 4}));
    // A repack writes the page anew, so all of it is dirty.
    EXPECT_EQ(atlas.dirty()[0], (DirtyRect{0, 0, 16, 16}));

    // Even a repack cannot fit a third row: the rebuild fails and changes no placement.
    const TextureHandle d = add(atlas, "d", 16, 4);
    const std::uint64_t failed_at = atlas.revision();
    // Rows of 12, 4 and 4 need 20 pixels in a page of 16.
    EXPECT_EQ(error_of(rebuild_atlas(atlas)), "atlas exceeds max_pages");
    EXPECT_TRUE(atlas.needs_rebuild());
    EXPECT_EQ(atlas.revision(), failed_at);
    // The slots are read directly, because atlas_region refuses lookups while a rebuild is
    // pending.
    EXPECT_EQ(atlas.textures()[b.index].placement, (AtlasRegion{1, 0, 0, 0, 16, 12}));
    EXPECT_EQ(atlas.textures()[c.index].placement, (AtlasRegion{1, 0, 0, 12, 8, 4}));
    EXPECT_FALSE(atlas.textures()[d.index].placement.has_value());
    // Freeing room lets the next rebuild succeed.
    ASSERT_TRUE(atlas.release_texture(c).has_value());
    // The 8 x 4 hole left by c is too narrow for d, so this rebuild has to repack as well.
    rebuild_ok(atlas);
    EXPECT_EQ(region(atlas, d), (AtlasRegion{1, 0, 0, 12, 16, 4}));
}

TEST(TextureAtlasTest, RepackCanNeedFewerPages) {
    TextureAtlas atlas = make(16, 0, 2);
    const TextureHandle a = add(atlas, "a", 16, 10);
    const TextureHandle b = add(atlas, "b", 16, 10);
    // 10 + 10 is more than 16, so the two images need a page each.
    rebuild_ok(atlas);
    ASSERT_EQ(atlas.pages().size(), 2u);
    ASSERT_TRUE(atlas.release_texture(a).has_value());
    ASSERT_TRUE(atlas.release_texture(b).has_value());
    // Neither 16 x 10 hole nor the space below them holds a 16 x 12 image; from nothing,
    // both new images fit on one page.
    const TextureHandle c = add(atlas, "c", 16, 12);
    const TextureHandle d = add(atlas, "d", 16, 4);
    rebuild_ok(atlas);
    // Pages, dirty rectangles and shelves hold one entry per page, so a repack must shrink all
    // three together.
    EXPECT_EQ(atlas.pages().size(), 1u);
    EXPECT_EQ(atlas.dirty().size(), 1u);
    EXPECT_EQ(atlas.shelves().size(), 1u);
    EXPECT_TRUE(atlas.free_rects().empty());
    EXPECT_EQ(region(atlas, c), (AtlasRegion{1, 0, 0, 0, 16, 12}));
    EXPECT_EQ(region(atlas, d), (AtlasRegion{1, 0, 0, 12, 16, 4}));
}

TEST(TextureAtlasTest, RevisionCountsRebuildsThatHadWork) {
    TextureAtlas atlas = make(64, 1, 1);
    // With nothing pending a rebuild succeeds and leaves the revision alone.
    rebuild_ok(atlas);
    EXPECT_EQ(atlas.revision(), 0u);
    const TextureHandle x = add(atlas, "x", 4, 4);
    rebuild_ok(atlas);
    rebuild_ok(atlas);
    EXPECT_EQ(atlas.revision(), 1u);
    // A rebuild after an unchanged re-registration still counts, though nothing moves.
    ASSERT_TRUE(atlas.register_texture("x", 4, 4, image(4, 4)).has_value());
    rebuild_ok(atlas);
    EXPECT_EQ(atlas.revision(), 2u);
    EXPECT_EQ(region(atlas, x).revision, 2u);
}

TEST(TextureAtlasTest, DirtyRectanglesGrowToTheirBoundingBoxAndStayInsideThePage) {
    TextureAtlas atlas = make(64, 2, 1);
    // Heights are equal, so the wider image goes first although its name sorts later. Its cell is
    // 46 + 4 = 50 wide, and the narrow one's 14 then ends exactly at 64.
    add(atlas, "wide", 46, 10);
    const TextureHandle narrow = add(atlas, "narrow", 10, 10);
    rebuild_ok(atlas);
    // The narrow image ends at the page's right edge, its padding included.
    EXPECT_EQ(region(atlas, narrow), (AtlasRegion{1, 0, 52, 2, 10, 10}));
    atlas.clear_dirty_rects();
    EXPECT_FALSE(atlas.dirty()[0].has_value());
    ASSERT_TRUE(atlas.register_texture("narrow", 10, 10, image(10, 10, 3)).has_value());
    rebuild_ok(atlas);
    EXPECT_EQ(atlas.dirty()[0], (DirtyRect{50, 0, 14, 14}));
    ASSERT_TRUE(atlas.register_texture("wide", 46, 10, image(46, 10, 3)).has_value());
    rebuild_ok(atlas);
    // The dirty rectangle was not cleared in between, so {0, 0, 50, 14} is joined to the earlier
    // {50, 0, 14, 14}.
    EXPECT_EQ(atlas.dirty()[0], (DirtyRect{0, 0, 64, 14}));
}

// ---- the registry ------------------------------------------------------------------------------

TEST(TextureRegistryTest, HandlesCountSlotsAndKeepTheirNames) {
    TextureAtlas atlas = TextureAtlas::with_defaults();
    const TextureHandle a = add(atlas, "a", 2, 2);
    const TextureHandle b = add(atlas, "b", 2, 2);
    // A handle holds the atlas identity, a slot index counted from 0 and a generation.
    EXPECT_EQ(a, (TextureHandle{atlas.identity(), 0, 0}));
    EXPECT_EQ(b, (TextureHandle{atlas.identity(), 1, 0}));
    EXPECT_TRUE(atlas.needs_rebuild());
    rebuild_ok(atlas);
    // The same name keeps its handle and asks for a rebuild.
    EXPECT_EQ(atlas.register_texture("a", 2, 2, image(2, 2, 4)).value(), a);
    EXPECT_TRUE(atlas.needs_rebuild());
    // Clears the pending state, so the next checks show whether register_texture_if_changed sets
    // it.
    rebuild_ok(atlas);
    // Identical bytes change nothing; different bytes or size do.
    EXPECT_EQ(atlas.register_texture_if_changed("a", 2, 2, image(2, 2, 4)).value(), a);
    EXPECT_FALSE(atlas.needs_rebuild());
    EXPECT_EQ(atlas.register_texture_if_changed("a", 2, 2, image(2, 2, 5)).value(), a);
    EXPECT_TRUE(atlas.needs_rebuild());
    // Lookup by name works while a rebuild is pending, unlike lookup of a region.
    EXPECT_EQ(atlas.texture_handle("b"), b);
    EXPECT_EQ(atlas.texture_handle("c"), std::nullopt);
}

TEST(TextureRegistryTest, ReleasedSlotsAreReusedWithANewGeneration) {
    TextureAtlas atlas = TextureAtlas::with_defaults();
    const TextureHandle old = add(atlas, "old", 2, 2);
    add(atlas, "other", 2, 2);
    rebuild_ok(atlas);
    ASSERT_TRUE(atlas.release_texture(old).has_value());
    EXPECT_TRUE(atlas.needs_rebuild());
    EXPECT_EQ(atlas.texture_handle("old"), std::nullopt);
    const TextureHandle fresh = add(atlas, "fresh", 2, 2);
    // fresh gets slot 0 with generation 1. The old handle has the same index, and only its
    // generation 0 tells it from the new owner.
    EXPECT_EQ(fresh, (TextureHandle{atlas.identity(), 0, 1}));
    rebuild_ok(atlas);
    EXPECT_EQ(atlas.texture_size(old).error().to_string(), "stale texture handle");
    EXPECT_EQ(atlas.atlas_region(old).error().to_string(), "stale texture handle");
    EXPECT_EQ(error_of(atlas.release_texture(old)), "stale texture handle");
    EXPECT_TRUE(atlas.texture_size(fresh).has_value());
}

TEST(TextureRegistryTest, SmallestFreeIndexIsReusedFirst) {
    TextureAtlas atlas = TextureAtlas::with_defaults();
    std::vector<TextureHandle> handles;
    for (const char* name : {"a", "b", "c", "d"}) handles.push_back(add(atlas, name, 1, 1));
    // Index 3 is released before 1, so reuse in release order would hand out 3 first. Once both
    // are taken, the next texture gets a new slot, 4.
    ASSERT_TRUE(atlas.release_texture(handles[3]).has_value());
    ASSERT_TRUE(atlas.release_texture(handles[1]).has_value());
    EXPECT_EQ(add(atlas, "e", 1, 1).index, 1u);
    EXPECT_EQ(add(atlas, "f", 1, 1).index, 3u);
    EXPECT_EQ(add(atlas, "g", 1, 1).index, 4u);
}

TEST(TextureRegistryTest, RegistrationsAreCheckedAgainstThePage) {
    TextureAtlas atlas = TextureAtlas::with_defaults();
    struct Case {
        std::string name;
        std::uint32_t w, h;
        std::size_t bytes;
        bool accepted;
    };
    // The limit is 1024 - 2 = 1022 a side, tested for width and height apart. A 2 x 2 image needs
    // 2 * 2 * 4 = 16 bytes, so 15 are refused, and a zero width is refused although 0 bytes would
    // match it.
    const Case cases[] = {
        {"full", 1022, 1022, 1022u * 1022 * 4, true},
        {"wide", 1023, 1, 1023u * 4, false},
        {"tall", 1, 1023, 1023u * 4, false},
        {"short", 2, 2, 15, false},
        {"empty", 0, 4, 0, false},
        {"", 2, 2, 16, false},
    };
    for (const Case& c : cases) {
        auto handle = atlas.register_texture(c.name, c.w, c.h, quillon::Bytes(c.bytes, 1));
        EXPECT_EQ(handle.has_value(), c.accepted) << c.name;
        if (!handle) {
            EXPECT_EQ(handle.error().to_string(),
                      "texture '" + c.name + "': invalid RGBA dimensions/data or image exceeds atlas page");
        }
    }
}

TEST(TextureRegistryTest, RegionsWaitForTheRebuildButSizesDoNot) {
    TextureAtlas atlas = TextureAtlas::with_defaults();
    const TextureHandle h = add(atlas, "h", 3, 5);
    EXPECT_EQ(atlas.atlas_region(h).error().to_string(), "atlas must be rebuilt before looking up regions");
    // The size is known from registration, while the region exists only once the image is placed.
    EXPECT_EQ(atlas.texture_size(h).value(), (std::pair<std::uint32_t, std::uint32_t>{3, 5}));
    rebuild_ok(atlas);
    EXPECT_TRUE(atlas.atlas_region(h).has_value());
    // A handle with an index no slot has.
    EXPECT_EQ(atlas.atlas_region({atlas.identity(), 7, 0}).error().to_string(), "stale texture handle");
}

TEST(TextureRegistryTest, HandlesOfAnotherAtlasAreRefusedFirst) {
    TextureAtlas atlas = TextureAtlas::with_defaults();
    TextureAtlas other = TextureAtlas::with_defaults();
    const TextureHandle h = add(other, "h", 1, 1);
    const TextureHandle foreign{h.atlas, 0, 0};
    // Gives this atlas a slot 0 with generation 0 too, so only the identity in the foreign handle
    // tells them apart. It also leaves a rebuild pending, which the last check needs.
    add(atlas, "h", 1, 1);
    const std::string expected = "texture handle belongs to another atlas";
    EXPECT_EQ(error_of(atlas.release_texture(foreign)), expected);
    EXPECT_EQ(atlas.texture_size(foreign).error().to_string(), expected);
    // Even while a rebuild is pending.
    EXPECT_EQ(atlas.atlas_region(foreign).error().to_string(), expected);
}

TEST(TextureRegistryTest, RenderTargetsShareTheHandleFormat) {
    TextureAtlas atlas = TextureAtlas::with_defaults();
    add(atlas, "sprite", 1, 1);
    rebuild_ok(atlas);
    const TextureHandle target = atlas.create_render_target("target:minimap", 64, 32).value();
    // Targets count their slots apart from textures: this is target slot 0, marked by
    // RENDER_TARGET_BIT, although the sprite already has texture slot 0.
    EXPECT_EQ(target, (TextureHandle{atlas.identity(), RENDER_TARGET_BIT, 0}));
    EXPECT_TRUE(target.is_render_target());
    EXPECT_FALSE(atlas.needs_rebuild());
    EXPECT_EQ(atlas.target_pixels(), 2048u);
    EXPECT_EQ(atlas.texture_handle("target:minimap"), target);
    // A target lies on no atlas page: the page field repeats its handle index, and the region
    // spans the whole target.
    EXPECT_EQ(atlas.atlas_region(target).value(), (AtlasRegion{0, RENDER_TARGET_BIT, 0, 0, 64, 32}));
    // Both kinds are found through texture_handle, so a texture may not take a target's name.
    EXPECT_EQ(atlas.register_texture("target:minimap", 1, 1, image(1, 1)).error().to_string(),
              "texture 'target:minimap': name already used by a render target");
    EXPECT_EQ(atlas.create_render_target("target:minimap", 1, 1).error().to_string(),
              "render target 'target:minimap' already exists");
    EXPECT_EQ(atlas.create_render_target("minimap", 1, 1).error().to_string(),
              "render target 'minimap': expected a 'target:' name and a non-empty size");

    ASSERT_TRUE(atlas.release_texture(target).has_value());
    EXPECT_FALSE(atlas.needs_rebuild());
    EXPECT_EQ(atlas.target_pixels(), 0u);
    EXPECT_EQ(atlas.texture_size(target).error().to_string(), "stale texture handle");
    // The freed target slot is reused with the next generation, as for textures, so the released
    // handle stays stale.
    const TextureHandle again = atlas.create_render_target("target:other", 8, 8).value();
    EXPECT_EQ(again, (TextureHandle{atlas.identity(), RENDER_TARGET_BIT, 1}));
}

TEST(TextureRegistryTest, AtMostSixteenRenderTargetsLive) {
    TextureAtlas atlas = TextureAtlas::with_defaults();
    // The names differ and the targets are 1 x 1, so the refusal below comes from the count and
    // not from a name clash or a large size.
    for (int i = 0; i < 16; ++i) ASSERT_TRUE(atlas.create_render_target("target:" + std::to_string(i), 1, 1));
    EXPECT_EQ(atlas.create_render_target("target:16", 1, 1).error().to_string(), "too many render targets");
}

TEST(TextureRegistryTest, ACopyOfTheAtlasServesTheSameHandles) {
    TextureAtlas atlas = TextureAtlas::with_defaults();
    const TextureHandle h = add(atlas, "kept", 2, 2);
    rebuild_ok(atlas);
    TextureAtlas copy = atlas;
    EXPECT_EQ(copy.identity(), atlas.identity());
    EXPECT_EQ(copy.atlas_region(h).value(), atlas.atlas_region(h).value());
    EXPECT_EQ(copy.texture_handle("kept"), h);
    // The copy holds the source pixels too: the same bytes compare equal and no rebuild is asked
    // for.
    EXPECT_EQ(copy.register_texture_if_changed("kept", 2, 2, image(2, 2)).value(), h);
    EXPECT_FALSE(copy.needs_rebuild());
}

TEST(SpriteRegionTest, RectanglesMustLieInsideTheirTexture) {
    struct Case {
        PixelRect rect;
        bool accepted;
    };
    // max + 2 wraps to 1 in 32 bits, so a check written as x + width <= 16 in that type would let
    // the last two rectangles through. 8 + 9 = 17 is the plain case, one pixel past the edge.
    const std::uint32_t max = std::numeric_limits<std::uint32_t>::max();
    const Case cases[] = {
        {{0, 0, 16, 16}, true}, {{15, 15, 1, 1}, true}, {{8, 0, 9, 1}, false},   {{0, 8, 1, 9}, false},
        {{0, 0, 0, 4}, false},  {{0, 0, 4, 0}, false},  {{max, 0, 2, 1}, false}, {{0, max, 1, 2}, false},
    };
    for (const Case& c : cases) {
        const auto result = sprite_region(c.rect, 16, 16);
        EXPECT_EQ(result.has_value(), c.accepted)
            << c.rect.x << "," << c.rect.y << "," << c.rect.width << "," << c.rect.height;
        if (!result) {
            EXPECT_EQ(result.error().to_string(), "sprite rectangle is outside texture bounds or empty");
        }
    }
}

}  // namespace
}  // namespace quillon_render::atlas
