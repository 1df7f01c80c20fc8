/*
 * Checks how a range of items is cut into slices and run across a pool with the caller's help.
 * slice_count picks the number of slices from the pool, the item count and the least slice length;
 * run_slices then calls the body with a slice index and a half-open range, and returns once the
 * slices are done.
 */
#include "quillon_tasks/slices.hpp"

#include <quillon_base/panic.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace {

using quillon_tasks::run_slices;
using quillon_tasks::slice_count;
using quillon_tasks::TaskPool;
using quillon_tasks::TaskPoolDesc;

TEST(Slices, OnePerWorkerNoneShorterThanTheLeastAndOneWithoutAPool) {
    const TaskPool pool(TaskPoolDesc{.cpu_workers = 4, .io_workers = 1});
    struct Case {
        const TaskPool* pool;
        std::size_t items;
        std::size_t least;
        std::size_t slices;
    };
    // 24 items of at least 8 allow 3 slices although there are 4 workers; 7 items cannot fill one
    // slice and still give 1. A least of 0 leaves the worker count as the only bound.
    for (const Case& c : {Case{nullptr, 10'000, 8, 1}, Case{&pool, 10'000, 8, 4}, Case{&pool, 24, 8, 3},
                          Case{&pool, 7, 8, 1}, Case{&pool, 0, 8, 1}, Case{&pool, 100, 0, 4}}) {
        EXPECT_EQ(slice_count(c.pool, c.items, c.least), c.slices) << c.items << " items, least " << c.least;
    }
}

TEST(Slices, EveryItemOnceInEvenSlicesTheFirstOnTheCallingThread) {
    const TaskPool pool(TaskPoolDesc{.cpu_workers = 3, .io_workers = 1});
    for (const std::size_t items : {0u, 1u, 5u, 1000u}) {
        for (const std::size_t slices : {1u, 2u, 3u, 4u, 7u}) {
            // Plain ints need no lock, because the slices cover disjoint ranges.
            std::vector<int> visits(items, 0);
            std::thread::id first_slice_thread;
            run_slices(&pool, "test", slices, items, [&](std::size_t slice, std::size_t begin, std::size_t end) {
                if (slice == 0) first_slice_thread = std::this_thread::get_id();
                // For 5 items in 3 slices the bounds are 0-1, 1-3 and 3-5. With more slices than
                // items some ranges are empty, but the body is still called for slice 0.
                EXPECT_EQ(begin, items * slice / slices);
                EXPECT_EQ(end, items * (slice + 1) / slices);
                for (std::size_t i = begin; i < end; ++i) ++visits[i];
            });
            EXPECT_EQ(first_slice_thread, std::this_thread::get_id());
            for (std::size_t i = 0; i < items; ++i) {
                ASSERT_EQ(visits[i], 1) << "item " << i << " of " << items << " in " << slices << " slices";
            }
        }
    }
}

TEST(Slices, APanicInAWorkersSliceSurfacesAfterEverySliceHasRun) {
    const TaskPool pool(TaskPoolDesc{.cpu_workers = 2, .io_workers = 1});
    std::atomic<int> finished{0};
    try {
        run_slices(&pool, "test", 4, 40, [&](std::size_t slice, std::size_t, std::size_t) {
            if (slice == 2) quillon::panic("slice {} failed", slice);
            ++finished;
        });
        ADD_FAILURE() << "no panic";
    } catch (const quillon::Panic& panic) {
        EXPECT_EQ(std::string(panic.what()), "slice 2 failed");
    }
    // Three of the four slices count themselves; the panicking one leaves before the increment.
    EXPECT_EQ(finished.load(), 3);
}

}  // namespace
