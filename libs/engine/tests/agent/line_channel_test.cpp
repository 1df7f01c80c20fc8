// The line channel: order, closing from either end, and a producer on another thread.
#include "quillon/agent/line_channel.hpp"

#include <gtest/gtest.h>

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

TEST(LineChannel, AProducerThreadNeverWaitsAndNothingIsLost) {
    auto [sender, receiver] = make_line_channel();
    std::thread producer([s = std::move(sender)]() mutable {
        for (int i = 0; i < 10000; ++i) ASSERT_TRUE(s.send(AgentLine{std::to_string(i)}));
    });
    AgentLines lines;
    while (receiver.drain(lines)) std::this_thread::yield();
    producer.join();
    ASSERT_EQ(lines.size(), 10000u);
    for (int i = 0; i < 10000; ++i) ASSERT_EQ(lines[i].text, std::to_string(i));
}

}  // namespace
