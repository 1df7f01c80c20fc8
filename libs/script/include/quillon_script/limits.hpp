#pragma once
// `ScriptLimits`: every limit of the script host in one record. The game hands it to the
// loader, which sets the interpreter's limits from it and keeps a copy; the per-call
// limits are copied into each call's context, where the script API enforces them. The
// defaults are the game's values.

#include <cstdint>

namespace quillon_script {

struct ScriptLimits {
    /// Operations budget of one call of a script that declares no budget.
    std::uint64_t default_operations_per_call = 200'000;
    /// The largest budget of one call (declared budgets are cut down to it); also the
    /// interpreter's own operation limit for one run.
    std::uint64_t max_operations_per_call = 5'000'000;
    /// Nesting of script function calls.
    std::uint64_t max_call_depth = 32;
    /// Expression nesting; inside function bodies the smaller of this and 32.
    std::uint64_t max_expression_depth = 64;
    /// Bytes of one string.
    std::uint64_t max_string_len = 4096;
    /// Elements of one array.
    std::uint64_t max_array_len = 8192;
    /// Entries of one object map.
    std::uint64_t max_map_len = 1024;
    /// World changes one call may queue.
    std::uint64_t max_world_changes_per_call = 10'000;
    /// Elements of bulk values the script API may create in one call.
    std::uint64_t max_values_per_call = 16'000'000;
    /// Game events one call may emit.
    std::uint64_t max_events_per_call = 256;
    /// Operations charged to the calling script's budget for each event it emits, so that
    /// a fan-out of events spends the budgets of the call and of the tick.
    std::uint64_t operations_per_event = 100;
    /// The most events the queue holds; an event emitted while it is full is dropped.
    std::uint64_t max_queued_events = 65'536;
    /// Largest encoded size, in bytes, of a script's saved state.
    std::uint64_t max_state_bytes = 65'536;
    /// Operations of all successful calls of one game tick, hook or UI action run.
    std::uint64_t operations_per_tick = 20'000'000;
    /// Deepest game event still delivered.
    std::uint32_t max_event_depth = 16;
    /// Failed calls in a row that switch a script off.
    std::uint32_t max_failures_in_a_row = 3;
    /// The last calls of a script looked back on for its failures (at most 64).
    std::uint32_t failure_window = 16;
    /// Failed calls among the last `failure_window` that switch a script off, however they
    /// alternate with successful ones; 0 turns this rule off.
    std::uint32_t max_failures_in_window = 8;
    /// Operations every finished call adds to the count of its tick, hook or UI action run
    /// besides its own, for the host's work around the call, so that many short or failing
    /// calls also spend `operations_per_tick`.
    std::uint64_t call_overhead_operations = 100;
};

/// The largest `failure_window` (the calls a status entry remembers).
inline constexpr std::uint32_t MAX_FAILURE_WINDOW = 64;

/// Script functions one program may define (fixed, not a field of `ScriptLimits`).
inline constexpr std::uint64_t MAX_SCRIPT_FUNCTIONS = 256;
/// Modules one run may import (fixed).
inline constexpr std::uint64_t MAX_SCRIPT_MODULES = 64;
/// The expression depth inside function bodies is at most this.
inline constexpr std::uint64_t MAX_FUNCTION_EXPRESSION_DEPTH = 32;

}  // namespace quillon_script
