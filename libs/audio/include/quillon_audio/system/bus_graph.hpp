#pragma once
// The bus graph: one mixer track per bus, in a tree under the engine's main track, with
// the bus's effects and level; the user's bus and master volumes; and ducking, which
// lowers a bus while sounds play on another.
//
// A bus's level is always `level_db(volume × user_volume × duck)` of its `BusTrack`; the
// main track carries `level_db(master_volume)`.

#include "quillon_audio/system.hpp"

#include <quillon_mixer/effects.hpp>

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_audio::system {

/// The engine effects of a bus's effect list, in order: a reverb (stereo width 1) or a
/// low-pass or high-pass filter, with the definition's parameters.
std::vector<quillon_mixer::EffectSettings> engine_effects(const std::vector<defs::EffectDef>& effects);

/// Installs `library`: remembers the user volume of every current bus, creates the new
/// tracks parents first (each at its remembered user volume, 1 for a bus not seen
/// before), refuses a library that reuses a code-registered sound name, carries the
/// code-registered sounds over, drops every voice and the old tracks, and restarts the
/// current music with a 0.5 s fade-in when the new library still has it. Fails with
/// "too many buses at '{}'" (the `Engine` error) or the `Def` error of
/// `reject_code_sound_names`, leaving the running graph as it was; or with the error of
/// the music's restart, after the new graph is installed.
quillon::Expected<void, AudioError> build_bus_graph(AudioSystem& system, SoundLibrary library);

/// The `Def` error "a SoundDef reuses a code-registered sound name" for the first
/// code-registered sound of the running library (in name order) whose name `sounds` has.
quillon::Expected<void, AudioError> reject_code_sound_names(
    const AudioSystem& system, const std::map<std::string, SoundEntry, std::less<>>& sounds);

/// Sets a bus's user volume (clamped to 0..=4) and moves its track to the new level over
/// `fade` seconds; `UnknownBus` for a name without a track.
quillon::Expected<void, AudioError> set_bus_volume(AudioSystem& system, std::string_view bus, float volume, float fade);

/// Sets the master volume (clamped to 0..=4) and moves the main track to it over `fade`.
void set_master_volume(AudioSystem& system, float volume, float fade);

/// The per-frame ducking: every bus with a duck goes to its duck volume while a voice on
/// its `by` bus plays (not stopping), and back to 1 otherwise, over the duck's fade. An
/// unchanged duck sends nothing.
void update_ducking(AudioSystem& system);

}  // namespace quillon_audio::system
