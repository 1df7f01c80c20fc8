/*
 * Opens an ALSA playback device and feeds it from a thread that renders a period, converts it to
 * interleaved samples and writes it. `open` settles the format, rate, period and buffer the device
 * granted before the object is handed out; `start` launches the thread on `run`, and `stop` raises
 * the flag its loops poll, then joins it. While the thread runs it reports through atomics: a
 * count of recoveries and a failure code, both read by `status`. The thread holds the mixer by
 * reference, so the mixer must outlive it.
 */
#include "alsa_output.hpp"

#include "nodes.hpp"

#include <alsa/asoundlib.h>
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <future>
#include <system_error>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

namespace quillon_mixer::detail {

namespace {

// ALSA reports its own errors through a handler that prints to standard error; the engine
// reports them through return values instead.
void quiet_alsa_errors(const char*, int, const char*, int, const char*, ...) {}

constexpr long NANOS_PER_SECOND = 1'000'000'000L;

// Moves `t` by `nanos`, which may be negative, and keeps `tv_nsec` within 0 to 999'999'999, as
// `clock_nanosleep` requires.
timespec add_nanos(timespec t, std::int64_t nanos) {
    const std::int64_t total = static_cast<std::int64_t>(t.tv_nsec) + nanos;
    std::int64_t seconds = total / NANOS_PER_SECOND;
    std::int64_t rest = total % NANOS_PER_SECOND;
    // Division truncates towards zero, so a negative total leaves a negative rest: {5 s, 100 ns}
    // minus 200 ns gives a total of -100, which borrows a second and becomes {4 s, 999'999'900
    // ns}.
    if (rest < 0) {
        rest += NANOS_PER_SECOND;
        --seconds;
    }
    t.tv_sec += static_cast<time_t>(seconds);
    t.tv_nsec = static_cast<long>(rest);
    return t;
}

std::int64_t nanos_between(timespec from, timespec to) {
    return (static_cast<std::int64_t>(to.tv_sec) - from.tv_sec) * NANOS_PER_SECOND + (to.tv_nsec - from.tv_nsec);
}

}  // namespace

// Owns the ALSA handle, so each early return of `open` after the device was opened closes it. A
// null handle means there is nothing to close.
struct AlsaOutput::Pcm {
    snd_pcm_t* handle = nullptr;
    ~Pcm() {
        if (handle != nullptr) snd_pcm_close(handle);
    }
};

AlsaOutput::AlsaOutput(std::unique_ptr<Pcm> pcm) : pcm_(std::move(pcm)) {}

// Joins first: destroying a `std::thread` that is still joinable ends the program, and the thread
// uses `pcm_` until it returns.
AlsaOutput::~AlsaOutput() { stop(); }

quillon::Expected<std::unique_ptr<AlsaOutput>, std::string> AlsaOutput::open(const DeviceSettings& settings) {
    // The handler is set for the whole process, not for this device alone.
    snd_lib_error_set_handler(quiet_alsa_errors);
    auto pcm = std::make_unique<Pcm>();
    // Opened without blocking, so that a device held by another program is refused at once
    // instead of waited for; writes then block, which paces the output thread.
    if (int r = snd_pcm_open(&pcm->handle, settings.device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK); r < 0) {
        pcm->handle = nullptr;
        return quillon::unexpected(fmt::format("cannot open audio device '{}': {}", settings.device, snd_strerror(r)));
    }
    snd_pcm_t* handle = pcm->handle;
    if (int r = snd_pcm_nonblock(handle, 0); r < 0) {
        return quillon::unexpected(fmt::format("cannot open audio device '{}': {}", settings.device, snd_strerror(r)));
    }
    const auto refused = [&](int code) {
        return quillon::unexpected(
            fmt::format("audio device '{}' refused the settings: {}", settings.device, snd_strerror(code)));
    };

    // Lives on this function's stack, so the early returns have nothing to free.
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    // Starts from every configuration the device offers. Each call below narrows the set, so
    // earlier choices bind later ones: the rate limits the period, and the period limits the
    // buffer.
    if (int r = snd_pcm_hw_params_any(handle, hw); r < 0) return refused(r);
    snd_pcm_hw_params_set_rate_resample(handle, hw, 1);
    if (int r = snd_pcm_hw_params_set_access(handle, hw, SND_PCM_ACCESS_RW_INTERLEAVED); r < 0) return refused(r);
    // Testing a format only asks; it does not narrow the configuration.
    bool float_samples = snd_pcm_hw_params_test_format(handle, hw, SND_PCM_FORMAT_FLOAT_LE) == 0;
    if (int r =
            snd_pcm_hw_params_set_format(handle, hw, float_samples ? SND_PCM_FORMAT_FLOAT_LE : SND_PCM_FORMAT_S16_LE);
        r < 0) {
        return refused(r);
    }
    if (int r = snd_pcm_hw_params_set_channels(handle, hw, 2); r < 0) return refused(r);
    // Goes in as the wish and comes out as the rate granted; `period` and `buffer` work the same
    // way.
    unsigned int rate = std::max<std::uint32_t>(settings.sample_rate, 1);
    if (int r = snd_pcm_hw_params_set_rate_near(handle, hw, &rate, nullptr); r < 0) return refused(r);
    snd_pcm_uframes_t period = std::max<std::uint32_t>(settings.period_frames, 16);
    if (int r = snd_pcm_hw_params_set_period_size_near(handle, hw, &period, nullptr); r < 0) return refused(r);
    // Built from the period granted, not the one asked: 512 frames and 3 periods ask for 1536.
    // With at least two periods, one can play while the next is written.
    snd_pcm_uframes_t buffer = period * std::max<std::uint32_t>(settings.periods, 2);
    if (int r = snd_pcm_hw_params_set_buffer_size_near(handle, hw, &buffer); r < 0) return refused(r);
    if (int r = snd_pcm_hw_params(handle, hw); r < 0) return refused(r);
    snd_pcm_hw_params_get_period_size(hw, &period, nullptr);
    snd_pcm_hw_params_get_buffer_size(hw, &buffer);

    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    if (int r = snd_pcm_sw_params_current(handle, sw); r < 0) return refused(r);
    // Playback starts by itself once one period is queued, so no explicit start call is needed.
    snd_pcm_sw_params_set_start_threshold(handle, sw, period);
    snd_pcm_sw_params_set_avail_min(handle, sw, period);
    if (int r = snd_pcm_sw_params(handle, sw); r < 0) return refused(r);
    if (int r = snd_pcm_prepare(handle); r < 0) return refused(r);

    std::unique_ptr<AlsaOutput> output(new AlsaOutput(std::move(pcm)));
    output->sample_rate_ = rate;
    output->period_frames_ = static_cast<std::uint32_t>(period);
    output->buffer_frames_ = static_cast<std::uint32_t>(buffer);
    output->float_samples_ = float_samples;
    return output;
}

// Waits until the new thread has sent its kernel id, so `thread_id` is valid on a successful
// return. No earlier thread may still be joinable here, since assigning over one ends the program.
quillon::Expected<void, std::string> AlsaOutput::start(Mixer& mixer) {
    std::promise<pid_t> started;
    std::future<pid_t> id = started.get_future();
    stopping_.store(false);
    try {
        // The promise moves into the thread, which may still be inside `set_value` when
        // the id arrives here.
        thread_ = std::thread([this, &mixer, promise = std::move(started)]() mutable {
            promise.set_value(static_cast<pid_t>(syscall(SYS_gettid)));
            run(mixer);
        });
    } catch (const std::system_error& error) {
        return quillon::unexpected(std::string(error.what()));
    }
    thread_id_ = id.get();
    return {};
}

// The order matters: the device is dropped only after the join, when the thread no longer uses the
// handle. Dropping discards queued frames instead of playing them out. Calling it again is
// harmless to the thread, as a joined thread is no longer joinable.
void AlsaOutput::stop() {
    stopping_.store(true, std::memory_order_release);
    if (thread_.joinable()) thread_.join();
    if (pcm_ != nullptr && pcm_->handle != nullptr) snd_pcm_drop(pcm_->handle);
}

OutputStatus AlsaOutput::status() const {
    OutputStatus status;
    status.recovered_underruns = recovered_.load(std::memory_order_relaxed);
    if (const int code = failure_.load(std::memory_order_acquire); code != 0) {
        status.device_error = snd_strerror(code);
    }
    return status;
}

// Body of the output thread. Rendering goes on at clock speed after the device has failed, so
// sounds still advance and end.
void AlsaOutput::run(Mixer& mixer) {
    // Everything the loop touches is allocated here, before the first period.
    const std::size_t period = period_frames_;
    std::vector<Frame> frames(period);
    std::vector<float> floats(float_samples_ ? period * 2 : 0);
    std::vector<std::int16_t> integers(float_samples_ ? 0 : period * 2);
    snd_pcm_t* handle = pcm_->handle;
    bool device_ok = true;

    // The clock the loop keeps pace with: `written` frames are due `written / rate`
    // seconds after `origin`; the device may be ahead by its buffer.
    timespec origin{};
    clock_gettime(CLOCK_MONOTONIC, &origin);
    std::uint64_t written = 0;
    const double nanos_per_frame = 1e9 / sample_rate_;

    while (!stopping_.load(std::memory_order_acquire)) {
        mixer.start_processing();
        mixer.render(frames);

        if (device_ok) {
            const void* data = nullptr;
            if (float_samples_) {
                for (std::size_t i = 0; i < period; ++i) {
                    floats[2 * i] = frames[i].left;
                    floats[2 * i + 1] = frames[i].right;
                }
                data = floats.data();
            } else {
                const auto to_int = [](float sample) {
                    // NaN and infinities become 0 before the clamp, because a NaN would pass
                    // through it and has no integer value. A sample of 1.5 gives 32767 and -1.0
                    // gives -32767.
                    const float clipped = std::clamp(std::isfinite(sample) ? sample : 0.0f, -1.0f, 1.0f);
                    return static_cast<std::int16_t>(std::lrint(clipped * 32767.0f));
                };
                for (std::size_t i = 0; i < period; ++i) {
                    integers[2 * i] = to_int(frames[i].left);
                    integers[2 * i + 1] = to_int(frames[i].right);
                }
                data = integers.data();
            }
            // ALSA counts in frames but the pointer moves in bytes: 8 per stereo frame of floats,
            // 4 of 16-bit integers.
            const std::size_t frame_bytes = float_samples_ ? 2 * sizeof(float) : 2 * sizeof(std::int16_t);
            std::size_t done = 0;
            // A write may take fewer frames than offered, so the rest is offered again from
            // `done`. The stop flag is read here too, so stopping need not wait for the whole
            // period.
            while (done < period && !stopping_.load(std::memory_order_relaxed)) {
                const snd_pcm_sframes_t r =
                    snd_pcm_writei(handle, static_cast<const std::uint8_t*>(data) + done * frame_bytes, period - done);
                if (r == -EAGAIN) continue;
                if (r < 0) {
                    // Recovery handles underruns, suspends and interrupted calls, after which the
                    // same remaining frames are written again. Other errors come back unchanged
                    // and end the use of the device for good.
                    if (const int recovered = snd_pcm_recover(handle, static_cast<int>(r), 1); recovered < 0) {
                        failure_.store(recovered, std::memory_order_release);
                        device_ok = false;
                        break;
                    }
                    recovered_.fetch_add(1, std::memory_order_relaxed);
                    continue;
                }
                done += static_cast<std::size_t>(r);
            }
        }
        written += period;

        // Pacing: sleep while more than the device buffer (nothing, without a device) is
        // rendered ahead of the clock; a loop that fell far behind starts a new clock
        // rather than rendering in a rush to catch up.
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        // At 48 kHz with a 1536-frame buffer and 512-frame periods, the first period is due 1024
        // frames before `origin`, so the loop does not sleep while the buffer fills. After four
        // periods, 512 frames are due, about 10.7 ms after `origin`.
        const std::uint64_t ahead_frames = device_ok ? buffer_frames_ : 0;
        const double due_frames = static_cast<double>(written) - static_cast<double>(ahead_frames);
        const auto due_nanos = static_cast<std::int64_t>(due_frames * nanos_per_frame);
        // Negative while the loop is early, positive once the due time has passed.
        const std::int64_t late = nanos_between(add_nanos(origin, due_nanos), now);
        if (late < 0) {
            const timespec due = add_nanos(origin, due_nanos);
            // The wake-up time is absolute, so a sleep broken by a signal resumes without adding
            // to the wait.
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {}
        } else if (late > NANOS_PER_SECOND / 4) {
            // Places `origin` so that the frames rendered so far are due exactly now; `written`
            // keeps counting from the start.
            origin = add_nanos(now, -static_cast<std::int64_t>(due_frames * nanos_per_frame));
        }
    }
}

}  // namespace quillon_mixer::detail
