/*
 * Starts and stops sounds on the mixer and keeps the list of voices that stand for them.
 * play_music and play_click follow the same path: drop stopped voices, find the sound in the
 * library, start it on its bus with start_sound, and record it with add_voice, whose id is what
 * the caller gets back. At most one voice is the current music, remembered by id in system.music.
 * Stopping only asks the mixer for a fade, so a voice stays in the list until a later prune finds
 * it stopped.
 */
#include "quillon_audio/system/playback.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace quillon_audio::system {

namespace {

constexpr std::uint32_t EMITTER_SOUND_CAPACITY = 128;
constexpr std::uint32_t EMITTER_SUB_TRACK_CAPACITY = 128;
constexpr float SPATIALIZATION_STRENGTH = 0.75f;
constexpr float STOP_ALL_FADE = 0.5f;

quillon::Unexpected<AudioError> cannot_play(std::string_view name, std::string_view reason) {
    return quillon::unexpected(AudioError(AudioError::Engine{fmt::format("cannot play '{}': {}", name, reason)}));
}

}  // namespace

quillon::Expected<StartedSound, AudioError> start_sound(std::map<std::string, BusTrack, std::less<>>& bus_tracks,
                                                        const quillon_mixer::ListenerHandle& listener,
                                                        const SoundEntry& entry, float fade_in,
                                                        const PlayOptions& options,
                                                        std::optional<quillon_mixer::Vec3> position) {
    // The clamps bound what the caller passes in, not the product with the sound's own settings. A
    // volume option of 4 on a sound of volume 4 gives a gain of 16, about +24 dB, and pitches
    // multiply in the same way.
    quillon_mixer::SoundSettings settings{
        .volume_db = level_db(std::clamp(options.volume.value_or(1.0f), 0.0f, 4.0f) * entry.volume),
        .playback_rate = static_cast<double>(std::clamp(options.pitch.value_or(1.0f), 0.25f, 4.0f)) * entry.pitch,
        .panning = std::clamp(options.panning, -1.0f, 1.0f),
        .fade_in = std::nullopt,
        .looping = entry.looping,
    };
    // Zero, a negative value and NaN all fail this test and leave the sound without a fade.
    if (fade_in > 0.0f) settings.fade_in = fade_tween(fade_in);

    const auto bus = bus_tracks.find(entry.bus);
    if (bus == bus_tracks.end()) return quillon::unexpected(AudioError(AudioError::UnknownBus{entry.bus}));

    std::optional<quillon_mixer::SpatialTrackHandle> emitter;
    // A positional sound gets a spatial track of its own beneath the bus's track. The handle
    // travels with the sound through StartedSound into its Voice, so both are dropped together
    // when the voice is pruned.
    if (position) {
        auto spatial = bus->second.track.add_spatial_sub_track(
            listener, *position,
            quillon_mixer::SpatialTrackBuilder{
                .track = {.sound_capacity = EMITTER_SOUND_CAPACITY, .sub_track_capacity = EMITTER_SUB_TRACK_CAPACITY},
                .min_distance = entry.min_distance,
                .max_distance = entry.max_distance,
                .spatialization_strength = SPATIALIZATION_STRENGTH});
        if (!spatial) return cannot_play(entry.name, "too many positional sounds");
        emitter = std::move(*spatial);
    }
    // This may refer into `emitter`, so `emitter` must not be moved or reset until the sound has
    // been played; it is moved only in the final return.
    quillon_mixer::TrackHandle& track = emitter ? *emitter : bus->second.track;

    // The starting error is never reported: each branch below either assigns `played` or returns.
    quillon::Expected<quillon_mixer::SoundHandle, quillon_mixer::PlayError> played =
        quillon::unexpected(quillon_mixer::PlayError::IntoSoundError);
    if (const auto* decoded = std::get_if<SoundData::Static>(&entry.data.value)) {
        played = track.play(quillon_mixer::StaticSoundData{.sound = decoded->sound, .settings = settings});
    } else {
        auto decoder = quillon_mixer::Decoder::open(std::get<SoundData::Streaming>(entry.data.value).bytes);
        if (!decoder) return cannot_play(entry.name, decoder.error());
        played = track.play(quillon_mixer::StreamingSoundData{std::move(*decoder), settings});
    }
    // On failure the spatial track made above goes with `emitter`.
    if (!played) return cannot_play(entry.name, quillon_mixer::to_string(played.error()));
    return StartedSound{.sound = std::move(*played), .emitter = std::move(emitter)};
}

