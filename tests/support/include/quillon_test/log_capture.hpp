#pragma once
// Keeps the log records written while it lives (every level), for tests that check what a
// piece of code logged. Installs itself as the process's sink and restores the previous
// sink and maximum level when destroyed.

#include <quillon_base/log.hpp>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_test {

class LogCapture final : public quillon::log::Sink {
public:
    /// One record as it was written.
    struct Entry {
        quillon::log::Level level;
        std::string target;
        std::string message;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    LogCapture() : previous_sink_(quillon::log::sink()), previous_level_(quillon::log::max_level()) {
        quillon::log::set_max_level(quillon::log::LevelFilter::Trace);
        quillon::log::set_sink(std::shared_ptr<Sink>(this, [](Sink*) {}));
    }
    ~LogCapture() override {
        quillon::log::set_sink(previous_sink_);
        quillon::log::set_max_level(previous_level_);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    bool enabled(const quillon::log::Metadata&) const override { return true; }
    void log(const quillon::log::Record& record) override {
        const std::lock_guard lock(mutex_);
        entries_.push_back(Entry{record.level, std::string(record.target), std::string(record.message)});
    }
    void flush() override {}

    /// Every record so far, in order.
    std::vector<Entry> entries() const {
        const std::lock_guard lock(mutex_);
        return entries_;
    }
    /// The messages of the records of `target`, in order.
    std::vector<std::string> messages(std::string_view target) const {
        const std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const Entry& entry : entries_) {
            if (entry.target == target) out.push_back(entry.message);
        }
        return out;
    }
    /// Forgets the records so far.
    void clear() {
        const std::lock_guard lock(mutex_);
        entries_.clear();
    }

private:
    std::shared_ptr<Sink> previous_sink_;
    quillon::log::LevelFilter previous_level_;
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

}  // namespace quillon_test
