/*
 * Runs console lines against the world and keeps their history and a bounded output. A line is
 * trimmed, split into tokens, matched to a command and its tokens converted to that command's
 * arguments; then the handler or a built-in answers, and the reply is both returned and copied to
 * the output. Submitted lines wait in a queue until `run_console_queue` drains it, whereas
 * `run_console_line` executes its line at once. Both work inside `resource_scope`, which hands the
 * console and the world over as separate references.
 */
#include "quillon_debug/console.hpp"

#include "quillon_debug/console/parse.hpp"
#include "quillon_debug/resources.hpp"

#include <quillon_base/panic.hpp>
#include <quillon_base/utf8.hpp>
#include <quillon_ecs/world.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <span>
#include <utility>

namespace quillon_debug::console {

namespace {

/// The built-in commands, which have no handler.
std::vector<Command> builtin_commands() {
    return {
        Command{.name = "help", .description = "List commands, or describe one"}.arg(
            {.name = "command", .kind = arg::Text{}, .optional = true}),
        Command{.name = "clear", .description = "Clear the output"},
        Command{.name = "echo", .description = "Print the text"}.arg({.name = "text", .kind = arg::Text{}}),
        Command{.name = "history", .description = "List the input history"},
    };
}

// Names must be non-empty and unique, because values are looked up by name. Tokens are bound by
// position, so a required argument may not follow an optional one: with [a] <b>, a single token
// would go to a and leave b missing.
bool valid_arguments(const std::vector<CommandArg>& args) {
    std::set<std::string_view> seen;
    bool optional_seen = false;
    for (const CommandArg& argument : args) {
        if (argument.name.empty() || !seen.insert(argument.name).second) return false;
        if (!argument.optional && optional_seen) return false;
        optional_seen = optional_seen || argument.optional;
    }
    return true;
}

// Decodes to code points so that lengths and distances count characters, not bytes. The byte count
// reserved is an upper bound, as a code point takes at least one byte.
std::vector<char32_t> characters(std::string_view text) {
    std::vector<char32_t> chars;
    chars.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) chars.push_back(quillon::next_utf8(text, &at));
    return chars;
}

std::string help_line(const Command& command) {
    return fmt::format("{} - {}", format_usage(command), command.description);
}

/// The arguments of `spec` from the argument tokens, or the reply that refuses them.
quillon::Expected<CommandArgs, CommandReply> convert_arguments(const Command& spec,
                                                               std::span<const std::string> tokens) {
    std::vector<std::pair<std::string, ArgValue>> pairs;
    pairs.reserve(spec.args.size());
    for (std::size_t i = 0; i < spec.args.size(); ++i) {
        const CommandArg& argument = spec.args[i];
        const bool last = i + 1 == spec.args.size();
        // Only a text argument in last place swallows the remaining tokens; one placed earlier
        // takes a single token. The tokens are joined by one space each, so a, b and c become "a b
        // c" whatever separated them in the line.
        if (last && std::holds_alternative<arg::Text>(argument.kind) && i < tokens.size()) {
            std::string rest;
            for (std::size_t t = i; t < tokens.size(); ++t) {
                if (t > i) rest.push_back(' ');
                rest += tokens[t];
            }
            pairs.emplace_back(argument.name, ArgValue(std::move(rest)));
        } else if (i < tokens.size()) {
            auto value = convert_token(argument.kind, tokens[i]);
            if (!value) return quillon::unexpected(CommandReply::error(describe_arg_error(argument, tokens[i])));
            pairs.emplace_back(argument.name, std::move(*value));
        } else if (!argument.optional) {
            return quillon::unexpected(CommandReply::error(
                fmt::format("missing argument <{}>; usage: {}", argument.name, format_usage(spec))));
        } else {
            // The name is kept with an empty value, which `CommandArgs::get` reports as absent.
            pairs.emplace_back(argument.name, ArgValue());
        }
    }
    // A trailing text argument has already consumed every extra token. For other commands a
    // surplus is an error: `clear now` gives 1 token where at most 0 are allowed.
    const bool text_takes_rest = !spec.args.empty() && std::holds_alternative<arg::Text>(spec.args.back().kind);
    if (!text_takes_rest && tokens.size() > spec.args.size()) {
        return quillon::unexpected(
            CommandReply::error(fmt::format("too many arguments ({} given, at most {}); usage: {}", tokens.size(),
                                            spec.args.size(), format_usage(spec))));
    }
    return CommandArgs(std::move(pairs));
}

}  // namespace

DevConsole::DevConsole() {
    for (Command& command : builtin_commands()) {
        // The name is copied first because the next line moves the command, and the order in which
        // the key and the entry are built must not matter.
        std::string name = command.name;
        commands_.emplace(std::move(name), CommandEntry{std::move(command), {}});
    }
}

