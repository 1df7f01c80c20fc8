#pragma once
// Log records captured as "LEVEL target message" lines while a `LogCapture` is in scope:
// every level passes, and the previous sink and level filter come back at the end.
//
//     quillon_test::LogCapture log;
//     run_something();
//     EXPECT_EQ(log.lines, std::vector<std::string>{"WARN quillon_render::tween ..."});

#include <quillon_base/log.hpp>

#include <memory>
#include <string>
#include <vector>

namespace quillon_test {

/// Collects log records as "LEVEL target message" while in scope.
class LogCapture {
public:
    LogCapture() : sink_(std::make_shared<Sink>(lines)) {
        previous_sink_ = quillon::log::sink();
        previous_ = quillon::log::max_level();
        quillon::log::set_max_level(quillon::log::LevelFilter::Trace);
        quillon::log::set_sink(sink_);
    }
    ~LogCapture() {
        quillon::log::set_sink(previous_sink_);
        quillon::log::set_max_level(previous_);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    /// The records so far, oldest first.
    std::vector<std::string> lines;

private:
    struct Sink : quillon::log::Sink {
        explicit Sink(std::vector<std::string>& out) : out(out) {}
        bool enabled(const quillon::log::Metadata&) const override { return true; }
        void log(const quillon::log::Record& r) override {
            out.push_back(std::string(quillon::log::level_name(r.level)) + " " + std::string(r.target) + " " +
                          std::string(r.message));
        }
        void flush() override {}
        std::vector<std::string>& out;
    };
    std::shared_ptr<Sink> sink_;
    std::shared_ptr<quillon::log::Sink> previous_sink_;
    quillon::log::LevelFilter previous_;
};

}  // namespace quillon_test
