// The text of a script error and the message of an interpreter error.
#include "quillon_script/error.hpp"

#include <gtest/gtest.h>

namespace {

using quillon_rhai::ErrorKind;
using quillon_rhai::EvalError;
using SourcePosition = quillon_rhai::Position;
using quillon_rhai::Value;
using quillon_script::interpreter_error_message;
using quillon_script::ScriptError;

TEST(ScriptError, TextWithAndWithoutAPosition) {
    struct Case {
        SourcePosition position;
        const char* text;
    };
    // A position counts only if its line isn't 0: {0, 5} drops the column too. With a line but
    // column 0, the text falls back to the line alone.
    const Case cases[] = {
        {{0, 0}, "script 'base:a': message"},
        {{0, 5}, "script 'base:a': message"},
        {{7, 0}, "script 'base:a' (line 7): message"},
        {{7, 3}, "script 'base:a' (7:3): message"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScriptError::at("base:a", "message", c.position).to_string(), c.text);
    }
    EXPECT_EQ(ScriptError::at("base:patrol", "operation budget exceeded", {4, 9}).to_string(),
              "script 'base:patrol' (4:9): operation budget exceeded");
}

TEST(ScriptError, InterpreterMessages) {
    // The error's kind decides here: the message "Too many operations" is replaced by the fixed
    // budget text.
    EvalError limit;
    limit.kind = ErrorKind::TooManyOperations;
    limit.message = "Too many operations";
    EXPECT_EQ(interpreter_error_message(limit), "operation budget exceeded");

    EvalError stopped;
    stopped.kind = ErrorKind::Terminated;
    stopped.message = "Script terminated";
    // For a terminated script the text comes from the stop value, which is where the budget hook's
    // text arrives, and not from `message`. A value that isn't a string, such as the 7 below,
    // gives the general "script stopped".
    stopped.value = Value("operation budget exceeded");
    EXPECT_EQ(interpreter_error_message(stopped), "operation budget exceeded");
    stopped.value = Value(std::int64_t{7});
    EXPECT_EQ(interpreter_error_message(stopped), "script stopped");

    EXPECT_EQ(interpreter_error_message(quillon_script::script_error("entity 4 does not exist")),
              "entity 4 does not exist");
    // The text travels in `value`, and the position is left empty.
    const EvalError raised = quillon_script::script_error_owned("query: name at least one component");
    EXPECT_EQ(raised.kind, ErrorKind::Runtime);
    ASSERT_TRUE(raised.value.is_string());
    EXPECT_EQ(raised.value.as_string(), "query: name at least one component");
    EXPECT_TRUE(raised.position.is_none());
}

}  // namespace
