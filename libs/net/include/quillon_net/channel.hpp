#pragma once
// A bounded FIFO channel with one sending and one receiving end, for commands from the
// main thread to a connection worker. Sends never wait: a try-send is accepted, or
// reports the channel full or disconnected. The receiver can take without waiting or
// wait up to a timeout, or wait in poll on its own descriptors between `begin_wait` and
// `end_wait`, the channel signalling a `WakeSignal` for every value and the disconnect.
// Capacity 0 makes a rendezvous channel: a send is accepted only while the receiver is
// waiting.
//
//     auto [sender, receiver] = quillon::ws::make_channel<int>(2);
//     sender.try_send(1);                                   // TrySendResult::Sent
//     auto got = receiver.receive_for(std::chrono::milliseconds(2));

#include "quillon_net/wake.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quillon::ws {

/// What a try-send did.
enum class TrySendResult : std::uint8_t {
    /// The value is in the channel.
    Sent,
    /// No room (capacity 0: the receiver is not waiting); the value was dropped.
    Full,
    /// The receiving end is gone; the value was dropped.
    Disconnected,
};

/// How a receive ended.
enum class ReceiveStatus : std::uint8_t {
    /// A value was taken.
    Received,
    /// Nothing was there (or arrived before the timeout).
    Empty,
    /// Nothing is there and the sending end is gone: nothing will come.
    Disconnected,
};

template <typename T>
struct Received {
    ReceiveStatus status = ReceiveStatus::Empty;
    std::optional<T> value;
};

namespace detail {

template <typename T>
struct ChannelState {
    explicit ChannelState(std::size_t capacity) : capacity(capacity) {}

    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> items;
    const std::size_t capacity;
    std::size_t waiting_receivers = 0;
    /// Signalled for every value and the disconnect while the receiver waits in poll.
    const WakeSignal* wake = nullptr;
    bool sender_alive = true;
    bool receiver_alive = true;

    /// Takes the oldest value; the lock must be held.
    Received<T> take_locked() {
        if (!items.empty()) {
            Received<T> got{ReceiveStatus::Received, std::move(items.front())};
            items.pop_front();
            return got;
        }
        return {sender_alive ? ReceiveStatus::Empty : ReceiveStatus::Disconnected, std::nullopt};
    }
};

}  // namespace detail

template <typename T>
class ChannelSender {
public:
    ChannelSender() = default;
    explicit ChannelSender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    ChannelSender(ChannelSender&&) noexcept = default;
    ChannelSender& operator=(ChannelSender&& other) noexcept {
        if (this != &other) {
            disconnect();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ChannelSender(const ChannelSender&) = delete;
    ChannelSender& operator=(const ChannelSender&) = delete;
    /// Dropping the sender disconnects the channel once the values in it are taken.
    ~ChannelSender() { disconnect(); }

    /// Puts `value` in the channel without waiting.
    TrySendResult try_send(T value) {
        bool wake = false;
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_alive) return TrySendResult::Disconnected;
            const std::size_t room = state_->capacity == 0 ? state_->waiting_receivers : state_->capacity;
            if (state_->items.size() >= room) return TrySendResult::Full;
            state_->items.push_back(std::move(value));
            wake = state_->waiting_receivers > 0;
            if (state_->wake) state_->wake->signal();
        }
        if (wake) state_->ready.notify_one();
        return TrySendResult::Sent;
    }

private:
    void disconnect() {
        if (!state_) return;
        {
            std::lock_guard lock(state_->mutex);
            state_->sender_alive = false;
            if (state_->wake) state_->wake->signal();
        }
        state_->ready.notify_all();
        state_.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
class ChannelReceiver {
public:
    ChannelReceiver() = default;
    explicit ChannelReceiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    ChannelReceiver(ChannelReceiver&&) noexcept = default;
    ChannelReceiver& operator=(ChannelReceiver&& other) noexcept {
        if (this != &other) {
            disconnect();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ChannelReceiver(const ChannelReceiver&) = delete;
    ChannelReceiver& operator=(const ChannelReceiver&) = delete;
    /// Dropping the receiver makes later sends report `Disconnected`.
    ~ChannelReceiver() { disconnect(); }

    /// The oldest value, without waiting.
    Received<T> try_receive() {
        std::lock_guard lock(state_->mutex);
        return state_->take_locked();
    }

    /// The oldest value, waiting at most `timeout` for one.
    Received<T> receive_for(std::chrono::nanoseconds timeout) {
        std::unique_lock lock(state_->mutex);
        if (state_->items.empty() && state_->sender_alive) {
            ++state_->waiting_receivers;
            state_->ready.wait_for(lock, timeout, [&] { return !state_->items.empty() || !state_->sender_alive; });
            --state_->waiting_receivers;
        }
        return state_->take_locked();
    }

    /// Begins a wait outside the channel (in poll, with `wake.fd()` among the descriptors):
    /// until `end_wait` the receiver counts as waiting, so a rendezvous send is taken, and
    /// every value sent and the sender's disconnect signal `wake`. False, with no wait
    /// begun, when a value is there already.
    bool begin_wait(const WakeSignal& wake) {
        std::lock_guard lock(state_->mutex);
        if (!state_->items.empty()) return false;
        ++state_->waiting_receivers;
        state_->wake = &wake;
        return true;
    }

    /// Ends the wait `begin_wait` began and clears its signal.
    void end_wait() {
        std::lock_guard lock(state_->mutex);
        state_->wake->clear();
        state_->wake = nullptr;
        --state_->waiting_receivers;
    }

private:
    void disconnect() {
        if (!state_) return;
        std::deque<T> left;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            left.swap(state_->items);
        }
        state_.reset();
        // `left` goes here, outside the lock.
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

/// A new channel holding at most `capacity` values (0: a rendezvous channel).
template <typename T>
std::pair<ChannelSender<T>, ChannelReceiver<T>> make_channel(std::size_t capacity) {
    auto state = std::make_shared<detail::ChannelState<T>>(capacity);
    return {ChannelSender<T>(state), ChannelReceiver<T>(std::move(state))};
}

}  // namespace quillon::ws
