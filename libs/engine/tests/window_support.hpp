#pragma once
// Shared by the windowed run's tests (run under Xvfb): the process's event loop, a handler
// that drives a `WindowRunner` and lets the test act around each event and end the run,
// a log sink that keeps records, and a small game built from the engine plugins.

#include "quillon/window_runner.hpp"

#include "test_game.hpp"

#include <quillon_base/log.hpp>
#include <quillon_core/app.hpp>
#include <quillon_window/event_loop.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quillon::runtime::testing {

/// The process's event loop, made on first use.
inline quillon_window::EventLoop& test_loop() {
    static std::optional<quillon_window::EventLoop> loop = [] {
        auto made = quillon_window::EventLoop::create();
        if (!made) throw std::runtime_error("no event loop (run the window tests under xvfb-run): " + made.error());
        return std::optional(std::move(*made));
    }();
    return *loop;
}

/// A built `App` of the engine plugins, with `setup` applied.
inline quillon_core::app::App engine_app(TestGame::Setup setup = {}) {
    auto [game, probe] = probed_game(std::move(setup));
    auto built = build_game_app(std::move(game), quillon_core::time::SimulationConfig{});
    if (!built) throw std::runtime_error("test game: " + built.error().display());
    return std::move(*built);
}

/// Drives `runner` with the test loop: `before` and `after` run around the runner's handling
/// of each event; the run ends once `done` holds (checked after each event) or after
/// `timeout`, which fails the test.
class Driver final : public quillon_window::ApplicationHandler {
public:
    using Hook = std::function<void(quillon_window::ActiveEventLoop&, const quillon_window::AppEvent&)>;

    explicit Driver(WindowRunner& runner) : runner_(runner) {}

    Hook before;
    Hook after;
    std::function<bool()> done;
    std::chrono::milliseconds timeout{10000};
    bool timed_out = false;
    /// The event kinds seen, in order (`AppEvent` indices; window events as their
    /// `WindowEvent` index plus 100).
    std::vector<std::size_t> kinds;

    void handle(quillon_window::ActiveEventLoop& loop, quillon_window::AppEvent event) override {
        const auto now = std::chrono::steady_clock::now();
        if (!started_) started_ = now;
        const auto* message = std::get_if<quillon_window::WindowMessage>(&event);
        kinds.push_back(message ? 100 + message->event.index() : event.index());
        if (before) before(loop, event);
        const bool about_to_wait = std::holds_alternative<quillon_window::AboutToWait>(event);
        runner_.handle(loop, event);
        if (after) after(loop, event);
        if (done && done()) loop.exit();
        if (about_to_wait && !loop.exiting()) {
            if (now - *started_ > timeout) {
                timed_out = true;
                loop.exit();
            }
            // Wake now and then to look at `done`, however long the runner would sleep.
            const auto check = now + std::chrono::milliseconds(20);
            const quillon_window::ControlFlow flow = loop.control_flow();
            if (flow.kind == quillon_window::ControlFlow::Kind::Wait || flow.deadline > check)
                loop.set_control_flow(quillon_window::ControlFlow::wait_until(check));
        }
    }

    /// Runs the loop and checks that the run ended before its timeout.
    void run() {
        auto ran = test_loop().run(*this);
        ASSERT_TRUE(ran.has_value()) << ran.error();
        EXPECT_FALSE(timed_out) << "the run did not reach what the test waited for";
    }

private:
    WindowRunner& runner_;
    std::optional<std::chrono::steady_clock::time_point> started_;
};

/// Keeps the log records of a test (all levels) while it lives.
class LogCapture final : public quillon::log::Sink {
public:
    LogCapture() {
        quillon::log::set_max_level(quillon::log::LevelFilter::Trace);
        quillon::log::set_sink(std::shared_ptr<Sink>(this, [](Sink*) {}));
    }
    ~LogCapture() override {
        quillon::log::set_sink(nullptr);
        quillon::log::set_max_level(quillon::log::LevelFilter::Off);
    }
    bool enabled(const quillon::log::Metadata&) const override { return true; }
    void log(const quillon::log::Record& record) override {
        std::lock_guard lock(mutex_);
        records_.push_back(std::string(quillon::log::level_name(record.level)) + " " + std::string(record.target) +
                           ": " + std::string(record.message));
    }
    void flush() override {}
    /// The records whose text contains `part`.
    std::vector<std::string> matching(std::string_view part) const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& r : records_)
            if (r.find(part) != std::string::npos) out.push_back(r);
        return out;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> records_;
};

}  // namespace quillon::runtime::testing
