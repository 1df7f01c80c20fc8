// Text-level patching of RON values: containers, merges, touched paths, operations at a path.
#include "patch_value.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace quillon_defs::patch_value;

// Checks the text-level value patcher in layers: reading a RON value as a container with items,
// writing it back, merging two values, listing the paths a merge would change, and applying one
// operation at a path. Results are compared as exact text, because containers along the path are
// written in a fixed layout while other items keep their wording. Test paths are plain strings
// that split() cuts at each '/', without the leading slash or escapes of patch paths; an empty
// string means the value itself.
std::vector<std::string> split(std::string_view path) {
    std::vector<std::string> segments;
    // No segments, as opposed to one empty segment: "" addresses the whole value, while "list/"
    // ends in an empty name.
    if (path.empty()) return segments;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = path.find('/', start);
        // On the last piece `slash` is npos, so the count exceeds what is left and substr stops at
        // the end of the path.
        segments.emplace_back(path.substr(start, slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return segments;
}

TEST(PatchValue, ContainerForms) {
    struct Case {
        const char* text;
        ContainerKind kind;
        const char* opener;
        char closer;
        bool string_keys;
        std::vector<RonItem> items;
    };
    // The opener tells a tuple from a list, both of kind Sequence, and holds the name without the
    // comment that followed it in the text. `Some(5)` is a Sequence of one item. `()` counts as
    // Fields with no items, which lets it serve as an empty merge patch.
    const Case cases[] = {
        {"[a, (1, 2)]", ContainerKind::Sequence, "[", ']', false, {{"", "a"}, {"", "(1, 2)"}}},
        {R"( {"k": 1, "a\tb": [x]} )", ContainerKind::Fields, "{", '}', true, {{"k", "1"}, {"a\tb", "[x]"}}},
        {"(1, 2)", ContainerKind::Sequence, "(", ')', false, {{"", "1"}, {"", "2"}}},
        {"(x: 1, y: 2)", ContainerKind::Fields, "(", ')', false, {{"x", "1"}, {"y", "2"}}},
        {"Pair(1, 2)", ContainerKind::Sequence, "Pair(", ')', false, {{"", "1"}, {"", "2"}}},
        {"Sprite /* name */ (x: 1)", ContainerKind::Fields, "Sprite(", ')', false, {{"x", "1"}}},
        {"Some(5)", ContainerKind::Sequence, "Some(", ')', false, {{"", "5"}}},
        {"// lead\n() // trail", ContainerKind::Fields, "(", ')', false, {}},
    };
    for (const Case& c : cases) {
        const auto container = parse_container(c.text);
        // Ends the test before `container->` is used on an error.
        ASSERT_TRUE(container.has_value()) << c.text << ": " << container.error();
        EXPECT_EQ(container->kind, c.kind) << c.text;
        EXPECT_EQ(container->opener, c.opener) << c.text;
        EXPECT_EQ(container->closer, c.closer) << c.text;
        EXPECT_EQ(container->string_keys, c.string_keys) << c.text;
        EXPECT_EQ(container->items, c.items) << c.text;
    }
}

TEST(PatchValue, ContainerRejections) {
    struct Case {
        const char* text;
        const char* message;
    };
    // A bare name is refused without a position; the other rows carry line and column, as 1:8 for
    // the second `a` in `(a: 1, a: 2)`. Since duplicates are refused at this stage, a later lookup
    // by field name has at most one match.
    const Case cases[] = {
        {"Hidden", "cannot traverse a scalar or unit variant"},
        {"None", "1:1: invalid type: Option value, expected a struct, string-keyed map, array or tuple"},
        {"true", "1:1: invalid type: boolean `true`, expected a struct, string-keyed map, array or tuple"},
        {"3", "1:1: invalid type: integer `3`, expected a struct, string-keyed map, array or tuple"},
        {"\"s\"", "1:1: invalid type: string \"s\", expected a struct, string-keyed map, array or tuple"},
        {"(a: 1, a: 2)", "1:8: duplicate field 'a'"},
        {"{1: 2}", "1:2: Expected string"},
        {"[1] x", "1:5: Non-whitespace trailing characters"},
    };
    for (const Case& c : cases) {
        const auto container = parse_container(c.text);
        ASSERT_FALSE(container.has_value()) << c.text;
        EXPECT_EQ(container.error(), c.message) << c.text;
    }
}

TEST(PatchValue, RenderLayout) {
    struct Case {
        const char* text;
        const char* rendered;
    };
    // Each item is followed by a line break and a comma, the last one included; field names get
    // RON's raw prefix `r#`, while string keys stay quoted. The break also ends any line comment
    // at the end of an item's text, which would otherwise swallow the comma. Nested values such as
    // `(x:1,y:2)` are copied as they are, and empty containers stay on one line.
    const Case cases[] = {
        {"Stats(hp:10,pos:(x:1,y:2))", "Stats(r#hp: 10\n,r#pos: (x:1,y:2)\n,)"},
        {"[1,2]", "[1\n,2\n,]"},
        {R"({"a b": 1})", "{\"a b\": 1\n,}"},
        {"Some( 5 )", "Some(5\n,)"},
        {"()", "()"},
        {"[]", "[]"},
    };
    for (const Case& c : cases) {
        const auto container = parse_container(c.text);
        ASSERT_TRUE(container.has_value()) << c.text;
        const std::string rendered = render_container(*container);
        EXPECT_EQ(rendered, c.rendered) << c.text;
        // The written text reads back as the same container.
        const auto again = parse_container(rendered);
        ASSERT_TRUE(again.has_value()) << rendered;
        // Equal items show that `r#hp` reads back as the plain name `hp`.
        EXPECT_EQ(again->items, container->items) << rendered;
    }
}

// For two field containers that differ in name or in key form; a patch without a name fits a named
// struct.
constexpr const char* kinds_message = "merge requires matching map/struct kinds; use set to change a variant";
// For a target or patch that has no fields at the merge point, such as a list or a tuple.
constexpr const char* fields_message = "merge requires a struct or string-keyed map";

TEST(PatchValue, Merge) {
    struct Case {
        const char* target;
        const char* patch;
        const char* result;  // or the error message
        bool ok;
    };
    // The merge descends where both sides have fields: for Stats, `hp` and `pos.x` stay, `pos.y`
    // becomes 5 and `speed` is appended. With a scalar on one side the patch value replaces the
    // old one. Two field containers of different kinds are an error in nested values too, as `m`
    // shows.
    const Case cases[] = {
        {"Sprite(size: 1, tint: (1, 1, 1))", "(size: 3)", "Sprite(r#size: 3\n,r#tint: (1, 1, 1)\n,)", true},
        {"Stats(hp:10,pos:(x:1,y:2))", "(pos:(y:5),speed:3)",
         "Stats(r#hp: 10\n,r#pos: (r#x: 1\n,r#y: 5\n,)\n,r#speed: 3\n,)", true},
        {"Sprite(size: 1)", "Sprite(size: 2)", "Sprite(r#size: 2\n,)", true},
        {R"({"a": 1})", R"({"b": 2, "a": 3})", "{\"a\": 3\n,\"b\": 2\n,}", true},
        // A scalar replaces a struct and a struct replaces a scalar.
        {"(a: (x: 1), b: 2)", "(a: 5, b: (y: 1))", "(r#a: 5\n,r#b: (y: 1)\n,)", true},
        {"(a: 1)", "()", "(r#a: 1\n,)", true},
        {"Sprite(size: 1)", "Other(size: 3)", kinds_message, false},
        {"(a: 2)", R"({"a": 1})", kinds_message, false},
        {R"({"a": 2})", "(a: 1)", kinds_message, false},
        {"(m: {\"k\": 1})", "(m: (k: 2))", kinds_message, false},
        {"[2]", "[1]", fields_message, false},
        {"(1, 2)", "(3, 4)", fields_message, false},
        {"(a: 1, a: 2)", "(a: 3)", "1:8: duplicate field 'a'", false},
        {"(a: 1)", "(b: 1, b: 2)", "1:8: duplicate field 'b'", false},
    };
    for (const Case& c : cases) {
        // The last argument is the depth from which the merge counts its levels; 0 is the top.
        const auto merged = merge_ron_value(c.target, c.patch, 0);
        if (c.ok) {
            ASSERT_TRUE(merged.has_value()) << c.target << " <- " << c.patch << ": " << merged.error();
            EXPECT_EQ(*merged, c.result) << c.target << " <- " << c.patch;
        } else {
            ASSERT_FALSE(merged.has_value()) << c.target << " <- " << c.patch;
            EXPECT_EQ(merged.error(), c.result) << c.target << " <- " << c.patch;
        }
    }
}

// `(a:(a:...(a:leaf)...))` with `levels` structs.
std::string nested(std::size_t levels, std::string_view leaf) {
    std::string text;
    for (std::size_t i = 0; i < levels; ++i) text += "(a:";
    text += leaf;
    for (std::size_t i = 0; i < levels; ++i) text += ")";
    return text;
}

TEST(PatchValue, MergeDepthLimit) {
    // The merge itself counts its levels: 64 below the target is the last one allowed.
    EXPECT_TRUE(merge_ron_value("(a: 1)", "(a: 2)", 64).has_value());
    const auto too_deep = merge_ron_value("(a: 1)", "(a: 2)", 65);
    ASSERT_FALSE(too_deep.has_value());
    EXPECT_EQ(too_deep.error(), "merge nesting exceeds 64 levels");

    // The deepest value the reader accepts (64 structs, two nesting levels each) merges
    // all the way down.
    const auto deep = merge_ron_value(nested(64, "1"), nested(64, "2"), 0);
    ASSERT_TRUE(deep.has_value()) << deep.error();
    // This reads the merged text back, so the rendered form must still be within the reader's
    // nesting limit. The `3` leaf gives one touched path with a segment per struct, 64 in all.
    const auto leaf = merge_touched_paths(*deep, {}, nested(64, "3"));
    ASSERT_TRUE(leaf.has_value());
    ASSERT_EQ(leaf->size(), 1u);
    EXPECT_EQ(leaf->front().size(), 64u);
    // Neither the layout nor the field name `a` contains a `2`, so finding one means the leaf of
    // the patch arrived.
    EXPECT_NE(deep->find("2"), std::string::npos);
}

TEST(PatchValue, TouchedPaths) {
    struct Case {
        const char* target;
        const char* path;
        const char* patch;
        std::vector<std::vector<std::string>> touched;
        const char* error;
    };
    // Paths come back with the given prefix and end at the value that changes: `pos` is a struct
    // on both sides, so `pos/y` is listed, while the new `speed` is listed itself. Indexes are
    // read more loosely than in apply_at_path: `+1` and `01` both find the second item and are
    // returned as written. An index past the end, or too large for 64 bits, is a missing target.
    const Case cases[] = {
        {"Stats(hp:10,pos:(x:1,y:2))", "", "(pos:(y:5),speed:3)", {{"pos", "y"}, {"speed"}}, nullptr},
        {"Stats(hp:10)", "", "()", {}, nullptr},
        {"(list: [(a: 1), (a: 2)])", "list/+1", "(a: 3)", {{"list", "+1", "a"}}, nullptr},
        {"(list: [(a: 1), (a: 2)])", "list/01", "(a: 3)", {{"list", "01", "a"}}, nullptr},
        {"(list: [(a: 1), (a: 2)])", "list/x", "(a: 3)", {}, "missing merge target 'x'"},
        {"(list: [(a: 1), (a: 2)])", "list/", "(a: 3)", {}, "missing merge target ''"},
        {"(list: [(a: 1), (a: 2)])", "list/2", "(a: 3)", {}, "missing merge target '2'"},
        {"(list: [(a: 1)])", "list/99999999999999999999", "(a: 3)", {}, "missing merge target '99999999999999999999'"},
        {"(a: 1)", "b", "(c: 1)", {}, "missing merge target 'b'"},
        {"(a: [1])", "a", "(c: 1)", {}, fields_message},
        {"(a: (x: 1))", "a", "[1]", {}, fields_message},
        // No kind check here: the merge reports it.
        {"Sprite(size: 1)", "", "Other(size: 3)", {{"size"}}, nullptr},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> path = split(c.path);
        const auto touched = merge_touched_paths(c.target, path, c.patch);
        // A null `error` marks a case that must succeed.
        if (c.error == nullptr) {
            ASSERT_TRUE(touched.has_value()) << c.target << " @" << c.path << ": " << touched.error();
            EXPECT_EQ(*touched, c.touched) << c.target << " @" << c.path;
        } else {
            ASSERT_FALSE(touched.has_value()) << c.target << " @" << c.path;
            EXPECT_EQ(touched.error(), c.error) << c.target << " @" << c.path;
        }
    }
}

TEST(PatchValue, ApplyAtPath) {
    struct Case {
        const char* text;
        const char* path;
        OperationKind kind;
        const char* value;
        const char* result;  // the new text, or the error message
        // Counts the leading segments that name the changed part. Set and merge cover the full
        // path. Add and remove in a list can shift other items, so they cover the list: `list/0`
        // gives 1, while removing the field `map/k` gives 2.
        std::size_t depth;   // touched depth; unused for errors
        bool ok;
    };
    using K = OperationKind;
    // The largest number that still reads as an index, and the next one: the first is out of
    // bounds, the second is not an index at all.
    const std::string max_u64 = "18446744073709551615";
    const std::string two_64 = "18446744073709551616";
    // Tuples and `Some(...)` let an item be set, but not added or removed.
    const char* arity = "cannot change the arity of a tuple or Option; replace it with set";
    // `-` stands for the position after the last item and works as the final segment of an add; a
    // set at `-` or a path through it, as `-/0`, is refused. With three items an add at index 3
    // appends and one at 4 is out of bounds, whereas a set is already refused at 3. Fields have no
    // such positions: add needs a new name, and the other operations need an existing one.
    const Case cases[] = {
        // Whole value.
        {"(a: 1)", "", K::Set, "X", "X", 0, true},
        {"(a: 1)", "", K::Merge, "(b: 2)", "(r#a: 1\n,r#b: 2\n,)", 0, true},
        {"(a: 1)", "", K::Add, "X", "add/remove require a parent container", 0, false},
        {"(a: 1)", "", K::Remove, "", "add/remove require a parent container", 0, false},
        // Lists.
        {"(list: [1, 2, 3])", "list/2", K::Set, "9", "(r#list: [1\n,2\n,9\n,]\n,)", 2, true},
        {"(list: [1, 2, 3])", "list/-", K::Add, "4", "(r#list: [1\n,2\n,3\n,4\n,]\n,)", 1, true},
        {"(list: [1, 2, 3])", "list/3", K::Add, "4", "(r#list: [1\n,2\n,3\n,4\n,]\n,)", 1, true},
        {"(list: [1, 2, 3])", "list/0", K::Add, "0", "(r#list: [0\n,1\n,2\n,3\n,]\n,)", 1, true},
        {"(list: [1, 2, 3])", "list/0", K::Remove, "", "(r#list: [2\n,3\n,]\n,)", 1, true},
        {"[(a: 1)]", "0", K::Merge, "(b: 2)", "[(r#a: 1\n,r#b: 2\n,)\n,]", 1, true},
        {"(list: [1, 2, 3])", "list/4", K::Add, "4", "array index 4 is out of bounds", 0, false},
        {"(list: [1, 2, 3])", "list/3", K::Set, "4", "array index 3 is out of bounds", 0, false},
        {"(list: [1, 2, 3])", "list/-", K::Set, "4", "invalid array index '-'", 0, false},
        {"[[1]]", "-/0", K::Add, "4", "invalid array index '-'", 0, false},
        {"[1]", "00", K::Set, "4", "array index must not have leading zeroes", 0, false},
        {"[1]", "01", K::Set, "4", "array index must not have leading zeroes", 0, false},
        {"[1]", "+1", K::Set, "4", "invalid array index '+1'", 0, false},
        {"[1]", "1a", K::Set, "4", "invalid array index '1a'", 0, false},
        {"[[1]]", "5/0", K::Set, "4", "array index 5 is out of bounds", 0, false},
        // Fixed-size sequences.
        {"(1, 2)", "0", K::Set, "7", "(7\n,2\n,)", 1, true},
        {"(1, 2)", "-", K::Add, "3", arity, 0, false},
        {"Pair(1, 2)", "0", K::Remove, "", arity, 0, false},
        {"Some(5)", "0", K::Set, "6", "Some(6\n,)", 1, true},
        {"Some(5)", "0", K::Remove, "", arity, 0, false},
        {"(1, 2)", "7", K::Add, "3", arity, 0, false},  // arity before bounds
        // Fields.
        {"(x: 1)", "x", K::Set, "2", "(r#x: 2\n,)", 1, true},
        {"(x: 1)", "y", K::Add, "2", "(r#x: 1\n,r#y: 2\n,)", 1, true},
        {"(map: {\"k\": 1, \"j\": 2})", "map/k", K::Remove, "", "(r#map: {\"j\": 2\n,}\n,)", 2, true},
        {"(x: (a: 1))", "x", K::Merge, "(b: 2)", "(r#x: (r#a: 1\n,r#b: 2\n,)\n,)", 1, true},
        {"(x: 1)", "y", K::Set, "2", "missing field 'y'", 0, false},
        {"(x: 1)", "y", K::Remove, "", "missing field 'y'", 0, false},
        {"(x: 1)", "y", K::Merge, "(a: 1)", "missing field 'y'", 0, false},
        {"(x: 1)", "y/z", K::Set, "2", "missing field 'y'", 0, false},
        {"(x: 1)", "x", K::Add, "2", "field 'x' already exists; use set", 0, false},
        {"(x: 1)", "x/0", K::Set, "2",
         "1:1: invalid type: integer `1`, expected a struct, string-keyed map, array or tuple", 0, false},
        {"(x: Hidden)", "x/a", K::Set, "2", "cannot traverse a scalar or unit variant", 0, false},
        {"(x: [1])", "x", K::Merge, "(a: 1)", fields_message, 0, false},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> segments = split(c.path);
        const auto applied = apply_at_path(c.text, segments, PathOperation{c.kind, c.value}, 0);
        if (c.ok) {
            ASSERT_TRUE(applied.has_value()) << c.text << " @" << c.path << ": " << applied.error();
            EXPECT_EQ(applied->text, c.result) << c.text << " @" << c.path;
            EXPECT_EQ(applied->touched_depth, c.depth) << c.text << " @" << c.path;
        } else {
            ASSERT_FALSE(applied.has_value()) << c.text << " @" << c.path;
            EXPECT_EQ(applied.error(), c.result) << c.text << " @" << c.path;
        }
    }

    // Segments that are not plain indexes: empty, 2^64 and 2^64 - 1.
    const std::vector<std::string> empty{""};
    EXPECT_EQ(apply_at_path("[1]", empty, {K::Set, "4"}, 0).error(), "invalid array index ''");
    EXPECT_EQ(apply_at_path("[1]", std::vector{two_64}, {K::Set, "4"}, 0).error(),
              "invalid array index '" + two_64 + "'");
    EXPECT_EQ(apply_at_path("[1]", std::vector{max_u64}, {K::Set, "4"}, 0).error(),
              "array index " + max_u64 + " is out of bounds");
}

TEST(PatchValue, ApplyKeepsTextOffThePath) {
    // Items off the path keep their exact text, comments and spacing included.
    const auto applied = apply_at_path("Sprite(frames: [ (x:  1 /* keep */) , (x: 2) ], tint: Red)",
                                       std::vector<std::string>{"frames", "1", "x"}, {OperationKind::Set, "5"}, 0);
    ASSERT_TRUE(applied.has_value()) << applied.error();
    EXPECT_EQ(applied->text, "Sprite(r#frames: [(x:  1 /* keep */)\n,(r#x: 5\n,)\n,]\n,r#tint: Red\n,)");
    // Setting a field covers the whole path, here three segments.
    EXPECT_EQ(applied->touched_depth, 3u);
}

TEST(PatchValue, SegmentsToFieldPath) {
    struct Case {
        std::vector<std::string> segments;
        const char* path;
    };
    // A segment of digits becomes `[n]` unless it comes first, and it is copied as written, so
    // `07` keeps its zero. An empty segment leaves two dots side by side. Only the segments are
    // passed in, so the digits alone decide the form, not the kind of container they address.
    const Case cases[] = {
        {{"components", "Sprite", "frames", "2", "x"}, "components.Sprite.frames[2].x"},
        {{"children"}, "children"},
        {{"a", "", "b"}, "a..b"},
        {{"a", "07"}, "a[07]"},
        {{"0", "1"}, "0[1]"},
        {{}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(segments_to_field_path(c.segments), c.path);
}

}  // namespace
