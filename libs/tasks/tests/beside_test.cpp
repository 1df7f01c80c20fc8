/*
 * Exercises BesideWork, which runs a callable on a thread other than the caller's and hands back
 * an object to wait on. The callables write to plain locals captured by reference, and the reads
 * after wait() rely on it as the point where those writes become visible. The cases cover thread
 * reuse, works that overlap, an exception carried back to the waiter, and the implicit wait when a
 * work is destroyed or assigned over.
 */
#include "quillon_tasks/beside.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using quillon_tasks::BesideWork;

TEST(BesideWork, RunsOnAThreadOfItsOwnAndWaitSeesWhatItDid) {
    std::thread::id ran_on;
    int result = 0;
    BesideWork work = BesideWork::start([&] {
        ran_on = std::this_thread::get_id();
        result = 42;
    });
    EXPECT_TRUE(work.beside());
    work.wait();
    EXPECT_EQ(result, 42);
    EXPECT_NE(ran_on, std::this_thread::get_id());
    work.wait();  // waited already: returns at once
    EXPECT_FALSE(work.beside());
}

TEST(BesideWork, AThreadWhoseWorkEndedTakesTheNext) {
    std::thread::id first;
    std::thread::id second;
    // The wait ends the first work before the second starts, so a thread is free to be taken
    // again; overlapping works would need two.
    BesideWork::start([&] { first = std::this_thread::get_id(); }).wait();
    BesideWork::start([&] { second = std::this_thread::get_id(); }).wait();
    EXPECT_EQ(first, second);
}

TEST(BesideWork, WorksRunningTogetherHaveAThreadEach) {
    // The first work waits for the second to start: on one thread, it would wait in vain.
    std::promise<void> second_started;
    std::future<void> started = second_started.get_future();
    bool saw_second = false;
    BesideWork first = BesideWork::start(
        [&] { saw_second = started.wait_for(std::chrono::seconds(30)) == std::future_status::ready; });
    BesideWork second = BesideWork::start([&] { second_started.set_value(); });
    first.wait();
    second.wait();
    EXPECT_TRUE(saw_second);
}

TEST(BesideWork, WaitRethrowsWhatTheWorkThrewAndTheThreadGoesOn) {
    BesideWork failing = BesideWork::start([] { throw std::runtime_error("no room"); });
    try {
        failing.wait();
        FAIL() << "nothing thrown";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "no room");
    }
    // A second work after the throw shows that the exception reached the waiter without ending the
    // ability to run more.
    int result = 0;
    BesideWork::start([&] { result = 7; }).wait();
    EXPECT_EQ(result, 7);
}

TEST(BesideWork, DroppingOrReplacingAWorkWaitsForIt) {
    const auto slow = [](std::atomic<bool>& done) {
        return [&done] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            done = true;
        };
    };
    std::atomic<bool> dropped_done{false};
    { BesideWork dropped = BesideWork::start(slow(dropped_done)); }
    EXPECT_TRUE(dropped_done);

    std::atomic<bool> replaced_done{false};
    BesideWork work = BesideWork::start(slow(replaced_done));
    // Assigning an empty work must block until the old one ends, since its callable still refers
    // to replaced_done.
    work = BesideWork();
    EXPECT_TRUE(replaced_done);
}

}  // namespace
