// The UI runtime resource: missing bindings are recorded once and taken in order.
#include "quillon_ui/system.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quillon_ui::system;

TEST(UiSystem, StartsEmptyWithUnitScales) {
    const UiSystem system;
    EXPECT_TRUE(system.window_defs.empty());
    EXPECT_TRUE(system.open_windows.empty());
    EXPECT_FALSE(system.focus_request.has_value());
    EXPECT_EQ(system.base_scale, 1.0f);
    EXPECT_EQ(system.pixels_per_unit, 1.0f);
}

TEST(UiSystem, TakeMissingBindings) {
    UiSystem system;
    record_missing_binding(system.missing_bindings, "b");
    record_missing_binding(system.missing_bindings, "a");
    record_missing_binding(system.missing_bindings, "b");
    EXPECT_EQ(take_missing_bindings(system), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(take_missing_bindings(system).empty());
}

}  // namespace
