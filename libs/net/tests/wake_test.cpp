/*
 * Checks a wake signal through its descriptor, as a poll loop would see it. A signal makes the
 * descriptor readable until it is cleared, whichever thread sent it, and a move hands on the same
 * descriptor.
 */
#include "quillon_net/wake.hpp"

#include "wake_poll.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace {

using quillon::ws::WakeSignal;

using quillon_net_tests::readable;

TEST(WakeSignal, IsReadableFromASignalUntilCleared) {
    auto wake = WakeSignal::create();
    ASSERT_TRUE(wake.has_value()) << wake.error();
    EXPECT_FALSE(readable(*wake));
    wake->signal();
    wake->signal();  // signals do not pile up: one clear ends them all
    EXPECT_TRUE(readable(*wake));
    wake->clear();
    EXPECT_FALSE(readable(*wake));
    wake->clear();  // clearing an unsignalled descriptor does not block
    EXPECT_FALSE(readable(*wake));
}

TEST(WakeSignal, WakesAThreadBlockedInPoll) {
    auto wake = WakeSignal::create();
    ASSERT_TRUE(wake.has_value()) << wake.error();
    std::thread signaller([&] { wake->signal(); });
    // Either side may run first: a signal sent before the poll starts leaves the descriptor
    // readable, so it is not lost.
    EXPECT_TRUE(readable(*wake, 10'000));
    signaller.join();
}

TEST(WakeSignal, AMovedSignalKeepsItsDescriptor) {
    auto made = WakeSignal::create();
    ASSERT_TRUE(made.has_value()) << made.error();
    const int fd = made->fd();
    WakeSignal moved = std::move(made).value();
    EXPECT_EQ(moved.fd(), fd);
    moved.signal();
    EXPECT_TRUE(readable(moved));
}

}  // namespace
