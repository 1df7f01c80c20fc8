// The collision save codecs: exact payload bytes, refusals, and the contacts' restore.
#include "quillon_collision/save.hpp"

#include "quillon_collision/world.hpp"

#include <quillon_save/entity_refs.hpp>
#include <quillon_save/ids.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace quillon_collision;
using quillon_ecs::Entity;
using quillon_ecs::World;
using quillon_save::Bytes;
using quillon_save::codecs::SaveRegistry;
using shape::Capsule;
using shape::Circle;
using shape::ConvexPolygon;
using shape::Rect;
using world::CollisionWorld;
using world::Contact;
using world::PairKey;

// These tests call the collision codecs through a save registry built afresh, never through the
// functions behind them. The helpers look a component codec up by name, run it on one entity, and
// the results are compared with payloads put together by hand from `f32` and `concat`, so a change
// to the byte layout shows up here. The contacts codec is a resource codec: it is taken straight
// from `resources[0]` and works on the whole world. Because it names entities by save id, its
// tests open an `EntityRefScope` and install an id table before they encode or decode records.
SaveRegistry registry() {
    SaveRegistry r;
    save::register_collision_saves(r);
    return r;
}

// `name` must be a registered component, since the lookup's result is dereferenced unchecked. The
// reference belongs to the registry's codec, so callers keep `r` in a local variable for as long
// as they use it.
const quillon_save::codecs::ComponentCodec& codec(const SaveRegistry& r, std::string_view name) {
    return *r.find_component(name);
}

// The codec's answer has two layers: the outer one tells whether encoding succeeded, the inner one
// whether the entity has a record at all. Both are expected here, so a test for a missing record
// has to call the codec directly.
Bytes encode(std::string_view name, const World& world, Entity e) {
    const SaveRegistry r = registry();
    auto payload = codec(r, name).encode(world, e);
    EXPECT_TRUE(payload.has_value());
    EXPECT_TRUE(payload->has_value());
    return payload->value_or(Bytes{});
}

// Hands the codec's result back untouched, so that callers can compare the exact error text as
// well as test for success.
quillon::Expected<void, std::string> decode(std::string_view name, World& world, Entity e, const Bytes& payload) {
    const SaveRegistry r = registry();
    return codec(r, name).decode(world, e, payload, quillon_save::LoadContext{});
}

// The bytes of a float, little-endian.
std::vector<std::uint8_t> f32(float value) {
    // Copying into an integer gives the bits without an aliasing cast, and shifting from the low
    // byte up gives the same order on any host. 2.0f has the bits 0x40000000 and so becomes 00 00
    // 00 40.
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
            static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
}

// Taking byte vectors lets a braced list such as {0x03, 0x03} stand beside `f32` results in one
// call; the parts are joined in order with nothing between them.
Bytes concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
    Bytes out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

TEST(CollisionSaves, RegistersTheFourCodecsInOrder) {
    const SaveRegistry r = registry();
    ASSERT_EQ(r.components.size(), 3u);
    EXPECT_EQ(r.components[0].name, "collision:collider");
    EXPECT_EQ(r.components[1].name, "collision:layers");
    EXPECT_EQ(r.components[2].name, "collision:sensor");
    ASSERT_EQ(r.resources.size(), 1u);
    EXPECT_EQ(r.resources[0].name, "collision:contacts");
    for (const auto& c : r.components) EXPECT_EQ(c.version, 1u);
    EXPECT_EQ(r.resources[0].version, 1u);
    // `registry()` has registered the codecs once already, so the second call meets their names
    // again and must panic.
    SaveRegistry twice = registry();
    EXPECT_THROW(save::register_collision_saves(twice), quillon::Panic);
}

TEST(CollisionSaves, ColliderPayloadsAreExactAndRoundTrip) {
    // These points already run counter-clockwise, so they are stored in the order given and the
    // polygon's expected bytes can list them as written here.
    const auto triangle = ConvexPolygon::create(std::vector<Vec2>{{0, 0}, {2, 0}, {0, 1}}).value();
    struct Case {
        const char* name;
        Collider collider;
        Bytes bytes;
    };
    // Each payload is the variant index, the shape's own numbers, then offset x, offset y and
    // rotation. Only the polygon carries a count, one byte after its index. Fields left at their
    // default are still written, as the zeros show.
    const std::vector<Case> cases = {
        {"circle", {.shape = Circle{2}}, concat({{0x00}, {0x00, 0x00, 0x00, 0x40}, f32(0), f32(0), f32(0)})},
        {"rect",
         {.shape = Rect{{1, 2}}, .offset = {0.5f, -1}, .rotation = 0.25f},
         concat({{0x01}, f32(1), f32(2), f32(0.5f), f32(-1), f32(0.25f)})},
        {"capsule: half height, then radius",
         {.shape = Capsule{0.5f, 1}},
         concat({{0x02}, f32(0.5f), f32(1), f32(0), f32(0), f32(0)})},
        {"polygon",
         {.shape = triangle, .rotation = 1},
         concat({{0x03, 0x03}, f32(0), f32(0), f32(2), f32(0), f32(0), f32(1), f32(0), f32(0), f32(1)})},
    };
    for (const Case& c : cases) {
        World world;
        const Entity e = world.spawn(c.collider);
        EXPECT_EQ(encode("collision:collider", world, e), c.bytes) << c.name;
        // Decoding into an entity without a collider makes sure that the value compared below came
        // from the payload.
        const Entity loaded = world.spawn();
        ASSERT_TRUE(decode("collision:collider", world, loaded, c.bytes)) << c.name;
        EXPECT_EQ(*world.get<Collider>(loaded), c.collider) << c.name;
    }
    // One index byte and four floats (radius, offset x, offset y, rotation): 1 + 4 * 4 = 17.
    EXPECT_EQ(cases[0].bytes.size(), 17u);
}

