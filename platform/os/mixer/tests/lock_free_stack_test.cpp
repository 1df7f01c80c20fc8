/*
 * Fills a stack with `push` and checks that `take_all` hands everything back at once, oldest
 * first. One test stays on a single thread; the other lets three threads push while the main
 * thread takes. Both read the result through `drain`.
 */
#include "lock_free_stack.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace quillon_mixer {
namespace {

struct Item : StackLink {
    int producer = 0;
    int sequence = 0;
};

// Follows `next` from the oldest push to the newest. An empty stack gives a null chain and so an
// empty vector. The cast holds because the tests push `Item` objects only.
std::vector<Item*> drain(LockFreeStack& stack) {
    std::vector<Item*> items;
    for (StackLink* link = stack.take_all(); link != nullptr; link = link->next)
        items.push_back(static_cast<Item*>(link));
    return items;
}

TEST(LockFreeStack, TakesEverythingInPushOrder) {
    LockFreeStack stack;
    EXPECT_TRUE(stack.empty());
    EXPECT_EQ(stack.take_all(), nullptr);
    Item items[4];
    for (int i = 0; i < 4; ++i) {
        items[i].sequence = i;
        stack.push(&items[i]);
    }
    EXPECT_FALSE(stack.empty());
    const std::vector<Item*> taken = drain(stack);
    ASSERT_EQ(taken.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(taken[i]->sequence, i);
    EXPECT_TRUE(stack.empty());
}

TEST(LockFreeStack, ConcurrentProducersLoseNothingAndKeepTheirOrder) {
    constexpr int PRODUCERS = 3;
    constexpr int PER_PRODUCER = 20'000;
    // Sized in full before the first push: the stack links the items themselves, so they must not
    // move.
    std::vector<std::vector<Item>> items(PRODUCERS, std::vector<Item>(PER_PRODUCER));
    LockFreeStack stack;
    std::vector<std::thread> producers;
    for (int p = 0; p < PRODUCERS; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < PER_PRODUCER; ++i) {
                // Written before the push, because the consumer may read the item as soon as it is
                // linked.
                items[p][i].producer = p;
                items[p][i].sequence = i;
                stack.push(&items[p][i]);
            }
        });
    }
    std::vector<int> next(PRODUCERS, 0);
    int received = 0;
    // The consumer takes while the producers push: every item once, each producer's in order.
    while (received < PRODUCERS * PER_PRODUCER) {
        for (Item* item : drain(stack)) {
            ASSERT_EQ(item->sequence, next[item->producer]) << "producer " << item->producer;
            ++next[item->producer];
            ++received;
        }
    }
    for (auto& t : producers) t.join();
    EXPECT_TRUE(stack.empty());
}

}  // namespace
}  // namespace quillon_mixer
