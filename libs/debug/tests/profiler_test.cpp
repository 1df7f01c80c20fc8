// The profiler: rows and their order, the number format, and `profiler reset`.
#include "quillon_debug/profiler.hpp"

#include "quillon_debug/console.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quillon_debug::profiler;
using quillon_core::Duration;
using quillon_core::app::CoreSchedule;
using quillon_core::timings::SystemTimings;
using quillon_debug::console::DevConsole;
using quillon_debug::console::run_console_line;

// Reduces the rows to their schedules so that a whole ordering can be compared in one expectation.
std::vector<CoreSchedule> schedules(const std::vector<ProfilerRow>& rows) {
    std::vector<CoreSchedule> out;
    for (const ProfilerRow& row : rows) out.push_back(row.schedule);
    return out;
}

// Each stage gets one sample, so its average equals that sample. `FixedUpdate` is recorded before
// `FrameStart` with the same 300 µs, so a result in recording order would differ from one in
// schedule order.
SystemTimings sample_timings() {
    SystemTimings timings;
    timings.record(static_cast<std::size_t>(CoreSchedule::FixedUpdate), Duration::from_micros(300));
    timings.record(static_cast<std::size_t>(CoreSchedule::Update), Duration::from_micros(900));
    timings.record(static_cast<std::size_t>(CoreSchedule::FrameStart), Duration::from_micros(300));
    timings.record(static_cast<std::size_t>(CoreSchedule::Render), Duration::from_micros(50));
    return timings;
}

TEST(Profiler, RowsAreTheSchedulesThatRanInScheduleOrder) {
    const SystemTimings timings = sample_timings();
    EXPECT_EQ(schedules(profiler_rows(timings, false)),
              (std::vector<CoreSchedule>{CoreSchedule::FrameStart, CoreSchedule::FixedUpdate, CoreSchedule::Update,
                                         CoreSchedule::Render}));
    // Slowest first: by average, equal averages (FrameStart, FixedUpdate) in schedule order.
    EXPECT_EQ(schedules(profiler_rows(timings, true)),
              (std::vector<CoreSchedule>{CoreSchedule::Update, CoreSchedule::FrameStart, CoreSchedule::FixedUpdate,
                                         CoreSchedule::Render}));
    // Stages without a record produce no row, so fresh timings give an empty table.
    EXPECT_TRUE(profiler_rows(SystemTimings{}, true).empty());
    const auto rows = profiler_rows(timings, false);
    // `Update` is third among the stages that ran, hence index 2, while `stages` is indexed by the
    // enum value. The row must carry the timing of its own stage.
    EXPECT_EQ(rows[2].timing, timings.stages[static_cast<std::size_t>(CoreSchedule::Update)]);
}

TEST(Profiler, MillisecondsWithThreeDecimals) {
    // 16,666,700 ns is 16.6667 ms, which rounds up to 16.667.
    EXPECT_EQ(format_ms(Duration::from_nanos(16'666'700)), "16.667");
    // 400 ns is 0.0004 ms, below half of the last decimal, so it shows as zero.
    EXPECT_EQ(format_ms(Duration::from_nanos(400)), "0.000");
    // The two arguments are seconds and nanoseconds: 2 s is 2000 ms, and 500,000 ns adds 0.5 ms.
    EXPECT_EQ(format_ms(Duration(2, 500'000)), "2000.500");
    EXPECT_EQ(format_ms(Duration{}), "0.000");
}

TEST(Profiler, ResetClearsTheRecordsAndKeepsTheSwitch) {
    quillon_ecs::World world;
    DevConsole console;
    ASSERT_TRUE(console.register_command(profiler_command(), reset_timings_command));
    // `run_console_line` is given only the world, so the console must be stored there, with its
    // command registered beforehand.
    world.insert_resource(std::move(console));
    SystemTimings timings = sample_timings();
    timings.enabled = true;
    // Not moved, because the local `timings` serves below as the baseline for the refused
    // commands.
    world.insert_resource(timings);

    // A missing action, an unknown one and one in the wrong case are all refused, and none may
    // touch the records. Action names are case-sensitive, unlike the panel filters.
    for (std::string_view refused : {"profiler", "profiler clear", "profiler Reset"}) {
        const auto outcome = run_console_line(world, refused);
        EXPECT_FALSE(outcome->reply.ok) << refused;
        EXPECT_EQ(world.resource<SystemTimings>().stages, timings.stages) << refused;
    }
    EXPECT_EQ(run_console_line(world, "profiler")->reply.lines[0].text,
              "missing argument <action>; usage: profiler <action>");
    EXPECT_EQ(run_console_line(world, "profiler now")->reply.lines[0].text,
              "expected one of reset for <action>, got \"now\"");

    const auto outcome = run_console_line(world, "profiler reset");
    ASSERT_TRUE(outcome->reply.ok);
    EXPECT_EQ(outcome->reply.lines[0].text, "timings reset");
    // The records equal those of a new `SystemTimings`, but `enabled` stays true, so replacing the
    // whole resource with a default one would not do.
    EXPECT_EQ(world.resource<SystemTimings>().stages, SystemTimings{}.stages);
    EXPECT_TRUE(world.resource<SystemTimings>().enabled);

    // With no timings to clear, the command still gives its normal reply.
    world.remove_resource<SystemTimings>();
    EXPECT_EQ(run_console_line(world, "profiler reset")->reply.lines[0].text, "timings reset");
}

TEST(Profiler, TheCommandSpecification) {
    const auto command = profiler_command();
    EXPECT_EQ(command.name, "profiler");
    EXPECT_EQ(command.description, "Profiler: reset the stage timings");
    // Asserted, not just expected, because the next lines index the first argument.
    ASSERT_EQ(command.args.size(), 1u);
    EXPECT_EQ(command.args[0].name, "action");
    // Being required is what makes a bare `profiler` fail with the missing argument message.
    EXPECT_FALSE(command.args[0].optional);
}

}  // namespace
