/*
 * Builds the sound library from a definition database: buses in an order where parents come first,
 * and sounds that are either decoded in full or, when streamed, checked and kept as file bytes.
 * install_sound_library does the work in four steps, and each relies on the ones before it: buses
 * are checked, their references are confirmed, they are ordered, and then sounds are loaded. The
 * first problem ends the installation with an AudioError carrying the key of the definition, so a
 * caller gets a complete library or none. Range checks go through within, which also turns away
 * NaN and infinity.
 */
#include "quillon_audio/library.hpp"

#include <quillon_mixer/decoder.hpp>

#include <quillon_base/log.hpp>

#include <fmt/format.h>

#include <cmath>
#include <map>
#include <memory>
#include <set>

namespace quillon_audio::library {

using quillon_defs::DefId;
using quillon_defs::database::DefDatabase;
using quillon_defs::database::DefRecord;
using system::BusEntry;
using system::DuckEntry;
using system::SoundData;
using system::SoundEntry;

namespace {

constexpr std::string_view BUS_COMPONENT = "AudioBusDef";
constexpr std::string_view SOUND_COMPONENT = "SoundDef";

quillon::Unexpected<AudioError> def_error(std::string_view key, std::string message) {
    return quillon::unexpected(AudioError(AudioError::Def{std::string(key), std::move(message)}));
}

// Inclusive range check in which a value that is not a finite number always fails.
bool within(double value, double low, double high) { return std::isfinite(value) && value >= low && value <= high; }

// The key of the definition a resolved reference names.
std::string_view key_of(const DefDatabase& database, const quillon_defs::DefRef& ref) {
    // A reference without a record falls back to the id it was written with, so that an error
    // message still has a name to show. The result is a view, so a caller that keeps it has to
    // copy it, as install_sound_library does for its entries.
    const DefRecord* record = ref.resolved ? database.record(*ref.resolved) : nullptr;
    return record != nullptr ? std::string_view(record->id) : std::string_view(ref.id);
}

// Whether a resolved reference names a bus: a definition that is not abstract and has an
// `AudioBusDef` component.
bool names_bus(const DefDatabase& database, const quillon_defs::DefRef& ref) {
    // This is the same test that step 1 of install_sound_library uses to pick buses, and the two
    // have to stay in agreement. An unresolved reference counts as not naming a bus.
    const DefRecord* record = ref.resolved ? database.record(*ref.resolved) : nullptr;
    return record != nullptr && !record->abstract && record->components.contains(BUS_COMPONENT);
}

quillon::Expected<void, AudioError> check_effect(std::string_view key, const defs::EffectDef& effect) {
    // Shared by the low pass and the high pass. The cutoff is tested first, so it is the one
    // reported when both values are out of range.
    const auto filter = [&](double cutoff, double resonance) -> quillon::Expected<void, AudioError> {
        if (!within(cutoff, 20.0, 20'000.0)) return def_error(key, "effect cutoff must be within 20..=20000 Hz");
        return check_effect_unit(key, "resonance", resonance);
    };
    quillon::Expected<void, AudioError> checked;
    float mix = 0.0f;
    if (const auto* reverb = std::get_if<defs::Reverb>(&effect)) {
        checked = check_effect_unit(key, "feedback", reverb->feedback);
        if (checked) checked = check_effect_unit(key, "damping", reverb->damping);
        mix = reverb->mix;
    } else if (const auto* low = std::get_if<defs::LowPass>(&effect)) {
        checked = filter(low->cutoff, low->resonance);
        mix = low->mix;
    } else {
        // The last alternative is taken without a test. A new kind of effect needs its own branch
        // above, because std::get throws for anything that is not a HighPass.
        const auto& high = std::get<defs::HighPass>(effect);
        checked = filter(high.cutoff, high.resonance);
        mix = high.mix;
    }
    if (!checked) return checked;
    // Each kind of effect has a mix, so it is checked once here, after the effect's own parameters
    // have passed.
    return check_effect_unit(key, "mix", static_cast<double>(mix));
}

quillon::Expected<void, AudioError> check_bus(std::string_view key, const defs::AudioBusDef& bus) {
    for (const defs::EffectDef& effect : bus.effects) {
        if (auto checked = check_effect(key, effect); !checked) return checked;
    }
    if (bus.duck) {
        // Narrower than the bus's own volume, which check_volume lets go up to 4.
        if (!within(bus.duck->volume, 0.0, 1.0)) return def_error(key, "duck.volume must be within 0..=1");
        if (!within(bus.duck->fade, 0.0, 60.0)) return def_error(key, "duck.fade must be within 0..=60");
    }
    return check_volume(key, bus.volume);
}

// Reads the component `name` of `record` as a T, a failure as the diagnostic's text.
template <typename T>
quillon::Expected<T, AudioError> component_of(const DefDatabase& database, const DefRecord& record,
                                              std::string_view name) {
    // There are two ways to fail: the outer result holds an error when the component cannot be
    // resolved, and the optional inside it is empty when the component is absent. Both become an
    // AudioError, so the caller never has to deal with an empty component.
    auto built = quillon_defs::database::resolve_def_component<T>(database, record.def_id, name);
    if (!built) return def_error(record.id, built.error().to_string());
    if (!built->has_value()) return def_error(record.id, fmt::format("component '{}' is missing", name));
    return std::move(**built);
}

// The bytes of a sound file, at most `MAX_SOUND_FILE_BYTES` of them; a larger file is
// refused from its size, before any of it is read.
quillon::Expected<quillon_mixer::SharedBytes, AudioError> read_sound_file(const quillon_vfs::AssetSource& source,
                                                                          std::string_view key, std::string_view path) {
    auto bytes = source.read_limited(path, MAX_SOUND_FILE_BYTES);
    if (!bytes && bytes.error().kind == quillon_vfs::IoErrorKind::FileTooLarge) {
        return def_error(key, fmt::format("{}: sound file is larger than {} bytes", path, MAX_SOUND_FILE_BYTES));
    }
    if (!bytes) return def_error(key, bytes.error().to_string());
    // The bytes are shared and const, so the library can keep those of a streamed sound while each
    // play opens a decoder on them.
    return std::make_shared<const quillon::Bytes>(std::move(*bytes));
}

// The bytes `data` holds: decoded frames, or the file of a streamed sound.
std::uint64_t held_bytes(const SoundData& data) {
    if (const auto* stream = std::get_if<SoundData::Streaming>(&data.value)) return stream->bytes->size();
    // A static sound counts at its decoded size, frames times frame size, and not at the size of
    // its file. The same file can therefore weigh differently against the limit depending on
    // whether it is streamed.
    return std::get<SoundData::Static>(data.value).sound->frames.size() * sizeof(quillon_mixer::Frame);
}

// Where a failed decode is reported: "{path}: {decoder's text}".
quillon::Unexpected<AudioError> decode_error(std::string_view key, std::string_view path, std::string_view text) {
    return def_error(key, fmt::format("{}: {}", path, text));
}

// What the decoder found wrong in a file it kept, once per file as it loads.
void log_decode_warnings(std::string_view key, std::string_view path, const std::vector<std::string>& warnings) {
    for (const std::string& warning : warnings) {
        quillon::log::warn("quillon_audio::library", "sound '{}' ({}): {}", key, path, warning);
    }
}

}  // namespace

// Checks the settings of a sound other than its volume, which check_volume handles. The voice
// limit arrives already reduced to a flag, so zero is the one value it refuses.
quillon::Expected<void, AudioError> validate_sound_defs(std::string_view key, float pitch, float fade_in,
                                                        bool has_voices, float min_distance, float max_distance) {
    if (!within(pitch, 0.25, 4.0)) return def_error(key, "pitch must be within 0.25..=4");
    if (!within(fade_in, 0.0, 60.0)) return def_error(key, "fade_in must be within 0..=60");
    if (!has_voices) return def_error(key, "max_voices must be positive");
    // Finiteness is tested apart from the order, since an infinite max_distance would otherwise
    // satisfy it. Distances of 1 and 50 pass, while 5 and 5 fail because the comparison is strict.
    if (!(std::isfinite(min_distance) && std::isfinite(max_distance) && 0.0f < min_distance &&
          min_distance < max_distance)) {
        return def_error(key, "distances need 0 < min_distance < max_distance");
    }
    return {};
}

// Serves buses and sounds alike, with both ends allowed. For a sound played with default options,
// level_db turns the top value of 4 into about +12 dB and 0 into the floor of -60 dB.
quillon::Expected<void, AudioError> check_volume(std::string_view key, float volume) {
    if (!within(volume, 0.0, 4.0)) return def_error(key, fmt::format("{} must be within 0..={}", "volume", 4));
    return {};
}

// The name in `parameter` only goes into the message; feedback, damping, resonance and mix all
// share this one range.
quillon::Expected<void, AudioError> check_effect_unit(std::string_view key, std::string_view parameter, double value) {
    if (!within(value, 0.0, 1.0)) return def_error(key, fmt::format("effect {} must be within 0..=1", parameter));
    return {};
}

quillon::Expected<SoundLibrary, AudioError> install_sound_library(const DefDatabase& database,
                                                                  const quillon_vfs::AssetSource& source,
                                                                  std::uint64_t max_total_bytes) {
    // 1. Buses, checked one by one, kept by key.
    std::map<std::string, defs::AudioBusDef, std::less<>> buses;
    for (const DefRecord& record : database.defs) {
        if (record.abstract || !record.components.contains(BUS_COMPONENT)) continue;
        auto bus = component_of<defs::AudioBusDef>(database, record, BUS_COMPONENT);
        if (!bus) return quillon::unexpected(std::move(bus).error());
        if (auto checked = check_bus(record.id, *bus); !checked) return quillon::unexpected(checked.error());
        // A key that is already in the map keeps its first bus, as emplace does not overwrite. The
        // map is sorted, which gives the steps below a fixed order whatever the order of the
        // definitions.
        buses.emplace(record.id, std::move(*bus));
    }

    // 2. What the buses name must be buses.
    for (const auto& [key, bus] : buses) {
        // This has to be settled before step 3. A parent that is not a bus would never be placed
        // there, and the bus would be reported as part of a cycle instead of as having a wrong
        // parent.
        if (bus.parent && !names_bus(database, *bus.parent)) {
            return def_error(key, fmt::format("parent '{}' is not an AudioBusDef", key_of(database, *bus.parent)));
        }
        if (bus.duck) {
            if (!names_bus(database, bus.duck->by)) {
                return def_error(key,
                                 fmt::format("duck.by '{}' is not an AudioBusDef", key_of(database, bus.duck->by)));
            }
            // Compares the key of the resolved definition, the same string the map is keyed by.
            // Ducking has no say in the order built in step 3, which follows parents alone.
            if (key_of(database, bus.duck->by) == key) return def_error(key, "a bus cannot duck itself");
        }
    }

    // 3. Parents first: passes in key order, each appending every bus whose parent is placed.
    SoundLibrary library;
    std::set<std::string, std::less<>> placed;
    // Take buses a with parent c, b with no parent, and c with parent b. The first pass skips a,
    // places b, then places c because b is already there; the second pass places a, giving b, c,
    // a. Each pass either places a bus or ends in the error below, so the loop cannot run forever.
    while (placed.size() < buses.size()) {
        bool progressed = false;
        for (const auto& [key, bus] : buses) {
            if (placed.contains(key)) continue;
            if (bus.parent && !placed.contains(key_of(database, *bus.parent))) continue;
            placed.insert(key);
            progressed = true;
            BusEntry entry{.name = key,
                           .effects = bus.effects,
                           .parent = std::nullopt,
                           .duck = std::nullopt,
                           .volume = bus.volume};
            // Names are copied into strings the entry owns, so the finished library does not lean
            // on views into the database.
            if (bus.parent) entry.parent = std::string(key_of(database, *bus.parent));
            if (bus.duck) {
                entry.duck = DuckEntry{std::string(key_of(database, bus.duck->by)), bus.duck->volume, bus.duck->fade};
            }
            library.buses.push_back(std::move(entry));
        }
        if (!progressed) {
            for (const auto& [key, bus] : buses) {
                // When a pass places nothing, every bus left is waiting for another one that is
                // left. The first of them in key order is reported, which may be a bus hanging
                // below the cycle and not one inside it.
                if (!placed.contains(key)) return def_error(key, "bus parents form a cycle");
            }
        }
    }

    // 4. Sounds, in definition order, holding at most `max_total_bytes` together.
    std::uint64_t total_bytes = 0;
    for (const DefRecord& record : database.defs) {
        if (record.abstract || !record.components.contains(SOUND_COMPONENT)) continue;
        auto sound = component_of<defs::SoundDef>(database, record, SOUND_COMPONENT);
        if (!sound) return quillon::unexpected(std::move(sound).error());
        const std::string& key = record.id;
        // The bus and the settings are checked before the file is read, so a wrong definition is
        // refused without loading or decoding anything.
        if (!names_bus(database, sound->bus)) {
            return def_error(key, fmt::format("bus '{}' is not an AudioBusDef", key_of(database, sound->bus)));
        }
        if (auto checked = check_volume(key, sound->volume); !checked) return quillon::unexpected(checked.error());
        if (auto checked = validate_sound_defs(key, sound->pitch, sound->fade_in, sound->max_voices != 0,
                                               sound->min_distance, sound->max_distance);
            !checked) {
            return quillon::unexpected(checked.error());
        }
        auto bytes = read_sound_file(source, key, sound->file);
        if (!bytes) return quillon::unexpected(std::move(bytes).error());
        SoundData data;
        if (sound->stream) {
            // The file is read through once, keeping nothing, so that it fails here as it
            // would decoded whole rather than part way through a play; every play makes its
            // own decoder.
            auto checked = quillon_mixer::check_sound(*bytes);
            if (!checked) return decode_error(key, sound->file, checked.error());
            log_decode_warnings(key, sound->file, checked->warnings);
            // The file's bytes are moved into the entry only now, since check_sound had to read
            // them first.
            data.value = SoundData::Streaming{std::move(*bytes)};
        } else {
            auto decoded = quillon_mixer::decode_sound(std::move(*bytes));
            if (!decoded) return decode_error(key, sound->file, decoded.error());
            log_decode_warnings(key, sound->file, decoded->warnings);
            // The decoded sound is shared and const, so plays can use the same frames at once
            // without copying them.
            data.value = SoundData::Static{std::make_shared<const quillon_mixer::DecodedSound>(std::move(*decoded))};
        }
        // A key defined again replaces its sound, and what that sound held with it.
        const auto earlier = library.sounds.find(key);
        // Taken off before the limit is tested, so a replacement may use the room its predecessor
        // gives up. With a limit of 100 and 90 held, 40 of it by the earlier sound, a new one of
        // 50 just fits.
        if (earlier != library.sounds.end()) total_bytes -= held_bytes(earlier->second.data);
        const std::uint64_t held = held_bytes(data);
        // Compared by subtraction because adding first could overflow. The total never goes above
        // the limit, so the right side cannot wrap below zero. With a limit of 100 and 70 held, 30
        // more are accepted and 31 are refused.
        if (held > max_total_bytes - total_bytes) {
            return def_error(
                key, fmt::format("{}: sounds together would hold more than {} bytes", sound->file, max_total_bytes));
        }
        total_bytes += held;
        library.sounds.insert_or_assign(key, SoundEntry{.name = key,
                                                        .bus = std::string(key_of(database, sound->bus)),
                                                        .pitch = static_cast<double>(sound->pitch),
                                                        .max_voices = sound->max_voices,
                                                        .data = std::move(data),
                                                        .volume = sound->volume,
                                                        .fade_in = sound->fade_in,
                                                        .min_distance = sound->min_distance,
                                                        .max_distance = sound->max_distance,
                                                        .looping = sound->looping,
                                                        .code_registered = false});
    }
    return library;
}

}  // namespace quillon_audio::library
