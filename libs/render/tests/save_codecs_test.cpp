#include "quillon_render/save_codecs.hpp"

#include "mods_fixture.hpp"

#include "quillon_render/asset_defs.hpp"
#include "quillon_render/mesh3d_visuals.hpp"
#include "quillon_render/particle_defs.hpp"
#include "quillon_render/shape_defs.hpp"
#include "quillon_render/sprites.hpp"
#include "quillon_render/tween.hpp"

#include <quillon_ecs/world.hpp>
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

DefRef ref(std::string_view id) { return *DefRef::parse(id); }

SaveRegistry render_registry() {
    SaveRegistry registry;
    register_render_saves(registry);
    return registry;
}

// The payload `component` encodes to, or the encoder's text, or "nothing".
template <typename T>
std::string encoded_or_text(const SaveRegistry& registry, std::string_view key, T component) {
    World world;
    const Entity e = world.spawn(std::move(component));
    auto encoded = registry.find_component(key)->encode(world, e);
    if (!encoded) return encoded.error();
    if (!encoded->has_value()) return "nothing";
    std::string hex;
    for (const std::uint8_t byte : **encoded) hex += fmt::format("{}{:02X}", hex.empty() ? "" : " ", byte);
    return hex;
}

Bytes bytes_of(std::string_view hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 3) {
        out.push_back(static_cast<std::uint8_t>(std::stoul(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

// The game tween of the byte example: translation (1, 2) over 60 ticks, started.
Tween game_tween() {
    Tween tween;
    tween.target = TweenTarget::translation(1.0f, 2.0f);
    tween.span = Ticks{60};
    tween.clock = TweenClock::Game;
    tween.total = 60;
    return tween;
}

constexpr std::string_view GAME_TWEEN = "00 00 00 80 3F 00 00 00 40 00 00 3C 00 00 00 00 00 01 3C 00 00 00";

TEST(RegisterRenderSavesTest, NineCodecsInOrderAtVersionOne) {
    const SaveRegistry registry = render_registry();
    ASSERT_EQ(registry.components.size(), RENDER_SAVE_KEYS.size());
    for (std::size_t i = 0; i < RENDER_SAVE_KEYS.size(); ++i) {
        EXPECT_EQ(registry.components[i].name, RENDER_SAVE_KEYS[i]);
        EXPECT_EQ(registry.components[i].version, 1u);
        EXPECT_TRUE(registry.components[i].migrations.empty());
    }
    EXPECT_TRUE(registry.resources.empty());
    SaveRegistry twice = render_registry();
    EXPECT_THROW(register_render_saves(twice), quillon::Panic);
}

TEST(RenderSaveCodecsTest, PayloadsAreTheFieldsInOrder) {
    const SaveRegistry registry = render_registry();
    ParticleEffect effect;
    effect.effect = ref("fx:spark");
    effect.particles.resize(3);  // run-time state is not saved
    EXPECT_EQ(encoded_or_text(registry, "render:particle_effect", effect), "08 66 78 3A 73 70 61 72 6B 01 00");

    SpriteAnimator animator;
    animator.clip = ref("a:walk");
    animator.finished = true;
    EXPECT_EQ(encoded_or_text(registry, "render:sprite_animator", animator), "06 61 3A 77 61 6C 6B 00 00 00 80 3F 00");
    animator.mode = assets::PlayMode::PingPong;
    animator.start = 300;
    EXPECT_EQ(encoded_or_text(registry, "render:sprite_animator", animator),
              "06 61 3A 77 61 6C 6B 01 02 00 00 80 3F 01 AC 02");

    SpriteVisual visual;
    visual.sprite = ref("a:b");
    visual.layer = -1;
    visual.start_tick = 300;
    visual.flip = {true, false};
    EXPECT_EQ(
        encoded_or_text(registry, "render:sprite_visual", visual),
        "03 61 3A 62 00 00 00 80 3F 00 00 80 3F 00 00 80 3F 00 00 80 3F 01 00 00 00 00 00 00 80 3F 00 00 80 3F 00 "
        "AC 02 01 00");
    visual.animation = ref("a:c");
    visual.layer = 1;
    visual.origin = std::array<float, 2>{0.5f, 0.0f};
    visual.flip = {false, true};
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
    EXPECT_EQ(encoded_or_text(registry, "render:mesh3d_visual", mesh),
              "03 61 3A 6D 01 03 61 3A 74 00 00 80 3F 00 00 80 3F 00 00 80 3F 00 00 80 3F 01 00 01");
    ModelVisual model;
    model.model = ref("a:m");
    model.visible = false;
    EXPECT_EQ(encoded_or_text(registry, "render:model_visual", model),
              "03 61 3A 6D 00 00 00 80 3F 00 00 80 3F 00 00 80 3F 00 00 80 3F 00 01 01");
}

TEST(RenderSaveCodecsTest, TweenPayloads) {
    const SaveRegistry registry = render_registry();
    EXPECT_EQ(encoded_or_text(registry, "render:tween", game_tween()), GAME_TWEEN);
    Tween ticks = game_tween();
    ticks.clock = TweenClock::Simulation;
    EXPECT_EQ(encoded_or_text(registry, "render:tween", ticks),
              "00 00 00 80 3F 00 00 00 40 00 00 3C 00 00 00 00 00 00 3C 00 00 00");
    Tween visual = game_tween();
    visual.clock = TweenClock::Visual;
    EXPECT_EQ(encoded_or_text(registry, "render:tween", visual), "nothing");

    // Every field set: from, seconds, an easing index, endless repeat, yoyo, start, latched.
    Tween full;
    full.target = TweenTarget::alpha(0.5f);
    full.from = TweenTarget::rotation(1.0f);
    full.span = Seconds{0.5};
    full.delay = Ticks{3};
    full.easing = Easing::of(EasingKind::InOutBounce);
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
    EXPECT_NE(curved.find(" 03 1F 03 61 3A 63 FF FF FF FF 0F "), std::string::npos) << curved;

    // Sequences and groups: their tweens back to back, then the index or the done flags.
    Tween last = game_tween();
    last.clock = TweenClock::Visual;
    TweenSequence sequence{{game_tween(), game_tween(), last}, 1};
    EXPECT_EQ(encoded_or_text(registry, "render:tween_sequence", sequence), "nothing");
    sequence.steps[2].clock = TweenClock::Game;
    EXPECT_EQ(encoded_or_text(registry, "render:tween_sequence", sequence),
              "03 " + std::string(GAME_TWEEN) + " " + std::string(GAME_TWEEN) + " " + std::string(GAME_TWEEN) + " 01");
    EXPECT_EQ(encoded_or_text(registry, "render:tween_sequence", TweenSequence{}), "00 00");
    TweenGroup group{{game_tween()}, {true, false, true}};
    EXPECT_EQ(encoded_or_text(registry, "render:tween_group", group), "01 " + std::string(GAME_TWEEN) + " 03 01 00 01");
    group.members.push_back(last);
    EXPECT_EQ(encoded_or_text(registry, "render:tween_group", group), "nothing");
    EXPECT_EQ(encoded_or_text(registry, "render:tween_group", TweenGroup{}), "00 00");
}

// Definitions to load against: a sprite, an animation, a shape, a particle effect, a curve.
const quillon_defs::database::DefDatabase& definitions() {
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
    context.set_definitions(&definitions());
    return context;
}

// Encodes `component` on one entity and decodes the payload onto a fresh one.
template <typename T>
T round_trip(const SaveRegistry& registry, std::string_view key, T component) {
    World world;
    const Entity from = world.spawn(std::move(component));
    const auto encoded = registry.find_component(key)->encode(world, from);
    EXPECT_TRUE(encoded && encoded->has_value());
    const Entity to = world.spawn();
    const auto decoded = registry.find_component(key)->decode(world, to, **encoded, with_definitions());
    EXPECT_TRUE(decoded.has_value()) << decoded.error();
    return *world.get<T>(to);
}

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
    EXPECT_EQ(back.last_clip, std::nullopt);
    EXPECT_FALSE(back.finished);

    ParticleEffect effect;
    effect.effect = ref("demo:burst");
    effect.repeat = true;
    effect.particles.resize(2);
    effect.emitter_states.resize(1);
    effect.elapsed = 3.0f;
    effect.finished = true;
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
    curved_back.easing.curve.resolved.reset();
    EXPECT_EQ(curved_back, curved);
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
    const Entity e = world.spawn(before);
    const auto decoded = registry.find_component(key)->decode(world, e, bytes_of(hex), context);
    if (decoded) return "ok";
    EXPECT_EQ(*world.get<T>(e), before) << key << ": " << hex;
    EXPECT_EQ(world.entity_components(e).size(), 1u);
    return decoded.error();
}

TEST(RenderSaveCodecsTest, MalformedPayloadsAreRefusedAndChangeNothing) {
    const SaveRegistry registry = render_registry();
    const LoadContext context = with_definitions();
    const std::string burst = "0A 64 65 6D 6F 3A 62 75 72 73 74";  // "demo:burst"
    ParticleEffect before;
    before.effect = ref("demo:old");
    before.particles.resize(1);
    struct Case {
        std::string hex;
        std::string_view expected;
    };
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
    const std::string tail = " 00 00 01 3C 00 00 00";  // repeat .. latched of the example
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
        EXPECT_TRUE(world.entity_components(e).empty()) << key;
    }
    // A tween without a curve easing needs none; one with a curve does.
    Tween quad = game_tween();
    quad.easing = Easing::of(EasingKind::InQuad);
    EXPECT_EQ(decode_onto(registry, "render:tween",
                          "04 00 00 00 00 00 00 01 00 00 01" + std::string(" 00 00 01 3C 00 00 00"), quad, none),
              "ok");
    const std::string sequence =
        "02 " + std::string(GAME_TWEEN) +
        " 04 00 00 00 00 00 00 01 00 00 1F 0B 64 65 6D 6F 3A 77 6F 62 62 6C 65 00 00 01 3C 00 00 00 00";
    EXPECT_EQ(decode_onto(registry, "render:tween_sequence", sequence, TweenSequence{}, none), NO_DEFINITIONS);
    EXPECT_EQ(decode_onto(registry, "render:tween_sequence", sequence, TweenSequence{}, with_definitions()), "ok");

    // The 3D kinds: the mesh is checked first, and alone reported when both fail; its
    // type is named by its registered name.
    const LoadContext context = with_definitions();
    const std::string mesh_and_material =
        "0A 64 65 6D 6F 3A 73 70 61 72 6B 01 07 64 65 6D 6F 3A 6E 6F 00 00 80 3F 00 00 80 3F 00 00 80 3F 00 00 80 3F "
        "01 01 01";
    EXPECT_EQ(decode_onto(registry, "render:mesh3d_visual", mesh_and_material, Mesh3dVisual{}, context),
              "def 'demo:spark' requires component 'Mesh3dDef'");
    EXPECT_EQ(decode_onto(registry, "render:model_visual", mesh_and_material, ModelVisual{}, context),
              "def 'demo:spark' requires component 'ModelDef'");
    EXPECT_EQ(decode_onto(registry, "render:model_visual",
                          "07 64 65 6D 6F 3A 6E 6F 00 00 00 80 3F 00 00 80 3F 00 00 80 3F 00 00 80 3F 01 01 01",
                          ModelVisual{}, context),
              "unknown def 'demo:no'");
}

TEST(RenderSaveCodecsTest, AssignIdsListsHoldersWithoutASaveIdAndEncodeSkipsOthers) {
    const SaveRegistry registry = render_registry();
    World world;
    const Entity fresh = world.spawn(SpriteVisual{});
    world.spawn(SpriteVisual{}, quillon_save::SaveId{4});
    const Entity both = world.spawn(Tween{}, TweenGroup{});
    const auto* sprites = registry.find_component("render:sprite_visual");
    EXPECT_EQ(sprites->assign_ids(world), std::vector<Entity>{fresh});
    EXPECT_EQ(registry.find_component("render:tween")->assign_ids(world), std::vector<Entity>{both});
    EXPECT_EQ(registry.find_component("render:tween_group")->assign_ids(world), std::vector<Entity>{both});
    EXPECT_TRUE(registry.find_component("render:tween_sequence")->assign_ids(world).empty());
    world.insert(fresh, quillon_save::SaveId{5});
    EXPECT_TRUE(sprites->assign_ids(world).empty());
    // An entity without the component, or no entity at all, has no record.
    EXPECT_FALSE(registry.find_component("render:shape_visual")->encode(world, fresh)->has_value());
    world.despawn(fresh);
    EXPECT_FALSE(sprites->encode(world, fresh)->has_value());
}

}  // namespace
}  // namespace quillon_render::save