TEST(CollisionSaves, ColliderPayloadsAreCheckedLikeDefinitions) {
    // A payload that can be read but describes no valid shape gets this one text, whatever the
    // shape's fault. Running out of bytes and having bytes left over are reported with texts of
    // their own.
    const std::string generic(quillon_save::READER_CUSTOM_TEXT);
    const auto tail = concat({f32(0), f32(0), f32(0)});
    // Adds a zero offset and rotation, so that the payload is complete and the fault in its head
    // is the only reason to refuse it.
    auto with_tail = [&](Bytes head) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    // The second byte is the count, 0x11 = 17. The points go round the unit circle in steps of 0.3
    // radians and end at 4.8, short of a full turn, so they are distinct and convex and only their
    // number is wrong.
    std::vector<std::vector<std::uint8_t>> seventeen{{0x03, 0x11}};
    for (int i = 0; i < 17; ++i) {
        seventeen.push_back(f32(std::cos(i * 0.3f)));
        seventeen.push_back(f32(std::sin(i * 0.3f)));
    }
    Bytes seventeen_bytes;
    for (const auto& part : seventeen) seventeen_bytes.insert(seventeen_bytes.end(), part.begin(), part.end());
    struct Case {
        const char* name;
        Bytes payload;
        std::string error;
    };
    // The last case ends inside a number: 0x80 has its continuation bit set, which promises
    // another byte that never comes. The "no rotation" case stops one float early, after both
    // offsets.
    const std::vector<Case> cases = {
        {"variant 4", with_tail(concat({{0x04}, f32(1)})), generic},
        {"a polygon of 2 vertices", with_tail(concat({{0x03, 0x02}, f32(0), f32(0), f32(1), f32(0)})), generic},
        {"a polygon of 17 vertices", with_tail(seventeen_bytes), generic},
        {"collinear vertices", with_tail(concat({{0x03, 0x03}, f32(0), f32(0), f32(1), f32(1), f32(2), f32(2)})),
         generic},
        {"a circle of radius 0", with_tail(concat({{0x00}, f32(0)})), generic},
        {"a capsule of negative half height", with_tail(concat({{0x02}, f32(-1), f32(1)})), generic},
        {"one byte after the rotation", concat({with_tail(concat({{0x00}, f32(1)})), {0x07}}), "1 trailing bytes"},
        {"no rotation", concat({{0x00}, f32(1), f32(0), f32(0)}), std::string(quillon_save::END_OF_INPUT_TEXT)},
        {"an unterminated variant index", Bytes{0x80}, std::string(quillon_save::END_OF_INPUT_TEXT)},
    };
    for (const Case& c : cases) {
        World world;
        const Entity e = world.spawn();
        const auto result = decode("collision:collider", world, e, c.payload);
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error(), c.error) << c.name;
        // A refused payload must leave the entity as it was, without a half-read collider.
        EXPECT_FALSE(world.has<Collider>(e)) << c.name;
    }
    World world;
    const Entity e = world.spawn();
    // (0,0), (0,1), (1,0) runs clockwise. Loading reverses the whole list, so the stored polygon
    // starts with the last point of the payload.
    ASSERT_TRUE(decode("collision:collider", world, e,
                       with_tail(concat({{0x03, 0x03}, f32(0), f32(0), f32(0), f32(1), f32(1), f32(0)}))));
    const auto stored = std::get<ConvexPolygon>(world.get<Collider>(e)->shape).vertices();
    EXPECT_EQ(std::vector<Vec2>(stored.begin(), stored.end()), (std::vector<Vec2>{{1, 0}, {0, 1}, {0, 0}}))
        << "clockwise vertices load counter-clockwise";
}

