#pragma once
// `DevConsole`: the developer console, one resource of the world holding every command.
// Subsystems register commands into it; the console window, the debug panels, the
// automation agent and scenarios feed it lines, and each line is answered with a reply.
//
// Every way into the console ends in `DevConsole::execute`: a line is trimmed, recorded in
// the history and echoed to the output as "> {line}", cut into tokens, its command found
// and its arguments checked against the command's specification; then the handler (or a
// built-in: help, clear, echo, history) runs with the world and its reply lines are
// appended to the output, which keeps the newest `output_capacity` lines and at most
// `MAX_OUTPUT_BYTES` of text. While a line
// runs, the console is out of the world, so a handler cannot reach it.
//
//     run_console_line(world, "set resource DemoState speed 2");    // at once
//     world.resource_mut<DevConsole>().submit("profiler reset");     // queued: runs at the
//     auto outcomes = DevConsole::run_queued(world);                 // next queue run

#include "quillon_debug/console/command.hpp"
#include "quillon_debug/console/history.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_ecs/fwd.hpp>

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_debug::console {

/// A registered command: its specification and its handler. The four built-ins have no
/// handler; the console runs them by name.
struct CommandEntry {
    Command spec;
    CommandHandler handler;
};

/// The record of one executed line.
struct ConsoleOutcome {
    /// The line after trimming.
    std::string line;
    /// The reply whose lines went to the output (the "> " echo is not part of it).
    CommandReply reply;
    /// The command that was found; nothing after a parse error or an unknown name.
    std::optional<std::string> command;
    friend bool operator==(const ConsoleOutcome&, const ConsoleOutcome&) = default;
};

/// The registered commands by name, in byte order of the names (the order of `help`).
using CommandMap = std::map<std::string, CommandEntry, std::less<>>;

class DevConsole {
public:
    static constexpr std::string_view type_path = "quillon_debug::console::DevConsole";
    /// Output lines kept by a new console.
    static constexpr std::size_t DEFAULT_OUTPUT_CAPACITY = 500;
    /// The most bytes of output text kept (4 MiB), whatever the line capacity: the oldest
    /// lines go first, but the newest line is always kept.
    static constexpr std::size_t MAX_OUTPUT_BYTES = std::size_t{4} << 20;

    /// A closed console with empty queues and history, an output of 500 lines and the
    /// built-in commands help, clear, echo and history.
    DevConsole();

    /// Adds a command; the only way commands get in. Refuses, leaving the console
    /// unchanged and dropping the handler: a name that `is_valid_command_name` refuses
    /// (`InvalidName`), a name already registered, built-ins included
    /// (`AlreadyRegistered`), then an empty or repeated argument name or a required
    /// argument after an optional one (`InvalidArguments`). Entries are never removed.
    quillon::Expected<void, RegisterError> register_command(Command command, CommandHandler handler);

    /// Appends a line to the queue of pending lines; it runs at the next queue run.
    void submit(std::string line);

    /// Runs one line now (the console must be out of the world, as `run_console_line` and
    /// `run_queued` take it). Nothing, and no change, for a line without tokens.
    std::optional<ConsoleOutcome> execute(quillon_ecs::World& world, std::string_view line);

    /// Takes the console out of `world`, runs every pending line in submission order,
    /// puts the console back and returns the outcomes. Panics when the world has no console.
    static std::vector<ConsoleOutcome> run_queued(quillon_ecs::World& world);

    /// The registered commands by name.
    const CommandMap& commands() const { return commands_; }
    /// The command of that name, or null.
    const CommandEntry* find(std::string_view name) const;
    /// The lines waiting to run, oldest first.
    const std::deque<std::string>& pending() const { return pending_; }
    /// Drops the waiting lines unrun.
    void clear_pending() { pending_.clear(); }
    /// The output, oldest first, never longer than `output_capacity` nor (beyond its newest
    /// line) than `MAX_OUTPUT_BYTES`.
    const std::deque<ReplyLine>& output() const { return output_; }
    /// The bytes of the output's texts.
    std::size_t output_bytes() const { return output_bytes_; }
    /// The input lines, oldest first.
    const ConsoleHistory& history() const { return history_; }

    /// How many output lines are kept.
    std::size_t output_capacity() const { return output_capacity_; }
    /// Changes the capacity, dropping the oldest lines beyond it.
    void set_output_capacity(std::size_t capacity);

    /// Whether the console window is shown; closing the window clears it.
    bool is_open() const { return open_; }
    void set_open(bool open) { open_ = open; }

    /// Whether the game runs the pending lines itself: the automation agent then only
    /// submits the lines it reads and leaves their execution to the game. Off in a new
    /// console; the game sets it.
    bool game_runs_queue() const { return game_runs_queue_; }
    void set_game_runs_queue(bool value) { game_runs_queue_ = value; }

private:
    void append_output(ReplyLine line);
    void trim_output();
    CommandReply run_builtin(const std::string& name, const CommandArgs& args);

    std::deque<std::string> pending_;
    std::deque<ReplyLine> output_;
    ConsoleHistory history_;
    CommandMap commands_;
    std::size_t output_capacity_ = DEFAULT_OUTPUT_CAPACITY;
    std::size_t output_bytes_ = 0;
    bool open_ = false;
    bool game_runs_queue_ = false;
};

/// True when `name` is one or more of a-z, 0-9, '.', '_' and '-'. Dots group a
/// subsystem's commands (ui.tree, input.key).
bool is_valid_command_name(std::string_view name);

/// Levenshtein distance of two texts, counted in Unicode characters.
std::size_t edit_distance(std::string_view a, std::string_view b);

/// Names longer than this many bytes get no suggestions: no command is that long, and the
/// distances stay cheap whatever a tool sends.
inline constexpr std::size_t MAX_SUGGESTED_NAME_BYTES = 64;

/// The reply to an unknown command name: the error "unknown command \"{}\"; type help for
/// the list" (the name as `echoed_token` repeats it), then, when the name has at most `MAX_SUGGESTED_NAME_BYTES` bytes and some
/// names are within edit distance 2 of it or contain it, the Info line "did you mean: {}"
/// with the first three by distance and name. A full distance is computed only for names
/// whose lengths differ by at most 2; a name containing it is as far as the lengths differ.
CommandReply suggest_commands(const DevConsole& console, std::string_view name);

/// Takes the console out of the world, executes `line`, and puts it back. Panics when the
/// world has no console; callers make sure of it.
std::optional<ConsoleOutcome> run_console_line(quillon_ecs::World& world, std::string_view line);

/// The window loop's queue run, once per redrawn frame with the window's debug switch:
/// nothing without a console; while the debug tools are not allowed (the switch off, or
/// a `DebugAccess` that forbids them) the pending lines are discarded unrun; otherwise
/// `DevConsole::run_queued`.
std::vector<ConsoleOutcome> run_console_queue(quillon_ecs::World& world, bool debug_switch);

}  // namespace quillon_debug::console
