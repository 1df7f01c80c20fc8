#pragma once
// The call context: the one object through which a running script reaches the game. The
// host fills `SharedCallContext::current` for the length of one call (the world, a copy
// of the simulation generator, the script's state and permissions, the per-call limits)
// and takes it out afterwards; every script API function holds a shared handle to the
// context and finds the running call there. Writes, events, log lines and the new state
// wait in the call until the host applies them after a successful call.
//
// The steps every API function shares are here too: the call check, the permission
// checks, the data charge, the budget charge and queueing a world change. Each fails the
// running function with its fixed message (see error.hpp, `raise`).

#include "quillon_script/events.hpp"
#include "quillon_script/permissions.hpp"

#include <quillon_core/rng.hpp>
#include <quillon_ecs/fwd.hpp>
#include <quillon_rhai/engine.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace quillon_script {

namespace world_api {
struct ScriptBridges;
}

/// A one-shot change of the world, queued by a script and carried out after its call
/// succeeded (or dropped unrun when the call failed). Move-only.
class WorldChange {
public:
    template <typename F>
    requires(!std::is_same_v<std::decay_t<F>, WorldChange> &&
             std::is_invocable_v<F&, quillon_ecs::World&>) explicit WorldChange(F change)
        : impl_(std::make_unique<Model<std::decay_t<F>>>(std::move(change))) {}

    WorldChange(WorldChange&&) noexcept = default;
    WorldChange& operator=(WorldChange&&) noexcept = default;

    /// Carries the change out (once).
    void apply(quillon_ecs::World& world) && {
        std::unique_ptr<Concept> impl = std::move(impl_);
        impl->apply(world);
    }

private:
    struct Concept {
        virtual ~Concept() = default;
        virtual void apply(quillon_ecs::World& world) = 0;
    };
    template <typename F>
    struct Model final : Concept {
        explicit Model(F f) : change(std::move(f)) {}
        void apply(quillon_ecs::World& world) override { change(world); }
        F change;
    };
    std::unique_ptr<Concept> impl_;
};

/// A line a script wrote: level 0 is information, any other a warning.
struct LogLine {
    std::uint8_t level = 0;
    std::string text;
};

/// An event a script emitted in the running call.
struct EmittedEvent {
    std::string key;
    quillon_rhai::Map payload;
};

/// Everything the script API may use during one call.
struct CallContext {
    /// A copy of the simulation generator, taken when the call started.
    quillon_core::rng::SimulationRng rng;
    /// The script's saved state as the call started (then as the script last set it).
    std::optional<quillon_rhai::Value> state;
    PermissionSet permissions;
    /// Game tick and total game seconds when the call started.
    std::uint64_t tick = 0;
    std::uint64_t seconds = 0;
    std::uint64_t max_state_bytes = 0;
    std::uint64_t max_events = 0;
    /// Operations each emitted event charges to the call's budget.
    std::uint64_t operations_per_event = 0;
    std::uint64_t max_world_changes = 0;
    std::uint64_t max_values = 0;
    /// Elements of bulk values the API created in this call.
    std::uint64_t values_created = 0;
    std::shared_ptr<const world_api::ScriptBridges> bridges;
    /// The game world, lent to the call; nothing else touches it while the call runs.
    quillon_ecs::World* world = nullptr;
    std::vector<LogLine> log_lines;
    /// Lines logged past the call's bound of 64, not kept.
    std::uint64_t log_lines_cut = 0;
    std::vector<EmittedEvent> events;
    std::vector<WorldChange> world_changes;
    bool state_changed = false;
    /// The def id of the calling script.
    std::string script;
    /// The calling script is a formula, which may not use rng, state, events, world or ui.
    bool formula = false;
};

/// One per loaded script set, shared by the host and every registered API function.
class SharedCallContext {
public:
    /// Guards `current`.
    std::mutex current_lock;
    /// The running call; present exactly while a call runs.
    std::optional<CallContext> current;

    /// Guards `event_defs`.
    std::mutex event_defs_lock;
    /// The loaded event definitions.
    std::shared_ptr<const events::EventDefTable> event_defs = std::make_shared<const events::EventDefTable>();

    /// Operations budget of the running call.
    std::atomic<std::uint64_t> budget{0};
    /// The operation count the interpreter last reported for the running call.
    std::atomic<std::uint64_t> operations{0};
    /// Operations charged by API functions during the running call.
    std::atomic<std::uint64_t> charged{0};

    /// `operations` plus `charged`, saturating.
    std::uint64_t used() const;
};

/// The progress hook that keeps a call within `budget`: it stores the count in
/// `operations` and stops the script with "operation budget exceeded" once `operations`
/// plus `charged` passes `budget`. It asks to be called again exactly where that would
/// happen, so the budget is exact while the interpreter only compares counters.
quillon_rhai::ProgressHook budget_hook(std::shared_ptr<SharedCallContext> context);

/// The running call, held under its lock until destroyed.
class CallLock {
public:
    CallLock(std::unique_lock<std::mutex> lock, CallContext& call) : lock_(std::move(lock)), call_(&call) {}
    CallContext& operator*() const { return *call_; }
    CallContext* operator->() const { return call_; }

private:
    std::unique_lock<std::mutex> lock_;
    CallContext* call_;
};

/// The call check: the running call, locked; fails with "no script call is running".
CallLock lock_call(SharedCallContext& context);

/// Passes with `world.read` or `world.write`; else "this script does not hold the
/// permission 'world.read'".
void require_world_read(const CallContext& call);
/// Passes with `permission`; else "this script does not hold the permission '{}'".
void require_permission(const CallContext& call, Permission permission);
/// Refuses a formula script the module `module` ("a formula script cannot use '{}::'").
void require_not_formula(const CallContext& call, std::string_view module);
/// Adds `elements` to `values_created` (saturating, stored before the test); fails with
/// "too much data created by one call" once the sum is above `max_values`.
void charge_data(CallContext& call, std::uint64_t elements);
/// Charges `operations` to `charged` and fails with "operation budget exceeded" when the
/// call's operations then pass its budget; the charge stays either way, and the progress
/// hook's next look moves to where the budget now ends (the next operation, once it is
/// spent). Needs no running call.
void charge_budget(SharedCallContext& context, quillon_rhai::NativeCallContext& native, std::uint64_t operations);
/// `charge_budget` of one operation per 16 elements.
void charge_operations(SharedCallContext& context, quillon_rhai::NativeCallContext& native, std::uint64_t elements);
/// Appends `change`; fails with "too many world changes in one call" (dropping it) when
/// `max_world_changes` are queued.
void queue_world_change(CallContext& call, WorldChange change);

}  // namespace quillon_script
