/*
 * Checks the console logger through the process-wide logging functions: which levels pass, the
 * exact text written to standard error, and that lines from concurrent threads stay whole. Sink
 * and maximum level are shared by the whole process, so the fixture resets both after each test.
 */
#include "quillon_vfs/console_logger.hpp"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace log = quillon::log;
using quillon_vfs::ConsoleLogger;

class ConsoleLoggerTest : public ::testing::Test {
protected:
    void TearDown() override {
        log::set_sink(nullptr);
        log::set_max_level(log::LevelFilter::Off);
    }
};

TEST_F(ConsoleLoggerTest, EnabledFollowsTheProcessMaximumLevel) {
    // The same logger object changes its answers as the process level changes, so it keeps no
    // level of its own from construction.
    ConsoleLogger logger;
    log::set_max_level(log::LevelFilter::Info);
    EXPECT_TRUE(logger.enabled({log::Level::Error, "t"}));
    EXPECT_TRUE(logger.enabled({log::Level::Info, "t"}));
    EXPECT_FALSE(logger.enabled({log::Level::Debug, "t"}));
    log::set_max_level(log::LevelFilter::Off);
    EXPECT_FALSE(logger.enabled({log::Level::Error, "t"}));
    log::set_max_level(log::LevelFilter::Trace);
    EXPECT_TRUE(logger.enabled({log::Level::Trace, "t"}));
}

TEST_F(ConsoleLoggerTest, WritesOneLinePerPassingRecordToStandardError) {
    quillon_vfs::install_console_logger();
    // Installing without an argument also sets the maximum level to Info, which is why the debug
    // and trace records below leave no output.
    EXPECT_EQ(log::max_level(), log::LevelFilter::Info);
    ::testing::internal::CaptureStderr();
    log::debug("quillon::window", "hidden {}", 1);
    log::warn("quillon::window", "surface lost: {}", "outdated");
    log::trace("quillon::window", "hidden");
    log::error("quillon_core::timers", "x");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[WARN quillon::window] surface lost: outdated\n[ERROR quillon_core::timers] x\n");
}

TEST_F(ConsoleLoggerTest, LinesOfManyThreadsNeverInterleave) {
    quillon_vfs::install_console_logger(log::LevelFilter::Trace);
    const std::string payload(300, 'x');
    ::testing::internal::CaptureStderr();
    {
        // The threads join when this vector goes out of scope, so all records are written before
        // the captured text is read.
        std::vector<std::jthread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < 200; ++i) log::info("quillon::test", "{} {} {}", t, i, payload);
            });
        }
    }
    std::istringstream captured(::testing::internal::GetCapturedStderr());
    std::set<std::string> lines;
    for (std::string line; std::getline(captured, line);) lines.insert(line);
    // Each pair of t and i gives a distinct line, 4 * 200 = 800; the lookups below then confirm
    // that each one arrived unbroken.
    ASSERT_EQ(lines.size(), 800u);
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 200; ++i) {
            EXPECT_TRUE(lines.count(fmt::format("[INFO quillon::test] {} {} {}", t, i, payload))) << t << " " << i;
        }
    }
}

}  // namespace
