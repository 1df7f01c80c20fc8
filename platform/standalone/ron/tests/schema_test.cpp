// Records, enumerations and the built-in forms read through schemas: values and exact
// errors (message, line, column, path).
#include "quillon_ron/schema.hpp"
#include "quillon_ron/value.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <variant>

namespace demo {

using namespace quillon_ron;

enum class Visibility { Inherited, Hidden, Visible };
// Living in `demo` lets argument-dependent lookup reach this overload through the template
// argument of `Tag<Visibility>`. The order of the entries is also the order in which the error for
// an unknown name lists them: `Inherited`, `Hidden`, or `Visible`.
constexpr auto ron_schema(Tag<Visibility>) {
    return enumeration<Visibility>("Visibility", unit<Visibility::Inherited>("Inherited"),
                                   unit<Visibility::Hidden>("Hidden"), unit<Visibility::Visible>("Visible"));
}

struct Inner {
    std::int32_t a = 0;
    std::optional<std::string> label;
};
// `a` has no default, so the text must supply it, while an absent `label` stays empty: `(a: 1)`
// reads, `(label: None)` fails for want of `a`.
constexpr auto ron_schema(Tag<Inner>) {
    return record<Inner>("Inner", field<&Inner::a>("a"), field<&Inner::label>("label", with_default));
}

struct Circle {
    double radius = 0;
};
constexpr auto ron_schema(Tag<Circle>) { return record<Circle>("Circle", field<&Circle::radius>("radius")); }
struct Label {
    std::string text;
};
// `Label` has no schema. This overload takes a bare string, which is why `Label("hi")` in a
// `Shape` needs no field name inside its parentheses.
inline void ron_read(Reader& r, Label& out) { out.text = r.read_str(); }
struct Dot {};
using Shape = std::variant<Dot, Circle, Label>;
// `Shape` is an alias of `std::variant`, yet lookup still reaches `demo`, because the alternatives
// are template arguments too. A struct variant has its fields directly in the variant's
// parentheses, `Circle(radius: 2.5)`; a newtype variant holds one value there, `Label("hi")`.
constexpr auto ron_schema(Tag<Shape>) {
    // `with_variant_in_path` puts the variant's name into error paths, so a bad radius is reported
    // at `shape.Circle.radius`.
    return enumeration<Shape>("Shape", unit_as<Shape, Dot>("Dot"), struct_variant<Shape, Circle>("Circle"),
                              newtype_variant<Shape, Label>("Label"))
        .with_variant_in_path();
}

// The member initialisers are what a reader sees for omitted fields: a text without `level` yields
// 1. `shape` has none, but a default-constructed variant holds its first alternative, `Dot`.
struct Config {
    std::string name;
    std::uint8_t level = 1;
    float scale = 1.0f;
    std::vector<Inner> items;
    std::map<std::string, std::int64_t> table;
    std::array<float, 2> pair{0.0f, 0.0f};
    Visibility vis = Visibility::Inherited;
    Shape shape;
};
// `name` is the one field without `with_default`, so `(name: "")` is the shortest complete record.
// The sequence of fields is fixed by the tests, since the unknown-field error recites it.
constexpr auto ron_schema(Tag<Config>) {
    return record<Config>("Config", field<&Config::name>("name"), field<&Config::level>("level", with_default),
                          field<&Config::scale>("scale", with_default), field<&Config::items>("items", with_default),
                          field<&Config::table>("table", with_default), field<&Config::pair>("pair", with_default),
                          field<&Config::vis>("vis", with_default), field<&Config::shape>("shape", with_default));
}

struct Marker {};
// The name in the text is `TweensCoin`, not the C++ type's name; both the accepted spelling and
// the error messages use it.
constexpr auto ron_schema(Tag<Marker>) { return unit_struct<Marker>("TweensCoin"); }

// A record whose unknown fields are skipped with their values.
struct Lenient {
    int x = 0;
};
constexpr auto ron_schema(Tag<Lenient>) {
    // Unknown fields are parsed and dropped instead of refused, so a field next to `x` may hold a
    // value of another shape as long as its syntax is valid.
    return record<Lenient>("Lenient", field<&Lenient::x>("x")).skipping_unknown();
}

// A field read by a custom function that validates after reading.
void read_def_ref(Reader& r, std::string& out) {
    out = r.read_str();
    // The `ok()` test comes first so that a string that failed to read keeps its own error and
    // isn't judged for a missing colon. `fail_value` places the error at the start of the value,
    // although the reader has already moved past it.
    if (r.ok() && out.find(':') == std::string::npos) r.fail_value("expected a def reference in 'mod:name' form");
}
struct Binding {
    std::string action;
};
constexpr auto ron_schema(Tag<Binding>) {
    // The record is called `BindingDef` in the text, and the custom reader replaces the normal
    // string read for this field alone.
    return record<Binding>("BindingDef", field_with<&Binding::action, read_def_ref>("action"));
}

// An enumeration whose variants are named like the option keywords.
enum class Maybe { None, Some };
// These names collide with the option keywords. Read as `Maybe`, `None` is a variant; read as
// `std::optional<Maybe>`, the outer `None` means empty and the variant must be written
// `Some(None)`.
constexpr auto ron_schema(Tag<Maybe>) {
    return enumeration<Maybe>("Maybe", unit<Maybe::None>("None"), unit<Maybe::Some>("Some"));
}

struct Meters {
    double value = 0;
};
// One member pointer stands for the whole struct: the value is written in parentheses without a
// field name, as in `Meters(2.5)`.
constexpr auto ron_schema(Tag<Meters>) { return newtype_struct<&Meters::value>("Meters"); }

using Wrapped = std::variant<Circle>;
constexpr auto ron_schema(Tag<Wrapped>) {
    // Unlike the struct variant in `Shape`, this one wraps a complete record, so by default the
    // text needs both layers: `Round(Circle(radius: 1))`.
    return enumeration<Wrapped>("Wrapped", newtype_variant<Wrapped, Circle>("Round"));
}

}  // namespace demo

