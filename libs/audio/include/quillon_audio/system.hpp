#pragma once
// `AudioSystem`: the world resource that owns everything the game hears: the mixer engine,
// the installed sound library, one mixer track per bus, the voices playing, the current
// music, the listener and the master volume. Its error type, and the two rules every level
// and every fade goes through (`level_db`, `fade_tween`), are here too.
//
// The application's content setup makes it in three steps, inserting it only when all
// succeed: `create_audio_system`, `install_sound_library` (library.hpp), `build_bus_graph`
// (system/bus_graph.hpp). Playback and the per-frame steps are in system/playback.hpp.
// Everything here runs on the main thread; the mixer's threads are reached through its
// handles only.

#include "quillon_audio/defs.hpp"

#include <quillon_base/error.hpp>
#include <quillon_mixer/decoder.hpp>
#include <quillon_mixer/engine.hpp>
#include <quillon_mixer/frame.hpp>
#include <quillon_mixer/listener.hpp>
#include <quillon_mixer/sound.hpp>
#include <quillon_mixer/track.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quillon_audio::system {

/// The error of every fallible audio operation.
class AudioError final : public quillon::Error {
public:
    /// A definition at fault: "audio def '{key}': {message}".
    struct Def {
        std::string key;
        std::string message;
        friend bool operator==(const Def&, const Def&) = default;
    };
    /// "unknown sound '{name}'".
    struct UnknownSound {
        std::string name;
        friend bool operator==(const UnknownSound&, const UnknownSound&) = default;
    };
    /// "unknown audio bus '{name}'".
    struct UnknownBus {
        std::string name;
        friend bool operator==(const UnknownBus&, const UnknownBus&) = default;
    };
    /// The playback engine refused: "audio: {message}".
    struct Engine {
        std::string message;
        friend bool operator==(const Engine&, const Engine&) = default;
    };
    using Value = std::variant<Def, UnknownSound, UnknownBus, Engine>;

    AudioError(Value value) : value_(std::move(value)) {}

    const Value& value() const { return value_; }
    /// The display text (see the alternatives).
    std::string to_string() const;
    std::string display() const override { return to_string(); }
    std::string debug() const override;

    friend bool operator==(const AudioError& a, const AudioError& b) { return a.value_ == b.value_; }

private:
    Value value_;
};

/// The level in decibels of a linear gain: exactly −60 when the gain is at most 0.001 (or
/// not a number), otherwise the larger of 20 · log10(gain) and −60, in 32-bit floats.
float level_db(float gain);

/// The transition of every fade and level change: immediate start, linear, lasting
/// `seconds` clamped to 0..=60 (0 for a value that is not a number).
quillon_mixer::Tween fade_tween(float seconds);

/// Whether the engine plays to a device or runs silently, advanced by the game.
enum class AudioOutputKind : std::uint8_t { Device, Silent };

/// The playback engine and the kind of output it runs on.
struct AudioOutput {
    AudioOutputKind kind = AudioOutputKind::Silent;
    quillon_mixer::Engine engine;
};

/// The frame rate of the silent output.
inline constexpr std::uint32_t SILENT_SAMPLE_RATE = 48'000;
/// Frames of one block of the silent output.
inline constexpr std::uint32_t SILENT_BLOCK_FRAMES = 128;
/// Most silent blocks rendered per advance.
inline constexpr std::uint32_t MAX_SILENT_BLOCKS = 4096;

/// What plays when a sound starts.
struct SoundData {
    /// Decoded whole at installation; every play shares the frames.
    struct Static {
        std::shared_ptr<const quillon_mixer::DecodedSound> sound;
    };
    /// The file's bytes, shared; every play decodes them anew while it plays.
    struct Streaming {
        quillon_mixer::SharedBytes bytes;
    };
    std::variant<Static, Streaming> value{};
};

/// One playable sound of the library.
struct SoundEntry {
    std::string name{};
    std::string bus{};
    double pitch = 1.0;
    std::uint32_t max_voices = 8;
    SoundData data{};
    float volume = 1.0f;
    float fade_in = 0.0f;
    float min_distance = 1.0f;
    float max_distance = 100.0f;
    bool looping = false;
    /// Added by code rather than from a definition: survives library rebuilds, and no
    /// definition may take its name.
    bool code_registered = false;
};

