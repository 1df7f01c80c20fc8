/*
 * Decodes streamed sounds ahead of playback on one background thread. Streamer::add queues a
 * stream and starts the thread if needed; run drops closed or finished streams, then calls fill on
 * the rest with the mutex released. Ring positions only count up and are masked when indexing, so
 * written minus read is the number of frames waiting.
 */
#include "stream.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace quillon_mixer::detail {

static_assert((Stream::CAPACITY & (Stream::CAPACITY - 1)) == 0, "the ring's capacity is a power of two");

Stream::Stream(Decoder decoder, bool looping)
    : decoder_(std::move(decoder)), ring_(CAPACITY), sample_rate_(decoder_.sample_rate()), looping_(looping) {}

void Stream::fill(std::span<Frame> scratch, std::size_t budget) {
    if (finished_.load(std::memory_order_relaxed)) return;
    for (;;) {
        const std::uint64_t w = written_.load(std::memory_order_relaxed);
        // The acquire pairs with the release in pop: a slot counts as free only once its frame has
        // been copied out.
        const std::uint64_t used = w - read_.load(std::memory_order_acquire);
        const std::size_t room = CAPACITY - static_cast<std::size_t>(used);
        if (room == 0 || budget == 0) return;
        auto got = decoder_.read(scratch.first(std::min({room, budget, scratch.size()})));
        if (!got) {
            // A damaged stream ends where it breaks.
            finished_.store(true, std::memory_order_release);
            return;
        }
        if (*got == 0) {
            // An empty file that loops would rewind forever: it ends instead.
            if (looping_ && decoded_since_rewind_ && decoder_.rewind()) {
                decoded_since_rewind_ = false;
                continue;
            }
            finished_.store(true, std::memory_order_release);
            return;
        }
        decoded_since_rewind_ = true;
        budget -= *got;
        // Position 16,384 wraps to slot 0.
        for (std::size_t i = 0; i < *got; ++i) ring_[(w + i) & (CAPACITY - 1)] = scratch[i];
        // Published after the copies, so pop never reads a slot that is still being written.
        written_.store(w + *got, std::memory_order_release);
    }
}

Streamer::~Streamer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool Streamer::add(std::shared_ptr<Stream> stream) {
    {
        std::lock_guard lock(mutex_);
        if (!thread_.joinable()) {
            try {
                thread_ = std::thread([this] { run(); });
            } catch (const std::system_error&) {
                return false;
            }
        }
        streams_.push_back(std::move(stream));
    }
    wake_.notify_all();
    return true;
}

void Streamer::run() {
    std::vector<Frame> scratch(2048);
    std::vector<std::shared_ptr<Stream>> work;
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        std::erase_if(streams_, [](const std::shared_ptr<Stream>& s) { return s->closed() || s->finished(); });
        // The copied pointers keep the streams alive while unlocked, so add need not wait for
        // decoding.
        work = streams_;
        lock.unlock();
        for (const auto& stream : work) stream->fill(scratch);
        work.clear();
        lock.lock();
        // Ends early when add or the destructor notifies; otherwise 5 ms pass before the next
        // round.
        wake_.wait_for(lock, std::chrono::milliseconds(5));
    }
}

}  // namespace quillon_mixer::detail
