/*
 * Checks the text that each kind of RenderError gives for users through to_string and display, and
 * for logs through debug.
 */
#include "quillon_render/error.hpp"

#include <gtest/gtest.h>

namespace quillon_render {
namespace {

TEST(RenderErrorTest, DisplaysEachVariant) {
    struct Case {
        RenderError error;
        std::string display;
        std::string debug;
    };
    // The two numbers in UnknownStampShape differ, so swapping index and shape in either text
    // would be noticed. The debug texts put strings in quotes.
    const Case cases[] = {
        {RenderError::message("atlas exceeds max_pages"), "atlas exceeds max_pages",
         "Message(\"atlas exceeds max_pages\")"},
        {RenderError(RenderError::UnknownStampShape{3, 7}), "stamp 3 uses unknown stamp shape 7",
         "UnknownStampShape { index: 3, shape: 7 }"},
        {RenderError(RenderError::InvalidStampShape{1, "ring needs three points"}),
         "stamp shape 1: ring needs three points",
         "InvalidStampShape { index: 1, reason: \"ring needs three points\" }"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.to_string(), c.display);
        EXPECT_EQ(c.error.display(), c.display);
        EXPECT_EQ(c.error.debug(), c.debug);
    }
}

}  // namespace
}  // namespace quillon_render
