/*
 * Checks clamp_viewport against a table of rectangles on a 100 by 100 target, then on an empty
 * target.
 */
#include "quillon_render/viewport.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace quillon_render {
namespace {

TEST(ClampViewportTest, KeepsTheRectangleInsideTheTarget) {
    struct Case {
        ViewportRect rect;
        std::optional<ViewportRect> clamped;
    };
    // Clamping cuts edges instead of shifting the rectangle: x -10 with width 50 ends at 40, so
    // width 40 remains. At x 99.5 only half a unit fits, giving nullopt.
    const Case cases[] = {
        {{-10, -10, 50, 50}, ViewportRect{0, 0, 40, 40}},
        {{20, 30, 40, 10}, ViewportRect{20, 30, 40, 10}},
        {{90, 95, 50, 50}, ViewportRect{90, 95, 10, 5}},
        {{10, 10, 1, 1}, ViewportRect{10, 10, 1, 1}},
        {{99.5f, 0, 10, 10}, std::nullopt},
        {{0, 99.5f, 10, 10}, std::nullopt},
        {{10, 10, NAN, 10}, std::nullopt},
        {{INFINITY, 10, 10, 10}, std::nullopt},
        {{50, 50, -10, 10}, std::nullopt},
        {{-50, 0, 20, 10}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(clamp_viewport(c.rect, 100, 100), c.clamped) << c.rect.x << "," << c.rect.y << "," << c.rect.width;
    }
    // A zero-width target leaves no room, even for a valid rectangle.
    EXPECT_EQ(clamp_viewport({0, 0, 10, 10}, 0, 100), std::nullopt);
}

}  // namespace
}  // namespace quillon_render
