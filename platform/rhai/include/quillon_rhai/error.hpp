#pragma once
// Errors of compiling and running scripts. Both carry a position (line and column, counted
// from 1; 0:0 means no position). Runtime errors also carry a value: the thrown value for
// `throw`, the message for errors raised by host functions, the token of a termination.

#include "quillon_rhai/value.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace quillon_rhai {

/// A place in a script: line and column, both counted from 1. Line 0 means no position.
struct Position {
    std::uint32_t line = 0;
    std::uint32_t column = 0;

    bool is_none() const { return line == 0; }
    friend bool operator==(const Position&, const Position&) = default;
};

/// A compile error: a message and where it was found.
struct ParseError {
    std::string message;
    Position position;

    /// "message (line L, position C)", or the message alone without a position.
    std::string to_string() const;
};

/// What went wrong in a run.
enum class ErrorKind : std::uint8_t {
    runtime,                 ///< `throw`, or an error raised by a host function; `value` holds it
    arithmetic,              ///< overflow, division by zero, bad shift
    variable_not_found,      ///< an undefined variable or module member
    function_not_found,      ///< no function matches the name and argument types
    mismatched_type,         ///< a value of the wrong type (condition, index, ...)
    index_out_of_bounds,     ///< array or string index outside the value
    property_not_found,      ///< a missing map property or an unknown property
    not_indexable,           ///< indexing a value that has no indexer
    assignment_to_constant,  ///< changing a constant
    module_not_found,        ///< `import` of a path the resolver does not know
    unbound_this,            ///< `this` outside a method call
    data_race,               ///< a captured variable used while a method holds it
    for_not_iterable,        ///< `for` over a value that cannot be iterated
    // The kinds below cannot be caught by scripts.
    too_many_operations,  ///< the operation limit was passed
    too_many_modules,     ///< the module limit was passed
    stack_overflow,       ///< call levels or native stack exhausted
    data_too_large,       ///< a string, array or map passed its size limit
    terminated,           ///< the progress callback ended the run; `value` holds its token
    exit,                 ///< `exit(value)` ended the run (the engine turns it into a result)
    parsing,              ///< `Engine::eval` could not compile its script
};

/// One script function call on the way to an error, innermost first.
struct CallFrame {
    /// The function that was called.
    std::string function;
    /// The script in which the call was made (for the outermost call from the host, the
    /// function's own script).
    std::string source;
    /// Where in `source` the call was made (for the outermost call, the function's definition).
    Position position;
};

/// A runtime error.
struct EvalError {
    ErrorKind kind = ErrorKind::runtime;
    /// The error's text, without position ("Division by zero: 1 / 0").
    std::string message;
    /// The carried value: the thrown value, the host error's message, the termination token.
    Value value;
    /// Where the error happened in `source`.
    Position position;
    /// Source name of the script in which it happened (empty when it has none).
    std::string source;
    /// The script function calls that led to the error, innermost first.
    std::vector<CallFrame> call_stack;

    /// True when a script's `try`/`catch` may catch this error.
    bool is_catchable() const { return kind < ErrorKind::too_many_operations; }
    /// "message (line L, position C)", or the message alone without a position.
    std::string to_string() const;
};

/// Builds a runtime error carrying `message` as its string value and no position, as host
/// functions report failures; the engine fills in the position of the failing call.
EvalError runtime_error(std::string message);

}  // namespace quillon_rhai
