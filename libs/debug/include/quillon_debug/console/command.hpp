#pragma once
// What every console command shares: its specification with typed arguments, the parsed
// arguments its handler receives, the reply it returns, and the refusal of a
// registration. A command is written as one chain:
//
//     console.register_command(
//         Command{.name = "input.key", .description = "Press a key"}
//             .arg({.name = "key", .kind = arg::Text{}})
//             .arg({.name = "kind", .kind = arg::OneOf{{"down", "up", "tap"}}, .optional = true}),
//         [](quillon_ecs::World& world, const CommandArgs& args) {
//             const auto key = args.text("key");
//             if (!key) return CommandReply::error("usage: input.key <name> [down|up|tap]");
//             ...
//             return CommandReply::success().line("pressed");
//         });

#include <quillon_ecs/fwd.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quillon_debug::console {

/// The accepted forms of an argument (`ArgKind`'s alternatives).
namespace arg {
/// A signed 64-bit integer: an optional sign and decimal digits.
struct Int {
    friend bool operator==(const Int&, const Int&) = default;
};
/// A finite 64-bit float in decimal notation.
struct Float {
    friend bool operator==(const Float&, const Float&) = default;
};
/// 1, true, yes, on or 0, false, no, off, in any ASCII case.
struct Bool {
    friend bool operator==(const Bool&, const Bool&) = default;
};
/// Any text, the empty text included. A `Text` argument in the last place takes the rest
/// of the line, its words joined with one space.
struct Text {
    friend bool operator==(const Text&, const Text&) = default;
};
/// One of fixed choices, compared exactly; the value is the choice as `Text`.
struct OneOf {
    std::vector<std::string> choices{};
    friend bool operator==(const OneOf&, const OneOf&) = default;
};
}  // namespace arg

/// The accepted form of an argument.
using ArgKind = std::variant<arg::Int, arg::Float, arg::Bool, arg::Text, arg::OneOf>;

/// The name printed for a kind in error texts: "Int", "Float", "Bool", "Text", or "one
/// of " followed by the choices joined with "|".
std::string arg_kind_name(const ArgKind& kind);

/// One argument of a command.
struct CommandArg {
    /// The key under which the handler finds the value; the word of usage and error texts.
    std::string name{};
    ArgKind kind = arg::Text{};
    /// May be left out; required arguments never follow an optional one.
    bool optional = false;
};

/// A command specification: its name, the description `help` shows, its arguments in the
/// order they are typed.
struct Command {
    std::string name{};
    std::string description{};
    std::vector<CommandArg> args{};

    /// Appends an argument and returns the command, so a specification is one chain.
    Command&& arg(CommandArg argument) && {
        args.push_back(std::move(argument));
        return std::move(*this);
    }
    Command& arg(CommandArg argument) & {
        args.push_back(std::move(argument));
        return *this;
    }
};

/// A parsed value: absent (an optional argument left out), Int, Float, Bool or Text
/// (also the value of a `OneOf` argument).
using ArgValue = std::variant<std::monostate, std::int64_t, double, bool, std::string>;

/// What a handler receives: one (name, value) pair per argument of its command, in the
/// command's order, absent values included.
class CommandArgs {
public:
    CommandArgs() = default;
    explicit CommandArgs(std::vector<std::pair<std::string, ArgValue>> pairs) : pairs_(std::move(pairs)) {}

    /// The value of the first pair named `name`; null when there is none or it is absent.
    const ArgValue* get(std::string_view name) const;
    /// The text of a `Text` (or `OneOf`) value; nothing for every other value.
    std::optional<std::string_view> text(std::string_view name) const;
    /// An `Int` value converted to a float, or a `Float` value; nothing otherwise.
    std::optional<double> number(std::string_view name) const;
    /// An `Int` value; nothing otherwise.
    std::optional<std::int64_t> integer(std::string_view name) const;
    /// A `Bool` value; nothing otherwise.
    std::optional<bool> flag(std::string_view name) const;
    /// Every pair, in the command's order.
    const std::vector<std::pair<std::string, ArgValue>>& pairs() const { return pairs_; }

private:
    std::vector<std::pair<std::string, ArgValue>> pairs_;
};

/// The level of a reply line; the console window colours lines by it.
enum class LineLevel : std::uint8_t { Info = 0, Warn = 1, Error = 2 };

/// "info", "warn" or "error" (the automation agent's spelling).
std::string_view level_name(LineLevel level);

/// One line of output.
struct ReplyLine {
    std::string text{};
    LineLevel level = LineLevel::Info;
    friend bool operator==(const ReplyLine&, const ReplyLine&) = default;
};

/// What a handler returns: lines of output and whether the command succeeded.
struct CommandReply {
    std::vector<ReplyLine> lines{};
    bool ok = true;

    /// The empty successful reply.
    static CommandReply success() { return {}; }
    /// A failed reply holding one `Error` line.
    static CommandReply error(std::string message) { return {{{std::move(message), LineLevel::Error}}, false}; }
    /// Appends one `Info` line; `ok` stays as it was.
    CommandReply&& line(std::string text) && {
        lines.push_back({std::move(text), LineLevel::Info});
        return std::move(*this);
    }
    CommandReply& line(std::string text) & {
        lines.push_back({std::move(text), LineLevel::Info});
        return *this;
    }
    friend bool operator==(const CommandReply&, const CommandReply&) = default;
};

/// A command's behaviour: called with the world to itself (the console is out of it while
/// a line runs) and the parsed arguments. It never stops the program: failures are
/// replies with `ok` false.
using CommandHandler = std::function<CommandReply(quillon_ecs::World&, const CommandArgs&)>;

/// Why `DevConsole::register_command` refused a command.
struct RegisterError {
    enum class Kind : std::uint8_t {
        InvalidName,        ///< the name is not made of [a-z0-9._-]+
        AlreadyRegistered,  ///< a command (or built-in) of that name exists
        InvalidArguments,   ///< an empty or repeated argument name, or a required one after an optional one
    };
    Kind kind = Kind::InvalidName;
    /// The refused command's name.
    std::string name{};

    /// "invalid command name {} (use [a-z0-9._-]+)", "command {} is already registered" or
    /// "command {} has invalid arguments", the name in quoted form.
    std::string message() const;
    friend bool operator==(const RegisterError&, const RegisterError&) = default;
};

}  // namespace quillon_debug::console
