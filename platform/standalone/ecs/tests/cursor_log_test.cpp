/*
 * Exercises a log that several cursors read at their own pace. A cursor's first read registers it,
 * and from then on the log holds what that cursor has not yet read; once no registered cursor
 * needs an item, the log may drop it. So the tests read the empty log before pushing, then compare
 * contents, positions and retained size. The same checks run for plain integers, for strings that
 * own memory, for bulk pushes and for a log that has been moved.
 */
#include "quillon_ecs/cursor_log.hpp"

#include <gtest/gtest.h>

#include <span>
#include <string>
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
        // Reads at i = 99, 199 and so on keep fast up to date, so slow's claim alone holds the
        // 10,000 items.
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
        // Destroyed at the end of this block, before the first push, so its claim at position 0
        // must be gone by then.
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
    // The last read in the loop came at i = 99,990, which leaves 99,991 to 99,999: nine items.
    EXPECT_EQ(rest.size(), 9u);
    EXPECT_EQ(rest.back(), 99'999);
}

// push_all keeps, trims and grows as pushing the items one by one does, whatever the runs,
// for values copied as bytes and for values that own memory.
template <typename T>
void expect_push_all_holds_what_pushes_hold(T (*item)(int)) {
    const auto read_everything = [](CursorLog<T>& log, Cursor& cursor) {
        auto items = log.read(cursor);
        return std::vector<T>(items.begin(), items.end());
    };
    for (const std::size_t run : {std::size_t{1}, std::size_t{7}, std::size_t{1000}, std::size_t{5000}}) {
        CursorLog<T> one_by_one;
        CursorLog<T> in_runs;
        Cursor reader_one;
        Cursor reader_runs;
        (void)one_by_one.read(reader_one);
        (void)in_runs.read(reader_runs);
        std::vector<T> items;
        for (int round = 0; round < 40; ++round) {
            items.clear();
            // Rounds are spaced 10,000 apart and a run has at most 5,000 items, so no value
            // repeats: round 2 with run 7 gives 20,000 to 20,006.
            for (std::size_t i = 0; i < run; ++i) items.push_back(item(round * 10'000 + static_cast<int>(i)));
            for (const T& value : items) one_by_one.push(value);
            in_runs.push_all(items);
            ASSERT_EQ(in_runs.size(), one_by_one.size()) << "run " << run << ", round " << round;
            ASSERT_EQ(in_runs.end_position(), one_by_one.end_position());
            // Reads at rounds 2, 5, ... 38 allow trimming between pushes, and round 39 stays
            // unread, so the final comparison has items in it.
            if (round % 3 == 2) {
                ASSERT_EQ(read_everything(in_runs, reader_runs), read_everything(one_by_one, reader_one));
            }
        }
        // Fresh cursors get whatever each log still holds, so this compares the kept contents and
        // not only their size.
        Cursor late_one;
        Cursor late_runs;
        EXPECT_EQ(read_everything(in_runs, late_runs), read_everything(one_by_one, late_one)) << "run " << run;
    }
}

TEST(CursorLog, PushAllHoldsWhatPushesHold) {
    expect_push_all_holds_what_pushes_hold<int>([](int i) { return i; });
    expect_push_all_holds_what_pushes_hold<std::string>([](int i) { return std::string(30, 'x') + std::to_string(i); });
}

// Values that own memory move as the log grows and trims: every one a reader gets is
// intact, in order, and a moved log carries on where the old one stood.
TEST(CursorLog, OwningValuesSurviveGrowthTrimmingAndMoves) {
    const auto item = [](int i) { return std::string(40, static_cast<char>('a' + i % 26)) + std::to_string(i); };
    CursorLog<std::string> log;
    Cursor pinned, reader;
    (void)log.read(pinned);
    (void)log.read(reader);
    std::vector<std::string> seen;
    for (int i = 0; i < 6'000; ++i) {
        log.push(item(i));
        if (i % 7 == 6) {
            for (const std::string& s : log.read(reader)) seen.push_back(s);
        }
        if (i == 2'999) {
            // The pinned reader takes the first half, then lets go: the log may trim.
            std::span<const std::string> first = log.read(pinned);
            // The pinned cursor registered before the first push, so its one read covers items 0
            // to 2,999 in one span.
            ASSERT_EQ(first.size(), 3'000u);
            for (int k = 0; k < 3'000; ++k) ASSERT_EQ(first[k], item(k));
            // Assigning a fresh cursor gives up the old claim.
            pinned = Cursor();
        }
    }
    CursorLog<std::string> moved(std::move(log));
    moved.push(item(6'000));
    // The loop's last read was at i = 5,998, so 5,999 comes from the old log's storage and 6,000
    // from the push after the move, through the same cursor.
    for (const std::string& s : moved.read(reader)) seen.push_back(s);
    ASSERT_EQ(seen.size(), 6'001u);
    for (int i = 0; i <= 6'000; ++i) ASSERT_EQ(seen[i], item(i));
    EXPECT_LT(moved.size(), 3'000u) << "items nobody needs are dropped";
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
