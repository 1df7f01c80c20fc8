/*
 * Checks how the AudioListener marker is saved and loaded, from the codec's registration to a
 * complete save file. The marker holds no data, so its presence is the whole information: encoding
 * yields an empty payload for a marked entity and no payload for others. Decoding accepts nothing
 * but an empty payload and then adds the marker. registry() supplies a registry that already holds
 * the codec.
 */
#include "quillon_audio/save.hpp"

#include "quillon_audio/system/listener.hpp"

#include <quillon_base/panic.hpp>
#include <quillon_save/ids.hpp>
#include <quillon_save/loader.hpp>
#include <quillon_save/writer.hpp>

#include <gtest/gtest.h>

namespace quillon_audio::save {
namespace {

using quillon_audio::system::AudioListener;
using quillon_save::codecs::SaveRegistry;

SaveRegistry registry() {
    SaveRegistry r;
    register_audio_listener_save(r);
    return r;
}

TEST(AudioSave, RegistersOneComponentCodec) {
    const SaveRegistry r = registry();
    const auto* codec = r.find_component(LISTENER_CODEC);
    ASSERT_NE(codec, nullptr);
    EXPECT_EQ(codec->name, "audio:listener");
    EXPECT_EQ(codec->version, 1u);
    EXPECT_TRUE(codec->migrations.empty());
    EXPECT_TRUE(r.resources.empty());
}

TEST(AudioSave, RegisteringTwiceStops) {
    // The registry already contains the codec, so the call below is the second registration under
    // the same name and must panic.
    SaveRegistry r = registry();
    try {
        register_audio_listener_save(r);
        FAIL() << "no panic";
    } catch (const quillon::Panic& panic) {
        EXPECT_STREQ(panic.what(), "save name 'audio:listener' registered twice");
    }
}

TEST(AudioSave, EncodesAnEmptyPayloadForMarkedEntities) {
    quillon_ecs::World world;
    const quillon_ecs::Entity marked = world.spawn(AudioListener{});
    const quillon_ecs::Entity plain = world.spawn();
    // An empty payload and no payload mean different things: the first records that the marker is
    // present, the second that there is nothing to write. A despawned entity counts as the second
    // case, not as an error.
    EXPECT_EQ(encode_audio_listener(world, marked).value(), std::optional<quillon::Bytes>(quillon::Bytes{}));
    EXPECT_EQ(encode_audio_listener(world, plain).value(), std::nullopt);
    world.despawn(marked);
    EXPECT_EQ(encode_audio_listener(world, marked).value(), std::nullopt);

    const SaveRegistry r = registry();
    // The marked entity is despawned by now and the remaining one has no marker, so no entity
    // needs a save id. Once a new marked entity is spawned, it alone is listed.
    const auto ids = r.find_component(LISTENER_CODEC)->assign_ids(world);
    EXPECT_TRUE(ids.empty());
    const quillon_ecs::Entity again = world.spawn(AudioListener{});
    EXPECT_EQ(r.find_component(LISTENER_CODEC)->assign_ids(world), std::vector<quillon_ecs::Entity>{again});
}

TEST(AudioSave, DecodingChecksThePayloadIsEmpty) {
    quillon_ecs::World world;
    const quillon_ecs::Entity entity = world.spawn();
    const quillon::Bytes three{1, 2, 3};
    auto refused = decode_audio_listener(world, entity, three, {});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "3 trailing bytes");
    // The payload is checked before the world is changed, so a refused decode leaves the entity
    // without the marker.
    EXPECT_FALSE(world.has<AudioListener>(entity));
    ASSERT_TRUE(decode_audio_listener(world, entity, {}, {}).has_value());
    EXPECT_TRUE(world.has<AudioListener>(entity));
}

TEST(AudioSave, TheMarkerRoundTripsThroughASave) {
    quillon_ecs::World world;
    const quillon_ecs::Entity listener = world.spawn(AudioListener{});
    // This entity has no component that the registry can save, so it must not appear in the file:
    // the report below counts one entity, not two.
    world.spawn();
    const SaveRegistry r = registry();
    std::optional<quillon_save::TrackedSave> tracked;
    // Encoding changes the world as well as reading it, because the listener receives its SaveId
    // here.
    auto file = quillon_save::encode_save(world, r, {}, tracked);
    ASSERT_TRUE(file.has_value()) << file.error().display();
    ASSERT_NE(world.get<quillon_save::SaveId>(listener), nullptr);  // given a save id to be saved

    quillon_ecs::World loaded;
    auto report = quillon_save::decode_save(loaded, r, quillon_save::ByteView(*file), {});
    ASSERT_TRUE(report.has_value()) << report.error().display();
    EXPECT_EQ(report->entities, 1u);
    EXPECT_TRUE(report->unknown_components.empty());
    std::size_t marked = 0;
    // Requiring both components shows that the loaded marker sits on the entity that carries the
    // restored save id, not merely somewhere in the world.
    quillon_ecs::QueryState<quillon_ecs::Entity, quillon_ecs::With<AudioListener>,
                            quillon_ecs::With<quillon_save::SaveId>>
        query;
    query.for_each(loaded, [&](quillon_ecs::Entity) { ++marked; });
    EXPECT_EQ(marked, 1u);
}

}  // namespace
}  // namespace quillon_audio::save
