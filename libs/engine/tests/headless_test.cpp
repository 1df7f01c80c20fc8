// The headless run: the tick target, exit requests at each point of the frame, start-up
// once, the exact stall rule and the seed that replaces the configuration's.
#include "quillon/headless.hpp"

#include "test_game.hpp"

#include "quillon_test/temp_tree.hpp"

#include <quillon/saves.hpp>
#include <quillon_vfs/user_storage.hpp>

#include <quillon_core/app.hpp>
#include <quillon_core/game_clock.hpp>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using quillon::runtime::HeadlessConfig;
using quillon::runtime::run_headless;
using quillon::runtime::RunError;
using quillon::runtime::testing::probed_game;
using quillon::runtime::testing::TestGame;
using quillon_core::Duration;
using quillon_core::app::App;
using quillon_core::app::CoreSchedule;
using quillon_core::time::FrameTime;
using quillon_core::time::SimulationTime;
using quillon_ecs::World;

using Built = quillon::Expected<void, RunError>;

// How often each part of the frame ran, kept outside the App so that a failed run,
// which releases it, can still be inspected.
struct Runs {
    int startup = 0;
    int frame_start = 0;
    int fixed_update = 0;
    int update = 0;
    int game_ticks = 0;
    int drivers = 0;
    int render = 0;
};

// Adds a counting system to every schedule the frame runs, and a counting frame driver.
void count_runs(App& app, const std::shared_ptr<Runs>& runs) {
    const auto add = [&](CoreSchedule schedule, int Runs::*counter) {
        app.add_systems(schedule, quillon_ecs::system("count", [runs, counter](World&) { ++((*runs).*counter); }));
    };
    add(CoreSchedule::Startup, &Runs::startup);
    add(CoreSchedule::FrameStart, &Runs::frame_start);
    add(CoreSchedule::FixedUpdate, &Runs::fixed_update);
    add(CoreSchedule::Update, &Runs::update);
    add(CoreSchedule::GameTick, &Runs::game_ticks);
    add(CoreSchedule::Render, &Runs::render);
    app.add_frame_driver([runs](World&) { ++runs->drivers; });
}

std::uint64_t frame_of(const World& world) { return world.resource<FrameTime>().frame; }
void request_exit(World& world) { world.resource_mut<quillon_core::app::ExitRequested>().value = true; }

std::string error_text(const quillon::Expected<App, RunError>& result) {
    return result ? "" : result.error().display();
}

TEST(RunHeadless, RunsUntilTheTickTarget) {
    struct Case {
        std::uint64_t ticks;
        int frames;
    };
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{120, 120}}) {
        auto runs = std::make_shared<Runs>();
        auto [game, probe] = probed_game([runs](App& app) -> Built {
            count_runs(app, runs);
            return {};
        });
        auto app = run_headless(std::move(game), HeadlessConfig{.ticks = c.ticks});
        ASSERT_TRUE(app.has_value()) << error_text(app);
        EXPECT_EQ(app->world().resource<SimulationTime>().tick, c.ticks);
        EXPECT_EQ(frame_of(app->world()), static_cast<std::uint64_t>(c.frames));
        // Start-up runs once, with the first frame: not at all when no frame runs.
        EXPECT_EQ(runs->startup, c.frames > 0 ? 1 : 0) << c.ticks;
        EXPECT_EQ(app->startup_ran(), c.frames > 0) << c.ticks;
        EXPECT_EQ(runs->update, c.frames) << c.ticks;
        EXPECT_EQ(runs->drivers, c.frames) << c.ticks;
        EXPECT_EQ(runs->render, c.frames) << c.ticks;
        EXPECT_TRUE(probe->released);
    }
}

