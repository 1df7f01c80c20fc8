/*
 * Runs layout_labels3d on small sets of labels and checks the count it returns, the sprites it
 * emits and the state it leaves in the label list and the layout cache. The fixture owns the font,
 * text system, atlas, cameras and cache; a test fills labels_, calls run() and compares the
 * sprites with layout_of(), which lays out the same text directly. Each label is projected by the
 * 3D camera to a screen point, and its glyphs are then expressed in the world of the 2D camera.
 */
#include "quillon_render/label_layout.hpp"

#include "render_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace quillon_render::label3d {
namespace {

using mesh3d::Camera3d;
using mesh3d::Orthographic;
using mesh3d::Perspective;

// The screen centre is (480, 270), so the right edge lies 480 pixels from a label at the origin;
// the clipping test relies on that number.
constexpr std::uint32_t WIDTH = 960;
constexpr std::uint32_t HEIGHT = 540;

class LayoutLabels3dTest : public ::testing::Test {
protected:
    LayoutLabels3dTest() {
        vfs_.add("fonts/sans.ttf", testing::dejavu("DejaVuSans.ttf"));
        load(text_);
    }
    // Separate from the constructor because ASSERT_ macros need a function returning void, and
    // because the cache test loads the font into a second text system.
    void load(text::TextSystem& text) {
        auto loaded = text::load_font_file(text, vfs_, text::FontDef{"DejaVu Sans", "fonts/sans.ttf"});
        ASSERT_TRUE(loaded.has_value()) << loaded.error().to_string();
    }

    // Anchor (0, 0) replaces the default (0.5, 1), so the block's top-left corner sits on the
    // projected point and glyph offsets can be compared directly. The family must be the one the
    // fixture loads; the default, Noto Sans, is not.
    static Label3d label(std::string text, mesh3d::Vec3 position = {0, 0, 0}) {
        return Label3d{.text = std::move(text), .position = position, .family = "DejaVu Sans", .anchor = {0, 0}};
    }

    // Folds count and error into one string, so a single comparison covers both and a failure
    // prints the reason. It does not clear sprites_, so a test that inspects a second run clears
    // them first. The call may also reorder labels_.
    std::string run(std::uint32_t width = WIDTH, std::uint32_t height = HEIGHT) {
        auto placed =
            layout_labels3d(labels_, cache_, camera_, width, height, LabelTarget{text_, atlas_, sprites_, camera2d_});
        if (!placed) return placed.error().to_string();
        return std::to_string(*placed);
    }

    // The line height has to match what the label code uses, or glyph positions differ: for size
    // 14, 14 * 1.25 = 17.5 rounds up to 18. Sharing text_ and atlas_ with run() makes the glyph
    // textures comparable.
    text::TextLayout layout_of(std::string_view text, float size = 14.0f) {
        return text::layout_text(
                   text_, atlas_,
                   {.text = text, .family = "DejaVu Sans", .size = size, .line_height = std::ceil(size * 1.25f)})
            .value();
    }

