// The flat ordered map behind the collision world's entries and contacts.
#include "quillon_collision/flat_map.hpp"

#include <quillon_base/panic.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Map = quillon_collision::FlatMap<int, std::string>;

// Checks lookups, order and removal, then the exchange of a map's whole storage with outside
// vectors. Both tests read the keys back as a plain vector, so a mismatch shows the full sequence,
// and each builds its own map, so neither depends on the other.
std::vector<int> keys_of(const Map& map) { return {map.keys().begin(), map.keys().end()}; }

TEST(FlatMap, KeepsKeysAscendingThroughInsertsAndErases) {
    Map map;
    for (const int key : {5, 1, 9, 3, 7}) map.insert_or_assign(key, std::to_string(key));
    // Key 3 is already present, so this must replace its value and leave five keys, not six.
    map.insert_or_assign(3, "three");
    EXPECT_EQ(keys_of(map), (std::vector<int>{1, 3, 5, 7, 9}));
    ASSERT_NE(map.find(3), nullptr);
    EXPECT_EQ(*map.find(3), "three");
    EXPECT_EQ(map.find(4), nullptr);
    EXPECT_EQ(map.index_of(7), std::optional<std::size_t>(3));
    EXPECT_TRUE(map.erase(5));
    EXPECT_FALSE(map.erase(5));
    // With 5 gone the keys are 1, 3, 7 and 9; the predicate takes 7 and 9, hence 2.
    EXPECT_EQ(map.erase_if([](int key, const std::string&) { return key > 6; }), 2u);
    std::vector<std::string> walked;
    for (const auto& [key, value] : map) walked.push_back(std::to_string(key) + "=" + value);
    EXPECT_EQ(walked, (std::vector<std::string>{"1=1", "3=three"}));
}

TEST(FlatMap, SwapSortedHandsBackTheOldStorageAndRefusesDisorder) {
    Map map;
    map.insert_or_assign(1, "a");
    std::vector<int> keys{2, 4};
    std::vector<std::string> values{"b", "d"};
    map.swap_sorted(keys, values);
    EXPECT_EQ(keys_of(map), (std::vector<int>{2, 4}));
    EXPECT_EQ(keys, (std::vector<int>{1}));
    EXPECT_EQ(values, (std::vector<std::string>{"a"}));

    // Equal neighbours count as disorder, since keys must rise strictly.
    std::vector<int> unordered{3, 3};
    std::vector<std::string> two{"x", "y"};
    EXPECT_THROW(map.swap_sorted(unordered, two), quillon::Panic);
    std::vector<int> one{8};
    EXPECT_THROW(map.swap_sorted(one, two), quillon::Panic);
    EXPECT_EQ(keys_of(map), (std::vector<int>{2, 4})) << "a refused swap changes nothing";
}

}  // namespace
