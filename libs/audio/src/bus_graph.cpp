/*
 * Turns a sound library's buses into live mixer tracks and keeps their levels right while the game
 * runs. Each level is computed again from the three factors stored in its `BusTrack`, so the
 * user's volume and the ducking change independently without undoing each other. A rebuild
 * assembles the new tracks in a local map and swaps them in only once nothing but the music
 * restart can fail. `update_ducking` then works from the installed library, voices and tracks, and
 * must be called repeatedly for ducks to engage and release.
 */
#include "quillon_audio/system/bus_graph.hpp"

#include "quillon_audio/system/playback.hpp"

#include <quillon_base/panic.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace quillon_audio::system {

namespace {

constexpr std::uint32_t BUS_SOUND_CAPACITY = 128;
constexpr std::uint32_t BUS_SUB_TRACK_CAPACITY = 128;
constexpr float MUSIC_RESTART_FADE = 0.5f;
// Duck factors closer than this count as equal, so a settled duck is not sent to the mixer again.
constexpr float DUCK_EPSILON = 0.0001f;

// The level of a bus track from its three factors.
float track_level(const BusTrack& bus) { return level_db(bus.volume * bus.user_volume * bus.duck); }

}  // namespace

std::vector<quillon_mixer::EffectSettings> engine_effects(const std::vector<defs::EffectDef>& effects) {
    using quillon_mixer::FilterMode;
    using quillon_mixer::FilterSettings;
    std::vector<quillon_mixer::EffectSettings> settings;
    settings.reserve(effects.size());
    for (const defs::EffectDef& effect : effects) {
        if (const auto* reverb = std::get_if<defs::Reverb>(&effect)) {
            settings.push_back(quillon_mixer::ReverbSettings{
                .feedback = reverb->feedback, .damping = reverb->damping, .stereo_width = 1.0f, .mix = reverb->mix});
        } else if (const auto* low = std::get_if<defs::LowPass>(&effect)) {
            settings.push_back(FilterSettings{
                .mode = FilterMode::LowPass, .cutoff = low->cutoff, .resonance = low->resonance, .mix = low->mix});
        } else {
            // Relies on `EffectDef` having exactly three alternatives: with a fourth one added,
            // `std::get` would throw here.
            const auto& high = std::get<defs::HighPass>(effect);
            settings.push_back(FilterSettings{
                .mode = FilterMode::HighPass, .cutoff = high.cutoff, .resonance = high.resonance, .mix = high.mix});
        }
    }
    return settings;
}

quillon::Expected<void, AudioError> reject_code_sound_names(
    const AudioSystem& system, const std::map<std::string, SoundEntry, std::less<>>& sounds) {
    for (const auto& [name, sound] : system.library.sounds) {
        // Sounds that came from definitions are skipped, so reinstalling a library with the same
        // definition names is accepted.
        if (sound.code_registered && sounds.contains(name)) {
            return quillon::unexpected(
                AudioError(AudioError::Def{name, "a SoundDef reuses a code-registered sound name"}));
        }
    }
    return {};
}