TEST(CollisionSaves, LayersAndSensorPayloads) {
    World world;
    const Entity e = world.spawn(CollisionLayers{}, Sensor{});
    // Both masks are varints, with seven bits to a byte, lowest first. The first default is 1; the
    // second has all 32 bits set and takes five bytes, four of seven bits and a last one, 0x0F,
    // with the remaining four.
    EXPECT_EQ(encode("collision:layers", world, e), (Bytes{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}));
    // The component's presence is all there is to save, so its record exists but is empty. That
    // differs from having no record, which the `bare` entity shows below.
    EXPECT_EQ(encode("collision:sensor", world, e), Bytes{});
    const Entity loaded = world.spawn();
    // 0x80 0x01 is 0 + (1 << 7) = 128, and 0x03 is 3.
    ASSERT_TRUE(decode("collision:layers", world, loaded, Bytes{0x80, 0x01, 0x03}));
    EXPECT_EQ(*world.get<CollisionLayers>(loaded), (CollisionLayers{128, 3}));
    EXPECT_EQ(decode("collision:layers", world, loaded, Bytes{0x01, 0x02, 0x03}).error(), "1 trailing bytes");
    // The fifth byte may only supply bits 28 to 31, so 0x0F is its largest value. 0x1F also sets
    // bit 32, which does not fit a 32-bit mask.
    EXPECT_EQ(decode("collision:layers", world, loaded, Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x1F, 0x01}).error(),
              quillon_save::OVERLONG_VARINT_TEXT);
    // This refusal has to come before the successful load below, because the next line checks that
    // the sensor was not added.
    EXPECT_EQ(decode("collision:sensor", world, loaded, Bytes{0x00}).error(), "1 trailing bytes");
    EXPECT_FALSE(world.has<Sensor>(loaded));
    ASSERT_TRUE(decode("collision:sensor", world, loaded, Bytes{}));
    EXPECT_TRUE(world.has<Sensor>(loaded));

    const SaveRegistry r = registry();
    const Entity bare = world.spawn();
    EXPECT_FALSE(codec(r, "collision:collider").encode(world, bare)->has_value()) << "no component, no record";
    // Only entities that carry the component are returned: `e` was spawned with layers, `loaded`
    // got them by decoding, and `bare` has none.
    const auto ids = codec(r, "collision:layers").assign_ids(world);
    EXPECT_EQ(ids, (std::vector<Entity>{e, loaded}));
}

TEST(CollisionSaves, ContactsKeepOnlyPairsOfSavedEntities) {
    World world;
    // 300 is chosen because it needs two varint bytes: 300 = 2 * 128 + 44, written as 44 | 0x80 =
    // 0xAC and then 0x02. The other id fits in one byte.
    const Entity a = world.spawn(quillon_save::SaveId{300});
    const Entity b = world.spawn(quillon_save::SaveId{2});
    const Entity unsaved = world.spawn();
    const SaveRegistry r = registry();
    EXPECT_FALSE(r.resources[0].encode(world)->has_value()) << "no collision world, no record";

    world.insert_resource(CollisionWorld::create());
    // An existing collision world without contacts does have a record, namely the count 0.
    EXPECT_EQ(r.resources[0].encode(world)->value(), Bytes{0x00});
    auto& contacts = world.resource_mut<CollisionWorld>().contacts;
    // A pair key holds the smaller entity first. The order is worked out here, so the test does
    // not depend on which spawned entity compares smaller.
    const PairKey ab = a < b ? PairKey{a, b} : PairKey{b, a};
    contacts.insert_or_assign(ab, Contact{.normal = {0, 1}, .depth = 0.5f, .sensor = true});
    contacts.insert_or_assign(a < unsaved ? PairKey{a, unsaved} : PairKey{unsaved, a}, Contact{});

    // The scope is opened before the table is installed and lasts to the end of the test, so the
    // table is in place when the contacts are encoded. `unsaved` is left out of the table on
    // purpose.
    quillon_save::EntityRefScope scope;
    quillon_save::install_write_table({{a, 300}, {b, 2}});
    // The record names the entities in key order, so the expected id bytes change places with the
    // key.
    const std::vector<std::uint8_t> first =
        ab.first == a ? std::vector<std::uint8_t>{0xAC, 0x02} : std::vector<std::uint8_t>{0x02};
    const std::vector<std::uint8_t> second =
        ab.first == a ? std::vector<std::uint8_t>{0x02} : std::vector<std::uint8_t>{0xAC, 0x02};
    // The count is 1 although the map holds two contacts, as the pair with `unsaved` is dropped. A
    // record is both ids, normal x and y, depth and the sensor byte; manifold and step are not
    // written.
    EXPECT_EQ(r.resources[0].encode(world)->value(),
              concat({{0x01}, first, second, f32(0), f32(1), f32(0.5f), {0x01}}));
}