namespace {

using namespace quillon_ron;

struct ErrorCase {
    // Labels a failing row in the test output. Callers that pass a single inline case leave it
    // empty, as it isn't compared with anything.
    const char* text;
    const char* message;
    std::uint64_t line;
    std::uint64_t column;
    // `.` is the root, outside any field. `?` shows up when the reader stops where a field name or
    // the closing parenthesis was due, so that no field can be named.
    const char* path;
};

// Uses `EXPECT_EQ` throughout, so one wrong case shows its message, position and path mismatches
// together.
void expect_error(const Error& e, const ErrorCase& c) {
    EXPECT_EQ(e.message(), c.message) << c.text;
    EXPECT_EQ(e.position.line, c.line) << c.text;
    EXPECT_EQ(e.position.column, c.column) << c.text;
    EXPECT_EQ(e.path, c.path) << c.text;
}

TEST(Schema, ReadsRecordWithDefaultsNestedValuesAndVariants) {
    // The fields are deliberately out of schema order and `level` is left out. The text also mixes
    // the optional record name, trailing commas, a hexadecimal integer and integers given for
    // floats.
    const auto config = read<demo::Config>(R"(
        Config(
            // comments anywhere
            shape: Circle(radius: 2.5),
            name: "hero",
            items: [(a: -3), Inner(a: 4, label: Some("x")), (label: None, a: 0x10,),],
            table: {"b": 2, "a": 1, "a": 7},
            pair: (1, 2.5),
            vis: Hidden,
            scale: 2,
        ) /* trailing comment */ )");
    // Must be an assertion that stops the test, because the lines below dereference `config`.
    ASSERT_TRUE(config.has_value()) << config.error().to_string();
    EXPECT_EQ(config->name, "hero");
    EXPECT_EQ(config->level, 1);
    EXPECT_EQ(config->scale, 2.0f);
    ASSERT_EQ(config->items.size(), 3u);
    EXPECT_EQ(config->items[0].a, -3);
    EXPECT_EQ(config->items[1].label, std::optional<std::string>("x"));
    // `0x10` is 16, and this item lists `label` before `a`, so nested records accept any order as
    // well.
    EXPECT_EQ(config->items[2].a, 16);
    EXPECT_FALSE(config->items[2].label.has_value());
    // Repeated keys are legal in a map, whereas a repeated record field is an error.
    EXPECT_EQ(config->table, (std::map<std::string, std::int64_t>{{"a", 7}, {"b", 2}}));  // later key wins
    EXPECT_EQ(config->pair, (std::array<float, 2>{1.0f, 2.5f}));
    EXPECT_EQ(config->vis, demo::Visibility::Hidden);
    ASSERT_TRUE(std::holds_alternative<demo::Circle>(config->shape));
    EXPECT_EQ(std::get<demo::Circle>(config->shape).radius, 2.5);
}

TEST(Schema, EmptyRecordNeedsOnlyRequiredFields) {
    // Required means present, not non-empty: an empty string satisfies `name`.
    const auto config = read<demo::Config>(R"((name: ""))");
    ASSERT_TRUE(config.has_value());
    EXPECT_TRUE(std::holds_alternative<demo::Dot>(config->shape));
    EXPECT_EQ(config->vis, demo::Visibility::Inherited);
}

TEST(Schema, VariantForms) {
    const auto label = read<demo::Shape>(R"(Label("hi"))");
    ASSERT_TRUE(label.has_value());
    EXPECT_EQ(std::get<demo::Label>(*label).text, "hi");
    EXPECT_TRUE(std::holds_alternative<demo::Dot>(*read<demo::Shape>("Dot")));
    // A unit variant takes no payload: the parentheses are trailing text.
    EXPECT_EQ(read<demo::Shape>("Dot()").error().message(), "Non-whitespace trailing characters");
}

TEST(Schema, ImplicitSomeAcceptsBareValue) {
    // The attribute before the value turns the extension on for this text. Without it the bare
    // string is refused at column 15, where the value starts.
    const auto inner = read<demo::Inner>(R"(#![enable(implicit_some)] (a: 1, label: "x"))");
    ASSERT_TRUE(inner.has_value()) << inner.error().to_string();
    EXPECT_EQ(inner->label, std::optional<std::string>("x"));
    // Without the extension the same text is refused.
    expect_error(read<demo::Inner>(R"((a: 1, label: "x"))").error(), {"", "Expected option", 1, 15, "label"});
}

TEST(Schema, UnitStructForms) {
    // The name alone and `()` alone are both complete spellings. They don't combine: after the ten
    // letters of `TweensCoin` the value is finished, so a following `(` at column 11 is trailing
    // text.
    EXPECT_TRUE(read<demo::Marker>(" TweensCoin ").has_value());
    EXPECT_TRUE(read<demo::Marker>("/* c */ ()").has_value());
    // Blank space and comments are skipped before a unit is looked for. The comment-only text is
    // 19 characters long, so its error lies at column 20, the end of input.
    const ErrorCase cases[] = {
        {"TweensCoin()", "Non-whitespace trailing characters", 1, 11, "."},
        {"TweensScene", "Expected struct `TweensCoin` but found `TweensScene`", 1, 1, "."},
        {"", "Expected unit", 1, 1, "."},
        {"  // only a comment", "Expected unit", 1, 20, "."},
        {"() ()", "Non-whitespace trailing characters", 1, 4, "."},
    };
    for (const ErrorCase& c : cases) {
        const auto result = read<demo::Marker>(c.text);
        ASSERT_FALSE(result.has_value()) << c.text;
        expect_error(result.error(), c);
    }
}

TEST(Schema, RecordErrors) {
    // Positions follow a pattern. An unknown or repeated field is reported at its name, a missing
    // one at the closing parenthesis, a wrong value at its first character, an unterminated string
    // at its opening quote. In `(name: "a", name: "b")` the second `name` starts at column 13. An
    // unknown name is added to the path, a repeated one isn't. In the last rows the two-byte
    // character counts as one column, which puts `lvl` at 13, and the tab counts as one, which
    // puts `x` at 9.
    const ErrorCase cases[] = {
        {R"(Other(name: "a"))", "Expected struct `Config` but found `Other`", 1, 1, "."},
        {"", "Expected opening `(` for struct `Config`", 1, 1, "."},
        {"Config", "Expected opening `(` for struct `Config`", 1, 7, "."},
        {"[1]", "Expected opening `(` for struct `Config`", 1, 1, "."},
        {R"((name: "a", name: "b"))", "Unexpected duplicate field named `name` in `Config`", 1, 13, "."},
        {R"((nme: "a"))",
         "Unexpected field named `nme` in `Config`, expected one of `name`, `level`, `scale`, `items`, `table`, "
         "`pair`, `vis`, or `shape` instead",
         1, 2, "nme"},
        {"()", "Unexpected missing field named `name` in `Config`", 1, 2, "."},
        {R"((name: "a", level: 256))", "Integer is out of bounds", 1, 20, "level"},
        {R"((name: "a", level: -1))", "Integer is out of bounds", 1, 20, "level"},
        {R"((name: "a", level: 1.5))", "Expected integer", 1, 20, "level"},
        {R"((name: "a", items: [(a: 1), (a: 2, b: 3)]))",
         "Unexpected field named `b` in `Inner`, expected either `a` or `label` instead", 1, 36, "items[1].b"},
        {R"((name: "a", items: [(a: 1), (label: None)]))", "Unexpected missing field named `a` in `Inner`", 1, 41,
         "items[1]"},
        {R"((name: "a") x)", "Non-whitespace trailing characters", 1, 13, "."},
        {R"(("name": "a"))", "Expected identifier", 1, 2, "?"},
        {R"((7: "a"))", "Expected identifier", 1, 2, "?"},
        {R"((name: "a" level: 2))", "Expected closing `)`", 1, 12, "?"},
        {R"((name: "a")", "Expected closing `)`", 1, 11, "?"},
        {R"((name "a"))", "Expected colon", 1, 7, "name"},
        {R"((name: "a", pair: (1)))", "Expected an array of length 2 but found one element instead", 1, 21, "pair"},
        {R"((name: "a", pair: ()))", "Expected an array of length 2 but found zero elements instead", 1, 20, "pair"},
        {R"((name: "a", pair: (1, 2, 3)))", "Expected closing `)`", 1, 26, "pair"},
        {R"((name: "a", pair: [1, 2]))", "Expected opening `(`", 1, 19, "pair"},
        {R"((name: "a", pair: (1, "x")))", "Expected float", 1, 23, "pair[1]"},
        {R"((name: "a", vis: hidden))",
         "Unexpected variant named `hidden` in enum `Visibility`, expected one of `Inherited`, `Hidden`, or "
         "`Visible` instead",
         1, 18, "vis"},
        {R"((name: "a", vis: "Hidden"))", "Expected identifier", 1, 18, "vis"},
        {R"((name: "a", scale: 1.0f64))",
         "Expected a 32-bit floating point number but found the number `1.0f64` instead", 1, 20, "scale"},
        {R"((name: "a", level: 5u16))", "Expected an 8-bit unsigned integer but found the integer `5u16` instead", 1,
         20, "level"},
        {R"((name: 5))", "Expected string", 1, 8, "name"},
        {R"((name: "a\q"))", "Invalid escape sequence: unknown escape `\\q`", 1, 10, "name"},
        {R"((name: "abc))", "Expected end of string", 1, 8, "name"},
        {R"((name: "a", table: {"x": 1, "y": "z"}))", "Expected integer", 1, 34, "table.y"},
        {R"((name: "a", table: {"x" 1}))", "Expected colon", 1, 25, "table"},
        {R"((name: "a", table: {"x": 1 "y": 2}))", "Expected closing `}`", 1, 28, "table"},
        {R"((name: "a", items: [(a: 1) (a: 2)]))", "Expected closing `]`", 1, 28, "items"},
        {R"((name: "a", shape: Circle(radius: 1, r: 2)))",
         "Unexpected field named `r` in `Circle`, expected `radius` instead", 1, 38, "shape.Circle.r"},
        {R"((name: "a", shape: Circle(radius: "x")))", "Expected float", 1, 35, "shape.Circle.radius"},
        {R"((name: "a", shape: Circle()))", "Unexpected missing field named `radius` in `Circle`", 1, 27,
         "shape.Circle"},
        {R"((name: "a", shape: Square))",
         "Unexpected variant named `Square` in enum `Shape`, expected one of `Dot`, `Circle`, or `Label` instead", 1,
         20, "shape"},
        {R"((name: "a", shape: Circle))", "Expected opening `(`", 1, 26, "shape.Circle"},
        // Lines and columns: columns count code points, a line ends at '\n'.
        {"(\n  name: \"a\",\n  level: 300,\n)", "Integer is out of bounds", 3, 10, "level"},
        {"(name: \"\xC3\xA9\", lvl: 1)",
         "Unexpected field named `lvl` in `Config`, expected one of `name`, `level`, `scale`, `items`, `table`, "
         "`pair`, `vis`, or `shape` instead",
         1, 13, "lvl"},
        {"(name: \"a\",\r\n\tlevel: x)", "Expected integer", 2, 9, "level"},
    };
    for (const ErrorCase& c : cases) {
        const auto result = read<demo::Config>(c.text);
        // Stops before `error()` is asked of a successful read.
        ASSERT_FALSE(result.has_value()) << c.text;
        expect_error(result.error(), c);
    }
}

