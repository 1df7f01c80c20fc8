/*
 * Covers the checks made when a style table is created and the building of stamp shapes from point
 * rings. Style cases start from one valid style, change a single aspect and look for the index of
 * the bad entry in the error text. Shape cases check how rings are packed into shared point and
 * index lists, then which rings are refused.
 */
#include "quillon_render/vector.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace quillon_render::vector {
namespace {

// A style that passes validation. Each case starts from it, so a refusal can come from nothing but
// the case's own change.
VectorStyle plain() {
    VectorStyle s;
    s.fill_color = {0.2f, 0.3f, 0.4f, 1.0f};
    s.stroke_color = {1.0f, 1.0f, 1.0f, 1.0f};
    return s;
}

// Gives the error text, or an empty string when the table is accepted.
std::string refusal(std::vector<VectorStyle> styles) {
    auto set = VectorStyleSet::create(std::move(styles));
    return set ? "" : set.error().to_string();
}

TEST(VectorStyleTest, ValidationTable) {
    struct Case {
        const char* name;
        std::function<void(VectorStyle&)> change;
        bool valid;
    };
    // Hatch may be 0 or at least 2, so 1.5 falls in the refused gap. -0.0 compares equal to 0 and
    // passes, both as a colour and as a hatch. NaN fails every comparison, so a range check has to
    // be written to refuse it.
    const Case cases[] = {
        {"plain", [](VectorStyle&) {}, true},
        {"colour 1.0", [](VectorStyle& s) { s.fill_color[0] = 1.0f; }, true},
        {"colour -0.0", [](VectorStyle& s) { s.stroke_color[2] = -0.0f; }, true},
        {"colour above 1", [](VectorStyle& s) { s.fill_color[1] = 1.0000001f; }, false},
        {"colour NaN", [](VectorStyle& s) { s.stroke_color[3] = NAN; }, false},
        {"hatch 1.5", [](VectorStyle& s) { s.hatch = 1.5f; }, false},
        {"hatch 0", [](VectorStyle& s) { s.hatch = 0.0f; }, true},
        {"hatch 2", [](VectorStyle& s) { s.hatch = 2.0f; }, true},
        {"hatch -0.0", [](VectorStyle& s) { s.hatch = -0.0f; }, true},
        {"min_px negative", [](VectorStyle& s) { s.min_px = -1.0f; }, false},
        {"min_px infinite", [](VectorStyle& s) { s.min_px = INFINITY; }, false},
        {"dashed gap 0",
         [](VectorStyle& s) {
             s.pattern = {LINE_DASHED, 3.0f, 0.0f};
         },
         false},
        {"solid gap 0",
         [](VectorStyle& s) {
             // The gap matters for dashes alone, so a solid pattern may leave it at 0.
             s.pattern = {LINE_SOLID, 3.0f, 0.0f};
         },
         true},
        {"dashed",
         [](VectorStyle& s) {
             s.pattern = {LINE_DASHED, 3.0f, 2.0f};
         },
         true},
        {"extrusion mode 0, bad colour a",
         [](VectorStyle& s) {
             // Shaded mode does not use the first colour, so a value out of range is ignored
             // there. Blended mode does use it and refuses the same colour in the next case.
             s.extrusion = Extrusion{EXTRUSION_SHADED, {2, 0, 0, 1}, {0.5f, 0.5f, 0.5f, 1}, 0};
         },
         true},
        {"extrusion mode 1, bad colour a",
         [](VectorStyle& s) {
             s.extrusion = Extrusion{EXTRUSION_BLENDED, {2, 0, 0, 1}, {0.5f, 0.5f, 0.5f, 1}, 0};
         },
         false},
        {"extrusion bad colour b",
         [](VectorStyle& s) {
             s.extrusion = Extrusion{EXTRUSION_SHADED, {}, {0, 0, -1, 1}, 0};
         },
         false},
        {"casing bad colour",
         [](VectorStyle& s) {
             s.casing = Casing{{0, 0, 0, 9}, 1.0f, 0};
         },
         false},
        {"casing width 0",
         [](VectorStyle& s) {
             // A casing of width 0 is allowed, unlike an outline or an overlay, whose width must
             // be above 0.
             s.casing = Casing{{0, 0, 0, 1}, 0.0f, 0};
         },
         true},
        {"casing width negative",
         [](VectorStyle& s) {
             s.casing = Casing{{0, 0, 0, 1}, -1.0f, 0};
         },
         false},
        {"hatch colour bad",
         [](VectorStyle& s) {
             s.hatch_color = Rgba{0, 0, 0, 1.5f};
         },
         false},
        {"outline width 0",
         [](VectorStyle& s) {
             s.outline = Outline{{0, 0, 0, 1}, 0.0f, 0.0f};
         },
         false},
        {"outline negative min_px",
         [](VectorStyle& s) {
             // A negative minimum is accepted for outlines and overlays, though the style's own
             // `min_px` refuses it. NaN is still refused here.
             s.outline = Outline{{0, 0, 0, 1}, 1.0f, -3.0f};
         },
         true},
        {"outline NaN min_px",
         [](VectorStyle& s) {
             s.outline = Outline{{0, 0, 0, 1}, 1.0f, NAN};
         },
         false},
        {"overlay dashed gap 0",
         [](VectorStyle& s) {
             s.overlay = LineOverlay{{LINE_DASHED, 1, 0}, {0, 0, 0, 1}, 1, 0};
         },
         false},
        {"overlay width 0",
         [](VectorStyle& s) {
             s.overlay = LineOverlay{{}, {0, 0, 0, 1}, 0, 0};
         },
         false},
        {"overlay",
         [](VectorStyle& s) {
             s.overlay = LineOverlay{{LINE_DASHED, 1, 1}, {0, 0, 0, 1}, 1, -2};
         },
         true},
    };
    for (const Case& c : cases) {
        VectorStyle style = plain();
        // The changed style goes in third, behind two valid ones, so the expected index is 2 and a
        // report fixed at 0 would be caught.
        c.change(style);
        // The bad entry is reported by its index.
        EXPECT_EQ(refusal({plain(), plain(), style}), c.valid ? "" : "vector style 2 is invalid") << c.name;
    }
}

TEST(VectorStyleTest, TableSizeLimit) {
    EXPECT_EQ(refusal({}), "");
    // 65535 entries fill indices 0 to 65534, so index 65535 never names a style in a table that
    // was accepted.
    EXPECT_EQ(refusal(std::vector<VectorStyle>(65535, plain())), "");
    EXPECT_EQ(refusal(std::vector<VectorStyle>(65536, plain())), "too many vector styles");
    // A bad entry in an oversized table reports the entry.
    std::vector<VectorStyle> big(65536, plain());
    big[7].hatch = 1.0f;
    EXPECT_EQ(refusal(std::move(big)), "vector style 7 is invalid");
}

TEST(StampShapesTest, RingsBecomeSharedShapes) {
    // A square with a repeated closing point counts 4 points; a triangle follows it.
    auto set = build_stamp_shapes({{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {-1, -1}}, {{0, 0}, {3, 0}, {0, 4}}});
    ASSERT_TRUE(set.has_value()) << set.error().to_string();
    ASSERT_EQ(set->shapes.size(), 2u);
    // The values are first index, end index, first point and radius. The square's two triangles
    // take indices 0 to 6 and its 4 points come first, so the triangle starts at index 6 and point
    // 4. The radius is the largest distance from the origin, not from the middle of the shape: √2
    // for the square and 4 for the triangle, from (0, 4).
    EXPECT_EQ(set->shapes[0], (StampShapeInfo{0, 6, 0, std::sqrt(2.0f)}));
    EXPECT_EQ(set->shapes[1], (StampShapeInfo{6, 9, 4, 4.0f}));
    EXPECT_EQ(set->points.size(), 7u);
    EXPECT_EQ(set->indices.size(), 9u);
    // Indices are local to their shape.
    for (std::size_t i = 6; i < 9; ++i) EXPECT_LT(set->indices[i], 3u);
    double area = 0.0;
    for (std::size_t t = 0; t < 6; t += 3) {
        // The first shape starts at point 0, so its indices can be used without an offset. Its
        // area is 2 × 2 = 4.
        const auto& a = set->points[set->indices[t]];
        const auto& b = set->points[set->indices[t + 1]];
        const auto& c = set->points[set->indices[t + 2]];
        area += std::abs((b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1])) / 2.0;
    }
    EXPECT_DOUBLE_EQ(area, 4.0);
}

