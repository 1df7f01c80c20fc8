#pragma once
// Playback: starting sounds of the installed library on their bus (or on a spatial track
// below it, for a positional sound), tracking them as voices, and the operations the game
// calls: music, the UI click, stopping everything, and moving the listener.

#include "quillon_audio/system.hpp"

#include <quillon_mixer/frame.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

namespace quillon_audio::system {

/// Per-play adjustments.
struct PlayOptions {
    /// A factor on the sound's volume, clamped to 0..=4; none means 1.
    std::optional<float> volume{};
    /// A factor on the sound's pitch, clamped to 0.25..=4; none means 1.
    std::optional<float> pitch{};
    /// -1 (left) to 1 (right).
    float panning = 0.0f;
};

/// A started sound: its handle and, for a positional one, its spatial track.
struct StartedSound {
    quillon_mixer::SoundHandle sound;
    std::optional<quillon_mixer::SpatialTrackHandle> emitter;
};

/// The name of the UI click sound.
inline constexpr std::string_view CLICK_SOUND = "core:click";

/// Starts `entry` on its bus's track (through a spatial sub-track at `position` when one
/// is given), fading in over `fade_in` seconds when it is above 0. Records no voice.
/// Fails with `UnknownBus`, or the `Engine` error "cannot play '{}': {}" with "too many
/// positional sounds", the streaming decoder's text, or the engine's refusal.
quillon::Expected<StartedSound, AudioError> start_sound(std::map<std::string, BusTrack, std::less<>>& bus_tracks,
                                                        const quillon_mixer::ListenerHandle& listener,
                                                        const SoundEntry& entry, float fade_in,
                                                        const PlayOptions& options,
                                                        std::optional<quillon_mixer::Vec3> position);

/// Records a started sound as a voice and returns its id (ids grow by one and are never
/// reused). Its bus is the library sound's, or empty when the library has no such sound.
std::uint64_t add_voice(AudioSystem& system, std::string_view name, quillon_mixer::SoundHandle sound,
                        std::optional<quillon_mixer::SpatialTrackHandle> emitter);

/// Drops every voice whose sound has stopped (a stopping one stays), keeping the order.
void prune_stopped_voices(AudioSystem& system);

/// Plays the music `name`, fading it in over `fade` while the previous music fades out
/// over the same time; the same music still playing is left undisturbed and its voice id
/// returned. `UnknownSound` when the library has no such sound.
quillon::Expected<std::uint64_t, AudioError> play_music(AudioSystem& system, std::string_view name, float fade);

/// Fades the current music out over `fade` and forgets it; nothing without music.
void stop_music(AudioSystem& system, float fade);

/// Plays "core:click" (at (x, y, 0) when a position is given) unless its voices already
/// reach its `max_voices`, in which case nothing starts, no voice is returned and
/// `skipped_plays` grows by one.
quillon::Expected<std::optional<std::uint64_t>, AudioError> play_click(AudioSystem& system,
                                                                       std::optional<std::pair<float, float>> position,
                                                                       const PlayOptions& options);

/// Forgets the music and fades every voice out over 0.5 s.
void stop_all(AudioSystem& system);

/// Moves the listener to (x, y, 0) at once.
void set_listener_position(AudioSystem& system, float x, float y);

}  // namespace quillon_audio::system
