/*
 * Checks the save codecs of the render components: the exact bytes a component encodes to, what
 * decoding restores or resets, and what it refuses. A codec is looked up in a `SaveRegistry` by
 * key, encodes one entity's component to a payload, and decodes a payload onto an entity. Decoding
 * resolves definition references through the `LoadContext`, and entity references pass through
 * write and read tables that must be installed first. The payloads are written as hex text, which
 * makes them a record of the save format: a change to a field's order or encoding shows up here as
 * a changed string.
 */
#include "quillon_render/save_codecs.hpp"

#include "mods_fixture.hpp"

#include "quillon_render/asset_defs.hpp"
#include "quillon_render/batch.hpp"
#include "quillon_render/camera.hpp"
#include "quillon_render/camera3d.hpp"
#include "quillon_render/camera3d_defs.hpp"
#include "quillon_render/layers3d.hpp"
#include "quillon_render/lighting3d.hpp"
#include "quillon_render/mesh3d_math.hpp"
#include "quillon_render/mesh3d_visuals.hpp"
#include "quillon_render/particle_defs.hpp"
#include "quillon_render/shape_defs.hpp"
#include "quillon_render/sprites.hpp"
#include "quillon_render/tween.hpp"

#include <quillon_ecs/world.hpp>
#include <quillon_save/entity_refs.hpp>
#include <quillon_save/ids.hpp>

#include <gtest/gtest.h>

