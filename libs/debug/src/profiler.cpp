/*
 * Turns the recorded stage timings into table rows and formatted milliseconds, and supplies the
 * console command that clears them.
 */
#include "quillon_debug/profiler.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace quillon_debug::profiler {

using quillon_core::app::CoreSchedule;
using quillon_core::timings::StageTiming;
using quillon_core::timings::SystemTimings;

std::vector<ProfilerRow> profiler_rows(const SystemTimings& timings, bool slowest_first) {
    std::vector<ProfilerRow> rows;
    rows.reserve(timings.stages.size());
    for (std::size_t i = 0; i < timings.stages.size(); ++i) {
        // The position in stages is the schedule's numeric value, so the index must be taken
        // before stages that never ran are left out.
        if (timings.stages[i].runs > 0) rows.push_back({static_cast<CoreSchedule>(i), timings.stages[i]});
    }
    if (slowest_first && rows.size() >= 2) {
        // Stable, so stages with equal averages stay in schedule order.
        std::stable_sort(rows.begin(), rows.end(), [](const ProfilerRow& a, const ProfilerRow& b) {
            return b.timing.average < a.timing.average;
        });
    }
    return rows;
}

// Three decimals keep microseconds visible: 0.0012345 seconds gives a value just above 1.234.
std::string format_ms(quillon_core::Duration duration) {
    return fmt::format("{:.3f}", duration.as_secs_f64() * 1000.0);
}

console::Command profiler_command() {
    return console::Command{.name = "profiler", .description = "Profiler: reset the stage timings"}.arg(
        {.name = "action", .kind = console::arg::OneOf{{"reset"}}});
}

console::CommandReply reset_timings_command(quillon_ecs::World& world, const console::CommandArgs&) {
    if (SystemTimings* timings = world.get_resource_mut<SystemTimings>()) {
        // Entries are overwritten rather than removed, which keeps each index tied to its
        // schedule.
        for (StageTiming& stage : timings->stages) stage = StageTiming{};
    }
    return console::CommandReply::success().line("timings reset");
}

}  // namespace quillon_debug::profiler
