/*
 * Checks the bounded channel from `make_channel` through its two ends: order and capacity, what
 * each end sees once the other is gone, and the zero-capacity form. The receiver waits in one of
 * two ways, blocked in `receive_for`, or between `begin_wait` and `end_wait` while a `WakeSignal`
 * is polled. Cases that need a blocked receiver or a late sender use a second thread and join it
 * before they end; the others run on one thread.
 */
#include "quillon_net/channel.hpp"

#include "wake_poll.hpp"

#include <quillon_base/clock.hpp>

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;
using quillon::ws::make_channel;
using quillon::ws::ReceiveStatus;
using quillon::ws::TrySendResult;
using quillon::ws::WakeSignal;

using quillon_net_tests::readable;

// Throws when no signal can be created, so GoogleTest fails the running test and the cases can use
// the result unchecked.
WakeSignal make_wake() {
    auto wake = WakeSignal::create();
    if (!wake) throw std::runtime_error(wake.error());
    return std::move(wake).value();
}

TEST(Channel, KeepsOrderAndRefusesBeyondItsCapacity) {
    auto [sender, receiver] = make_channel<int>(2);
    EXPECT_EQ(sender.try_send(1), TrySendResult::Sent);
    EXPECT_EQ(sender.try_send(2), TrySendResult::Sent);
    // Both places are taken, so 3 is refused and leaves no trace: after 1 is taken, 4 fits and the
    // receiver sees 1, 2, 4.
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
    // Queued before the sender goes, so the first receive must yield 7 and not the disconnect.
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
    // `receiver` is a structured binding, which a plain `[&]` can capture only from C++20 on,
    // hence the named capture.
    std::thread waiting([&, &receiver = receiver] { got = receiver.receive_for(10s).value; });
    TrySendResult result = TrySendResult::Full;
    const auto deadline = quillon::MonotonicClock::now() + 10s;
    // Nothing tells this thread when the other has begun to wait, so it retries while the answer
    // is `Full`; the deadline keeps a broken channel from looping forever.
    while (result == TrySendResult::Full && quillon::MonotonicClock::now() < deadline) {
        result = sender.try_send(2);
        // A second value does not fit while the first waits for the receiver.
        if (result == TrySendResult::Sent) {
            // `Full` whichever thread is faster: either 2 still waits to be taken, or it has been
            // taken and nobody waits any more.
            EXPECT_EQ(sender.try_send(3), TrySendResult::Full);
        }
        std::this_thread::sleep_for(1ms);
    }
    // `got` is written without a lock, so it may be read only after the join.
    waiting.join();
    EXPECT_EQ(result, TrySendResult::Sent);
    EXPECT_EQ(got, 2);
    EXPECT_EQ(receiver.try_receive().status, ReceiveStatus::Empty);
}

TEST(Channel, AWaitingReceiverWakesForAValueAndForTheDisconnect) {
    auto [sender, receiver] = make_channel<int>(1);
    std::thread late([&sender = sender] {
        // The delay gives the main thread time to block first, so that the send has to wake it.
        std::this_thread::sleep_for(20ms);
        sender.try_send(5);
    });
    EXPECT_EQ(receiver.receive_for(10s).value, 5);
    // The thread uses `sender` by reference; it must be finished before the sender is moved away.
    late.join();
    std::thread dropper([s = std::move(sender)]() mutable {
        std::this_thread::sleep_for(20ms);
        auto gone = std::move(s);
    });
    EXPECT_EQ(receiver.receive_for(10s).status, ReceiveStatus::Disconnected);
    dropper.join();
}

TEST(Channel, AWaitInPollCountsAsWaitingAndIsSignalledForEachValue) {
    auto [sender, receiver] = make_channel<int>(0);
    const WakeSignal wake = make_wake();
    EXPECT_EQ(sender.try_send(1), TrySendResult::Full);
    // Counts as a waiting receiver without blocking, which lets one thread play both ends.
    ASSERT_TRUE(receiver.begin_wait(wake));
    EXPECT_FALSE(readable(wake));
    EXPECT_EQ(sender.try_send(2), TrySendResult::Sent);
    EXPECT_TRUE(readable(wake));
    EXPECT_EQ(sender.try_send(3), TrySendResult::Full);  // one waiting receiver takes one value
    receiver.end_wait();
    // Ending the wait clears the signal, but the value accepted during it stays for the next
    // receive.
    EXPECT_FALSE(readable(wake));
    EXPECT_EQ(receiver.try_receive().value, 2);
    EXPECT_EQ(sender.try_send(4), TrySendResult::Full);  // no longer waiting
}

TEST(Channel, AWaitInPollIsSignalledOnlyWhileItLastsAndForTheDisconnect) {
    auto [sender, receiver] = make_channel<int>(2);
    const WakeSignal wake = make_wake();
    ASSERT_TRUE(receiver.begin_wait(wake));
    receiver.end_wait();
    EXPECT_EQ(sender.try_send(1), TrySendResult::Sent);
    EXPECT_FALSE(readable(wake));             // sent after the wait ended
    EXPECT_FALSE(receiver.begin_wait(wake));  // a value waits: no wait begins
    EXPECT_EQ(receiver.try_receive().value, 1);
    ASSERT_TRUE(receiver.begin_wait(wake));
    { auto gone = std::move(sender); }
    EXPECT_TRUE(readable(wake));
    receiver.end_wait();
    EXPECT_EQ(receiver.try_receive().status, ReceiveStatus::Disconnected);
    EXPECT_TRUE(receiver.begin_wait(wake));  // nothing waits: polling the other descriptors still makes sense
    receiver.end_wait();
}

}  // namespace
