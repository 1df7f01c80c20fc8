#include "quillon_render/vector/markers.hpp"

#include "../gpu_fixture.hpp"
#include "vector_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>

namespace quillon_render::vector::markers {
namespace {

using testing::one_lod;
using testing::TableSource;

/// A DejaVu font of the fonts-dejavu-core package, as a file source.
class FontFile final : public quillon_vfs::AssetSource {
public:
    FontFile() {
        std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        EXPECT_TRUE(in.good()) << "missing DejaVuSans.ttf (package fonts-dejavu-core)";
        bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    quillon::Expected<quillon::Bytes, quillon_vfs::VfsError> read(std::string_view) const override { return bytes_; }
    quillon::Expected<quillon::Bytes, quillon_vfs::VfsError> read_at_most(std::string_view,
                                                                          std::size_t) const override {
        return bytes_;
    }
    quillon::Expected<std::vector<std::string>, quillon_vfs::VfsError> list(std::string_view) const override {
        return std::vector<std::string>{};
    }

private:
    quillon::Bytes bytes_;
};

class MarkersTest : public ::testing::Test {
protected:
    MarkersTest() {
        auto loaded = text::load_font_file(text_, FontFile(), text::FontDef{"DejaVu Sans", "sans.ttf"});
        EXPECT_TRUE(loaded.has_value());
        annotations_.font_family = "DejaVu Sans";
        annotations_.font_size = 12.0f;
        annotations_.label_margin = 2.0f;
        annotations_.label_gap = 3.0f;
        annotations_.layer = 10;
        const atlas::TextureHandle park =
            atlas_.register_texture("park", 12, 12, quillon::Bytes(12 * 12 * 4, 255)).value();
        annotations_.icons = {MarkerIcon{park, {12, 12}, std::nullopt}, std::nullopt,
                              MarkerIcon{park, {12, 12}, Rgba{0, 0, 1, 1}}};
    }

    AnnotationContext context() { return {text_, atlas_, sprites_}; }

    static ProjectedMarker marker(const char* text, float x, float y, std::uint64_t id, std::int16_t priority,
                                  std::uint16_t icon = 0) {
        return ProjectedMarker{text ? std::make_shared<const std::string>(text) : nullptr, x, y, id, icon, priority};
    }

    /// Sprites of one layer.
    std::vector<batch::SpriteDraw> on_layer(std::int32_t layer) const {
        std::vector<batch::SpriteDraw> out;
        for (const auto& s : sprites_)
            if (s.layer == layer) out.push_back(s);
        return out;
    }

