#pragma once
// `ScriptLogBudget`: how much all scripts together may write to the log. A call keeps at
// most 64 lines (of 512 characters); over all calls, at most `LINES_PER_TICK` lines are
// written in one game tick, and over time a bucket of `BURST_LINES` lines refills at
// `LINES_PER_SECOND`, so a script that logs in every call cannot flood the log whatever
// the frame rate. Lines over a bound are cut and counted; the host then writes one warning
// saying how many were cut, at most once every `NOTE_INTERVAL_SECONDS`:
//
//     if (budget.take(tick, now)) log(line); else budget.cut(1);
//     if (auto note = budget.note(now)) warn(*note);

#include <cstdint>
#include <optional>
#include <string>

namespace quillon_script {

class ScriptLogBudget {
public:
    static constexpr std::uint32_t LINES_PER_TICK = 256;
    static constexpr double BURST_LINES = 1024.0;
    static constexpr double LINES_PER_SECOND = 120.0;
    static constexpr double NOTE_INTERVAL_SECONDS = 10.0;

    /// Takes room for one line written at game tick `tick` and time `now` (seconds of a
    /// monotonic clock); false, and nothing taken, when a bound is reached.
    bool take(std::uint64_t tick, double now);
    /// Counts `lines` that were not written.
    void cut(std::uint64_t lines) { cut_ += lines; }
    /// The warning about the lines cut since the last one ("scripts: {} log line(s) cut
    /// ..."), when some were and the last warning is `NOTE_INTERVAL_SECONDS` old (or there
    /// was none); the count starts again from 0.
    std::optional<std::string> note(double now);

private:
    std::uint64_t tick_ = 0;
    std::uint32_t lines_this_tick_ = 0;
    double bucket_ = BURST_LINES;
    std::optional<double> refilled_at_;
    std::uint64_t cut_ = 0;
    std::optional<double> noted_at_;
};

}  // namespace quillon_script
