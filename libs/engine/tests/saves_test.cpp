#include "quillon/saves.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillon::saves {
namespace {

using quillon_save::codecs::SaveCodecs;
using quillon_save::codecs::SaveRegistry;

struct Counter {
    static constexpr std::string_view type_path = "test::Counter";
    std::uint32_t value = 0;
    static constexpr auto save_fields() { return std::tuple{&Counter::value}; }
};

void register_first(SaveRegistry& registry) {
    quillon_save::codecs::register_typed_component<Counter>(registry, "test:first", 1, {});
}
void register_second(SaveRegistry& registry) {
    quillon_save::codecs::register_resource_codec(
        registry, "test:second", 1, {}, [](const quillon_ecs::World&) -> quillon_save::codecs::EncodeResult { return {}; },
        [](quillon_ecs::World&, quillon_save::ByteView, const quillon_save::LoadContext&)
            -> quillon_save::codecs::DecodeResult { return {}; });
}

std::vector<std::string> names(const SaveRegistry& registry) {
    std::vector<std::string> out;
    for (const auto& codec : registry.components) out.push_back(codec.name);
    for (const auto& codec : registry.resources) out.push_back(codec.name);
    return out;
}

TEST(Saves, CreationAppliesTheQueuedRegistrations) {
    quillon_ecs::World world;
    quillon_save::codecs::save_codecs_mut(world).push(register_first);
    quillon_save::codecs::save_codecs_mut(world).push(register_second);
    Saves& saves = saves_mut(world);
    EXPECT_EQ(names(saves.registry), (std::vector<std::string>{"test:first", "test:second"}));
    EXPECT_EQ(saves.registry.schema, 1u);
    EXPECT_TRUE(world.resource<SaveCodecs>().pending().empty());
    ASSERT_NE(saves.storage, nullptr);
    EXPECT_FALSE(saves.tracked);
    EXPECT_EQ(&saves_mut(world), &saves) << "one service per world";
}

TEST(Saves, LaterRegistrationsWaitForTheNextApply) {
    quillon_ecs::World world;
    saves_mut(world);
    quillon_save::codecs::save_codecs_mut(world).push(register_first);
    EXPECT_TRUE(names(world.resource<Saves>().registry).empty());
    const quillon_ecs::Tick before = world.increment_change_tick();
    apply_pending_save_codecs(world);
    EXPECT_EQ(names(world.resource<Saves>().registry), (std::vector<std::string>{"test:first"}));
    EXPECT_TRUE(world.resource<SaveCodecs>().pending().empty());
    EXPECT_TRUE(world.resource_ticks<Saves>()->is_changed(before, world.change_tick())) << "marked changed";
}

TEST(Saves, WithoutTheServiceQueuedRegistrationsAreDropped) {
    quillon_ecs::World world;
    quillon_save::codecs::save_codecs_mut(world).push(register_first);
    apply_pending_save_codecs(world);
    EXPECT_TRUE(world.resource<SaveCodecs>().pending().empty());
    EXPECT_FALSE(world.contains_resource<Saves>());
}

TEST(Saves, SchemaIsSetOnTheService) {
    quillon_ecs::World world;
    set_save_schema(world, 3);
    EXPECT_EQ(world.resource<Saves>().registry.schema, 3u);
}

}  // namespace
}  // namespace quillon::saves
