// The input history: no repeats in a row, at most 100 entries.
#include "quillon_debug/console/history.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using quillon_debug::console::ConsoleHistory;

std::vector<std::string> entries(const ConsoleHistory& h) { return {h.entries().begin(), h.entries().end()}; }

TEST(ConsoleHistory, SkipsARepeatOfTheNewestLineOnly) {
    ConsoleHistory history;
    for (const char* line : {"A", "A", "B", "A"}) history.push(line);
    EXPECT_EQ(entries(history), (std::vector<std::string>{"A", "B", "A"}));
}

TEST(ConsoleHistory, TheHundredAndFirstLineDropsTheOldest) {
    ConsoleHistory history;
    for (int i = 1; i <= 101; ++i) history.push(std::to_string(i));
    ASSERT_EQ(history.size(), ConsoleHistory::CAPACITY);
    EXPECT_EQ(history[0], "2");
    EXPECT_EQ(history[99], "101");
}

}  // namespace
