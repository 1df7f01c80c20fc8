#pragma once
// The values every part of the mixer speaks in: a stereo sample frame, points and
// orientations of spatial audio, levels in decibels, linear transitions (tweens) and the
// playback states of a sound.

#include <cmath>
#include <cstdint>
#include <string_view>

namespace quillon_mixer {

/// One stereo sample frame; full scale is -1..1.
struct Frame {
    float left = 0.0f;
    float right = 0.0f;

    friend Frame operator+(Frame a, Frame b) { return {a.left + b.left, a.right + b.right}; }
    friend Frame operator-(Frame a, Frame b) { return {a.left - b.left, a.right - b.right}; }
    friend Frame operator*(Frame a, float gain) { return {a.left * gain, a.right * gain}; }
    Frame& operator+=(Frame other) {
        left += other.left;
        right += other.right;
        return *this;
    }
    friend bool operator==(const Frame&, const Frame&) = default;
};

/// A point or direction in world units.
struct Vec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    friend bool operator==(const Vec3&, const Vec3&) = default;
};

/// A rotation as a unit quaternion; the default is the identity.
struct Quat {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;
    friend bool operator==(const Quat&, const Quat&) = default;
};

/// The level at and below which the mixer is silent.
inline constexpr float SILENCE_DB = -60.0f;

/// The amplitude factor of a level in decibels: 10^(db/20), and exactly 0 at or below
/// `SILENCE_DB` (a level that is not a number is silent too).
inline float amplitude_from_db(float db) {
    if (!(db > SILENCE_DB)) return 0.0f;
    return std::pow(10.0f, db / 20.0f);
}

/// A linear transition of a value: it waits `start_delay` seconds, then moves from the
/// value it has to the new value over `duration` seconds. The zero value is an immediate
/// jump.
struct Tween {
    double start_delay = 0.0;
    double duration = 0.0;
    friend bool operator==(const Tween&, const Tween&) = default;
};

/// The playback states of a sound. A sound starts `Playing` (fading in when it has a
/// fade-in) and ends `Stopped`, when it reached its end, when a stop fade ended, or when
/// the track it plays on was removed.
enum class PlaybackState : std::uint8_t {
    /// Heard, at its full level or while fading in.
    Playing,
    /// Fading out towards `Paused`.
    Pausing,
    /// Silent and not advancing; `resume` continues it.
    Paused,
    /// Paused and counting down a resume's start delay.
    WaitingToResume,
    /// Fading in towards `Playing` after a pause.
    Resuming,
    /// Fading out towards `Stopped`.
    Stopping,
    /// Finished for good; the mixer has let go of it.
    Stopped,
};

/// The state's name ("Playing", "Pausing", ...).
std::string_view to_string(PlaybackState state);

}  // namespace quillon_mixer