    text::TextSystem text_;
    atlas::TextureAtlas atlas_ = atlas::TextureAtlas::with_defaults();
    std::vector<batch::SpriteDraw> sprites_;
    MapAnnotations annotations_;
    OverlayView view_{{0, 0}, 1.0f, {400, 300}};
};

TEST_F(MarkersTest, GridOverlapIgnoresTouchingEdges) {
    MapAnnotations a;
    a.grid_insert({0, 0, 10, 10});
    a.grid_insert({100, 60, 10, 10});  // spans four cells
    EXPECT_FALSE(a.grid_overlaps({10, 0, 5, 5}));
    EXPECT_FALSE(a.grid_overlaps({0, 10, 5, 5}));
    EXPECT_TRUE(a.grid_overlaps({9.5f, 9.5f, 5, 5}));
    EXPECT_TRUE(a.grid_overlaps({105, 50, 1, 12}));
    EXPECT_FALSE(a.grid_overlaps({120, 60, 1, 1}));
    // Huge rectangles are kept aside rather than listed in millions of cells.
    a.grid_insert({-1e9f, 500, 2e9f, 1});
    EXPECT_TRUE(a.grid_overlaps({3, 499, 1, 2}));
    EXPECT_TRUE(a.grid_overlaps({-1e9f, -1e9f, 2e9f, 2e9f}));
    EXPECT_EQ(a.placed.size(), 3u);
}

TEST_F(MarkersTest, IconsThenLabelsByPriorityThenId) {
    // Equal priority: the lower id wins the contested spot; a higher priority wins even later.
    const ProjectedMarker markers[] = {
        marker("Alpha", 100, 100, 2, 0),    marker("Beta", 100, 104, 1, 0),       marker("Gamma", 100, 200, 3, 0),
        marker("Delta", 100, 203, 4, 5),    marker("Nowhere", 300, 100, 5, 9, 7),  // icon index outside the table
        marker("Empty", 300, 200, 6, 9, 1),                                        // an empty entry
    };
    auto stats = place_markers(annotations_, markers, view_, context());
    ASSERT_TRUE(stats.has_value()) << stats.error().to_string();
    EXPECT_EQ(*stats, (AnnotationStats{4, 2, 2, 2}));
    const auto icons = on_layer(10);
    ASSERT_EQ(icons.size(), 4u);
    // By priority, then id: Delta, Beta, Alpha, Gamma. Top-left corners in sprite units.
    EXPECT_EQ(icons[0].position, (std::array<float, 2>{100 - 6 - 200, 203 - 6 - 150}));
    EXPECT_EQ(icons[0].size, (std::array<float, 2>{12, 12}));
    EXPECT_EQ(icons[1].position[1], 104 - 6 - 150);
    EXPECT_TRUE(on_layer(11).empty());  // no halo
    // The winners' labels: Delta's and Beta's, to the right of their icons.
    const auto text = on_layer(12);
    ASSERT_FALSE(text.empty());
    float min_x = 1e9f;
    for (const auto& glyph : text) min_x = std::min(min_x, glyph.position[0]);
    EXPECT_GE(min_x, 106 + 3 - 200 - 1);
    ASSERT_EQ(annotations_.placed.size(), 6u);
    EXPECT_EQ(annotations_.placed[4].x, 106 + 3 - 2);
}

TEST_F(MarkersTest, HaloCostsFiveSpritesPerGlyphAndIconsColourTheirLabels) {
    const ProjectedMarker one[] = {marker("Harbour", 100, 100, 1, 0, 2)};
    ASSERT_TRUE(place_markers(annotations_, one, view_, context()));
    const std::size_t glyphs = on_layer(12).size();
    EXPECT_GT(glyphs, 5u);
    EXPECT_EQ(on_layer(12)[0].color, (Rgba{0, 0, 1, 1}));
    sprites_.clear();
    annotations_.halo = 0.5f;
    ASSERT_TRUE(place_markers(annotations_, one, view_, context()));
    EXPECT_EQ(on_layer(11).size(), 4 * glyphs);
    EXPECT_EQ(on_layer(12).size(), glyphs);
    EXPECT_EQ(on_layer(11)[0].color, annotations_.halo_color);
}

TEST_F(MarkersTest, PathLabelsFollowTheLongestFreePieceUpright) {
    struct Case {
        std::vector<std::array<float, 2>> points;
        bool placed;
    };
    const Case cases[] = {
        {{{20, 150}, {380, 150}}, true},
        {{{380, 150}, {20, 150}}, true},    // right to left: the same upright text
        {{{20, 150}, {60, 150}}, false},    // shorter than the text and margins
        {{{-500, 150}, {30, 150}}, false},  // the long segment lies mostly outside
        {{{200, 150}}, false},
    };
    std::vector<std::vector<batch::SpriteDraw>> drawn;
    for (const Case& c : cases) {
        sprites_.clear();
        const ProjectedPathLabel label{c.points, std::make_shared<const std::string>("Long Street"), 1};
        ASSERT_TRUE(place_markers(annotations_, {}, view_, context()));
        auto stats = place_path_labels(annotations_, std::span(&label, 1), view_, context());
        ASSERT_TRUE(stats.has_value());
        EXPECT_EQ(stats->labels, c.placed ? 1u : 0u);
        EXPECT_EQ(stats->rejected, c.placed ? 0u : 1u);
        EXPECT_EQ(stats->icons, 0u);
        drawn.push_back(sprites_);
    }
    ASSERT_FALSE(drawn[0].empty());
    EXPECT_EQ(drawn[0], drawn[1]);
    for (const auto& glyph : drawn[0]) {
        EXPECT_EQ(glyph.rotation, 0.0f);
        EXPECT_EQ(glyph.origin, (std::array<float, 2>{0.5f, 0.5f}));
    }
}

TEST_F(MarkersTest, PathLabelsAvoidWhatWasPlacedAndTurnWithTheirPiece) {
    const ProjectedPathLabel first{{{20, 150}, {380, 150}}, std::make_shared<const std::string>("Long Street"), 1};
    const ProjectedPathLabel second{{{20, 152}, {380, 152}}, std::make_shared<const std::string>("Long Street"), 2};
    const ProjectedPathLabel steep{{{60, 280}, {10, 20}}, std::make_shared<const std::string>("Hill Road"), 3};
    const ProjectedPathLabel labels[] = {steep, second, first};
    ASSERT_TRUE(place_markers(annotations_, {}, view_, context()));
    auto stats = place_path_labels(annotations_, labels, view_, context());
    ASSERT_TRUE(stats.has_value());
    EXPECT_EQ(stats->labels, 2u);  // ids 1 and 3; 2 lies on 1
    EXPECT_EQ(stats->rejected, 1u);
    // The steep one reads upwards-right turned to its piece, never upside down.
    const float angle = sprites_.back().rotation;
    EXPECT_NEAR(angle, std::atan2(-260.0, -50.0) + std::numbers::pi, 1e-5);
    // Without place_markers the previous rectangles stay: the same labels find no room.
    auto again = place_path_labels(annotations_, labels, view_, context());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->labels, 0u);
    EXPECT_EQ(again->rejected, 3u);
}

TEST_F(MarkersTest, LayoutErrorsEndTheCallAndTheCacheFollowsTheTextSystem) {
    const ProjectedMarker one[] = {marker("Harbour", 100, 100, 1, 0)};
    ASSERT_TRUE(place_markers(annotations_, one, view_, context()));
    EXPECT_TRUE(annotations_.label_cache.contains("Harbour"));
    EXPECT_EQ(annotations_.label_cache.at("Harbour").last_used, annotations_.frame);
    annotations_.seen_evictions += 1;  // as if glyph textures had been released
    annotations_.font_family = "No Such Family";
    const std::size_t before = sprites_.size();
    auto failed = place_markers(annotations_, one, view_, context());
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(annotations_.label_cache.empty());
    EXPECT_EQ(sprites_.size(), before + 1);  // the icon went out before the label failed
}

// A marker's label read back from llvmpipe: wherever between two pixels its marker lies,
// each glyph shows every row and column of its image, texel for pixel (white over black,
// so a pixel's red is the glyph's coverage there).
class LabelPixels : public quillon_render::testing::PixelTest {};

TEST_F(LabelPixels, EveryGlyphShowsItsWholeImageAtAnyPlaceBetweenPixels) {
    constexpr std::uint32_t W = 160, H = 60;
    text::TextSystem text;
    ASSERT_TRUE(text::load_font_file(text, FontFile(), text::FontDef{"DejaVu Sans", "sans.ttf"}));
    RenderScene scene;
    scene.camera = quillon_render::testing::pixel_camera(W, H);
    MapAnnotations annotations;
    annotations.font_family = "DejaVu Sans";
    annotations.font_size = 14.0f;
    annotations.layer = 10;
    const atlas::TextureHandle dark =
        quillon_render::testing::solid_texture(scene, "dark", 4, 4, quillon_render::testing::BLACK);
    annotations.icons = {MarkerIcon{dark, {4, 4}, std::nullopt}};
    const OverlayView view{{W / 2.0f, H / 2.0f}, 1.0f, {float(W), float(H)}};

    for (const float part : {0.0f, 0.25f, 0.5f, 0.75f}) {
        scene.sprites.sprites.clear();
        // Apart, so that no two glyph images overlap: the top bar of the 7, the foot of the L.
        const ProjectedMarker marker{
            std::make_shared<const std::string>("4 7 L E"), 20.0f + part, 30.0f + part, 1, 0, 0};
        const auto placed =
            place_markers(annotations, std::span(&marker, 1), view, {text, scene.assets.atlas, scene.sprites.sprites});
        ASSERT_TRUE(placed && placed->labels == 1u) << part;
        const auto image = draw(scene, quillon_render::testing::black_settings(), W, H);
        ASSERT_EQ(image.width, W);

        std::size_t glyphs = 0;
        for (const batch::SpriteDraw& sprite : scene.sprites.sprites) {
            if (sprite.layer != annotations.layer + 2) continue;
            ++glyphs;
            const auto& slot = scene.assets.atlas.textures()[sprite.texture.index];
            ASSERT_EQ(sprite.size, (std::array<float, 2>{float(slot.width), float(slot.height)}));
            EXPECT_EQ(sprite.position[0], std::round(sprite.position[0])) << part;
            EXPECT_EQ(sprite.position[1], std::round(sprite.position[1])) << part;
            // Row by row from the top, the glyph's image where it is drawn: a quad between
            // two pixels shows one row twice and loses the first or the last (a 7's bar).
            const auto x0 = static_cast<std::uint32_t>(std::lround(sprite.position[0]));
            const auto y0 = static_cast<std::uint32_t>(std::lround(sprite.position[1]));
            for (std::uint32_t v = 0; v < slot.height; ++v) {
                for (std::uint32_t u = 0; u < slot.width; ++u) {
                    const int coverage = slot.pixels[(std::size_t(v) * slot.width + u) * 4 + 3];
                    const int shown = quillon_render::testing::pixel(image, x0 + u, y0 + v)[0];
                    ASSERT_NEAR(shown, coverage, 1) << "at " << part << ": texel (" << u << ", " << v << ") of a "
                                                    << slot.width << " × " << slot.height << " glyph";
                }
            }
        }
        EXPECT_EQ(glyphs, 4u) << part;
    }
}

TEST(ProjectionTest, PointsTurnWithTheCamera) {
    // Rotation 0, 2 m per pixel: (10, 10) m from the centre is 5 px right and up.
    EXPECT_EQ(project_point({4, 6}, {6, 4}, 0.0, 2.0, 200, 100), (std::array<float, 2>{105, 45}));
    // A quarter turn counter-clockwise takes +x to screen up.
    const auto turned = project_point({0, 0}, {10, 0}, std::numbers::pi / 2, 1.0, 200, 100);
    EXPECT_NEAR(turned[0], 100, 1e-4);
    EXPECT_NEAR(turned[1], 40, 1e-4);
}

TEST(ProjectionTest, LabelsOfDrawnChunksOutsideTheMarginAreDropped) {
    auto source = std::make_shared<TableSource>();
    ChunkLod lod;
    // Camera at (5000, 5000), 1 m per pixel, 200 × 100 px: the viewport's left edge is x = 4900.
    lod.labels = {LabelFeature{std::string("in"), {(4900 - 31 - 4000) * 100, 5000 * 100 - 400000}, {1, 2, 3}},
                  LabelFeature{std::nullopt, {(4900 - 33 - 4000) * 100, 5000 * 100 - 400000}, {2, 0, 0}}};
    LineFeature crossing{{{(4800 - 4000) * 100, 100000}, {(5200 - 4000) * 100, 100000}}, std::string("Cross"), 7, 1, 0};
    LineFeature away{{{0, 0}, {1000, 0}}, std::string("Far"), 8, 1, 0};
    LineFeature empty{{}, std::string("Empty"), 9, 1, 0};
    lod.lines = {crossing, away, empty};
    VectorStyleSet styles = VectorStyleSet::create({testing::fill_style({1, 1, 1, 1})}).value();
    source->chunks[{4, 4}] = one_lod(lod);
    map::VectorMapConfig config;
    config.chunks_per_frame = 100;
    auto map = map::VectorMap::create(source, std::move(styles), config, std::nullopt).value();
    map.camera = {{5000, 5000}, 1, 0};
    ASSERT_TRUE(map::prepare_vector_chunks(map, 200, 100));
    const auto points = project_vector_points(map, 200, 100);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(*points[0].text, "in");
    EXPECT_EQ(points[0].x, -31.0f);
    EXPECT_EQ(points[0].id, 1u);
    EXPECT_EQ(points[0].icon, 2u);
    EXPECT_EQ(points[0].priority, 3);
    const auto lines = project_vector_lines(map, 200, 100);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(*lines[0].text, "Cross");
    EXPECT_EQ(lines[0].id, 7u);
    EXPECT_EQ(lines[0].points, (std::vector<std::array<float, 2>>{{-100, 50}, {300, 50}}));
}

}  // namespace
}  // namespace quillon_render::vector::markers