TEST(Schema, MissingFieldIsReportedByName) {
    const auto result = read<demo::Inner>("(label: None)");
    ASSERT_FALSE(result.has_value());
    // The code and the field name are available separately, so a caller needn't parse the message
    // text.
    EXPECT_EQ(result.error().code, ErrorCode::MissingStructField);
    EXPECT_EQ(result.error().missing_field(), "a");
}

TEST(Schema, FirstMissingFieldInDeclarationOrder) {
    struct Three {
        int a = 0, b = 0, c = 0;
    };
    // Reads a record by hand with `begin_struct` and `next_field`, without a schema. It's a local
    // struct because C++ has no nested functions.
    struct Local {
        static void read(Reader& r, Three& t) {
            // A position in this array is the index that `next_field` returns: 0 is `tileset`, 1
            // is `tile`, 2 is `size`.
            static constexpr FieldSpec specs[] = {{"tileset"}, {"tile"}, {"size"}};
            static constexpr StructShape shape{"TileMapDef", specs};
            // A false result means the record didn't open, and there are no fields to loop over.
            if (!r.begin_struct(shape)) return;
            // Fields arrive in the order of the text, and a negative index ends the loop. Nothing
            // here looks for missing fields; the reader records that error itself, and the caller
            // finds it through `ok()`.
            int i;
            while ((i = r.next_field()) >= 0) (i == 0 ? t.a : i == 1 ? t.b : t.c) = r.read_int<int>();
        }
    };
    // `(tileset: 1)` lacks both `tile` and `size`, and the earlier declared `tile` is named. The
    // last two texts give their fields out of order, which must not change the answer.
    const char* texts[][2] = {{"()", "tileset"},
                              {"(tileset: 1)", "tile"},
                              {"(size: 1, tileset: 2)", "tile"},
                              {"(tile: 1, tileset: 2)", "size"}};
    for (const auto& [text, missing] : texts) {
        Reader r(text);
        Three t;
        Local::read(r, t);
        ASSERT_FALSE(r.ok()) << text;
        EXPECT_EQ(r.error().message(), fmt::format("Unexpected missing field named `{}` in `TileMapDef`", missing));
    }
}