// Steps 2 and 3 hold every failure that must leave the old graph playing; from step 4 on the
// running system is taken apart, so a new check that can fail belongs before it.
quillon::Expected<void, AudioError> build_bus_graph(AudioSystem& system, SoundLibrary library) {
    // 1. The user volumes of the running buses outlive them.
    for (const auto& [name, bus] : system.bus_tracks)
        system.remembered_bus_volumes.insert_or_assign(name, bus.user_volume);

    // 2. The new tracks, parents first.
    std::map<std::string, BusTrack, std::less<>> tracks;
    for (const BusEntry& entry : library.buses) {
        const auto remembered = system.remembered_bus_volumes.find(entry.name);
        // Entries are not removed here when a bus disappears: one set to 0.5, absent from one
        // library and back in the next, starts at 0.5 again.
        const float user_volume = remembered != system.remembered_bus_volumes.end() ? remembered->second : 1.0f;
        // The duck factor is left out because a new track starts with `duck` at 1; the next
        // `update_ducking` lowers it if needed.
        const quillon_mixer::TrackBuilder builder{.volume_db = level_db(entry.volume * user_volume),
                                                  .sound_capacity = BUS_SOUND_CAPACITY,
                                                  .sub_track_capacity = BUS_SUB_TRACK_CAPACITY,
                                                  .effects = engine_effects(entry.effects)};
        quillon_mixer::TrackHandle* parent = &system.output.engine.main_track();
        if (entry.parent) {
            const auto found = tracks.find(*entry.parent);
            // A missing parent means the library broke its parents-first order, a programming
            // error rather than a content error, hence the panic.
            if (found == tracks.end()) quillon::panic("parents are created first");
            parent = &found->second.track;
        }
        auto track = parent->add_sub_track(builder);
        // Returning here destroys the tracks made so far along with the local map.
        if (!track) {
            return quillon::unexpected(
                AudioError(AudioError::Engine{fmt::format("too many buses at '{}'", entry.name)}));
        }
        tracks.emplace(
            entry.name,
            BusTrack{.track = std::move(*track), .volume = entry.volume, .user_volume = user_volume, .duck = 1.0f});
    }

    // 3. A definition may not take the name of a sound that code registered.
    if (auto rejected = reject_code_sound_names(system, library.sounds); !rejected) return rejected;

    // 4. Code-registered sounds survive the rebuild.
    for (auto& [name, sound] : system.library.sounds) {
        // Cannot overwrite a definition's sound, since step 3 refused any shared name. Moving out
        // of the old library is fine because it is replaced below with no return in between.
        if (sound.code_registered) library.sounds.insert_or_assign(name, std::move(sound));
    }

    // 5.–7. The new graph replaces the old one; releasing the old tracks ends their sounds.
    const std::optional<CurrentMusic> music = std::exchange(system.music, std::nullopt);
    system.voices.clear();
    system.bus_tracks = std::move(tracks);
    system.library = std::move(library);

    // 8. The music starts again on the new graph, when it still exists.
    if (music && system.library.sounds.contains(music->name)) {
        // `system.music` was emptied above, so `play_music` cannot take this for music still
        // playing and starts it anew.
        auto restarted = play_music(system, music->name, MUSIC_RESTART_FADE);
        if (!restarted) return quillon::unexpected(std::move(restarted).error());
    }
    return {};
}

quillon::Expected<void, AudioError> set_bus_volume(AudioSystem& system, std::string_view bus, float volume,
                                                   float fade) {
    const auto found = system.bus_tracks.find(bus);
    if (found == system.bus_tracks.end())
        return quillon::unexpected(AudioError(AudioError::UnknownBus{std::string(bus)}));
    BusTrack& track = found->second;
    // Kept in the track, from where the next rebuild remembers it; 5 is stored as 4.
    track.user_volume = std::clamp(volume, 0.0f, 4.0f);
    // Uses all three factors, so a duck in force stays applied: 0.8 × 0.5 × 0.3 = 0.12, about
    // −18.4 dB.
    track.track.set_volume(track_level(track), fade_tween(fade));
    return {};
}

void set_master_volume(AudioSystem& system, float volume, float fade) {
    // The main track belongs to the engine and is not replaced by a rebuild, so this level needs
    // no remembering.
    system.master_volume = std::clamp(volume, 0.0f, 4.0f);
    system.output.engine.main_track().set_volume(level_db(system.master_volume), fade_tween(fade));
}

void update_ducking(AudioSystem& system) {
    for (const BusEntry& bus : system.library.buses) {
        if (!bus.duck) continue;
        float target = 1.0f;
        for (const Voice& voice : system.voices) {
            if (voice.bus != bus.duck->by) continue;
            const quillon_mixer::PlaybackState state = voice.sound.state();
            if (state != quillon_mixer::PlaybackState::Stopping && state != quillon_mixer::PlaybackState::Stopped) {
                target = bus.duck->volume;
                // One playing voice is enough; more of them do not duck the bus further.
                break;
            }
        }
        const auto found = system.bus_tracks.find(bus.name);
        if (found == system.bus_tracks.end()) continue;
        BusTrack& track = found->second;
        // `duck` holds the target, not the level reached so far. Going from 1 to 0.3 sends one
        // change, and later frames see no difference, so the fade is not restarted every frame.
        if (std::fabs(track.duck - target) > DUCK_EPSILON) {
            track.duck = target;
            track.track.set_volume(track_level(track), fade_tween(bus.duck->fade));
        }
    }
}

}  // namespace quillon_audio::system