// The first failing check decides the error, and nothing is stored on failure. The built-ins are
// in the table from construction on, so registering "help" yields `AlreadyRegistered`. The handler
// must not be empty, since `execute` takes an empty one as the mark of a built-in.
quillon::Expected<void, RegisterError> DevConsole::register_command(Command command, CommandHandler handler) {
    if (!is_valid_command_name(command.name)) {
        return quillon::unexpected(RegisterError{RegisterError::Kind::InvalidName, command.name});
    }
    if (commands_.contains(command.name)) {
        return quillon::unexpected(RegisterError{RegisterError::Kind::AlreadyRegistered, command.name});
    }
    if (!valid_arguments(command.args)) {
        return quillon::unexpected(RegisterError{RegisterError::Kind::InvalidArguments, command.name});
    }
    std::string name = command.name;
    commands_.emplace(std::move(name), CommandEntry{std::move(command), std::move(handler)});
    return {};
}

void DevConsole::submit(std::string line) { pending_.push_back(std::move(line)); }

const CommandEntry* DevConsole::find(std::string_view name) const {
    const auto found = commands_.find(name);
    return found == commands_.end() ? nullptr : &found->second;
}

void DevConsole::set_output_capacity(std::size_t capacity) {
    output_capacity_ = capacity;
    trim_output();
}

void DevConsole::append_output(ReplyLine line) {
    // The size must be read before the line is moved away. `output_bytes_` stays the sum of the
    // text sizes in `output_`.
    output_bytes_ += line.text.size();
    output_.push_back(std::move(line));
    trim_output();
}

void DevConsole::trim_output() {
    // Drops the oldest lines until both limits hold. The byte limit spares the last remaining
    // line, so one oversized reply still shows, while the line limit has no such exception: a
    // capacity of 0 empties the output.
    while (output_.size() > output_capacity_ || (output_bytes_ > MAX_OUTPUT_BYTES && output_.size() > 1)) {
        output_bytes_ -= output_.front().text.size();
        output_.pop_front();
    }
}

std::optional<ConsoleOutcome> DevConsole::execute(quillon_ecs::World& world, std::string_view line) {
    const std::string_view trimmed = trim_white_space(line);
    auto tokens = tokenize(trimmed);
    // A blank line leaves no trace in history or output and has no outcome. A line that fails to
    // tokenize goes on, so that it is recorded and answered with a parse error.
    if (tokens && tokens->empty()) return std::nullopt;

    ConsoleOutcome outcome{.line = std::string(trimmed), .reply = {}, .command = std::nullopt};
    // Recording and echoing come before the command runs, so output follows its own prompt line
    // and `clear` wipes its own echo too.
    history_.push(trimmed);
    append_output({fmt::format("> {}", trimmed), LineLevel::Info});

    if (!tokens) {
        outcome.reply = CommandReply::error(fmt::format("parse error: {}", tokenize_error_text(tokens.error())));
    } else if (const auto entry = commands_.find(tokens->front()); entry == commands_.end()) {
        outcome.reply = suggest_commands(*this, tokens->front());
    } else {
        outcome.command = entry->first;
        // At least the command name is present here, so the subtraction cannot wrap; a lone name
        // gives an empty span.
        const std::span<const std::string> argument_tokens(tokens->data() + 1, tokens->size() - 1);
        auto args = convert_arguments(entry->second.spec, argument_tokens);
        if (!args) {
            outcome.reply = std::move(args).error();
        } else if (entry->second.handler) {
            outcome.reply = entry->second.handler(world, *args);
        } else {
            outcome.reply = run_builtin(entry->first, *args);
        }
    }
    // Copied, not moved, because the caller receives the same lines in the outcome.
    for (const ReplyLine& reply_line : outcome.reply.lines) append_output(reply_line);
    return outcome;
}

CommandReply DevConsole::run_builtin(const std::string& name, const CommandArgs& args) {
    if (name == "help") {
        // The argument is a trailing text, so `help foo bar` looks up "foo bar" as one name.
        // Without it, every command is listed.
        if (const auto wanted = args.text("command")) {
            const CommandEntry* entry = find(*wanted);
            if (entry == nullptr) return suggest_commands(*this, *wanted);
            return CommandReply::success().line(help_line(entry->spec));
        }
        CommandReply reply = CommandReply::success();
        for (const auto& [command_name, entry] : commands_) reply.line(help_line(entry.spec));
        return reply;
    }
    if (name == "clear") {
        output_.clear();
        // Must be reset along with the lines, or `trim_output` would count bytes that are gone.
        output_bytes_ = 0;
        return CommandReply::success();
    }
    if (name == "echo") return CommandReply::success().line(std::string(args.text("text").value_or("")));
    if (name == "history") {
        CommandReply reply = CommandReply::success();
        for (std::size_t i = 0; i < history_.size(); ++i) reply.line(fmt::format("{:>3}  {}", i + 1, history_[i]));
        return reply;
    }
    // Reached only when a command other than the built-ins above was stored with an empty handler.
    quillon::panic(fmt::format("console command '{}' has no handler", name));
}

