/*
 * Hands messages to one shared sink; write drops a message when would_log refuses its level, no
 * sink is set, or the sink's enabled declines.
 */
#include "quillon_base/log.hpp"

#include <mutex>

namespace quillon::log {

namespace detail {
std::atomic<std::uint8_t> g_max_level{0};
}

namespace {
std::mutex g_sink_mutex;
std::shared_ptr<Sink> g_sink;
}  // namespace

std::string_view level_name(Level level) {
    switch (level) {
        case Level::Error: return "ERROR";
        case Level::Warn: return "WARN";
        case Level::Info: return "INFO";
        case Level::Debug: return "DEBUG";
        case Level::Trace: return "TRACE";
    }
    return "?";
}

void set_max_level(LevelFilter filter) {
    // Relaxed order suffices because the level publishes no other data.
    detail::g_max_level.store(static_cast<std::uint8_t>(filter), std::memory_order_relaxed);
}

LevelFilter max_level() { return static_cast<LevelFilter>(detail::g_max_level.load(std::memory_order_relaxed)); }

void set_sink(std::shared_ptr<Sink> new_sink) {
    std::lock_guard lock(g_sink_mutex);
    g_sink = std::move(new_sink);
}

std::shared_ptr<Sink> sink() {
    std::lock_guard lock(g_sink_mutex);
    return g_sink;
}

void write(Level level, std::string_view target, std::string_view message) {
    if (!would_log(level)) return;
    // This copy keeps the sink alive if set_sink replaces it meanwhile. The mutex is already
    // released when log runs, so threads can be inside the sink concurrently.
    std::shared_ptr<Sink> current = sink();
    if (!current) return;
    Record record{level, target, message};
    if (current->enabled(record.metadata())) current->log(record);
}

}  // namespace quillon::log
