/*
 * Prints each log record that passes the global maximum level to stderr as one formatted text,
 * once `install_console_logger` has made it the global sink.
 */
#include "quillon_vfs/console_logger.hpp"

#include <cstdio>
#include <memory>

namespace quillon_vfs {

namespace log = quillon::log;

bool ConsoleLogger::enabled(const log::Metadata& metadata) const {
    return log::level_passes(metadata.level, log::max_level());
}

std::string format_console_line(const log::Record& record) {
    return fmt::format("[{} {}] {}\n", log::level_name(record.level), record.target, record.message);
}

void ConsoleLogger::log(const log::Record& record) {
    // A record that does not pass is dropped before any formatting work is done.
    if (!enabled(record.metadata())) return;
    const std::string line = format_console_line(record);
    flockfile(stderr);
    std::fwrite(line.data(), 1, line.size(), stderr);
    funlockfile(stderr);
}

void install_console_logger(log::LevelFilter max_level) {
    log::set_sink(std::make_shared<ConsoleLogger>());
    log::set_max_level(max_level);
}

}  // namespace quillon_vfs
