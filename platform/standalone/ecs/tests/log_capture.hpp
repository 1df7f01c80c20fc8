/*
 * Lets a test inspect what was logged. Construction installs a sink that formats each record into
 * a public list and opens the level filter to Trace; destruction removes the sink and restores the
 * earlier level. The sink and level are global, so a capture affects all logging while it lives.
 */
#pragma once
// Collects log records as "LEVEL target message" while in scope.

#include <quillon_base/log.hpp>

#include <memory>
#include <string>
#include <vector>

namespace quillon_ecs::test {

class LogCapture {
public:
    LogCapture() : sink_(std::make_shared<Sink>(lines)) {
        previous_level_ = quillon::log::max_level();
        quillon::log::set_max_level(quillon::log::LevelFilter::Trace);
        quillon::log::set_sink(sink_);
    }
    ~LogCapture() {
        quillon::log::set_sink(nullptr);
        quillon::log::set_max_level(previous_level_);
    }
    // Declared before sink_, so it exists before the sink takes a reference to it.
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
    quillon::log::LevelFilter previous_level_;
};

}  // namespace quillon_ecs::test
