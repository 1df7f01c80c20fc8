#pragma once
// Building the sound library from the loaded definitions: every definition with an
// `AudioBusDef` becomes a bus, every one with a `SoundDef` a sound whose file is read
// through an asset source and decoded (or proved readable, for streaming). Every value
// range and reference is checked, the buses are ordered parents first, and the first
// problem stops the build as a `Def` error naming the definition. Nothing in the world
// changes: `build_bus_graph` (system/bus_graph.hpp) installs the result.
//
// Sound files are untrusted: a file larger than `MAX_SOUND_FILE_BYTES` (refused from its
// size, before it is read), one that decodes beyond the decoder's limits, and the one that
// takes all sounds past `MAX_SOUND_LIBRARY_BYTES` together, is an error of its definition.

#include "quillon_audio/system.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_defs/database.hpp>
#include <quillon_vfs/source.hpp>

#include <cstdint>
#include <string_view>

namespace quillon_audio::library {

using system::AudioError;
using system::SoundLibrary;

/// The largest sound file read (128 MiB).
inline constexpr std::uint64_t MAX_SOUND_FILE_BYTES = std::uint64_t{128} << 20;

/// The most bytes all sounds of one library may hold together (512 MiB): the decoded
/// frames of the sounds decoded whole, the file bytes of the streamed ones. The sound that
/// takes the sum past it fails with "{file}: sounds together would hold more than {limit}
/// bytes", after its own file was read and decoded, so a build holds at most this plus one
/// sound's file and frames.
inline constexpr std::uint64_t MAX_SOUND_LIBRARY_BYTES = std::uint64_t{512} << 20;

/// The library of `database`'s audio definitions, their files read from `source`; all
/// sounds together hold at most `max_total_bytes`.
quillon::Expected<SoundLibrary, AudioError> install_sound_library(
    const quillon_defs::database::DefDatabase& database, const quillon_vfs::AssetSource& source,
    std::uint64_t max_total_bytes = MAX_SOUND_LIBRARY_BYTES);

/// The four sound rules, in order: "pitch must be within 0.25..=4", "fade_in must be
/// within 0..=60", "max_voices must be positive", "distances need 0 < min_distance <
/// max_distance"; the first broken one as a `Def` error of `key`.
quillon::Expected<void, AudioError> validate_sound_defs(std::string_view key, float pitch, float fade_in,
                                                        bool has_voices, float min_distance, float max_distance);

/// "volume must be within 0..=4" unless 0 ≤ volume ≤ 4.
quillon::Expected<void, AudioError> check_volume(std::string_view key, float volume);

/// "effect {parameter} must be within 0..=1" unless 0 ≤ value ≤ 1.
quillon::Expected<void, AudioError> check_effect_unit(std::string_view key, std::string_view parameter, double value);

}  // namespace quillon_audio::library
