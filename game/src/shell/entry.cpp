/*
 * Takes the demo from its command line to its exit code. Arguments are parsed first, then the
 * logger is installed, the mods folder opened and the files named by the options read, so a bad
 * path fails before the game is built. Apart from printing help, a run then packs for the web,
 * runs headless or opens a window. Errors travel up as boxed values to one function, which prints
 * them to standard error and picks the exit code; it also turns exceptions into reports.
 */
#include "quillon_demo/entry.hpp"

#include "quillon/agent/resources.hpp"
#include "quillon/agent/scenario.hpp"
#include "quillon/agent/screenshot.hpp"
#include "quillon/agent/stdin_reader.hpp"
#include "quillon/headless.hpp"
#include "quillon/runtime.hpp"
#include "quillon_base/log.hpp"
#include "quillon_base/panic.hpp"
#include "quillon_base/utf8.hpp"
#include "quillon_core/game_clock.hpp"
#include "quillon_core/time.hpp"
#include "quillon_demo/build.hpp"
#include "quillon_demo/demo_game.hpp"
#include "quillon_demo/errors.hpp"
#include "quillon_demo/logic.hpp"
#include "quillon_demo/options.hpp"
#include "quillon_demo/pack_web.hpp"
#include "quillon_demo/report_line.hpp"
#include "quillon_demo/settings.hpp"
#include "quillon_vfs/console_logger.hpp"
#include "quillon_vfs/dir_source.hpp"
#include "quillon_vfs/file_io.hpp"

#include <quillon_input/overrides.hpp>

#include <fmt/format.h>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <limits>
#include <new>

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

// The content of the file at `path` as UTF-8 text, when it holds at most `max_bytes`.
quillon::Expected<std::string, IoError> read_text_file(const fs::path& path, std::uint64_t max_bytes) {
    auto bytes = quillon_vfs::read_path_limited(path, max_bytes);
    if (!bytes) return unexpected(std::move(bytes).error());
    std::string text(bytes->begin(), bytes->end());
    // Text with a UTF-8 error is refused as a whole, so the code that parses scenarios and
    // bindings can count on valid UTF-8.
    if (auto bad = quillon::find_utf8_error(text)) {
        return unexpected(IoError{IoErrorKind::InvalidData, bad->description()});
    }
    return text;
}

// These overloads bring errors of different libraries into the one BoxedError type that the run
// functions return. A VfsError needs the VfsFailure wrapper for this, while a RunError can be
// boxed as it is.
BoxedError boxed(quillon_vfs::VfsError error) { return quillon::make_error<VfsFailure>(std::move(error)); }

BoxedError boxed(quillon::runtime::RunError error) {
    return quillon::make_error<quillon::runtime::RunError>(std::move(error));
}

BoxedError other_error(std::string message) { return io_error(IoErrorKind::Other, std::move(message)); }

// The headless run and its outcome: the summary line, then a passed scenario's verdict; a
// failed scenario's error alone.
quillon::Expected<void, BoxedError> run_headless(DemoGame game, const quillon::runtime::WindowConfig& settings,
                                                 std::FILE* out) {
    // Both facts are read now because `game` is moved into the setup below, and its fields can't
    // be relied on after that.
    const bool has_scenario = game.scenario.has_value();
    const bool agent_mode = game.console_stdio;
    // Without a tick limit the count is the largest 64-bit value, so ticks do not bound the run in
    // practice.
    const quillon::runtime::HeadlessConfig config{
        .simulation = settings.simulation,
        .ticks = game.tick_limit.value_or(std::numeric_limits<std::uint64_t>::max()),
        .seed = settings.simulation.seed,
        // The agent and scenarios pause and step the clock and end the run themselves (a
        // scenario's own timeout is its guard); a plain run stops at its tick count.
        .stop_on_stall = !game.console_stdio && !has_scenario,
    };
    auto app = quillon::runtime::run_headless(std::make_unique<DemoSetup>(std::move(game)), config);
    if (!app) return unexpected(boxed(std::move(app).error()));
    // The run hands the finished app back, and the results are read out of its world. The
    // references taken below stay valid only while `app` lives.
    const auto& world = app->world();
    // A scenario that failed or did not finish ends the run with its error alone: the
    // summary line would read as a completed run.
    const auto& bridge = world.resource<quillon::agent::AgentBridge>();
    if (bridge.outcome && !bridge.outcome->passed) {
        return unexpected(quillon::make_error<quillon::MessageError>(bridge.outcome->message));
    }
    // An empty outcome is normal for a run without a scenario, so `has_scenario` is what separates
    // a plain run from one that was cut short.
    if (!bridge.outcome && has_scenario) {
        return unexpected(
            quillon::make_error<quillon::MessageError>("headless run exited before the scenario finished"));
    }
    const auto& time = world.resource<quillon_core::game_clock::GameTime>();
    // The checksum is padded to 16 hex digits, so a value of 255 prints as 00000000000000ff and
    // the lines of two runs can be compared column by column.
    report_line(out, agent_mode,
                fmt::format("Headless complete: seed={}, ticks={}, game_seconds={}, game_ticks={}, checksum={:016x}",
                            config.seed, world.resource<quillon_core::time::SimulationTime>().tick, time.seconds,
                            time.tick, world.resource<DemoState>().checksum));
    if (bridge.outcome) report_line(out, agent_mode, bridge.outcome->message);
    return {};
}

