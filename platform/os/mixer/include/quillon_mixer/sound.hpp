#pragma once
// Sounds: what to play (decoded frames shared by every play, or a decoder that streams
// one file) with its settings, and the handle of a playing sound. A sound plays on one
// track (engine.hpp, track.hpp); its playback state comes back from the mixer through
// atomics, so reading it never waits.

#include "quillon_mixer/decoder.hpp"
#include "quillon_mixer/detail/node_hold.hpp"
#include "quillon_mixer/frame.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace quillon_mixer {

/// How a sound plays.
struct SoundSettings {
    /// Level in decibels (`SILENCE_DB` and below is silent).
    float volume_db = 0.0f;
    /// Speed factor: 2 plays an octave up in half the time; must be above 0.
    double playback_rate = 1.0;
    /// -1 (left only) to 1 (right only); 0 leaves both channels as they are.
    float panning = 0.0f;
    /// When set, the sound rises from silence to its level over this transition.
    std::optional<Tween> fade_in{};
    /// The sound starts over from its first frame whenever it reaches its end.
    bool looping = false;
};

/// A sound decoded whole; every play shares the frames.
struct StaticSoundData {
    std::shared_ptr<const DecodedSound> sound{};
    SoundSettings settings{};
};

/// A sound decoded while it plays, by the engine's streaming thread, a little ahead.
struct StreamingSoundData {
    Decoder decoder;
    SoundSettings settings{};
};

/// Why a sound could not be played.
enum class PlayError : std::uint8_t {
    /// The track holds as many sounds as it has room for.
    SoundLimitReached,
    /// The sound could not be made ready to play (no streaming thread).
    IntoSoundError,
    /// The track was removed, or its engine has stopped.
    TrackRemoved,
};

/// "Could not play a sound because the maximum number of sounds has been reached.",
/// "An error occurred when initializing the sound.", "The track has been removed."
std::string_view to_string(PlayError error);

/// A playing sound. Dropping the handle lets the sound play on to its end.
class SoundHandle {
public:
    explicit SoundHandle(detail::NodeHold hold) : hold_(std::move(hold)) {}

    /// The state the mixer last reported.
    PlaybackState state() const;
    /// How far the sound has played, in seconds of the sound (at rate 1).
    double position() const;

    /// Fades out over `tween`, then stops for good.
    void stop(Tween tween);
    /// Fades out over `tween`, then pauses.
    void pause(Tween tween);
    /// Continues a paused (or pausing) sound, fading back in over `tween` after its start delay.
    void resume(Tween tween);
    /// Moves the level to `db`.
    void set_volume(float db, Tween tween);
    /// Moves the speed factor to `rate` (values that are not above 0 are ignored).
    void set_playback_rate(double rate, Tween tween);
    /// Moves the panning to `panning` (clamped to -1..1).
    void set_panning(float panning, Tween tween);

private:
    detail::NodeHold hold_;
};

}  // namespace quillon_mixer
