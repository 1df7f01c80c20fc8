/*
 * Checks the text form of floats on ordinary, very small, very large and special values.
 */
#include "value_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quillon_mods::manifest {
namespace {

TEST(FloatText, PositionalShortestDigitsWithADecimalPoint) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {1.0, "1.0"},
        {-2.5, "-2.5"},
        {0.1, "0.1"},
        {1.5e-7, "0.00000015"},
        {1e20, "100000000000000000000.0"},
        {123456.789, "123456.789"},
        {-0.0, "-0.0"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::nan(""), "NaN"},
    };
    for (const Case& c : cases) EXPECT_EQ(float_text(c.value), c.text) << c.text;
    // The smallest positive double has one digit and exponent -324, so 1 - 324 = -323 and 323
    // zeros stand before the 5.
    EXPECT_EQ(float_text(5e-324), "0." + std::string(323, '0') + "5");
}

}  // namespace
}  // namespace quillon_mods::manifest
