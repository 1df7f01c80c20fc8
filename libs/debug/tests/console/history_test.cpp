// The input history: no repeats in a row, at most 100 entries and 1 MiB.
#include "quillon_debug/console/history.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using quillon_debug::console::ConsoleHistory;

std::vector<std::string> entries(const ConsoleHistory& h) { return {h.entries().begin(), h.entries().end()}; }

TEST(ConsoleHistory, SkipsARepeatOfTheNewestLineOnly) {
    ConsoleHistory history;
    // The second "A" repeats the newest entry and is skipped. The last "A" is kept, because "B"
    // came in between.
    for (const char* line : {"A", "A", "B", "A"}) history.push(line);
    EXPECT_EQ(entries(history), (std::vector<std::string>{"A", "B", "A"}));
}

TEST(ConsoleHistory, TheHundredAndFirstLineDropsTheOldest) {
    ConsoleHistory history;
    for (int i = 1; i <= 101; ++i) history.push(std::to_string(i));
    ASSERT_EQ(history.size(), ConsoleHistory::CAPACITY);
    // Index 0 is the oldest entry and 99 the newest; "1" was dropped to make room for "101".
    EXPECT_EQ(history[0], "2");
    EXPECT_EQ(history[99], "101");
}

TEST(ConsoleHistory, LongLinesKeepItWithinItsBytes) {
    ConsoleHistory history;
    // One such line fits into 1 MiB, but two make 1200 KiB against 1024.
    const std::string big(600 * 1024, 'b');
    struct Step {
        std::string line;
        std::vector<std::size_t> sizes;  // of the entries after the push
    };
    // "x" fits beside the second big line. The oversized line then pushes out both, and it goes in
    // turn when "y" arrives, since only the newest entry may exceed the limit.
    for (const Step& step : std::vector<Step>{
             {big + "1", {big.size() + 1}},
             {big + "2", {big.size() + 1}},  // two would pass 1 MiB: the older goes
             {"x", {big.size() + 1, 1}},
             {std::string(ConsoleHistory::MAX_BYTES + 1, 'c'), {ConsoleHistory::MAX_BYTES + 1}},  // the newest stays
             {"y", {1}},
         }) {
        history.push(step.line);
        std::vector<std::size_t> sizes;
        std::size_t bytes = 0;
        for (const std::string& entry : history.entries()) {
            sizes.push_back(entry.size());
            bytes += entry.size();
        }
        EXPECT_EQ(sizes, step.sizes) << step.line.size();
        // The running total must match a fresh count after each push, including those that drop
        // entries.
        EXPECT_EQ(history.bytes(), bytes);
    }
}

}  // namespace
