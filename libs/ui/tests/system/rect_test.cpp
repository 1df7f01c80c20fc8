// Rects: containment and clipping, with NaN clip edges limiting nothing.
#include "quillon_ui/system/rect.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using quillon_ui::system::Rect;

// Checks that a rect holds its left and top edges but not its right and bottom ones, and how two
// rects intersect.
TEST(Rect, ContainsIsHalfOpen) {
    const Rect rect{10, 20, 5, 5};
    EXPECT_TRUE(rect.contains(10, 20));
    EXPECT_TRUE(rect.contains(14.9f, 24.9f));
    EXPECT_FALSE(rect.contains(15, 22));
    EXPECT_FALSE(rect.contains(12, 25));
}

TEST(Rect, ClipsAndOverlaps) {
    struct Case {
        Rect rect;
        Rect clip;
        Rect clipped;
        bool overlaps;
    };
    // In the third case the left edge is 20 and the right edge 10, so clip_rect returns a width of
    // -10: disjoint rects come back negative, not cut to zero.
    const Case cases[] = {
        {{0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}, true},
        {{0, 0, 10, 10}, {10, 0, 10, 10}, {10, 0, 0, 10}, false},  // touching edges do not overlap
        {{0, 0, 10, 10}, {20, 20, 5, 5}, {20, 20, -10, -10}, false},
        {{0, 0, 10, 10}, {NAN, 2, NAN, 3}, {0, 2, 10, 3}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(clip_rect(c.rect, c.clip), c.clipped);
        EXPECT_EQ(overlaps(c.rect, c.clip), c.overlaps);
    }
}

}  // namespace
