/*
 * Tests timers first as plain values and then as driven by the systems of a World. The value tests
 * cover timer_duration_ticks, which turns a duration into clock units, and advance_timer, which
 * starts a timer on its first call and reports finishes on later ones. The TimerSystems fixture
 * moves the time resources by hand, runs advance_timers or advance_visual_timers after each move,
 * and collects the TimerFinished events through an observer. Since the first run after a spawn
 * only starts a timer, a one-tick timer needs two steps to finish. The last test runs in a child
 * process because it checks a warning given once per process.
 */
#include "quillon_core/timers.hpp"

#include "quillon_core/game_clock.hpp"
#include "quillon_core/time.hpp"

#include "quillon_ecs/ecs.hpp"

#include <quillon_base/log.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using quillon_core::Duration;
using quillon_core::game_clock::ClockMode;
using quillon_core::game_clock::GameClock;
using quillon_core::game_clock::GameTime;
using quillon_core::time::FrameTime;
using quillon_core::time::SimulationTime;
using quillon_ecs::Entity;
using quillon_ecs::World;
using namespace quillon_core::timers;

constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();
constexpr double SIXTIETH = 16'666'667e-9;  // the engine's fixed step in seconds

TEST(TimerDuration, ResolvesToClockUnits) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        TimerDuration duration;
        TimerClock clock;
        double unit;
        std::uint64_t expected;
    };
    // Ticks ignore the unit and are only raised to at least 1. Simulation and Game seconds are
    // divided by the unit and rounded, so 90 s at 60 s per unit is 1.5 and becomes 2. Visual
    // seconds ignore the unit and become nanoseconds. Negative and non-finite seconds give 1,
    // while a result too large for 64 bits, such as 2e10 s in nanoseconds, gives U64_MAX.
    const Case cases[] = {
        {Ticks{0}, TimerClock::Simulation, SIXTIETH, 1},
        {Ticks{5}, TimerClock::Game, 60.0, 5},
        {Ticks{7}, TimerClock::Visual, 0.0, 7},
        {Seconds{1.0}, TimerClock::Simulation, SIXTIETH, 60},
        {Seconds{0.5}, TimerClock::Simulation, SIXTIETH, 30},
        {Seconds{0.0125}, TimerClock::Simulation, SIXTIETH, 1},  // 0.75 rounds to 1
        {Seconds{0.001}, TimerClock::Simulation, SIXTIETH, 1},   // rounds to 0, raised to 1
        {Seconds{0.0}, TimerClock::Simulation, SIXTIETH, 1},
        {Seconds{-3.0}, TimerClock::Simulation, SIXTIETH, 1},
        {Seconds{nan}, TimerClock::Simulation, SIXTIETH, 1},
        {Seconds{inf}, TimerClock::Simulation, SIXTIETH, 1},
        {Seconds{1e30}, TimerClock::Simulation, SIXTIETH, U64_MAX},
        {Seconds{90.0}, TimerClock::Game, 60.0, 2},  // 1.5 rounds away from zero
        {Seconds{90.0}, TimerClock::Game, 6.0, 15},
        {Seconds{1.0}, TimerClock::Simulation, 0.0, U64_MAX},  // unit raised to the smallest normal
        {Seconds{1.0}, TimerClock::Simulation, nan, U64_MAX},
        {Seconds{0.5}, TimerClock::Visual, SIXTIETH, 500'000'000},
        {Seconds{0.25}, TimerClock::Visual, SIXTIETH, 250'000'000},
        {Seconds{1e-9}, TimerClock::Visual, SIXTIETH, 1},
        {Seconds{0.4e-9}, TimerClock::Visual, SIXTIETH, 1},
        {Seconds{2e10}, TimerClock::Visual, SIXTIETH, U64_MAX},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(timer_duration_ticks(c.duration, c.clock, c.unit), c.expected)
            << "clock " << int(c.clock) << " unit " << c.unit << " duration index " << c.duration.index();
    }
}

