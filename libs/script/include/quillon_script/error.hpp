#pragma once
// How script problems are told: `ScriptError`, the record of a load error, a load notice
// or a failed call, with its one text form; the message of an interpreter error; and the
// run-time errors by which the functions of the script API fail.
//
//     ScriptError{.line = 4, .column = 9, .script = "base:patrol", .message = "operation budget exceeded"}
//         .to_string()  // "script 'base:patrol' (4:9): operation budget exceeded"

#include <quillon_rhai/error.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillon_script {

/// One script problem: where (when known), which script or event definition, what.
struct ScriptError {
    std::optional<std::uint64_t> line;
    std::optional<std::uint64_t> column;
    /// The `mod:name` id of the script or event definition concerned.
    std::string script;
    std::string message;

    /// "script '{script}'", then " ({line}:{column})" or " (line {line})" when a line is
    /// known, then ": {message}".
    std::string to_string() const;

    /// An error of `script` without a position.
    static ScriptError plain(std::string script, std::string message);
    /// An error of `script` at the position of an interpreter error: none for line 0,
    /// otherwise the line, and the column unless it is 0.
    static ScriptError at(std::string script, std::string message, quillon_rhai::Position position);

    friend bool operator==(const ScriptError&, const ScriptError&) = default;
};

/// The message of an interpreter error: "operation budget exceeded" for passing the
/// interpreter's operation limit; for a termination by the progress hook, its token when
/// that is a string, else "script stopped"; otherwise the interpreter's own text.
std::string interpreter_error_message(const quillon_rhai::EvalError& error);

/// The run-time error of a failing script API function: its value is the message, and it
/// has no position of its own (the interpreter reports it at the failing call).
quillon_rhai::EvalError script_error(std::string_view message);
/// The same for a message the caller formatted.
quillon_rhai::EvalError script_error_owned(std::string message);

/// Ends the running API function with `script_error_owned(message)`.
[[noreturn]] void raise(std::string message);

}  // namespace quillon_script
