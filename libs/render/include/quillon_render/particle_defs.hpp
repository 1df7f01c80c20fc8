#pragma once
// The particle kinds that definitions carry: `ParticleEffectDef` (an effect's emitters and
// the motion and look its particles share) and `ParticleEffect` (the component that plays
// an effect on an entity, with the playback state the simulation keeps in it).
//
//     ParticleEffectDef(
//         emitters: [EmitterDef(shape: Ring(radius: 24.0), rate: 30.0,
//                               bursts: [ParticleBurst(at: 0.0, count: 40), (at: 1.5, count: 10)],
//                               max_particles: 200)],
//         lifetime: (0.5, 1.2), speed: (40.0, 80.0), spread: 0.5, gravity: (0.0, -30.0),
//         sprite: "fx:spark", alpha_curve: Some("fx:fade_out"), color: (1.0, 0.8, 0.3, 1.0),
//         blend: additive, duration: Some(2.0),
//     )
//     ParticleEffect(effect: "fx:sparks", repeat: true)
//
// Readers check the form and the references only (sprite: a `SpriteDef`, animation: an
// `AnimationDef`, curves: a `CurveDef`, effect: a `ParticleEffectDef`); the render asset
// build checks the values (particle_assets.hpp). Times are seconds, angles radians.

#include <quillon_defs/refs.hpp>
#include <quillon_defs/registry.hpp>
#include <quillon_ron/schema.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

