#pragma once
// The logging interface: leveled records with a target (the emitting module's path,
// such as "quillon::window"), a process-wide maximum level and one installable sink.
// Records above the maximum level cost one relaxed atomic load and are never formatted.
//
//     quillon::log::warn("quillon::window", "surface lost: {}", reason);

#include "quillon_base/format.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace quillon::log {

/// Record levels from most to least severe; the numbers are 1 to 5.
enum class Level : std::uint8_t { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

/// The maximum level: `Off` (0) lets nothing through, `Trace` everything.
enum class LevelFilter : std::uint8_t { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

/// Upper-case name of a level: "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view level_name(Level level);

/// True when `level` passes `filter` (its number is at most the filter's).
constexpr bool level_passes(Level level, LevelFilter filter) {
    return static_cast<std::uint8_t>(level) <= static_cast<std::uint8_t>(filter);
}

/// What a sink may look at before a record's message is formatted.
struct Metadata {
    Level level;
    std::string_view target;
};

/// One log record: level, target and the formatted message.
struct Record {
    Level level;
    std::string_view target;
    std::string_view message;
    Metadata metadata() const { return {level, target}; }
};

/// Where records go. One sink is installed per process; it may be called from any thread.
class Sink {
public:
    virtual ~Sink() = default;
    virtual bool enabled(const Metadata& metadata) const = 0;
    virtual void log(const Record& record) = 0;
    virtual void flush() = 0;
};

/// Sets the process-wide maximum level (the default is `Off` until the program sets it).
void set_max_level(LevelFilter filter);
/// The process-wide maximum level.
LevelFilter max_level();

/// Installs `sink` as the process's sink, replacing any earlier one; null removes it.
void set_sink(std::shared_ptr<Sink> sink);
/// The installed sink, or null.
std::shared_ptr<Sink> sink();

/// Hands a formatted record to the installed sink when its level passes the maximum level.
void write(Level level, std::string_view target, std::string_view message);

namespace detail {
extern std::atomic<std::uint8_t> g_max_level;
}

/// True when a record of `level` would reach the sink's `enabled` check.
inline bool would_log(Level level) {
    return static_cast<std::uint8_t>(level) <= detail::g_max_level.load(std::memory_order_relaxed);
}

template <typename... Args>
void emit(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    if (!would_log(level)) return;
    write(level, target, fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    emit(Level::Error, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    emit(Level::Warn, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    emit(Level::Info, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    emit(Level::Debug, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void trace(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    emit(Level::Trace, target, format, std::forward<Args>(args)...);
}

}  // namespace quillon::log