// The windowed run and its outcome: the failure slot, then the work the command line asked for.
quillon::Expected<void, BoxedError> run_windowed(DemoGame game, quillon::runtime::WindowConfig settings,
                                                 const DemoOptions& options, std::FILE* out) {
    // A second owner of the status is taken first: `game` moves into the event loop, yet what the
    // run recorded has to be readable after the loop returns.
    const std::shared_ptr<RunStatus> status = game.status;
    auto ran =
        quillon::runtime::run_window_event_loop(std::make_unique<DemoSetup>(std::move(game)), std::move(settings));
    if (!ran) return unexpected(boxed(std::move(ran).error()));
    {
        // The mutex guards the failure text, and the lock is held while that text is copied into
        // the error. The block ends the lock before the flags are read, which use atomic loads
        // instead. A recorded failure comes before the checks for unfinished work, so its more
        // exact message is the one reported.
        const std::lock_guard lock(status->failure_mutex);
        if (status->failure) return unexpected(other_error(*status->failure));
    }
    // Closing the window early is a normal end for an ordinary run. With one of these options it
    // counts as a failure unless the work is done and a frame was presented.
    if (options.smoke_test || options.input_smoke_test || options.benchmark || options.capture) {
        if (!status->done.load() || !status->presented.load()) {
            return unexpected(
                other_error("window exited before the requested work and first GPU presentation completed"));
        }
        // Capture has a flag of its own, so a run that is done and has presented a frame still
        // fails here if no frame was captured.
        if (options.capture && !status->captured.load()) {
            return unexpected(other_error("window exited before frame capture completed"));
        }
    }
    // A scenario needs only `done`; presentation matters for it only when one of the options above
    // is given too.
    if (options.scenario && !status->done.load()) {
        return unexpected(other_error("window exited before the scenario finished"));
    }
    report_line(out, options.console_stdio, "Window loop exited");
    return {};
}

}  // namespace

// The base folder is a compile-time constant and is not looked up at run time; the mods_dir option
// replaces this default.
fs::path default_mods_dir() { return fs::path(QUILLON_DEMO_SOURCE_DIR) / "../mods"; }

