/*
 * Checks Expected through a small parser: holding a value or an error, panicking on the wrong
 * access, passing errors through the chaining calls, and carrying move-only values.
 */
#include "quillon_base/expected.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using quillon::Expected;
using quillon::unexpected;

Expected<int, std::string> parse_digit(char c) {
    if (c < '0' || c > '9') return unexpected(std::string("not a digit"));
    return c - '0';
}

TEST(Expected, HoldsValueOrError) {
    auto ok = parse_digit('7');
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(*ok, 7);
    auto bad = parse_digit('x');
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "not a digit");
    EXPECT_EQ(bad.value_or(-1), -1);
}

TEST(Expected, WrongAccessPanics) {
    EXPECT_THROW((void)parse_digit('x').value(), quillon::Panic);
    EXPECT_THROW((void)parse_digit('1').error(), quillon::Panic);
    // Default construction of the void form means success, so there is no error to read.
    Expected<void, int> fine;
    EXPECT_THROW((void)fine.error(), quillon::Panic);
    Expected<void, int> failed = unexpected(3);
    EXPECT_THROW(failed.value(), quillon::Panic);
    EXPECT_EQ(failed.error(), 3);
}

TEST(Expected, TransformAndThenPassErrorsThrough) {
    auto doubled = parse_digit('4').transform([](int v) { return v * 2; });
    EXPECT_EQ(*doubled, 8);
    // The error passes both steps unchanged, as there is no int to hand to the lambda.
    auto chained = parse_digit('x').and_then([](int v) -> Expected<int, std::string> { return v; });
    EXPECT_EQ(chained.error(), "not a digit");
    // The error type changes from string to its size: "not a digit" has 11 characters.
    auto mapped = parse_digit('x').transform_error([](const std::string& e) { return e.size(); });
    EXPECT_EQ(mapped.error(), 11u);
}

TEST(Expected, HoldsMoveOnlyValues) {
    Expected<std::unique_ptr<int>, std::string> boxed = std::make_unique<int>(5);
    // unique_ptr cannot be copied, so value() is called on an rvalue to move the pointer out.
    std::unique_ptr<int> out = std::move(boxed).value();
    EXPECT_EQ(*out, 5);
}

}  // namespace