TEST(Schema, SkippedUnknownFieldsStillObeyTheSyntax) {
    // Unknown fields stand on both sides of `x`, so skipping has to stop exactly at the end of
    // each value for `x` to be read.
    const auto ok = read<demo::Lenient>("(extra: [1, (2, 3)], x: 5, more: Some(\"s\"))");
    ASSERT_TRUE(ok.has_value()) << ok.error().to_string();
    EXPECT_EQ(ok->x, 5);
    // The unclosed list swallows `x` as an identifier element at column 16; the colon after it, at
    // column 17, is neither a comma nor `]`.
    expect_error(read<demo::Lenient>("(extra: [1, 2, x: 5)").error(), {"", "Expected closing `]`", 1, 17, "extra"});
}

TEST(Schema, CustomFieldReaderFailsAtTheValue) {
    // The three spaces put the opening quote at column 12, and the error belongs there rather than
    // at the field name or after the string.
    expect_error(read<demo::Binding>(R"((action:   "jump"))").error(),
                 {"", "expected a def reference in 'mod:name' form", 1, 12, "action"});
    EXPECT_EQ(read<demo::Binding>(R"(BindingDef(action: "ex:jump"))")->action, "ex:jump");
}

TEST(Schema, UntaggedFormsAreTriedInOrder) {
    struct Scale {
        float x = 1, y = 1;
    };
    // Reads a scale given either as a pair or as one number for both axes, trying the two forms
    // through `read_untagged`.
    auto read_scale = [](std::string_view text) -> quillon::Expected<Scale, Error> {
        Reader r(text);
        Scale s;
        r.read_untagged(
            "ScaleForm",
            [&](Reader& sub) {  // a pair, as a list or a tuple
                std::array<float, 2> pair{};
                // Reading into `std::array` accepts just the parenthesised tuple and refuses `[`,
                // so the list form needs its own branch through a vector.
                if (sub.peek() == TokenKind::OpenBracket) {
                    std::vector<float> list;
                    read_value(sub, list);
                    // A vector takes any length, so the size is checked here, before the indexing
                    // below. `[1]` would otherwise read past the end and `[1, 2, 3]` would lose an
                    // element. The error code used doesn't reach the caller, who gets the untagged
                    // mismatch.
                    if (sub.ok() && list.size() != 2) sub.fail(ErrorCode::ExpectedArrayEnd);
                    if (sub.ok()) pair = {list[0], list[1]};
                } else {
                    read_value(sub, pair);
                }
                // `s` is written after success alone, so a failed attempt leaves nothing behind
                // for the next form.
                if (sub.ok()) s = {pair[0], pair[1]};
            },
            [&](Reader& sub) {
                const float v = sub.read_f32();
                // A single number fills both axes: `2` gives x = 2 and y = 2.
                if (sub.ok()) s = {v, v};
            });
        return r.finish(s);
    };
    EXPECT_EQ(read_scale("2")->x, 2.0f);
    EXPECT_EQ(read_scale("[2, 3.5]")->y, 3.5f);
    EXPECT_EQ(read_scale("(2, 3)")->y, 3.0f);
    // Each text is well-formed but fits neither form. The mismatch is reported at column 1, where
    // the value starts, and not where an attempt gave up.
    for (const char* bad : {"[1]", "[1, 2, 3]", "(x: 1)", "\"2\"", "()", "Some(1)"}) {
        const auto result = read_scale(bad);
        ASSERT_FALSE(result.has_value()) << bad;
        EXPECT_EQ(result.error().message(), "data did not match any variant of untagged enum ScaleForm") << bad;
        EXPECT_EQ(result.error().position.column, 1u) << bad;
    }
    // A syntax error inside the value is the reader's own, not the untagged mismatch.
    EXPECT_EQ(read_scale("[1, 2").error().message(), "Expected closing `]`");
}

