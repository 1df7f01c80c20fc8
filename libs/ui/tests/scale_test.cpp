// The UI scale a frame uses.
#include "quillon_ui/scale.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

using quillon_ui::scale::ui_scale_for_frame;
using quillon_ui::scale::UiScale;

// A null pointer gives 1, and a finite scale is held between 0.5 and 4. Values that are not finite
// must be sorted out before that limit applies: positive infinity gives 1, whereas limiting alone
// would give 4.
TEST(UiScale, ForFrame) {
    EXPECT_EQ(ui_scale_for_frame(nullptr), 1.0f);
    struct Case {
        float value;
        float used;
    };
    const Case cases[] = {
        {0.1f, 0.5f},
        {10.0f, 4.0f},
        {0.5f, 0.5f},
        {4.0f, 4.0f},
        {1.25f, 1.25f},
        {-3.0f, 0.5f},
        {std::numeric_limits<float>::quiet_NaN(), 1.0f},
        {std::numeric_limits<float>::infinity(), 1.0f},
        {-std::numeric_limits<float>::infinity(), 1.0f},
    };
    for (const Case& c : cases) {
        const UiScale scale{c.value};
        EXPECT_EQ(ui_scale_for_frame(&scale), c.used) << c.value;
    }
}

}  // namespace