TEST(AdvanceTimer, NewTimerStartsWithoutFinishing) {
    Timer timer = Timer::once(TimerClock::Simulation, Ticks{3});
    // The first call resolves the duration and takes the current time, 10, as the start. Time
    // before that does not count, so the finish is due at 10 + 3 = 13 and not at 12.
    EXPECT_EQ(advance_timer(timer, 10, SIXTIETH), 0u);
    EXPECT_EQ(timer.duration_units, 3u);
    EXPECT_EQ(timer.started_at, 10u);
    EXPECT_EQ(advance_timer(timer, 12, SIXTIETH), 0u);
    EXPECT_EQ(timer.elapsed_units, 2u);
    EXPECT_EQ(advance_timer(timer, 13, SIXTIETH), 1u);
    EXPECT_EQ(timer.elapsed_units, 3u);
}

TEST(AdvanceTimer, RepeatingTimerCatchesUpAndKeepsItsPhase) {
    struct Case {
        std::uint64_t duration;
        std::uint64_t now;
        std::uint64_t finishes;
        std::uint64_t started_at;
        std::uint64_t elapsed;
    };
    // The finishes are the whole periods since the start, and the start moves by those periods
    // instead of jumping to the current time. With period 2 at time 5 there are 5 / 2 = 2
    // finishes, the start becomes 4 and 1 unit is left over. With period 7 at 10,000 the start
    // moves by 1,428 periods to 9,996, although fewer finishes are reported.
    const Case cases[] = {
        {2, 5, 2, 4, 1},
        {10, 35, 3, 30, 5},
        {10, 9, 0, 0, 9},
        {10, 10, 1, 10, 0},
        // Far behind: the finishes are capped, the start still moves by every period.
        {7, 10'000, MAX_FINISHES_PER_RUN, 9'996, 4},
        {1, 16'666'667, MAX_FINISHES_PER_RUN, 16'666'667, 0},
        {1, U64_MAX, MAX_FINISHES_PER_RUN, U64_MAX, 0},
    };
    for (const Case& c : cases) {
        Timer timer = Timer::every(TimerClock::Simulation, Ticks{c.duration});
        // The resolved duration and the start are set by hand so that the timer is already running
        // from 0. Otherwise the first advance would only start it and report nothing.
        timer.duration_units = c.duration;
        timer.started_at = 0;
        EXPECT_EQ(advance_timer(timer, c.now, SIXTIETH), c.finishes) << c.duration << " " << c.now;
        EXPECT_EQ(timer.started_at, c.started_at) << c.duration << " " << c.now;
        EXPECT_EQ(timer.elapsed_units, c.elapsed) << c.duration << " " << c.now;
    }
}