    testing::MemorySource vfs_;
    text::TextSystem text_;
    atlas::TextureAtlas atlas_ = atlas::TextureAtlas::with_defaults();
    batch::SpriteDrawList sprites_;
    batch::Camera2d camera2d_;
    // The eye is at z = 10 looking down to the origin, so a label at (0, 0, z) is 10 - z in front
    // of it.
    Camera3d camera_{.projection = Perspective{1.0f, 0.1f, 100.0f}, .eye = {0, 0, 10}, .target = {0, 0, 0}};
    std::vector<Label3d> labels_;
    LabelCache3d cache_;
};

TEST_F(LayoutLabels3dTest, AProjectedPointPutsItsGlyphsInThe2dWorld) {
    // The origin projects to the screen centre, which the 2D camera maps to world (0, 0).
    labels_ = {label("Hello")};
    labels_[0].color = {1, 0.5f, 0.25f, 0.75f};
    labels_[0].layer = 7;
    ASSERT_EQ(run(), "1");
    const text::TextLayout expected = layout_of("Hello");
    ASSERT_EQ(sprites_.sprites.size(), expected.glyphs.size());
    for (std::size_t i = 0; i < expected.glyphs.size(); ++i) {
        const text::GlyphQuad& g = expected.glyphs[i];
        EXPECT_EQ(sprites_.sprites[i], (batch::SpriteDraw{.texture = g.texture,
                                                          .color = {1, 0.5f, 0.25f, 0.75f},
                                                          .position = {g.x, g.y},
                                                          .size = {g.width, g.height},
                                                          .origin = {0, 0},
                                                          .rotation = 0,
                                                          .layer = 7,
                                                          .rect = std::nullopt}))
            << i;
    }
    // Anchor (0.5, 1) and offset (0, −8): centred above the point, its bottom 8 pixels up;
    // through a 2D camera at (100, 50) with zoom 2 the pixels shrink to halves.
    sprites_.sprites.clear();
    camera2d_ = batch::Camera2d{.position = {100, 50}, .zoom = 2};
    labels_[0].anchor = {0.5f, 1};
    labels_[0].offset = {0, -8};
    ASSERT_EQ(run(), "1");
    ASSERT_EQ(sprites_.sprites.size(), expected.glyphs.size());
    // The pixel shift is divided by the zoom, then added to the camera position. For a block 40
    // wide and 18 high, ox = 100 - 20 / 2 = 90 and oy = 50 - 26 / 2 = 37.
    const float ox = 100 + (-0.5f * expected.width) / 2;
    const float oy = 50 + (-8 - expected.height) / 2;
    EXPECT_EQ(sprites_.sprites[0].position,
              (std::array<float, 2>{ox + expected.glyphs[0].x, oy + expected.glyphs[0].y}));
}

TEST_F(LayoutLabels3dTest, LabelsGoInPriorityOrderKeepingTiesInPlace) {
    labels_ = {label("a"), label("b"), label("c"), label("d")};
    labels_[0].priority = 5;
    labels_[1].priority = -1;
    labels_[2].priority = 5;
    labels_[3].priority = 0;
    ASSERT_EQ(run(), "4");
    std::vector<std::string> order;
    for (const Label3d& l : labels_) order.push_back(l.text);
    // Lower priorities come first, and labels_ itself is sorted: b (-1), d (0), then a and c,
    // which tie at 5 and keep their order. An index into labels_ may therefore name another label
    // after a run.
    EXPECT_EQ(order, (std::vector<std::string>{"b", "d", "a", "c"}));
    // The sprites follow the same order.
    EXPECT_EQ(sprites_.sprites.front().texture, layout_of("b").glyphs[0].texture);
}

TEST_F(LayoutLabels3dTest, UnplaceableLabelsAreSkippedAndNotCounted) {
    // With the eye at z = 10, the first label has a depth of -10 and the second 0, which cannot be
    // divided by; the next two have no finite position. Only "front" counts, and the others are no
    // error.
    labels_ = {label("behind", {0, 0, 20}), label("at the eye", {0, 0, 10}), label("nan", {NAN, 0, 0}),
               label("inf", {0, 0, INFINITY}), label("front", {0, 0, 0})};
    EXPECT_EQ(run(), "1");
    // Seen through an orthographic camera, w is 1: nothing is behind.
    camera_.projection = Orthographic{5, 0.1f, 100};
    labels_ = {label("behind", {0, 0, 20})};
    EXPECT_EQ(run(), "1");
    // A camera that cannot be built or a viewport side of 0 places nothing.
    EXPECT_EQ(run(0, HEIGHT), "0");
    // This up vector is parallel to the viewing direction, so no sideways axis can be derived from
    // the two.
    camera_.up = {0, 0, 1};
    EXPECT_EQ(run(), "0");
}

TEST_F(LayoutLabels3dTest, FadeScalesTheAlphaByDistance) {
    // Puts the label `distance` in front of the eye, so 15 means z = -5. An empty result means the
    // label was skipped and not counted.
    const auto alpha_at = [&](float distance, std::array<float, 2> fade) -> std::optional<float> {
        sprites_.sprites.clear();
        labels_ = {label("x", {0, 0, 10 - distance})};
        labels_[0].fade = fade;
        labels_[0].color[3] = 0.8f;
        if (run() == "0") return std::nullopt;
        return sprites_.sprites.at(0).color[3];
    };
    // Halfway through the range: (20 - 15) / (20 - 10) = 0.5, multiplied into the label's own
    // alpha.
    EXPECT_EQ(alpha_at(15, {10, 20}), 0.8f * 0.5f);
    EXPECT_EQ(alpha_at(5, {10, 20}), 0.8f);
    EXPECT_EQ(alpha_at(20, {10, 20}), std::nullopt);
    EXPECT_EQ(alpha_at(25, {10, 20}), std::nullopt);
    // An empty range: fully visible nearer than its distance, gone at it.
    EXPECT_EQ(alpha_at(5, {10, 10}), 0.8f);
    EXPECT_EQ(alpha_at(10, {10, 10}), std::nullopt);
    // Without a fade a transparent label is still placed.
    sprites_.sprites.clear();
    labels_ = {label("x")};
    labels_[0].color[3] = 0;
    EXPECT_EQ(run(), "1");
}

TEST_F(LayoutLabels3dTest, GlyphsLeavingTheVisibleRectangleAreDroppedWhole) {
    // The point projects a little left of the right edge: the first glyphs fit, the rest not.
    const std::string text = "WWWWWWWWWW";
    const text::TextLayout laid = layout_of(text);
    labels_ = {label(text)};
    // Shifts the block so that about three glyphs fit before the edge. If glyphs[1].x were 14, the
    // block would start at 438 and leave 42 pixels.
    labels_[0].offset = {480 - 3 * laid.glyphs[1].x, 0};
    ASSERT_EQ(run(), "1");
    // These two bounds keep the loop below meaningful: some glyphs were dropped and some remain.
    ASSERT_LT(sprites_.sprites.size(), laid.glyphs.size());
    ASSERT_GT(sprites_.sprites.size(), 0u);
    for (const batch::SpriteDraw& s : sprites_.sprites) EXPECT_LE(s.position[0] + s.size[0], 480.0f);
    // Entirely off screen: counted, nothing emitted.
    sprites_.sprites.clear();
    labels_[0].offset = {1000, 0};
    EXPECT_EQ(run(), "1");
    EXPECT_TRUE(sprites_.sprites.empty());
}

TEST_F(LayoutLabels3dTest, LayoutsAreCachedByTheirWholeKey) {
    labels_ = {label("same"), label("same", {1, 0, 0})};
    ASSERT_EQ(run(), "2");
    // The cache maps a hash to a list of layouts, so the lengths are added up; counting map
    // entries would miss keys that share a hash.
    const auto count = [&] {
        std::size_t n = 0;
        for (const auto& [hash, list] : cache_.entries) n += list.size();
        return n;
    };
    // Position is not part of the key, so two labels with the same text share one layout.
    EXPECT_EQ(count(), 1u);
    labels_[1].max_width = 200.0f;
    ASSERT_EQ(run(), "2");
    EXPECT_EQ(count(), 2u);
    labels_[0].size = 15;
    ASSERT_EQ(run(), "2");
    // The three are the plain layout, now unused, the one with a width limit and the one of size
    // 15. Unused layouts stay until the cache is emptied.
    EXPECT_EQ(count(), 3u);
    // The text system evicting glyphs (here a reload) empties the cache first.
    text::TextSystem fresh;
    // The new system needs the font before it is swapped in, or the next run would fail on a
    // missing family.
    load(fresh);
    text_.replace(atlas_, std::move(fresh));
    ASSERT_EQ(run(), "2");
    // Only the two keys still in use are laid out again; the stale third is gone.
    EXPECT_EQ(count(), 2u);
    EXPECT_EQ(cache_.stamp, text_.evictions());
}

TEST_F(LayoutLabels3dTest, ALayoutErrorEndsTheCallAfterTheLabelsBeforeIt) {
    labels_ = {label("first"), label("broken"), label("last")};
    // The priorities tie, so "broken" is reached second: the sprites of "first" stay and "last" is
    // not laid out.
    labels_[1].size = 0;
    EXPECT_EQ(run(), "text size, line height, width, letter spacing or raster scale is invalid");
    EXPECT_EQ(sprites_.sprites.size(), layout_of("first").glyphs.size());
    labels_[1].size = 14;
    labels_[1].family = "Missing Sans";
    EXPECT_EQ(run(), "font family 'Missing Sans' is not loaded");
}

}  // namespace
}  // namespace quillon_render::label3d
