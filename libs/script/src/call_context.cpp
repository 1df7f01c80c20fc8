/*
 * Keeps the accounts of a running script call and guards access to it. The interpreter's operation
 * count and the work charged by native functions are held apart as atomics, and their sum is
 * compared with the budget both in the progress hook and at each charge. The call's own data sits
 * behind a mutex and is reached through lock_call; the checks and counters that take a CallContext
 * expect the caller to hold that lock. Failures leave through raise.
 */
#include "quillon_script/call_context.hpp"

#include "quillon_script/error.hpp"

#include <fmt/format.h>

#include <limits>

namespace quillon_script {

namespace {

constexpr std::uint64_t MAX_U64 = std::numeric_limits<std::uint64_t>::max();
constexpr std::string_view BUDGET_EXCEEDED = "operation budget exceeded";

// Compares before adding, because the unsigned sum would wrap to a small number and make an
// overspent budget look unspent.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > MAX_U64 - b ? MAX_U64 : a + b; }

}  // namespace

// The count of operations is the one last stored by the hook or by a charge, so it can lag behind
// the interpreter. The two loads are separate and do not form one snapshot.
std::uint64_t SharedCallContext::used() const {
    return saturating_add(operations.load(std::memory_order_relaxed), charged.load(std::memory_order_relaxed));
}

quillon_rhai::ProgressHook budget_hook(std::shared_ptr<SharedCallContext> context) {
    return [context = std::move(context)](std::uint64_t count) {
        context->operations.store(count, std::memory_order_relaxed);
        const std::uint64_t used = saturating_add(count, context->charged.load(std::memory_order_relaxed));
        const std::uint64_t budget = context->budget.load(std::memory_order_relaxed);
        quillon_rhai::ProgressReply reply;
        // Spending exactly the budget is allowed; one operation more stops the run.
        if (used > budget) {
            reply.stop = quillon_rhai::Value(BUDGET_EXCEEDED);
            return reply;
        }
        // The first count at which the call would pass its budget, unless a charge comes first.
        reply.next = saturating_add(count, saturating_add(budget - used, 1));
        return reply;
    };
}

// The pointer is tested under the same lock that the result goes on holding, so the call cannot be
// swapped out by another holder of the lock while a CallLock lives. The mutex is not recursive: a
// thread must let go of one CallLock before it asks for another.
CallLock lock_call(SharedCallContext& context) {
    std::unique_lock<std::mutex> lock(context.current_lock);
    if (!context.current) {
        lock.unlock();
        raise("no script call is running");
    }
    return CallLock(std::move(lock), *context.current);
}

void require_world_read(const CallContext& call) {
    // Permission to write the world includes reading it, so either one is enough.
    if (call.permissions.contains(Permission::WorldRead) || call.permissions.contains(Permission::WorldWrite)) return;
    raise("this script does not hold the permission 'world.read'");
}

void require_permission(const CallContext& call, Permission permission) {
    if (call.permissions.contains(permission)) return;
    raise(fmt::format("this script does not hold the permission '{}'", permission_name(permission)));
}

void require_not_formula(const CallContext& call, std::string_view module) {
    if (call.formula) raise(fmt::format("a formula script cannot use '{}::'", module));
}

void charge_data(CallContext& call, std::uint64_t elements) {
    // The total is raised before the test and stays raised after a failure, so a later charge in
    // the same call fails as well.
    call.values_created = saturating_add(call.values_created, elements);
    if (call.values_created > call.max_values) raise("too much data created by one call");
}

void charge_operations(SharedCallContext& context, quillon_rhai::NativeCallContext& native, std::uint64_t elements) {
    // Sixteen elements cost one operation, rounded down: 100 elements charge 6, and fewer than 16
    // charge nothing.
    charge_budget(context, native, elements / 16);
}

// Works on the atomics alone and never takes current_lock, so it may be called with or without a
// CallLock held.
void charge_budget(SharedCallContext& context, quillon_rhai::NativeCallContext& native, std::uint64_t charge) {
    if (charge == 0) return;
    // fetch_add returns the total before this charge, which is why the charge is added again when
    // the used amount is worked out below.
    const std::uint64_t before = context.charged.fetch_add(charge, std::memory_order_relaxed);
    const std::uint64_t counted = native.operations();
    context.operations.store(counted, std::memory_order_relaxed);
    const std::uint64_t used = saturating_add(counted, saturating_add(before, charge));
    const std::uint64_t budget = context.budget.load(std::memory_order_relaxed);
    if (used > budget) {
        native.ask_progress_by(0);  // the charge stays: the next operation ends the run
        raise(std::string(BUDGET_EXCEEDED));
    }
    // The hook's next look was planned without this charge: bring it to where the budget
    // now ends.
    native.ask_progress_by(saturating_add(counted, saturating_add(budget - used, 1)));
}

void queue_world_change(CallContext& call, WorldChange change) {
    // Tested before the push, so the queue never grows past max_world_changes through here.
    if (call.world_changes.size() >= call.max_world_changes) raise("too many world changes in one call");
    call.world_changes.push_back(std::move(change));
}

}  // namespace quillon_script
