// The pointer capture request: changing it clears a stored refusal, repeating it does not.
#include "quillon_input/pointer_capture.hpp"

#include <gtest/gtest.h>

namespace {

using quillon_input::PointerCapture;

TEST(PointerCapture, StartsIdle) {
    EXPECT_EQ(PointerCapture{}, (PointerCapture{std::nullopt, false, false}));
    EXPECT_EQ(PointerCapture::type_path, "quillon_input::PointerCapture");
}

TEST(PointerCapture, AChangedRequestClearsTheStoredError) {
    PointerCapture capture;
    capture.set_enabled(true);
    capture.error = "grab refused";
    capture.set_enabled(true);  // the same request keeps the refusal: it is not retried
    EXPECT_EQ(capture.error, "grab refused");
    capture.set_enabled(false);
    EXPECT_EQ(capture.error, std::nullopt);
    EXPECT_FALSE(capture.enabled);
    capture.error = "release refused";
    capture.set_enabled(true);
    EXPECT_EQ(capture.error, std::nullopt);
    EXPECT_TRUE(capture.enabled);
    EXPECT_FALSE(capture.applied);  // only the window layer sets it
}

}  // namespace
