/*
 * Exercises the TOML reader by turning each parse result into one line of text and comparing it
 * with an expected string. Most tests are tables of cases run through parse_dump, which yields
 * either the dumped tree or an error with its line and column, so accepted and refused input share
 * one form of check. What that text cannot show, such as NaN, offsets and table kinds, is checked
 * on the parsed values directly. A further group pins the nesting limit at its exact edge, and one
 * test builds a tree by hand to exercise the destructors. The tests share no state and can run in
 * any order.
 */
#include "quillon_toml/reader.hpp"

#include "quillon_base/text_position.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace quillon_toml {
namespace {

// Declared ahead because the two overloads call each other: a table dumps its values, and a value
// may itself be a table.
std::string dump(const Value& value);

// Entries come out in the map's iteration order, which is by key and not by position in the
// document. For example, the case that defines u before n expects "{n=...,u=...}", so new expected
// strings must list their keys sorted.
std::string dump(const Table& table) {
    std::string out = "{";
    for (const auto& [key, value] : table.entries) {
        // Only the opening brace is present before the first entry. Even an empty key adds at
        // least "=", so a size above 1 means a comma is due.
        if (out.size() > 1) out += ",";
        out += key + "=" + dump(value);
    }
    return out + "}";
}

/// A compact text of a value tree: strings in quotes, date-times as dt(...), arrays of
/// tables with a leading "aot".
std::string dump(const Value& value) {
    // Each accessor yields null unless the value holds that type, so the first match decides the
    // form. Strings and keys are written raw, without escaping, which is why expected trees
    // contain bare inner quotes and real tab characters.
    if (const auto* text = value.string()) return "\"" + *text + "\"";
    if (const auto* integer = value.integer()) return integer->to_string();
    // The shortest form is printed, so 1E3 becomes "1000" and looks like an integer here. The sign
    // of zero survives for floats (-0e0 gives "-0"), whereas the integer -0 gives "0".
    if (const auto* number = value.floating()) return fmt::format("{}", *number);
    if (const auto* flag = value.boolean()) return *flag ? "true" : "false";
    if (const auto* date = value.date_time()) return "dt(" + date->text + ")";
    if (const auto* array = value.array()) {
        std::string out = array->of_tables ? "aot[" : "[";
        for (std::size_t i = 0; i < array->items.size(); ++i) {
            if (i > 0) out += ",";
            out += dump(array->items[i]);
        }
        out += "]";
        return out;
    }
    // Reached only after the accessors above have returned null; the dereference relies on the
    // value then being a table.
    return dump(*value.table());
}

// Parses the text and returns the dumped tree, or "error line:column message" on failure. The
// reader reports a byte offset, which is converted against the same text; both numbers start at 1,
// so offset 0 reads as 1:1.
std::string parse_dump(std::string_view text) {
    auto table = parse(text);
    if (!table) {
        const quillon::LineColumn at = quillon::line_column(text, table.error().offset);
        return fmt::format("error {}:{} {}", at.line, at.column, table.error().message);
    }
    return dump(*table);
}

TEST(Reader, ReadsValidDocuments) {
    struct Case {
        const char* text;
        const char* tree;
    };
    // Some rows mark rules that are easy to break. "3.14 = 1" is a dotted key with parts 3 and 14,
    // not a float. Five closing quotes leave two in the string. 1e-400 underflows to 0 without an
    // error. [p.sub] extends the latest element of p, so only the second one gains sub. "[a.b.c]"
    // creates b merely in passing, so b.d under [a] may still add to it. The last row expects an
    // error: true is a usable key, but truetrue.y is not a value.
    const Case cases[] = {
        {"", "{}"},
        {"\xEF\xBB\xBFid = \"core\"\n", "{id=\"core\"}"},
        {"# only a comment\n\n  \t\n", "{}"},
        {"a = 1 # trailing comment\r\nb = 'lit'", "{a=1,b=\"lit\"}"},
        {"\"quoted key\" = 1\n'lit.key' = 2\n\"\" = 3", "{=3,lit.key=2,quoted key=1}"},
        {"a . b . c = true", "{a={b={c=true}}}"},
        {"3.14 = 1", "{3={14=1}}"},
        {"s = \"tab\\there \\\"q\\\" \\\\ \\u00e9 \\U0001F600 \\x41 \\e\"",
         "{s=\"tab\there \"q\" \\ \xC3\xA9 \xF0\x9F\x98\x80 A \x1B\"}"},
        {"s = \"\"\"\nline one\r\nline two \\\n    joined\"\"\"", "{s=\"line one\nline two joined\"}"},
        {"s = \"\"\"two quotes at the end\"\"\"\"\"", "{s=\"two quotes at the end\"\"\"}"},
        {"s = '''\n raw \\n '' '''", "{s=\" raw \\n '' \"}"},
        {"i = [+99, -17, 0, -0, 1_000, 0xDEAD_beef, 0o755, 0b1101]", "{i=[99,-17,0,0,1000,3735928559,493,13]}"},
        {"u = 18446744073709551615\nn = -170141183460469231731687303715884105728",
         "{n=-170141183460469231731687303715884105728,u=18446744073709551615}"},
        {"big = 340282366920938463463374607431768211455", "{big=340282366920938463463374607431768211455}"},
        {"f = [1.5, -0.25, 5e+22, 1E3, 6.626e-34, 9_224.5, 0.0, 1e-400]",
         "{f=[1.5,-0.25,5e+22,1000,6.626e-34,9224.5,0,0]}"},
        {"d = [1979-05-27T07:32:00Z, 1979-05-27 00:32:00.999-07:00, 1979-05-27T07:32, 1979-05-27, 07:32, "
         "00:32:00.5, 2024-02-29]",
         "{d=[dt(1979-05-27T07:32:00Z),dt(1979-05-27 00:32:00.999-07:00),dt(1979-05-27T07:32),dt(1979-05-27),"
         "dt(07:32),dt(00:32:00.5),dt(2024-02-29)]}"},
        {"a = [\n  1, # one\n  [2, 'x'],\n  {},\n]", "{a=[1,[2,\"x\"],{}]}"},
        {"t = { a = 1, b.c = 2 }", "{t={a=1,b={c=2}}}"},
        {"t = {\n  a = 1, # newlines and a trailing comma\n  b = 2,\n}", "{t={a=1,b=2}}"},
        {"[a.b]\nx = 1\n[a]\ny = 2", "{a={b={x=1},y=2}}"},
        {"[fruit]\napple.color = 'red'\n[fruit.apple.texture]\nsmooth = true",
         "{fruit={apple={color=\"red\",texture={smooth=true}}}}"},
        {"[[p]]\nn = 1\n[[p]]\n[p.sub]\nx = 2\n[[p]]\nn = 3", "{p=aot[{n=1},{sub={x=2}},{n=3}]}"},
        {"[ a . 'b' ]\n[[ c ]]", "{a={b={}},c=aot[{}]}"},
        {"[a.b.c]\n[a]\nb.d = 1", "{a={b={c={},d=1}}}"},
        {"a = \"\"\"\n\\\n  \"\"\"\nb = ''\nc = '''\n'''\nd = \"\"\"\"\"\"\"", "{a=\"\",b=\"\",c=\"\",d=\"\"\"}"},
        {"site.\"google.com\" = true\n  [x] # header comment\ny = true#tight\nz = 1#tight",
         "{site={google.com=true},x={y=true,z=1}}"},
        {"[[a.b]]\n[a.b.c]\n[a]\nd = [ [1,2], [\"x\"], ]\ne = { }", "{a={b=aot[{c={}}],d=[[1,2],[\"x\"]],e={}}}"},
        {"e = [1e+0_1, -0e0, 1979-05-27T00:32:00.999999-07:00]", "{e=[10,-0,dt(1979-05-27T00:32:00.999999-07:00)]}"},
        {"true = false\nx = truetrue.y", "error 2:5 expected a value"},
    };
    // EXPECT_EQ does not stop the loop, so one run reports each failing row, with its input
    // appended to the message.
    for (const Case& c : cases) EXPECT_EQ(parse_dump(c.text), c.tree) << c.text;
}

TEST(Reader, SpecialFloats) {
    auto table = parse("a = inf\nb = -inf\nc = nan\nd = +nan");
    // Stops the test on a parse error, since the lines below dereference the result.
    ASSERT_TRUE(table);
    EXPECT_EQ(*table->find("a")->floating(), INFINITY);
    EXPECT_EQ(*table->find("b")->floating(), -INFINITY);
    // NaN compares unequal to itself, so equality cannot be used for these two.
    EXPECT_TRUE(std::isnan(*table->find("c")->floating()));
    EXPECT_TRUE(std::isnan(*table->find("d")->floating()));
}

TEST(Reader, RefusesInvalidDocumentsWithPositions) {
    struct Case {
        const char* text;
        const char* error;
    };
    // The column is part of each expectation. A duplicate is reported at the key part that
    // clashes: for "a.b = 1" given twice that is b, at 2:3. A malformed number is reported at its
    // first character, and a bad escape at its backslash. An unclosed single-line string is
    // reported where it breaks off, but a multi-line one at its opening quotes. The two decimal
    // overflow rows lie one past the accepted extremes, 2^128 - 1 and -2^127. In the row with six
    // closing quotes, two count as content and three close the string, so the sixth, at column 14,
    // is refused.
    const Case cases[] = {
        {"a = 1\na = 2", "error 2:1 duplicate key"},
        {"a.b = 1\na.b = 2", "error 2:3 duplicate key"},
        {"a = 1\na.b = 2", "error 2:1 duplicate key"},
        {"[a]\n[a]", "error 2:2 duplicate key"},
        {"[a]\nb = 1\n[a.b]", "error 3:4 duplicate key"},
        {"a.b = 1\n[a]", "error 2:2 duplicate key"},
        {"[a.b]\n[a]\nb.c = 1", "error 3:1 duplicate key"},
        {"[fruit]\napple.color = 1\n[fruit.apple]", "error 3:8 duplicate key"},
        {"t = {a = 1}\n[t.b]", "error 2:2 duplicate key"},
        {"t = {a = 1}\nt.b = 2", "error 2:1 duplicate key"},
        {"t = {a = {b = 1}, a.c = 2}", "error 1:19 duplicate key"},
        {"a = [1]\n[[a]]", "error 2:3 duplicate key"},
        {"[[a]]\n[a]", "error 2:2 duplicate key"},
        {"a = ", "error 1:5 expected a value"},
        {"a 1", "error 1:3 expected '=' after a key"},
        {"= 1", "error 1:1 expected a key"},
        {"a = 1 b = 2", "error 1:7 expected a line end"},
        {"a = \"open", "error 1:10 unterminated string"},
        {"a = \"line\nbreak\"", "error 1:10 unterminated string"},
        {"a = \"\"\"never closed", "error 1:5 unterminated string"},
        {"a = \"\\q\"", "error 1:6 invalid escape sequence"},
        {"a = \"\\uD800\"", "error 1:6 escape is not a Unicode scalar value"},
        {"a = \"\\u12\"", "error 1:6 invalid unicode escape"},
        {"a = \"bell\x07\"", "error 1:10 control character in a string"},
        {"a = 1 # bell\x07", "error 1:13 control character in a comment"},
        {"a = \"\"\"x\"\"\"\"\"\"", "error 1:14 too many quotes at the end of a multi-line string"},
        {"\"\"\"k\"\"\" = 1", "error 1:1 a key cannot be a multi-line string"},
        {"a = 012", "error 1:5 leading zeros are not allowed"},
        {"a = 1__0", "error 1:5 invalid number"},
        {"a = _1", "error 1:5 expected a value"},
        {"a = 1_", "error 1:5 invalid number"},
        {"a = -0x1", "error 1:5 a sign is not allowed before a prefixed integer"},
        {"a = 0xG", "error 1:5 invalid number"},
        {"a = 1.", "error 1:5 invalid number"},
        {"a = 1.e5", "error 1:5 invalid number"},
        {"a = 00.5", "error 1:5 leading zeros are not allowed"},
        {"a = 340282366920938463463374607431768211456", "error 1:5 integer number overflowed"},
        {"a = -170141183460469231731687303715884105729", "error 1:5 integer number overflowed"},
        {"a = 0x1_0000_0000_0000_0000_0000_0000_0000_0000", "error 1:5 integer number overflowed"},
        {"a = 1e400", "error 1:5 floating-point number overflowed"},
        {"a = 2023-02-29", "error 1:5 invalid date"},
        {"a = 2023-13-01", "error 1:5 invalid date"},
        {"a = 24:00", "error 1:5 invalid time"},
        {"a = 1979-05-27T07:32+25:00", "error 1:21 invalid time offset"},
        {"a = [1 2]", "error 1:8 expected ',' or ']' in an array"},
        {"a = [1,,]", "error 1:8 expected a value"},
        {"a = {b = 1 c = 2}", "error 1:12 expected ',' or '}' in an inline table"},
        {"[a", "error 1:3 expected ']' to close a table header"},
        {"[[a]", "error 1:4 expected ']]' to close a table array header"},
        {"a = 1\r\rb = 2", "error 1:6 expected a line end"},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_dump(c.text), c.error) << c.text;
}

/// `count` key parts "k" joined by `separator`.
std::string parts(std::size_t count, std::string_view separator = ".") {
    // The first part is placed before the loop, so a count of 3 gives "k.k.k", while 0 and 1 both
    // give "k".
    std::string out = "k";
    for (std::size_t i = 1; i < count; ++i) out += std::string(separator) + "k";
    return out;
}

TEST(Reader, RefusesNestingPastTheLimit) {
    // The first bracket stands at column 5, so bracket number MAX_NESTING + 1, the first one
    // refused, stands at 5 + MAX_NESTING. The accepted text below has one level less, and together
    // they fix the limit exactly.
    const std::string deep = "a = " + std::string(MAX_NESTING + 1, '[') + std::string(MAX_NESTING + 1, ']');
    EXPECT_EQ(parse_dump(deep), fmt::format("error 1:{} tables and arrays nested too deeply", 5 + MAX_NESTING));
    const std::string fine = "a = " + std::string(MAX_NESTING, '[') + std::string(MAX_NESTING, ']');
    EXPECT_TRUE(parse(fine));
}

TEST(Reader, CountsEveryTableLevelTowardTheLimit) {
    struct Case {
        const char* name;
        std::string text;
        std::string result;  // "ok" or the error
    };
    // The root table is not counted. A dotted key of n + 1 parts makes n tables, as its last part
    // names the value, while a header of n parts makes n. An array of tables costs two levels, the
    // array and its element, so "[[...]]" reaches the limit with n - 1 parts.
    const std::size_t n = MAX_NESTING;
    // Key part i (from 0) of `parts` starts at column 1 + 2 i, or 2 + 2 i after "[".
    const std::string too_deep = " tables and arrays nested too deeply";
    const std::string header_128 = "[" + parts(n) + "]\n";
    // The 30,000-part rows expect the same column as the rows just one past the limit, so the
    // reader must stop at the first part that is too deep. Rows mixing headers, dotted keys,
    // inline tables and arrays check that one count runs through them.
    const Case cases[] = {
        {"dotted key making 128 tables", parts(n + 1) + " = 1", "ok"},
        {"dotted key making 129 tables", parts(n + 2) + " = 1", fmt::format("error 1:{}", 1 + 2 * n) + too_deep},
        {"hostile dotted key", parts(30'000) + " = 1", fmt::format("error 1:{}", 1 + 2 * n) + too_deep},
        {"header of 128 tables", header_128, "ok"},
        {"header of 129 tables", "[" + parts(n + 1) + "]", fmt::format("error 1:{}", 2 + 2 * n) + too_deep},
        {"hostile header", "[" + parts(30'000) + "]", fmt::format("error 1:{}", 2 + 2 * n) + too_deep},
        {"array of tables at 128 levels", "[[" + parts(n - 1) + "]]", "ok"},
        {"array of tables at 129 levels", "[[" + parts(n) + "]]",
         fmt::format("error 1:{}", 3 + 2 * (n - 1)) + too_deep},
        {"header through an array of tables", "[[k]]\n[" + parts(n - 1) + "]", "ok"},
        {"header one past through an array of tables", "[[k]]\n[" + parts(n) + "]",
         fmt::format("error 2:{}", 2 + 2 * (n - 1)) + too_deep},
        {"dotted key under a header", "[" + parts(n - 1) + "]\n" + "x.y = 1", "ok"},
        {"dotted key one past under a header", "[" + parts(n - 1) + "]\n" + "x.y.z = 1", "error 2:3" + too_deep},
        {"key under the deepest header", header_128 + "x = 1", "ok"},
        {"inline table under the deepest header", header_128 + "x = {}", "error 2:5" + too_deep},
        {"array in an inline table at the limit", "[" + parts(n - 2) + "]\nx = { y = [] }", "ok"},
        {"array in an inline table one past", "[" + parts(n - 1) + "]\nx = { y = [] }", "error 2:11" + too_deep},
        {"dotted key in an inline table one past", "[" + parts(n - 1) + "]\nx = { y.z = 1 }", "error 2:7" + too_deep},
    };
    for (const Case& c : cases) {
        // Accepted input is reduced to "ok" instead of a deeply nested dump; refused input is
        // parsed a second time to get its error text.
        const std::string got = parse(c.text) ? "ok" : parse_dump(c.text);
        EXPECT_EQ(got, c.result) << c.name;
    }
}

TEST(Reader, FreesDeepTreesWithoutRecursion) {
    // Far deeper than any stack could unwind one frame per level.
    constexpr int levels = 100'000;
    // Built by hand because the reader refuses input nested this deeply. Each pass adds an array
    // and a table inside it, so the chain ends up 200,000 containers deep.
    auto root = std::make_unique<Table>();
    Table* table = root.get();
    for (int i = 0; i < levels; ++i) {
        Array& array = table->entries["a"].data.emplace<Array>();
        Value& item = array.items.emplace_back();
        // The pointer stays valid because each array receives a single item and is never grown
        // again.
        table = &item.data.emplace<Table>();
        // A plain value beside the nested array gives the destructor something it must leave in
        // place while it moves the containers out. The cast is needed because braces reject a
        // narrowing conversion from int to an unsigned type.
        table->entries["n"].data = Integer{false, static_cast<unsigned>(i)};
    }
    // This is the real check: the destructor moves nested containers onto a work list, whereas one
    // call per level would overflow the stack and end the process before the next line.
    root.reset();
    EXPECT_EQ(root, nullptr);
}

TEST(Reader, RequiresUtf8Everywhere) {
    struct Case {
        const char* name;
        const char* text;
        const char* result;
    };
    const Case cases[] = {
        {"text outside ASCII", "# caf\xC3\xA9\n\"cl\xC3\xA9\" = 'd\xC3\xA9j\xC3\xA0'",
         "{cl\xC3\xA9=\"d\xC3\xA9j\xC3\xA0\"}"},
        {"a stray byte in a comment", "a = 1 # \xFF\n", "error 1:9 invalid utf-8 sequence of 1 bytes from index 8"},
        {"an encoded surrogate in a string", "a = \"\xED\xA0\x80\"",
         "error 1:6 invalid utf-8 sequence of 1 bytes from index 5"},
        {"an overlong form in a literal string", "a = '\xC0\xAF'",
         "error 1:6 invalid utf-8 sequence of 1 bytes from index 5"},
        {"a sequence cut by the end", "a = \"x\xE2\x82", "error 1:7 incomplete utf-8 byte sequence from index 6"},
        {"where a key belongs", "\xFF = 1", "error 1:1 invalid utf-8 sequence of 1 bytes from index 0"},
        {"a bad byte in a later comment", "a = 1\n# \xF5\x80\n",
         "error 2:3 invalid utf-8 sequence of 1 bytes from index 8"},
        {"a syntax error before it comes first", "a = = 1 # \xFF", "error 1:5 expected a value"},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_dump(c.text), c.result) << c.name;
}

TEST(Reader, RecordsValueAndKeyOffsets) {
    // The expected offsets are searched for in this same string, so the layout can change as long
    // as each searched piece still occurs first at the intended place.
    const std::string text = "[deps]\nbase = \"^1\"\n[perm]\nx.y = [1, 2]\n";
    auto table = parse(text);
    ASSERT_TRUE(table);
    const Value& deps = *table->find("deps");
    // A table made by a header is located at its name, after the bracket. A string value starts at
    // its opening quote, and a table made by a dotted key starts at its own key part.
    EXPECT_EQ(deps.offset, text.find("deps"));
    const Value& base = *deps.table()->find("base");
    EXPECT_EQ(base.key_offset, text.find("base"));
    EXPECT_EQ(base.offset, text.find("\"^1\""));
    const Value& x = *table->find("perm")->table()->find("x");
    EXPECT_EQ(x.offset, text.find("x.y"));
    const Value& y = *x.table()->find("y");
    EXPECT_EQ(y.key_offset, text.find("y ="));
    EXPECT_EQ(y.array()->items[1].offset, text.find("2]"));
    // The kind is compared here because dump does not print it, so two trees with different kinds
    // can give the same text.
    EXPECT_EQ(deps.table()->kind, TableKind::Header);
    EXPECT_EQ(x.table()->kind, TableKind::Dotted);
}

}  // namespace
}  // namespace quillon_toml
