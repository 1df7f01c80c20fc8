// The physics save codecs: registration order and exact payload bytes.
#include "quillon_physics/save.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace quillon_physics;
using quillon_ecs::Entity;
using quillon_ecs::World;
using quillon_save::Bytes;
using quillon_save::codecs::SaveRegistry;

// Runs single component values through codecs looked up by name in a freshly filled registry, then
// compares the bytes, sizes or error texts that come back. The encode and decode helpers build
// their own world and registry on each call, so nothing carries over between expectations. The
// joint test calls its codec directly instead, because a joint names another entity and a table of
// save ids has to be installed before either direction can work.
SaveRegistry registry() {
    SaveRegistry r;
    save::register_physics_saves(r);
    return r;
}

template <typename T>
Bytes encode(std::string_view name, const T& value) {
    World world;
    const Entity e = world.spawn(value);
    const SaveRegistry r = registry();
    // The name must be a registered one, because the lookup result is dereferenced directly.
    auto payload = r.find_component(name)->encode(world, e);
    EXPECT_TRUE(payload && payload->has_value()) << name;
    // Two layers are unwrapped here: the outer one says whether encoding succeeded, the inner one
    // whether it produced a payload. If either is absent, an empty byte list is returned.
    return payload && *payload ? **payload : Bytes{};
}

template <typename T>
quillon::Expected<T, std::string> decode(std::string_view name, const Bytes& payload) {
    World world;
    const Entity e = world.spawn();
    const SaveRegistry r = registry();
    auto done = r.find_component(name)->decode(world, e, payload, quillon_save::LoadContext{});
    if (!done) {
        // A refused payload must leave the entity without the component, so a failed load cannot
        // leave a half-read value behind.
        EXPECT_FALSE(world.has<T>(e));
        return quillon::unexpected(done.error());
    }
    return *world.get<T>(e);
}

TEST(PhysicsSaves, RegistersTheNineComponentCodecsInOrderThenTheWarmStart) {
    const SaveRegistry r = registry();
    std::vector<std::string> names;
    for (const auto& codec : r.components) {
        names.push_back(codec.name);
        EXPECT_EQ(codec.version, 1u);
        EXPECT_TRUE(codec.migrations.empty());
    }
    // Comparing whole vectors pins the order as well as the set of names, so swapping two
    // registrations fails here.
    EXPECT_EQ(names, (std::vector<std::string>{"physics:body", "physics:velocity", "physics:mass", "physics:material",
                                               "physics:damping", "physics:gravity_scale", "physics:force",
                                               "physics:impulse", "physics:joint"}));
    ASSERT_EQ(r.resources.size(), 1u);
    EXPECT_EQ(r.resources[0].name, "physics:warm_start");
    EXPECT_EQ(r.resources[0].version, 1u);
}

