// The screen stack resource: copies share nothing with their source.
#include "quillon_ui/screens.hpp"

#include <gtest/gtest.h>

namespace {

// The copy is changed at two depths, in a window list inside the screens map and in the top-level
// names. The source must keep both, so no level may be held through a shared pointer.
TEST(ScreenStack, CopiesAreDeep) {
    quillon_ui::screens::ScreenStack stack;
    stack.names = {"main"};
    stack.entries = {{7, "main"}};
    stack.screens["main"] = {{"m:hud", "m:map"}, false};
    stack.marks = {"seen"};
    quillon_ui::screens::ScreenStack copy = stack;
    EXPECT_EQ(copy, stack);
    copy.screens["main"].windows.push_back("m:extra");
    copy.names.clear();
    EXPECT_EQ(stack.screens.at("main").windows, (std::vector<std::string>{"m:hud", "m:map"}));
    EXPECT_EQ(stack.names, std::vector<std::string>{"main"});
}

}  // namespace