std::vector<ConsoleOutcome> DevConsole::run_queued(quillon_ecs::World& world) {
    return world.resource_scope<DevConsole>([](quillon_ecs::World& rest, DevConsole& console) {
        // Takes the whole batch out before running it. A line queued meanwhile lands in the fresh
        // queue and waits for the next call, so a command that queues itself cannot keep this loop
        // going.
        std::deque<std::string> lines = std::exchange(console.pending_, {});
        std::vector<ConsoleOutcome> outcomes;
        for (const std::string& line : lines) {
            // Blank lines give no outcome, so the result can be shorter than the batch.
            if (auto outcome = console.execute(rest, line)) outcomes.push_back(std::move(*outcome));
        }
        return outcomes;
    });
}

bool is_valid_command_name(std::string_view name) {
    if (name.empty()) return false;
    // Plain ASCII ranges, independent of the locale: upper-case letters, spaces and the bytes of
    // non-ASCII characters are refused.
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    });
}

// Counts insertions, deletions and substitutions with a single row, where `row[j]` is the distance
// from the first i characters of `a` to the first j of `b`. Swapped neighbours cost two: for
// "hlep" and "help" the last row ends as 4, 3, 2, 2, 2, giving 2.
std::size_t edit_distance(std::string_view a, std::string_view b) {
    const std::vector<char32_t> left = characters(a);
    const std::vector<char32_t> right = characters(b);
    std::vector<std::size_t> row(right.size() + 1);
    for (std::size_t j = 0; j <= right.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= left.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= right.size(); ++j) {
            // The old value is saved before being overwritten, since it is the diagonal of the
            // next column.
            const std::size_t above = row[j];
            const std::size_t substitution = diagonal + (left[i - 1] == right[j - 1] ? 0 : 1);
            row[j] = std::min({above + 1, row[j - 1] + 1, substitution});
            diagonal = above;
        }
    }
    return row[right.size()];
}

CommandReply suggest_commands(const DevConsole& console, std::string_view name) {
    CommandReply reply =
        CommandReply::error(fmt::format("unknown command \"{}\"; type help for the list", echoed_token(name)));
    // Long names get the plain error, which bounds the work of the comparisons below.
    if (name.size() > MAX_SUGGESTED_NAME_BYTES) return reply;
    const std::size_t name_length = characters(name).size();
    std::vector<std::pair<std::size_t, std::string_view>> candidates;
    for (const auto& [command_name, entry] : console.commands()) {
        const std::size_t length = characters(command_name).size();
        // The lengths are unsigned, so the smaller is taken from the larger to avoid wrapping.
        const std::size_t apart = length > name_length ? length - name_length : name_length - length;
        // Containing the name, the distance is the deletions alone; otherwise it is at
        // least the length difference, so only near lengths need the full computation.
        if (command_name.find(name) != std::string::npos) {
            // Accepted at any distance: "his" finds "history" with 4, although a name not
            // containing it must lie within 2.
            candidates.emplace_back(apart, command_name);
        } else if (apart <= 2) {
            if (const std::size_t distance = edit_distance(command_name, name); distance <= 2)
                candidates.emplace_back(distance, command_name);
        }
    }
    // Orders by distance, then by name, so the three names kept below are the nearest and ties
    // come out alike each time.
    std::sort(candidates.begin(), candidates.end());
    if (!candidates.empty()) {
        std::vector<std::string_view> names;
        for (std::size_t i = 0; i < candidates.size() && i < 3; ++i) names.push_back(candidates[i].second);
        reply.line(fmt::format("did you mean: {}", fmt::join(names, ", ")));
    }
    return reply;
}

// Executes ahead of lines still waiting and does not drain the queue.
std::optional<ConsoleOutcome> run_console_line(quillon_ecs::World& world, std::string_view line) {
    return world.resource_scope<DevConsole>(
        [line](quillon_ecs::World& rest, DevConsole& console) { return console.execute(rest, line); });
}

std::vector<ConsoleOutcome> run_console_queue(quillon_ecs::World& world, bool debug_switch) {
    const DevConsole* console = world.get_resource<DevConsole>();
    if (console == nullptr || console->pending().empty()) return {};
    if (!debug_tools_allowed(debug_switch, world)) {
        // Refused lines are discarded rather than kept, so they do not run later when the tools
        // become allowed.
        world.resource_mut<DevConsole>().clear_pending();
        return {};
    }
    return DevConsole::run_queued(world);
}

}  // namespace quillon_debug::console