std::uint64_t add_voice(AudioSystem& system, std::string_view name, quillon_mixer::SoundHandle sound,
                        std::optional<quillon_mixer::SpatialTrackHandle> emitter) {
    // The first voice gets id 0, so 0 cannot stand for the absence of a voice. That is why the
    // current music is an optional and not a special id.
    const std::uint64_t id = system.next_voice_id++;
    const auto entry = system.library.sounds.find(name);
    // A name the library does not know still gets a voice, with an empty bus name.
    std::string bus = entry != system.library.sounds.end() ? entry->second.bus : std::string();
    system.voices.push_back(Voice{.name = std::string(name),
                                  .bus = std::move(bus),
                                  .id = id,
                                  .sound = std::move(sound),
                                  .emitter = std::move(emitter)});
    return id;
}

// Erasing shifts the voices that remain, so a voice must be remembered by its id and not by index
// or pointer.
void prune_stopped_voices(AudioSystem& system) {
    std::erase_if(system.voices,
                  [](const Voice& voice) { return voice.sound.state() == quillon_mixer::PlaybackState::Stopped; });
}

quillon::Expected<std::uint64_t, AudioError> play_music(AudioSystem& system, std::string_view name, float fade) {
    // Music that has come to its end leaves the list here. Without this, the check below would
    // take it for still playing and return its id instead of starting it again.
    prune_stopped_voices(system);
    if (system.music && system.music->name == name) {
        const std::uint64_t current = system.music->voice;
        const bool playing = std::any_of(system.voices.begin(), system.voices.end(),
                                         [&](const Voice& voice) { return voice.id == current; });
        if (playing) return current;
    }
    const auto entry = system.library.sounds.find(name);
    if (entry == system.library.sounds.end()) {
        return quillon::unexpected(AudioError(AudioError::UnknownSound{std::string(name)}));
    }
    // The caller's fade is used in place of the sound's own fade_in, and the options stay at their
    // defaults.
    auto started = start_sound(system.bus_tracks, system.listener, entry->second, fade, PlayOptions{}, std::nullopt);
    if (!started) return quillon::unexpected(std::move(started).error());
    // The old music is stopped only once the new sound has started, so a failed start leaves it
    // playing. With the same fade on both, one fades out as the other fades in. It must also come
    // before system.music is set, or it would stop the new voice.
    stop_music(system, fade);
    const std::uint64_t id = add_voice(system, name, std::move(started->sound), std::move(started->emitter));
    system.music = CurrentMusic{.voice = id, .name = std::string(name)};
    return id;
}

void stop_music(AudioSystem& system, float fade) {
    // The music is forgotten at once, although its voice is still fading. Asking for the same name
    // during the fade therefore starts a new voice.
    const std::optional<CurrentMusic> music = std::exchange(system.music, std::nullopt);
    if (!music) return;
    for (Voice& voice : system.voices) {
        if (voice.id == music->voice) voice.sound.stop(fade_tween(fade));
    }
}

// Has three outcomes: the id of a new voice, an empty optional when the limit of voices is
// reached, or an error when the sound is unknown or cannot be started.
quillon::Expected<std::optional<std::uint64_t>, AudioError> play_click(AudioSystem& system,
                                                                       std::optional<std::pair<float, float>> position,
                                                                       const PlayOptions& options) {
    prune_stopped_voices(system);
    const auto entry = system.library.sounds.find(CLICK_SOUND);
    if (entry == system.library.sounds.end()) {
        return quillon::unexpected(AudioError(AudioError::UnknownSound{std::string(CLICK_SOUND)}));
    }
    const auto playing = static_cast<std::size_t>(std::count_if(
        system.voices.begin(), system.voices.end(), [](const Voice& voice) { return voice.name == CLICK_SOUND; }));
    // Voices still fading out count as well. With max_voices at 3, a click plays while two are
    // held and is skipped while three are; a skip is counted, not treated as an error.
    if (playing >= entry->second.max_voices) {
        ++system.skipped_plays;
        return std::optional<std::uint64_t>();
    }
    std::optional<quillon_mixer::Vec3> at;
    // Clicks lie in the plane z = 0, the same one set_listener_position moves the listener in.
    if (position) at = quillon_mixer::Vec3{position->first, position->second, 0.0f};
    auto started = start_sound(system.bus_tracks, system.listener, entry->second, entry->second.fade_in, options, at);
    if (!started) return quillon::unexpected(std::move(started).error());
    return std::optional<std::uint64_t>(
        add_voice(system, CLICK_SOUND, std::move(started->sound), std::move(started->emitter)));
}

void stop_all(AudioSystem& system) {
    // Cleared so that the next play_music starts afresh, even for the same name while the old
    // voice is fading.
    system.music.reset();
    for (Voice& voice : system.voices) voice.sound.stop(fade_tween(STOP_ALL_FADE));
}

void set_listener_position(AudioSystem& system, float x, float y) {
    system.listener.set_position(quillon_mixer::Vec3{x, y, 0.0f}, quillon_mixer::Tween{});
}

}  // namespace quillon_audio::system
