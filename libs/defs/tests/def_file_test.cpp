// Reading definition files: kept texts, defaults, and the reader's errors with their paths.
#include "quillon_defs/def_file.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using quillon_defs::def_file::build_component_entries;
using quillon_defs::def_file::line_column_of;
using quillon_defs::def_file::parse_def_file;
using quillon_defs::def_file::parse_loc_key;
using quillon_defs::def_file::ParsedDef;
using quillon_defs::diagnostic::SourceLocation;

// Checks the two stages of reading a definition: parsing keeps field values as source text with a
// byte offset, and later steps turn such offsets into file positions. Tests that expect success go
// through `parse_ok`, which hands back the record, while tests of refused input call
// `parse_def_file` and inspect the error's text, message or path. `line_column_of` and
// `build_component_entries` need the same text that was parsed, because the offsets count from its
// start. Localization keys are checked separately, as plain strings.
ParsedDef parse_ok(std::string_view text) {
    auto def = parse_def_file(text);
    // The check is non-fatal because gtest's ASSERT macros cannot be used in a function that
    // returns a value. On failure the caller gets an empty record, so the failed result is never
    // dereferenced.
    EXPECT_TRUE(def.has_value()) << text << ": " << (def ? "" : def.error().to_string());
    return def.has_value() ? *def : ParsedDef{};
}

// The first input mixes irregular spacing, comments, a raw-string name and trailing commas, so
// that a kept text differs visibly from one that was parsed and written out again.
TEST(DefFile, KeptTextsAndDefaults) {
    const std::string text =
        "// a tree\n"
        "ParsedDef(\n"
        "    id:   \"core:tree\",\n"
        "    parent: Some( \"core:base\" ),\n"
        "    abstract: true,\n"
        "    components: {\n"
        "        \"apple\": /* lead */ [1, 2] // trail\n"
        "        ,\n"
        "        r\"Zebra\":\n"
        "            Sprite(size: 2),\n"
        "    },\n"
        "    children: None,\n"
        ")\n";
    const ParsedDef def = parse_ok(text);
    // The quotes are part of the kept text: the id stays RON source and is not decoded into a
    // string value.
    EXPECT_EQ(def.id.text, "\"core:tree\"");
    EXPECT_EQ(def.id.offset, text.find("\"core:tree\""));
    ASSERT_TRUE(def.parent.has_value());
    EXPECT_EQ(def.parent->text, "\"core:base\"");
    EXPECT_TRUE(def.abstract);
    // This one is fatal because the lines below dereference `begin()` and look names up with `at`.
    ASSERT_EQ(def.components.size(), 2u);
    // Byte order of names: "Zebra" sorts before "apple".
    EXPECT_EQ(def.components.begin()->first, "Zebra");
    // Names are decoded while values are not: the key written as r"Zebra" is found as plain Zebra,
    // and its value starts at `Sprite`, without the line break and indentation before it.
    EXPECT_EQ(def.components.at("Zebra").text, "Sprite(size: 2)");
    EXPECT_EQ(def.components.at("Zebra").offset, text.find("Sprite("));
    // Comments written directly before and after a value belong to its text.
    EXPECT_EQ(def.components.at("apple").text, "/* lead */ [1, 2] // trail");
    // `children: None` counts as present, with the text None. That differs from `parent`, where
    // None reads as no parent at all.
    ASSERT_TRUE(def.children.has_value());
    EXPECT_EQ(def.children->text, "None");

    // The record name may be left out and a trailing comma is accepted. Only `id` is required; the
    // other four fields fall back to absent, false or empty.
    const ParsedDef minimal = parse_ok("(id: \"a:b\",)");
    EXPECT_FALSE(minimal.parent.has_value());
    EXPECT_FALSE(minimal.abstract);
    EXPECT_TRUE(minimal.components.empty());
    EXPECT_FALSE(minimal.children.has_value());

    EXPECT_FALSE(parse_ok("(id: \"a:b\", parent: None, components: {})").parent.has_value());
    // Values are not interpreted here: any single RON value is kept.
    EXPECT_EQ(parse_ok("(id: 5, children: Wrong(1))").children->text, "Wrong(1)");
}

