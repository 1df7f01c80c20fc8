// The world functions' conversions of names, save ids and optional numbers.
#include "conversions.hpp"

#include "raised.hpp"

#include <quillon_rhai/error.hpp>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

namespace {

using namespace quillon_script::conversions;
using quillon_ecs::Entity;
using quillon_rhai::Array;
using quillon_rhai::Value;

using quillon_script::testing::raised;

TEST(Conversions, NamesMustAllBeStrings) {
    EXPECT_EQ(names_to_strings(Array({Value("a"), Value("b")})), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(names_to_strings(Array()).empty());
    // One value that isn't a string refuses the whole list, even after a valid name.
    EXPECT_EQ(raised([] {
                  names_to_strings(Array({Value("Position"), Value(std::int64_t{1})}));
              }),
              "query: component names must be strings");
}

TEST(Conversions, SaveIdsResolveInOrderWithRepeats) {
    const Entity a = *Entity::from_bits((1ull << 32) | 0xFFFFFFFEull);
    const Entity b = *Entity::from_bits(0xFFFFFFFDull);
    const std::unordered_map<std::uint64_t, Entity> by_id{{7, a}, {9, b}};
    const std::vector<std::uint64_t> ids{9, 7, 9};
    // The result follows the requested ids, not the map: 9, 7, 9 gives b, a, b, with the repeat
    // kept.
    EXPECT_EQ(resolve_save_ids(ids, by_id), (std::vector<Entity>{b, a, b}));
    EXPECT_TRUE(resolve_save_ids({}, by_id).empty());
    // Both 8 and 10 are unknown; the error names the first one in request order.
    const std::vector<std::uint64_t> missing{7, 8, 10};
    EXPECT_EQ(raised([&] { resolve_save_ids(missing, by_id); }), "entity 8 does not exist");
}

TEST(Conversions, AbsentNumbersBecomeTheQuietNaN) {
    const std::vector<std::optional<double>> numbers{1.5, std::nullopt, -0.0, std::nullopt};
    const std::vector<double> floats = floats_or_nan(numbers);
    ASSERT_EQ(floats.size(), 4u);
    EXPECT_EQ(floats[0], 1.5);
    // NaN compares unequal even to itself, so the bits are compared instead. This also fixes the
    // exact pattern: sign clear, quiet bit set and no other payload bits.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(floats[1]), 0x7FF8000000000000ull);
    // -0.0 == 0.0 holds, so only the sign bit shows that the value passed through unchanged.
    EXPECT_TRUE(std::signbit(floats[2]));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(floats[3]), 0x7FF8000000000000ull);
    EXPECT_TRUE(floats_or_nan({}).empty());
}

}  // namespace
