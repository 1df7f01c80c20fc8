// Loading the same save again and again in one process, as a player who quick-loads or a
// replay that rolls back does, keeps the memory where it was: after the first 500 loads
// neither the world's removal records nor the process's resident size grow any more.
#include "quillon_demo/saves.hpp"
#include "quillon_demo/scene_state.hpp"

#include "demo_mods_fixture.hpp"

#include "quillon_test/sanitizers.hpp"
#include "quillon_test/temp_tree.hpp"

#include <quillon/saves.hpp>
#include <quillon_debug/console.hpp>
#include <quillon_input/state/input.hpp>
#include <quillon_script/index.hpp>
#include <quillon_vfs/user_storage.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <functional>
#include <string_view>

namespace {

using namespace quillon_demo;
using quillon_demo::testing::BuiltDemo;

void console_line(quillon_ecs::World& world, std::string_view line) {
    auto console = world.remove_resource<quillon_debug::console::DevConsole>();
    ASSERT_TRUE(console.has_value());
    auto outcome = console->execute(world, line);
    world.insert_resource(std::move(*console));
    ASSERT_TRUE(outcome);
    ASSERT_TRUE(outcome->reply.ok) << line;
}

// The process's resident size in bytes, as the kernel counts it.
std::size_t resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t total = 0;
    std::size_t resident = 0;
    statm >> total >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

TEST(RepeatedLoads, TwoThousandLoadsKeepTheMemoryOfTheFirstFiveHundred) {
    // The address sanitizer keeps freed blocks in quarantine, so the resident size grows
    // with what was freed; its leak checker covers this run's allocations instead.
    if (quillon_test::UNDER_ADDRESS_SANITIZER) GTEST_SKIP() << "resident size includes the sanitizer's quarantine";
    struct Case {
        std::string_view way;
        std::function<void(BuiltDemo&)> load;
    };
    const Case cases[] = {
        // The quick load pauses the game, so the scripts that read the world stop running.
        {"quick load key",
         [](BuiltDemo& demo) {
             demo.press(quillon_input::mapping::Key::F9);
             ASSERT_THAT(demo.world().resource<saves::Saves>().status, ::testing::StartsWith("Loaded "));
         }},
        {"console",
         [](BuiltDemo& demo) {
             console_line(demo.world(), "load quick");
             demo.frame();
         }},
    };
    constexpr int LOADS = 2000;
    constexpr int SETTLED = 500;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        DemoOptions options;
        options.sprites = 500;
        options.scene = scenes::Scene::Sprites;
        BuiltDemo demo(options);
        auto& world = demo.world();
        quillon_test::TempDir slots;
        quillon::saves::Saves::set_storage(world, std::make_shared<quillon_vfs::DiskUserStorage>(slots.path()));
        // Long enough for the stage hint script to have read the world once.
        for (int i = 0; i < 60 && !world.contains_resource<quillon_script::index::SaveIdIndex>(); ++i) demo.frame();
        ASSERT_TRUE(world.contains_resource<quillon_script::index::SaveIdIndex>());
        demo.press(quillon_input::mapping::Key::F5);

        std::size_t most_records = 0;
        std::size_t settled_resident = 0;
        for (int load = 1; load <= LOADS; ++load) {
            ASSERT_NO_FATAL_FAILURE(c.load(demo)) << "load " << load;
            const std::size_t records = world.removal_records_held();
            if (load <= SETTLED) {
                most_records = std::max(most_records, records);
                if (load == SETTLED) settled_resident = resident_bytes();
            } else {
                // The records are trimmed from time to time, so their count swings a little.
                ASSERT_LE(records, most_records + most_records / 2) << "after load " << load;
            }
        }
        // Each load replaces about 500 entities: 16 bytes kept per entity and load would be
        // 1,500 * 500 * 16 = 12 MB. (The mixer's commands of each load, 336 bytes, are
        // checked with the mixer.)
        EXPECT_LE(resident_bytes(), settled_resident + 1024 * 1024);
    }
}

}  // namespace