// Help, packing and run results go to `out`. Errors are returned and not printed here, so the
// caller decides how to report them.
quillon::Expected<void, BoxedError> run_entry(std::span<const std::string> args, std::FILE* out) {
    auto command_line = read_command_line(args);
    if (!command_line) return unexpected(io_error(IoErrorKind::InvalidInput, std::move(command_line).error()));
    // Asking for help counts as success and returns before a logger is installed or a folder
    // opened.
    if (std::holds_alternative<HelpRequested>(*command_line)) {
        const std::string_view usage = usage_text();
        // Written by length, because a string_view need not end in a null character.
        std::fwrite(usage.data(), 1, usage.size(), out);
        std::fflush(out);
        return {};
    }
    // This refers into `command_line`, which therefore has to stay alive and unchanged for the
    // rest of the function.
    const DemoOptions& options = std::get<DemoOptions>(*command_line);

    // The log sink belongs to the whole process, so a run refuses to start when one is in place
    // instead of replacing it.
    if (quillon::log::sink()) return unexpected(io_error(IoErrorKind::Other, "a process logger is already installed"));
    quillon_vfs::install_console_logger(quillon::log::LevelFilter::Info);
    // The warnings concern playing the game, so a packing run skips them. They come after the
    // logger is installed because they are sent through it.
    if (!options.pack_web) {
        for (const std::string& warning : city_option_warnings(options))
            quillon::log::warn("quillon_demo", "{}", warning);
        if (const auto warning = hot_reload_warning(options)) quillon::log::warn("quillon_demo", "{}", *warning);
    }

    const fs::path mods_dir = options.mods_dir.value_or(default_mods_dir());
    auto root = quillon_vfs::DirSource::create(mods_dir);
    if (!root) return unexpected(boxed(std::move(root).error()));

    // Packing needs only the opened mods folder, so it finishes before the scenario, capture and
    // bindings options are looked at.
    if (options.pack_web) {
        auto packed = pack_web(**root, *options.pack_web);
        if (!packed) return unexpected(boxed(std::move(packed).error()));
        const std::string line = fmt::format("Packed {} files into {}\n", *packed, options.pack_web->native());
        std::fwrite(line.data(), 1, line.size(), out);
        std::fflush(out);
        return {};
    }

    std::optional<quillon::agent::Scenario> scenario;
    // Reading and parsing can both fail, and either error gets the file's path in front, in the
    // form "path: reason".
    if (options.scenario) {
        auto text = read_text_file(*options.scenario, quillon::agent::MAX_SCENARIO_FILE_BYTES);
        if (!text) {
            return unexpected(quillon::make_error<quillon::MessageError>(
                fmt::format("{}: {}", options.scenario->native(), text.error().message)));
        }
        auto parsed = quillon::agent::read_scenario(*text);
        if (!parsed) {
            return unexpected(quillon::make_error<quillon::MessageError>(
                fmt::format("{}: {}", options.scenario->native(), parsed.error().to_string())));
        }
        scenario = std::move(*parsed);
    }
    // A capture path that cannot take the file is refused before a window opens.
    if (options.capture) {
        if (auto usable = quillon::agent::check_screenshot_path(options.capture->native()); !usable) {
            return unexpected(io_error(IoErrorKind::InvalidInput, fmt::format("--capture: {}", usable.error())));
        }
    }
    std::string bindings_text;
    if (options.bindings) {
        auto text = read_text_file(*options.bindings, quillon_input::overrides::MAX_OVERRIDES_FILE_BYTES);
        if (!text) {
            // The system's own errors name no file: every error is given the file's name.
            IoError error = std::move(text).error();
            error.message = fmt::format("{}: {}", options.bindings->native(), error.message);
            return unexpected(quillon::make_error<IoFailure>(std::move(error)));
        }
        bindings_text = std::move(text).value();
    }

    // The parsed scenario moves into the game, while `options.scenario` keeps the path. The
    // windowed run tests that path afterwards to know that a scenario was asked for.
    DemoGame game = make_demo_game(options, *root, mods_dir, std::move(scenario), std::move(bindings_text));
    // Set only when a file was given, which tells an empty bindings file from no file at all,
    // since the text is empty in both cases.
    if (options.bindings) game.bindings_name = options.bindings->native();
    quillon::runtime::WindowConfig settings = demo_window_settings(options);
    if (options.headless) return run_headless(std::move(game), settings, out);
    return run_windowed(std::move(game), std::move(settings), options, out);
}

// Exit codes are 0 for success, 1 for an error that `work` returned and 101 for an exception
// caught here.
int run_reported(const std::function<quillon::Expected<void, BoxedError>()>& work) {
    // The handlers go from specific to general. std::bad_alloc derives from std::exception, so
    // with the general handler first it would be reported without the memory limits.
    try {
        auto result = work();
        if (result) return 0;
        const std::string report = error_report(*result.error());
        std::fwrite(report.data(), 1, report.size(), stderr);
        return 1;
    } catch (const quillon::Panic& panic) {
        std::fprintf(stderr, "panic: %s\n", panic.what());
    } catch (const std::bad_alloc& error) {
        // The limit the process ran into is what a user can change.
        const std::string report = out_of_memory_report(error.what(), MemoryLimits::of_process());
        std::fwrite(report.data(), 1, report.size(), stderr);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "panic: %s\n", error.what());
    }
    // Reached only from the handlers, since both normal outcomes return inside the try block.
    return 101;
}

int demo_main(std::span<const std::string> args) {
    // Opening the descriptors is part of the reported work, so a failure there is printed and
    // gives exit code 1 like other returned errors.
    return run_reported([&]() -> quillon::Expected<void, BoxedError> {
        // First of all: a closed standard descriptor is given /dev/null before any file the
        // run opens can take its number; a closed standard input then reads as ended.
        if (auto opened = quillon::agent::open_standard_descriptors(); !opened) {
            return unexpected(other_error(std::move(opened).error()));
        }
        return run_entry(args, stdout);
    });
}

}  // namespace quillon_demo
