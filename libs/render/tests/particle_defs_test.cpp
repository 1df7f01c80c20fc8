/*
 * Checks how the ParticleEffect component and the ParticleEffectDef definition are read from RON
 * text, with defaults, references and exact error messages. Each text goes through build_component
 * or build_error together with the context from particle_context(), which knows five definitions
 * and the components they carry. Reading comes first and reports a fault at its own column;
 * references are then looked up in the context and report the start of the component. Numeric
 * ranges are not judged at this stage, so an infinite drag is read without an error.
 */
#include "quillon_render/particle_defs.hpp"

#include "render_fixture.hpp"

#include "quillon_render/asset_defs.hpp"

#include <quillon_defs/values/curve.hpp>

#include <gtest/gtest.h>

#include <cmath>

namespace quillon_render::particles {
namespace {

using quillon_defs::DefId;
using testing::build_component;
using testing::build_error;

// "fx:effect" carries a `ParticleEffectDef`, "fx:fade" a `CurveDef`, "fx:plain" nothing,
// "fx:spark" a `SpriteDef`, "fx:walk" an `AnimationDef` (and a `SpriteDef`).
quillon_defs::RefContext particle_context() {
    // The position in this list is the DefId used below and in the tests: "fx:effect" is 0,
    // "fx:fade" 1, "fx:plain" 2, "fx:spark" 3 and "fx:walk" 4. A name inserted in the middle
    // shifts the ids after it, and the map entries and expected ids must then move too.
    quillon_defs::RefContext context =
        testing::ref_context({"fx:effect", "fx:fade", "fx:plain", "fx:spark", "fx:walk"});
    const auto effect = quillon_ecs::type_id<ParticleEffectDef>();
    const auto curve = quillon_ecs::type_id<quillon_defs::values::CurveDef>();
    const auto sprite = quillon_ecs::type_id<assets::SpriteDef>();
    const auto animation = quillon_ecs::type_id<assets::AnimationDef>();
    context.def_types[DefId{0}] = {effect};
    context.def_types[DefId{1}] = {curve};
    // Known but without components. This separates two errors: "fx:plain" gives "requires
    // component", while a name that is not in the list gives "unknown def".
    context.def_types[DefId{2}] = {};
    context.def_types[DefId{3}] = {sprite};
    context.def_types[DefId{4}] = {sprite, animation};
    // These names appear in the error text for a definition of the wrong kind, such as "requires
    // component 'AnimationDef'".
    context.type_names = {
        {effect, "ParticleEffectDef"}, {curve, "CurveDef"}, {sprite, "SpriteDef"}, {animation, "AnimationDef"}};
    return context;
}

struct Case {
    std::string text;
    std::string_view expected;
};

// Compares the whole message, including position and field path, and prints the input text on a
// mismatch, because the cases carry no name of their own.
template <typename T>
void expect_errors(std::string_view name, const std::vector<Case>& cases) {
    const auto context = particle_context();
    for (const Case& c : cases) EXPECT_EQ(build_error<T>(name, c.text, context), c.expected) << c.text;
}

TEST(ParticleEffectTest, ReadsWithDefaultsAndResolvesTheEffect) {
    const auto context = particle_context();
    const ParticleEffect effect =
        build_component<ParticleEffect>("ParticleEffect", R"((effect: "fx:effect"))", context).value();
    // The reference holds both the written name and the id found in the context; 0 is the position
    // of "fx:effect" there.
    EXPECT_EQ(effect.effect.resolved, DefId{0});
    EXPECT_TRUE(effect.playing);
    EXPECT_FALSE(effect.repeat);
    // Particles, emitter states and the last effect are run-time state. They start empty and
    // cannot be set from text: the reader accepts only `effect`, `playing` and `repeat`.
    EXPECT_TRUE(effect.particles.empty());
    EXPECT_TRUE(effect.emitter_states.empty());
    EXPECT_EQ(effect.last_effect, std::nullopt);
    // The struct name before the parenthesis is optional, and the fields may come in any order.
    const ParticleEffect named =
        build_component<ParticleEffect>("ParticleEffect",
                                        R"(ParticleEffect(repeat: true, effect: "fx:effect", playing: false))", context)
            .value();
    EXPECT_FALSE(named.playing);
    EXPECT_TRUE(named.repeat);
    expect_errors<ParticleEffect>(
        "ParticleEffect",
        {
            {"(playing: true)",
             "[mod demo] defs/a.ron:2:19 (components.ParticleEffect.effect): Unexpected missing field named `effect` "
             "in `ParticleEffect`"},
            {R"((effect: "sparks"))",
             "[mod demo] defs/a.ron:2:14 (components.ParticleEffect.effect): expected a def reference in 'mod:name' "
             "form"},
            {R"((effect: "fx:effect", loop: true))",
             "[mod demo] defs/a.ron:2:27 (components.ParticleEffect.loop): Unexpected field named `loop` in "
             "`ParticleEffect`, expected one of `effect`, `playing`, or `repeat` instead"},
            {R"((effect: "fx:effect", playing: true, playing: false))",
             "[mod demo] defs/a.ron:2:42 (components.ParticleEffect): Unexpected duplicate field named `playing` in "
             "`ParticleEffect`"},
            {R"((effect: "fx:plain"))",
             "[mod demo] defs/a.ron:2:5 (components.ParticleEffect.effect): def 'fx:plain' requires component "
             "'ParticleEffectDef'"},
            {R"((effect: "fx:none"))",
             "[mod demo] defs/a.ron:2:5 (components.ParticleEffect.effect): unknown def 'fx:none'"},
            {R"((effect: "fx:effect") x)",
             "[mod demo] defs/a.ron:2:27 (components.ParticleEffect): Non-whitespace trailing characters"},
            {R"(Effect(effect: "fx:effect"))",
             "[mod demo] defs/a.ron:2:5 (components.ParticleEffect): Expected struct `ParticleEffect` but found "
             "`Effect`"},
        });
}

TEST(ParticleEffectTest, RestartClearsThePlaybackStateOnly) {
    ParticleEffect effect;
    effect.effect = *quillon_defs::DefRef::parse("fx:effect");
    effect.playing = false;
    effect.repeat = true;
    // Gives the run-time fields values that differ from their defaults, so one that the restart
    // forgets makes the comparison fail.
    effect.last_effect = DefId{4};
    effect.emitter_states = {EmitterState{2, 0.5f, 1}};
    effect.particles = {Particle{}};
    effect.elapsed = 3.0f;
    effect.finished = true;
    effect.finish_reported = true;
    // Built from defaults plus the three settings that must survive. `playing` is false here, so
    // restarting a paused effect leaves it paused.
    ParticleEffect expected;
    expected.effect = effect.effect;
    expected.playing = false;
    expected.repeat = true;
    restart_particle_effect(effect);
    EXPECT_EQ(effect, expected);
    effect.restart();  // with nothing left, it stays ready to start from zero
    EXPECT_EQ(effect, expected);
}

// Lifetime, sprite and the emitter's max_particles have no default and must be written; leaving
// one out is an error in the tests below.
constexpr std::string_view MINIMAL = R"((emitters: [(max_particles: 10)], lifetime: (0.5, 1.0), sprite: "fx:spark"))";

TEST(ParticleEffectDefTest, ReadsWithDefaults) {
    const auto context = particle_context();
    const ParticleEffectDef def = build_component<ParticleEffectDef>("ParticleEffectDef", MINIMAL, context).value();
    ParticleEffectDef expected;
    // An emitter given only its limit is a point with rate 0 and no bursts, so it emits nothing on
    // its own.
    expected.emitters = {EmitterDef{EmitterPoint{}, 0.0f, {}, 10}};
    expected.lifetime = {0.5f, 1.0f};
    expected.sprite = *quillon_defs::DefRef::parse("fx:spark");
    // Parsing a reference gives only the name. The id has to be set by hand to match what the
    // reader finds in the context.
    expected.sprite.resolved = DefId{3};
    EXPECT_EQ(def, expected);
    // `expected` takes its other values from the same defaults as the definition, so the
    // comparison above cannot notice a changed default. These lines pin the values themselves.
    EXPECT_EQ(def.scale, (Range{1.0f, 1.0f}));
    EXPECT_EQ(def.color, (std::array<float, 4>{1.0f, 1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(def.blend, ParticleBlend::Alpha);
    EXPECT_EQ(def.duration, std::nullopt);
}

TEST(ParticleEffectDefTest, ReadsEveryFieldAndResolvesEveryReference) {
    const auto context = particle_context();
    // Mixes the accepted spellings: nested structs with and without their names, whole numbers
    // where floats are stored, and optional fields wrapped in Some(...). The Disk also has a field
    // it does not know, which is accepted inside a shape, while an unknown field in an emitter, a
    // burst or the effect is an error.
    const ParticleEffectDef def = build_component<ParticleEffectDef>("ParticleEffectDef", R"(ParticleEffectDef(
        emitters: [
            EmitterDef(shape: Ring(radius: 24.0), rate: 30.0,
                       bursts: [ParticleBurst(at: 0.0, count: 40), (at: 1.5, count: 10)], max_particles: 200),
            (shape: Disk(radius: 5.0, angle: 1.0), max_particles: 1),
            (shape: Line(half: 8), max_particles: 4294967295),
        ],
        lifetime: (0.5, 1.2), speed: (40.0, 80.0), direction: -1.5, spread: 0.5, gravity: (0.0, -30.0),
        drag: inf, spin: (-1, 1), sprite: "fx:spark", animation: Some("fx:walk"), scale: (2.0, 3.0),
        size_curve: Some("fx:fade"), alpha_curve: Some("fx:fade"), color: (1.0, 0.8, 0.3, 1.0),
        color_end: Some((0.0, 0.0, 0.0, 0.0)), color_curve: Some("fx:fade"), blend: additive, layer: -3,
        duration: Some(2.0),
    ))",
                                                                     context)
                                      .value();
    ASSERT_EQ(def.emitters.size(), 3u);
    EXPECT_EQ(def.emitters[0], (EmitterDef{EmitterRing{24.0f}, 30.0f, {{0.0f, 40}, {1.5f, 10}}, 200}));
    EXPECT_EQ(def.emitters[1].shape, EmitterShape(EmitterDisk{5.0f}));  // the unknown field is skipped
    EXPECT_EQ(def.emitters[2].shape, EmitterShape(EmitterLine{8.0f}));
    // The largest value that 32 bits can hold. One more, 4294967296, is refused as out of bounds
    // in the error test.
    EXPECT_EQ(def.emitters[2].max_particles, 4294967295u);
    EXPECT_TRUE(std::isinf(def.drag));  // values are checked by the asset build
    // "fx:walk" carries both a sprite and an animation component; a reference only needs the
    // required component to be among those present.
    EXPECT_EQ(def.animation->resolved, DefId{4});
    EXPECT_EQ(def.size_curve->resolved, DefId{1});
    EXPECT_EQ(def.alpha_curve->resolved, DefId{1});
    EXPECT_EQ(def.color_curve->resolved, DefId{1});
    EXPECT_EQ(def.color_end, (std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(def.blend, ParticleBlend::Additive);
    EXPECT_EQ(def.layer, -3);
    EXPECT_EQ(def.duration, 2.0f);
    // Written as the whole numbers -1 and 1 and stored as floats.
    EXPECT_EQ(def.spin, (Range{-1.0f, 1.0f}));
}

// Puts `fields` behind a valid definition. The fixed part is 76 characters long and the text
// starts at column 5, so the first character of `fields` is at column 81. A change to the prefix
// moves the expected columns of the cases that use it.
std::string with(std::string_view fields) {
    return R"((emitters: [(max_particles: 10)], lifetime: (0.5, 1.0), sprite: "fx:spark", )" + std::string(fields) +
           ")";
}
// Writes the emitters last so that an error inside them comes after a valid lifetime and sprite.
// The fixed part is 54 characters long, so `body` starts at column 59.
std::string emitter(std::string_view body) {
    return R"((lifetime: (0.5, 1.0), sprite: "fx:spark", emitters: [)" + std::string(body) + "]))";
}

TEST(ParticleEffectDefTest, ReportsTheFirstFaultWithItsFieldPath) {
    // The path names the innermost field, with list indexes, as in "emitters[1].bursts". The
    // column is where reading stopped: for "Disk" without parentheses, the name starts at 67 and
    // the missing "(" is reported at 71. Variant names are case-sensitive, so "Additive" is
    // refused where "additive" is expected. When two references are bad, as with "fx:plain" and
    // "fx:nothing", only the sprite is reported, ahead of the animation.
    expect_errors<ParticleEffectDef>(
        "ParticleEffectDef",
        {
            {R"((emitters: [], sprite: "fx:spark"))",
             "[mod demo] defs/a.ron:2:38 (components.ParticleEffectDef.lifetime): Unexpected missing field named "
             "`lifetime` in `ParticleEffectDef`"},
            {R"((emitters: [], lifetime: (1, 2)))",
             "[mod demo] defs/a.ron:2:36 (components.ParticleEffectDef.sprite): Unexpected missing field named "
             "`sprite` in `ParticleEffectDef`"},
            {R"((emitters: [], lifetime: 1.0, sprite: "fx:spark"))",
             "[mod demo] defs/a.ron:2:30 (components.ParticleEffectDef.lifetime): Expected opening `(`"},
            {with("blend: Additive"),
             "[mod demo] defs/a.ron:2:88 (components.ParticleEffectDef.blend): Unexpected variant named `Additive` in "
             "enum `ParticleBlend`, expected either `alpha` or `additive` instead"},
            {with("duration: 2.0"),
             "[mod demo] defs/a.ron:2:91 (components.ParticleEffectDef.duration): Expected option"},
            {with("color: (1, 1, 1)"),
             "[mod demo] defs/a.ron:2:96 (components.ParticleEffectDef.color): Expected an array of length 4 but found "
             "3 elements instead"},
            {with("colour: (1, 1, 1, 1)"),
             "[mod demo] defs/a.ron:2:81 (components.ParticleEffectDef.colour): Unexpected field named `colour` in "
             "`ParticleEffectDef`, expected one of `emitters`, `lifetime`, `speed`, `direction`, `spread`, `gravity`, "
             "`drag`, `spin`, `sprite`, `animation`, `scale`, `size_curve`, `alpha_curve`, `color`, `color_end`, "
             "`color_curve`, `blend`, `layer`, or `duration` instead"},
            {with(R"(animation: Some("fx:spark"))"),
             "[mod demo] defs/a.ron:2:5 (components.ParticleEffectDef.animation): def 'fx:spark' requires component "
             "'AnimationDef'"},
            {with(R"(size_curve: Some("fx:nothing"))"),
             "[mod demo] defs/a.ron:2:5 (components.ParticleEffectDef.size_curve): unknown def 'fx:nothing'"},
            {R"((emitters: [], lifetime: (1, 2), sprite: "fx:plain", animation: Some("fx:nothing")))",
             "[mod demo] defs/a.ron:2:5 (components.ParticleEffectDef.sprite): def 'fx:plain' requires component "
             "'SpriteDef'"},
            {emitter("(rate: 5.0)"),
             "[mod demo] defs/a.ron:2:69 (components.ParticleEffectDef.emitters[0].max_particles): Unexpected missing "
             "field named `max_particles` in `EmitterDef`"},
            {emitter("Emitter(max_particles: 10)"),
             "[mod demo] defs/a.ron:2:59 (components.ParticleEffectDef.emitters[0]): Expected struct `EmitterDef` but "
             "found `Emitter`"},
            {emitter("EmitterDef(max_particles: 10, lifetime: 1.0)"),
             "[mod demo] defs/a.ron:2:89 (components.ParticleEffectDef.emitters[0].lifetime): Unexpected field named "
             "`lifetime` in `EmitterDef`, expected one of `shape`, `rate`, `bursts`, or `max_particles` instead"},
            {emitter("EmitterDef(rate: 1.0, rate: 2.0, max_particles: 5)"),
             "[mod demo] defs/a.ron:2:81 (components.ParticleEffectDef.emitters[0]): Unexpected duplicate field named "
             "`rate` in `EmitterDef`"},
            {emitter("(shape: Disk(), max_particles: 1)"),
             "[mod demo] defs/a.ron:2:72 (components.ParticleEffectDef.emitters[0].shape.radius): Unexpected missing "
             "field named `radius` in `Disk`"},
            {emitter("(shape: Disk, max_particles: 1)"),
             "[mod demo] defs/a.ron:2:71 (components.ParticleEffectDef.emitters[0].shape): Expected opening `(`"},
            {emitter("(shape: Circle(radius: 5.0), max_particles: 1)"),
             "[mod demo] defs/a.ron:2:67 (components.ParticleEffectDef.emitters[0].shape): Unexpected variant named "
             "`Circle` in enum `EmitterShape`, expected one of `Point`, `Disk`, `Ring`, or `Line` instead"},
            {emitter("(shape: Line(half: 1.0, half: 2.0), max_particles: 1)"),
             "[mod demo] defs/a.ron:2:83 (components.ParticleEffectDef.emitters[0].shape): Unexpected duplicate field "
             "named `half` in `Line`"},
            {emitter("(bursts: [(at: 1.0)], max_particles: 1)"),
             "[mod demo] defs/a.ron:2:77 (components.ParticleEffectDef.emitters[0].bursts[0].count): Unexpected "
             "missing field named `count` in `ParticleBurst`"},
            {emitter("(bursts: [(at: 1.0, count: 3, delay: 2.0)], max_particles: 1)"),
             "[mod demo] defs/a.ron:2:89 (components.ParticleEffectDef.emitters[0].bursts[0].delay): Unexpected field "
             "named `delay` in `ParticleBurst`, expected either `at` or `count` instead"},
            {emitter("(max_particles: 4294967296)"),
             "[mod demo] defs/a.ron:2:75 (components.ParticleEffectDef.emitters[0].max_particles): Integer is out of "
             "bounds"},
            {emitter("(bursts: [(at: 1.0, count: -1)], max_particles: 1)"),
             "[mod demo] defs/a.ron:2:86 (components.ParticleEffectDef.emitters[0].bursts[0].count): Integer is out of "
             "bounds"},
            {emitter("(bursts: [(at: 1.0, count: 2.5)], max_particles: 1)"),
             "[mod demo] defs/a.ron:2:86 (components.ParticleEffectDef.emitters[0].bursts[0].count): Expected integer"},
            {emitter("(max_particles: 1), (bursts: 3, max_particles: 1)"),
             "[mod demo] defs/a.ron:2:88 (components.ParticleEffectDef.emitters[1].bursts): Expected opening `[`"},
        });
}

}  // namespace
}  // namespace quillon_render::particles
