#pragma once
// `make_channel<T>()`: an unbounded first-in-first-out queue between two threads with
// exactly one sending end and one receiving end. The sender never waits; the receiver takes
// what is there, and may wait a bounded time for something to arrive. Dropping the sending
// end closes the channel: the
// receiver still gets every value sent before and then learns that the sender is gone.
// Dropping the receiving end makes the next send fail and frees what was queued.
//
//     auto [sender, receiver] = quillon::make_channel<std::string>();
//     sender.send("tick");                         // true while the receiver lives
//     std::vector<std::string> values;
//     bool open = receiver.drain(values);          // values == {"tick"}, open == true

#include <chrono>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace quillon {

namespace detail {
template <typename T>
struct ChannelState {
    std::mutex mutex;
    /// Signalled when a value arrives and when the sender goes.
    std::condition_variable arrived;
    std::deque<T> values;
    bool sender_alive = true;
    bool receiver_alive = true;
};
}  // namespace detail

template <typename T>
class Sender;
template <typename T>
class Receiver;

/// A new, open channel.
template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto state = std::make_shared<detail::ChannelState<T>>();
    return {Sender<T>(state), Receiver<T>(state)};
}

/// The sending end, for the producing thread.
template <typename T>
class Sender {
public:
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;
    /// Closes the channel.
    ~Sender() { close(); }

    /// Appends `value`; false (the value dropped) when the receiving end is gone.
    bool send(T value) {
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_alive) return false;
            state_->values.push_back(std::move(value));
        }
        state_->arrived.notify_one();
        return true;
    }

private:
    friend std::pair<Sender<T>, Receiver<T>> make_channel<T>();
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    void close() {
        if (!state_) return;
        {
            std::lock_guard lock(state_->mutex);
            state_->sender_alive = false;
        }
        state_->arrived.notify_one();
    }
    std::shared_ptr<detail::ChannelState<T>> state_;
};

/// The receiving end, for the consuming thread.
template <typename T>
class Receiver {
public:
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    /// Makes later sends fail.
    ~Receiver() { close(); }

    /// Moves every value sent so far to the end of `out`, oldest first, without waiting.
    /// False when the sender is gone: the values moved now were the last ones, and the
    /// channel is closed for good.
    bool drain(std::vector<T>& out) {
        std::lock_guard lock(state_->mutex);
        out.insert(out.end(), std::make_move_iterator(state_->values.begin()),
                   std::make_move_iterator(state_->values.end()));
        state_->values.clear();
        return state_->sender_alive;
    }

    /// Waits until a value is queued or the sender is gone, for at most `timeout`; true when
    /// either holds (the next `drain` then has something to tell), false after the timeout.
    bool wait_for(std::chrono::nanoseconds timeout) {
        std::unique_lock lock(state_->mutex);
        return state_->arrived.wait_for(lock, timeout,
                                        [&] { return !state_->values.empty() || !state_->sender_alive; });
    }

private:
    friend std::pair<Sender<T>, Receiver<T>> make_channel<T>();
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    void close() {
        if (!state_) return;
        std::deque<T> dropped;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            dropped.swap(state_->values);
        }
    }
    std::shared_ptr<detail::ChannelState<T>> state_;
};

}  // namespace quillon
