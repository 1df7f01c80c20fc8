/*
 * Checks a log whose readers each keep their own cursor: items stay until the registered cursors
 * have read them and may be discarded afterwards, and a cursor used with one log is refused by
 * another.
 */
#include "quillon_ecs/cursor_log.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quillon_ecs {
namespace {

std::vector<int> read_all(CursorLog<int>& log, Cursor& cursor) {
    auto items = log.read(cursor);
    return std::vector<int>(items.begin(), items.end());
}

TEST(CursorLog, RegisteredCursorKeepsEverythingItHasNotRead) {
    CursorLog<int> log;
    Cursor slow, fast;
    (void)log.read(slow);
    (void)log.read(fast);
    for (int i = 0; i < 10'000; ++i) {
        log.push(i);
        // fast reads after every 100th push, the last at i = 9,999, yet its progress must not
        // discard what slow still needs.
        if (i % 100 == 99) (void)log.read(fast);
    }
    std::vector<int> all = read_all(log, slow);
    ASSERT_EQ(all.size(), 10'000u);
    for (int i = 0; i < 10'000; ++i) ASSERT_EQ(all[i], i);
    EXPECT_EQ(slow.position(), 10'000u);
}

TEST(CursorLog, UnneededItemsAreDiscardedAndDroppedCursorsReleaseTheirClaim) {
    CursorLog<int> log;
    Cursor reader;
    (void)log.read(reader);
    {
        Cursor abandoned;
        (void)log.read(abandoned);
    }
    for (int i = 0; i < 100'000; ++i) {
        log.push(i);
        if (i % 10 == 0) (void)log.read(reader);
    }
    EXPECT_LT(log.size(), 5'000u) << "the abandoned cursor must not pin the log";
    EXPECT_EQ(log.end_position(), 100'000u);
    std::vector<int> rest = read_all(log, reader);
    // The last read in the loop happens at i = 99,990, so 99,991 to 99,999 remain: 9 items.
    EXPECT_EQ(rest.size(), 9u);
    EXPECT_EQ(rest.back(), 99'999);
}

TEST(CursorLog, CursorBelongsToOneLog) {
    CursorLog<int> a, b;
    Cursor cursor;
    a.push(1);
    (void)a.read(cursor);
    EXPECT_THROW((void)b.read(cursor), quillon::Panic);
}

}  // namespace
}  // namespace quillon_ecs
