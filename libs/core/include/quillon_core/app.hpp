#pragma once
// `App`: the application every run revolves around. It owns the world, the nine built-in
// schedules in a fixed order, the fixed-step settings with the real-time accumulator
// that feeds them, and the registration state that plugins fill in.
//
//     auto app = quillon_core::app::App::create(quillon_core::time::SimulationConfig{});
//     app->add_systems(CoreSchedule::Update, system("steer", steer).in_set(UpdateSet::Main));
//     while (!app->exit_requested()) {
//         app->step(frame_delta);
//         app->render_frame();
//     }
//
// One frame is `step` (start-up once, fixed steps, `Update`, game ticks) followed by
// `render_frame` (frame drivers, `Render`); see app.cpp for the exact order.

#include "quillon_base/clock.hpp"
#include "quillon_base/error.hpp"
#include "quillon_base/expected.hpp"
#include "quillon_core/cadence.hpp"
#include "quillon_core/duration.hpp"
#include "quillon_core/game_clock_config.hpp"
#include "quillon_core/plugin.hpp"
#include "quillon_core/time.hpp"

#include <quillon_ecs/schedule.hpp>
#include <quillon_ecs/world.hpp>

#include <quillon_base/format.hpp>

#include <array>
#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace quillon_core::app {

/// The nine built-in schedules, in run order; the value is the schedule's index.
enum class CoreSchedule : std::uint8_t {
    Startup,
    FrameStart,
    FixedStart,
    FixedUpdate,
    Update,
    GameTickStart,
    GameTick,
    GameTickEnd,
    Render,
};

/// Number of built-in schedules.
inline constexpr std::size_t CORE_SCHEDULE_COUNT = 9;

/// The system sets of `FixedUpdate`, chained in this order. `Tilemap`, `Movement`,
/// `Collision`, `Physics` and `PostPhysics` share the run condition `fixed_sim_running`.
enum class SimulationSet : std::uint8_t {
    Input,
    PreLogic,
    Logic,
    Tilemap,
    Movement,
    Propagate,
    Collision,
    Physics,
    PostPhysics,
};

/// The system sets of `FrameStart`, chained.
enum class FrameStartSet : std::uint8_t { Early, Main, Late };
/// The system sets of `Update`, chained.
enum class UpdateSet : std::uint8_t { Early, Main, Late };
/// The system sets of `Render`, chained.
enum class RenderSet : std::uint8_t { Early, Main, Late };

/// The variant name ("Startup", "FixedUpdate", ...).
std::string_view to_string(CoreSchedule schedule);
/// The variant name ("Input", "PreLogic", ...).
std::string_view to_string(SimulationSet set);
/// "Early", "Main" or "Late".
std::string_view to_string(FrameStartSet set);
std::string_view to_string(UpdateSet set);
std::string_view to_string(RenderSet set);

}  // namespace quillon_core::app

namespace quillon_core::app::detail {
template <typename E>
struct EnumNameFormatter : fmt::formatter<std::string_view> {
    template <typename Context>
    auto format(E value, Context& context) const {
        return fmt::formatter<std::string_view>::format(to_string(value), context);
    }
};
}  // namespace quillon_core::app::detail

template <>
struct fmt::formatter<quillon_core::app::CoreSchedule>
    : quillon_core::app::detail::EnumNameFormatter<quillon_core::app::CoreSchedule> {};
template <>
struct fmt::formatter<quillon_core::app::SimulationSet>
    : quillon_core::app::detail::EnumNameFormatter<quillon_core::app::SimulationSet> {};
template <>
struct fmt::formatter<quillon_core::app::FrameStartSet>
    : quillon_core::app::detail::EnumNameFormatter<quillon_core::app::FrameStartSet> {};
template <>
struct fmt::formatter<quillon_core::app::UpdateSet>
    : quillon_core::app::detail::EnumNameFormatter<quillon_core::app::UpdateSet> {};
template <>
struct fmt::formatter<quillon_core::app::RenderSet>
    : quillon_core::app::detail::EnumNameFormatter<quillon_core::app::RenderSet> {};

namespace quillon_core::app {

/// Asks every frame loop to stop at its next check; false at creation.
struct ExitRequested {
    static constexpr std::string_view type_path = "quillon_core::app::ExitRequested";
    bool value = false;
};

/// Run condition of the five freezable simulation sets: false only when a `GameClock`
/// exists and is paused and `SimulationConfig` exists and scales steps by the clock.
bool fixed_sim_running(const quillon_ecs::World& world);

/// A function of the world that the frame calls: a frame driver or a state transition.
using WorldFn = void (*)(quillon_ecs::World&);
/// A frame driver: any callable of the world.
using FrameDriver = std::function<void(quillon_ecs::World&)>;
/// A monotonic timestamp as a duration since a fixed origin.
using TimingClock = std::function<Duration()>;
using quillon::MonotonicClock;

/// Monotonic time elapsed since a process-wide origin, fixed on the first call: the
/// timing clock the windowed run gives `App::set_timing_clock`.
Duration process_timestamp();

class App {
public:
    /// Validates `config` and builds the application: the world with its resources
    /// (`SimulationConfig`, `SimulationTime`, `FrameTime`, `ExitRequested`,
    /// `SystemTimings`, `Schedules`) and the nine schedules with their sets. On an
    /// invalid config returns the first broken rule's message and builds nothing.
    static quillon::Expected<App, std::string_view> create(time::SimulationConfig config);

    App(App&&) noexcept;
    App& operator=(App&&) noexcept;
    App(const App&) = delete;
    App& operator=(const App&) = delete;
    ~App();

