#pragma once
// Streaming: the ring of decoded frames between the streaming thread (which decodes a
// little ahead) and the mixer (which takes frames as the sound plays), and the thread
// itself. The ring is lock-free with one producer and one consumer; only the streaming
// thread and the game thread share a lock, over the list of streams.

#include "quillon_mixer/decoder.hpp"
#include "quillon_mixer/frame.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace quillon_mixer::detail {

class Stream {
public:
    /// Frames the ring holds: about a third of a second at 48 kHz.
    static constexpr std::size_t CAPACITY = 16'384;

    Stream(Decoder decoder, bool looping);

    /// Frames per second of the decoded sound.
    std::uint32_t sample_rate() const { return sample_rate_; }

    /// Producer: decodes into the ring until it is full, `budget` frames were added, the
    /// file ends (rewinding first when looping) or decoding fails. `scratch` is the
    /// producer's own buffer.
    void fill(std::span<Frame> scratch, std::size_t budget = CAPACITY);

    /// Consumer: takes the next frame; false when none is ready.
    bool pop(Frame& out) {
        const std::uint64_t r = read_.load(std::memory_order_relaxed);
        if (r == written_.load(std::memory_order_acquire)) return false;
        out = ring_[r & (CAPACITY - 1)];
        read_.store(r + 1, std::memory_order_release);
        return true;
    }

    /// True once no frame will be added any more.
    bool finished() const { return finished_.load(std::memory_order_acquire); }
    /// Marks the stream as no longer played: the streaming thread lets go of it.
    void close() { closed_.store(true, std::memory_order_release); }
    bool closed() const { return closed_.load(std::memory_order_acquire); }

private:
    Decoder decoder_;
    std::vector<Frame> ring_;
    std::atomic<std::uint64_t> written_{0};
    std::atomic<std::uint64_t> read_{0};
    std::atomic<bool> finished_{false};
    std::atomic<bool> closed_{false};
    std::uint32_t sample_rate_;
    bool looping_;
    bool decoded_since_rewind_ = false;
};

/// The engine's streaming thread: fills every open stream's ring every few milliseconds.
class Streamer {
public:
    Streamer() = default;
    Streamer(const Streamer&) = delete;
    Streamer& operator=(const Streamer&) = delete;
    ~Streamer();

    /// Hands `stream` to the thread, starting the thread on first use; false when no
    /// thread can be started.
    bool add(std::shared_ptr<Stream> stream);

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::shared_ptr<Stream>> streams_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace quillon_mixer::detail