TEST(RunHeadless, EndsAfterTheFrameThatRequestsExit) {
    // Exit is requested at frame 3 (at start-up for Startup); the run returns the App at
    // the next frame's first test, the rest of the frame skipped as the App skips it.
    struct Case {
        const char* where;
        CoreSchedule schedule;
        bool in_driver;
        std::uint64_t tick;
        Runs runs;
    };
    const std::vector<Case> cases = {
        {"Startup", CoreSchedule::Startup, false, 0, {1, 0, 0, 0, 0, 0, 0}},
        {"FrameStart", CoreSchedule::FrameStart, false, 2, {1, 3, 2, 2, 0, 2, 2}},
        {"FixedUpdate", CoreSchedule::FixedUpdate, false, 3, {1, 3, 3, 2, 0, 2, 2}},
        {"Update", CoreSchedule::Update, false, 3, {1, 3, 3, 3, 0, 2, 2}},
        {"GameTick", CoreSchedule::GameTick, false, 3, {1, 3, 3, 3, 1, 2, 2}},
        {"a frame driver", CoreSchedule::Render, true, 3, {1, 3, 3, 3, 0, 3, 3}},
        {"Render", CoreSchedule::Render, false, 3, {1, 3, 3, 3, 0, 3, 3}},
    };
    for (const Case& c : cases) {
        auto runs = std::make_shared<Runs>();
        auto [game, probe] = probed_game([runs, &c](App& app) -> Built {
            if (c.schedule == CoreSchedule::GameTick) {
                // 18 game seconds at 360 a second: a game tick every third frame.
                quillon_core::game_clock::GameClockConfig clock;
                clock.tick_game_seconds = 18;
                if (auto configured = app.configure_game_time(clock); !configured) {
                    return quillon::unexpected(RunError(RunError::InvalidConfig{std::string(configured.error())}));
                }
            }
            count_runs(app, runs);
            const bool at_start = c.schedule == CoreSchedule::Startup;
            const auto maybe_exit = [at_start](World& world) {
                if (at_start || frame_of(world) == 3) request_exit(world);
            };
            if (c.in_driver) {
                app.add_frame_driver(maybe_exit);
            } else {
                app.add_systems(c.schedule, quillon_ecs::system("exit", maybe_exit));
            }
            return {};
        });
        auto app = run_headless(std::move(game), HeadlessConfig{.ticks = 1000});
        ASSERT_TRUE(app.has_value()) << c.where << ": " << error_text(app);
        EXPECT_EQ(app->world().resource<SimulationTime>().tick, c.tick) << c.where;
        const Runs& r = *runs;
        const Runs& e = c.runs;
        EXPECT_EQ(
            std::vector<int>({r.startup, r.frame_start, r.fixed_update, r.update, r.game_ticks, r.drivers, r.render}),
            std::vector<int>({e.startup, e.frame_start, e.fixed_update, e.update, e.game_ticks, e.drivers, e.render}))
            << c.where;
    }
}

TEST(RunHeadless, FailsOnTheSixHundredthFrameInARowWithoutATick) {
    // The frame time is clamped to 1 ns, so a fixed step of N ns takes one tick every N
    // frames: 599 frames without a tick pass, the 600th fails.
    struct Case {
        std::uint64_t fixed_step_nanos;
        std::uint64_t exit_at_frame;  // 0: never
        std::string error;
        std::uint64_t frames;
    };
    const std::vector<Case> cases = {
        {600, 0, "", 1800},
        {601, 0, "headless run stalled: sim tick 0 of 3", 600},
        {601, 599, "", 599},
        // The stall test comes before the next exit test.
        {601, 600, "headless run stalled: sim tick 0 of 3", 600},
    };
    for (const Case& c : cases) {
        std::uint64_t frames = 0;
        auto [game, probe] = probed_game([&frames, &c](App& app) -> Built {
            app.add_frame_driver([&frames, &c](World& world) {
                frames = frame_of(world);
                if (frames == c.exit_at_frame) request_exit(world);
            });
            return {};
        });
        HeadlessConfig config{.ticks = 3};
        config.simulation.fixed_step = Duration::from_nanos(c.fixed_step_nanos);
        config.simulation.max_frame_delta = Duration(0, 1);
        auto app = run_headless(std::move(game), config);
        EXPECT_EQ(error_text(app), c.error) << c.fixed_step_nanos << " " << c.exit_at_frame;
        EXPECT_EQ(frames, c.frames) << c.fixed_step_nanos << " " << c.exit_at_frame;
        if (!app) {
            EXPECT_EQ(app.error().debug(), "Stalled(tick: 0, target: 3)");
        }
    }
}

TEST(RunHeadless, AClockPausedWithScaledStepsFreezesTheTickAndStalls) {
    std::uint64_t frames = 0;
    auto [game, probe] = probed_game([&frames](App& app) -> Built {
        EXPECT_TRUE(app.configure_game_time({}).has_value());
        // Pause after the fifth frame's step: from the sixth frame on no tick is taken.
        app.add_frame_driver([&frames](World& world) {
            frames = frame_of(world);
            if (frames == 5) world.resource_mut<quillon_core::game_clock::GameClock>().paused = true;
        });
        return {};
    });
    HeadlessConfig config{.ticks = 1000};
    config.simulation.scale_steps_by_clock = true;
    auto app = run_headless(std::move(game), config);
    EXPECT_EQ(error_text(app), "headless run stalled: sim tick 5 of 1000");
    EXPECT_EQ(frames, 605u);
}

