// The command model: kind names, argument access, replies and registration refusals.
#include "quillon_debug/console/command.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quillon_debug::console;

TEST(ArgKind, PrintedNames) {
    EXPECT_EQ(arg_kind_name(arg::Int{}), "Int");
    EXPECT_EQ(arg_kind_name(arg::Float{}), "Float");
    EXPECT_EQ(arg_kind_name(arg::Bool{}), "Bool");
    EXPECT_EQ(arg_kind_name(arg::Text{}), "Text");
    // The choices are joined with "|" in the order they were given, and a single choice gets no
    // separator.
    EXPECT_EQ(arg_kind_name(arg::OneOf{{"strategic", "tactical"}}), "one of strategic|tactical");
    EXPECT_EQ(arg_kind_name(arg::OneOf{{"reset"}}), "one of reset");
}

TEST(CommandArgs, AccessByNameAndKind) {
    // The list has two pairs named "n" and one pair without a value, so the lookups below meet a
    // duplicate and an absent value.
    const CommandArgs args({{"n", ArgValue(std::int64_t{3})},
                            {"f", ArgValue(2.5)},
                            {"b", ArgValue(true)},
                            {"t", ArgValue(std::string("word"))},
                            {"left_out", ArgValue()},
                            {"n", ArgValue(std::int64_t{9})}});
    EXPECT_EQ(args.number("n"), 3.0);  // the first pair of a name counts
    EXPECT_EQ(args.integer("n"), 3);
    EXPECT_EQ(args.number("f"), 2.5);
    // The conversion goes one way: number() gives an Int as a double, while integer() refuses a
    // Float instead of cutting 2.5 to 2.
    EXPECT_EQ(args.integer("f"), std::nullopt);
    // A Bool does not count as 0 or 1, and text is not parsed on access.
    EXPECT_EQ(args.number("b"), std::nullopt);
    EXPECT_EQ(args.number("t"), std::nullopt);
    EXPECT_EQ(args.flag("b"), true);
    EXPECT_EQ(args.text("t"), "word");
    EXPECT_EQ(args.text("n"), std::nullopt);
    EXPECT_EQ(args.get("left_out"), nullptr);  // a pair exists, but its value is absent
    EXPECT_EQ(args.number("left_out"), std::nullopt);
    // An unknown name gives the same nullptr as an absent value, so get() alone cannot tell the
    // two apart.
    EXPECT_EQ(args.get("nobody"), nullptr);
}

TEST(CommandReply, ErrorThenLineKeepsTheErrorFirstAndFails) {
    // line() appends at Info level and leaves ok as error() set it, so a hint can be chained
    // without turning the failure into a success.
    const CommandReply reply = CommandReply::error("bad").line("hint");
    EXPECT_FALSE(reply.ok);
    ASSERT_EQ(reply.lines.size(), 2u);
    EXPECT_EQ(reply.lines[0], (ReplyLine{"bad", LineLevel::Error}));
    EXPECT_EQ(reply.lines[1], (ReplyLine{"hint", LineLevel::Info}));
    EXPECT_EQ(CommandReply::success(), (CommandReply{{}, true}));
}

TEST(LineLevel, NamesAndValues) {
    EXPECT_EQ(level_name(LineLevel::Info), "info");
    EXPECT_EQ(level_name(LineLevel::Warn), "warn");
    EXPECT_EQ(level_name(LineLevel::Error), "error");
    EXPECT_EQ(static_cast<int>(LineLevel::Error), 2);
}

TEST(RegisterError, MessagesQuoteTheName) {
    struct Case {
        RegisterError error;
        std::string_view message;
    };
    const Case cases[] = {
        {{RegisterError::Kind::InvalidName, "Help"}, "invalid command name \"Help\" (use [a-z0-9._-]+)"},
        {{RegisterError::Kind::InvalidName, "a\"b\\c\td\ne\x01"},
         "invalid command name \"a\\\"b\\\\c\\td\\ne\\u{1}\" (use [a-z0-9._-]+)"},
        {{RegisterError::Kind::AlreadyRegistered, "help"}, "command \"help\" is already registered"},
        {{RegisterError::Kind::InvalidArguments, "x"}, "command \"x\" has invalid arguments"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.error.message(), c.message);
}

}  // namespace
