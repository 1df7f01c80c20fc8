// The demo's save codecs as byte tables: what each writes, what it reads back, its
// refusals with their exact texts, and what a loaded scene and loaded volumes change.
#include "quillon_demo/save_codecs.hpp"
#include "quillon_demo/collision_scene.hpp"
#include "quillon_demo/sprites_scene.hpp"
#include "quillon_demo/tweens_scene.hpp"

#include "quillon_demo/audio_page.hpp"
#include "quillon_demo/controls.hpp"
#include "quillon_demo/def_components.hpp"
#include "quillon_demo/logic.hpp"
#include "quillon_demo/pathfind_scene.hpp"

#include <quillon/saves.hpp>
#include <quillon_audio/system.hpp>
#include <quillon_audio/system/bus_graph.hpp>
#include <quillon_core/state.hpp>
#include <quillon_defs/database.hpp>
#include <quillon_save/core_codecs.hpp>
#include <quillon_save/ids.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace quillon_demo;
using namespace quillon_demo::save_codecs;
using quillon::Bytes;
using quillon_core::state::NextState;
using quillon_core::state::State;
using quillon_core::state::StateScoped;
using quillon_demo::scenes::Scene;
using quillon_save::LoadContext;
using quillon_save::codecs::SaveRegistry;

// The decode checks below compare the whole error string, so one changed word in the reader's
// wording fails them. These two texts are spelled out here; the next two are taken from the save
// library's constants.
const std::string END = "Hit the end of buffer, expected more data";
const std::string UTF8 = "Tried to parse invalid utf-8";
const std::string CUSTOM(quillon_save::READER_CUSTOM_TEXT);
const std::string OVERLONG(quillon_save::OVERLONG_VARINT_TEXT);

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }
// Concatenates in order and adds no separators or lengths, so every length prefix in an expected
// payload has to be written out as bytes by the caller.
Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A fresh app with the engine's and the demo's codecs registered, and no scene, demo state or
// audio resource inserted by the fixture. A test adds just what its codec needs, which is how the
// cases with a missing resource come about.
struct Fixture {
    quillon_core::app::App app = quillon_core::app::App::create({}).value();
    Fixture() {
        // The engine's own codecs come first, as the save plugin queues them.
        quillon_save::codecs::save_codecs_mut(app.world()).push(&quillon_save::register_core_codecs);
        // This already registers every codec name the demo uses, so a test that calls one of the
        // single register functions afterwards registers a name for the second time.
        register_demo_saves(app);
    }
    quillon_ecs::World& world() { return app.world(); }
    const SaveRegistry& registry() { return world().resource<quillon::saves::Saves>().registry; }
    const quillon_save::codecs::ComponentCodec& component(std::string_view name) {
        const auto* codec = registry().find_component(name);
        EXPECT_NE(codec, nullptr) << name;
        return *codec;
    }
    const quillon_save::codecs::ResourceCodec& resource(std::string_view name) {
        const auto* codec = registry().find_resource(name);
        EXPECT_NE(codec, nullptr) << name;
        return *codec;
    }
    // The decode's error text, or "ok".
    std::string decode(std::string_view name, quillon_ecs::Entity entity, const Bytes& payload,
                       const LoadContext& context = {}) {
        // Goes through the registry by name, as a caller that has only the record's name would.
        // The default context carries no definitions, which matters to the prototype link alone
        // among the codecs tested here.
        auto decoded = component(name).decode(world(), entity, payload, context);
        return decoded ? "ok" : decoded.error();
    }
    std::string decode_resource(std::string_view name, const Bytes& payload) {
        auto decoded = resource(name).decode(world(), payload, LoadContext{});
        return decoded ? "ok" : decoded.error();
    }
    // Encoding answers on two levels: the outer result says whether it failed, the inner optional
    // whether the entity has a record at all. A missing record comes back as empty bytes, the same
    // as a marker's valid record, so the second expectation is what tells the two apart.
    Bytes encode(std::string_view name, quillon_ecs::Entity entity) {
        auto encoded = component(name).encode(world(), entity);
        EXPECT_TRUE(encoded.has_value());
        EXPECT_TRUE(encoded && encoded->has_value()) << name << ": no record";
        return encoded && *encoded ? **encoded : Bytes{};
    }
    // Unlike the component helper, this hands the inner optional on, because a resource without a
    // record is an expected answer in several tests.
    std::optional<Bytes> encode_resource(std::string_view name) {
        auto encoded = resource(name).encode(world());
        EXPECT_TRUE(encoded.has_value());
        return encoded ? *encoded : std::nullopt;
    }
};