TEST(CollisionSaves, LoadedContactsReplaceTheMapInPairOrder) {
    World world;
    const Entity x = world.spawn();
    const Entity y = world.spawn();
    const Entity z = world.spawn();
    // Ids 1 and 2 are tied to the smaller and larger entity, so that a record (2, 1) is certain to
    // be in the wrong order.
    const Entity small = std::min(x, y);
    const Entity large = std::max(x, y);
    quillon_save::EntityRefScope scope;
    quillon_save::install_read_table({{1, small}, {2, large}, {3, z}});
    const SaveRegistry r = registry();
    const auto& contacts_codec = r.resources[0];
    // One byte per id is enough as long as the ids stay below 128. The normal's y is fixed at 0.
    auto record = [&](std::uint8_t first, std::uint8_t second, float nx, float depth, std::uint8_t sensor) {
        return concat({{first, second}, f32(nx), f32(0), f32(depth), {sensor}});
    };

    // No collision world yet: one is created with the default bounds.
    const Bytes payload =
        concat({{0x03}, record(2, 1, 1, 0.25f, 0), record(1, 3, 0, 9, 1), record(1, 2, 0.5f, 0.75f, 1), {0xEE, 0xEE}});
    // The two bytes after the third record do not make the load fail, unlike in the component
    // codecs, where a single byte left over is an error.
    ASSERT_TRUE(contacts_codec.decode(world, payload, quillon_save::LoadContext{}));
    // The reference is read again after every later decode, which relies on the codec changing the
    // existing resource in place.
    const CollisionWorld& cw = world.resource<CollisionWorld>();
    EXPECT_EQ(cw.tree.region(), world::DEFAULT_WORLD_BOUNDS);
    // Three records but two pairs: (2, 1) and (1, 2) are the same pair once the ids are put in
    // order.
    ASSERT_EQ(cw.contacts.size(), 2u);
    const Contact* pair = cw.contact(small, large);
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->normal, (Vec2{0.5f, 0})) << "the last record of a pair wins";
    EXPECT_EQ(pair->depth, 0.75f);
    EXPECT_TRUE(pair->sensor);
    // The payload has no contact points, so the manifold starts empty and only its normal is
    // filled in, from the contact's.
    EXPECT_EQ(pair->manifold.count, 0);
    EXPECT_EQ(pair->manifold.normal, pair->normal);
    EXPECT_EQ(pair->manifold.points[0], Vec2{});
    EXPECT_EQ(pair->step, 0u);
    EXPECT_TRUE(cw.test_every_pair) << "the next update tests every pair for the points";

    // A record naming the larger entity first is stored swapped, its normal negated.
    world.resource_mut<CollisionWorld>().step = 7;
    // The step was set to 7 just before, and the loaded contact takes it from the world. The
    // single record replaces both earlier contacts; they are not merged.
    ASSERT_TRUE(contacts_codec.decode(world, concat({{0x01}, record(2, 1, 1, 0.25f, 0)}), quillon_save::LoadContext{}));
    ASSERT_EQ(cw.contacts.size(), 1u);
    EXPECT_EQ(cw.contacts.keys()[0], (PairKey{small, large}));
    EXPECT_EQ(cw.contact(small, large)->normal, (Vec2{-1, -0.0f}));
    EXPECT_EQ(cw.contact(small, large)->manifold.normal, (Vec2{-1, 0}));
    EXPECT_EQ(cw.contact(small, large)->step, 7u);

    // Faults: the whole payload is read before anything changes.
    struct Case {
        const char* name;
        Bytes payload;
        std::string error;
    };
    // In the first case the leading record is good and only the second names an id missing from
    // the table, yet the whole load is refused. The short record ends after normal x.
    const Case cases[] = {
        {"an unknown save id", concat({{0x02}, record(1, 2, 0, 1, 0), record(1, 9, 0, 1, 0)}),
         std::string(quillon_save::READER_CUSTOM_TEXT)},
        {"a sensor byte of 2", concat({{0x01}, record(1, 2, 0, 1, 2)}), std::string(quillon_save::INVALID_BOOL_TEXT)},
        {"a short record", concat({{0x01}, {0x01, 0x02}, f32(1)}), std::string(quillon_save::END_OF_INPUT_TEXT)},
    };
    for (const Case& c : cases) {
        const auto result = contacts_codec.decode(world, c.payload, quillon_save::LoadContext{});
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error(), c.error) << c.name;
        // The one contact left by the last successful load is still there after each refusal.
        EXPECT_EQ(cw.contacts.size(), 1u) << c.name;
    }
    ASSERT_TRUE(contacts_codec.decode(world, Bytes{0x00}, quillon_save::LoadContext{}));
    EXPECT_TRUE(cw.contacts.empty()) << "an empty list empties the contacts";
}

}  // namespace
