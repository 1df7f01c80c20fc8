#pragma once
// `ConsoleLogger`: the process-wide log sink that writes every record that passes the
// logging interface's maximum level to standard error as one line
// "[LEVEL target] message". Lines of different threads never interleave.

#include <quillon_base/log.hpp>

#include <string>

namespace quillon_vfs {

class ConsoleLogger final : public quillon::log::Sink {
public:
    /// True when the record's level is at most the process-wide maximum level.
    bool enabled(const quillon::log::Metadata& metadata) const override;
    /// Writes "[{level} {target}] {message}\n" to standard error when enabled, in one
    /// write while the stream is locked.
    void log(const quillon::log::Record& record) override;
    /// Nothing to do: standard error is unbuffered.
    void flush() override {}
};

/// The line `ConsoleLogger` writes for `record`, line feed included.
std::string format_console_line(const quillon::log::Record& record);

/// Installs a `ConsoleLogger` as the process's sink and sets the maximum level to
/// `max_level` (the program's entry uses the default, INFO).
void install_console_logger(quillon::log::LevelFilter max_level = quillon::log::LevelFilter::Info);

}  // namespace quillon_vfs
