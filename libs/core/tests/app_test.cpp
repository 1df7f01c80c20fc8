/*
 * Tests how an App builds plugins, orders schedules and turns frame time into fixed simulation
 * steps and game ticks. Most tests create an App through make_app, add systems that write their
 * names to a Trace, drive it with step() and render_frame(), and compare the trace and the time
 * resources with values worked out by hand. Startup runs inside the first frame call, so
 * configuration has to come before it. Clock tests either queue requests and apply them or set the
 * clock's backlog directly to make ticks due at once.
 */
#include "quillon_core/app.hpp"
#include "quillon_core/rng.hpp"

#include "quillon_core/game_clock.hpp"
#include "quillon_core/timings.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using quillon_core::Duration;
using quillon_core::u128;
using quillon_core::app::App;
using quillon_core::app::CoreSchedule;
using quillon_core::app::ExitRequested;
using quillon_core::app::FrameStartSet;
using quillon_core::app::RenderSet;
using quillon_core::app::SimulationSet;
using quillon_core::app::UpdateSet;
using quillon_core::game_clock::ClockEvent;
using quillon_core::game_clock::ClockRequest;
using quillon_core::game_clock::GameClock;
using quillon_core::game_clock::GameClockConfig;
using quillon_core::game_clock::GameTime;
using quillon_core::plugin::BuildResult;
using quillon_core::plugin::Plugin;
using quillon_core::test::make_app;
using quillon_core::test::Trace;
using quillon_core::time::FrameTime;
using quillon_core::time::SimulationConfig;
using quillon_core::time::SimulationTime;
using quillon_core::time::StepReport;
using quillon_core::timings::SystemTimings;
using quillon_ecs::World;

// One sixtieth of a second rounded up to a whole nanosecond, so 60 steps last 1,000,000,020 ns.
// Tests that call make_app() without a config count on this being the default fixed step.
constexpr std::uint64_t STEP_NS = 16'666'667;

TEST(App, CreateRefusesAnInvalidConfigWithTheFirstBrokenRule) {
    SimulationConfig config;
    config.fixed_step = Duration();
    // A second broken rule, so that the test can tell which one is reported: validate() looks at
    // the fixed step first.
    config.max_steps_per_frame = 0;
    const auto app = App::create(config);
    ASSERT_FALSE(app);
    EXPECT_EQ(app.error(), "fixed step must be greater than zero");
}

TEST(App, CreateInsertsTheTimeResources) {
    SimulationConfig config;
    config.fixed_step = Duration::from_millis(10);
    config.seed = 42;
    App app = make_app(config);
    const World& world = app.world();
    EXPECT_EQ(world.resource<SimulationConfig>(), config);
    EXPECT_EQ(world.resource<SimulationTime>(),
              (SimulationTime{.tick = 0, .step = Duration::from_millis(10), .elapsed = Duration()}));
    EXPECT_EQ(world.resource<FrameTime>(), FrameTime{});
    // Equality covers the seed, the key words and the position, so this also shows that nothing
    // has been drawn from the generator yet.
    EXPECT_EQ(world.resource<quillon_core::rng::SimulationRng>(), quillon_core::rng::SimulationRng::seed_from_u64(42));
    EXPECT_EQ(world.resource<quillon_core::rng::SimulationRng>().word_position(), u128{0});
    EXPECT_FALSE(world.resource<ExitRequested>().value);
    EXPECT_FALSE(world.resource<SystemTimings>().enabled);
    EXPECT_EQ(world.resource<quillon_ecs::Schedules>().size(), 0u);
    EXPECT_FALSE(app.startup_ran());
    EXPECT_EQ(app.accumulator(), u128{0});
}

TEST(App, SchedulesAndSetsPrintTheirVariantNames) {
    EXPECT_EQ(fmt::format("{}", CoreSchedule::GameTickEnd), "GameTickEnd");
    EXPECT_EQ(fmt::format("{}", SimulationSet::PostPhysics), "PostPhysics");
    EXPECT_EQ(quillon_ecs::ScheduleLabel(CoreSchedule::FixedUpdate).name(), "FixedUpdate");
    EXPECT_EQ(quillon_ecs::SystemSet(UpdateSet::Late).name(), "Late");
    // The two sets share a variant name but come from different enums, so the enum type has to
    // take part in the comparison.
    EXPECT_FALSE(quillon_ecs::SystemSet(UpdateSet::Main) == quillon_ecs::SystemSet(RenderSet::Main));
}

// A plugin that records its build into a shared list and can be told to fail.
class RecordingPlugin final : public Plugin {
public:
    // Keeps a view of the name and a reference to the list, so both must still exist when build()
    // runs. The tests pass string literals and a local vector.
    RecordingPlugin(std::string_view name, std::vector<std::string>& built, bool fail = false)
        : name_(name), built_(built), fail_(fail) {}
    BuildResult build(App&) override {
        // Recorded before the failure check, so a build that fails still shows up in the list.
        built_.emplace_back(name_);
        if (fail_) return quillon::unexpected(quillon::make_error<quillon::MessageError>("no fonts"));
        return {};
    }
    std::string_view name() const override { return name_; }

private:
    std::string_view name_;
    std::vector<std::string>& built_;
    bool fail_;
};