TEST(AdvanceTimer, AStoppedOrRewoundTimerDoesNotFinish) {
    // A resolved duration without a start marks a stopped timer; a new one still has 0 duration
    // units. Advancing must clear the stale elapsed value but not start the timer again.
    Timer stopped = Timer::once(TimerClock::Simulation, Ticks{1});
    stopped.duration_units = 1;
    stopped.elapsed_units = 9;
    EXPECT_EQ(advance_timer(stopped, 1'000, SIXTIETH), 0u);
    EXPECT_EQ(stopped.elapsed_units, 0u);
    EXPECT_FALSE(stopped.started_at);

    // The clock reads 40, before the start at 100. An unsigned 40 - 100 would wrap to a huge
    // elapsed time and finish the timer at once, so the elapsed time has to be held at 0.
    Timer rewound = Timer::once(TimerClock::Simulation, Ticks{5});
    rewound.duration_units = 5;
    rewound.started_at = 100;
    EXPECT_EQ(advance_timer(rewound, 40, SIXTIETH), 0u);
    EXPECT_EQ(rewound.elapsed_units, 0u);
}

// A world with the time resources the timer systems read, and an observer that records
// every finish together with what the world looked like at that moment.
class TimerSystems : public testing::Test {
protected:
    // Presence is captured while the observer runs, because looking at the world after the step
    // could not show whether a timer was removed before or after its event went out.
    struct Seen {
        TimerFinished event;
        bool component_present;
        bool named_present;
    };

    void SetUp() override {
        world.insert_resource(SimulationTime{.tick = 0, .step = Duration::from_nanos(16'666'667), .elapsed = {}});
        world.insert_resource(FrameTime{});
        world.add_observer<TimerFinished>("record", [this](World& w, const quillon_ecs::Trigger<TimerFinished>& t) {
            const Timers* timers = w.get_resource<Timers>();
            // The short-circuit order matters: an event may carry no entity or no name, and some
            // tests have no Timers resource, so each is checked before it is dereferenced.
            seen.push_back(Seen{t.event, t.event.entity && w.has<Timer>(*t.event.entity),
                                t.event.name && timers && timers->get(*t.event.name)});
        });
    }
    // Runs the system after every single tick. Adding all ticks first would let a new timer start
    // at the last one and never finish within the call.
    void step_simulation(std::uint64_t ticks = 1) {
        for (std::uint64_t i = 0; i < ticks; ++i) {
            world.resource_mut<SimulationTime>().tick += 1;
            advance_timers(world);
        }
    }
    // The elapsed time grows before the system runs, so a timer that starts in this call starts at
    // the end of the frame's delta.
    void step_frame(Duration delta) {
        FrameTime& frame = world.resource_mut<FrameTime>();
        frame.frame += 1;
        frame.delta = delta;
        frame.elapsed = frame.elapsed.saturating_add(delta);
        advance_visual_timers(world);
    }
    std::vector<TimerFinished> events() const {
        std::vector<TimerFinished> out;
        for (const Seen& s : seen) out.push_back(s.event);
        return out;
    }

    World world;
    std::vector<Seen> seen;
};

TEST_F(TimerSystems, FinishesAreDeliveredComponentsByEntityThenNamedByName) {
    world.insert_resource(Timers{});
    const Entity first_spawned = world.spawn(Timer::once(TimerClock::Simulation, Ticks{2}));
    const Entity second_spawned = world.spawn(Timer::every(TimerClock::Simulation, Ticks{1}));
    // Inserted as "b" before "a", so that delivery by name cannot be mistaken for delivery by
    // insertion.
    world.resource_mut<Timers>().insert("b", Timer::once(TimerClock::Simulation, Ticks{2}));
    world.resource_mut<Timers>().insert("a", Timer::every(TimerClock::Simulation, Ticks{2}));
    // The expected list rests on this order. It is the reverse of the spawn order, which tells
    // sorting by entity apart from sorting by age.
    ASSERT_LT(second_spawned, first_spawned);  // later slots order first

    step_simulation();  // resolves and starts everything at tick 1
    EXPECT_TRUE(seen.empty());
    step_simulation();  // tick 2: only the one-tick timer
    step_simulation();  // tick 3: everything
    // All timers start at tick 1. The one-tick timer finishes at ticks 2 and 3, which gives the
    // first two entries, and the two-tick timers finish at 1 + 2 = 3.
    const std::vector<TimerFinished> expected = {
        {std::nullopt, second_spawned},
        {std::nullopt, second_spawned},
        {std::nullopt, first_spawned},
        {"a", std::nullopt},
        {"b", std::nullopt},
    };
    EXPECT_EQ(events(), expected);
}

TEST_F(TimerSystems, ObserversSeeOneShotTimersGoneAndRepeatingOnesRestarted) {
    world.insert_resource(Timers{});
    const Entity once = world.spawn(Timer::once(TimerClock::Simulation, Ticks{1}));
    const Entity repeating = world.spawn(Timer::every(TimerClock::Simulation, Ticks{1}));
    world.resource_mut<Timers>().insert("once", Timer::once(TimerClock::Simulation, Ticks{1}));
    world.resource_mut<Timers>().insert("again", Timer::every(TimerClock::Simulation, Ticks{1}));
    step_simulation(2);
    ASSERT_EQ(seen.size(), 4u);
    // One event carries either an entity or a name, so at most one of the two flags can be set. A
    // one-shot timer must already be gone when its observer runs, while a repeating one must still
    // be there.
    for (const Seen& s : seen) {
        const bool one_shot = s.event.entity == once || s.event.name == std::optional<std::string>("once");
        EXPECT_EQ(s.component_present || s.named_present, !one_shot);
    }
    EXPECT_FALSE(world.has<Timer>(once));
    // Started at tick 1 and finished at tick 2, the repeating timer begins its next period at 2.
    EXPECT_EQ(world.get<Timer>(repeating)->started_at, 2u);
    EXPECT_EQ(world.resource<Timers>().get("once"), nullptr);
    EXPECT_EQ(world.resource<Timers>().get("again")->started_at, 2u);
}

TEST_F(TimerSystems, EachSystemHandlesOnlyItsClocksAndWorksWithoutTimers) {
    // No Timers resource is inserted in this test, so both systems have to manage with component
    // timers alone.
    const Entity sim = world.spawn(Timer::once(TimerClock::Simulation, Ticks{1}));
    const Entity visual = world.spawn(Timer::once(TimerClock::Visual, Ticks{2}));
    step_frame(Duration::from_millis(16));  // resolves the visual timer only
    EXPECT_EQ(world.get<Timer>(sim)->duration_units, 0u);
    // Visual ticks count frames, not time. The start is frame 1, and the two frames at the end of
    // the test reach 1 + 2 = 3.
    EXPECT_EQ(world.get<Timer>(visual)->started_at, 1u);
    step_simulation(2);
    EXPECT_EQ(events(), (std::vector<TimerFinished>{{std::nullopt, sim}}));
    step_frame(Duration::from_millis(16));
    step_frame(Duration::from_millis(16));
    EXPECT_EQ(events(), (std::vector<TimerFinished>{{std::nullopt, sim}, {std::nullopt, visual}}));
}

TEST_F(TimerSystems, VisualSecondsCountRealNanoseconds) {
    const Entity half = world.spawn(Timer::once(TimerClock::Visual, Seconds{0.5}));
    step_frame(Duration::from_millis(100));  // starts at 100 ms
    // Four more frames bring the clock to 500 ms, which is only 400 ms after the start.
    for (int i = 0; i < 4; ++i) step_frame(Duration::from_millis(100));
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(world.get<Timer>(half)->elapsed_units, 400'000'000u);
    step_frame(Duration::from_millis(100));
    EXPECT_EQ(events(), (std::vector<TimerFinished>{{std::nullopt, half}}));
}

TEST_F(TimerSystems, ANanosecondRepeatingVisualTimerIsBoundedPerFrame) {
    const Entity fast = world.spawn(Timer::every(TimerClock::Visual, Seconds{1e-9}));
    step_frame(Duration::from_nanos(5));
    step_frame(Duration::from_nanos(16'666'667));
    // The clock goes from 5 ns to 16,666,672 ns, which is 16,666,667 periods of 1 ns, but one run
    // delivers no more than the cap.
    EXPECT_EQ(seen.size(), MAX_FINISHES_PER_RUN);
    const Timer& timer = *world.get<Timer>(fast);
    EXPECT_EQ(timer.duration_units, 1u);
    EXPECT_EQ(timer.started_at, 16'666'672u);  // every period consumed, none owed
    EXPECT_EQ(timer.elapsed_units, 0u);
    seen.clear();
    // Three more nanoseconds give exactly three finishes, which shows that those above the cap
    // were dropped and not carried over.
    step_frame(Duration::from_nanos(3));
    EXPECT_EQ(seen.size(), 3u);
}

TEST_F(TimerSystems, GameTimersCountGameStepsAndConvertSecondsByTheClocksMode) {
    world.insert_resource(GameTime{});
    // Without a GameClock, seconds are converted with the fixed step.
    const Entity by_step = world.spawn(Timer::once(TimerClock::Game, Seconds{0.5}));
    auto clock = GameClock::create({});
    ASSERT_TRUE(clock);
    step_simulation();
    // 0.5 s divided by the fixed step of about 16.7 ms is 30 units.
    EXPECT_EQ(world.get<Timer>(by_step)->duration_units, 30u);

    world.insert_resource(std::move(*clock));
    const Entity strategic = world.spawn(Timer::once(TimerClock::Game, Seconds{90.0}));
    step_simulation();
    // The strategic timer was resolved in the step before, so the new mode can affect only timers
    // resolved from now on. The same 90 s gives 2 units before the switch and 15 after it.
    world.resource_mut<GameClock>().mode = ClockMode::Tactical;
    const Entity tactical = world.spawn(Timer::once(TimerClock::Game, Seconds{90.0}));
    step_simulation();
    EXPECT_EQ(world.get<Timer>(strategic)->duration_units, 2u);  // unchanged by the switch
    EXPECT_EQ(world.get<Timer>(tactical)->duration_units, 15u);

    // Simulation steps alone do not move game timers.
    step_simulation(10);
    EXPECT_EQ(world.get<Timer>(strategic)->elapsed_units, 0u);
    // The strategic timer started at game tick 0 and needs 2 units, so it finishes now. The other
    // two need 30 and 15 and must stay silent.
    world.resource_mut<GameTime>().tick = 2;
    step_simulation();
    EXPECT_EQ(events(), (std::vector<TimerFinished>{{std::nullopt, strategic}}));
}

TEST_F(TimerSystems, MissingTimeResourcesStopTheProgram) {
    world.remove_resource<SimulationTime>();
    EXPECT_THROW(advance_timers(world), quillon::Panic);
    // FrameTime is still present here, so this shows that the visual system needs SimulationTime
    // as well. The last check covers the opposite case.
    EXPECT_THROW(advance_visual_timers(world), quillon::Panic);
    world.insert_resource(SimulationTime{});
    world.remove_resource<FrameTime>();
    EXPECT_THROW(advance_visual_timers(world), quillon::Panic);
}

// Counts the warnings of the timer module.
class WarningCounter : public quillon::log::Sink {
public:
    bool enabled(const quillon::log::Metadata&) const override { return true; }
    void log(const quillon::log::Record& record) override {
        // The level, target and text must match exactly, so a change to the wording of the warning
        // has to be made here too, or the count stays 0.
        if (record.level == quillon::log::Level::Warn && record.target == "quillon_core::timers" &&
            record.message == "a Game-clock timer ran without GameClock; sim ticks used") {
            ++count;
        }
    }
    void flush() override {}
    int count = 0;
};

// The warning is once per process, so it is checked in a fresh process of its own.
TEST(TimerSystemsDeathTest, GameTimersWithoutGameTimeWarnOncePerProcess) {
    // In this style GoogleTest starts the test binary anew for the child. A plain fork would
    // inherit the state of this process, including a warning already given.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Variables changed in the child do not reach the parent, so the results go back through the
    // exit code and a line on stderr that is matched against the expected text.
    EXPECT_EXIT(
        {
            auto counter = std::make_shared<WarningCounter>();
            quillon::log::set_sink(counter);
            quillon::log::set_max_level(quillon::log::LevelFilter::Trace);
            World world;
            world.insert_resource(SimulationTime{});
            const Entity a = world.spawn(Timer::once(TimerClock::Game, Ticks{2}));
            world.spawn(Timer::every(TimerClock::Game, Ticks{1}));
            for (int i = 0; i < 3; ++i) {
                // Ticks 1 to 3 start the two-tick timer at 1 and finish it at 3. Two Game timers
                // over three runs must still give one warning.
                world.resource_mut<SimulationTime>().tick += 1;
                advance_timers(world);
            }
            // The timers counted simulation ticks: the two-tick one-shot timer is done.
            std::fprintf(stderr, "warnings=%d finished=%d\n", counter->count, world.has<Timer>(a) ? 0 : 1);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "warnings=1 finished=1");
}

}  // namespace