// Registration order is part of what is checked. Components are picked out by their "game:" and
// "demo:" prefixes and compared as a list, so a new demo codec has to be added here in its place.
// The version check runs over every component codec, the engine's included.
TEST(SaveCodecs, AreRegisteredAfterTheEngineCodecsInOrderAtVersionOne) {
    Fixture f;
    std::vector<std::string> components;
    for (const auto& codec : f.registry().components) {
        if (codec.name.starts_with("game:") || codec.name.starts_with("demo:")) components.push_back(codec.name);
        EXPECT_EQ(codec.version, 1u) << codec.name;
    }
    std::vector<std::string> expected = {"game:display_name", "game:controlled",     "game:from_def",
                                         "demo:state_scoped", "game:prototype_link", "demo:nav_walker"};
    expected.insert(expected.end(), save_codecs::SCENE_MARKER_CODECS.begin(), save_codecs::SCENE_MARKER_CODECS.end());
    EXPECT_EQ(components, expected);
    const auto& resources = f.registry().resources;
    // Has to stop the test when it fails: with fewer than four entries the unsigned subtraction
    // below would wrap round and index far outside the vector.
    ASSERT_GE(resources.size(), 4u);
    // Resources are checked by their place at the end of the list, not by prefix, since
    // "audio:volumes" carries neither of the demo's two prefixes. A resource codec registered
    // after these four shifts all the indices.
    EXPECT_EQ(resources[resources.size() - 4].name, "demo:scene");
    EXPECT_EQ(resources[resources.size() - 3].name, "game:checksum");
    EXPECT_EQ(resources[resources.size() - 2].name, "audio:volumes");
    EXPECT_EQ(resources[resources.size() - 1].name, "demo:mesh3d");
    EXPECT_NE(f.registry().find_component("core:transform2d"), nullptr);
}

// The fixture has registered both names already, so each call is a second registration. The
// refusal is a panic and not an error value: two codecs under one name is a programming mistake,
// and it surfaces as an exception a test can catch.
TEST(SaveCodecs, ANameRegisteredTwiceStopsTheProgram) {
    Fixture f;
    EXPECT_THROW(register_scene_save(f.app), quillon::Panic);
    EXPECT_THROW(register_from_def_save(f.app), quillon::Panic);
}