TEST(Schema, NoneAndSomeCanBeOrdinaryVariantNames) {
    EXPECT_EQ(*read<demo::Maybe>("None"), demo::Maybe::None);
    EXPECT_EQ(*read<demo::Maybe>("Some"), demo::Maybe::Some);
    const auto wrapped = read<std::optional<demo::Maybe>>("Some(None)");
    ASSERT_TRUE(wrapped.has_value());
    EXPECT_EQ(wrapped->value(), demo::Maybe::None);
    // The arrow goes through the successful read to the optional, which is empty: here `None`
    // belongs to the option and not to `Maybe`.
    EXPECT_FALSE(read<std::optional<demo::Maybe>>("None")->has_value());
}

TEST(Schema, NewtypeStructs) {
    EXPECT_EQ(read<demo::Meters>("Meters(2.5)")->value, 2.5);
    // The name may be dropped and a trailing comma is allowed, but the parentheses have to stay
    // unless `unwrap_newtypes` is enabled.
    EXPECT_EQ(read<demo::Meters>("(2.5,)")->value, 2.5);
    EXPECT_EQ(read<demo::Meters>("#![enable(unwrap_newtypes)] 2.5")->value, 2.5);
    EXPECT_EQ(read<demo::Meters>("2.5").error().message(), "Expected opening `(` for struct `Meters`");
    EXPECT_EQ(read<demo::Meters>("Feet(2.5)").error().message(), "Expected struct `Meters` but found `Feet`");
    EXPECT_EQ(read<demo::Meters>("Meters()").error().message(),
              "Expected tuple struct with 1 element but found zero elements instead");
}

