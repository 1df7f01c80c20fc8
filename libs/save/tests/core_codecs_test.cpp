#include "quillon_save/core_codecs.hpp"

#include "fixture.hpp"
#include "quillon_save/chain.hpp"
#include "quillon_save/loader.hpp"
#include "quillon_save/writer.hpp"

#include <gtest/gtest.h>

#include <map>

namespace quillon_save {
namespace {

using namespace quillon_save::testing;
using quillon_ecs::ChildOf;

class Hierarchy : public ::testing::Test {
protected:
    Hierarchy() { register_child_of_codec(registry); }
    World world;
    SaveRegistry registry = test_registry();
    std::optional<TrackedSave> tracked;
};

TEST_F(Hierarchy, ParentLinksSurviveARoundTrip) {
    // The child is created first, so its record comes before its parent's.
    const Entity child = world.spawn(Health{1});
    const Entity parent = world.spawn(Health{2});
    world.insert(child, ChildOf(parent));
    ensure_save_id(world, child);
    ensure_save_id(world, parent);
    const Bytes file = encode_save(world, registry, SaveInfo{}, tracked).value();

    auto report = decode_save(world, registry, file, LoadContext{});
    ASSERT_TRUE(report) << report.error().display();
    EXPECT_TRUE(report->unknown_components.empty());
    std::map<std::uint64_t, Entity> by_id;
    quillon_ecs::QueryState<Entity, const SaveId> query;
    query.for_each(world, [&](Entity e, const SaveId& id) { by_id[id.value] = e; });
    ASSERT_EQ(by_id.size(), 2u);
    const ChildOf* link = world.get<ChildOf>(by_id.at(0));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->parent, by_id.at(1));
    const auto* children = world.get<quillon_ecs::Children>(by_id.at(1));
    ASSERT_NE(children, nullptr);
    EXPECT_TRUE(children->contains(by_id.at(0)));
}

TEST_F(Hierarchy, AParentWithoutSaveIdFailsTheSave) {
    const Entity parent = world.spawn();
    world.spawn(ChildOf(parent));
    auto file = encode_save(world, registry, SaveInfo{}, tracked);
    ASSERT_FALSE(file);
    ASSERT_TRUE(file.error().is<SaveError::Encode>());
    EXPECT_EQ(file.error().get<SaveError::Encode>()->codec, "core:child_of");
    EXPECT_EQ(file.error().get<SaveError::Encode>()->message.substr(file.error().get<SaveError::Encode>()->message.find(": ") + 2),
              "referenced entity has no SaveId");
}

TEST_F(Hierarchy, DecoderFailures) {
    const Entity entity = world.spawn(SaveId{1});
    EntityRefScope scope;
    install_read_table({{1, entity}});
    const LoadContext context;
    EXPECT_EQ(decode_child_of(world, entity, Bytes{42}, context).error(), "saved entity 42 does not exist");
    EXPECT_EQ(decode_child_of(world, entity, Bytes{1, 0}, context).error(), "1 trailing bytes");
    EXPECT_EQ(decode_child_of(world, entity, Bytes{0x80}, context).error(), END_OF_INPUT_TEXT);
    EXPECT_FALSE(world.has<ChildOf>(entity));
    EXPECT_TRUE(decode_child_of(world, entity, Bytes{1}, context));
    EXPECT_EQ(world.get<ChildOf>(entity)->parent, entity) << "a self link is kept as written";
}

}  // namespace
}  // namespace quillon_save