// The same bare parent string is read twice, with and without the `implicit_some` attribute, so
// the attribute alone decides between success and "Expected option".
TEST(DefFile, ImplicitSomeParent) {
    const ParsedDef def = parse_ok("#![enable(implicit_some)]\n(id: \"a:b\", parent: \"a:c\")");
    ASSERT_TRUE(def.parent.has_value());
    EXPECT_EQ(def.parent->text, "\"a:c\"");
    const auto refused = parse_def_file("(id: \"a:b\", parent: \"a:c\")");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "Expected option");
    EXPECT_EQ(refused.error().path, "parent");
}

TEST(DefFile, Errors) {
    // The message and the path are compared separately, since `to_string` gives only the position
    // and the message.
    struct Case {
        const char* text;
        const char* error;  // "line:column: message"
        const char* path;
    };
    // Errors about the record itself carry the path ".", those inside a field value carry the
    // field name, and those inside a component add its name. The path goes no deeper: the stray
    // brace inside `x` is still reported at components.Sprite. Positions point at the offending
    // token, so the duplicate component is reported at column 39, where the second name opens, and
    // the missing id at column 16, the closing parenthesis.
    const Case cases[] = {
        {"Other(id: \"a:b\")", "1:1: Expected struct `ParsedDef` but found `Other`", "."},
        {"(id: \"a:b\") (id: \"a:c\")", "1:13: Non-whitespace trailing characters", "."},
        {"(id: \"a:b\", name: 1)",
         "1:13: Unexpected field named `name` in `ParsedDef`, expected one of `id`, `parent`, `abstract`, "
         "`components`, or `children` instead",
         "name"},
        {"(id: \"a:b\", id: \"a:c\")", "1:13: Unexpected duplicate field named `id` in `ParsedDef`", "."},
        {"(abstract: true)", "1:16: Unexpected missing field named `id` in `ParsedDef`", "."},
        {"(id: \"a:b\", abstract: 1)", "1:23: Expected boolean", "abstract"},
        {"(id: \"a:b\", components: 5)",
         "1:25: invalid type: integer `5`, expected a map of unique component names to RON values", "components"},
        {"(id: \"a:b\", components: {Sprite: 1})", "1:26: Expected string", "components"},
        {"(id: \"a:b\", components: {\"Sprite\": 1, \"Sprite\": 2})", "1:39: duplicate component 'Sprite'",
         "components"},
        {"(id: \"a:b\", components: {\"Sprite\": (x: [1, }))", "1:44: Unexpected char '}'", "components.Sprite"},
        {"(id: \"a:b\", parent: Some(\"a:c\" x))", "1:32: Expected closing `)`", "parent"},
    };
    for (const Case& c : cases) {
        const auto def = parse_def_file(c.text);
        ASSERT_FALSE(def.has_value()) << c.text;
        EXPECT_EQ(def.error().to_string(), c.error) << c.text;
        EXPECT_EQ(def.error().path, c.path) << c.text;
    }
    // A missing id names the field for the diagnostic to append.
    EXPECT_EQ(parse_def_file("()").error().missing_field(), "id");
}

TEST(DefFile, NestingLimit) {
    // The record and its field value take two levels, the component map and its value two
    // more, the outer list one and every list inside it two (element and list): 62 nested
    // lists still read, 63 reach level 129.
    const auto with_lists = [](std::size_t lists) {
        // Builds one component whose value is `lists` nested lists, the innermost empty; 2 gives
        // [[]].
        return "(id: \"a:b\", components: {\"A\": " + std::string(lists, '[') + std::string(lists, ']') + "})";
    };
    // 62 lists reach level 4 + 1 + 61 * 2 = 127. Each further list adds two levels, so this input
    // shape steps over level 128 and never lands on it.
    EXPECT_TRUE(parse_def_file(with_lists(62)).has_value());
    const auto deep = parse_def_file(with_lists(63));
    ASSERT_FALSE(deep.has_value());
    EXPECT_EQ(deep.error().message(), "Exceeded recursion limit");
}

