/*
 * Sets up a world with its core resources and built-in schedules, then drives them frame by frame.
 * `step` clamps the real time, feeds it to an accumulator, runs the whole fixed steps that it pays
 * for, then Update and, when a `GameClock` exists, the game ticks. `render_frame` is a separate
 * call for the frame drivers and Render. Whichever of the two comes first runs Startup, so startup
 * systems and game time must be registered before then. An exit request is a flag in the world,
 * polled between schedules, so a running schedule is not cut short by it.
 */
#include "quillon_core/app.hpp"

#include "quillon_base/panic.hpp"
#include "quillon_core/game_clock.hpp"
#include "quillon_core/rng.hpp"
#include "quillon_core/timings.hpp"

#include <algorithm>
#include <limits>

namespace quillon_core::app {

using quillon_ecs::Schedule;
using quillon_ecs::ScheduleLabel;
using quillon_ecs::World;

std::string_view to_string(CoreSchedule schedule) {
    switch (schedule) {
        case CoreSchedule::Startup: return "Startup";
        case CoreSchedule::FrameStart: return "FrameStart";
        case CoreSchedule::FixedStart: return "FixedStart";
        case CoreSchedule::FixedUpdate: return "FixedUpdate";
        case CoreSchedule::Update: return "Update";
        case CoreSchedule::GameTickStart: return "GameTickStart";
        case CoreSchedule::GameTick: return "GameTick";
        case CoreSchedule::GameTickEnd: return "GameTickEnd";
        case CoreSchedule::Render: return "Render";
    }
    // Reached only by a value that is no enumerator. Without a default case, compilers can warn
    // when a new enumerator has no name here.
    return "CoreSchedule(?)";
}

std::string_view to_string(SimulationSet set) {
    switch (set) {
        case SimulationSet::Input: return "Input";
        case SimulationSet::PreLogic: return "PreLogic";
        case SimulationSet::Logic: return "Logic";
        case SimulationSet::Tilemap: return "Tilemap";
        case SimulationSet::Movement: return "Movement";
        case SimulationSet::Propagate: return "Propagate";
        case SimulationSet::Collision: return "Collision";
        case SimulationSet::Physics: return "Physics";
        case SimulationSet::PostPhysics: return "PostPhysics";
    }
    return "SimulationSet(?)";
}

namespace {

template <typename E>
std::string_view phase_name(E set) {
    switch (set) {
        case E::Early: return "Early";
        case E::Main: return "Main";
        case E::Late: return "Late";
    }
    return "?";
}

template <std::size_t... I>
std::array<Schedule, CORE_SCHEDULE_COUNT> make_core_schedules(std::index_sequence<I...>) {
    return {Schedule(static_cast<CoreSchedule>(I))...};
}

template <typename E>
quillon_ecs::SetConfigs early_main_late() {
    return quillon_ecs::sets(E::Early, E::Main, E::Late).chain();
}

}  // namespace

std::string_view to_string(FrameStartSet set) { return phase_name(set); }
std::string_view to_string(UpdateSet set) { return phase_name(set); }
std::string_view to_string(RenderSet set) { return phase_name(set); }

// False only when both resources exist, the clock is paused and `scale_steps_by_clock` is set. A
// missing resource counts as running, and so does a paused clock when the flag is off.
bool fixed_sim_running(const World& world) {
    const auto* clock = world.get_resource<game_clock::GameClock>();
    const auto* config = world.get_resource<time::SimulationConfig>();
    return !(clock != nullptr && config != nullptr && clock->paused && config->scale_steps_by_clock);
}

namespace {

// A span of the monotonic clock as a duration; a negative span is zero.
Duration to_duration(MonotonicClock::duration span) {
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(span).count();
    // The sign is tested before the cast, since a negative count would wrap to a huge unsigned
    // one.
    return nanos > 0 ? Duration::from_nanos(static_cast<std::uint64_t>(nanos)) : Duration();
}

}  // namespace

Duration process_timestamp() {
    // Set on the first call, so timestamps count from that call and not from process start.
    static const MonotonicClock::time_point origin = MonotonicClock::now();
    return to_duration(MonotonicClock::now() - origin);
}

quillon::Expected<App, std::string_view> App::create(time::SimulationConfig config) {
    // Checked here because the constructor does not: `step` divides by `fixed_step`, which must
    // not be zero.
    if (auto valid = config.validate(); !valid) return quillon::unexpected(valid.error());
    return App(config);
}

// The settings are held twice. `step` takes the step length, clamp and step cap from `config_`,
// but reads `scale_steps_by_clock` from the world's resource while there is one, so only that flag
// can be switched there at run time.
App::App(time::SimulationConfig config)
    : schedules_(make_core_schedules(std::make_index_sequence<CORE_SCHEDULE_COUNT>())), config_(config) {
    world_.insert_resource(config);
    world_.insert_resource(time::SimulationTime{.tick = 0, .step = config.fixed_step, .elapsed = Duration()});
    world_.insert_resource(time::FrameTime{});
    world_.insert_resource(rng::SimulationRng::seed_from_u64(config.seed));
    world_.insert_resource(ExitRequested{});
    world_.insert_resource(timings::SystemTimings{});
    world_.insert_resource(quillon_ecs::Schedules{});

    using quillon_ecs::condition;
    using quillon_ecs::sets;
    schedule(CoreSchedule::FrameStart).configure_sets(early_main_late<FrameStartSet>());
    Schedule& fixed = schedule(CoreSchedule::FixedUpdate);
    fixed.configure_sets(sets(SimulationSet::Input, SimulationSet::PreLogic, SimulationSet::Logic,
                              SimulationSet::Tilemap, SimulationSet::Movement, SimulationSet::Propagate,
                              SimulationSet::Collision, SimulationSet::Physics, SimulationSet::PostPhysics)
                             .chain());
    // Input, PreLogic, Logic and Propagate are left out of the condition, so they keep running in
    // fixed steps taken while the clock is paused.
    fixed.configure_sets(
        sets(SimulationSet::Tilemap, SimulationSet::Movement, SimulationSet::Collision, SimulationSet::Physics,
             SimulationSet::PostPhysics)
            .run_if(condition("fixed_sim_running", [](World& world) { return fixed_sim_running(world); })));
    schedule(CoreSchedule::Update).configure_sets(early_main_late<UpdateSet>());
    schedule(CoreSchedule::Render).configure_sets(early_main_late<RenderSet>());
}

App::App(App&&) noexcept = default;
App& App::operator=(App&&) noexcept = default;
App::~App() = default;

plugin::BuildResult App::add_plugins(std::vector<std::unique_ptr<plugin::Plugin>> plugins) {
    for (std::unique_ptr<plugin::Plugin>& plugin : plugins) {
        // The name is recorded before `build`, so a plugin that is added again from within a build
        // is skipped. A duplicate is dropped without an error.
        if (!plugin_names_.insert(plugin->name()).second) {
            plugin.reset();
            continue;
        }
        plugin::BuildResult built = plugin->build(*this);
        // The plugin is destroyed right after its build, even a failed one, so nothing it
        // registers may point back to it. The first failure ends the loop and later plugins are
        // not built.
        plugin.reset();
        if (!built) return built;
    }
    return {};
}

App& App::add_systems(CoreSchedule label, quillon_ecs::SystemConfigs systems) {
    schedule(label).add_systems(std::move(systems));
    return *this;
}

App& App::add_systems(const ScheduleLabel& label, quillon_ecs::SystemConfigs systems) {
    ensure_schedule(label).add_systems(std::move(systems));
    return *this;
}

// The condition reads `GameTime`, which must therefore exist when GameTick runs;
// `configure_game_time` inserts it.
App& App::add_game_system(quillon_ecs::SystemConfigs systems, cadence::GameCadence cadence) {
    auto due = [cadence = std::move(cadence)](World& world) {
        return cadence::cadence_due(cadence, world.resource<game_clock::GameTime>());
    };
    return add_systems(CoreSchedule::GameTick,
                       std::move(systems).run_if(quillon_ecs::condition("add_game_system", std::move(due))));
}

App& App::add_startup_systems(quillon_ecs::SystemConfigs systems) {
    // Startup runs once, so a system added later would never run.
    if (startup_ran_) quillon::panic("Startup has already run");
    return add_systems(CoreSchedule::Startup, std::move(systems));
}

App& App::configure_sets(CoreSchedule label, quillon_ecs::SetConfigs sets) {
    schedule(label).configure_sets(std::move(sets));
    return *this;
}

Schedule& App::ensure_schedule(const ScheduleLabel& label) {
    // A label holding a `CoreSchedule` leads to the built-in schedule, so both `add_systems`
    // overloads reach the same one.
    if (const CoreSchedule* core = label.value<CoreSchedule>()) return schedule(*core);
    return world_.init_resource<quillon_ecs::Schedules>().entry(label);
}

void App::add_frame_driver(FrameDriver driver) { frame_drivers_.push_back(std::move(driver)); }

// Transitions run in the order they were added, once per frame each; a function already in the
// list is refused with false.
bool App::add_state_transition(WorldFn transition) {
    if (std::find(state_transitions_.begin(), state_transitions_.end(), transition) != state_transitions_.end()) {
        return false;
    }
    state_transitions_.push_back(transition);
    return true;
}

void App::set_timing_clock(TimingClock clock) { timing_clock_ = std::move(clock); }

quillon::Expected<void, std::string_view> App::configure_game_time(game_clock::GameClockConfig config) {
    if (startup_ran_) quillon::panic("configure game time before Startup");
    // The clock is created before the world is touched, so a rejected configuration leaves the
    // world as it was.
    auto clock = game_clock::GameClock::create(std::move(config));
    if (!clock) return quillon::unexpected(clock.error());
    world_.insert_resource(std::move(clock).value());
    world_.insert_resource(game_clock::GameTime{});
    return {};
}

void App::request_exit() { world_.resource_mut<ExitRequested>().value = true; }

bool App::exit_requested() const { return world_.resource<ExitRequested>().value; }

void App::run_schedule(CoreSchedule label) {
    Schedule& target = schedule(label);
    const timings::SystemTimings* timings = world_.get_resource<timings::SystemTimings>();
    if (!timing_clock_ || timings == nullptr || !timings->enabled) {
        target.run(world_);
        return;
    }
    // Reached only while measuring is on, so the timing clock is not called otherwise.
    const Duration start = timing_clock_();
    target.run(world_);
    const Duration end = timing_clock_();
    // A system may have removed the timings while the schedule ran.
    if (auto* after = world_.get_resource_mut<timings::SystemTimings>()) {
        after->record(index_of(label), end.saturating_sub(start));
    }
}

void App::run_startup_once() {
    if (startup_ran_) return;
    // Set before the run, so `add_startup_systems` and `configure_game_time` already panic while
    // Startup is running.
    startup_ran_ = true;
    run_schedule(CoreSchedule::Startup);
}

// Example with the default settings, an empty accumulator and a `delta` of 300 ms: the clamp
// leaves 250 ms, which holds 14 whole steps, and the cap allows 8. After these, 116,666,664 ns
// remain, of which 6 whole steps (100,000,002 ns) are dropped along with the 50 ms cut by the
// clamp. The remaining 16,666,662 ns carry over to the next frame.
time::StepReport App::step(Duration delta, std::optional<MonotonicClock::time_point> tick_budget_start) {
    run_startup_once();
    if (exit_requested()) return {};

    const Duration clamped = std::min(delta, config_.max_frame_delta);
    accumulator_ += clamped.as_nanos();
    const u128 fixed_step = config_.fixed_step.as_nanos();

    // Fixed steps follow the game clock when the settings ask for it: K times as many
    // steps at speed K, and frozen simulated time while the clock is paused.
    std::uint32_t multiplier = 1;
    bool frozen = false;
    const auto* world_config = world_.get_resource<time::SimulationConfig>();
    const bool scale = world_config != nullptr ? world_config->scale_steps_by_clock : config_.scale_steps_by_clock;
    if (const auto* clock = world_.get_resource<game_clock::GameClock>(); scale && clock != nullptr) {
        if (clock->paused) {
            // Fixed schedules still run at multiplier 1; only `SimulationTime` stands still.
            frozen = true;
        } else {
            multiplier = clock->effective_multiplier();
        }
    }
    const u128 due = std::min<u128>(accumulator_ / fixed_step, config_.max_steps_per_frame);
    // The cap comes before the multiplier: 8 due steps at multiplier 3 give 24.
    const u128 scaled = due * multiplier;
    const auto steps = static_cast<std::uint32_t>(std::min<u128>(scaled, std::numeric_limits<std::uint32_t>::max()));

    {
        time::FrameTime& frame_time = world_.resource_mut<time::FrameTime>();
        if (frame_time.frame == std::numeric_limits<std::uint64_t>::max()) quillon::panic("frame counter overflow");
        ++frame_time.frame;
        frame_time.delta = clamped;
        frame_time.elapsed = frame_time.elapsed.saturating_add(clamped);
        frame_time.step_report = {};
    }

    // Transition functions see only the world, so none can change the list while it runs.
    for (const WorldFn transition : state_transitions_) transition(world_);

    run_schedule(CoreSchedule::FrameStart);
    if (exit_requested()) return {};

    std::uint32_t run = 0;
    for (std::uint32_t i = 0; i < steps; ++i) {
        // Advanced before the schedules, so systems in the very first step read tick 1.
        if (!frozen) world_.resource_mut<time::SimulationTime>().advance();
        // A multiplier above 1 runs more steps than the accumulator holds, and the unsigned
        // subtraction would wrap without the floor at 0.
        accumulator_ = accumulator_ >= fixed_step ? accumulator_ - fixed_step : 0;
        run_schedule(CoreSchedule::FixedStart);
        if (!exit_requested()) run_schedule(CoreSchedule::FixedUpdate);
        // A step whose FixedUpdate was skipped by an exit request still counts, as its time has
        // been taken.
        ++run;
        if (exit_requested()) break;
    }

    const u128 before = accumulator_;
    accumulator_ %= fixed_step;
    // Rounding can make the quotient exactly 1.0, as with a step of 2^60 ns and a remainder 1 ns
    // shorter, so it is capped below 1.
    const double overstep = std::min(u128_to_f64(accumulator_) / u128_to_f64(fixed_step), time::MAX_OVERSTEP);
    const u128 cut = delta.as_nanos() - clamped.as_nanos();
    time::StepReport report{
        .dropped = Duration::saturating_from_nanos((before - accumulator_) + cut),
        .overstep = overstep,
        .steps = run,
    };
    // Stored before Update, whose systems can then read this frame's report.
    world_.resource_mut<time::FrameTime>().step_report = report;

    if (!exit_requested()) run_schedule(CoreSchedule::Update);
    if (exit_requested()) return report;
    // Game time receives the unclamped `delta`.
    if (world_.contains_resource<game_clock::GameClock>()) run_game_ticks(delta, tick_budget_start);
    return report;
}

void App::run_game_ticks(Duration frame_delta, std::optional<MonotonicClock::time_point> tick_budget_start) {
    using game_clock::GameClock;
    using game_clock::GameTime;
    const auto since_start = [&tick_budget_start] { return MonotonicClock::now() - *tick_budget_start; };
    // Time already spent since the budget start is subtracted later, so only the ticks count: 6 ms
    // here and 10 ms after a tick make 4 ms spent.
    const MonotonicClock::duration before_ticks = tick_budget_start ? since_start() : MonotonicClock::duration::zero();

    world_.resource_mut<GameClock>().accumulate(frame_delta);
    game_clock::flush_clock_events(world_);
    for (;;) {
        world_.resource_mut<GameClock>().apply_requests();
        game_clock::flush_clock_events(world_);
        if (exit_requested() || !world_.resource<GameClock>().step_due()) break;

        GameTime& time = world_.resource_mut<GameTime>();
        // Time moves on and its events go out before the tick's schedules, so their systems see
        // the new time.
        time.advance(world_.resource<GameClock>().step_game_seconds());
        const GameTime advanced = time;
        game_clock::push_clock_events(world_.resource_mut<GameClock>(), advanced);
        game_clock::flush_clock_events(world_);

        run_schedule(CoreSchedule::GameTickStart);
        run_schedule(CoreSchedule::GameTick);
        run_schedule(CoreSchedule::GameTickEnd);

        // Applied here as well as at the top of the loop, so requests made during the last tick
        // are not left for the next frame when the budget ends the loop.
        world_.resource_mut<GameClock>().apply_requests();
        game_clock::flush_clock_events(world_);

        const Duration spent = tick_budget_start ? to_duration(since_start() - before_ticks) : Duration();
        // Tested after a tick, so a due tick runs even with a budget of zero. Without a budget
        // start `spent` stays zero, and any budget above zero never ends the loop.
        if (spent >= world_.resource<GameClock>().config.frame_budget) break;
    }
    world_.resource_mut<GameClock>().check_lag();
}

void App::render_frame() {
    run_startup_once();
    if (exit_requested()) return;
    // The count is fixed up front, so a driver added during the loop first runs in the next frame.
    // An exit requested by a driver does not skip Render.
    const std::size_t count = frame_drivers_.size();
    for (std::size_t i = 0; i < count; ++i) frame_drivers_[i](world_);
    run_schedule(CoreSchedule::Render);
}

}  // namespace quillon_core::app
