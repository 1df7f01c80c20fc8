// `collect_engine_registry`: the engine plugins' definition types, fresh on every call.
#include "quillon/engine_registry.hpp"

#include <algorithm>
#include <filesystem>
#include <iterator>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Stands for a type outside the engine's set, so its name can mark one registry as changed.
struct GameThing {
    [[maybe_unused]] static constexpr std::string_view type_path = "game::Thing";
};

// Copies the names, so a list taken earlier stays as it was when the registry later grows. Lists
// compare equal only if their order matches too.
std::vector<std::string> names(const quillon_defs::registry::ComponentRegistry& registry) {
    std::vector<std::string> out;
    for (const auto& [name, entry] : registry.entries()) out.push_back(name);
    return out;
}

TEST(CollectEngineRegistry, EveryCallReturnsTheSameFreshRegistry) {
    auto first = quillon::content::collect_engine_registry();
    ASSERT_TRUE(first) << first.error()->display();
    const std::vector<std::string> engine = names(*first);
    for (const char* name : {"Transform2d", "SceneDef", "ActionDef", "FontDef", "TileSet", "Collider", "SoundDef"}) {
        EXPECT_NE(std::find(engine.begin(), engine.end(), name), engine.end()) << name;
    }
    // Changes the first registry only: if calls shared state, "GameThing" would turn up in the
    // second list and break the final comparison.
    ASSERT_TRUE(first->add("GameThing", nullptr, quillon_ecs::type_id<GameThing>(), "game::Thing"));
    auto second = quillon::content::collect_engine_registry();
    ASSERT_TRUE(second);
    EXPECT_EQ(names(*second), engine);
}

// Linux lists one directory entry per live thread of the process here.
std::size_t thread_count() {
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

TEST(CollectEngineRegistry, TheThrowawayApplicationsThreadsAreJoined) {
    // Threads that a first call starts and keeps count in the baseline; one leaked per later call
    // would give before + 3.
    ASSERT_TRUE(quillon::content::collect_engine_registry());
    const std::size_t before = thread_count();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(quillon::content::collect_engine_registry());
    EXPECT_EQ(thread_count(), before);
}

}  // namespace