TEST(App, APluginNameIsBuiltOnceAcrossListsAndCalls) {
    App app = make_app();
    std::vector<std::string> built;
    // The second "a" repeats a name within one list and the later "b" repeats one from an earlier
    // call; both are skipped without an error.
    ASSERT_TRUE(app.add_plugins(RecordingPlugin("a", built), RecordingPlugin("b", built), RecordingPlugin("a", built)));
    ASSERT_TRUE(app.add_plugins(RecordingPlugin("b", built)));
    EXPECT_EQ(built, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(app.plugin_names(), (std::set<std::string_view>{"a", "b"}));
}

TEST(App, TheFirstFailingPluginStopsTheListAndKeepsItsName) {
    App app = make_app();
    std::vector<std::string> built;
    BuildResult result = app.add_plugins(RecordingPlugin("first", built), RecordingPlugin("second", built, true),
                                         RecordingPlugin("third", built));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error()->display(), "no fonts");
    // The third plugin is missing because the list stops at the failure, while the first one stays
    // built.
    EXPECT_EQ(built, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(app.plugin_names(), (std::set<std::string_view>{"first", "second"}));
    // The failed plugin counts as added: a retry under its name does nothing.
    ASSERT_TRUE(app.add_plugins(RecordingPlugin("second", built), RecordingPlugin("third", built)));
    // "second" appears once, from the failed build, and "third" is built only now.
    EXPECT_EQ(built, (std::vector<std::string>{"first", "second", "third"}));
}

class NamedByPath final : public quillon_core::plugin::TypedPlugin<NamedByPath> {
public:
    static constexpr std::string_view type_path = "quillon::plugins::TestPlugin";
    BuildResult build(App& app) override {
        // Leaves a visible effect in the world, so the test can tell that build() ran and not just
        // that the name was registered.
        app.world().insert_resource(ExitRequested{true});
        return {};
    }
};

TEST(App, TypedPluginsAreNamedByTheirTypePath) {
    App app = make_app();
    ASSERT_TRUE(app.add_plugins(NamedByPath{}));
    EXPECT_EQ(app.plugin_names(), (std::set<std::string_view>{"quillon::plugins::TestPlugin"}));
    EXPECT_TRUE(app.exit_requested());
}

TEST(App, SetsOfEachScheduleRunInTheirChainedOrder) {
    App app = make_app();
    Trace trace;
    // Added in reverse order: only the set chains can put them right.
    const SimulationSet fixed_sets[] = {SimulationSet::PostPhysics, SimulationSet::Physics,  SimulationSet::Collision,
                                        SimulationSet::Propagate,   SimulationSet::Movement, SimulationSet::Tilemap,
                                        SimulationSet::Logic,       SimulationSet::PreLogic, SimulationSet::Input};
    for (SimulationSet set : fixed_sets) {
        app.add_systems(CoreSchedule::FixedUpdate, trace.system(std::string(to_string(set))).in_set(set));
    }
    app.add_systems(CoreSchedule::Update, trace.system("update late").in_set(UpdateSet::Late));
    app.add_systems(CoreSchedule::Update, trace.system("update main").in_set(UpdateSet::Main));
    app.add_systems(CoreSchedule::Update, trace.system("update early").in_set(UpdateSet::Early));
    app.add_systems(CoreSchedule::FrameStart, trace.system("frame late").in_set(FrameStartSet::Late));
    app.add_systems(CoreSchedule::FrameStart, trace.system("frame early").in_set(FrameStartSet::Early));
    app.add_systems(CoreSchedule::Render, trace.system("render late").in_set(RenderSet::Late));
    app.add_systems(CoreSchedule::Render, trace.system("render main").in_set(RenderSet::Main));
    // Exactly one fixed step is due, so each FixedUpdate system appears once in the trace. The two
    // calls also pin the order of the schedules: FrameStart, FixedUpdate, Update, then Render.
    app.step(Duration::from_nanos(STEP_NS));
    app.render_frame();
    EXPECT_EQ(trace.runs,
              (std::vector<std::string>{"frame early", "frame late", "Input", "PreLogic", "Logic", "Tilemap",
                                        "Movement", "Propagate", "Collision", "Physics", "PostPhysics", "update early",
                                        "update main", "update late", "render main", "render late"}));
}

// An ordinary struct with equality can serve as a schedule label. The value is part of its
// identity: label 1 is found below and label 2 is not.
struct OtherLabel {
    int value;
    friend bool operator==(const OtherLabel&, const OtherLabel&) = default;
};

TEST(App, OtherLabelsLiveInTheWorldsSchedulesAndAreNotRunByTheFrame) {
    App app = make_app();
    Trace trace;
    app.add_systems(OtherLabel{1}, trace.system("other"));
    // Wrapping a core schedule in a ScheduleLabel by hand must reach the same schedule as passing
    // the enum value, which the "update" entry in the trace confirms.
    app.add_systems(quillon_ecs::ScheduleLabel(CoreSchedule::Update), trace.system("update"));
    // Equal addresses show that ensure_schedule returns the existing schedule and does not replace
    // it.
    EXPECT_EQ(&app.ensure_schedule(CoreSchedule::Update), &app.schedule(CoreSchedule::Update));
    EXPECT_TRUE(app.world().resource<quillon_ecs::Schedules>().contains(OtherLabel{1}));
    EXPECT_FALSE(app.world().resource<quillon_ecs::Schedules>().contains(OtherLabel{2}));
    app.step(Duration::from_nanos(STEP_NS));
    app.render_frame();
    EXPECT_EQ(trace.runs, (std::vector<std::string>{"update"}));
    // Running the label by hand is what adds "other" to the trace; the frame before it ran only
    // "update".
    EXPECT_TRUE(app.world().run_schedule(OtherLabel{1}));
    EXPECT_EQ(trace.runs, (std::vector<std::string>{"update", "other"}));
}

TEST(App, StartupRunsOnceWhicheverFrameOperationComesFirst) {
    App app = make_app();
    Trace trace;
    app.add_startup_systems(trace.system("startup"));
    app.add_systems(CoreSchedule::Render, trace.system("render"));
    // Rendering comes first here, so it is the render call that has to run Startup. The step and
    // the second render must then leave it alone.
    app.render_frame();
    app.step(Duration());
    app.render_frame();
    EXPECT_EQ(trace.runs, (std::vector<std::string>{"startup", "render", "render"}));
    EXPECT_TRUE(app.startup_ran());
    try {
        app.add_startup_systems(trace.system("late"));
        // FAIL() returns from the test with a failure, so it is reached only if no panic was
        // thrown.
        FAIL() << "expected a panic";
    } catch (const quillon::Panic& panic) {
        EXPECT_STREQ(panic.what(), "Startup has already run");
    }
}

TEST(App, FrameDriversRunInOrderBeforeRender) {
    App app = make_app();
    Trace trace;
    app.add_systems(CoreSchedule::Render, trace.system("render"));
    // Drivers belong to render_frame(), not to step(), and run in the order they were added, even
    // though the Render system was registered before them.
    app.add_frame_driver(trace.record("driver 1"));
    app.add_frame_driver(trace.record("driver 2"));
    app.render_frame();
    EXPECT_EQ(trace.runs, (std::vector<std::string>{"driver 1", "driver 2", "render"}));
}

// Frame-step arithmetic: one frame from a given accumulator.
struct StepCase {
    const char* name;
    Duration fixed_step;
    Duration max_frame_delta;
    // The most fixed steps one frame may run; whole steps beyond it are dropped.
    std::uint32_t cap;
    Duration delta;
    std::uint32_t steps;
    // Nanoseconds expected to remain after the frame. It is 128 bits wide because a Duration in
    // nanoseconds can exceed 64 bits.
    u128 accumulator;
    // The remainder as a fraction of a fixed step, from 0 up to but not including 1.
    double overstep;
    // Time given up for good, both by clamping the delta and by capping the steps.
    Duration dropped;
};

TEST(AppStep, FixedStepArithmetic) {
    const Duration step = Duration::from_nanos(STEP_NS);
    const Duration huge = Duration::from_secs(20'000'000'000);  // 2 * 10^19 ns: beyond 64 bits
    // First case: 40,000,000 - 2 · 16,666,667 leaves 6,666,666 ns. Second case: 1 s is clamped to
    // 250 ms, which holds 14 whole steps and 16,666,662 ns; 8 steps run and 6 are dropped, so
    // dropped is 750,000,000 + 6 · 16,666,667 = 850,000,002 ns. The 128-bit case starts from 5 ·
    // 10^19 ns, more than 64 bits can hold, and two steps of 2 · 10^19 leave 10^19, half a step.
    const StepCase cases[] = {
        {"two steps and a leftover", step, Duration::from_millis(250), 8, Duration::from_millis(40), 2, 6'666'666,
         6'666'666.0 / 16'666'667.0, Duration()},
        {"clamp and cap", step, Duration::from_millis(250), 8, Duration::from_secs(1), 8, 16'666'662,
         16'666'662.0 / 16'666'667.0, Duration::from_nanos(850'000'002)},
        {"less than a step", step, Duration::from_millis(250), 8, Duration::from_millis(10), 0, 10'000'000,
         10'000'000.0 / 16'666'667.0, Duration()},
        {"exactly the cap", step, Duration::from_millis(250), 3, Duration::from_nanos(3 * STEP_NS), 3, 0, 0.0,
         Duration()},
        {"128-bit accumulator", huge, Duration::max(), 8, Duration::from_secs(50'000'000'000), 2,
         u128{10'000'000'000} * 1'000'000'000, 0.5, Duration()},
        // (F - 1) / F rounds to 1.0 in doubles for F = 10^18; the report keeps it below 1.
        {"overstep below one", Duration::from_secs(1'000'000'000), Duration::max(), 8,
         Duration::from_nanos(999'999'999'999'999'999ull), 0, 999'999'999'999'999'999ull, 0.9999999999999998,
         Duration()},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        SimulationConfig config;
        config.fixed_step = c.fixed_step;
        config.max_frame_delta = c.max_frame_delta;
        config.max_steps_per_frame = c.cap;
        App app = make_app(config);
        Trace trace;
        app.add_systems(CoreSchedule::FixedUpdate, trace.system("fixed"));
        const StepReport report = app.step(c.delta);
        EXPECT_EQ(report.steps, c.steps);
        // Checks the schedule itself, so the reported number of steps cannot differ from the
        // number that ran.
        EXPECT_EQ(trace.count("fixed"), c.steps);
        EXPECT_TRUE(app.accumulator() == c.accumulator);
        // Compared exactly, without a tolerance: the result has to be the same double as the
        // expected quotient.
        EXPECT_EQ(report.overstep, c.overstep);
        EXPECT_EQ(report.dropped, c.dropped);
        const FrameTime& frame = app.world().resource<FrameTime>();
        EXPECT_EQ(frame.step_report, report);
        EXPECT_EQ(frame.frame, 1u);
        // FrameTime stores the delta after clamping, so systems never see more than
        // max_frame_delta.
        EXPECT_EQ(frame.delta, std::min(c.delta, c.max_frame_delta));
        const SimulationTime& sim = app.world().resource<SimulationTime>();
        EXPECT_EQ(sim.tick, c.steps);
        // Simulated time grows by whole steps only; the remainder in the accumulator is not part
        // of it.
        EXPECT_EQ(sim.elapsed, c.fixed_step * c.steps);
    }
}

TEST(AppStep, LeftoversCarryAcrossFramesAndElapsedSumsClampedDeltas) {
    App app = make_app();
    // 10 ms frames: the remainder carries, so 50 ms hold only two steps of 16,666,667 ns.
    std::vector<std::uint32_t> steps;
    // The fifth frame shows the rounding: 6,666,666 ns carried over plus 10,000,000 is 16,666,666,
    // one nanosecond short of a step. The sixth frame then runs one and leaves 9,999,999.
    for (int frame = 0; frame < 6; ++frame) steps.push_back(app.step(Duration::from_millis(10)).steps);
    EXPECT_EQ(steps, (std::vector<std::uint32_t>{0, 1, 0, 1, 0, 1}));
    EXPECT_TRUE(app.accumulator() == u128{60'000'000 - 3 * STEP_NS});
    app.step(Duration::from_secs(2));
    const FrameTime& frame = app.world().resource<FrameTime>();
    EXPECT_EQ(frame.frame, 7u);
    // Six frames of 10 ms plus one frame of 2 s clamped to 250 ms make 310 ms.
    EXPECT_EQ(frame.elapsed, Duration::from_millis(310));
}

TEST(AppStep, FixedSchedulesSeeAZeroReportAndUpdateSeesTheFramesReport) {
    App app = make_app();
    std::vector<StepReport> seen;
    auto record = [&seen](World& world) { seen.push_back(world.resource<FrameTime>().step_report); };
    app.add_systems(CoreSchedule::FrameStart, quillon_ecs::system("frame start", record));
    app.add_systems(CoreSchedule::FixedUpdate, quillon_ecs::system("fixed", record));
    app.add_systems(CoreSchedule::Update, quillon_ecs::system("update", record));
    // 20 ms holds one step, so each of the three schedules records exactly one report.
    app.step(Duration::from_millis(20));
    const StepReport report = app.world().resource<FrameTime>().step_report;
    EXPECT_EQ(report.steps, 1u);
    // The step count is not final until the fixed loop has ended, so FrameStart and FixedUpdate
    // read an empty report and only Update reads the real one.
    EXPECT_EQ(seen, (std::vector<StepReport>{StepReport{}, StepReport{}, report}));
}

TEST(AppStep, StateTransitionsRunAfterTheTimeUpdateAndBeforeFrameStart) {
    // The transition lambda captures nothing, so it reaches the trace through this static pointer.
    // The pointer is cleared at the end because the Trace it refers to is local to the test.
    static Trace* trace = nullptr;
    Trace local;
    trace = &local;
    App app = make_app();
    const quillon_core::app::WorldFn transition = [](World& world) {
        trace->runs.push_back("transition at frame " + std::to_string(world.resource<FrameTime>().frame));
    };
    EXPECT_TRUE(app.add_state_transition(transition));
    // Adding the same function again is refused, and the single transition entry in the trace
    // shows that it runs once.
    EXPECT_FALSE(app.add_state_transition(transition));
    app.add_systems(CoreSchedule::FrameStart, local.system("frame start"));
    app.step(Duration());
    // The frame number is already 1 inside the transition, which proves that the time resources
    // were updated before it. A zero delta still counts as a frame.
    EXPECT_EQ(local.runs, (std::vector<std::string>{"transition at frame 1", "frame start"}));
    trace = nullptr;
}

// Where a system asks the program to stop during a frame of 5 due steps.
enum class ExitPoint { Startup, FrameStart, ThirdFixedStart, ThirdFixedUpdate, Update };

struct ExitCase {
    const char* name;
    ExitPoint point;
    // Doubles as the expected step count and simulation tick, since a step that has begun counts
    // even if it is cut short.
    std::uint32_t fixed_start_runs;
    std::uint32_t fixed_update_runs;
    bool update_ran;
    bool report_is_zero;
    // Expected FrameTime frame number. It stays 0 for an exit in Startup, which ends the call
    // before the time update.
    std::uint64_t frames;
};

TEST(AppStep, AnExitRequestEndsTheFrameAtTheNextCheckpoint) {
    // In the third row the exit comes during FixedStart of step 3, so that step's FixedUpdate is
    // skipped (2 runs) although the step itself is counted (3). In the fourth row the exit comes
    // inside FixedUpdate, so both have run 3 times.
    const ExitCase cases[] = {
        {"startup", ExitPoint::Startup, 0, 0, false, true, 0},
        {"frame start", ExitPoint::FrameStart, 0, 0, false, true, 1},
        {"third fixed start", ExitPoint::ThirdFixedStart, 3, 2, false, false, 1},
        {"third fixed update", ExitPoint::ThirdFixedUpdate, 3, 3, false, false, 1},
        {"update", ExitPoint::Update, 5, 5, true, false, 1},
    };
    for (const ExitCase& c : cases) {
        SCOPED_TRACE(c.name);
        App app = make_app();
        Trace trace;
        // Adds a system that logs its name and asks for the exit on its run number on_run. With
        // on_run 0 it never asks, because the name is logged before the count is compared and the
        // count is then at least 1.
        auto exit_in = [&app, &trace](CoreSchedule schedule, std::string name, std::size_t on_run) {
            app.add_systems(schedule, quillon_ecs::system(name, [&trace, name, on_run](World& world) {
                                trace.runs.push_back(name);
                                if (trace.count(name) == on_run) world.resource_mut<ExitRequested>().value = true;
                            }));
        };
        exit_in(CoreSchedule::Startup, "startup", c.point == ExitPoint::Startup ? 1 : 0);
        exit_in(CoreSchedule::FrameStart, "frame start", c.point == ExitPoint::FrameStart ? 1 : 0);
        exit_in(CoreSchedule::FixedStart, "fixed start", c.point == ExitPoint::ThirdFixedStart ? 3 : 0);
        exit_in(CoreSchedule::FixedUpdate, "fixed update", c.point == ExitPoint::ThirdFixedUpdate ? 3 : 0);
        exit_in(CoreSchedule::Update, "update", c.point == ExitPoint::Update ? 1 : 0);
        app.add_systems(CoreSchedule::Render, trace.system("render"));
        app.add_frame_driver(trace.record("driver"));

        const StepReport report = app.step(Duration::from_nanos(5 * STEP_NS));
        // Called after the exit request on purpose: neither the frame driver nor the Render
        // schedule may run any more.
        app.render_frame();
        EXPECT_TRUE(app.exit_requested());
        EXPECT_EQ(trace.count("fixed start"), c.fixed_start_runs);
        EXPECT_EQ(trace.count("fixed update"), c.fixed_update_runs);
        EXPECT_EQ(trace.count("update"), c.update_ran ? 1u : 0u);
        EXPECT_EQ(trace.count("render") + trace.count("driver"), 0u);
        EXPECT_EQ(app.world().resource<FrameTime>().frame, c.frames);
        if (c.report_is_zero) {
            EXPECT_EQ(report, StepReport{});
        } else {
            // With an exit in step 3, 3 steps are reported and 2 are dropped. With the exit in
            // Update all 5 steps have run, so the same formula gives a drop of zero.
            EXPECT_EQ(report.steps, c.fixed_start_runs);
            // Whole steps left unrun by the early exit are dropped, not carried.
            EXPECT_EQ(report.dropped, Duration::from_nanos((5 - c.fixed_start_runs) * STEP_NS));
            EXPECT_TRUE(app.accumulator() == u128{0});
        }
        EXPECT_EQ(app.world().resource<FrameTime>().step_report, report);
        EXPECT_EQ(app.world().resource<SimulationTime>().tick, c.fixed_start_runs);
    }
}

TEST(AppStep, TimingsAreRecordedOnlyWithAClockAndWhileEnabled) {
    // Both values are static because the clock lambda below captures nothing. The work system
    // moves the time itself, which makes the measured durations exact.
    static std::uint64_t now_ms = 0;
    static std::int64_t advance_ms = 5;
    now_ms = 1000;
    App app = make_app();
    app.add_systems(CoreSchedule::Update, quillon_ecs::system("work", [](World&) {
                        now_ms = static_cast<std::uint64_t>(static_cast<std::int64_t>(now_ms) + advance_ms);
                    }));
    auto update_runs = [&app] {
        return app.world().resource<SystemTimings>().stages[App::index_of(CoreSchedule::Update)].runs;
    };
    app.step(Duration());
    // Enabled before a clock exists, to show that the flag alone records nothing.
    app.world().resource_mut<SystemTimings>().enabled = true;
    app.step(Duration());  // enabled, but no clock yet
    EXPECT_EQ(update_runs(), 0u);

    app.set_timing_clock([] { return Duration::from_millis(now_ms); });
    app.step(Duration());
    advance_ms = -3;  // a clock that reads earlier at the end records zero
    app.step(Duration());
    const SystemTimings& timings = app.world().resource<SystemTimings>();
    const auto& update = timings.stages[App::index_of(CoreSchedule::Update)];
    EXPECT_EQ(update.runs, 2u);
    EXPECT_EQ(update.last, Duration());
    EXPECT_EQ(update.max, Duration::from_millis(5));
    // The first run sets the average to its own 5 ms; the second is recorded as zero, giving 0.9 ·
    // 5 + 0.1 · 0 = 4.5 ms.
    EXPECT_EQ(update.average, Duration::from_micros(4500));
    // A schedule without systems is timed as well. Startup stays at 0 runs because it ran in the
    // first step, before timing was possible.
    EXPECT_EQ(timings.stages[App::index_of(CoreSchedule::FrameStart)].runs, 2u);
    EXPECT_EQ(timings.stages[App::index_of(CoreSchedule::Startup)].runs, 0u);

    app.world().resource_mut<SystemTimings>().enabled = false;
    app.step(Duration());
    // The count stays at 2, so a disabled recorder keeps its old figures and adds nothing to them.
    EXPECT_EQ(update_runs(), 2u);

    // A schedule that removes the timings while it runs is not recorded.
    app.world().resource_mut<SystemTimings>().enabled = true;
    app.add_systems(CoreSchedule::Render,
                    quillon_ecs::system("drop timings", [](World& world) { world.remove_resource<SystemTimings>(); }));
    // The resource exists when the Render schedule begins and is gone when it ends, so recording
    // has to look for it again and accept that it is absent.
    app.render_frame();
    EXPECT_FALSE(app.world().contains_resource<SystemTimings>());
}

TEST(App, ProcessTimestampsNeverGoBackwards) {
    Duration previous = quillon_core::app::process_timestamp();
    for (int i = 0; i < 1000; ++i) {
        const Duration now = quillon_core::app::process_timestamp();
        // Equal readings are allowed, because two calls in a row may fall within the same tick of
        // the clock.
        ASSERT_GE(now, previous);
        previous = now;
    }
}

TEST(AppStep, AMissingFrameTimeIsABrokenInvariant) {
    App app = make_app();
    // step() relies on this resource and does not create it again. Taking it away has to end in a
    // panic that names the missing type.
    app.world().remove_resource<FrameTime>();
    try {
        app.step(Duration());
        FAIL() << "expected a panic";
    } catch (const quillon::Panic& panic) {
        EXPECT_STREQ(panic.what(), "Resource does not exist: quillon_core::time::FrameTime");
    }
}

// ---- the game clock in the frame ---------------------------------------------------------

GameClock& clock_of(App& app) { return app.world().resource_mut<GameClock>(); }

// Only queues the request; apply_requests() or a later frame makes it take effect. A refusal
// throws because a gtest assertion would leave just this helper and let the test carry on with the
// wrong clock.
void request(App& app, ClockRequest request) {
    auto accepted = clock_of(app).request(std::move(request));
    if (!accepted) throw std::runtime_error(std::string(accepted.error()));
}

TEST(AppGameClock, ConfigureGameTimeInstallsClockAndZeroTimeOnlyBeforeStartup) {
    App app = make_app();
    GameClockConfig invalid;
    // A tick of zero game seconds breaks the config rules. The checks below make sure that a
    // refused config leaves neither of the two resources behind.
    invalid.tick_game_seconds = 0;
    const auto refused = app.configure_game_time(invalid);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "game clock steps and tempo must be positive");
    EXPECT_FALSE(app.world().contains_resource<GameClock>());
    EXPECT_FALSE(app.world().contains_resource<GameTime>());

    ASSERT_TRUE(app.configure_game_time(GameClockConfig{}));
    EXPECT_EQ(app.world().resource<GameTime>(), GameTime{});
    EXPECT_EQ(app.world().resource<GameClock>().config, GameClockConfig{});
    // Even a frame of zero length runs Startup, after which the clock can no longer be configured.
    app.step(Duration());
    try {
        (void)app.configure_game_time(GameClockConfig{});
        FAIL() << "expected a panic";
    } catch (const quillon::Panic& panic) {
        EXPECT_STREQ(panic.what(), "configure game time before Startup");
    }
}

TEST(AppGameClock, FixedSimRunningIsFalseOnlyForAPausedClockThatScalesSteps) {
    struct Case {
        const char* name;
        bool clock;
        bool paused;
        bool scale;
        bool config_resource;
        bool running;
    };
    const Case cases[] = {
        {"no clock", false, false, true, true, true},
        {"running clock, scaling", true, false, true, true, true},
        {"paused clock, no scaling", true, true, false, true, true},
        {"paused clock, scaling", true, true, true, true, false},
        {"paused clock, no config resource", true, true, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulationConfig config;
        config.scale_steps_by_clock = c.scale;
        App app = make_app(config);
        if (c.clock) {
            ASSERT_TRUE(app.configure_game_time(GameClockConfig{}));
            // Set directly and not through a request, so the pause holds without a frame having to
            // apply it.
            clock_of(app).paused = c.paused;
        }
        // Without a config there is no scaling flag to read, so the last case has to count as
        // running even though its clock is paused.
        if (!c.config_resource) app.world().remove_resource<SimulationConfig>();
        EXPECT_EQ(quillon_core::app::fixed_sim_running(app.world()), c.running);
    }
}

TEST(AppGameClock, ScaledStepsApplyTheCapBeforeTheMultiplier) {
    struct Case {
        Duration delta;
        std::uint32_t steps;
    };
    // Two steps times 15 give 30, more than the cap would allow if it came after the multiplier.
    // The one-second frame is first held to 8 steps and then multiplied: 8 · 15 = 120.
    const Case cases[] = {{Duration::from_nanos(2 * STEP_NS), 30}, {Duration::from_secs(1), 120}};
    for (const Case& c : cases) {
        SimulationConfig config;
        config.scale_steps_by_clock = true;
        App app = make_app(config);
        ASSERT_TRUE(app.configure_game_time(GameClockConfig{}));
        request(app, ClockRequest::SetMultiplier{15});
        // Until this call the multiplier is only queued, and the step would still use the old
        // speed.
        clock_of(app).apply_requests();
        const StepReport report = app.step(c.delta);
        EXPECT_EQ(report.steps, c.steps);
        EXPECT_EQ(app.world().resource<SimulationTime>().tick, c.steps);
        // Holds for the capped frame too: time beyond the cap is not carried into the next frame.
        EXPECT_TRUE(app.accumulator() == 0);
        EXPECT_EQ(report.overstep, 0.0);
    }
    // Without the scaling flag the clock's speed does not touch the fixed steps.
    App unscaled = make_app();
    ASSERT_TRUE(unscaled.configure_game_time(GameClockConfig{}));
    request(unscaled, ClockRequest::SetMultiplier{15});
    clock_of(unscaled).apply_requests();
    EXPECT_EQ(unscaled.step(Duration::from_nanos(2 * STEP_NS)).steps, 2u);
}

TEST(AppGameClock, APausedScalingClockFreezesSimulatedTimeAndTheFreezableSets) {
    SimulationConfig config;
    config.scale_steps_by_clock = true;
    App app = make_app(config);
    ASSERT_TRUE(app.configure_game_time(GameClockConfig{}));
    Trace trace;
    const SimulationSet all[] = {SimulationSet::Input,     SimulationSet::PreLogic, SimulationSet::Logic,
                                 SimulationSet::Tilemap,   SimulationSet::Movement, SimulationSet::Propagate,
                                 SimulationSet::Collision, SimulationSet::Physics,  SimulationSet::PostPhysics};
    for (SimulationSet set : all) {
        app.add_systems(CoreSchedule::FixedUpdate, trace.system(std::string(to_string(set))).in_set(set));
    }
    request(app, ClockRequest::Pause{});
    clock_of(app).apply_requests();
    const StepReport report = app.step(Duration::from_nanos(2 * STEP_NS));
    // The report still counts the two steps and their FixedUpdate runs, while the simulation tick
    // and elapsed time stay at zero.
    EXPECT_EQ(report.steps, 2u);
    EXPECT_EQ(app.world().resource<SimulationTime>(),
              (SimulationTime{.tick = 0, .step = Duration::from_nanos(STEP_NS), .elapsed = Duration()}));
    // Input, PreLogic, Logic and Propagate run in both steps. Tilemap, Movement, Collision,
    // Physics and PostPhysics are frozen, although a system was added to each of them.
    EXPECT_EQ(trace.runs, (std::vector<std::string>{"Input", "PreLogic", "Logic", "Propagate", "Input", "PreLogic",
                                                    "Logic", "Propagate"}));
}

// Installs the default game clock and records its observed events and the game-tick
// schedules in one list.
void trace_game_ticks(App& app, Trace& trace) {
    if (!app.configure_game_time(GameClockConfig{})) throw std::runtime_error("default clock refused");
    // The observer and the systems write to the same list, which makes the order between events
    // and schedules visible. The trace is held by reference and has to exist for as long as the
    // app is stepped.
    app.world().add_observer<ClockEvent>("trace", [&trace](World&, const quillon_ecs::Trigger<ClockEvent>& t) {
        std::string text = to_string(t.event);
        // Keeps the event's name and cuts its arguments. Text without a bracket is kept whole,
        // since find then returns npos.
        trace.runs.push_back(text.substr(0, text.find('(')));
    });
    app.add_systems(CoreSchedule::Update, trace.system("Update"));
    app.add_systems(CoreSchedule::GameTickStart, trace.system("GameTickStart"));
    app.add_systems(CoreSchedule::GameTick, trace.system("GameTick"));
    app.add_systems(CoreSchedule::GameTickEnd, trace.system("GameTickEnd"));
    app.add_frame_driver(trace.record("driver"));
}

TEST(AppGameClock, GameTicksRunAfterUpdateWithTheirEventsFirst) {
    App app = make_app();
    Trace trace;
    trace_game_ticks(app, trace);
    // Nine frames are too short for a default game tick; the tenth, at about 167 ms, completes it.
    for (int frame = 1; frame <= 9; ++frame) {
        app.step(Duration::from_nanos(STEP_NS));
        app.render_frame();
    }
    EXPECT_EQ(trace.count("GameTick"), 0u);
    // Drops the entries of the first nine frames, so the comparison covers the tenth alone.
    trace.runs.clear();
    app.step(Duration::from_nanos(STEP_NS));
    app.render_frame();
    EXPECT_EQ(trace.runs, (std::vector<std::string>{"Update", "Tick", "Minute", "GameTickStart", "GameTick",
                                                    "GameTickEnd", "driver"}));
    // One default tick is 60 game seconds, which is why the first Tick event comes with a Minute
    // event.
    EXPECT_EQ(app.world().resource<GameTime>(), (GameTime{.seconds = 60, .tick = 1, .last_step = 60}));
    EXPECT_EQ(app.world().resource<GameClock>().ticks_this_frame, 1u);
}

TEST(AppGameClock, AFrameRunsAtMostMaxTicksAndThenJudgesLag) {
    App app = make_app();
    Trace trace;
    trace_game_ticks(app, trace);
    // Makes 200 ticks due at once. The step that follows has a zero delta and adds nothing, so the
    // numbers below are exact.
    clock_of(app).backlog = 200 * clock_of(app).step_cost();
    app.step(Duration());
    const GameClock& clock = app.world().resource<GameClock>();
    EXPECT_EQ(trace.count("GameTick"), 128u);
    EXPECT_EQ(clock.ticks_this_frame, 128u);
    // 200 due minus the 128 that ran leaves 72. They stay in the backlog for later frames and mark
    // the clock as lagging.
    EXPECT_TRUE(clock.backlog == 72 * clock.step_cost());
    EXPECT_TRUE(clock.lagging);
    EXPECT_EQ(clock.lag_frames, 1u);
    EXPECT_EQ(app.world().resource<GameTime>().tick, 128u);
}

TEST(AppGameClock, APauseRequestedInAStepStopsTheLoopAfterThatStep) {
    App app = make_app();
    Trace trace;
    trace_game_ticks(app, trace);
    app.add_systems(CoreSchedule::GameTick, quillon_ecs::system("pause", [](World& world) {
                        (void)world.resource_mut<GameClock>().request(ClockRequest::Pause{});
                        EXPECT_FALSE(world.resource<GameClock>().paused);  // only queued
                    }));
    // Five ticks are due, so without the pause the loop would go round again after the first.
    clock_of(app).backlog = 5 * clock_of(app).step_cost();
    app.step(Duration());
    // Paused comes after GameTickEnd: the request waits until the tick is complete and is applied
    // before the next one would start. No driver entry appears because render_frame() is not
    // called.
    EXPECT_EQ(trace.runs, (std::vector<std::string>{"Update", "Tick", "Minute", "GameTickStart", "GameTick",
                                                    "GameTickEnd", "Paused"}));
    // The four ticks that did not run are kept, and a backlog left by a pause does not count as
    // lag.
    EXPECT_TRUE(app.world().resource<GameClock>().backlog == 4 * clock_of(app).step_cost());
    EXPECT_FALSE(app.world().resource<GameClock>().lagging);
}

TEST(AppGameClock, ExhaustedBudgetOrExitEndsTheTickLoop) {
    struct Case {
        const char* name;
        bool windowed;
        bool zero_budget;
        bool exit_in_tick;
        std::uint32_t ticks;
    };
    // Three ticks are due in each case. A budget of zero still lets one tick through, so the game
    // clock cannot come to a complete stop, and an exit lets the current tick finish its
    // GameTickEnd schedule.
    const Case cases[] = {
        {"headless, zero budget", false, true, false, 1},
        {"windowed, zero budget", true, true, false, 1},
        {"headless, exit in a tick", false, false, true, 1},
        {"headless, default budget", false, false, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        App app = make_app();
        Trace trace;
        trace_game_ticks(app, trace);
        if (c.exit_in_tick) {
            app.add_systems(CoreSchedule::GameTickEnd, quillon_ecs::system("exit", [](World& world) {
                                world.resource_mut<ExitRequested>().value = true;
                            }));
        }
        // The budget is validated to be positive; the frame still copes with a zero one.
        if (c.zero_budget) clock_of(app).config.frame_budget = Duration();
        clock_of(app).backlog = 3 * clock_of(app).step_cost();
        // The windowed case passes the moment its frame began; the headless cases pass no start
        // time.
        const auto start = c.windowed ? std::optional(quillon_core::app::MonotonicClock::now()) : std::nullopt;
        app.step(Duration(), start);
        EXPECT_EQ(trace.count("GameTick"), c.ticks);
        // The clock's own counter must agree with the number of GameTick runs in the trace, also
        // when the loop ends early.
        EXPECT_EQ(app.world().resource<GameClock>().ticks_this_frame, c.ticks);
    }
}

}  // namespace
