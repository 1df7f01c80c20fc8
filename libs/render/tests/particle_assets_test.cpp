/*
 * Runs small mods through the render asset build and checks what comes out for particle effects:
 * packed bursts, animation frames, curves and exact error texts. The build tests start from
 * particle_mods(), add a "demo:fx" definition and let build() turn the mods into a database, the
 * assets and a result string. Assets are keyed by DefId, so the tests look names up in the same
 * database that the build read. The last two tests call the frame and curve resolvers directly
 * with hand-made inputs, to reach their error branches one at a time.
 */
#include "particle_assets.hpp"

#include "mods_fixture.hpp"

#include "quillon_render/asset_build.hpp"
#include "quillon_render/model_import.hpp"

#include <gtest/gtest.h>

namespace quillon_render::assets {
namespace {

using testing::DefFile;
using testing::Mods;
using testing::solid_png;

// SPARK and GLOW share one texture and differ only in the size given, which is enough for a
// swapped animation frame to show up as an unequal SpriteAsset.
const DefFile SPARK{"demo:spark", {{"SpriteDef", R"((texture: "fx/spark.png"))"}}};
const DefFile GLOW{"demo:glow", {{"SpriteDef", R"((texture: "fx/spark.png", size: Some((2.0, 3.0))))"}}};
// Lists glow before spark, the reverse of the order in which particle_mods() adds them, so a frame
// list in definition order would fail the checks.
const DefFile FLICKER{"demo:flicker",
                      {{"AnimationDef", R"((frames: ["demo:glow", "demo:spark"], ticks_per_frame: 3))"}}};
const DefFile FADE{"demo:fade", {{"CurveDef", "(points: [(x: 0, y: 1), (x: 1, y: 0)])"}}};

// Returns a fresh value on each call, so a test can add its own "demo:fx" without affecting the
// definitions another test or case sees.
Mods particle_mods() {
    Mods mods;
    mods.file("fx/spark.png", solid_png(8, 8)).def(SPARK).def(GLOW).def(FLICKER).def(FADE);
    return mods;
}

// The effect definition "demo:fx" with `fields` after the emitters, lifetime and sprite.
DefFile effect(std::string_view emitters, std::string_view fields = "") {
    // The text already ends in a comma after the sprite, so `fields` may be empty or a plain list
    // without a leading comma. Lifetime and sprite are fixed here; a test that needs other values
    // must rewrite the component text, because a field given twice is a read error.
    return {
        "demo:fx",
        {{"ParticleEffectDef", "(emitters: [" + std::string(emitters) +
                                   R"(], lifetime: (0.5, 1.0), sprite: "demo:spark", )" + std::string(fields) + ")"}}};
}

// Keeps the database next to the assets, because the asset maps can only be searched with the
// DefIds that this database gives out.
struct Built {
    quillon_defs::database::DefDatabase db;
    RenderAssets assets;
    std::string result;
};

Built build(const Mods& mods) {
    // The database has to exist before the asset build, which reads it and fills `assets` in
    // place.
    Built out{mods.build(), {}, {}};
    mesh3d::model::ModelImports no_models;
    auto built = build_render_assets(out.assets, out.db, mods.source(), false, no_models);
    // Success and failure become one string, so a test can compare the whole outcome at once and a
    // failed ASSERT prints the error text.
    out.result = built ? "ok" : built.error().to_string();
    return out;
}

TEST(ParticleEffectPhaseTest, ResolvesEmittersBurstsFramesAndCurves) {
    Mods mods = particle_mods();
    // Three emitters with four, zero and one bursts exercise the shared burst arrays. The fields
    // also sit on accepted edges: a range may be negative or have equal ends, as with speed -1 to
    // 0 and scale 0 to 0.
    mods.def(
        effect("(shape: Ring(radius: 24.0), rate: 30.0, max_particles: 4294967295,"
               " bursts: [(at: 2.0, count: 1), (at: 0.5, count: 2), (at: 1.0, count: 3), (at: 0.5, count: 4)]),"
               "(max_particles: 10),"
               "(shape: Line(half: 8.0), max_particles: 7, bursts: [(at: 0.0, count: 9)])",
               R"(animation: Some("demo:flicker"), size_curve: Some("demo:fade"), blend: additive, layer: 4,
                       speed: (-1.0, 0.0), scale: (0.0, 0.0), gravity: (0.0, -30.0), duration: Some(2.0))"));
    Built b = build(mods);
    ASSERT_EQ(b.result, "ok");
    const ParticleEffectAsset& fx = b.assets.particle_effects.at(*b.db.find("demo:fx"));
    // Each emitter's bursts sorted by time, equal times in written order, counts moved along.
    EXPECT_EQ(fx.burst_times, (std::vector<float>{0.5f, 0.5f, 1.0f, 2.0f, 0.0f}));
    // The counts follow their times: the written pairs 2.0/1, 0.5/2, 1.0/3, 0.5/4 become 2, 4, 3,
    // 1, and the third emitter's 9 comes after them. Sorting is per emitter, which is why its time
    // 0.0 stays last.
    EXPECT_EQ(fx.burst_counts, (std::vector<std::uint32_t>{2, 4, 3, 1, 9}));
    ASSERT_EQ(fx.emitters.size(), 3u);
    // The third and fourth values are the half-open burst range in the shared arrays: 0 to 4 here,
    // then 4 to 4 and 4 to 5 for the next two emitters.
    EXPECT_EQ(fx.emitters[0], (EmitterAsset{EmitterShapeKind::Ring, 24.0f, 0, 4, 30.0f, 4294967295u}));
    EXPECT_EQ(fx.emitters[1], (EmitterAsset{EmitterShapeKind::Point, 0.0f, 4, 4, 0.0f, 10}));  // empty range
    EXPECT_EQ(fx.emitters[2], (EmitterAsset{EmitterShapeKind::Line, 8.0f, 4, 5, 0.0f, 7}));
    // The effect's limit is the sum over its emitters. 4294967295 + 10 + 7 does not fit in 32
    // bits, and wrapping would leave a limit of 16.
    EXPECT_EQ(fx.max_particles, 4294967295u);  // saturated
    // The animation's frames in order, with its pace.
    ASSERT_EQ(fx.frames.size(), 2u);
    EXPECT_EQ(fx.frames[0], b.assets.sprites.at(*b.db.find("demo:glow")));
    EXPECT_EQ(fx.frames[1], b.assets.sprites.at(*b.db.find("demo:spark")));
    EXPECT_EQ(fx.ticks_per_frame, 3u);
    ASSERT_TRUE(fx.size_curve.has_value());
    // The fade runs in a straight line from 1 at 0 to 0 at 1, so a quarter of the way along it
    // gives 0.75.
    EXPECT_EQ(fx.size_curve->sample(0.25).value(), 0.75);
    EXPECT_FALSE(fx.alpha_curve.has_value());
    EXPECT_EQ(fx.blend, batch::SpriteBlend::Additive);
    EXPECT_EQ(fx.layer, 4);
    EXPECT_EQ(fx.duration, 2.0f);
    EXPECT_EQ(fx.gravity, (std::array<float, 2>{0.0f, -30.0f}));

    // Without an animation, the sprite alone at one tick per frame.
    Mods plain = particle_mods();
    plain.def(effect("(max_particles: 3)"));
    Built p = build(plain);
    ASSERT_EQ(p.result, "ok");
    const ParticleEffectAsset& single = p.assets.particle_effects.at(*p.db.find("demo:fx"));
    EXPECT_EQ(single.frames, std::vector<SpriteAsset>{p.assets.sprites.at(*p.db.find("demo:spark"))});
    EXPECT_EQ(single.ticks_per_frame, 1u);
    EXPECT_EQ(single.max_particles, 3u);
}

TEST(ParticleEffectPhaseTest, RefusesTheFirstBrokenRuleAtItsField) {
    struct Case {
        std::string emitters;
        std::string fields;
        std::string_view field;
        std::string_view message;
    };
    // The smallest emitter list that passes, so in the rows that use it alone the error must come
    // from `fields`.
    const std::string ok = "(max_particles: 1)";
    // Rows with two faults pin the order of the checks. A zero max_particles is reported before a
    // negative shape size, and a NaN spin before a reversed speed, so the finite check on spin
    // comes ahead of the min/max check on speed. The second row with a bad emitter expects
    // "emitters[1]", which pins the index in the path.
    const Case cases[] = {
        {"", "", "emitters", "an effect needs at least one emitter"},
        {"(max_particles: 0)", "", "emitters[0]", "max_particles must be positive"},
        {ok + ", (rate: inf, max_particles: 1)", "", "emitters[1]", "must be finite"},
        {"(rate: -1.0, max_particles: 1)", "", "emitters[0]", "rate must be >= 0"},
        {"(shape: Disk(radius: -1.0), max_particles: 1)", "", "emitters[0]", "shape radius/half must be >= 0"},
        {"(shape: Ring(radius: NaN), max_particles: 1)", "", "emitters[0]", "must be finite"},
        {"(shape: Line(half: -0.5), max_particles: 0)", "", "emitters[0]", "max_particles must be positive"},
        {"(bursts: [(at: 1.0, count: 1), (at: -0.5, count: 1)], max_particles: 1)", "", "emitters[0]",
         "burst.at must be >= 0"},
        {"(bursts: [(at: 1.0, count: 1), (at: NaN, count: 1)], max_particles: 1)", "", "emitters[0]", "must be finite"},
        {ok, "lifetime: (0.0, 1.0)", "lifetime", "expected 0 < min <= max"},
        {ok, "lifetime: (2.0, 1.0)", "lifetime", "expected 0 < min <= max"},
        {ok, "lifetime: (1.0, inf)", "lifetime", "must be finite"},
        {ok, "speed: (2.0, 1.0)", "speed", "expected min <= max"},
        {ok, "spin: (NaN, 1.0), speed: (2.0, 1.0)", "spin", "must be finite"},
        {ok, "scale: (inf, 1.0)", "scale", "must be finite"},
        {ok, "spin: (1.0, 0.0)", "spin", "expected min <= max"},
        {ok, "direction: NaN", "direction", "must be finite"},
        {ok, "spread: -0.1", "spread", "must be >= 0"},
        {ok, "drag: inf", "drag", "must be finite"},
        {ok, "color: (1.0, NaN, 1.0, 1.0)", "color", "expected finite components"},
        {ok, "color_end: Some((1.0, 1.0, inf, 1.0))", "color_end", "expected finite components"},
        {ok, "duration: Some(0.0)", "duration", "must be > 0"},
        {ok, "duration: Some(NaN)", "duration", "must be finite"},
    };
    for (const Case& c : cases) {
        Mods mods = particle_mods();
        // The field list replaces the defaults: a lifetime given in the fields wins.
        std::string fields = c.fields;
        DefFile broken = effect(c.emitters, fields);
        // effect() has already written a lifetime, and a second one would be refused as a
        // duplicate field before the asset build could check its range. These rows therefore
        // rebuild the text with a single lifetime.
        if (fields.starts_with("lifetime")) {
            broken.components[0].second = "(emitters: [" + c.emitters + R"(], sprite: "demo:spark", )" + fields + ")";
        }
        mods.def(broken);
        EXPECT_EQ(build(mods).result, broken.diagnostic("ParticleEffectDef", c.field, c.message))
            << c.emitters << " / " << c.fields;
    }
}

TEST(ParticleEffectPhaseTest, TheSpriteMustBeLoadedEvenWithAnAnimation) {
    Mods mods = particle_mods();
    // The texture file does not exist in the mod. The expected error still names the effect's
    // sprite field, so this sprite is left unloaded instead of stopping the build by itself.
    mods.def({"demo:base", {{"SpriteDef", R"((texture: "fx/missing.png"))"}}, true});
    DefFile fx = effect("(max_particles: 1)", R"(animation: Some("demo:flicker"))");
    // Replaces the text from effect(), whose sprite is always "demo:spark". The animation stays
    // valid and could supply the frames, which shows that the sprite is checked regardless.
    fx.components[0].second = R"((emitters: [(max_particles: 1)], lifetime: (0.5, 1.0), sprite: "demo:base",
        animation: Some("demo:flicker")))";
    mods.def(fx);
    EXPECT_EQ(build(mods).result, fx.diagnostic("ParticleEffectDef", "sprite", "must reference a loaded SpriteDef"));
}

TEST(ParticleEffectPhaseTest, FramesAndCurvesThatDoNotResolve) {
    Mods mods = particle_mods();
    mods.def(effect("(max_particles: 1)"));
    Built b = build(mods);
    ASSERT_EQ(b.result, "ok");
    // A reference into the database held by `b`, so `b` has to stay alive and its definitions
    // unchanged while the resolvers are called.
    const auto& record = b.db.defs.at(b.db.find("demo:fx")->index);
    const auto at = [&](std::string_view field, std::string_view message) {
        return particle_def_diagnostic(record, field, message);
    };
    // The reference is parsed but not resolved, a state set up by hand. From here each step
    // repairs one fault so that the next check is reached: sprite, animation reference, animation
    // type, then its frames.
    particles::ParticleEffectDef def;
    def.sprite = *quillon_defs::DefRef::parse("demo:spark");
    EXPECT_EQ(resolve_particle_frames(record, def, b.assets.sprites, b.assets.animations).error(),
              at("sprite", "unresolved sprite reference"));
    def.sprite.resolved = b.db.find("demo:spark");
    def.animation = *quillon_defs::DefRef::parse("demo:flicker");
    EXPECT_EQ(resolve_particle_frames(record, def, b.assets.sprites, b.assets.animations).error(),
              at("animation", "unresolved animation reference"));
    def.animation->resolved = b.db.find("demo:spark");
    EXPECT_EQ(resolve_particle_frames(record, def, b.assets.sprites, b.assets.animations).error(),
              at("animation", "must reference an AnimationDef"));
    // Registers the sprite's id as an animation whose only frame is id 99, which has no sprite.
    // That gets past the type check and fails at the frame lookup.
    std::map<DefId, AnimationAsset> animations{{*b.db.find("demo:spark"), AnimationAsset{{DefId{99}}, 1, true, {}}}};
    EXPECT_EQ(resolve_particle_frames(record, def, b.assets.sprites, animations).error(),
              at("animation", "frame is not a loaded SpriteDef"));

    std::optional<quillon_defs::DefRef> curve = *quillon_defs::DefRef::parse("demo:fade");
    EXPECT_EQ(resolve_particle_curve(record, b.db, "alpha_curve", curve).error(),
              at("alpha_curve", "unresolved curve reference"));
    curve->resolved = b.db.find("demo:spark");
    EXPECT_EQ(resolve_particle_curve(record, b.db, "alpha_curve", curve).error(),
              at("alpha_curve", "must reference a CurveDef"));
    // The size of the list is one past the last valid index, the smallest id that is out of range.
    curve->resolved = DefId{b.db.defs.size()};
    EXPECT_EQ(resolve_particle_curve(record, b.db, "size_curve", curve).error(),
              at("size_curve", "[mod <runtime>] <component>:1:1: DefId index is out of range"));
    curve->resolved = b.db.find("demo:fade");
    EXPECT_EQ(resolve_particle_curve(record, b.db, "size_curve", curve)->value().points().size(), 2u);
    // A missing curve is a success that holds no curve, so callers can tell "not given" from
    // "failed".
    EXPECT_EQ(resolve_particle_curve(record, b.db, "size_curve", std::nullopt).value(), std::nullopt);
}

TEST(ParticleAssets, ParticleFramesResolveInOrderAndFailAtTheFirstMissing) {
    using quillon_defs::DefId;
    quillon_defs::database::DefRecord effect;
    effect.id = "demo:sparks";
    const SpriteAsset a{.texture = {1, 0, 0}, .rect = {0, 0, 4, 4}, .origin = {0.5f, 0.5f}, .size = {4, 4}};
    const SpriteAsset b{.texture = {1, 1, 0}, .rect = {0, 0, 8, 8}, .origin = {0.5f, 0.5f}, .size = {8, 8}};
    const std::map<DefId, SpriteAsset> sprites = {{DefId{1}, a}, {DefId{2}, b}};
    // Repeats id 2 on purpose: a frame used twice must appear twice in the result, as b, a, b.
    const std::vector<DefId> frames = {DefId{2}, DefId{1}, DefId{2}};
    EXPECT_EQ(particle_animation_frames(frames, sprites, effect).value(), (std::vector<SpriteAsset>{b, a, b}));
    // An empty frame list succeeds with no frames at this level; the function does not treat it as
    // an error.
    EXPECT_TRUE(particle_animation_frames({}, sprites, effect).value().empty());
    const std::vector<DefId> missing = {DefId{1}, DefId{7}, DefId{8}};
    auto failed = particle_animation_frames(missing, sprites, effect);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().to_string(),
              particle_def_diagnostic(effect, "animation", "frame is not a loaded SpriteDef"));
    EXPECT_NE(failed.error().to_string().find("frame is not a loaded SpriteDef"), std::string::npos);
}

}  // namespace
}  // namespace quillon_render::assets