TEST(StampShapesTest, RefusesBadRings) {
    std::vector<std::array<float, 2>> ring33, closed33;
    for (int i = 0; i < 33; ++i) {
        // 32 steps of 0.19 make 6.08, less than a full turn of about 6.28, so the 33 points are
        // distinct and the last is not taken for a closing point.
        const float a = float(i) * 0.19f;
        ring33.push_back({std::cos(a) * 5.0f, std::sin(a) * 5.0f});
    }
    // 32 points and a repeat of the first: 33 entries, accepted because the limit is applied after
    // the closing point is dropped.
    closed33.assign(ring33.begin(), ring33.end() - 1);
    closed33.push_back(closed33.front());
    EXPECT_TRUE(build_stamp_shapes({closed33}).has_value());
    struct Case {
        std::vector<std::vector<std::array<float, 2>>> rings;
        std::string message;
    };
    // The same rule works at the lower end: the second ring of the second case has three entries
    // but two points once closed. Its message says shape 1, as the ring before it is valid.
    const Case cases[] = {
        {{ring33}, "stamp shape 0: ring must have 3..=32 vertices"},
        {{{{0, 0}, {1, 0}, {1, 1}}, {{0, 0}, {1, 0}, {0, 0}}}, "stamp shape 1: ring must have 3..=32 vertices"},
        {{{{0, 0}, {NAN, 0}, {1, 1}}}, "stamp shape 0: non-finite vertex"},
        {{{{0, 0}, {1, 0}, {1, INFINITY}}}, "stamp shape 0: non-finite vertex"},
    };
    for (const Case& c : cases) {
        auto set = build_stamp_shapes(c.rings);
        ASSERT_FALSE(set.has_value());
        EXPECT_EQ(set.error().to_string(), c.message);
    }
}

}  // namespace
}  // namespace quillon_render::vector
