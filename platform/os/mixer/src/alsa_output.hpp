#pragma once
// The output device: one ALSA playback device and the thread that feeds it from the mixer,
// one period at a time. The thread renders, converts and writes; it recovers from
// underruns and suspends, and paces itself by the clock when the device does not block
// (ALSA's null device takes samples at once) or has failed for good.

#include "quillon_mixer/engine.hpp"

#include <quillon_base/expected.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include <sys/types.h>

namespace quillon_mixer::detail {

class Mixer;

class AlsaOutput {
public:
    /// Opens `settings.device` and negotiates two channels of 32-bit floats (16-bit
    /// integers when the device has no floats) at the rate, period and buffer asked (or
    /// the nearest the device grants).
    static quillon::Expected<std::unique_ptr<AlsaOutput>, std::string> open(const DeviceSettings& settings);

    AlsaOutput(const AlsaOutput&) = delete;
    AlsaOutput& operator=(const AlsaOutput&) = delete;
    /// Stops the thread and closes the device.
    ~AlsaOutput();

    std::uint32_t sample_rate() const { return sample_rate_; }
    std::uint32_t period_frames() const { return period_frames_; }
    std::uint32_t buffer_frames() const { return buffer_frames_; }
    bool float_samples() const { return float_samples_; }

    /// Starts the output thread on `mixer`; fails with the reason the thread could not start.
    quillon::Expected<void, std::string> start(Mixer& mixer);
    /// Stops and joins the thread (nothing when it is not running).
    void stop();

    /// The thread's handle and kernel id, once started.
    pthread_t native_thread() { return thread_.native_handle(); }
    pid_t thread_id() const { return thread_id_; }

    OutputStatus status() const;

private:
    struct Pcm;
    explicit AlsaOutput(std::unique_ptr<Pcm> pcm);
    void run(Mixer& mixer);

    std::unique_ptr<Pcm> pcm_;
    std::uint32_t sample_rate_ = 0;
    std::uint32_t period_frames_ = 0;
    std::uint32_t buffer_frames_ = 0;
    bool float_samples_ = true;
    std::thread thread_;
    pid_t thread_id_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<std::uint64_t> recovered_{0};
    std::atomic<int> failure_{0};
};

}  // namespace quillon_mixer::detail
