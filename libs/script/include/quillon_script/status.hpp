#pragma once
// `ScriptStatus`: what the host knows about each script's calls, for the game and the
// debug tools: counts, operations, the last error and whether the script is switched off;
// and two counters over all scripts. Run-time state only, never saved.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quillon_script::status {

/// One script's record, made (all zero) when its first call ends.
struct ScriptStatusEntry {
    /// The full text of the script's last `ScriptError`.
    std::optional<std::string> last_error;
    /// Finished calls, successful or not.
    std::uint64_t calls = 0;
    /// Failed calls.
    std::uint64_t failures = 0;
    /// Operations used by all successful calls.
    std::uint64_t operations_total = 0;
    /// The most operations one successful call used.
    std::uint64_t operations_max = 0;
    /// Failed calls since the last successful one.
    std::uint32_t failures_in_a_row = 0;
    /// The outcomes of the last 64 calls, newest in bit 0: a set bit is a failed call.
    std::uint64_t recent_failures = 0;
    /// Set once `failures_in_a_row`, or the failures among the last calls, reach their
    /// limit; the script is not called any more.
    bool switched_off = false;

    friend bool operator==(const ScriptStatusEntry&, const ScriptStatusEntry&) = default;
};

struct ScriptStatus {
    static constexpr std::string_view type_path = "quillon_script::status::ScriptStatus";
    /// By def id.
    std::map<std::string, ScriptStatusEntry, std::less<>> scripts;
    /// Tick script runs moved to a later tick because the tick's budget ran out.
    std::uint64_t deferred_runs = 0;
    /// Game events dropped by the dispatcher.
    std::uint64_t dropped_events = 0;
};

}  // namespace quillon_script::status
