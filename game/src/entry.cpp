/*
 * Runs the demo from its command line and turns the outcome into an exit code. demo_main wraps
 * run_entry in run_reported; run_entry parses the arguments, answers a help request, installs the
 * logger, opens the mods folder, and then either packs for the web or builds the game and
 * dispatches it. Each step returns at its first failure, and the error travels up boxed until
 * run_reported prints it to stderr.
 */
#include "quillon_demo/entry.hpp"

#include "quillon_base/log.hpp"
#include "quillon_base/panic.hpp"
#include "quillon/runtime.hpp"
#include "quillon_demo/demo_game.hpp"
#include "quillon_demo/errors.hpp"
#include "quillon_demo/options.hpp"
#include "quillon_demo/pack_web.hpp"
#include "quillon_demo/settings.hpp"
#include "quillon_vfs/console_logger.hpp"
#include "quillon_vfs/dir_source.hpp"
#include "quillon_base/utf8.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#ifndef QUILLON_DEMO_SOURCE_DIR
#error "QUILLON_DEMO_SOURCE_DIR must name the demo's source folder"
#endif

namespace quillon_demo {

namespace fs = std::filesystem;
using quillon::BoxedError;
using quillon::unexpected;
using quillon_vfs::IoError;
using quillon_vfs::IoErrorKind;

namespace {

// The whole content of the file at `path` as UTF-8 text.
quillon::Expected<std::string, IoError> read_text_file(const fs::path& path) {
    // O_CLOEXEC keeps the descriptor from leaking into a program started with exec while the file
    // is open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return unexpected(IoError::from_errno(errno));
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal can interrupt read before it delivers bytes; that is not a failure, so the same
        // read is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // errno is saved first because close may overwrite it, which would report the wrong
            // cause.
            const int error = errno;
            ::close(fd);
            return unexpected(IoError::from_errno(error));
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // The check waits for the whole text because a multi-byte character can straddle two reads of
    // 65536 bytes, and checking each chunk would reject valid files.
    if (auto bad = quillon::find_utf8_error(text)) {
        return unexpected(IoError{IoErrorKind::InvalidData, bad->description()});
    }
    return text;
}

BoxedError boxed(quillon_vfs::VfsError error) { return quillon::make_error<VfsFailure>(std::move(error)); }

BoxedError boxed(quillon::runtime::RunError error) {
    return quillon::make_error<quillon::runtime::RunError>(std::move(error));
}

// Hands the run to the engine's headless or windowed runner. Neither runner exists in
// this build yet, so the request ends with a run error that says so.
quillon::Expected<void, quillon::runtime::RunError> dispatch(DemoGame game,
                                                             const quillon::runtime::WindowConfig& settings,
                                                             bool headless) {
    (void)game;
    (void)settings;
    const char* message = headless ? "the headless runner is not built yet"
                                   : "the windowed runner is not built yet";
    return unexpected(quillon::runtime::RunError(
        quillon::runtime::RunError::Game{quillon::make_error<quillon::MessageError>(message)}));
}

}  // namespace

// The base folder is fixed when the program is built, so the default does not depend on the
// working directory. The ".." stays in the path, as it is not normalised here.
fs::path default_mods_dir() { return fs::path(QUILLON_DEMO_SOURCE_DIR) / "../mods"; }

quillon::Expected<void, BoxedError> run_entry(std::span<const std::string> args, std::FILE* out) {
    auto command_line = read_command_line(args);
    if (!command_line) return unexpected(io_error(IoErrorKind::InvalidInput, std::move(command_line).error()));
    // Help is answered before the logger and the mods folder are touched, so it works even when
    // either of those would fail.
    if (std::holds_alternative<HelpRequested>(*command_line)) {
        const std::string_view usage = usage_text();
        std::fwrite(usage.data(), 1, usage.size(), out);
        std::fflush(out);
        return {};
    }
    const DemoOptions& options = std::get<DemoOptions>(*command_line);

    // The sink is checked before installing, so a logger that the host process has already set up
    // is left in place and the run is refused.
    if (quillon::log::sink()) return unexpected(io_error(IoErrorKind::Other, "a process logger is already installed"));
    quillon_vfs::install_console_logger(quillon::log::LevelFilter::Info);

    const fs::path mods_dir = options.mods_dir.value_or(default_mods_dir());
    auto root = quillon_vfs::DirSource::create(mods_dir);
    if (!root) return unexpected(boxed(std::move(root).error()));

    // Packing is a complete run of its own: it returns here, so the scenario and bindings options
    // are not read and no game is built.
    if (options.pack_web) {
        auto packed = pack_web(**root, *options.pack_web);
        if (!packed) return unexpected(boxed(std::move(packed).error()));
        const std::string line = fmt::format("Packed {} files into {}\n", *packed, options.pack_web->native());
        std::fwrite(line.data(), 1, line.size(), out);
        std::fflush(out);
        return {};
    }

    if (options.scenario) {
        // Read before the run so that a missing or unreadable file is reported first.
        auto text = read_text_file(*options.scenario);
        if (!text) {
            return unexpected(quillon::make_error<quillon::MessageError>(
                fmt::format("{}: {}", options.scenario->native(), text.error().message)));
        }
    }
    // Stays empty when no bindings file was given; make_demo_game receives it either way.
    std::string bindings_text;
    if (options.bindings) {
        auto text = read_text_file(*options.bindings);
        if (!text) return unexpected(quillon::make_error<IoFailure>(std::move(text).error()));
        bindings_text = std::move(text).value();
    }

    DemoGame game = make_demo_game(options, *root, mods_dir, std::move(bindings_text));
    const quillon::runtime::WindowConfig settings = demo_window_settings(options);
    if (auto ran = dispatch(std::move(game), settings, options.headless); !ran) {
        return unexpected(boxed(std::move(ran).error()));
    }
    return {};
}

// Exit codes: 0 when the work succeeds, 1 when it returns an error, 101 when it throws a Panic or
// another std::exception. Anything thrown that does not derive from either passes through to the
// caller.
int run_reported(const std::function<quillon::Expected<void, BoxedError>()>& work) {
    try {
        auto result = work();
        if (result) return 0;
        // The report already ends in a newline and is written by length, so nothing is added here.
        const std::string report = error_report(*result.error());
        std::fwrite(report.data(), 1, report.size(), stderr);
        return 1;
    } catch (const quillon::Panic& panic) {
        std::fprintf(stderr, "panic: %s\n", panic.what());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "panic: %s\n", error.what());
    }
    return 101;
}

int demo_main(std::span<const std::string> args) {
    return run_reported([&] { return run_entry(args, stdout); });
}

}  // namespace quillon_demo
