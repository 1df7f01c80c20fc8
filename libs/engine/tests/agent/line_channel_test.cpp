// The line channel: order, closing from either end, and a producer on another thread.
#include "quillon/agent/line_channel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using quillon::agent::AgentLine;
using quillon::agent::make_line_channel;
using AgentLines = std::vector<AgentLine>;

TEST(LineChannel, LinesArriveInOrderAndStayAfterTheSenderIsGone) {
    auto [sender, receiver] = make_line_channel();
    AgentLines lines;
    EXPECT_TRUE(receiver.drain(lines));
    EXPECT_TRUE(lines.empty());

    EXPECT_TRUE(sender.send(AgentLine{"a"}));
    EXPECT_TRUE(sender.send(AgentLine{""}));
    EXPECT_TRUE(receiver.drain(lines));
    EXPECT_EQ(lines, (AgentLines{AgentLine{"a"}, AgentLine{""}}));

    EXPECT_TRUE(sender.send(AgentLine{"b"}));
    {
        auto gone = std::move(sender);  // dropping the sending end closes the channel
    }
    lines.clear();
    EXPECT_FALSE(receiver.drain(lines));
    EXPECT_EQ(lines, (AgentLines{AgentLine{"b"}}));
    EXPECT_FALSE(receiver.drain(lines));
    EXPECT_EQ(lines, (AgentLines{AgentLine{"b"}}));
}

TEST(LineChannel, SendingFailsOnceTheReceiverIsGone) {
    auto [sender, receiver] = make_line_channel();
    EXPECT_TRUE(sender.send(AgentLine{"kept"}));
    std::optional<quillon::agent::LineReceiver> held(std::move(receiver));
    held.reset();
    EXPECT_FALSE(sender.send(AgentLine{"lost"}));
}

// The receiver's bounded wait ends as soon as a line is queued or the sender goes, also
// when that happens on another thread while it waits (a lost wake-up would time out).
TEST(LineChannel, AWaitEndsWhenALineArrivesOrTheSenderGoes) {
    using namespace std::chrono_literals;
    auto [sender, receiver] = make_line_channel();
    EXPECT_FALSE(receiver.wait_for(0ns));
    EXPECT_FALSE(receiver.wait_for(1ms));
    ASSERT_TRUE(sender.send(AgentLine{"a"}));
    EXPECT_TRUE(receiver.wait_for(1h)) << "a queued line ends the wait at once";
    AgentLines lines;
    EXPECT_TRUE(receiver.drain(lines));
    EXPECT_FALSE(receiver.wait_for(0ns)) << "drained: nothing is there";

    std::optional<quillon::agent::LineSender> held(std::move(sender));
    std::thread sending([&] { held->send(AgentLine{"b"}); });
    EXPECT_TRUE(receiver.wait_for(1min));
    sending.join();
    lines.clear();
    EXPECT_TRUE(receiver.drain(lines));
    EXPECT_EQ(lines, (AgentLines{AgentLine{"b"}}));
    std::thread closing([&] { held.reset(); });
    EXPECT_TRUE(receiver.wait_for(1min));
    closing.join();
    EXPECT_FALSE(receiver.drain(lines));
}

// A producer faster than the receiver waits while the channel is full instead of
// growing it: the channel never holds more than its bounds, and every line arrives in order.
TEST(LineChannel, AProducerThreadWaitsWhileTheChannelIsFullAndNothingIsLost) {
    auto [sender, receiver] = make_line_channel();
    std::thread producer([s = std::move(sender)]() mutable {
        for (int i = 0; i < 10000; ++i) ASSERT_TRUE(s.send(AgentLine{std::to_string(i)}));
    });
    AgentLines lines;
    std::size_t largest_drain = 0;
    for (;;) {
        const std::size_t before = lines.size();
        const bool open = receiver.drain(lines);
        largest_drain = std::max(largest_drain, lines.size() - before);
        if (!open) break;
        std::this_thread::yield();
    }
    producer.join();
    EXPECT_LE(largest_drain, quillon::agent::MAX_QUEUED_AGENT_LINES);
    ASSERT_EQ(lines.size(), 10000u);
    for (int i = 0; i < 10000; ++i) ASSERT_EQ(lines[i].text, std::to_string(i));
}

TEST(LineChannel, AFullChannelHoldsTheSenderUntilTheReceiverTakesLines) {
    using quillon::agent::MAX_QUEUED_AGENT_BYTES;
    using quillon::agent::MAX_QUEUED_AGENT_LINES;
    struct Case {
        std::size_t line_bytes;
        std::size_t fit;  // lines the channel takes before a send waits
    };
    // By count, and by bytes: 1 MiB lines fill the 8 MiB; a line larger than the byte
    // bound still goes into an empty channel.
    for (const Case c :
         {Case{1, MAX_QUEUED_AGENT_LINES}, Case{std::size_t{1} << 20, 8}, Case{MAX_QUEUED_AGENT_BYTES + 1, 1}}) {
        auto [sender, receiver] = make_line_channel();
        std::atomic<std::size_t> sent{0};
        std::thread producer([&, s = std::move(sender)]() mutable {
            for (std::size_t i = 0; i < c.fit + 1; ++i) {
                ASSERT_TRUE(s.send(AgentLine{std::string(c.line_bytes, 'x')}));
                ++sent;
            }
            // Waits in a full channel until the receiver goes, then fails.
            EXPECT_FALSE(s.send(AgentLine{"after"}));
        });
        while (sent.load() < c.fit) std::this_thread::yield();
        // The next send waits. (A pause cannot prove that it waits for ever, but a send
        // that did not wait would be counted by now.)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(sent.load(), c.fit) << c.line_bytes;
        AgentLines lines;
        EXPECT_TRUE(receiver.drain(lines, 1));
        EXPECT_EQ(lines.size(), 1u);
        while (sent.load() < c.fit + 1) std::this_thread::yield();
        { auto gone = std::move(receiver); }
        producer.join();
    }
}

TEST(LineChannel, ADrainTakesAtMostItsLinesAndBytes) {
    auto [sender, receiver] = make_line_channel();
    for (const char* text : {"0123456789", "abcdefghij", "ABCDEFGHIJ", "z"}) ASSERT_TRUE(sender.send(AgentLine{text}));
    AgentLines lines;
    EXPECT_TRUE(receiver.drain(lines, 0));
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(receiver.drain(lines, SIZE_MAX, 5));  // the first line always goes
    EXPECT_TRUE(receiver.drain(lines, SIZE_MAX, 20));
    EXPECT_EQ(lines, (AgentLines{AgentLine{"0123456789"}, AgentLine{"abcdefghij"}, AgentLine{"ABCDEFGHIJ"}}));
    { auto gone = std::move(sender); }
    // Closed, but a line is left: the channel is not done until it is taken.
    EXPECT_TRUE(receiver.drain(lines, 0));
    EXPECT_FALSE(receiver.drain(lines, 1));
    EXPECT_EQ(lines.back(), AgentLine{"z"});
}

}  // namespace