namespace quillon_render::save {
namespace {

using assets::SpriteVisual;
using mesh3d::ecs::Mesh3dVisual;
using mesh3d::ecs::ModelVisual;
using particles::ParticleEffect;
using quillon::Bytes;
using quillon_core::timers::Seconds;
using quillon_core::timers::Ticks;
using quillon_defs::DefRef;
using quillon_ecs::Entity;
using quillon_ecs::World;
using quillon_save::LoadContext;
using quillon_save::codecs::SaveRegistry;
using shapes::ShapeVisual;
using sprites::SpriteAnimator;
using tween::Easing;
using tween::EasingKind;
using tween::Tween;
using tween::TweenClock;
using tween::TweenGroup;
using tween::TweenSequence;
using tween::TweenTarget;

// The parse result is dereferenced unchecked, so `id` must be a well-formed "namespace:name".
DefRef ref(std::string_view id) { return *DefRef::parse(id); }

SaveRegistry render_registry() {
    SaveRegistry registry;
    register_render_saves(registry);
    return registry;
}

// The payload `component` encodes to, or the encoder's text, or "nothing".
template <typename T>
std::string encoded_or_text(const SaveRegistry& registry, std::string_view key, T component) {
    // Encoding has three outcomes, and each gives its own text: an error, success without a record
    // ("nothing"), and success with bytes. A component without fields gives an empty string, which
    // differs from "nothing".
    World world;
    const Entity e = world.spawn(std::move(component));
    // The codec pointer is used without a check, so `key` must be one that `register_render_saves`
    // registers.
    auto encoded = registry.find_component(key)->encode(world, e);
    if (!encoded) return encoded.error();
    if (!encoded->has_value()) return "nothing";
    std::string hex;
    // Bytes are two uppercase digits with a single space between them, the layout `bytes_of` reads
    // back.
    for (const std::uint8_t byte : **encoded) hex += fmt::format("{}{:02X}", hex.empty() ? "" : " ", byte);
    return hex;
}

// Reads two digits and skips one character per step, so pieces of hex text must be joined by
// exactly one space. Empty text gives no bytes, and a lone digit at the end is ignored.
Bytes bytes_of(std::string_view hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 3) {
        out.push_back(static_cast<std::uint8_t>(std::stoul(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

// The game tween of the byte example: translation (1, 2) over 60 ticks, started.
Tween game_tween() {
    // 60 appears twice in the payload as 3C, once in `span` and once in `total`, because the codec
    // stores both.
    Tween tween;
    tween.target = TweenTarget::translation(1.0f, 2.0f);
    tween.span = Ticks{60};
    tween.clock = TweenClock::Game;
    tween.total = 60;
    return tween;
}

// Read from the left: target kind 0 with the floats 1 and 2, no `from`, a span in ticks (00) of 60
// (3C), a delay of 0 ticks (00 00), easing 0, repeat 0, no yoyo, clock 1 for `Game`, `total` 60,
// `delay_total` 0, and neither `start` nor `latched`. Floats are four bytes, lowest byte first, so
// 1.0 is 00 00 80 3F.
constexpr std::string_view GAME_TWEEN = "00 00 00 80 3F 00 00 00 40 00 00 3C 00 00 00 00 00 01 3C 00 00 00";

TEST(RegisterRenderSavesTest, NineCodecsInOrderAtVersionOne) {
    const SaveRegistry registry = render_registry();
    // The registry must follow `RENDER_SAVE_KEYS` index by index, so a new codec goes at the same
    // place in the key list and in the registration.
    ASSERT_EQ(registry.components.size(), RENDER_SAVE_KEYS.size());
    for (std::size_t i = 0; i < RENDER_SAVE_KEYS.size(); ++i) {
        EXPECT_EQ(registry.components[i].name, RENDER_SAVE_KEYS[i]);
        EXPECT_EQ(registry.components[i].version, 1u);
        EXPECT_TRUE(registry.components[i].migrations.empty());
    }
    EXPECT_TRUE(registry.resources.empty());
    SaveRegistry twice = render_registry();
    // Registering the same keys a second time panics instead of replacing the first codecs.
    EXPECT_THROW(register_render_saves(twice), quillon::Panic);
}

TEST(RenderSaveCodecsTest, PayloadsAreTheFieldsInOrder) {
    const SaveRegistry registry = render_registry();
    ParticleEffect effect;
    effect.effect = ref("fx:spark");
    effect.particles.resize(3);  // run-time state is not saved
    // A text is its length and then its bytes: 08 is followed by the eight characters of
    // "fx:spark". The three particles leave no trace in the payload.
    EXPECT_EQ(encoded_or_text(registry, "render:particle_effect", effect), "08 66 78 3A 73 70 61 72 6B 01 00");

    SpriteAnimator animator;
    animator.clip = ref("a:walk");
    animator.finished = true;
    // After the clip come an absent mode (00), the speed 1.0 and an absent start (00). `finished`
    // is set on the component but is not written.
    EXPECT_EQ(encoded_or_text(registry, "render:sprite_animator", animator), "06 61 3A 77 61 6C 6B 00 00 00 80 3F 00");
    animator.mode = assets::PlayMode::PingPong;
    animator.start = 300;
    // The mode is now present (01) with value 2, and so is the start. 300 does not fit in seven
    // bits, so it takes two bytes: AC holds the low seven bits, 44, plus the continuation bit, and
    // 02 adds 2 * 128.
    EXPECT_EQ(encoded_or_text(registry, "render:sprite_animator", animator),
              "06 61 3A 77 61 6C 6B 01 02 00 00 80 3F 01 AC 02");

    SpriteVisual visual;
    visual.sprite = ref("a:b");
    visual.layer = -1;
    visual.start_tick = 300;
    visual.flip = {true, false};
    // The layer is signed and is written so that small negative numbers stay short: -1 becomes 01,
    // 1 becomes 02 and -2 becomes 03. `start_tick` has no presence byte here, unlike the
    // animator's `start`, so AC 02 stands alone, followed by the two flip flags.
    EXPECT_EQ(
        encoded_or_text(registry, "render:sprite_visual", visual),
        "03 61 3A 62 00 00 00 80 3F 00 00 80 3F 00 00 80 3F 00 00 80 3F 01 00 00 00 00 00 00 80 3F 00 00 80 3F 00 "
        "AC 02 01 00");
    visual.animation = ref("a:c");
    visual.layer = 1;
    visual.origin = std::array<float, 2>{0.5f, 0.0f};
    visual.flip = {false, true};
    // The optional animation and origin are now present, so each has a 01 in front of its value
    // where the payload above has a single 00.
    EXPECT_EQ(
        encoded_or_text(registry, "render:sprite_visual", visual),
        "03 61 3A 62 01 03 61 3A 63 00 00 80 3F 00 00 80 3F 00 00 80 3F 00 00 80 3F 02 00 00 00 00 00 00 80 3F 00 "
        "00 80 3F 01 00 00 00 3F 00 00 00 00 AC 02 00 01");

    ShapeVisual shape;
    shape.shape = ref("a:s");
    shape.layer = -2;
    shape.rotation = 2.0f;
    EXPECT_EQ(encoded_or_text(registry, "render:shape_visual", shape),
              "03 61 3A 73 00 00 80 3F 00 00 80 3F 00 00 80 3F 00 00 80 3F 03 00 00 00 40 00 00 80 3F 00 00 80 3F");

    Mesh3dVisual mesh;
    mesh.mesh = ref("a:m");
    mesh.material = ref("a:t");
    mesh.cast_shadow = false;
    // The material is optional and therefore has a 01 before its text, while the mesh has none. Of
    // the three flags at the end, the middle one is `cast_shadow`.
    EXPECT_EQ(encoded_or_text(registry, "render:mesh3d_visual", mesh),
              "03 61 3A 6D 01 03 61 3A 74 00 00 80 3F 00 00 80 3F 00 00 80 3F 00 00 80 3F 01 00 01");
    ModelVisual model;
    model.model = ref("a:m");
    model.visible = false;
    // `visible` is the first of the three closing flags. The 00 after the model's text stands for
    // an optional value that is absent.
    EXPECT_EQ(encoded_or_text(registry, "render:model_visual", model),
              "03 61 3A 6D 00 00 00 80 3F 00 00 80 3F 00 00 80 3F 00 00 80 3F 00 01 01");
}

TEST(RenderSaveCodecsTest, TweenPayloads) {
    const SaveRegistry registry = render_registry();
    EXPECT_EQ(encoded_or_text(registry, "render:tween", game_tween()), GAME_TWEEN);
    Tween ticks = game_tween();
    // The clock is the only difference from the example, so one byte changes, from 01 to 00.
    ticks.clock = TweenClock::Simulation;
    EXPECT_EQ(encoded_or_text(registry, "render:tween", ticks),
              "00 00 00 80 3F 00 00 00 40 00 00 3C 00 00 00 00 00 00 3C 00 00 00");
    Tween visual = game_tween();
    visual.clock = TweenClock::Visual;
    // A tween on the visual clock is not saved at all: encoding succeeds but gives no record.
    EXPECT_EQ(encoded_or_text(registry, "render:tween", visual), "nothing");

    // Every field set: from, seconds, an easing index, endless repeat, yoyo, start, latched.
    Tween full;
    // `target`, `from` and `latched` get different kinds, so a mix-up between the three would show
    // in the bytes: alpha is 04, rotation 01 and color 03.
    full.target = TweenTarget::alpha(0.5f);
    full.from = TweenTarget::rotation(1.0f);
    // A span in seconds has tag 01 and an eight-byte float; the delay in ticks after it has tag 00
    // and a single byte, 03.
    full.span = Seconds{0.5};
    full.delay = Ticks{3};
    full.easing = Easing::of(EasingKind::InOutBounce);
    // The endless repeat is the largest 32-bit value, which takes the five bytes FF FF FF FF 0F.
    full.repeat = tween::REPEAT_FOREVER;
    full.yoyo = true;
    full.total = 30;
    full.delay_total = 3;
    full.start = 7;
    full.latched = TweenTarget::color(0.0f, 1.0f, 0.0f, 1.0f);
    EXPECT_EQ(
        encoded_or_text(registry, "render:tween", full),
        "04 00 00 00 3F 01 01 00 00 80 3F 01 00 00 00 00 00 00 E0 3F 00 03 1E FF FF FF FF 0F 01 00 1E 03 01 07 01 03 "
        "00 00 00 00 00 00 80 3F 00 00 00 00 00 00 80 3F");
    full.easing = Easing::from_curve(ref("a:c"));
    const std::string curved = encoded_or_text(registry, "render:tween", full);
    // The searched text starts at the delay of 3, so it fixes the place of the curve: tag 1F,
    // length 3, "a:c", then the repeat count. The other easings end at their tag and carry no
    // text.
    EXPECT_NE(curved.find(" 03 1F 03 61 3A 63 FF FF FF FF 0F "), std::string::npos) << curved;

    // Sequences and groups: their tweens back to back, then the index or the done flags.
    Tween last = game_tween();
    last.clock = TweenClock::Visual;
    // One step on the visual clock, even the last of three, keeps the whole sequence from being
    // saved. Dropping only that step would change what the index 1 at the end points to.
    TweenSequence sequence{{game_tween(), game_tween(), last}, 1};
    EXPECT_EQ(encoded_or_text(registry, "render:tween_sequence", sequence), "nothing");
    sequence.steps[2].clock = TweenClock::Game;
    EXPECT_EQ(encoded_or_text(registry, "render:tween_sequence", sequence),
              "03 " + std::string(GAME_TWEEN) + " " + std::string(GAME_TWEEN) + " " + std::string(GAME_TWEEN) + " 01");
    // An empty sequence still has a record, made of a step count of 0 and an index of 0.
    EXPECT_EQ(encoded_or_text(registry, "render:tween_sequence", TweenSequence{}), "00 00");
    TweenGroup group{{game_tween()}, {true, false, true}};
    // The done flags have their own count, 03 here against a single member, so the codec does not
    // require the two lists to be equally long.
    EXPECT_EQ(encoded_or_text(registry, "render:tween_group", group), "01 " + std::string(GAME_TWEEN) + " 03 01 00 01");
    // The same rule holds for groups: one member on the visual clock and there is no record.
    group.members.push_back(last);
    EXPECT_EQ(encoded_or_text(registry, "render:tween_group", group), "nothing");
    EXPECT_EQ(encoded_or_text(registry, "render:tween_group", TweenGroup{}), "00 00");
}

// Definitions to load against: a sprite, an animation, a shape, a particle effect, a curve.
const quillon_defs::database::DefDatabase& definitions() {
    // Built once on first use and kept until the program ends. The load contexts hold a pointer to
    // it, so it has to outlive them.
    static const quillon_defs::database::DefDatabase db = [] {
        testing::Mods mods;
        mods.def({"demo:spark", {{"SpriteDef", R"((texture: "spark.png"))"}}})
            .def({"demo:walk", {{"AnimationDef", R"((frames: ["demo:spark"], ticks_per_frame: 2))"}}})
            .def({"demo:star", {{"ShapeDef", "(parts: [])"}}})
            .def({"demo:burst",
                  {{"ParticleEffectDef",
                    R"((emitters: [(max_particles: 4)], lifetime: (1.0, 2.0), sprite: "demo:spark"))"}}})
            .def({"demo:wobble", {{"CurveDef", "(points: [(x: 0, y: 0), (x: 1, y: 1)])"}}});
        return mods.build();
    }();
    return db;
}

LoadContext with_definitions() {
    LoadContext context;
    // Only the address is handed over; a context made without this call is the case that gives
    // `NO_DEFINITIONS`.
    context.set_definitions(&definitions());
    return context;
}

// Encodes `component` on one entity and decodes the payload onto a fresh one.
template <typename T>
T round_trip(const SaveRegistry& registry, std::string_view key, T component) {
    World world;
    const Entity from = world.spawn(std::move(component));
    const auto encoded = registry.find_component(key)->encode(world, from);
    // `EXPECT` and not `ASSERT`, because `ASSERT` returns without a value and cannot be used in a
    // function that returns `T`.
    EXPECT_TRUE(encoded && encoded->has_value());
    const Entity to = world.spawn();
    // The first dereference opens the result, the second the optional payload, so a component that
    // encodes to nothing cannot be passed to this helper.
    const auto decoded = registry.find_component(key)->decode(world, to, **encoded, with_definitions());
    EXPECT_TRUE(decoded.has_value()) << decoded.error();
    return *world.get<T>(to);
}

// Dereferences the lookup, so `key` must be one of the definitions above.
quillon_defs::DefId id_of(std::string_view key) { return *definitions().find(key); }

TEST(RenderSaveCodecsTest, DecodingResolvesTheReferencesAndResetsTheRunningState) {
    const SaveRegistry registry = render_registry();
    SpriteVisual visual;
    visual.sprite = ref("demo:star");  // a plain check: any definition serves
    visual.animation = ref("demo:walk");
    visual.color = {0.1f, 0.2f, 0.3f, 0.4f};
    const SpriteVisual loaded = round_trip(registry, "render:sprite_visual", visual);
    EXPECT_EQ(loaded.sprite.resolved, id_of("demo:star"));
    EXPECT_EQ(loaded.animation->resolved, id_of("demo:walk"));
    EXPECT_EQ(loaded.color, visual.color);

    SpriteAnimator animator;
    animator.clip = ref("demo:walk");
    animator.speed = 2.5f;
    animator.start = 9;
    animator.last_clip = quillon_defs::DefId{1};
    animator.finished = true;
    const SpriteAnimator back = round_trip(registry, "render:sprite_animator", animator);
    EXPECT_EQ(back.clip.resolved, id_of("demo:walk"));
    EXPECT_EQ(back.start, 9u);
    // `last_clip` and `finished` were set before saving and come back empty and false, while
    // `speed` and `start` belong to the saved fields.
    EXPECT_EQ(back.last_clip, std::nullopt);
    EXPECT_FALSE(back.finished);

    ParticleEffect effect;
    effect.effect = ref("demo:burst");
    effect.repeat = true;
    effect.particles.resize(2);
    effect.emitter_states.resize(1);
    effect.elapsed = 3.0f;
    effect.finished = true;
    // Built from defaults plus the two saved settings, so comparing the whole value also proves
    // that particles, emitter states, elapsed time and the finished flag were reset.
    ParticleEffect expected;
    expected.effect = ref("demo:burst");
    expected.effect.resolved = id_of("demo:burst");
    expected.repeat = true;
    EXPECT_EQ(round_trip(registry, "render:particle_effect", effect), expected);

    ShapeVisual shape;
    shape.shape = ref("demo:star");
    EXPECT_EQ(round_trip(registry, "render:shape_visual", shape).shape.resolved, id_of("demo:star"));

    Tween curved = game_tween();
    curved.easing = Easing::from_curve(ref("demo:wobble"));
    curved.latched = TweenTarget::scale(1.0f, 3.0f);
    Tween curved_back = round_trip(registry, "render:tween", curved);
    EXPECT_EQ(curved_back.easing.curve.resolved, id_of("demo:wobble"));
    // The original reference was never resolved, while the loaded one carries an id. Clearing that
    // id allows the rest of the tween to be compared as a whole, `latched` included.
    curved_back.easing.curve.resolved.reset();
    EXPECT_EQ(curved_back, curved);
    // Two members and three done flags: the lengths differ on purpose to show that both lists
    // survive as they are. The curve sits in the second member, so references past the first are
    // resolved too.
    const TweenGroup group{{game_tween(), curved}, {false, true, true}};
    TweenGroup group_back = round_trip(registry, "render:tween_group", group);
    EXPECT_EQ(group_back.members[1].easing.curve.resolved, id_of("demo:wobble"));
    group_back.members[1].easing.curve.resolved.reset();
    EXPECT_EQ(group_back, group);
}

// Decodes `hex` under `key` onto an entity that already carries `before`: the failure text
// ("ok" on success), checking that a failure leaves the entity as it was.
template <typename T>
std::string decode_onto(const SaveRegistry& registry, std::string_view key, std::string_view hex, const T& before,
                        const LoadContext& context) {
    World world;
    // The entity starts with a known value, so a decoder that writes before it has finished
    // checking would be noticed.
    const Entity e = world.spawn(before);
    const auto decoded = registry.find_component(key)->decode(world, e, bytes_of(hex), context);
    if (decoded) return "ok";
    EXPECT_EQ(*world.get<T>(e), before) << key << ": " << hex;
    // Still one component, so a failed decode has not attached anything else either.
    EXPECT_EQ(world.entity_components(e).size(), 1u);
    return decoded.error();
}

TEST(RenderSaveCodecsTest, MalformedPayloadsAreRefusedAndChangeNothing) {
    const SaveRegistry registry = render_registry();
    const LoadContext context = with_definitions();
    const std::string burst = "0A 64 65 6D 6F 3A 62 75 72 73 74";  // "demo:burst"
    ParticleEffect before;
    // This id is not among the definitions. It is a value to compare with and is not looked up.
    before.effect = ref("demo:old");
    before.particles.resize(1);
    struct Case {
        std::string hex;
        std::string_view expected;
    };
    // The cases follow the order of checks: the bytes must parse, the id must have a valid form,
    // the definition must exist, and it must carry the needed component. Ten bytes of FF as a
    // length keep announcing more and run past what the type can hold. In the last case
    // "demo:spark" exists but has a `SpriteDef`, not a `ParticleEffectDef`.
    const Case effects[] = {
        {burst + " 01 00", "ok"},
        {burst + " 01 00 00", "1 trailing bytes"},
        {burst + " 01 00 01 02 03", "3 trailing bytes"},
        {burst + " 01", "Hit the end of buffer, expected more data"},
        {burst + " 02 00", "Found a bool that wasn't 0 or 1"},
        {"", "Hit the end of buffer, expected more data"},
        {"FF FF FF FF FF FF FF FF FF FF 01", "Found a varint longer than its type allows"},
        {"02 FF FE 01 00", "Tried to parse invalid utf-8"},
        {"04 64 65 6D 6F 01 00", "Found a value that its type does not accept"},     // "demo": no colon
        {"05 3A 6E 61 6D 65 01 00", "Found a value that its type does not accept"},  // ":name"
        {"05 64 65 6D 6F 3A 01 00", "Found a value that its type does not accept"},  // "demo:"
        {"05 61 3A 62 3A 63 01 00", "Found a value that its type does not accept"},  // "a:b:c"
        {"05 61 3A 62 20 63 01 00", "Found a value that its type does not accept"},  // "a:b c"
        {"0B 61 2E 62 2D 63 5F 64 3A 65 2E 31 01 00", "unknown def 'a.b-c_d:e.1'"},  // a valid id, unknown
        {"0A 64 65 6D 6F 3A 73 70 61 72 6B 01 00", "def 'demo:spark' requires component 'ParticleEffectDef'"},
    };
    for (const Case& c : effects) {
        EXPECT_EQ(decode_onto(registry, "render:particle_effect", c.hex, before, context), c.expected) << c.hex;
    }

    const Tween tween_before = game_tween();
    // Shared by the cases whose fault lies before the repeat count, so each differs from a valid
    // payload in one place.
    const std::string tail = " 00 00 01 3C 00 00 00";  // repeat .. latched of the example
    // The hand-written payloads start with an alpha target of 1.0 (04), no `from`, a span of 60
    // ticks, a delay of 0 and then the easing. The first rejected numbers are 5 for a target, 2
    // for a span, 32 for an easing and 3 for a clock. 80 80 80 80 10 is 16 shifted left by 28
    // bits, which is 2^32 and one more than the repeat count can hold.
    const Case tweens[] = {
        {std::string(GAME_TWEEN), "ok"},
        {"05 00 00 80 3F 00 00 3C 00 00 00" + tail, "Found a value that its type does not accept"},  // target 5
        {"04 00 00 80 3F 00 02 3C 00 00 00" + tail, "Found a value that its type does not accept"},  // span 2
        {"04 00 00 80 3F 00 00 3C 00 00 20" + tail, "Found a value that its type does not accept"},  // easing 32
        {"04 00 00 80 3F 00 00 3C 00 00 00 00 00 03 3C 00 00 00",
         "Found a value that its type does not accept"},  // clock 3
        {"04 00 00 80 3F 00 00 3C 00 00 00 80 80 80 80 10 00 01 3C 00 00 00",
         "Found a varint longer than its type allows"},                                                // repeat 2^32
        {"04 00 00 80 3F 00 00 3C 00 00 00 00 02 01 3C 00 00 00", "Found a bool that wasn't 0 or 1"},  // yoyo 2
        {"04 00 00 80 3F 02 00 3C 00 00 00" + tail, "Found an Option discriminant that wasn't 0 or 1"},
        {"04 00 00 80 3F 00 00 3C 00 00 1F 07 64 65 6D 6F 3A 6E 6F" + tail, "unknown def 'demo:no'"},
    };
    for (const Case& c : tweens) {
        EXPECT_EQ(decode_onto(registry, "render:tween", c.hex, tween_before, context), c.expected) << c.hex;
    }
    const TweenGroup group_before{{game_tween()}, {}};
    // No members, then two done flags, 01 and 02. The second is not a bool, so the fault lies in
    // the last byte. The next line has 00 there and is accepted, with two flags for no members.
    EXPECT_EQ(decode_onto(registry, "render:tween_group", "00 02 01 02", group_before, context),
              "Found a bool that wasn't 0 or 1");
    EXPECT_EQ(decode_onto(registry, "render:tween_group", "00 02 01 00", group_before, context), "ok");
}

TEST(RenderSaveCodecsTest, ReferenceChecksNeedDefinitionsAndStopAtTheFirstFailure) {
    const SaveRegistry registry = render_registry();
    const LoadContext none;
    // Every kind with references fails without definitions, before it looks at them.
    const std::pair<std::string_view, std::string_view> payloads[] = {
        {"render:sprite_visual",
         "03 61 3A 62 00 00 00 80 3F 00 00 80 3F 00 00 80 3F 00 00 80 3F 00 00 00 00 00 00 00 80 3F 00 00 80 3F 00 00 "
         "00 00"},
        {"render:sprite_animator", "03 61 3A 62 00 00 00 80 3F 00"},
        {"render:shape_visual",
         "03 61 3A 62 00 00 80 3F 00 00 80 3F 00 00 80 3F 00 00 80 3F 00 00 00 00 00 00 00 80 "
         "3F 00 00 80 3F"},
        {"render:particle_effect", "03 61 3A 62 01 00"},
        {"render:mesh3d_visual", "03 61 3A 62 00 00 00 80 3F 00 00 80 3F 00 00 80 3F 00 00 80 3F 01 01 01"},
        {"render:model_visual", "03 61 3A 62 00 00 00 80 3F 00 00 80 3F 00 00 80 3F 00 00 80 3F 01 01 01"},
    };
    for (const auto& [key, hex] : payloads) {
        World world;
        const Entity e = world.spawn();
        const auto decoded = registry.find_component(key)->decode(world, e, bytes_of(hex), none);
        ASSERT_FALSE(decoded.has_value()) << key;
        EXPECT_EQ(decoded.error(), NO_DEFINITIONS) << key;
        // The entity was spawned without components and must stay that way.
        EXPECT_TRUE(world.entity_components(e).empty()) << key;
    }
    // A tween without a curve easing needs none; one with a curve does.
    Tween quad = game_tween();
    quad.easing = Easing::of(EasingKind::InQuad);
    // An alpha target of 0, a span of 1 tick and easing 01, which is `InQuad`. Nothing in it
    // refers to a definition, so an empty context is enough.
    EXPECT_EQ(decode_onto(registry, "render:tween",
                          "04 00 00 00 00 00 00 01 00 00 01" + std::string(" 00 00 01 3C 00 00 00"), quad, none),
              "ok");
    // Two steps: the example tween, which needs no definitions, and one whose easing 1F names
    // "demo:wobble" (0B is its length, 11). The final 00 is the sequence's index. The first step
    // alone would load, so the failure without definitions shows that later steps are checked as
    // well.
    const std::string sequence =
        "02 " + std::string(GAME_TWEEN) +
        " 04 00 00 00 00 00 00 01 00 00 1F 0B 64 65 6D 6F 3A 77 6F 62 62 6C 65 00 00 01 3C 00 00 00 00";
    EXPECT_EQ(decode_onto(registry, "render:tween_sequence", sequence, TweenSequence{}, none), NO_DEFINITIONS);
    EXPECT_EQ(decode_onto(registry, "render:tween_sequence", sequence, TweenSequence{}, with_definitions()), "ok");

    // The 3D kinds: the mesh is checked first, and alone reported when both fail; its
    // type is named by its registered name.
    const LoadContext context = with_definitions();
    // The first reference, "demo:spark", exists but has the wrong component, and the second,
    // "demo:no", does not exist. Reporting the second first would give "unknown def" instead of
    // the expected text.
    const std::string mesh_and_material =
        "0A 64 65 6D 6F 3A 73 70 61 72 6B 01 07 64 65 6D 6F 3A 6E 6F 00 00 80 3F 00 00 80 3F 00 00 80 3F 00 00 80 3F "
        "01 01 01";
    EXPECT_EQ(decode_onto(registry, "render:mesh3d_visual", mesh_and_material, Mesh3dVisual{}, context),
              "def 'demo:spark' requires component 'Mesh3dDef'");
    // The same bytes also parse as a `ModelVisual`, because both kinds store a reference, an
    // optional reference, a color and three flags.
    EXPECT_EQ(decode_onto(registry, "render:model_visual", mesh_and_material, ModelVisual{}, context),
              "def 'demo:spark' requires component 'ModelDef'");
    EXPECT_EQ(decode_onto(registry, "render:model_visual",
                          "07 64 65 6D 6F 3A 6E 6F 00 00 00 80 3F 00 00 80 3F 00 00 80 3F 00 00 80 3F 01 01 01",
                          ModelVisual{}, context),
              "unknown def 'demo:no'");
}

// The camera rigs' and the 3D scene's codecs: each value comes back equal, optional parts
// absent and present, a followed entity or a bounding map through its save id (7 and 9
// here) and a camera that follows nothing without one.
TEST(RenderSaveCodecsTest, CameraAndThreeDComponentsRoundTrip) {
    using namespace quillon_render::camera;
    using quillon_render::mesh3d::Camera3d;
    using quillon_render::mesh3d::Lighting3d;
    using quillon_render::mesh3d::Orthographic;
    using quillon_render::mesh3d::Perspective;
    using quillon_render::mesh3d::defs::Camera3dDef;
    using Pair = std::array<float, 2>;
    const SaveRegistry registry = render_registry();
    World world;
    const Entity player = world.spawn();
    const Entity map = world.spawn();
    quillon_save::EntityRefScope scope;
    // The two tables must mirror each other: encoding turns the entity into its save id, and
    // decoding turns the id back into the same entity, so the components compare equal.
    quillon_save::install_write_table({{player, 7}, {map, 9}});
    quillon_save::install_read_table({{7, player}, {9, map}});
    // An `ASSERT` that fails here leaves only the lambda, so the calls after it still run. `what`
    // names the failing case.
    const auto expect_round_trip = [&](std::string_view key, const auto& value, std::string_view what) {
        using T = std::decay_t<decltype(value)>;
        const Entity from = world.spawn(value);
        const auto encoded = registry.find_component(key)->encode(world, from);
        ASSERT_TRUE(encoded && encoded->has_value()) << what;
        const Entity to = world.spawn();
        // An empty context is enough for the camera and 3D components passed below: their payloads
        // refer to entities, not to definitions.
        const auto decoded = registry.find_component(key)->decode(world, to, **encoded, LoadContext{});
        ASSERT_TRUE(decoded.has_value()) << what << ": " << decoded.error();
        // Checked before the dereference below, in case decoding reports success without adding
        // the component.
        ASSERT_NE(world.get<T>(to), nullptr) << what;
        EXPECT_EQ(*world.get<T>(to), value) << what;
    };

    CameraFollow walker;
    walker.deadzone = {8, 4};
    walker.smoothing = 0.3f;
    walker.offset = {0, -10};
    walker.lookahead = 0.25f;
    walker.target = player;
    walker.last_target = Pair{120.5f, -3.0f};
    CameraFollow unaimed;
    unaimed.smoothing = 0.4f;
    unaimed.last_target = Pair{1, 2};
    CameraShake shaken;
    shaken.decay = 0.5f;
    shaken.max_offset = {3, 2};
    shaken.max_angle = 0.1f;
    shaken.frequency = 9;
    shaken.trauma = 0.75f;
    CameraZoom plain_zoom;
    plain_zoom.target = 3;
    plain_zoom.smoothing = 0.2f;
    plain_zoom.min = 0.5f;
    plain_zoom.max = 4;
    CameraZoom anchored_zoom;
    anchored_zoom.target = 0.5f;
    anchored_zoom.anchor = Pair{40, 30};
    CameraDef bare_def;
    bare_def.zoom = 2;
    CameraDef full_def;
    full_def.zoom = 1.5f;
    // The nested follow has no target, so its option must survive inside another option;
    // `following_def` covers the same path with an entity in it.
    full_def.follow = CameraFollow{};
    full_def.follow->deadzone = {2, 2};
    full_def.bounds = CameraBoundsDef{{0, 0}, {640, 360}};
    full_def.shake = shaken;
    CameraDef following_def;
    following_def.follow = walker;
    Lighting3d hemisphere;
    hemisphere.sun_direction = {0, -1, 0};
    hemisphere.sun_intensity = 2.5f;
    hemisphere.hemisphere = std::array<float, 3>{0.2f, 0.3f, 0.4f};

    expect_round_trip("render:camera2d", batch::Camera2d{{12.5f, -4}, 2.5f, 0.3f}, "a 2D camera");
    expect_round_trip("render:camera_zoom", plain_zoom, "a zoom goal without an anchor");
    expect_round_trip("render:camera_zoom", anchored_zoom, "a zoom goal about an anchor");
    expect_round_trip("render:camera_shake", shaken, "a shake with trauma left");
    expect_round_trip("render:camera_follow", walker, "a follow of an entity, its last point kept");
    expect_round_trip("render:camera_follow", unaimed, "a follow without a target");
    expect_round_trip("render:camera_bounds", CameraBounds{BoundsRect{{-100, -50}, {100, 50}}},
                      "bounds of a rectangle");
    expect_round_trip("render:camera_bounds", CameraBounds{BoundsTileMap{map}}, "bounds of a tile map");
    expect_round_trip("render:camera_def", bare_def, "a camera definition with none of its parts");
    expect_round_trip("render:camera_def", full_def, "a camera definition whose follow has no target yet");
    expect_round_trip("render:camera_def", following_def, "a camera definition following an entity");
    expect_round_trip("render:transform3d", mesh3d::math::Transform3d{{1, 2, 3}, {0, 0.6f, 0, 0.8f}, {2, 2, 0.5f}},
                      "a 3D transform");
    expect_round_trip("render:camera3d", Camera3d{Perspective{0.9f, 0.05f, 200}, {3, 2, 5}, {0, 0.5f, 0}, {0, 1, 0}},
                      "a perspective camera");
    expect_round_trip("render:camera3d", Camera3d{Orthographic{4, 0.1f, 50}, {0, 10, 0}, {0, 0, 0}, {0, 0, -1}},
                      "an orthographic camera");
    expect_round_trip("render:camera3d_def", Camera3dDef{Orthographic{2, 1, 9}, {1, 0, 0}, {0, 1, 0}, {6, 30, 20}},
                      "a 3D camera definition with an orbit");
    expect_round_trip("render:camera3d_def", Camera3dDef{}, "a 3D camera definition by default");
    // This component has no fields, so the presence of the component on the new entity is what the
    // round trip shows.
    expect_round_trip("render:active_camera3d", mesh3d::ecs::ActiveCamera3d{}, "the active 3D camera");
    expect_round_trip("render:lighting3d", Lighting3d{}, "a light without a hemisphere");
    expect_round_trip("render:lighting3d", hemisphere, "a light with a hemisphere");
}

// The payloads that carry references, options and variants byte by byte; what a load
// refuses leaves the entity as it was.
TEST(RenderSaveCodecsTest, CameraPayloadsAndRefusals) {
    using namespace quillon_render::camera;
    const SaveRegistry registry = render_registry();
    World world;
    const Entity player = world.spawn();
    quillon_save::EntityRefScope scope;
    // `encoded_or_text` and `decode_onto` use worlds of their own; the tables map the entity
    // handle itself, so `player` can still be translated there.
    quillon_save::install_write_table({{player, 7}});
    quillon_save::install_read_table({{7, player}});
    // deadzone, smoothing, offset, lookahead, then the target option and the last point.
    const std::string follow_head = "00 00 00 00 00 00 00 00 00 00 80 3E 00 00 00 00 00 00 00 00 00 00 00 00";
    CameraFollow follow;
    follow.smoothing = 0.25f;
    EXPECT_EQ(encoded_or_text(registry, "render:camera_follow", follow), follow_head + " 00 00");
    follow.target = player;
    follow.last_target = std::array<float, 2>{1, 0};
    // 01 07 is a present target with save id 7, not the entity's own number. The second 01 opens
    // the last point, (1, 0).
    EXPECT_EQ(encoded_or_text(registry, "render:camera_follow", follow),
              follow_head + " 01 07 01 00 00 80 3F 00 00 00 00");
    // 01 is the tag for a tile map and 07 the map's save id; a tag of 02 is refused further down.
    EXPECT_EQ(encoded_or_text(registry, "render:camera_bounds", CameraBounds{BoundsTileMap{player}}), "01 07");
    // An empty payload is still a record. If the codec gave none, the helper would return
    // "nothing".
    EXPECT_EQ(encoded_or_text(registry, "render:active_camera3d", mesh3d::ecs::ActiveCamera3d{}), "");

    CameraFollow follow_before;
    follow_before.smoothing = 1;
    const CameraBounds bounds_before{BoundsRect{{0, 0}, {1, 1}}};
    // Nine zero floats of four bytes each fill the three vectors that follow the projection in a
    // `Camera3d`, so only the projection tag differs between the two payloads that use them.
    std::string zeros;
    for (int i = 0; i < 36; ++i) zeros += " 00";
    const LoadContext none;
    // The target is present with id 8, but the read table holds only 7. The load fails and does
    // not fall back to a follow without a target.
    EXPECT_EQ(decode_onto(registry, "render:camera_follow", follow_head + " 01 08 00", follow_before, none),
              std::string(quillon_save::READER_CUSTOM_TEXT))
        << "a save id the save does not hold";
    EXPECT_EQ(decode_onto(registry, "render:camera_follow", follow_head + " 02 00", follow_before, none),
              "Found an Option discriminant that wasn't 0 or 1");
    EXPECT_EQ(decode_onto(registry, "render:camera_follow", follow_head + " 00 00 00", follow_before, none),
              "1 trailing bytes");
    EXPECT_EQ(decode_onto(registry, "render:camera_bounds", "02 07", bounds_before, none),
              "Found a value that its type does not accept")
        << "a third kind of region";
    EXPECT_EQ(decode_onto(registry, "render:camera_bounds", "01 07", bounds_before, none), "ok");
    EXPECT_EQ(decode_onto(registry, "render:camera3d", "02 00 00 80 3F 00 00 80 3F 00 00 80 3F" + zeros,
                          mesh3d::Camera3d{}, none),
              "Found a value that its type does not accept")
        << "a third kind of projection";
    EXPECT_EQ(decode_onto(registry, "render:camera3d", "01 00 00 80 3F 00 00 80 3F 00 00 80 3F" + zeros,
                          mesh3d::Camera3d{}, none),
              "ok");
    // The valid payload is empty, so a single byte is already one too many.
    EXPECT_EQ(decode_onto(registry, "render:active_camera3d", "00", mesh3d::ecs::ActiveCamera3d{}, none),
              "1 trailing bytes");
}

TEST(RenderSaveCodecsTest, AssignIdsListsHoldersWithoutASaveIdAndEncodeSkipsOthers) {
    const SaveRegistry registry = render_registry();
    World world;
    const Entity fresh = world.spawn(SpriteVisual{});
    // This entity already has a save id, so `assign_ids` must leave it out although it carries the
    // same component.
    world.spawn(SpriteVisual{}, quillon_save::SaveId{4});
    const Entity both = world.spawn(Tween{}, TweenGroup{});
    const auto* sprites = registry.find_component("render:sprite_visual");
    EXPECT_EQ(sprites->assign_ids(world), std::vector<Entity>{fresh});
    // An entity with two saved components is listed by both codecs, so a caller that hands out ids
    // from these lists has to expect the same entity more than once.
    EXPECT_EQ(registry.find_component("render:tween")->assign_ids(world), std::vector<Entity>{both});
    EXPECT_EQ(registry.find_component("render:tween_group")->assign_ids(world), std::vector<Entity>{both});
    EXPECT_TRUE(registry.find_component("render:tween_sequence")->assign_ids(world).empty());
    // `assign_ids` only lists entities; the id is attached here by hand, and the next call then
    // finds none left.
    world.insert(fresh, quillon_save::SaveId{5});
    EXPECT_TRUE(sprites->assign_ids(world).empty());
    // An entity without the component, or no entity at all, has no record.
    EXPECT_FALSE(registry.find_component("render:shape_visual")->encode(world, fresh)->has_value());
    world.despawn(fresh);
    // A despawned entity gives success without a record, not an error, the same outcome as for a
    // component the entity lacks.
    EXPECT_FALSE(sprites->encode(world, fresh)->has_value());
}

}  // namespace
}  // namespace quillon_render::save
