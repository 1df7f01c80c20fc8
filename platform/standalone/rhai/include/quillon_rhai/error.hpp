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
    Runtime,               ///< `throw`, or an error raised by a host function; `value` holds it
    Arithmetic,            ///< overflow, division by zero, bad shift
    VariableNotFound,      ///< an undefined variable or module member
    FunctionNotFound,      ///< no function matches the name and argument types
    MismatchedType,        ///< a value of the wrong type (condition, index, ...)
    IndexOutOfBounds,      ///< array or string index outside the value
    PropertyNotFound,      ///< a missing map property or an unknown property
    NotIndexable,          ///< indexing a value that has no indexer
    AssignmentToConstant,  ///< changing a constant
    ModuleNotFound,        ///< `import` of a path the resolver does not know
    UnboundThis,           ///< `this` outside a method call
    DataRace,              ///< a captured variable used while a method holds it
    ForNotIterable,        ///< `for` over a value that cannot be iterated
    // The kinds below cannot be caught by scripts.
    TooManyOperations,  ///< the operation limit was passed
    TooManyModules,     ///< the module limit was passed
    StackOverflow,      ///< call levels or native stack exhausted
    DataTooLarge,       ///< a string, array or map passed its size limit
    Terminated,         ///< the progress callback ended the run; `value` holds its token
    Exit,               ///< `Exit(value)` ended the run (the engine turns it into a result)
    Parsing,            ///< `Engine::eval` could not compile its script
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
    ErrorKind kind = ErrorKind::Runtime;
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
    bool is_catchable() const { return kind < ErrorKind::TooManyOperations; }
    /// "message (line L, position C)", or the message alone without a position.
    std::string to_string() const;
};

/// Builds a runtime error carrying `message` as its string value and no position, as host
/// functions report failures; the engine fills in the position of the failing call.
EvalError runtime_error(std::string message);

}  // namespace quillon_rhai