namespace quillon_render::particles {

/// Particles are born at the emitting entity's origin.
struct EmitterPoint {
    friend bool operator==(const EmitterPoint&, const EmitterPoint&) = default;
};
/// Uniformly over a disc of `radius`.
struct EmitterDisk {
    float radius = 0.0f;
    friend bool operator==(const EmitterDisk&, const EmitterDisk&) = default;
};
/// On a circle of `radius`.
struct EmitterRing {
    float radius = 0.0f;
    friend bool operator==(const EmitterRing&, const EmitterRing&) = default;
};
/// On the local x axis, in [-half, half).
struct EmitterLine {
    float half = 0.0f;
    friend bool operator==(const EmitterLine&, const EmitterLine&) = default;
};

/// Where an emitter's particles are born, in the emitting entity's local space. A shape's
/// body skips fields other than its own.
using EmitterShape = std::variant<EmitterPoint, EmitterDisk, EmitterRing, EmitterLine>;

constexpr auto ron_schema(quillon_ron::Tag<EmitterDisk>) {
    using namespace quillon_ron;
    return record<EmitterDisk>("Disk", field<&EmitterDisk::radius>("radius")).skipping_unknown();
}
constexpr auto ron_schema(quillon_ron::Tag<EmitterRing>) {
    using namespace quillon_ron;
    return record<EmitterRing>("Ring", field<&EmitterRing::radius>("radius")).skipping_unknown();
}
constexpr auto ron_schema(quillon_ron::Tag<EmitterLine>) {
    using namespace quillon_ron;
    return record<EmitterLine>("Line", field<&EmitterLine::half>("half")).skipping_unknown();
}

/// The text form of `EmitterShape`: `Point`, `Disk(radius: r)`, `Ring(radius: r)`, `Line(half: h)`.
constexpr auto ron_schema(quillon_ron::Tag<EmitterShape>) {
    using namespace quillon_ron;
    return enumeration<EmitterShape>(
        "EmitterShape", unit_as<EmitterShape, EmitterPoint>("Point"), struct_variant<EmitterShape, EmitterDisk>("Disk"),
        struct_variant<EmitterShape, EmitterRing>("Ring"), struct_variant<EmitterShape, EmitterLine>("Line"));
}

/// A group of particles asked for at one moment of the effect's run.
struct ParticleBurst {
    /// Seconds since the start of the run.
    float at = 0.0f;
    std::uint32_t count = 0;
    friend bool operator==(const ParticleBurst&, const ParticleBurst&) = default;
};

constexpr auto ron_schema(quillon_ron::Tag<ParticleBurst>) {
    using namespace quillon_ron;
    return record<ParticleBurst>("ParticleBurst", field<&ParticleBurst::at>("at"),
                                 field<&ParticleBurst::count>("count"));
}

/// One emitter of an effect.
struct EmitterDef {
    EmitterShape shape = EmitterPoint{};
    /// Particles per second; 0 emits only the bursts.
    float rate = 0.0f;
    std::vector<ParticleBurst> bursts;
    /// The most of this emitter's particles alive at once.
    std::uint32_t max_particles = 0;
    friend bool operator==(const EmitterDef&, const EmitterDef&) = default;
};

constexpr auto ron_schema(quillon_ron::Tag<EmitterDef>) {
    using namespace quillon_ron;
    return record<EmitterDef>(
        "EmitterDef", field<&EmitterDef::shape>("shape", with_default), field<&EmitterDef::rate>("rate", with_default),
        field<&EmitterDef::bursts>("bursts", with_default), field<&EmitterDef::max_particles>("max_particles"));
}

/// How an effect's sprites are blended.
enum class ParticleBlend : std::uint8_t { Alpha, Additive };

constexpr auto ron_schema(quillon_ron::Tag<ParticleBlend>) {
    using namespace quillon_ron;
    return enumeration<ParticleBlend>("ParticleBlend", unit<ParticleBlend::Alpha>("alpha"),
                                      unit<ParticleBlend::Additive>("additive"));
}

/// A (min, max) range drawn uniformly, or an (x, y) pair.
using Range = std::array<float, 2>;

/// One particle effect.
struct ParticleEffectDef {
    static constexpr std::string_view type_path = "quillon_render::particles::ParticleEffectDef";
    std::vector<EmitterDef> emitters;
    /// Seconds a particle lives (never below 0.001).
    Range lifetime{0.0f, 0.0f};
    /// Initial speed in world units per second.
    Range speed{0.0f, 0.0f};
    /// Centre of the emission angle, added to the entity's rotation; 0 points along +x.
    float direction = 0.0f;
    /// Half-width of the emission cone.
    float spread = 0.0f;
    /// Acceleration of every particle, world units per second squared.
    Range gravity{0.0f, 0.0f};
    /// Velocity factor max(0, 1 − drag × dt) per update when above 0.
    float drag = 0.0f;
    /// Angular velocity in radians per second.
    Range spin{0.0f, 0.0f};
    /// A definition with a `SpriteDef`: the particle's image and base size.
    quillon_defs::DefRef sprite;
    /// A definition with an `AnimationDef` run through by particle age.
    std::optional<quillon_defs::DefRef> animation;
    /// Factors of the frame's width and height.
    Range scale{1.0f, 1.0f};
    /// Size factor over the normalised age (a `CurveDef` definition).
    std::optional<quillon_defs::DefRef> size_curve;
    /// Alpha factor over the normalised age.
    std::optional<quillon_defs::DefRef> alpha_curve;
    /// The tint, as written (the start colour when `color_end` is given).
    std::array<float, 4> color{1.0f, 1.0f, 1.0f, 1.0f};
    std::optional<std::array<float, 4>> color_end;
    /// Shapes the way from `color` to `color_end`.
    std::optional<quillon_defs::DefRef> color_curve;
    ParticleBlend blend = ParticleBlend::Alpha;
    std::int32_t layer = 0;
    /// Seconds of emission, after which the effect runs its course; absent: endless.
    std::optional<float> duration;
    friend bool operator==(const ParticleEffectDef&, const ParticleEffectDef&) = default;
};

constexpr auto ron_schema(quillon_ron::Tag<ParticleEffectDef>) {
    using namespace quillon_ron;
    using D = ParticleEffectDef;
    return record<D>("ParticleEffectDef", field<&D::emitters>("emitters"), field<&D::lifetime>("lifetime"),
                     field<&D::speed>("speed", with_default), field<&D::direction>("direction", with_default),
                     field<&D::spread>("spread", with_default), field<&D::gravity>("gravity", with_default),
                     field<&D::drag>("drag", with_default), field<&D::spin>("spin", with_default),
                     field<&D::sprite>("sprite"), field<&D::animation>("animation", with_default),
                     field<&D::scale>("scale", with_default), field<&D::size_curve>("size_curve", with_default),
                     field<&D::alpha_curve>("alpha_curve", with_default), field<&D::color>("color", with_default),
                     field<&D::color_end>("color_end", with_default),
                     field<&D::color_curve>("color_curve", with_default), field<&D::blend>("blend", with_default),
                     field<&D::layer>("layer", with_default), field<&D::duration>("duration", with_default));
}

/// The running state of one emitter of a playing effect.
struct EmitterState {
    /// Bursts fired since the start or the last repeat.
    std::uint64_t bursts_fired = 0;
    /// Fractional particles owed to the rate.
    float accumulator = 0.0f;
    /// Live particles of this emitter.
    std::uint32_t live = 0;
    friend bool operator==(const EmitterState&, const EmitterState&) = default;
};

/// One live particle, in world space.
struct Particle {
    std::array<float, 2> position{0.0f, 0.0f};
    /// World units per second.
    std::array<float, 2> velocity{0.0f, 0.0f};
    float age = 0.0f;
    float lifetime = 0.0f;
    float rotation = 0.0f;
    /// Radians per second.
    float spin = 0.0f;
    /// The index of the emitter that spawned it.
    std::uint16_t emitter = 0;
    friend bool operator==(const Particle&, const Particle&) = default;
};

/// Plays a particle effect on its entity.
struct ParticleEffect {
    static constexpr std::string_view type_path = "quillon_render::particles::ParticleEffect";
    /// A definition with a `ParticleEffectDef`; unresolved: the entity is ignored.
    quillon_defs::DefRef effect;
    /// False freezes the effect: nothing emitted, aged or moved; still drawn.
    bool playing = true;
    /// Start over once the effect's time is up and its particles are gone.
    bool repeat = false;

