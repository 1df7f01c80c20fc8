#pragma once
// The audio definition components. A definition with an `AudioBusDef` is a mixer bus (its
// parent bus, level, effects and ducking); a definition with a `SoundDef` is a playable
// sound (its file, bus, level, pitch, looping, streaming, fade-in, voice limit and the
// distance range of positional playback). Bodies, the record names optional:
//
//     AudioBusDef(parent: Some("core:master"), volume: 0.8,
//                 effects: [LowPass(cutoff: 800.0), Reverb(mix: 0.3)],
//                 duck: Some(DuckDef(by: "core:voice", volume: 0.3)))
//     SoundDef(file: "sounds/click.ogg", bus: "core:ui", max_voices: 4)
//
// The factories read the text and resolve the references ("unknown def '{}'" at `parent`,
// `duck.by` or `bus`); value ranges, self-ducking, parent cycles and what the referenced
// definitions are is checked when the sound library is installed (library.hpp).

#include <quillon_defs/refs.hpp>
#include <quillon_defs/registry.hpp>
#include <quillon_ron/schema.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quillon_audio::defs {

/// A reverb on a bus.
struct Reverb {
    double feedback = 0.9;
    double damping = 0.1;
    float mix = 0.5f;
    friend bool operator==(const Reverb&, const Reverb&) = default;
};

/// A low-pass filter on a bus.
struct LowPass {
    /// Cutoff frequency in hertz; required.
    double cutoff = 0.0;
    double resonance = 0.0;
    float mix = 0.5f;
    friend bool operator==(const LowPass&, const LowPass&) = default;
};

/// A high-pass filter on a bus.
struct HighPass {
    double cutoff = 0.0;
    double resonance = 0.0;
    float mix = 0.5f;
    friend bool operator==(const HighPass&, const HighPass&) = default;
};

/// One effect of a bus, in the order `Reverb`, `LowPass`, `HighPass`.
using EffectDef = std::variant<Reverb, LowPass, HighPass>;

/// How a bus is lowered while another bus plays.
struct DuckDef {
    /// The bus whose playing voices duck this one.
    quillon_defs::DefRef by{};
    /// Gain factor while ducked.
    float volume = 0.5f;
    /// Seconds of the change into and out of ducking.
    float fade = 0.3f;
    friend bool operator==(const DuckDef&, const DuckDef&) = default;
};

/// A mixer bus.
struct AudioBusDef {
    static constexpr std::string_view type_path = "quillon_audio::defs::AudioBusDef";

    /// The bus this one feeds; none: the engine's main track.
    std::optional<quillon_defs::DefRef> parent{};
    /// Linear gain factor.
    float volume = 1.0f;
    /// Effects in the order written.
    std::vector<EffectDef> effects{};
    std::optional<DuckDef> duck{};

    friend bool operator==(const AudioBusDef&, const AudioBusDef&) = default;
};

/// A playable sound.
struct SoundDef {
    static constexpr std::string_view type_path = "quillon_audio::defs::SoundDef";

    /// Path of the sound file in the virtual file system.
    std::string file{};
    /// The bus the sound plays on.
    quillon_defs::DefRef bus{};
    /// Linear gain factor.
    float volume = 1.0f;
    /// Playback-rate factor.
    float pitch = 1.0f;
    bool looping = false;
    /// Decoded while it plays instead of whole at installation.
    bool stream = false;
    /// Fade-in at the start of playback, in seconds.
    float fade_in = 0.0f;
    /// Most voices of this sound at once.
    std::uint32_t max_voices = 8;
    /// The distance range of positional playback.
    float min_distance = 1.0f;
    float max_distance = 100.0f;

    friend bool operator==(const SoundDef&, const SoundDef&) = default;
};

constexpr auto ron_schema(quillon_ron::Tag<Reverb>) {
    using namespace quillon_ron;
    return record<Reverb>("Reverb", field<&Reverb::feedback>("feedback", with_default),
                          field<&Reverb::damping>("damping", with_default), field<&Reverb::mix>("mix", with_default));
}

constexpr auto ron_schema(quillon_ron::Tag<LowPass>) {
    using namespace quillon_ron;
    return record<LowPass>("LowPass", field<&LowPass::cutoff>("cutoff"),
                           field<&LowPass::resonance>("resonance", with_default),
                           field<&LowPass::mix>("mix", with_default));
}

constexpr auto ron_schema(quillon_ron::Tag<HighPass>) {
    using namespace quillon_ron;
    return record<HighPass>("HighPass", field<&HighPass::cutoff>("cutoff"),
                            field<&HighPass::resonance>("resonance", with_default),
                            field<&HighPass::mix>("mix", with_default));
}

constexpr auto ron_schema(quillon_ron::Tag<EffectDef>) {
    using namespace quillon_ron;
    return enumeration<EffectDef>("EffectDef", struct_variant<EffectDef, Reverb>("Reverb"),
                                  struct_variant<EffectDef, LowPass>("LowPass"),
                                  struct_variant<EffectDef, HighPass>("HighPass"))
        .with_variant_in_path();
}

constexpr auto ron_schema(quillon_ron::Tag<DuckDef>) {
    using namespace quillon_ron;
    return record<DuckDef>("DuckDef", field<&DuckDef::by>("by"), field<&DuckDef::volume>("volume", with_default),
                           field<&DuckDef::fade>("fade", with_default));
}

constexpr auto ron_schema(quillon_ron::Tag<AudioBusDef>) {
    using namespace quillon_ron;
    return record<AudioBusDef>("AudioBusDef", field<&AudioBusDef::parent>("parent", with_default),
                               field<&AudioBusDef::volume>("volume", with_default),
                               field<&AudioBusDef::effects>("effects", with_default),
                               field<&AudioBusDef::duck>("duck", with_default));
}

constexpr auto ron_schema(quillon_ron::Tag<SoundDef>) {
    using namespace quillon_ron;
    return record<SoundDef>(
        "SoundDef", field<&SoundDef::file>("file"), field<&SoundDef::bus>("bus"),
        field<&SoundDef::volume>("volume", with_default), field<&SoundDef::pitch>("pitch", with_default),
        field<&SoundDef::looping>("looping", with_default), field<&SoundDef::stream>("stream", with_default),
        field<&SoundDef::fade_in>("fade_in", with_default), field<&SoundDef::max_voices>("max_voices", with_default),
        field<&SoundDef::min_distance>("min_distance", with_default),
        field<&SoundDef::max_distance>("max_distance", with_default));
}

}  // namespace quillon_audio::defs

/// The factory of "AudioBusDef": reads the body, then resolves `parent` and `duck.by`, in
/// that order.
template <>
struct quillon_defs::registry::DefFactory<quillon_audio::defs::AudioBusDef> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};

/// The factory of "SoundDef": reads the body, then resolves `bus`.
template <>
struct quillon_defs::registry::DefFactory<quillon_audio::defs::SoundDef> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};

namespace quillon_audio::defs {

/// `build_audio_bus_def`: the factory registered as "AudioBusDef".
quillon_defs::registry::FactoryResult build_audio_bus_def(const quillon_defs::database::ComponentEntry& entry,
                                                          const quillon_defs::RefContext& context);
/// `build_sound_def`: the factory registered as "SoundDef".
quillon_defs::registry::FactoryResult build_sound_def(const quillon_defs::database::ComponentEntry& entry,
                                                      const quillon_defs::RefContext& context);

}  // namespace quillon_audio::defs
