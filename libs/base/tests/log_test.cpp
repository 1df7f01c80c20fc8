/*
 * Checks that the global maximum level decides which records reach the installed sink. The fixture
 * installs a sink that stores each record as one line, and the tests set a level, log, and compare
 * the lines.
 */
#include "quillon_base/log.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace log = quillon::log;

struct CollectingSink : log::Sink {
    std::vector<std::string> lines;
    // Accepting everything here leaves the maximum level as the only filter under test.
    bool enabled(const log::Metadata&) const override { return true; }
    void log(const log::Record& r) override {
        lines.push_back(fmt::format("{}|{}|{}", log::level_name(r.level), r.target, r.message));
    }
    void flush() override {}
};

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        sink = std::make_shared<CollectingSink>();
        log::set_sink(sink);
    }
    void TearDown() override {
        // Sink and level outlive the fixture, so both are reset to keep one test from affecting
        // the next.
        log::set_sink(nullptr);
        log::set_max_level(log::LevelFilter::Off);
    }
    std::shared_ptr<CollectingSink> sink;
};

TEST_F(LogTest, MaximumLevelFiltersRecords) {
    log::set_max_level(log::LevelFilter::Info);
    log::error("quillon::a", "e{}", 1);
    log::warn("quillon::a", "w");
    log::info("quillon::b", "i");
    log::debug("quillon::b", "d");
    log::trace("quillon::b", "t");
    // Debug and trace are more verbose than Info and leave no line.
    EXPECT_EQ(sink->lines, (std::vector<std::string>{"ERROR|quillon::a|e1", "WARN|quillon::a|w", "INFO|quillon::b|i"}));
}

TEST_F(LogTest, OffLetsNothingThrough) {
    log::set_max_level(log::LevelFilter::Off);
    log::error("t", "nothing");
    EXPECT_TRUE(sink->lines.empty());
}

}  // namespace
