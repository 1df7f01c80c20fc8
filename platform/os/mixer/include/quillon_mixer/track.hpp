#pragma once
// Mixer tracks. Every sound plays on a track; a track mixes its sounds and its sub-tracks,
// runs the mix through its effects in order, applies its level and adds the result to its
// parent (the engine's main track at the root). A spatial track is a sub-track placed in
// the world: what it mixes is attenuated with the distance to its listener and panned by
// the listener's direction to it.
//
// Dropping a track's handle removes the track with its whole subtree; every sound still
// playing there stops.

#include "quillon_mixer/detail/node_hold.hpp"
#include "quillon_mixer/effects.hpp"
#include "quillon_mixer/frame.hpp"
#include "quillon_mixer/listener.hpp"
#include "quillon_mixer/sound.hpp"

#include <quillon_base/expected.hpp>

#include <cstdint>
#include <string_view>
#include <vector>

namespace quillon_mixer {

/// How to build a track.
struct TrackBuilder {
    /// Level in decibels.
    float volume_db = 0.0f;
    /// Most sounds playing on the track at once.
    std::uint32_t sound_capacity = 128;
    /// Most sub-tracks of the track.
    std::uint32_t sub_track_capacity = 128;
    /// The effects, applied in this order.
    std::vector<EffectSettings> effects{};
};

/// How to build a spatial track: a track, and how it is heard from its listener.
struct SpatialTrackBuilder {
    TrackBuilder track{};
    /// Up to this distance the track is heard at its full level.
    float min_distance = 1.0f;
    /// From this distance on the track is silent; in between the level falls linearly
    /// in decibels down to `SILENCE_DB`.
    float max_distance = 100.0f;
    /// How much the listener's direction pans the track: 0 not at all, 1 fully.
    float spatialization_strength = 0.75f;
};

/// Why a track or listener could not be added.
enum class TrackError : std::uint8_t {
    /// The engine or the parent track holds as many sub-tracks as it has room for.
    SubTrackLimitReached,
    /// The engine holds as many listeners as it has room for.
    ListenerLimitReached,
    /// The parent was removed, or the engine has stopped.
    TrackRemoved,
};

/// "Could not add a sub-track because the maximum number of sub-tracks has been
/// reached.", "Could not add a listener because the maximum number of listeners has been
/// reached.", "The track has been removed."
std::string_view to_string(TrackError error);

class SpatialTrackHandle;

/// A track of the mixer.
class TrackHandle {
public:
    explicit TrackHandle(detail::NodeHold hold) : hold_(std::move(hold)) {}
    TrackHandle(TrackHandle&&) noexcept = default;
    TrackHandle& operator=(TrackHandle&&) noexcept;
    ~TrackHandle();

    /// Moves the track's level to `db`.
    void set_volume(float db, Tween tween);
    /// Adds a sub-track.
    quillon::Expected<TrackHandle, TrackError> add_sub_track(const TrackBuilder& builder);
    /// Adds a spatial sub-track at `position`, heard from `listener`.
    quillon::Expected<SpatialTrackHandle, TrackError> add_spatial_sub_track(const ListenerHandle& listener,
                                                                            Vec3 position,
                                                                            const SpatialTrackBuilder& builder);
    /// Starts a sound decoded whole on this track.
    quillon::Expected<SoundHandle, PlayError> play(StaticSoundData data);
    /// Starts a streaming sound on this track.
    quillon::Expected<SoundHandle, PlayError> play(StreamingSoundData data);

protected:
    const detail::NodeHold& hold() const { return hold_; }

private:
    void remove();
    detail::NodeHold hold_;
};

/// A spatial track: a track with a position.
class SpatialTrackHandle : public TrackHandle {
public:
    using TrackHandle::TrackHandle;

    /// Moves the track to `position`.
    void set_position(Vec3 position, Tween tween);
};

}  // namespace quillon_mixer
