/*
 * Pins the edges of integer range checks and decimal printing, and the order and lookup of table
 * keys. The integer cases share one loop, where the expected text also labels a failure; the table
 * is filled out of order, then iterated and searched.
 */
#include "quillon_toml/value.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace quillon_toml {
namespace {

// Held in 128 bits so that adding 1 in the cases below gives 2^64 instead of wrapping to 0.
constexpr unsigned __int128 U64_MAX = std::numeric_limits<std::uint64_t>::max();
constexpr unsigned __int128 I64_MAX = std::numeric_limits<std::int64_t>::max();

TEST(Integer, RangesAtTheir64BitEdges) {
    struct Case {
        Integer value;
        bool i64;
        bool u64;
        const char* text;
    };
    // Negative zero prints without a sign yet does not fit u64, because the sign flag alone rules
    // that out.
    const Case cases[] = {
        {{false, 0}, true, true, "0"},
        {{true, 0}, true, false, "0"},
        {{false, I64_MAX}, true, true, "9223372036854775807"},
        {{false, I64_MAX + 1}, false, true, "9223372036854775808"},
        {{true, I64_MAX + 1}, true, false, "-9223372036854775808"},
        {{true, I64_MAX + 2}, false, false, "-9223372036854775809"},
        {{false, U64_MAX}, false, true, "18446744073709551615"},
        {{false, U64_MAX + 1}, false, false, "18446744073709551616"},
        {{false, ~static_cast<unsigned __int128>(0)}, false, false, "340282366920938463463374607431768211455"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value.fits_i64(), c.i64) << c.text;
        EXPECT_EQ(c.value.fits_u64(), c.u64) << c.text;
        EXPECT_EQ(c.value.to_string(), c.text);
    }
}

TEST(Table, FindsByKeyAndIteratesInByteOrder) {
    Table table;
    table.entries.emplace("b", Value{std::string("x")});
    table.entries.emplace("B", Value{true});
    // Key bytes compare as unsigned, so 0xC3 (195) sorts after 'b' (98).
    table.entries.emplace("\xC3\xA9", Value{1.5});
    table.entries.emplace("a", Value{Integer{false, 1}});
    std::string order;
    for (const auto& [key, value] : table.entries) order += key + ",";
    EXPECT_EQ(order, "B,a,b,\xC3\xA9,");
    ASSERT_NE(table.find("b"), nullptr);
    EXPECT_EQ(*table.find("b")->string(), "x");
    EXPECT_EQ(table.find("c"), nullptr);
}

}  // namespace
}  // namespace quillon_toml