TEST(DefFile, LineColumnOf) {
    const SourceLocation base{"core", "core/defs/tree.ron", "", 3, 5};
    const std::string text = "ab\ncd";
    struct Case {
        std::size_t spot;
        std::uint64_t line, column;
    };
    const Case cases[] = {{0, 3, 5}, {1, 3, 6}, {3, 4, 1}, {4, 4, 2}, {5, 4, 3}};
    for (const Case& c : cases) {
        const SourceLocation at = line_column_of(base, text, c.spot, "id");
        EXPECT_EQ(at, (SourceLocation{"core", "core/defs/tree.ron", "id", c.line, c.column})) << c.spot;
    }
    // A multi-byte character counts one column; a carriage return is the last of its line.
    EXPECT_EQ(line_column_of(base, "\xc3\xa4x", 2, "").column, 6u);
    // Carriage return and line feed together make one line break, so `b` starts at column 1. In
    // the next check the line feed still belongs to the first line: `a` is column 5, the return 6
    // and the line feed 7.
    EXPECT_EQ(line_column_of(base, "a\r\nb", 3, "").column, 1u);
    EXPECT_EQ(line_column_of(base, "a\r\nb", 2, "").column, 7u);
}

TEST(DefFile, ComponentEntriesLocateTheirTexts) {
    // The value of Zebra starts on the line after its name.
    const std::string text =
        "(\n  id:   \"core:tree\",\n  components: {\"apple\": 1, \"Zebra\":\n      Sprite(size: 2)})";
    const ParsedDef def = parse_ok(text);
    // A synthetic location starts at 1:1, so offsets into the whole file text come out as the
    // file's own lines and columns.
    const SourceLocation file = SourceLocation::synthetic("core", "core/defs/tree.ron");
    // Three spaces after the colon: the id is located at its opening quote.
    EXPECT_EQ(line_column_of(file, text, def.id.offset, "id"),
              (SourceLocation{"core", "core/defs/tree.ron", "id", 2, 9}));
    const auto entries = build_component_entries(def.components, file, text);
    ASSERT_EQ(entries.size(), 2u);
    const auto& zebra = entries.begin()->second;
    EXPECT_EQ(entries.begin()->first, "Zebra");
    EXPECT_EQ(zebra.text, "Sprite(size: 2)");
    EXPECT_EQ(zebra.location, (SourceLocation{"core", "core/defs/tree.ron", "components.Zebra", 4, 7}));
    EXPECT_FALSE(zebra.override_location.has_value());
    EXPECT_TRUE(zebra.spans.empty());
    // Column 25 is the value 1; the name before it opens at column 16.
    EXPECT_EQ(entries.at("apple").location, (SourceLocation{"core", "core/defs/tree.ron", "components.apple", 3, 25}));
}

// A key needs exactly one colon with something on both sides and no space. Dots, hyphens and
// underscores are accepted, and the key comes back unchanged.
TEST(DefFile, LocalizationKeys) {
    for (const char* key : {"ui:title", "mod.x:a-b_c"}) {
        const auto accepted = parse_loc_key(key);
        ASSERT_TRUE(accepted.has_value()) << key;
        EXPECT_EQ(*accepted, key);
    }
    for (const char* key : {"title", ":title", "ui:", "ui:title:extra", "ui:the title"}) {
        const auto refused = parse_loc_key(key);
        ASSERT_FALSE(refused.has_value()) << key;
        // The leading `key` is fixed text, the same for all five refused inputs, and does not
        // quote the input.
        EXPECT_EQ(refused.error().to_string(), "key: expected a localization key in 'mod:name' form") << key;
    }
}

}  // namespace
