// The event loop's rounds, waits, redraws and exit, under Xvfb.

#include "quillon_window/event_loop.hpp"

#include "loop_support.hpp"

#include <quillon_base/panic.hpp>

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace quillon_window {
namespace {

using namespace std::chrono_literals;
using testing::Recorder;
using testing::run;
using testing::test_loop;

/// The loop-level events (no window messages) in order, as their variant indices.
std::vector<std::size_t> loop_kinds(const std::vector<AppEvent>& events) {
    // `index()` gives the position of the held alternative in AppEvent, which is what the
    // constants below are compared with.
    std::vector<std::size_t> out;
    for (const AppEvent& e : events)
        if (!std::holds_alternative<WindowMessage>(e)) out.push_back(e.index());
    return out;
}

// These repeat positions in the AppEvent variant. Reordering its alternatives breaks them without
// a compile error.
constexpr std::size_t NEW_EVENTS = 0, RESUMED = 2, ABOUT_TO_WAIT = 4, LOOP_EXITING = 5;

TEST(EventLoop, RunStartsResumedAndEndsWithLoopExiting) {
    Recorder recorder;
    int rounds = 0;
    recorder.step = [&](ActiveEventLoop& loop, const AppEvent& event) {
        // The left side is tested first, so only AboutToWait is counted, and the second one exits.
        // Polling lets the second round start without any event to wake the loop.
        if (std::holds_alternative<AboutToWait>(event) && ++rounds == 2) loop.exit();
        if (std::holds_alternative<AboutToWait>(event)) loop.set_control_flow(ControlFlow::poll());
    };
    run(recorder);
    // Resumed appears in the first round only, and an exit asked for in AboutToWait still ends
    // with LoopExiting.
    EXPECT_EQ(loop_kinds(recorder.events),
              (std::vector<std::size_t>{NEW_EVENTS, RESUMED, ABOUT_TO_WAIT, NEW_EVENTS, ABOUT_TO_WAIT, LOOP_EXITING}));
}

TEST(EventLoop, ExitStopsDispatchAfterTheCurrentEvent) {
    Recorder recorder;
    recorder.step = [](ActiveEventLoop& loop, const AppEvent& event) {
        // The exit comes in mid-round, so the AboutToWait that would have closed this round must
        // be absent below.
        if (std::holds_alternative<Resumed>(event)) loop.exit();
    };
    run(recorder);
    EXPECT_EQ(loop_kinds(recorder.events), (std::vector<std::size_t>{NEW_EVENTS, RESUMED, LOOP_EXITING}));
}

TEST(EventLoop, WaitUntilSleepsUntilTheDeadlineWithoutSpinning) {
    Recorder recorder;
    std::optional<quillon::MonotonicClock::time_point> deadline, woke;
    int waits = 0;
    recorder.step = [&](ActiveEventLoop& loop, const AppEvent& event) {
        if (std::holds_alternative<AboutToWait>(event)) {
            ++waits;
            // The deadline is fixed once; setting it again in later rounds would keep pushing it
            // back.
            if (!deadline) {
                deadline = quillon::MonotonicClock::now() + 60ms;
                loop.set_control_flow(ControlFlow::wait_until(*deadline));
            }
        }
        // The clock check tells the deadline's wake-up from one caused by a stray event, after
        // which the loop simply waits again.
        if (std::holds_alternative<NewEvents>(event) && deadline && quillon::MonotonicClock::now() >= *deadline) {
            woke = quillon::MonotonicClock::now();
            loop.exit();
        }
    };
    run(recorder);
    ASSERT_TRUE(woke.has_value());
    EXPECT_GE(*woke, *deadline);
    // One round before the wait; a spinning loop would have run many more.
    EXPECT_LE(waits, 3);
}

TEST(EventLoop, RedrawRequestsAreMergedIntoOneEventOfTheNextRound) {
    std::shared_ptr<Window> window = testing::make_window({.title = "redraws", .width = 64, .height = 48});
    ASSERT_TRUE(window);
    Recorder recorder;
    int rounds = 0;
    recorder.step = [&](ActiveEventLoop& loop, const AppEvent& event) {
        if (std::holds_alternative<Resumed>(event)) {
            // Three requests in one handler, all before the first AboutToWait.
            window->request_redraw();
            window->request_redraw();
            window->request_redraw();
        }
        if (std::holds_alternative<AboutToWait>(event)) {
            loop.set_control_flow(ControlFlow::poll());
            if (++rounds == 3) loop.exit();
        }
    };
    run(recorder);
    std::vector<std::size_t> order;  // 1 for a redraw of the window, 0 for AboutToWait
    for (const AppEvent& e : recorder.events) {
        if (const auto* m = std::get_if<WindowMessage>(&e);
            m && m->window_id == window->id() && std::holds_alternative<RedrawRequested>(m->event))
            order.push_back(1);
        if (std::holds_alternative<AboutToWait>(e)) order.push_back(0);
    }
    // The window was exposed when it opened, which asks for a redraw too: still one.
    EXPECT_EQ(order, (std::vector<std::size_t>{1, 0, 0, 0}));
}

TEST(EventLoop, WaitsForeverUntilAnEventArrives) {
    // A pushed event wakes a loop that waits without a deadline.
    Recorder recorder;
    bool pushed = false;
    recorder.step = [&](ActiveEventLoop& loop, const AppEvent& event) {
        if (std::holds_alternative<AboutToWait>(event) && !pushed) {
            pushed = true;
            SDL_Event user{};
            // EventTranslator has no case for this type and appends nothing, so the wake-up shows
            // only as NewEvents. It is pushed before the wait begins and is already queued by
            // then.
            user.type = SDL_USEREVENT;
            SDL_PushEvent(&user);
            loop.set_control_flow(ControlFlow::wait());
        } else if (std::holds_alternative<NewEvents>(event) && pushed) {
            loop.exit();
        }
    };
    recorder.timeout = 10s;
    run(recorder);
    EXPECT_TRUE(pushed);
}

TEST(EventLoop, ASecondLoopInTheProcessIsRefused) {
    // Makes sure the process already has its loop, also when this test runs alone.
    test_loop();
    auto second = EventLoop::create();
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error(), EVENT_LOOP_RECREATED);
}

TEST(EventLoop, RunInsideARunPanics) {
    Recorder recorder;
    bool panicked = false;
    recorder.step = [&](ActiveEventLoop& loop, const AppEvent& event) {
        if (!std::holds_alternative<Resumed>(event)) return;
        Recorder inner;
        // The panic is caught inside the handler, so the outer run goes on and can finish
        // normally.
        try {
            (void)test_loop().run(inner);
        } catch (const quillon::Panic&) {
            panicked = true;
        }
        // Reached with or without the panic, so a missing one fails the check below instead of
        // leaving the loop running.
        loop.exit();
    };
    run(recorder);
    EXPECT_TRUE(panicked);
}

TEST(EventLoopWithoutDisplay, FailsWithTheWindowLibrarysText) {
    // Once a loop exists, `create` answers EVENT_LOOP_RECREATED before any display matters, so the
    // failure wanted here could not be seen.
    if (testing::loop_made()) GTEST_SKIP() << "an event loop exists in this process already";
    unsetenv("DISPLAY");
    // A forced driver could be one that needs no display, and then `create` might succeed.
    unsetenv("SDL_VIDEODRIVER");
    setenv("WAYLAND_DISPLAY", "quillon-test-no-such-display", 1);
    auto loop = EventLoop::create();
    ASSERT_FALSE(loop.has_value());
    EXPECT_FALSE(loop.error().empty());
    EXPECT_NE(loop.error(), EVENT_LOOP_RECREATED);
}

}  // namespace
}  // namespace quillon_window
