#pragma once
// The profiler over the application's schedule timings (`SystemTimings`, filled by the
// application around every schedule run while `enabled` is set): the `profiler reset`
// command, and the rows and number format of the overlay's "Profiler" window. The window
// itself is drawn by the overlay; measuring is on exactly while it is open.

#include "quillon_debug/console/command.hpp"

#include <quillon_core/app.hpp>
#include <quillon_core/duration.hpp>
#include <quillon_core/timings.hpp>
#include <quillon_ecs/fwd.hpp>

#include <string>
#include <vector>

namespace quillon_debug::profiler {

/// One schedule that has recorded runs, with a copy of its record.
struct ProfilerRow {
    quillon_core::app::CoreSchedule schedule = quillon_core::app::CoreSchedule::Startup;
    quillon_core::timings::StageTiming timing;
    friend bool operator==(const ProfilerRow&, const ProfilerRow&) = default;
};

/// The rows of the schedules with at least one recorded run, in schedule order; with
/// `slowest_first`, sorted by average, largest first, equal averages in schedule order.
std::vector<ProfilerRow> profiler_rows(const quillon_core::timings::SystemTimings& timings, bool slowest_first);

/// A duration in milliseconds with exactly three decimals ("16.667", "0.000").
std::string format_ms(quillon_core::Duration duration);

/// The specification of `profiler`: one required argument action, one of "reset".
console::Command profiler_command();

/// The handler of `profiler reset`: zeroes every record of `SystemTimings` (keeping
/// `enabled`) when the world has it, and answers "timings reset" either way.
console::CommandReply reset_timings_command(quillon_ecs::World& world, const console::CommandArgs& args);

}  // namespace quillon_debug::profiler
