/*
 * Builds script errors and turns them into text. Failures inside native functions go out through
 * raise as interpreter run-time errors; interpreter_error_message picks the words for an
 * interpreter error, and ScriptError joins a message with the script's name and place.
 */
#include "quillon_script/error.hpp"

#include <quillon_rhai/native.hpp>

#include <fmt/format.h>

#include <utility>

namespace quillon_script {

std::string ScriptError::to_string() const {
    std::string text = fmt::format("script '{}'", script);
    if (line) {
        if (column) {
            text += fmt::format(" ({}:{})", *line, *column);
        } else {
            text += fmt::format(" (line {})", *line);
        }
    }
    text += ": ";
    text += message;
    return text;
}

ScriptError ScriptError::plain(std::string script, std::string message) {
    return ScriptError{std::nullopt, std::nullopt, std::move(script), std::move(message)};
}

ScriptError ScriptError::at(std::string script, std::string message, quillon_rhai::Position position) {
    ScriptError error = plain(std::move(script), std::move(message));
    // Zero stands for an unknown line or column. A column is kept only beside a known line, as
    // to_string expects.
    if (position.line != 0) {
        error.line = position.line;
        if (position.column != 0) error.column = position.column;
    }
    return error;
}

std::string interpreter_error_message(const quillon_rhai::EvalError& error) {
    using quillon_rhai::ErrorKind;
    switch (error.kind) {
        // The same words as the budget check in native charges, so the message does not depend on
        // which limit was hit.
        case ErrorKind::TooManyOperations: return "operation budget exceeded";
        case ErrorKind::Terminated:
            // A stop reason given as a string, such as the one from budget_hook, is used as the
            // message.
            if (error.value.is_string()) return std::string(error.value.as_string());
            return "script stopped";
        default: return error.message;
    }
}

quillon_rhai::EvalError script_error(std::string_view message) {
    return quillon_rhai::runtime_error(std::string(message));
}

quillon_rhai::EvalError script_error_owned(std::string message) {
    return quillon_rhai::runtime_error(std::move(message));
}

// Must not return: lock_call, for one, dereferences the current call right after the branch that
// raises.
void raise(std::string message) { quillon_rhai::detail::raise(script_error_owned(std::move(message))); }

}  // namespace quillon_script
