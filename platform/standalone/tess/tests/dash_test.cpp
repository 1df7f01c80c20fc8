#include "quillon_tess/dash.hpp"

#include "mesh.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace quillon_tess {
namespace {

using testing::polygon;

using Dashes = std::vector<std::vector<Point>>;

Dashes dashes_of(const Path& path, DashPattern pattern) {
    auto dashed = dash(path, pattern);
    EXPECT_TRUE(dashed.has_value());
    Dashes out;
    for (const auto& sub : dashed->sub_paths()) {
        EXPECT_FALSE(sub.closed);
        out.push_back(sub.points);
    }
    return out;
}

TEST(DashTest, WalksThePathInDashesAndGaps) {
    struct Case {
        const char* name;
        Path path;
        DashPattern pattern;
        Dashes expected;
    };
    const Case cases[] = {
        // The last gap ends exactly at the end: a dash begins there and stays a point.
        {"straight", polygon({{0, 0}, {10, 0}}, false), {3, 2}, {{{0, 0}, {3, 0}}, {{5, 0}, {8, 0}}, {{10, 0}}}},
        {"ends inside a dash", polygon({{0, 0}, {4, 0}}, false), {3, 2}, {{{0, 0}, {3, 0}}}},
        {"ends inside a gap", polygon({{0, 0}, {7, 0}}, false), {3, 2}, {{{0, 0}, {3, 0}}, {{5, 0}, {7, 0}}}},
        // A dash runs round the corner and keeps the corner point.
        {"corner", polygon({{0, 0}, {2, 0}, {2, 4}}, false), {3, 1}, {{{0, 0}, {2, 0}, {2, 1}}, {{2, 2}, {2, 4}}}},
        // Repeated points are skipped.
        {"repeats", polygon({{0, 0}, {0, 0}, {2, 0}, {2, 0}, {4, 0}}, false), {3, 2}, {{{0, 0}, {2, 0}, {3, 0}}}},
        // A closed square walks its closing edge too.
        {"closed",
         polygon({{0, 0}, {2, 0}, {2, 2}, {0, 2}}),
         {3, 1},
         {{{0, 0}, {2, 0}, {2, 1}}, {{2, 2}, {0, 2}, {0, 1}}, {{0, 0}}}},
        {"one point", polygon({{1, 1}}, false), {3, 2}, {{{1, 1}}}},
    };
    for (const Case& c : cases) EXPECT_EQ(dashes_of(c.path, c.pattern), c.expected) << c.name;
}

TEST(DashTest, EverySubPathStartsWithAFullDash) {
    Path two = polygon({{0, 0}, {4, 0}}, false);
    two.begin({0, 5});
    two.line_to({4, 5});
    two.end(false);
    const Dashes expected = {{{0, 0}, {3, 0}}, {{0, 5}, {3, 5}}};
    EXPECT_EQ(dashes_of(two, {3, 2}), expected);
}

TEST(DashTest, LongLinesKeepTheirPhase) {
    // 1000 dashes of 0.1 with gaps of 0.1 along 200 units: the walk does not drift.
    const Dashes dashes = dashes_of(polygon({{0, 0}, {200, 0}}, false), {0.1f, 0.1f});
    ASSERT_EQ(dashes.size(), 1000u);
    EXPECT_NEAR(dashes[999].front().x, 199.8, 1e-4);
    EXPECT_NEAR(dashes[999].back().x, 199.9, 1e-4);
    for (const auto& d : dashes) EXPECT_EQ(d.size(), 2u);
}

TEST(DashTest, RefusesPatternsThatCannotAdvance) {
    const Path line = polygon({{0, 0}, {10, 0}}, false);
    for (const DashPattern bad :
         {DashPattern{0, 1}, DashPattern{1, 0}, DashPattern{-1, 1}, DashPattern{NAN, 1}, DashPattern{1, INFINITY}}) {
        auto dashed = dash(line, bad);
        ASSERT_FALSE(dashed.has_value());
        EXPECT_EQ(dashed.error().message, "dash and gap must be finite and positive");
    }
}

TEST(DashTest, APatternFarFinerThanItsPathIsRefused) {
    // Dashes of 1 with gaps of 1: a dash begins every 2 units, the last one at 2 × (n − 1).
    const float last_allowed = 2.0f * float(MAX_DASHES - 1);
    auto at_limit = dash(polygon({{0, 0}, {last_allowed + 0.5f, 0}}, false), {1, 1});
    ASSERT_TRUE(at_limit.has_value());
    EXPECT_EQ(at_limit->sub_paths().size(), MAX_DASHES);
    auto over = dash(polygon({{0, 0}, {last_allowed + 2.5f, 0}}, false), {1, 1});
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error().message, "path has too many dashes");
    // Dashes of a ten-millionth along a kilometre would take 5 × 10⁹ turns of the walk.
    auto fine = dash(polygon({{0, 0}, {1000, 0}}, false), {1e-7f, 1e-7f});
    ASSERT_FALSE(fine.has_value());
    EXPECT_EQ(fine.error().message, "path has too many dashes");
}

}  // namespace
}  // namespace quillon_tess
