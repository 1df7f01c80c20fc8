// The channel with values that can only move, and the release of what a receiver left
// queued; the order and thread tests run over the agent's line channel.
#include "quillon_base/channel.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace {

/// Counts how many of its kind are alive.
struct Tracked {
    explicit Tracked(int& alive) : alive(&alive) { ++alive; }
    Tracked(Tracked&& other) noexcept : alive(std::exchange(other.alive, nullptr)) {}
    Tracked& operator=(Tracked&&) = delete;
    ~Tracked() {
        if (alive) --*alive;
    }
    int* alive;
};

TEST(Channel, MoveOnlyValuesTravelInOrder) {
    auto [sender, receiver] = quillon::make_channel<std::unique_ptr<int>>();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(sender.send(std::make_unique<int>(i)));
    std::vector<std::unique_ptr<int>> out;
    EXPECT_TRUE(receiver.drain(out));
    ASSERT_EQ(out.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(*out[i], i);
}

TEST(Channel, DroppingTheReceiverFreesWhatWasQueued) {
    int alive = 0;
    auto [sender, receiver] = quillon::make_channel<Tracked>();
    ASSERT_TRUE(sender.send(Tracked(alive)));
    ASSERT_TRUE(sender.send(Tracked(alive)));
    EXPECT_EQ(alive, 2);
    std::optional<quillon::Receiver<Tracked>> held(std::move(receiver));
    held.reset();
    EXPECT_EQ(alive, 0);
    EXPECT_FALSE(sender.send(Tracked(alive)));
    EXPECT_EQ(alive, 0);
}

TEST(Channel, AMovedIntoSenderClosesTheOneItReplaces) {
    auto [first, first_receiver] = quillon::make_channel<int>();
    auto [second, second_receiver] = quillon::make_channel<int>();
    first = std::move(second);
    std::vector<int> out;
    EXPECT_FALSE(first_receiver.drain(out));  // its sender was replaced
    EXPECT_TRUE(first.send(7));
    EXPECT_TRUE(second_receiver.drain(out));
    EXPECT_EQ(out, std::vector<int>{7});
}

TEST(Channel, AWaitEndsWithAValueOrTheSendersEndAndOtherwiseTimesOut) {
    using namespace std::chrono_literals;
    {
        auto [sender, receiver] = quillon::make_channel<int>();
        EXPECT_FALSE(receiver.wait_for(0ns));
        EXPECT_FALSE(receiver.wait_for(1ms));
        ASSERT_TRUE(sender.send(1));
        EXPECT_TRUE(receiver.wait_for(1h)) << "a queued value ends the wait at once";
        std::vector<int> out;
        EXPECT_TRUE(receiver.drain(out));
        EXPECT_FALSE(receiver.wait_for(0ns)) << "drained: nothing is there";
    }
    // From another thread: a value, then the sender's end. Each wait would time out
    // only if the wake-up were lost.
    auto [sender, receiver] = quillon::make_channel<int>();
    std::optional<quillon::Sender<int>> held(std::move(sender));
    std::thread sending([&] { held->send(2); });
    EXPECT_TRUE(receiver.wait_for(1min));
    sending.join();
    std::vector<int> out;
    EXPECT_TRUE(receiver.drain(out));
    EXPECT_EQ(out, std::vector<int>{2});
    std::thread closing([&] { held.reset(); });
    EXPECT_TRUE(receiver.wait_for(1min));
    closing.join();
    EXPECT_FALSE(receiver.drain(out));
}

}  // namespace
