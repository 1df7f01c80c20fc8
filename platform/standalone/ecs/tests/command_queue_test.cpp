/*
 * Checks that deferred callables run against a World in push order when the queue is applied, that
 * their captures survive growth, and that a throw partway through discards the rest yet leaves the
 * queue usable.
 */
#include "quillon_ecs/command_queue.hpp"

#include "quillon_ecs/world.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quillon_ecs {
namespace {

TEST(CommandQueue, RunsInOrderAcrossBufferGrowth) {
    World world;
    CommandQueue queue;
    std::vector<std::string> seen;
    for (int i = 0; i < 500; ++i) {
        // Captures with their own storage (a long string) must survive relocation.
        std::string text = "command number " + std::to_string(i) + std::string(40, '.');
        // Each command owns its copy of text, but seen is held by reference and must outlive
        // apply.
        queue.push([&seen, text](World&) { seen.push_back(text); });
    }
    EXPECT_EQ(queue.size(), 500u);
    queue.apply(world);
    ASSERT_EQ(seen.size(), 500u);
    EXPECT_EQ(seen[0], "command number 0" + std::string(40, '.'));
    EXPECT_EQ(seen[499], "command number 499" + std::string(40, '.'));
    EXPECT_TRUE(queue.empty());
}

TEST(CommandQueue, APanickingCommandDropsTheRestOfItsBatch) {
    World world;
    CommandQueue queue;
    auto alive = std::make_shared<int>(0);
    int ran = 0;
    queue.push([&](World&) { ++ran; });
    queue.push([](World&) { quillon::panic("bad command"); });
    // The by-value keep raises the use count to 2 until this command is destroyed.
    queue.push([&, keep = alive](World&) { ++ran; });
    EXPECT_THROW(queue.apply(world), quillon::Panic);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(alive.use_count(), 1) << "the dropped command released its capture";
    queue.push([&](World&) { ++ran; });
    queue.apply(world);
    // Only the new command adds to 1; a leftover from the failed batch would give 3.
    EXPECT_EQ(ran, 2);
}

}  // namespace
}  // namespace quillon_ecs
