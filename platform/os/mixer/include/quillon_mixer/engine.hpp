#pragma once
// The mixer engine: the main track every other track hangs under, the listeners, and the
// backend that pulls the mix out of it.
//
//     auto engine = quillon_mixer::Engine::open_device({}, {.device = device_from_environment()});
//     if (!engine) { ... fall back to Engine::offline({}, 48'000) ... }
//     auto bus = engine->main_track().add_sub_track({.volume_db = -6.0f});
//     auto sound = bus->play({.sound = decoded, .settings = {.looping = true}});
//
// Threads. The game thread owns the engine and every handle and is the only thread that
// calls them. It talks to the mixer through a lock-free command queue and reads what the
// mixer reports (playback states, positions) from atomics. The mixer itself runs on the
// output thread of the `Device` backend, or on the game thread inside `process_block` for
// the `Offline` one. Everything the mixer needs is allocated on the game thread and
// handed over; the mixer never allocates, locks or logs, and hands whatever it let go of
// back through a second lock-free queue, for the game thread to free on its next call.
// Streaming sounds are decoded ahead of playback by an engine-owned thread.

#include "quillon_mixer/frame.hpp"
#include "quillon_mixer/listener.hpp"
#include "quillon_mixer/track.hpp"

#include <quillon_base/expected.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillon_mixer {

/// How many objects of each kind the engine holds at most.
struct Capacities {
    /// Sub-tracks of all tracks together, spatial ones included.
    std::uint32_t sub_track_capacity = 128;
    /// Listeners.
    std::uint32_t listener_capacity = 8;
};

/// How to build the engine.
struct EngineSettings {
    Capacities capacities{};
    /// Level of the main track in decibels.
    float main_volume_db = 0.0f;
    /// Most sounds playing directly on the main track.
    std::uint32_t main_sound_capacity = 128;
    /// Frames the mixer renders at once; the device's period is cut into pieces this long.
    std::uint32_t internal_buffer_size = 128;
};

/// The environment variable that names the ALSA device to open ("null" selects ALSA's
/// null device, which discards what it is given: the output thread then paces itself).
inline constexpr std::string_view DEVICE_ENV = "QUILLON_AUDIO_DEVICE";

/// The device named by `DEVICE_ENV`, or "default" when it is unset or empty.
std::string device_from_environment();

/// Which output device to open and how.
struct DeviceSettings {
    /// The ALSA device name.
    std::string device = "default";
    /// Asked of the device; the engine runs at the rate it grants.
    std::uint32_t sample_rate = 48'000;
    /// Frames per device period.
    std::uint32_t period_frames = 128;
    /// Periods in the device buffer.
    std::uint32_t periods = 4;
    /// The real-time priority asked for the output thread (SCHED_RR).
    int realtime_priority = 10;
};

/// Where the mix goes.
enum class BackendKind : std::uint8_t {
    /// An output device, fed by the engine's output thread.
    Device,
    /// Nowhere: the program renders blocks itself with `process_block`.
    Offline,
};

/// What the output thread has met so far.
struct OutputStatus {
    /// Underruns (and suspends) the output thread recovered from.
    std::uint64_t recovered_underruns = 0;
    /// Set when the device failed for good; the thread then goes on mixing, paced by the
    /// clock, so that sounds still advance and end.
    std::optional<std::string> device_error{};
};

class Engine {
public:
    /// Starts the engine on the ALSA device of `device`: opens it (32-bit float samples,
    /// falling back to 16-bit integers; two channels), starts the output thread and asks
    /// for real-time priority for it (SCHED_RR, else through the desktop's real-time
    /// service over D-Bus; a refusal is logged and never fatal). Fails with "cannot open
    /// audio device '{}': {}" or "audio device '{}' refused the settings: {}".
    static quillon::Expected<Engine, std::string> open_device(const EngineSettings& settings,
                                                              const DeviceSettings& device);
    /// Starts the engine without a device, at `sample_rate` frames per second.
    static Engine offline(const EngineSettings& settings, std::uint32_t sample_rate);

    Engine(Engine&&) noexcept;
    Engine& operator=(Engine&&) noexcept;
    /// Stops the output and streaming threads and frees everything the mixer held; handles
    /// that outlive the engine do nothing any more.
    ~Engine();

    BackendKind backend() const;
    /// Frames per second of the mix.
    std::uint32_t sample_rate() const;
    /// The main track: its level, its sounds and its sub-tracks.
    TrackHandle& main_track();

    /// Adds a listener at `position` facing `orientation`.
    quillon::Expected<ListenerHandle, TrackError> add_listener(Vec3 position, Quat orientation);

    /// `Offline` only (a broken invariant otherwise): runs the mixer's start-of-processing
    /// step (taking the commands sent so far), then renders `out.size()` frames into `out`.
    void process_block(std::span<Frame> out);

    /// Frees what the mixer has let go of. Every engine and handle call does this first.
    void collect();

    /// `Device` only: what the output thread has met; the empty status for `Offline`.
    OutputStatus output_status() const;

private:
    struct Inner;
    explicit Engine(std::unique_ptr<Inner> inner);
    std::unique_ptr<Inner> inner_;
};

}  // namespace quillon_mixer
