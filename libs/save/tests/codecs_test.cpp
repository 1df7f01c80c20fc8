/*
 * Checks how component and resource types get into a save registry and how their values turn into
 * payload bytes and back. Registrations either go straight into a registry or wait in a queue held
 * by the world until they are run. The typed functions then encode from a world or decode into
 * one, while the hand-written payload helpers turn the state of a writer or reader into a result.
 * Bad payloads come back as error strings, whereas conflicting registrations panic. Each test
 * builds its own world or registry, so no state passes between them.
 */
#include "quillon_save/codecs.hpp"

#include "fixture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillon_save::codecs {
namespace {

using namespace quillon_save::testing;

// Components and resources share one set of names for the uniqueness check, yet each kind has its
// own lookup. A name can therefore be refused to a component while find_component still returns
// null for it.
TEST(Registry, SaveNamesAreUniqueAcrossComponentsAndResources) {
    SaveRegistry registry = test_registry();
    EXPECT_THROW(
        {
            try {
                register_typed_resource<Score>(registry, "test:position");
            } catch (const quillon::Panic& panic) {
                // The message is checked inside the inner handler, and the rethrow lets the outer
                // EXPECT_THROW see the panic as well.
                EXPECT_STREQ(panic.what(), "save name 'test:position' registered twice");
                throw;
            }
        },
        quillon::Panic);
    EXPECT_THROW(register_typed_component<Health>(registry, "test:score", 1, {}), quillon::Panic);
    register_typed_resource<Score>(registry, "test:Position");  // names compare byte for byte
    EXPECT_EQ(registry.resources.back().name, "test:Position");
    // Lookups return the address of the stored entry itself, not a copy, so the comparison is by
    // pointer.
    EXPECT_EQ(registry.find_resource("test:Position"), &registry.resources.back());
    EXPECT_EQ(registry.find_component("test:health"), &registry.components[1]);
    EXPECT_EQ(registry.find_component("test:score"), nullptr);
}

// Steps are keyed by the version they are listed under, and a later step for the same version
// replaces the earlier one. Three steps for versions 1, 2 and 1 leave two entries, with version 1
// giving 'b' rather than 'a'.
TEST(Registry, MigrationStepsAreKeptByVersion) {
    SaveRegistry registry;
    // Each step ignores its input and returns its own marker byte, so the output tells which step
    // was kept.
    const auto step = [](std::uint8_t marker) -> MigrationStep {
        return [marker](ByteView) -> quillon::Expected<Bytes, std::string> { return Bytes{marker}; };
    };
    register_typed_component<Health>(registry, "test:health", 3, {{1, step('a')}, {2, step('c')}, {1, step('b')}});
    const Migrations& migrations = registry.components[0].migrations;
    ASSERT_EQ(migrations.size(), 2u);
    EXPECT_EQ(migrations.at(1)(Bytes{}).value(), Bytes{'b'});
    EXPECT_EQ(migrations.at(2)(Bytes{}).value(), Bytes{'c'});
}

// A missing component and a despawned entity are both successes holding nullopt, not errors.
// Signed values are zigzag encoded, which maps -3 to 2 * 3 - 1 = 5, the single byte 0x05.
TEST(TypedCodec, EncodesOnlyEntitiesThatHoldTheComponent) {
    World world;
    const Entity with = world.spawn(Health{-3});
    const Entity without = world.spawn(Position{});
    const Entity gone = world.spawn(Health{1});
    world.despawn(gone);
    EXPECT_EQ(encode_typed_component<Health>(world, with).value(), std::optional<Bytes>(Bytes{0x05}));
    EXPECT_EQ(encode_typed_component<Health>(world, without).value(), std::nullopt);
    EXPECT_EQ(encode_typed_component<Health>(world, gone).value(), std::nullopt);
}

// Decoding reads the value, refuses leftover bytes, runs the hook and only then inserts, so a
// failure at any stage leaves the entity without the component.
TEST(TypedCodec, DecodeChecksTheWholePayloadBeforeInserting) {
    World world;
    const Entity entity = world.spawn(SaveId{1});
    int hook_calls = 0;
    const PostDecode<Health> hook = [&](Health& h, const LoadContext&) -> DecodeResult {
        ++hook_calls;
        if (h.points < 0) return quillon::unexpected(std::string("health cannot be negative"));
        h.points *= 10;
        return {};
    };
    const LoadContext context;
    // 0x02 alone would decode to 1; the extra 0x00 is what fails, and it does so before the hook
    // is called.
    EXPECT_EQ(decode_typed_component<Health>(world, entity, Bytes{0x02, 0x00}, context, hook).error(),
              "1 trailing bytes");
    EXPECT_EQ(hook_calls, 0);
    EXPECT_FALSE(world.has<Health>(entity));

    // 0x01 decodes to -1, which the hook refuses; its error text is passed on unchanged.
    EXPECT_EQ(decode_typed_component<Health>(world, entity, Bytes{0x01}, context, hook).error(),
              "health cannot be negative");
    EXPECT_FALSE(world.has<Health>(entity));

    // 0x04 decodes to 2 and the hook multiplies it by 10, so the inserted value is the one the
    // hook changed.
    ASSERT_TRUE(decode_typed_component<Health>(world, entity, Bytes{0x04}, context, hook));
    EXPECT_EQ(world.get<Health>(entity)->points, 20);
}

// For a type without fields, presence is the only information: an empty payload means the entity
// holds it, while nullopt would mean it does not. Even a single zero byte is therefore trailing
// data. The empty hook passed here is allowed.
TEST(TypedCodec, ComponentsWithoutFieldsAreEmptyPayloads) {
    World world;
    const Entity entity = world.spawn(Marker{});
    EXPECT_EQ(encode_typed_component<Marker>(world, entity).value(), std::optional<Bytes>(Bytes{}));
    const Entity target = world.spawn();
    const LoadContext context;
    EXPECT_EQ(decode_typed_component<Marker>(world, target, Bytes{0}, context, {}).error(), "1 trailing bytes");
    ASSERT_TRUE(decode_typed_component<Marker>(world, target, Bytes{}, context, {}));
    EXPECT_TRUE(world.has<Marker>(target));
}

// Only entities that hold the component and lack a SaveId are listed. Here a and b come back in
// spawn order even though b also carries a Position.
TEST(TypedCodec, AssignIdsSkipsEntitiesWithASaveId) {
    World world;
    EXPECT_TRUE(entities_without_save_id<Health>(world).empty());
    const Entity a = world.spawn(Health{});
    world.spawn(Health{}, SaveId{4});
    world.spawn(Position{});
    const Entity b = world.spawn(Health{}, Position{});
    EXPECT_EQ(entities_without_save_id<Health>(world), (std::vector<Entity>{a, b}));
}

TEST(Registry, CodecsRecomputedTypesAndDerivedMarkersAreFoundByType) {
    SaveRegistry registry = test_registry();
    EXPECT_EQ(registry.find_component_of(quillon_ecs::type_id<Health>()), &registry.components[1]);
    EXPECT_EQ(registry.find_component_of(quillon_ecs::type_id<Score>()), nullptr);
    register_recomputed_component<Score>(registry, "the score table");
    ASSERT_NE(registry.find_recomputed(quillon_ecs::type_id<Score>()), nullptr);
    EXPECT_EQ(registry.find_recomputed(quillon_ecs::type_id<Score>())->type_path, "test::Score");
    EXPECT_EQ(registry.find_recomputed(quillon_ecs::type_id<Score>())->remade_by, "the score table");
    EXPECT_EQ(registry.find_recomputed(quillon_ecs::type_id<Health>()), nullptr);
    // A type is saved or recomputed, never both, and declared once.
    for (const auto declare : {+[](SaveRegistry& r) { register_recomputed_component<Score>(r, "again"); },
                               +[](SaveRegistry& r) { register_recomputed_component<Health>(r, "coded"); }}) {
        // The unary plus turns both lambdas into function pointers of one type, as the braced list
        // requires. The first repeats the declaration of Score; the second names Health, which
        // already has a codec.
        EXPECT_THROW(declare(registry), quillon::Panic);
    }

    World world;
    const Entity plain = world.spawn(Health{});
    const Entity marked = world.spawn(Health{}, Marker{});
    // Carrying Marker means nothing until the registry is told that it marks derived entities; the
    // same entity gives the other answer after that, with no change to the world.
    EXPECT_FALSE(registry.is_derived(world, marked));
    register_derived_entities<Marker>(registry);
    EXPECT_FALSE(registry.is_derived(world, plain));
    EXPECT_TRUE(registry.is_derived(world, marked));
}

// The first save_codecs_mut call creates the queue resource, and later calls return that same
// queue, so both pushes end up in it. Running them in push order decides the component indices.
TEST(SaveCodecsQueue, AppendsAndTakesInOrder) {
    World world;
    EXPECT_FALSE(world.contains_resource<SaveCodecs>());
    SaveCodecs& queue = save_codecs_mut(world);
    queue.push([](SaveRegistry& r) { register_typed_component<Health>(r, "test:health", 1, {}); });
    save_codecs_mut(world).push([](SaveRegistry& r) { register_typed_component<Position>(r, "test:position", 1, {}); });
    ASSERT_EQ(world.resource<SaveCodecs>().pending().size(), 2u);

    SaveRegistry registry;
    // take() empties the queue but leaves the resource in the world, so these registrations cannot
    // be run a second time from it.
    run_registrations(world.resource_mut<SaveCodecs>().take(), registry);
    EXPECT_TRUE(world.resource<SaveCodecs>().pending().empty());
    ASSERT_EQ(registry.components.size(), 2u);
    EXPECT_EQ(registry.components[0].name, "test:health");
    EXPECT_EQ(registry.components[1].name, "test:position");
}

// The context hands back the caller's own address, so the definitions must outlive its use. Asking
// for another type gives null instead of a pointer of the wrong type.
TEST(LoadContextDefinitions, GivenOnlyAsTheirOwnType) {
    struct Definitions {
        int marker = 7;
    };
    const Definitions definitions;
    LoadContext context;
    EXPECT_EQ(context.definitions<Definitions>(), nullptr);
    context.set_definitions(&definitions);
    EXPECT_EQ(context.definitions<Definitions>(), &definitions);
    EXPECT_EQ(context.definitions<Score>(), nullptr);
}

TEST(HandWrittenPayloads, SavedEntitiesAreAliveWithASaveId) {
    World world;
    const Entity with_id = world.spawn(SaveId{1});
    const Entity without_id = world.spawn();
    // This entity had a SaveId, so being despawned is the only reason it does not count as saved.
    const Entity gone = world.spawn(SaveId{2});
    world.despawn(gone);
    EXPECT_TRUE(is_saved(world, with_id));
    EXPECT_FALSE(is_saved(world, without_id));
    EXPECT_FALSE(is_saved(world, gone));
}

TEST(HandWrittenPayloads, WrittenPayloadIsTheBytesOrTheWritersFailure) {
    PayloadWriter writer;
    writer.write_u8(7);
    const EncodeResult written = written_payload(writer);
    ASSERT_TRUE(written.has_value());
    // The first dereference opens the expected result, the second the optional payload within it.
    EXPECT_EQ(**written, Bytes{7});

    PayloadWriter refused;
    refused.write_u8(7);
    // Failing after a byte was written discards that byte: the result is the error, not a partial
    // payload.
    refused.fail();
    const EncodeResult failed = written_payload(refused);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), WRITER_CUSTOM_TEXT);
}

// Reading exactly two bytes succeeds, and reading fewer reports how many remain. A third read runs
// past the end, and that failure is reported instead of a trailing count.
TEST(HandWrittenPayloads, WholePayloadResultNamesTheFailureOrTheRest) {
    const Bytes two{1, 2};
    struct Case {
        std::size_t reads;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {2, std::nullopt},
        {1, "1 trailing bytes"},
        {0, "2 trailing bytes"},
        {3, std::string(END_OF_INPUT_TEXT)},
    };
    for (const Case& c : cases) {
        PayloadReader reader{ByteView(two)};
        // The results of the reads are ignored because the reader remembers a failure, which
        // whole_payload_result picks up afterwards.
        for (std::size_t i = 0; i < c.reads; ++i) reader.read_u8();
        const DecodeResult result = whole_payload_result(reader);
        EXPECT_EQ(result.has_value(), !c.error.has_value()) << c.reads;
        // The texts are compared only when both sides hold an error; a mismatch between success
        // and failure is already reported by the check above.
        if (!result && c.error) {
            EXPECT_EQ(result.error(), *c.error) << c.reads;
        }
    }
}

}  // namespace
}  // namespace quillon_save::codecs
