/*
 * Checks how diff_mods splits the differences between a saved mod list and the current one into
 * missing, changed and added mods.
 */
#include "quillon_save/report.hpp"

#include <gtest/gtest.h>

namespace quillon_save {
namespace {

TEST(LoadReport, ModDifferences) {
    LoadReport report;
    // The mod "d" has the same version on both sides, so it must appear in none of the three
    // lists.
    diff_mods({{"a", "1.0"}, {"b", "2.0"}, {"d", "1"}}, {{"b", "2.1"}, {"c", "1.0"}, {"d", "1"}}, report);
    EXPECT_EQ(report.missing_mods, (std::vector<std::string>{"a"}));
    EXPECT_EQ(report.changed_mods, (std::vector<ChangedMod>{{"b", "2.0", "2.1"}}));
    EXPECT_EQ(report.added_mods, (std::vector<std::string>{"c"}));
}

TEST(LoadReport, FirstCurrentModWithTheIdDecides) {
    LoadReport report;
    diff_mods({{"a", "1"}}, {{"a", "1"}, {"a", "2"}}, report);
    EXPECT_TRUE(report.changed_mods.empty());
    EXPECT_TRUE(report.added_mods.empty());
    EXPECT_TRUE(report.missing_mods.empty());
}

}  // namespace
}  // namespace quillon_save
