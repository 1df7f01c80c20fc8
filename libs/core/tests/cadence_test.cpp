/*
 * Checks when work tied to game time comes due: on a residue of the tick count, on a crossed
 * minute, hour or day, or on every tick. The periodic and boundary tests hand GameTime values
 * straight to cadence_due, so they need no running app. The last test goes through a whole app,
 * where one step turns a clock backlog into game ticks and a trace records which systems ran and
 * in what order. The hash values are pinned as well, because the residues of the periodic cadences
 * follow from them.
 */
#include "quillon_core/cadence.hpp"

#include "quillon_core/app.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using quillon_core::cadence::cadence_due;
using quillon_core::cadence::ClockBoundary;
using quillon_core::cadence::fnv1a_64;
using quillon_core::cadence::GameCadence;
using quillon_core::game_clock::GameTime;

// A changed hash would move keyed cadences to other ticks. The two-byte input passes its length
// explicitly because a plain C string would end at the zero byte.
TEST(Cadence, Fnv1aMatchesThePublishedValues) {
    EXPECT_EQ(fnv1a_64(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(fnv1a_64("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(fnv1a_64("foobar"), 0x85944171f73967e8ull);
    // Bytes above 0x7f enter as unsigned values.
    EXPECT_EQ(fnv1a_64(std::string_view("\xff\x00", 2)), 0x0a99a607b6f60beaull);
}

// The ticks among 1..20 on which a cadence is due, one tick of `step` seconds each.
std::vector<std::uint64_t> due_ticks(const GameCadence& cadence, std::uint32_t step) {
    std::vector<std::uint64_t> due;
    GameTime time;
    for (int i = 0; i < 20; ++i) {
        // Time moves before the question is asked, so the first tick tested is 1, not 0.
        time.advance(step);
        if (cadence_due(cadence, time)) due.push_back(time.tick);
    }
    return due;
}

TEST(Cadence, PeriodicCadencesRunOnTheirKeysResidue) {
    // "a" hashes to 6 mod 10, "foobar" and "grow_crops" to 8, "" to 7.
    EXPECT_EQ(due_ticks(GameCadence::Every(10, "a"), 60), (std::vector<std::uint64_t>{6, 16}));
    EXPECT_EQ(due_ticks(GameCadence::Every(10, "foobar"), 60), (std::vector<std::uint64_t>{8, 18}));
    EXPECT_EQ(due_ticks(GameCadence::Every(10, "grow_crops"), 60), (std::vector<std::uint64_t>{8, 18}));
    EXPECT_EQ(due_ticks(GameCadence::Every(10, ""), 60), (std::vector<std::uint64_t>{7, 17}));
    // With a period of 1 the only residue is 0, so the key makes no difference.
    EXPECT_EQ(due_ticks(GameCadence::Every(1, "any"), 60).size(), 20u);
    EXPECT_EQ(due_ticks(GameCadence::EveryTick{}, 60).size(), 20u);
    // A zero period has no residues, so it is refused on construction, before any tick is tested.
    EXPECT_THROW(GameCadence::Every(0, "a"), quillon::Panic);
}

// A boundary is crossed when seconds / period differs between the start of the step (seconds -
// last_step) and its end. For 126 with a step of 6, both 120 and 126 lie in minute 2, so the
// boundary at 120 belongs to the step that reached it. From 3000 to 10200 the hour goes from 0 to
// 2, which still gives a single true.
TEST(Cadence, BoundaryCadencesFollowTheCrossedPeriods) {
    struct Case {
        const char* name;
        GameCadence cadence;
        std::uint64_t seconds;
        std::uint32_t last_step;
        bool due;
    };
    const Case cases[] = {
        {"minute on a 60 s tick", GameCadence::OnBoundary{ClockBoundary::Minute}, 120, 60, true},
        {"minute inside a minute", GameCadence::OnBoundary{ClockBoundary::Minute}, 126, 6, false},
        {"hourly from 3540 to 3600", GameCadence::Hourly{}, 3600, 60, true},
        {"hourly from 3480 to 3540", GameCadence::Hourly{}, 3540, 60, false},
        {"hourly over two hours at once", GameCadence::Hourly{}, 10200, 7200, true},
        {"daily at 86400", GameCadence::Daily{}, 86400, 60, true},
        {"daily before it", GameCadence::Daily{}, 86340, 60, false},
        {"day boundary", GameCadence::OnBoundary{ClockBoundary::Day}, 172800, 60, true},
        {"hour boundary at 7200", GameCadence::OnBoundary{ClockBoundary::Hour}, 7200, 3600, true},
        // The first step from zero: crossed exactly when it reaches the period.
        {"first step short of an hour", GameCadence::Hourly{}, 3599, 3599, false},
        {"first step of one hour", GameCadence::Hourly{}, 3600, 3600, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The tick is the same in every case, so only seconds and last_step can change the answer.
        const GameTime time{.seconds = c.seconds, .tick = 1, .last_step = c.last_step};
        EXPECT_EQ(cadence_due(c.cadence, time), c.due);
    }
}

TEST(Cadence, GameSystemsAddedTogetherShareOneAnswerPerTick) {
    using quillon_core::app::App;
    using quillon_core::app::CoreSchedule;
    App app = quillon_core::test::make_app();
    quillon_core::game_clock::GameClockConfig config;
    config.tick_game_seconds = 1200;  // an hour every third tick
    ASSERT_TRUE(app.configure_game_time(config));
    quillon_core::test::Trace trace;
    app.add_game_system(quillon_ecs::systems(trace.system("hourly a"), trace.system("hourly b")),
                        GameCadence::Hourly{});
    app.add_game_system(trace.system("every"), GameCadence::EveryTick{});
    app.add_systems(CoreSchedule::GameTickEnd, quillon_ecs::system("tick", [&trace](quillon_ecs::World& world) {
                        trace.runs.push_back("end of tick " + std::to_string(world.resource<GameTime>().tick));
                    }));
    auto& clock = app.world().resource_mut<quillon_core::game_clock::GameClock>();
    // The backlog is worth exactly four ticks and is priced after the configuration is in place,
    // so a step of zero real time still runs four game ticks.
    clock.backlog = 4 * clock.step_cost();
    app.step(quillon_core::Duration());
    // Tick 3 goes from 2400 to 3600 seconds and crosses the hour; tick 4 ends at 4800 and does
    // not. Both hourly systems must run in that one tick, in the order they were added.
    EXPECT_EQ(trace.runs, (std::vector<std::string>{"every", "end of tick 1", "every", "end of tick 2", "hourly a",
                                                    "hourly b", "every", "end of tick 3", "every", "end of tick 4"}));
}

}  // namespace
