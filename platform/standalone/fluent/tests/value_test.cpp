/*
 * Pins down how C++ values turn into a Value: numeric types become numbers with default options,
 * text stays text even when it looks like a number, and bool is refused at compile time.
 */
#include "quillon_fluent/value.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using namespace quillon_fluent;

namespace {

static_assert(!std::is_constructible_v<Value, bool>, "a flag is neither text nor a number");

TEST(Value, NumbersOfEveryWidthBecomeNumbers) {
    EXPECT_EQ(Value(3).number()->value, 3.0);
    EXPECT_EQ(Value(std::int64_t{-9007199254740992}).number()->value, -9007199254740992.0);
    EXPECT_EQ(Value(std::uint8_t{200}).number()->value, 200.0);
    EXPECT_EQ(Value(2.5f).number()->value, 2.5);
    // The largest 64-bit value, 2^64 - 1, has no exact double, so it is expected to round up to
    // 2^64.
    EXPECT_EQ(Value(std::numeric_limits<std::uint64_t>::max()).number()->value, 18446744073709551616.0);
    EXPECT_EQ(Value(7u).number()->options, NumberOptions{});
}

TEST(Value, TextAndNoValueStayApart) {
    const Value text("5");
    EXPECT_TRUE(text.is_string());
    EXPECT_EQ(text.number(), nullptr);
    EXPECT_EQ(*Value(std::string_view("abc")).string(), "abc");
    const Value none(NoValue{"$count"});
    EXPECT_TRUE(none.is_none());
    EXPECT_EQ(none.none()->source, "$count");
    EXPECT_NE(Value("5"), Value(5));
    EXPECT_EQ(Value(5), Value(5.0));
}

}  // namespace