/// The ducking of one bus.
struct DuckEntry {
    std::string by{};
    float volume = 0.5f;
    float fade = 0.3f;
    friend bool operator==(const DuckEntry&, const DuckEntry&) = default;
};

/// One bus of the library.
struct BusEntry {
    std::string name{};
    std::vector<defs::EffectDef> effects{};
    std::optional<std::string> parent{};
    std::optional<DuckEntry> duck{};
    float volume = 1.0f;
    friend bool operator==(const BusEntry&, const BusEntry&) = default;
};

/// The installed content.
struct SoundLibrary {
    /// Every bus after its parent.
    std::vector<BusEntry> buses{};
    std::map<std::string, SoundEntry, std::less<>> sounds{};
};

/// The live mixer track of one bus. Its level is always `level_db(volume × user_volume × duck)`.
struct BusTrack {
    quillon_mixer::TrackHandle track;
    /// The definition's volume.
    float volume = 1.0f;
    /// The user's volume, 0..=4.
    float user_volume = 1.0f;
    /// The duck factor in force; 1 when not ducked.
    float duck = 1.0f;
};

/// One started sound.
struct Voice {
    std::string name;
    /// The sound's bus at start; empty when the library had no such sound.
    std::string bus;
    std::uint64_t id = 0;
    quillon_mixer::SoundHandle sound;
    /// The spatial track of a positional sound.
    std::optional<quillon_mixer::SpatialTrackHandle> emitter;
};

/// The voice that plays the current music.
struct CurrentMusic {
    std::uint64_t voice = 0;
    std::string name;
    friend bool operator==(const CurrentMusic&, const CurrentMusic&) = default;
};

/// The audio resource. Move-only: it owns the engine and every handle, and dropping it
/// stops all output.
struct AudioSystem {
    static constexpr std::string_view type_path = "quillon_audio::system::AudioSystem";

    AudioOutput output;
    SoundLibrary library;
    std::vector<Voice> voices;
    std::optional<CurrentMusic> music;
    quillon_mixer::ListenerHandle listener;
    std::map<std::string, BusTrack, std::less<>> bus_tracks;
    std::uint64_t next_voice_id = 0;
    /// Output frames owed to the silent engine that did not fill a block yet.
    double silent_frame_debt = 0.0;
    /// The user volume of every bus seen at an earlier graph build, by bus name.
    std::map<std::string, float, std::less<>> remembered_bus_volumes;
    /// User volume of the main track, 0..=4.
    float master_volume = 1.0f;
    /// Plays refused because their sound had as many voices as its limit allows.
    std::uint64_t skipped_plays = 0;
};

/// The settings the engine is started with: 128 sub-tracks, 8 listeners, a main track with
/// room for 128 sounds at 0 dB and an internal buffer of 128 frames.
quillon_mixer::EngineSettings engine_settings();

/// Starts the engine on the default output device (the device named by
/// `QUILLON_AUDIO_DEVICE` when set) and adds the listener at the origin. Without a usable
/// device it logs "No audio device, running silently: {}" (warning, target
/// `quillon_audio::system`) and runs silently at 48,000 Hz instead. Fails only with the
/// `Engine` error "cannot create the listener".
quillon::Expected<AudioSystem, AudioError> create_audio_system();

/// The same on an engine made by the caller (for tests and tools).
quillon::Expected<AudioSystem, AudioError> create_audio_system_on(AudioOutput output);

/// Advances the silent engine by a frame time of `seconds` + `nanos` (does nothing and
/// returns 0 for a device). The frames owed (the time at 48,000 Hz plus the debt) are cut
/// into whole blocks of 128; what is left is the new debt. At least one block and at most
/// 4096 are rendered, into a scratch buffer that is discarded; blocks beyond 4096 are
/// dropped, not carried. Returns the blocks rendered.
std::uint32_t advance_silent_output(AudioSystem& system, std::uint64_t seconds, std::uint32_t nanos);

}  // namespace quillon_audio::system