    /// State: the effect definition the state below was built for.
    std::optional<quillon_defs::DefId> last_effect;
    /// State: one per emitter of the effect.
    std::vector<EmitterState> emitter_states;
    /// State: the live particles of all emitters.
    std::vector<Particle> particles;
    /// State: play time since the start or the last repeat.
    float elapsed = 0.0f;
    /// State: the effect has ended and does nothing more.
    bool finished = false;
    /// State: the finish was counted and its event queued.
    bool finish_reported = false;

    /// Discards the particles and the emitter states, zeroes the play time and clears the
    /// finish marks and the record of the definition: the next update starts the effect
    /// afresh from time zero. The reference and the two switches stay.
    void restart();

    friend bool operator==(const ParticleEffect&, const ParticleEffect&) = default;
};

constexpr auto ron_schema(quillon_ron::Tag<ParticleEffect>) {
    using namespace quillon_ron;
    return record<ParticleEffect>("ParticleEffect", field<&ParticleEffect::effect>("effect"),
                                  field<&ParticleEffect::playing>("playing", with_default),
                                  field<&ParticleEffect::repeat>("repeat", with_default));
}

/// `effect.restart()`: what content reload and the inspector call to play an effect again.
void restart_particle_effect(ParticleEffect& effect);

}  // namespace quillon_render::particles

/// Reads the text, then resolves `sprite` (a `SpriteDef`), `animation` (an `AnimationDef`)
/// and the three curves (a `CurveDef`) in that order; the first failure is reported.
template <>
struct quillon_defs::registry::DefFactory<quillon_render::particles::ParticleEffectDef> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
/// Reads the text, then resolves `effect`, which must carry a `ParticleEffectDef`.
template <>
struct quillon_defs::registry::DefFactory<quillon_render::particles::ParticleEffect> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
