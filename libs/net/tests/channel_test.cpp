#include "quillon_net/channel.hpp"

#include <quillon_base/clock.hpp>

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace std::chrono_literals;
using quillon::ws::make_channel;
using quillon::ws::ReceiveStatus;
using quillon::ws::TrySendResult;

TEST(Channel, KeepsOrderAndRefusesBeyondItsCapacity) {
    auto [sender, receiver] = make_channel<int>(2);
    EXPECT_EQ(sender.try_send(1), TrySendResult::Sent);
    EXPECT_EQ(sender.try_send(2), TrySendResult::Sent);
    EXPECT_EQ(sender.try_send(3), TrySendResult::Full);
    EXPECT_EQ(receiver.try_receive().value, 1);
    EXPECT_EQ(sender.try_send(4), TrySendResult::Sent);
    EXPECT_EQ(receiver.receive_for(1ms).value, 2);
    EXPECT_EQ(receiver.try_receive().value, 4);
    const auto empty = receiver.try_receive();
    EXPECT_EQ(empty.status, ReceiveStatus::Empty);
    EXPECT_FALSE(empty.value);
    EXPECT_EQ(receiver.receive_for(1ms).status, ReceiveStatus::Empty);
}

TEST(Channel, ADroppedSenderDisconnectsOnceTheValuesAreTaken) {
    auto [sender, receiver] = make_channel<int>(4);
    sender.try_send(7);
    { auto gone = std::move(sender); }
    EXPECT_EQ(receiver.try_receive().value, 7);
    EXPECT_EQ(receiver.try_receive().status, ReceiveStatus::Disconnected);
    EXPECT_EQ(receiver.receive_for(1s).status, ReceiveStatus::Disconnected);  // at once, not after the timeout
}

TEST(Channel, ADroppedReceiverMakesSendsFail) {
    auto [sender, receiver] = make_channel<std::string>(4);
    { auto gone = std::move(receiver); }
    EXPECT_EQ(sender.try_send("x"), TrySendResult::Disconnected);
}

TEST(Channel, ARendezvousChannelTakesAValueOnlyWhileTheReceiverWaits) {
    auto [sender, receiver] = make_channel<int>(0);
    EXPECT_EQ(sender.try_send(1), TrySendResult::Full);
    std::optional<int> got;
    std::thread waiting([&, &receiver = receiver] { got = receiver.receive_for(10s).value; });
    TrySendResult result = TrySendResult::Full;
    const auto deadline = quillon::MonotonicClock::now() + 10s;
    while (result == TrySendResult::Full && quillon::MonotonicClock::now() < deadline) {
        result = sender.try_send(2);
        // A second value does not fit while the first waits for the receiver.
        if (result == TrySendResult::Sent) {
            EXPECT_EQ(sender.try_send(3), TrySendResult::Full);
        }
        std::this_thread::sleep_for(1ms);
    }
    waiting.join();
    EXPECT_EQ(result, TrySendResult::Sent);
    EXPECT_EQ(got, 2);
    EXPECT_EQ(receiver.try_receive().status, ReceiveStatus::Empty);
}

TEST(Channel, AWaitingReceiverWakesForAValueAndForTheDisconnect) {
    auto [sender, receiver] = make_channel<int>(1);
    std::thread late([&sender = sender] {
        std::this_thread::sleep_for(20ms);
        sender.try_send(5);
    });
    EXPECT_EQ(receiver.receive_for(10s).value, 5);
    late.join();
    std::thread dropper([s = std::move(sender)]() mutable {
        std::this_thread::sleep_for(20ms);
        auto gone = std::move(s);
    });
    EXPECT_EQ(receiver.receive_for(10s).status, ReceiveStatus::Disconnected);
    dropper.join();
}

}  // namespace