TEST(PhysicsSaves, PayloadBytes) {
    EXPECT_EQ(encode("physics:body", RigidBody{BodyKind::Static}), (Bytes{0x02}));
    // Floats are stored as their four IEEE bytes, lowest byte first: 1.0f is 0x3F800000 and
    // becomes 00 00 80 3F. The same twelve bytes serve for the force below, since both hold a
    // vector followed by an angular value.
    const Bytes velocity{0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x3F};
    EXPECT_EQ(encode("physics:velocity", Velocity{{1, 2}, 0.5f}), velocity);
    EXPECT_EQ(encode("physics:force", AppliedForce{{1, 2}, 0.5f}), velocity);
    // An optional value starts with a tag byte. Without an inertia the payload is 4 + 1 = 5 bytes;
    // with one, the tag is 0x01 and four more bytes follow, giving 9.
    EXPECT_EQ(encode("physics:mass", Mass{2, std::nullopt}), (Bytes{0x00, 0x00, 0x00, 0x40, 0x00}));
    EXPECT_EQ(encode("physics:mass", Mass{2, 0.5f}), (Bytes{0x00, 0x00, 0x00, 0x40, 0x01, 0x00, 0x00, 0x00, 0x3F}));
    EXPECT_EQ(encode("physics:material", PhysicsMaterial{0.5f, 0}),
              (Bytes{0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(encode("physics:damping", Damping{1, 0}), (Bytes{0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(encode("physics:gravity_scale", GravityScale{1}), (Bytes{0x00, 0x00, 0x80, 0x3F}));
    const Bytes plain = encode("physics:impulse", AppliedImpulse{{1, 2}, 3, std::nullopt});
    // Three floats take 12 bytes and the tag of the absent point is the thirteenth. With a point,
    // two more floats follow the tag at index 12, which gives 21.
    EXPECT_EQ(plain.size(), 13u);
    EXPECT_EQ(plain.back(), 0x00);
    const Bytes aimed = encode("physics:impulse", AppliedImpulse{{1, 2}, 3, Vec2{4, 5}});
    EXPECT_EQ(aimed.size(), 21u);
    EXPECT_EQ(aimed[12], 0x01);
}

TEST(PhysicsSaves, DecodingRefusesMalformedPayloads) {
    // The kind index has a variable length: 0x80 holds seven zero bits and says that another byte
    // follows, and 0x00 ends the number, so the result is 0. This longer spelling is accepted.
    EXPECT_EQ(decode<RigidBody>("physics:body", Bytes{0x80, 0x00})->kind, BodyKind::Dynamic) << "a long index form";
    EXPECT_EQ(decode<RigidBody>("physics:body", Bytes{0x03}).error(), quillon_save::READER_CUSTOM_TEXT);
    // The first byte is already a complete body, so the second is left over and the decode fails
    // instead of ignoring it.
    EXPECT_EQ(decode<RigidBody>("physics:body", Bytes{0x00, 0x00}).error(), "1 trailing bytes");
    EXPECT_EQ(decode<Mass>("physics:mass", Bytes{0x00, 0x00, 0x00, 0x40, 0x02}).error(),
              quillon_save::INVALID_OPTION_TEXT);
    EXPECT_EQ(decode<GravityScale>("physics:gravity_scale", Bytes{0x00, 0x00, 0x80}).error(),
              quillon_save::END_OF_INPUT_TEXT);
    EXPECT_EQ(decode<GravityScale>("physics:gravity_scale", Bytes{0x00, 0x00, 0x80, 0x3F, 0x00}).error(),
              "1 trailing bytes");
    // Every bit pattern comes back unchanged.
    const Bytes quiet_nan{0x01, 0x00, 0xC0, 0x7F};
    const auto nan = decode<GravityScale>("physics:gravity_scale", quiet_nan);
    ASSERT_TRUE(nan.has_value());
    // The bytes are compared rather than the floats, because a NaN never equals itself. The low
    // bit set in the first byte would be lost if the value were normalised on the way.
    EXPECT_EQ(encode("physics:gravity_scale", *nan), quiet_nan);
}

TEST(PhysicsSaves, JointsReferToTheirOtherBodyBySaveId) {
    World world;
    const Entity other = world.spawn();
    const Entity carrier = world.spawn(Joint{.other = other, .kind = Fixed{}});
    const SaveRegistry r = registry();
    const auto& codec = *r.find_component("physics:joint");
    {
        quillon_save::EntityRefScope scope;
        quillon_save::install_write_table({{other, 300}, {carrier, 1}});
        const Bytes fixed = codec.encode(world, carrier)->value();
        // The save id 300 is 2 * 128 + 44, so it is written as 0xAC (44 with the continuation bit)
        // and 0x02. The next byte is the joint kind, then come 16 bytes for the two anchors and
        // one tag for the absent rest angle: 20 in total.
        Bytes expected{0xAC, 0x02, 0x00};
        expected.resize(expected.size() + 16, 0x00);
        expected.push_back(0x00);
        EXPECT_EQ(fixed, expected);
        EXPECT_EQ(fixed.size(), 20u);
        world.get_mut<Joint>(carrier)->kind = Spring{1, 2, 3};
        world.get_mut<Joint>(carrier)->rest_angle = 0.25f;
        const Bytes spring = codec.encode(world, carrier)->value();
        // The spring's three floats add 12 bytes and the rest angle 4, so 20 becomes 36. The
        // floats sit between the kind and the anchors, which moves the rest angle's tag to 2 + 1 +
        // 12 + 16 = 31.
        EXPECT_EQ(spring.size(), 36u);
        EXPECT_EQ(spring[2], 0x02);
        EXPECT_EQ(spring[31], 0x01);

        quillon_save::install_write_table({{carrier, 1}});
        EXPECT_EQ(codec.encode(world, carrier).error(), quillon_save::WRITER_CUSTOM_TEXT)
            << "an other body without a save id fails the encode";
    }
    quillon_save::EntityRefScope scope;
    World loaded;
    const Entity new_other = loaded.spawn();
    const Entity new_carrier = loaded.spawn();
    // The saved id 300 now maps to an entity of the new world, so the decoded joint must point at
    // new_other and not at the entity that was saved.
    quillon_save::install_read_table({{300, new_other}});
    Bytes payload{0xAC, 0x02, 0x01};
    payload.resize(payload.size() + 16, 0x00);
    payload.push_back(0x01);
    for (const std::uint8_t b : {0x00, 0x00, 0x80, 0x3F}) payload.push_back(b);
    ASSERT_TRUE(codec.decode(loaded, new_carrier, payload, quillon_save::LoadContext{}));
    EXPECT_EQ(*loaded.get<Joint>(new_carrier), (Joint{new_other, Revolute{}, {0, 0}, {0, 0}, 1.0f}));
    // Turns the two-byte id 300 into the one-byte id 9, which is not in the read table, and leaves
    // the rest of the payload valid.
    payload[0] = 0x09;
    payload.erase(payload.begin() + 1);
    const Entity third = loaded.spawn();
    EXPECT_EQ(codec.decode(loaded, third, payload, quillon_save::LoadContext{}).error(),
              quillon_save::READER_CUSTOM_TEXT)
        << "a save id this load did not create";
    EXPECT_FALSE(loaded.has<Joint>(third));
}

}  // namespace