TEST(RunHeadless, WithoutTheStallRuleAPausedClockRunsUntilExitIsRequested) {
    std::uint64_t frames = 0;
    auto [game, probe] = probed_game([&frames](App& app) -> Built {
        EXPECT_TRUE(app.configure_game_time({}).has_value());
        app.add_frame_driver([&frames](World& world) {
            frames = frame_of(world);
            if (frames == 5) world.resource_mut<quillon_core::game_clock::GameClock>().paused = true;
            if (frames == 2000) request_exit(world);
        });
        return {};
    });
    HeadlessConfig config{.ticks = 1000, .stop_on_stall = false};
    config.simulation.scale_steps_by_clock = true;
    auto app = run_headless(std::move(game), config);
    ASSERT_TRUE(app.has_value()) << error_text(app);
    EXPECT_EQ(frames, 2000u);
    EXPECT_EQ(app->world().resource<SimulationTime>().tick, 5u);
}

TEST(RunHeadless, TheSeedTakesTheConfigurationsPlace) {
    auto [game, probe] = probed_game();
    HeadlessConfig config{.ticks = 2, .seed = 9};
    config.simulation.seed = 5;
    config.simulation.max_steps_per_frame = 4;
    config.simulation.fixed_step = Duration::from_millis(10);
    auto app = run_headless(std::move(game), config);
    ASSERT_TRUE(app.has_value()) << error_text(app);
    quillon_core::time::SimulationConfig expected = config.simulation;
    expected.seed = 9;
    EXPECT_EQ(probe->config, expected);
    EXPECT_EQ(app->config(), expected);
    // Each frame advanced by exactly the configured fixed step.
    EXPECT_EQ(app->world().resource<FrameTime>().elapsed, Duration::from_millis(20));
}

TEST(RunHeadless, ABuildFailureIsReturnedUnchanged) {
    auto [game, probe] = probed_game();
    HeadlessConfig config{.ticks = 10};
    config.simulation.max_frame_delta = Duration();
    auto app = run_headless(std::move(game), config);
    ASSERT_FALSE(app.has_value());
    EXPECT_EQ(app.error().debug(), "InvalidConfig(\"max_frame_delta must be greater than zero\")");
    EXPECT_TRUE(probe->released);
}

TEST(RunHeadless, AWorldWithoutSimulationTimeStopsTheProgram) {
    auto [game, probe] = probed_game([](App& app) -> Built {
        app.world().remove_resource<SimulationTime>();
        return {};
    });
    try {
        (void)run_headless(std::move(game), HeadlessConfig{.ticks = 1});
        ADD_FAILURE() << "no panic";
    } catch (const quillon::Panic& panic) {
        EXPECT_STREQ(panic.what(), "Resource does not exist: quillon_core::time::SimulationTime");
    }
}

// By default the system ends a process whose write goes past its file-size limit (with
// SIGXFSZ). A run ignores that signal, so a save over the limit fails with the system's
// text, leaves no temporary file, and the run goes on: here to a second save, made once the
// limit is lifted, and to its last tick. The child starts from the signal's default.
TEST(RunHeadless, ASaveOverTheFileSizeLimitFailsAndTheRunGoesOn) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto run = [] {
        const quillon_test::TempDir dir;
        std::signal(SIGXFSZ, SIG_DFL);
        rlimit unlimited{};
        ::getrlimit(RLIMIT_FSIZE, &unlimited);
        rlimit lowered = unlimited;
        lowered.rlim_cur = 100;  // less than any save's header
        ::setrlimit(RLIMIT_FSIZE, &lowered);
        auto reports = std::make_shared<std::vector<std::string>>();
        auto [game, probe] = probed_game([&](App& app) -> Built {
            quillon::saves::Saves::set_storage(app.world(), std::make_shared<quillon_vfs::DiskUserStorage>(dir.path()));
            app.add_systems(CoreSchedule::FixedUpdate, quillon_ecs::system("save", [reports, unlimited](World& world) {
                                if (reports->size() == 2) return;
                                auto saved = quillon::saves::save_world_to_slot(world, "quick");
                                reports->push_back(saved ? *saved : saved.error().display());
                                ::setrlimit(RLIMIT_FSIZE, &unlimited);
                            }));
            return {};
        });
        auto app = run_headless(std::move(game), HeadlessConfig{.ticks = 10});
        for (const std::string& report : *reports) std::fprintf(stderr, "%s\n", report.c_str());
        if (app)
            std::fprintf(stderr, "ran %llu ticks\n",
                         static_cast<unsigned long long>(app->world().resource<SimulationTime>().tick));
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            std::fprintf(stderr, "left %s\n", entry.path().filename().c_str());
        }
        std::exit(app ? 0 : 1);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0),
                "^save io error: storage 'quick.qsav': File too large\n"
                "Saved 'quick' at tick [0-9]+ \\([0-9]+ bytes\\)\n"
                "ran 10 ticks\n"
                "left quick.qsav\n$");
}

}  // namespace
