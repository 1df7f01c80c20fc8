#pragma once
// A log sink that keeps a test's records, all levels, while it lives.

#include <quillon_base/log.hpp>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::runtime::testing {

/// Keeps the log records of a test (all levels) while it lives.
class LogCapture final : public quillon::log::Sink {
public:
    LogCapture() {
        quillon::log::set_max_level(quillon::log::LevelFilter::Trace);
        quillon::log::set_sink(std::shared_ptr<Sink>(this, [](Sink*) {}));
    }
    ~LogCapture() override {
        quillon::log::set_sink(nullptr);
        quillon::log::set_max_level(quillon::log::LevelFilter::Off);
    }
    bool enabled(const quillon::log::Metadata&) const override { return true; }
    void log(const quillon::log::Record& record) override {
        std::lock_guard lock(mutex_);
        records_.push_back(std::string(quillon::log::level_name(record.level)) + " " + std::string(record.target) +
                           ": " + std::string(record.message));
    }
    void flush() override {}
    /// The records whose text contains `part`.
    std::vector<std::string> matching(std::string_view part) const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& r : records_)
            if (r.find(part) != std::string::npos) out.push_back(r);
        return out;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> records_;
};

}  // namespace quillon::runtime::testing