// Pins the bytes on disk. A changed expectation here means that saves written earlier read
// differently, so it calls for more than an edit of the test.
TEST(SaveCodecs, ComponentPayloadsByteForByte) {
    Fixture f;
    auto& world = f.world();
    const auto entity = world.spawn();
    world.insert(entity, DisplayName{"a:b"});
    // Stored as two little-endian 32-bit floats: -140 is 0xC30C0000, which gives the bytes 00 00
    // 0C C3 expected below, and 0 is four zero bytes.
    world.insert(entity, controls::Controlled{{-140.0f, 0.0f}});
    world.insert(entity, FromDef{});
    world.insert(entity, StateScoped<Scene>{Scene::Camera});
    // The link is made from the parsed id alone. The payload is the length 0x0A, for the ten
    // characters of "core:rover", and then the text; no numeric definition id is written.
    world.insert(entity, PrototypeLink{*quillon_defs::DefRef::parse("core:rover")});
    world.insert(entity, pathfind::NavWalker{{{22, 12}, {22, 1}, {-1, 0}}, 4, true});

    EXPECT_EQ(f.encode(DISPLAY_NAME_CODEC, entity), (Bytes{0x03, 0x61, 0x3A, 0x62}));
    EXPECT_EQ(f.encode(CONTROLLED_CODEC, entity), (Bytes{0x00, 0x00, 0x0C, 0xC3, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(f.encode(FROM_DEF_CODEC, entity), Bytes{});
    EXPECT_EQ(f.encode(STATE_SCOPED_CODEC, entity), Bytes{0x0B});
    EXPECT_EQ(f.encode(PROTOTYPE_LINK_CODEC, entity), join({Bytes{0x0A}, bytes_of("core:rover")}));
    // Three targets as zigzag varints (22 is 2C, 12 is 18, -1 is 01), next 4, pending.
    EXPECT_EQ(f.encode(NAV_WALKER_CODEC, entity), (Bytes{0x03, 0x2C, 0x18, 0x2C, 0x02, 0x01, 0x00, 0x04, 0x01}));

    // An entity without the components has no records, and each is due a save id.
    const auto bare = world.spawn();
    // The ids are asked for while the first entity has no save id yet, so each codec must name
    // exactly that entity and leave the bare one out.
    for (auto name : {DISPLAY_NAME_CODEC, CONTROLLED_CODEC, FROM_DEF_CODEC, STATE_SCOPED_CODEC, PROTOTYPE_LINK_CODEC,
                      NAV_WALKER_CODEC}) {
        auto encoded = f.component(name).encode(world, bare);
        ASSERT_TRUE(encoded.has_value());
        EXPECT_FALSE(encoded->has_value()) << name;
        EXPECT_EQ(f.component(name).assign_ids(world), std::vector<quillon_ecs::Entity>{entity}) << name;
    }
    // With an id in place the entity is no longer due one, so the codec's list is empty and an id
    // given earlier is kept.
    world.insert(entity, quillon_save::SaveId{7});
    EXPECT_TRUE(f.component(STATE_SCOPED_CODEC).assign_ids(world).empty());
}

// A marker's whole information is that its record exists, so its payload is empty. The mover
// carries data: -48.5 is 0xC2420000 and 2 is 0x40000000, each written lowest byte first.
TEST(SaveCodecs, SceneMarkersAreEmptyRecordsAndTheMoverKeepsItsVelocity) {
    Fixture f;
    auto& world = f.world();
    const auto rover = world.spawn(sprites::Rover{}, sprites::SpritesScene{});
    const auto mover = world.spawn(collision::CollisionMover{{-48.5f, 2.0f}});
    EXPECT_EQ(f.encode("demo:rover", rover), Bytes{});
    EXPECT_EQ(f.encode("demo:sprites_scene", rover), Bytes{});
    const Bytes velocity = f.encode("demo:collision_mover", mover);
    EXPECT_EQ(velocity, (Bytes{0x00, 0x00, 0x42, 0xC2, 0x00, 0x00, 0x00, 0x40}));

    const auto loaded = world.spawn();
    // Even a marker checks that its payload is used up. The refusal comes before the insertion, as
    // the next line shows: one surplus byte must not leave a rover behind.
    EXPECT_EQ(f.decode("demo:rover", loaded, Bytes{0x00}), "1 trailing bytes");
    EXPECT_FALSE(world.has<sprites::Rover>(loaded));
    EXPECT_EQ(f.decode("demo:rover", loaded, Bytes{}), "ok");
    EXPECT_TRUE(world.has<sprites::Rover>(loaded));
    // Seven of the eight bytes: the first float is complete and the second is cut. The component
    // must be inserted whole or not at all, not with half a velocity.
    EXPECT_NE(f.decode("demo:collision_mover", loaded, Bytes(velocity.begin(), velocity.end() - 1)), "ok");
    EXPECT_FALSE(world.has<collision::CollisionMover>(loaded));
    EXPECT_EQ(f.decode("demo:collision_mover", loaded, velocity), "ok");
    EXPECT_EQ(world.get<collision::CollisionMover>(loaded)->velocity, (std::array<float, 2>{-48.5f, 2.0f}));

    // The easing squares never get a save id.
    const auto square = world.spawn(tweens::TweensSquare{}, quillon_core::transform::Transform2d{});
    // An entity counted as derived is left out of saving, here because of the square's marker. The
    // rover is the counterexample: a scene marker by itself does not make an entity derived.
    EXPECT_TRUE(f.registry().is_derived(world, square));
    EXPECT_FALSE(f.registry().is_derived(world, rover));
}

// One table for the accepted and the refused payloads. It covers the ways a record goes wrong: too
// short, too long, a well-formed value the type does not accept, and broken text, varint or bool
// encodings.
TEST(SaveCodecs, ComponentDecodesAndRefusals) {
    struct Case {
        std::string_view codec;
        Bytes payload;
        std::string expected;
    };
    // Some bytes worked out: C3 opens a two-byte UTF-8 sequence and 28 cannot continue it. Scene
    // 0C is the last one accepted, 0D is one past it. Five varint bytes carry 35 bits, so FF FF FF
    // FF 1F exceeds 32 bits and is overlong, while FF FF FF FF 0F is 4294967295 and still valid.
    // The walker 01 02 04 00 01 has one target (1, 2), next index 0, and is pending.
    const std::vector<Case> cases = {
        {DISPLAY_NAME_CODEC, {0x07, 'c', 'o', 'r', 'e', ':', 'u', 'i'}, "ok"},
        {DISPLAY_NAME_CODEC, {0x02, 0x61, 0x62}, CUSTOM},
        {DISPLAY_NAME_CODEC, {0x02, 0xC3, 0x28}, UTF8},
        {DISPLAY_NAME_CODEC, {0x05, 0x61, 0x3A, 0x62}, END},
        {DISPLAY_NAME_CODEC, {0x03, 0x61, 0x3A, 0x62, 0x00}, "1 trailing bytes"},
        {CONTROLLED_CODEC, {0, 0, 0x80, 0x3F, 0, 0, 0}, END},
        {CONTROLLED_CODEC, {0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0}, "1 trailing bytes"},
        {CONTROLLED_CODEC, {0, 0, 0x80, 0x3F, 0, 0, 0, 0x40}, "ok"},
        {FROM_DEF_CODEC, {}, "ok"},
        {FROM_DEF_CODEC, {0, 0, 0}, "3 trailing bytes"},
        {STATE_SCOPED_CODEC, {0x0C}, "ok"},
        {STATE_SCOPED_CODEC, {0x0D}, CUSTOM},
        {STATE_SCOPED_CODEC, {}, END},
        {STATE_SCOPED_CODEC, {0xFF, 0xFF, 0xFF, 0xFF, 0x1F}, OVERLONG},
        {PROTOTYPE_LINK_CODEC, {0x03, 'a', 'b', 'c'}, CUSTOM},
        {NAV_WALKER_CODEC, {0x01, 0x02, 0x04, 0x00, 0x01}, "ok"},
        {NAV_WALKER_CODEC, {0x00, 0x00, 0x00}, "ok"},
        {NAV_WALKER_CODEC, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x02}, END},  // a count far beyond the bytes
        {NAV_WALKER_CODEC, {0x00, 0x00, 0x02}, std::string(quillon_save::INVALID_BOOL_TEXT)},
        {NAV_WALKER_CODEC, {0x00, 0x00, 0x00, 0x00}, "1 trailing bytes"},
    };
    // Each case gets its own app and entity, so a component inserted by one accepted payload
    // cannot hide a refusal in the next.
    for (const Case& c : cases) {
        Fixture f;
        const auto entity = f.world().spawn();
        EXPECT_EQ(f.decode(c.codec, entity, c.payload), c.expected) << c.codec << " " << c.payload.size();
        if (c.expected != "ok") {
            // A refused record inserts nothing.
            EXPECT_FALSE(f.component(c.codec).encode(f.world(), entity)->has_value()) << c.codec;
        } else if (c.codec != FROM_DEF_CODEC) {
            EXPECT_EQ(f.encode(c.codec, entity), c.payload) << c.codec;  // round trip
        }
    }
}

// Decoding onto an entity that already has the component overwrites it, so a load does not depend
// on the entity being bare.
TEST(SaveCodecs, DecodedValuesReplaceTheComponents) {
    Fixture f;
    auto& world = f.world();
    const auto entity = world.spawn();
    world.insert(entity, controls::Controlled{{5.0f, 5.0f}});
    ASSERT_EQ(f.decode(CONTROLLED_CODEC, entity, {0x00, 0x00, 0x0C, 0xC3, 0x00, 0x00, 0x80, 0x3F}), "ok");
    EXPECT_EQ(*world.get<controls::Controlled>(entity), (controls::Controlled{{-140.0f, 1.0f}}));
    // The first byte has the continuation bit and value bits of zero, the second adds zero, so the
    // scene read is number 0, Sprites. Written again it would be the single byte 00, which is why
    // this payload is not in the round-trip table.
    ASSERT_EQ(f.decode(STATE_SCOPED_CODEC, entity, {0x80, 0x00}), "ok");  // not minimal, still read
    EXPECT_EQ(world.get<StateScoped<Scene>>(entity)->value, Scene::Sprites);
    ASSERT_EQ(f.decode(DISPLAY_NAME_CODEC, entity, {0x07, 'c', 'o', 'r', 'e', ':', 'u', 'i'}), "ok");
    EXPECT_EQ(world.get<DisplayName>(entity)->key, "core:ui");
    ASSERT_EQ(f.decode(FROM_DEF_CODEC, entity, {}), "ok");
    EXPECT_NE(world.get<FromDef>(entity), nullptr);
}

// A link is saved as text and tied to a definition only on load, through the context. The three
// outcomes are tried in turn: no database, a database without the id, and one that has it.
TEST(SaveCodecs, PrototypeLinksResolveAgainstTheLoadedDefinitions) {
    Fixture f;
    const auto entity = f.world().spawn();
    const Bytes rover = join({Bytes{0x0A}, bytes_of("core:rover")});
    const Bytes ghost = join({Bytes{0x0A}, bytes_of("core:ghost")});
    EXPECT_EQ(f.decode(PROTOTYPE_LINK_CODEC, entity, rover), "no definitions available");

    quillon_defs::database::DefDatabase defs;
    // The number 4 stands in the index only, not in the payload, so finding it in the link at the
    // end proves that it was looked up.
    defs.index.ids.emplace("core:rover", quillon_defs::DefId{4});
    LoadContext context;
    context.set_definitions(&defs);
    EXPECT_EQ(f.decode(PROTOTYPE_LINK_CODEC, entity, ghost, context), "unknown def 'core:ghost'");
    EXPECT_EQ(f.world().get<PrototypeLink>(entity), nullptr);
    ASSERT_EQ(f.decode(PROTOTYPE_LINK_CODEC, entity, rover, context), "ok");
    const auto* link = f.world().get<PrototypeLink>(entity);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->target.id, "core:rover");
    EXPECT_EQ(link->target.resolved, quillon_defs::DefId{4});
}

// The scene is a resource record of one varint. Without the state resource there is nothing to
// write, and that is reported as no record rather than as an error.
TEST(SaveCodecs, SceneRecordAndItsRefusals) {
    Fixture f;
    EXPECT_FALSE(f.encode_resource(SCENE_CODEC).has_value());  // no scene state, no record
    f.world().insert_resource(State<Scene>{Scene::Camera});
    EXPECT_EQ(f.encode_resource(SCENE_CODEC), Bytes{0x0B});

    struct Case {
        Bytes payload;
        std::string expected;
    };
    // All four payloads run against the same world, and the scene is looked at after each one: a
    // refused record must leave the current scene as it was.
    for (const Case& c : std::vector<Case>{{{0x0D}, CUSTOM},
                                           {{}, END},
                                           {{0x0B, 0x00}, "1 trailing bytes"},
                                           {{0xFF, 0xFF, 0xFF, 0xFF, 0x1F}, OVERLONG}}) {
        EXPECT_EQ(f.decode_resource(SCENE_CODEC, c.payload), c.expected) << c.payload.size();
        EXPECT_EQ(f.world().resource<State<Scene>>().value, Scene::Camera);
    }
}

// There is no transition queue in this world, so the loaded scene goes straight into the state.
// The first load creates the resource and the second overwrites it, Sprites to Tweens.
TEST(SaveCodecs, ASceneLoadedWithoutTheSceneMachineIsStoredAsTheState) {
    Fixture f;
    ASSERT_EQ(f.decode_resource(SCENE_CODEC, {0x80, 0x00}), "ok");
    EXPECT_EQ(f.world().resource<State<Scene>>().value, Scene::Sprites);
    ASSERT_EQ(f.decode_resource(SCENE_CODEC, {0x0C}), "ok");
    EXPECT_EQ(f.world().resource<State<Scene>>().value, Scene::Tweens);
}

// With the state machine set up, a load has to go through its queue: writing the state directly
// would skip the exit of the old scene and leave that scene's entities alive.
TEST(SaveCodecs, ALoadedSceneIsQueuedAsATransition) {
    Fixture f;
    f.app.init_state(Scene::Camera);
    ASSERT_EQ(f.decode_resource(SCENE_CODEC, {0x0C}), "ok");
    // Nothing changes before the transition runs; the transition then leaves Camera for Tweens.
    EXPECT_EQ(f.world().resource<State<Scene>>().value, Scene::Camera);
    EXPECT_EQ(f.world().resource<NextState<Scene>>().value, Scene::Tweens);
    const auto scoped_camera = f.world().spawn();
    f.world().insert(scoped_camera, StateScoped<Scene>{Scene::Camera});
    // Running the transition by hand stands for the step the app's schedule would take. Leaving
    // Camera despawns what is scoped to it, the entity spawned above included.
    quillon_core::state::apply_state_transition<Scene>(f.world());
    EXPECT_EQ(f.world().resource<State<Scene>>().value, Scene::Tweens);
    EXPECT_FALSE(f.world().contains(scoped_camera));
}

// The loaded entities belong to the scene that is already current, so any exit of that scene would
// despawn them. A queued change to City would do just that, which is why the decode clears the
// queue.
TEST(SaveCodecs, ALoadedSceneEqualToTheCurrentOneQueuesNothingAndDropsAPendingChange) {
    Fixture f;
    f.app.init_state(Scene::Tweens);
    f.world().resource_mut<NextState<Scene>>().set(Scene::City);
    const auto loaded = f.world().spawn();
    f.world().insert(loaded, StateScoped<Scene>{Scene::Tweens});
    ASSERT_EQ(f.decode_resource(SCENE_CODEC, {0x0C}), "ok");
    EXPECT_FALSE(f.world().resource<NextState<Scene>>().value.has_value());
    quillon_core::state::apply_state_transition<Scene>(f.world());
    EXPECT_EQ(f.world().resource<State<Scene>>().value, Scene::Tweens);
    EXPECT_TRUE(f.world().contains(loaded));  // no exit of Tweens took the loaded entities
}

// A fixed eight-byte record without a length, lowest byte first: 0x0102030405060708 is written as
// 08 07 06 05 04 03 02 01.
TEST(SaveCodecs, ChecksumIsEightLittleEndianBytes) {
    Fixture f;
    EXPECT_FALSE(f.encode_resource(CHECKSUM_CODEC).has_value());
    f.world().insert_resource(DemoState{.checksum = 0x0102030405060708ull, .rendered_frames = 9});
    EXPECT_EQ(f.encode_resource(CHECKSUM_CODEC), (Bytes{8, 7, 6, 5, 4, 3, 2, 1}));
    // One byte short, one byte over and nothing at all give the same text: the size is checked as
    // a whole, so neither the end-of-buffer nor the trailing-bytes wording appears.
    for (const Bytes& wrong : {Bytes(7, 0), Bytes(9, 0), Bytes{}}) {
        EXPECT_EQ(f.decode_resource(CHECKSUM_CODEC, wrong), "expected 8 bytes");
    }
    ASSERT_EQ(f.decode_resource(CHECKSUM_CODEC, {0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01}), "ok");
    // Only the checksum is part of the record. The frame count keeps its 9, so the decode must
    // change the field in place and not replace the whole resource.
    EXPECT_EQ(f.world().resource<DemoState>(), (DemoState{.checksum = 0x0123456789ABCDEFull, .rendered_frames = 9}));
}

// In contrast to the scene, whose state is created when it is missing, the checksum needs its
// resource to be there. A well-formed payload of eight zero bytes is used so that the size check
// cannot answer first.
TEST(SaveCodecs, ChecksumLoadedWithoutDemoStateStopsTheProgram) {
    Fixture f;
    EXPECT_THROW((void)f.decode_resource(CHECKSUM_CODEC, Bytes(8, 0)), quillon::Panic);
}

// The layout, all little-endian: master volume as a float (1.0), a 32-bit bus count (1), then for
// each bus a 32-bit name length (16), the name and its volume as a float (0.5). These lengths have
// a fixed width and are not varints, so the count starts at byte 4 and the name at byte 12; the
// cases below patch those places.
const Bytes MUSIC_AT_HALF = join({Bytes{0x00, 0x00, 0x80, 0x3F, 0x01, 0, 0, 0, 0x10, 0, 0, 0},
                                  bytes_of("core:audio_music"), Bytes{0x00, 0x00, 0x00, 0x3F}});

TEST(SaveCodecs, AudioVolumesPayloadAndParse) {
    EXPECT_EQ(encode_audio_volumes({.master = 1.0f, .buses = {{"core:audio_music", 0.5f}}}), MUSIC_AT_HALF);
    EXPECT_EQ(parse_audio_volumes(MUSIC_AT_HALF),
              (AudioVolumes{.master = 1.0f, .buses = {{"core:audio_music", 0.5f}}}));

    Bytes extra = MUSIC_AT_HALF;
    extra.insert(extra.end(), {1, 2, 3, 4});
    // Bytes after the last counted bus are accepted here, unlike in the other records, which
    // refuse a surplus.
    EXPECT_TRUE(parse_audio_volumes(extra).has_value());

    Bytes two = MUSIC_AT_HALF;
    // The count claims two buses while the bytes hold one, so the parse runs out where the second
    // name length should be. The next payload claims 4294967295 and must end in the same error.
    two[4] = 2;
    Bytes huge = MUSIC_AT_HALF;
    huge[4] = huge[5] = huge[6] = huge[7] = 0xFF;
    Bytes bad_name = MUSIC_AT_HALF;
    // Overwrites the first two letters of the name with an invalid UTF-8 pair. The length stays
    // 16, so the payload is complete and only the name check can refuse it.
    bad_name[12] = 0xC3;
    bad_name[13] = 0x28;
    struct Case {
        Bytes payload;
        std::string expected;
    };
    for (const Case& c :
         std::vector<Case>{{two, "truncated audio volumes"},
                           {huge, "truncated audio volumes"},
                           {Bytes{0, 0, 0x80}, "truncated audio volumes"},
                           {Bytes(MUSIC_AT_HALF.begin(), MUSIC_AT_HALF.end() - 1), "truncated audio volumes"},
                           {bad_name, "bad bus name"}}) {
        auto parsed = parse_audio_volumes(c.payload);
        ASSERT_FALSE(parsed.has_value()) << c.expected;
        EXPECT_EQ(parsed.error(), c.expected);
    }
}

// Builds a real audio system on a silent output with an offline engine, so the tests need no sound
// device. The library contains nothing but the named buses.
quillon_audio::system::AudioSystem audio_with(std::vector<std::string> buses) {
    auto made = quillon_audio::system::create_audio_system_on(quillon_audio::system::AudioOutput{
        quillon_audio::system::AudioOutputKind::Silent,
        quillon_mixer::Engine::offline(quillon_audio::system::engine_settings(), 48'000)});
    EXPECT_TRUE(made.has_value());
    quillon_audio::system::SoundLibrary library;
    for (auto& name : buses) library.buses.push_back({.name = std::move(name)});
    EXPECT_TRUE(quillon_audio::system::build_bus_graph(*made, std::move(library)).has_value());
    return std::move(*made);
}

TEST(SaveCodecs, AudioVolumesWrittenFromAndAppliedToTheAudioSystem) {
    Fixture f;
    EXPECT_FALSE(f.encode_resource(AUDIO_VOLUMES_CODEC).has_value());
    // A load in a program that runs without audio must not fail because of this record, so it is
    // accepted and has no effect.
    EXPECT_EQ(f.decode_resource(AUDIO_VOLUMES_CODEC, MUSIC_AT_HALF), "ok");  // no audio: nothing to set

    f.world().insert_resource(audio_with({"core:audio_music", "core:audio_sfx"}));
    auto& audio = f.world().resource_mut<quillon_audio::system::AudioSystem>();
    quillon_audio::system::set_master_volume(audio, 0.25f, 0.0f);
    ASSERT_TRUE(quillon_audio::system::set_bus_volume(audio, "core:audio_sfx", 2.0f, 0.0f).has_value());
    // The music bus was not touched and is written at 1.0, its starting volume. Each bus gets an
    // entry, whether or not it was changed.
    EXPECT_EQ(f.encode_resource(AUDIO_VOLUMES_CODEC),
              encode_audio_volumes({.master = 0.25f, .buses = {{"core:audio_music", 1.0f}, {"core:audio_sfx", 2.0f}}}));

    // An unknown bus is skipped; the others are set.
    const Bytes loaded = encode_audio_volumes(
        {.master = 0.75f, .buses = {{"core:gone", 0.1f}, {"core:audio_music", 0.5f}, {"core:audio_sfx", 0.0f}}});
    ASSERT_EQ(f.decode_resource(AUDIO_VOLUMES_CODEC, loaded), "ok");
    // A reference into the resource, not a copy, so the checks below see what the later decode
    // does to the same audio system.
    const auto& after = f.world().resource<quillon_audio::system::AudioSystem>();
    EXPECT_EQ(after.master_volume, 0.75f);
    EXPECT_EQ(after.bus_tracks.at("core:audio_music").user_volume, 0.5f);
    EXPECT_EQ(after.bus_tracks.at("core:audio_sfx").user_volume, 0.0f);

    // A truncated payload changes no volume.
    Bytes truncated = loaded;
    truncated.pop_back();
    EXPECT_EQ(f.decode_resource(AUDIO_VOLUMES_CODEC, truncated), "truncated audio volumes");
    EXPECT_EQ(after.master_volume, 0.75f);
}

// The audio page keeps its own step index beside the real volume, and a load has to bring the two
// together. The cases show the steps: index 0 is volume 1, index 1 is 0.5 and index 2 is 0.
TEST(SaveCodecs, LoadedMusicVolumeMovesTheAudioPageStep) {
    Fixture f;
    f.world().insert_resource(audio_with({"core:audio_music"}));
    f.world().insert_resource(quillon_demo::audio::AudioControls{.volume_index = 1});
    struct Case {
        float music;
        std::uint64_t index;
    };
    // A volume between the steps leaves the index where the case before put it.
    for (const Case& c : std::vector<Case>{{0.0f, 2}, {0.3f, 2}, {1.0004f, 0}, {0.5f, 1}}) {
        const Bytes payload = encode_audio_volumes({.master = 1.0f, .buses = {{"core:audio_music", c.music}}});
        ASSERT_EQ(f.decode_resource(AUDIO_VOLUMES_CODEC, payload), "ok");
        EXPECT_EQ(f.world().resource<quillon_demo::audio::AudioControls>().volume_index, c.index) << c.music;
    }
    // Without the music bus the step stays.
    const Bytes other = encode_audio_volumes({.master = 1.0f, .buses = {{"core:audio_sfx", 0.0f}}});
    // Replaces the audio system with one that lacks the music bus. The index is still 1 from the
    // last case and must stay there, although the payload sets another bus to 0.
    f.world().insert_resource(audio_with({"core:audio_sfx"}));
    ASSERT_EQ(f.decode_resource(AUDIO_VOLUMES_CODEC, other), "ok");
    EXPECT_EQ(f.world().resource<quillon_demo::audio::AudioControls>().volume_index, 1u);
}

}  // namespace