TEST(Schema, NewtypeVariantOfARecordUnwraps) {
    EXPECT_EQ(std::get<demo::Circle>(*read<demo::Wrapped>("Round(Circle(radius: 1))")).radius, 1.0);
    // Inside `Round(` a `Circle` is expected, so the identifier `radius` is taken for the struct's
    // name and fails to match.
    EXPECT_EQ(read<demo::Wrapped>("Round(radius: 1)").error().message(), "Expected struct `Circle` but found `radius`");
    EXPECT_EQ(
        std::get<demo::Circle>(*read<demo::Wrapped>("#![enable(unwrap_variant_newtypes)] Round(radius: 1)")).radius,
        1.0);
}

TEST(Schema, UnwrapVariantNewtypesReachesIntoSome) {
    // `Some` is a newtype variant too: under the extension its parenthesis may be the
    // record's own; the record with its own parentheses (and name) still reads.
    const std::string unwrap = "#![enable(unwrap_variant_newtypes)] ";
    for (const std::string text :
         {"Some(radius: 1)", "Some ( radius : 1 , )", "Some((radius: 1))", "Some(Circle(radius: 1))"}) {
        const auto read_back = read<std::optional<demo::Circle>>(unwrap + text);
        ASSERT_TRUE(read_back.has_value()) << text << ": " << read_back.error().to_string();
        ASSERT_TRUE(read_back->has_value()) << text;
        EXPECT_EQ((*read_back)->radius, 1.0) << text;

        // The untyped tree has to accept the same spellings as the typed read.
        const auto tree = read_value_tree(unwrap + text);
        ASSERT_TRUE(tree.has_value()) << text << ": " << tree.error().to_string();
        // The shape of the tree doesn't depend on the spelling: even `Some(radius: 1)`, with one
        // pair of parentheses, gives a `Some` node with a struct child.
        EXPECT_EQ(tree->root().kind(), ValueKind::Some) << text;
        EXPECT_EQ(tree->root().child(0).kind(), ValueKind::Struct) << text;
    }
    EXPECT_FALSE(read<std::optional<demo::Circle>>(unwrap + "None")->has_value());
    // The attribute and its space take 36 characters and `size` is the 17th character after them,
    // hence column 53.
    expect_error(read<std::optional<demo::Circle>>(unwrap + "Some(radius: 1, size: 2)").error(),
                 {"", "Unexpected field named `size` in `Circle`, expected `radius` instead", 1, 53, "size"});
    // The text after the prefix has 14 characters, so the end of input is at 36 + 15 = 51.
    expect_error(read<std::optional<demo::Circle>>(unwrap + "Some(radius: 1").error(),
                 {"", "Expected closing `)`", 1, 51, "?"});
    // Without the extension the parenthesis belongs to Some.
    EXPECT_EQ(read<std::optional<demo::Circle>>("Some(radius: 1)").error().message(),
              "Expected struct `Circle` but found `radius`");
    // The tree reads `radius` as a bare identifier inside `Some`, and then finds a colon where the
    // closing parenthesis should be.
    EXPECT_EQ(read_value_tree("Some(radius: 1)").error().message(), "Expected closing `)`");
}

TEST(Schema, ExplicitStructNamesRequiresTheName) {
    // The attribute and its space fill 34 columns, so the error sits on the opening parenthesis at
    // 35, where the name was due.
    expect_error(read<demo::Inner>("#![enable(explicit_struct_names)] (a: 1)").error(),
                 {"", "Expected the explicit struct name `Inner`, but none was found", 1, 35, "."});
    EXPECT_TRUE(read<demo::Inner>("#![enable(explicit_struct_names)] Inner(a: 1)").has_value());
}

}  // namespace
