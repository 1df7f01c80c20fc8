#pragma once
// Test helper: reads a text that the test expects to be valid, failing the test (with
// the error's message) when it is not.

#include "quillon_semver/version.hpp"

#include <gtest/gtest.h>

#include <string_view>

template <typename T>
T must_parse(std::string_view text) {
    auto parsed = T::parse(text);
    EXPECT_TRUE(parsed.has_value()) << text << ": " << parsed.error().to_string();
    return parsed.value_or(T{});
}

/// The version of a text the test expects to be valid.
inline quillon_semver::Version version(std::string_view text) { return must_parse<quillon_semver::Version>(text); }
