#pragma once
// `make_channel<T>()`: a first-in-first-out queue between two threads with exactly one
// sending end and one receiving end. Unbounded, the sender never waits; bounded
// (`make_channel<T>(ChannelBound<T>{...})`), a send into a full channel waits until the
// receiver takes values, so a producer is held back instead of queueing without end. The
// receiver takes what is there, all of it or up to a count and a size, and may wait a
// bounded time for something to arrive. Dropping the sending end closes the channel: the
// receiver still gets every value sent before and then learns that the sender is gone.
// Dropping the receiving end makes the next send fail (a waiting one included) and frees
// what was queued.
//
//     auto [sender, receiver] = quillon::make_channel<std::string>();
//     sender.send("tick");                         // true while the receiver lives
//     std::vector<std::string> values;
//     bool open = receiver.drain(values);          // values == {"tick"}, open == true

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace quillon {

/// How much a bounded channel holds: at most `max_values` values and `max_bytes` bytes, as
/// `size_of` measures each value (every value counts 0 without it). A value always fits
/// into an empty channel, so one larger than `max_bytes` still passes.
template <typename T>
struct ChannelBound {
    std::size_t max_values = SIZE_MAX;
    std::size_t max_bytes = SIZE_MAX;
    std::size_t (*size_of)(const T&) = nullptr;
};

namespace detail {
template <typename T>
struct ChannelState {
    explicit ChannelState(ChannelBound<T> bound) : bound(bound) {}

    std::size_t size_of(const T& value) const { return bound.size_of ? bound.size_of(value) : 0; }
    /// Whether a value of `size` bytes fits now.
    bool room_for(std::size_t size) const {
        return values.empty() ||
               (values.size() < bound.max_values && size <= bound.max_bytes - std::min(bytes, bound.max_bytes));
    }

    const ChannelBound<T> bound;
    std::mutex mutex;
    /// Signalled when a value arrives and when the sender goes.
    std::condition_variable arrived;
    /// Signalled when values were taken and when the receiver goes.
    std::condition_variable room;
    std::deque<T> values;
    /// The sizes of the queued values, summed.
    std::size_t bytes = 0;
    bool sender_alive = true;
    bool receiver_alive = true;
};
}  // namespace detail

template <typename T>
class Sender;
template <typename T>
class Receiver;

/// A new, open channel, bounded by `bound` (unbounded by default).
template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel(ChannelBound<T> bound = {}) {
    auto state = std::make_shared<detail::ChannelState<T>>(bound);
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

    /// Appends `value`, first waiting while the channel is full; false (the value dropped)
    /// when the receiving end is gone.
    bool send(T value) {
        detail::ChannelState<T>& state = *state_;
        const std::size_t size = state.size_of(value);
        {
            std::unique_lock lock(state.mutex);
            state.room.wait(lock, [&] { return !state.receiver_alive || state.room_for(size); });
            if (!state.receiver_alive) return false;
            state.bytes += size;
            state.values.push_back(std::move(value));
        }
        state.arrived.notify_one();
        return true;
    }

private:
    friend std::pair<Sender<T>, Receiver<T>> make_channel<T>(ChannelBound<T>);
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    void close() {
        if (!state_) return;
        {
            std::lock_guard lock(state_->mutex);
            state_->sender_alive = false;
        }
        state_->arrived.notify_all();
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
    /// Makes later sends fail, a waiting one included.
    ~Receiver() { close(); }

    /// Moves the values sent so far to the end of `out`, oldest first, without waiting: at
    /// most `max_values` of them and, past the first, no more than `max_bytes` in all (as
    /// the bound's `size_of` measures them). False when the sender is gone and no value is
    /// left: the channel is closed for good.
    bool drain(std::vector<T>& out, std::size_t max_values = SIZE_MAX, std::size_t max_bytes = SIZE_MAX) {
        detail::ChannelState<T>& state = *state_;
        std::size_t taken = 0;
        bool open = true;
        {
            std::lock_guard lock(state.mutex);
            std::size_t bytes = 0;
            while (!state.values.empty() && taken < max_values) {
                const std::size_t size = state.size_of(state.values.front());
                if (taken > 0 && size > max_bytes - std::min(bytes, max_bytes)) break;
                out.push_back(std::move(state.values.front()));
                state.values.pop_front();
                state.bytes -= size;
                bytes += size;
                ++taken;
            }
            open = state.sender_alive || !state.values.empty();
        }
        if (taken > 0) state.room.notify_all();
        return open;
    }

    /// Waits until a value is queued or the sender is gone, for at most `timeout`; true when
    /// either holds (the next `drain` then has something to tell), false after the timeout.
    bool wait_for(std::chrono::nanoseconds timeout) {
        std::unique_lock lock(state_->mutex);
        return state_->arrived.wait_for(lock, timeout,
                                        [&] { return !state_->values.empty() || !state_->sender_alive; });
    }

private:
    friend std::pair<Sender<T>, Receiver<T>> make_channel<T>(ChannelBound<T>);
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    void close() {
        if (!state_) return;
        std::deque<T> dropped;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            dropped.swap(state_->values);
            state_->bytes = 0;
        }
        state_->room.notify_all();
    }
    std::shared_ptr<detail::ChannelState<T>> state_;
};

}  // namespace quillon
