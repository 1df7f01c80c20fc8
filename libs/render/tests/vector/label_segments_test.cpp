/*
 * Runs label_segments over single polylines against a view of 100 by 100 and compares the clipped
 * pieces with their lengths.
 */
#include "vector/label_segments.hpp"

#include <gtest/gtest.h>

namespace quillon_render::vector {
namespace {

TEST(LabelSegments, AreClippedToTheViewAndLongEnough) {
    using P = std::array<float, 2>;
    struct Case {
        const char* name;
        std::vector<P> polyline;
        std::vector<LabelSegment> expected;
    };
    // With the arguments 5 and 20 the shortest piece kept is 30, which equals 20 + 2 × 5. Length
    // counts after clipping: the line from 60 to 140 is cut at 100 and keeps 40, while a line of
    // 1000 outside the view gives nothing.
    const Case cases[] = {
        {"one point", {{5, 5}}, {}},
        {"vertical on x = 0", {{0, -10}, {0, 50}}, {{{0, 0}, {0, 50}, 50}}},
        {"vertical at x = -0.5", {{-0.5f, 0}, {-0.5f, 50}}, {}},
        {"through a corner only", {{-10, 10}, {10, -10}}, {}},
        {"crossing the right edge", {{60, 20}, {140, 20}}, {{{60, 20}, {100, 20}, 40}}},
        {"outside however long", {{-500, 200}, {500, 200}}, {}},
        {"exactly long enough", {{0, 10}, {30, 10}}, {{{0, 10}, {30, 10}, 30}}},
        {"a hair too short", {{0, 10}, {29.99f, 10}}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(label_segments(c.polyline, 100, 100, 5, 20), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace quillon_render::vector
