#pragma once
// Helpers of the net tests: a connection whose worker side is the test itself, and waits
// with a deadline on real workers.

#include "quillon_net/channels.hpp"

#include <quillon_base/clock.hpp>
#include <quillon_tasks/task_pool.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace quillon_net_tests {

using namespace std::chrono_literals;

/// A task pool with one CPU worker and `io_workers` for the connections' workers.
inline quillon_tasks::TaskPool small_pool(std::size_t io_workers = 4) {
    return quillon_tasks::TaskPool({.cpu_workers = 1, .io_workers = io_workers});
}

/// A connection without a worker thread: the test pushes its events and reads its commands.
struct FakeConnection {
    std::shared_ptr<quillon::ws::WsShared> shared;
    quillon::ws::WsWorkerRef worker;
    quillon::ws::WsCommandReceiver commands;
    std::optional<quillon::ws::WsHandle> handle;

    explicit FakeConnection(std::uint64_t inbound_limit = 64, std::uint64_t max_message_size = 1000,
                            std::size_t capacity = 8, std::uint64_t inbound_byte_limit = UINT64_MAX)
        : shared(std::make_shared<quillon::ws::WsShared>(inbound_limit, inbound_byte_limit, max_message_size)),
          worker(shared) {
        auto [sender, receiver] = quillon::ws::make_channel<quillon::ws::WsCommand>(capacity);
        shared->command_sender.emplace(std::move(sender));
        commands = std::move(receiver);
        handle.emplace(shared);
    }

    /// Hands the handle over (to a link or a hub).
    quillon::ws::WsHandle take_handle() {
        quillon::ws::WsHandle out = std::move(*handle);
        handle.reset();
        return out;
    }

    void push(quillon::ws::WsEvent event) { quillon::ws::push_ws_event(*shared, std::move(event)); }

    /// The messages of the `Send` commands waiting in the channel, in order.
    std::vector<quillon::ws::WsMessage> sent() {
        std::vector<quillon::ws::WsMessage> out;
        while (true) {
            auto got = commands.try_receive();
            if (got.status != quillon::ws::ReceiveStatus::Received) return out;
            if (auto* send = std::get_if<quillon::ws::WsCommand::Send>(&got.value->value)) {
                out.push_back(std::move(send->message));
            }
        }
    }
};

/// Takes events from `handle` until a terminal one arrives (it is included) or `wait` passes.
inline std::vector<quillon::ws::WsEvent> events_until_end(quillon::ws::WsHandle& handle,
                                                          std::chrono::milliseconds wait = 10'000ms) {
    std::vector<quillon::ws::WsEvent> all;
    const auto deadline = quillon::MonotonicClock::now() + wait;
    while (quillon::MonotonicClock::now() < deadline) {
        for (auto& event : quillon::ws::take_ws_events(handle)) {
            const bool terminal = event.is_terminal();
            all.push_back(std::move(event));
            if (terminal) return all;
        }
        std::this_thread::sleep_for(1ms);
    }
    return all;
}

/// Takes events until one satisfies `done` (included) or `wait` passes; all taken so far.
template <typename Done>
std::vector<quillon::ws::WsEvent> events_until(quillon::ws::WsHandle& handle, Done done,
                                               std::chrono::milliseconds wait = 10'000ms) {
    std::vector<quillon::ws::WsEvent> all;
    const auto deadline = quillon::MonotonicClock::now() + wait;
    while (quillon::MonotonicClock::now() < deadline) {
        for (auto& event : quillon::ws::take_ws_events(handle)) {
            const bool finished = done(event);
            all.push_back(std::move(event));
            if (finished) return all;
        }
        std::this_thread::sleep_for(1ms);
    }
    return all;
}

inline bool is_opened(const quillon::ws::WsEvent& event) {
    return std::holds_alternative<quillon::ws::WsEvent::Opened>(event.value);
}

inline quillon::ws::WsEvent opened() { return {quillon::ws::WsEvent::Opened{}}; }
inline quillon::ws::WsEvent text_event(std::string text) {
    return {quillon::ws::WsEvent::Message{quillon::ws::WsMessage::text(std::move(text))}};
}
inline quillon::ws::WsEvent closed_event(std::optional<std::uint16_t> code = std::nullopt, std::string reason = {}) {
    return {quillon::ws::WsClosed{code, std::move(reason)}};
}
inline quillon::ws::WsEvent failed_event(quillon::ws::WsError error) {
    return {quillon::ws::WsFailed{std::move(error)}};
}

}  // namespace quillon_net_tests