    /// The world.
    quillon_ecs::World& world() { return world_; }
    const quillon_ecs::World& world() const { return world_; }
    /// The settings the application was created with.
    const time::SimulationConfig& config() const { return config_; }

    /// Adds plugins in list order: a plugin whose name was added before is dropped
    /// unbuilt; otherwise its name is recorded and it is built. The first build error
    /// stops the loop (the remaining plugins are dropped unbuilt) and is returned.
    plugin::BuildResult add_plugins(std::vector<std::unique_ptr<plugin::Plugin>> plugins);
    /// The same for plugin values: `app.add_plugins(TimerPlugin{}, TransformPlugin{})`.
    template <typename... P>
    requires(sizeof...(P) > 0 && (std::derived_from<std::decay_t<P>, plugin::Plugin> && ...)) plugin::BuildResult
        add_plugins(P&&... plugins) {
        std::vector<std::unique_ptr<plugin::Plugin>> list;
        list.reserve(sizeof...(P));
        (list.push_back(std::make_unique<std::decay_t<P>>(std::forward<P>(plugins))), ...);
        return add_plugins(std::move(list));
    }
    /// Names of the plugins added so far, in byte order.
    const std::set<std::string_view>& plugin_names() const { return plugin_names_; }

    /// Adds systems (with their sets, ordering and run conditions) to a built-in schedule.
    App& add_systems(CoreSchedule schedule, quillon_ecs::SystemConfigs systems);
    /// Adds systems to the schedule of any label: a `CoreSchedule` label means the built-in
    /// schedule, any other a schedule of the world's `Schedules`, created on first use.
    App& add_systems(const quillon_ecs::ScheduleLabel& label, quillon_ecs::SystemConfigs systems);
    /// Adds systems to `GameTick` with one extra run condition, shared by all of them,
    /// that is true when `cadence` is due for the current `GameTime`.
    App& add_game_system(quillon_ecs::SystemConfigs systems, cadence::GameCadence cadence);
    /// Adds systems to `Startup`; panics with "Startup has already run" once it has.
    App& add_startup_systems(quillon_ecs::SystemConfigs systems);
    /// Configures system sets of a built-in schedule.
    App& configure_sets(CoreSchedule schedule, quillon_ecs::SetConfigs sets);
    /// A built-in schedule.
    quillon_ecs::Schedule& schedule(CoreSchedule schedule) { return schedules_[index_of(schedule)]; }
    /// The schedule of `label`: the built-in one for a `CoreSchedule`, else the world's
    /// schedule of that label, inserted empty when there is none. Such schedules are not
    /// run by the frame.
    quillon_ecs::Schedule& ensure_schedule(const quillon_ecs::ScheduleLabel& label);

    /// Starts a state machine over S at `initial`: inserts `State<S>` and an empty
    /// `NextState<S>` (replacing earlier ones) and registers S's transition function
    /// once. `OnEnter` of `initial` does not run. Defined in state.hpp.
    template <typename S>
    void init_state(S initial);

    /// Appends a frame driver; drivers run in registration order before `Render`.
    void add_frame_driver(FrameDriver driver);
    /// Appends `transition` to the functions run before `FrameStart`, unless the same
    /// function is already there; true when it was appended.
    bool add_state_transition(WorldFn transition);
    /// Number of state-transition functions.
    std::size_t state_transition_count() const { return state_transitions_.size(); }
    /// Sets the clock that times schedules while `SystemTimings::enabled` is set.
    void set_timing_clock(TimingClock clock);

    /// Installs the game clock built from `config` together with a zero `GameTime`, or
    /// returns the settings' validation message (nothing is inserted then). Panics with
    /// "configure game time before Startup" once `Startup` has run.
    quillon::Expected<void, std::string_view> configure_game_time(game_clock::GameClockConfig config);

    /// Sets `ExitRequested` (a change that change detection sees).
    void request_exit();
    /// The value of `ExitRequested`.
    bool exit_requested() const;

    /// Runs a built-in schedule once, timing it when timing is on.
    void run_schedule(CoreSchedule schedule);

    /// Everything of a frame up to and including the game ticks, for `delta` of real time
    /// since the previous frame. `tick_budget_start` (the windowed run passes the instant
    /// taken just before the call, the headless run nothing) bounds the game ticks by the
    /// clock's frame budget. Returns what the fixed-step part did.
    time::StepReport step(Duration delta, std::optional<MonotonicClock::time_point> tick_budget_start = {});
    /// The rest of the frame: the frame drivers, then `Render`.
    void render_frame();

    /// True once `Startup` has run.
    bool startup_ran() const { return startup_ran_; }
    /// Real time (ns) not yet consumed by fixed steps: less than one fixed step between frames.
    u128 accumulator() const { return accumulator_; }

    /// The index of a built-in schedule.
    static constexpr std::size_t index_of(CoreSchedule schedule) { return static_cast<std::size_t>(schedule); }

private:
    explicit App(time::SimulationConfig config);
    void run_startup_once();
    void run_game_ticks(Duration frame_delta, std::optional<MonotonicClock::time_point> tick_budget_start);

    quillon_ecs::World world_;
    std::array<quillon_ecs::Schedule, CORE_SCHEDULE_COUNT> schedules_;
    time::SimulationConfig config_;
    u128 accumulator_ = 0;
    std::vector<FrameDriver> frame_drivers_;
    std::vector<WorldFn> state_transitions_;
    TimingClock timing_clock_;
    std::set<std::string_view> plugin_names_;
    bool startup_ran_ = false;
};

}  // namespace quillon_core::app
