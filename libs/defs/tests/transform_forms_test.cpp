// The definition forms of Transform2d and Visibility: accepted texts, defaults, and the
// diagnostics with their field paths and positions.
#include "quillon_defs/values/transform_forms.hpp"

#include "def_fixture.hpp"

#include <quillon_ecs/world.hpp>

#include <gtest/gtest.h>

#include <limits>

namespace {

using quillon_core::transform::Transform2d;
using quillon_core::transform::Visibility;
using quillon_defs::RefContext;
using quillon_defs::diagnostic::SourceLocation;
using quillon_defs::testing::component_location;
using quillon_defs::testing::entry_of;
using quillon_defs::values::parse_transform2d;
using quillon_defs::values::parse_visibility;

// Fields are assigned over a default-constructed value, so anything in Transform2d not named here
// keeps its default on the expected side too.
Transform2d transform(float x, float y, float rotation, float sx, float sy) {
    Transform2d t;
    t.translation = {x, y};
    t.rotation = rotation;
    t.scale = {sx, sy};
    return t;
}

// Base position shared by the tests that call the parsers directly. Offsets on the first line of a
// text are added to column 5, so the `z` in `(z: 1)`, one character in, is reported at 3:6. After
// a line feed the column counts from 1 again: in `"\n  (scale: NaN)"` the parenthesis is at 4:3.
const SourceLocation where = component_location("test", "Transform2d");  // line 3, column 5

TEST(Transform2dForm, AcceptedTextsAndDefaults) {
    struct Case {
        const char* text;
        Transform2d expected;
    };
    // Fields left out read as zero translation, zero rotation and scale 1. A single number for
    // `scale` fills both axes, while a list or tuple gives x and y separately. Zero and negative
    // scales are accepted, and hexadecimal integers, exponents, trailing commas and both comment
    // styles are read as well.
    const Case cases[] = {
        {"()", transform(0, 0, 0, 1, 1)},
        {"Transform2dView(x: 1, y: -2.5)", transform(1, -2.5f, 0, 1, 1)},
        {"(rotation: 3.14159265358979)", transform(0, 0, 3.14159265358979f, 1, 1)},
        {"(rotation: 720)", transform(0, 0, 720, 1, 1)},  // radians as written, no wrapping
        {"(scale: 2)", transform(0, 0, 0, 2, 2)},
        {"(scale: [2, 3])", transform(0, 0, 0, 2, 3)},
        {"(scale: (2, 3))", transform(0, 0, 0, 2, 3)},
        {"(scale: [2.5, 3],)", transform(0, 0, 0, 2.5f, 3)},
        {"(scale: 0)", transform(0, 0, 0, 0, 0)},
        {"(scale: -1)", transform(0, 0, 0, -1, -1)},
        {"(scale: [0x10, 1e-3])", transform(0, 0, 0, 16, 1e-3f)},
        {"/* c */ ( y : 4 , // note\n x: 0.1 ) // end", transform(0.1f, 4, 0, 1, 1)},
    };
    for (const Case& c : cases) {
        const auto read = parse_transform2d(c.text, where);
        // ASSERT leaves the test before `*read` is dereferenced below. The streamed operands are
        // evaluated only on failure, so `error()` is not called on a successful read.
        ASSERT_TRUE(read.has_value()) << c.text << ": " << read.error().to_string();
        EXPECT_EQ(*read, c.expected) << c.text;
    }
}

TEST(Transform2dForm, Rejections) {
    struct Case {
        const char* text;
        // Empty when the fault belongs to the component as a whole, `?` when it lies between
        // fields or where a field name could not be read.
        const char* path;  // below components.Transform2d
        const char* message;
        std::uint64_t line, column;
    };
    // Columns are 5 plus the offset of the reported character. A duplicate field points at its
    // second name: in `(x: 1, x: 2)` that is offset 7, so column 12. A bad `scale` points at the
    // start of its value, not at the faulty element. Non-finite results, including 1e39, which
    // overflows float, are reported at the start of the struct without a field path. That check
    // precedes the one for trailing characters, so `(x: inf) junk` reports the non-finite value.
    const Case cases[] = {
        {"", "", "Expected opening `(` for struct `Transform2dView`", 3, 5},
        {"x: 1", "", "Expected struct `Transform2dView` but found `x`", 3, 5},
        {"Transform2d(x: 1)", "", "Expected struct `Transform2dView` but found `Transform2d`", 3, 5},
        {"(z: 1)", "z",
         "Unexpected field named `z` in `Transform2dView`, expected one of `x`, `y`, `rotation`, or `scale` instead", 3,
         6},
        {"(\"x\": 1)", "?", "Expected identifier", 3, 6},
        {"(x: 1 y: 2)", "?", "Expected closing `)`", 3, 11},
        {"(x: 1", "?", "Expected closing `)`", 3, 10},
        {"(x: 1, x: 2)", "", "Unexpected duplicate field named `x` in `Transform2dView`", 3, 12},
        {"(x: \"a\")", "x", "Expected float", 3, 9},
        {"(rotation: true)", "rotation", "Expected float", 3, 16},
        {"(scale: [2])", "scale", "data did not match any variant of untagged enum ScaleForm", 3, 13},
        {"(scale: [1, 2, 3])", "scale", "data did not match any variant of untagged enum ScaleForm", 3, 13},
        {"(scale: (x: 1, y: 2))", "scale", "data did not match any variant of untagged enum ScaleForm", 3, 13},
        {"(scale: \"2\")", "scale", "data did not match any variant of untagged enum ScaleForm", 3, 13},
        {"(scale: ())", "scale", "data did not match any variant of untagged enum ScaleForm", 3, 13},
        {"(scale: Some(2))", "scale", "data did not match any variant of untagged enum ScaleForm", 3, 13},
        {"(x: inf)", "", "non-finite Transform2d", 3, 5},
        {"(y: NaN)", "", "non-finite Transform2d", 3, 5},
        {"(rotation: -inf)", "", "non-finite Transform2d", 3, 5},
        {"(scale: [1, inf])", "", "non-finite Transform2d", 3, 5},
        {"\n  (scale: NaN)", "", "non-finite Transform2d", 4, 3},
        {"(x: 1e39)", "", "non-finite Transform2d", 3, 5},
        {"(x: 1) (y: 2)", "", "Non-whitespace trailing characters", 3, 12},
        {"(x: inf) junk", "", "non-finite Transform2d", 3, 5},
        {"#![enable(bogus)] ()", "", "No RON extension named `bogus`", 3, 15},
    };
    for (const Case& c : cases) {
        const auto read = parse_transform2d(c.text, where);
        ASSERT_FALSE(read.has_value()) << c.text;
        // Testing the first character keeps an empty path from producing `components.Transform2d.`
        // with a dangling dot.
        const std::string path = *c.path ? fmt::format("components.Transform2d.{}", c.path) : "components.Transform2d";
        // The whole diagnostic is compared, so a change to the mod, file, path, position or
        // wording fails the case.
        EXPECT_EQ(read.error(), (quillon_defs::diagnostic::Diagnostic(
                                    SourceLocation{"test", "defs/things.ron", path, c.line, c.column}, c.message)))
            << c.text;
    }
}

TEST(VisibilityForm, TheThreeNamesAndNothingElse) {
    // The last entry shows that whitespace and a comment around the name are skipped.
    const std::pair<const char*, Visibility> accepted[] = {{"Inherited", Visibility::Inherited},
                                                           {"Hidden", Visibility::Hidden},
                                                           {" Visible // shown\n", Visibility::Visible}};
    for (const auto& [text, expected] : accepted) {
        const auto read = parse_visibility(text, where);
        ASSERT_TRUE(read.has_value()) << text;
        EXPECT_EQ(*read, expected);
    }
    struct Case {
        const char* text;
        const char* message;
        std::uint64_t column;
    };
    // Names are case-sensitive and must be bare identifiers. `Hidden()` is read as the complete
    // name `Hidden`, and the parenthesis at offset 6 is then trailing text, giving column 11.
    const Case rejected[] = {
        {"\"Hidden\"", "Expected identifier", 5},
        {"hidden",
         "Unexpected variant named `hidden` in enum `Visibility`, expected one of `Inherited`, `Hidden`, or `Visible` "
         "instead",
         5},
        {"Hidden()", "Non-whitespace trailing characters", 11},
        {"", "Expected identifier", 5},
    };
    for (const Case& c : rejected) {
        const auto read = parse_visibility(c.text, where);
        ASSERT_FALSE(read.has_value()) << c.text;
        // The path names Transform2d although a Visibility is parsed, because it comes from the
        // location passed in and `where` is reused here.
        EXPECT_EQ(read.error(),
                  (quillon_defs::diagnostic::Diagnostic(
                      SourceLocation{"test", "defs/things.ron", "components.Transform2d", 3, c.column}, c.message)))
            << c.text;
    }
}

TEST(Transform2dFactory, BuildsAndInsertsTheComponent) {
    auto built =
        quillon_defs::values::transform2d_factory(entry_of("Transform2d", "(x: 3, scale: [2, 4])"), RefContext{});
    ASSERT_TRUE(built.has_value());
    quillon_ecs::World world;
    const quillon_ecs::Entity entity = world.spawn();
    // The built component is moved from here, so `built` must not be used afterwards.
    std::move(*built).insert(world, entity);
    ASSERT_NE(world.get<Transform2d>(entity), nullptr);
    EXPECT_EQ(*world.get<Transform2d>(entity), transform(3, 0, 0, 2, 4));

    // This component is taken back out of its type-erased form instead of going through a world,
    // which covers the other way to consume a factory's result.
    auto visibility = quillon_defs::values::visibility_factory(entry_of("Visibility", "Hidden"), RefContext{});
    ASSERT_TRUE(visibility.has_value());
    EXPECT_EQ(std::move(*visibility).into_any().take<Visibility>(), Visibility::Hidden);
}

TEST(Transform2dFactory, FailuresMoveToTheRecordedField) {
    auto entry = entry_of("Transform2d", "(x: 1,\n scale: [1])");
    // The override has an empty path, yet the expected diagnostic below still carries the full
    // field path.
    entry.override_location = SourceLocation{"test", "defs/things.ron", "", 3, 5};
    // The key must be the full field path of the failure. The recorded 4:2 is where the name
    // `scale` starts, whereas the reader itself reports the value.
    entry.spans.emplace("components.Transform2d.scale", SourceLocation{"test", "defs/things.ron", "", 4, 2});
    const auto built = quillon_defs::values::transform2d_factory(entry, RefContext{});
    ASSERT_FALSE(built.has_value());
    EXPECT_EQ(built.error(), (quillon_defs::diagnostic::Diagnostic(
                                 SourceLocation{"test", "defs/things.ron", "components.Transform2d.scale", 4, 2},
                                 "data did not match any variant of untagged enum ScaleForm")));

    // Without a recorded field the reader's own position stands.
    const auto unplaced =
        quillon_defs::values::transform2d_factory(entry_of("Transform2d", "(x: 1,\n scale: [1])"), RefContext{});
    ASSERT_FALSE(unplaced.has_value());
    EXPECT_EQ(unplaced.error().line, 4u);
    EXPECT_EQ(unplaced.error().column, 9u);
}

}  // namespace
