// The user bindings file: reading, each kind of refusal with the map left as it was, and
// what an accepted file does to the bindings in force.
#include "quillon_input/overrides.hpp"

#include "input_defs.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace quillon_input::mapping;
using quillon_input::overrides::apply_input_overrides;
using quillon_input::overrides::read_input_overrides;
using quillon_input::testing::DefTree;

// Two actions with three bindings: "t:jump_key" and "t:jump_pad" (Button), "t:move_x" (Axis).
ActionMap small_map() {
    // Tests index the bindings by position, so this order matters: 0 is "t:jump_key", 1 is
    // "t:jump_pad", 2 is "t:move_x". The key binding carries a modifier and `consume: false`, and
    // the axis binding a scale of -1, so that a field kept by mistake from the compiled binding
    // differs from the default an override should give.
    DefTree tree;
    tree.action("t:jump", "(kind: Button)")
        .action("t:move", "(kind: Axis)")
        .binding("t:jump_key", "(action: \"t:jump\", source: Key(Space), modifiers: [ShiftLeft], consume: false)")
        .binding("t:jump_pad", "(action: \"t:jump\", source: GamepadButton(button: South))")
        .binding("t:move_x", "(action: \"t:move\", source: GamepadAxis(axis: LeftStickX), scale: -1.0)");
    return compile_input_map(tree.build()).value();
}

std::vector<std::string> names_of(const std::vector<Binding>& bindings) {
    std::vector<std::string> names;
    for (const Binding& binding : bindings) names.push_back(binding.name);
    return names;
}

// In the format string `{{` and `}}` print single braces and the inner `{}` takes the entries. The
// text before the entries is 24 characters long, so the first entry starts at column 25; the
// columns in the expected errors of this file's entries count from there.
std::string file(std::string_view entries) { return fmt::format("(version: 1, bindings: {{{}}})", entries); }

TEST(InputOverrides, AnEmptyFileChangesNothing) {
    ActionMap map = small_map();
    const ActionMap before = map;
    EXPECT_EQ(apply_input_overrides(map, "Overrides(version: 1, bindings: {})").value(), std::vector<std::string>{});
    EXPECT_EQ(map, before);
    // Field order, a trailing comma, comments and leaving out the struct name make no difference
    // to the reader.
    EXPECT_EQ(apply_input_overrides(map, "// mine\n(bindings: {}, version: 1,)\n/* end */").value(),
              std::vector<std::string>{});
    EXPECT_EQ(map.bindings, map.default_bindings);
}

// An entry is not merged with the compiled binding: a field it leaves out goes to the fixed
// default, not to the compiled value. "t:jump_key" gives only a source here, so its ShiftLeft
// modifier is dropped and `consume` goes from false to true. The action can't be overridden and
// stays that of the compiled binding.
TEST(InputOverrides, AnEntryReplacesEveryFieldWithItsOwnOrTheFixedDefault) {
    ActionMap map = small_map();
    const ActionId jump = *map.action_id("t:jump");
    const ActionId move = *map.action_id("t:move");
    ASSERT_TRUE(apply_input_overrides(map, file(R"("t:jump_key": (source: Some(Key(KeyJ))),
        "t:move_x": StoredOverride(source: Some(PointerDeltaX), scale: 0.5, modifiers: [AltLeft],
                                   mouse_buttons: [Right], consume: false),)")));
    // The bindings in force keep the compiled order, and "t:jump_pad", which the file does not
    // name, is still equal to its default.
    EXPECT_EQ(map.bindings, (std::vector<Binding>{
                                Binding{"t:jump_key", jump, Key::KeyJ, 1.0f, {}, {}, BindingChannel::X, true},
                                map.default_bindings[1],
                                Binding{"t:move_x",
                                        move,
                                        PointerDeltaX{},
                                        0.5f,
                                        {Key::AltLeft},
                                        {MouseButton::right()},
                                        BindingChannel::X,
                                        false},
                            }));
    EXPECT_EQ(names_of(map.default_bindings), (std::vector<std::string>{"t:jump_key", "t:jump_pad", "t:move_x"}));
    EXPECT_EQ(map.default_bindings[0].source, InputSource(Key::Space));  // the compiled bindings stay
    // Only the two named bindings enter the table; "t:jump_pad" gets no entry.
    EXPECT_EQ(map.overrides.size(), 2u);
}

// An explicit `None` and an omitted source mean the same: the binding leaves the list in force,
// while the default list keeps all three, so the compiled binding is still there to go back to.
TEST(InputOverrides, NoSourceUnbindsWithoutWarning) {
    for (const std::string_view entry : {R"("t:jump_pad": (source: None))", R"("t:jump_pad": ())"}) {
        ActionMap map = small_map();
        EXPECT_EQ(apply_input_overrides(map, file(entry)).value(), std::vector<std::string>{}) << entry;
        EXPECT_EQ(names_of(map.bindings), (std::vector<std::string>{"t:jump_key", "t:move_x"})) << entry;
        EXPECT_EQ(map.default_bindings.size(), 3u);
    }
}

TEST(InputOverrides, UnknownNamesWarnAndStayInTheTable) {
    ActionMap map = small_map();
    const std::vector<Binding> before = map.bindings;
    // Names compare with case, so "t:Jump_key" is not "t:jump_key". An unknown name is no refusal:
    // the call succeeds and returns one warning for each, and the entry is kept in the table
    // although it changes no binding.
    EXPECT_EQ(apply_input_overrides(map, file(R"("t:Jump_key": (source: Some(Key(KeyK))), "x:gone": ())")).value(),
              (std::vector<std::string>{"unknown binding 't:Jump_key'; override retained in user file",
                                        "unknown binding 'x:gone'; override retained in user file"}));
    EXPECT_EQ(map.bindings, before);
    EXPECT_TRUE(map.overrides.contains("x:gone"));
    EXPECT_TRUE(map.overrides.contains("t:Jump_key"));
}

TEST(InputOverrides, TheLaterOfTwoEntriesOfOneNameApplies) {
    ActionMap map = small_map();
    // A repeated entry name is accepted and the last one wins, unlike a repeated struct field such
    // as `version`, which is refused as a duplicate.
    ASSERT_TRUE(apply_input_overrides(
        map, file(R"("t:jump_key": (source: Some(Key(KeyA))), "t:jump_key": (source: Some(Key(KeyB))))")));
    EXPECT_EQ(map.bindings[0].source, InputSource(Key::KeyB));
}

TEST(InputOverrides, ASecondFileAddsToTheTable) {
    ActionMap map = small_map();
    ASSERT_TRUE(apply_input_overrides(map, file(R"("t:jump_pad": ())")));
    // The second file says nothing of "t:jump_pad", yet the pad stays unbound: the entries of the
    // first file remain in force until a later entry of the same name replaces them.
    ASSERT_TRUE(apply_input_overrides(map, file(R"("t:jump_key": (source: Some(Key(KeyJ))))")));
    EXPECT_EQ(names_of(map.bindings), (std::vector<std::string>{"t:jump_key", "t:move_x"}));
    EXPECT_EQ(map.bindings[0].source, InputSource(Key::KeyJ));
}

TEST(InputOverrides, ImplicitSomeOnlyWhenTheFileEnablesIt) {
    ActionMap map = small_map();
    // With the extension enabled, a bare value is accepted where an option is expected. The
    // attribute has to come before the value, so it is put in front of the whole text.
    EXPECT_TRUE(
        apply_input_overrides(map, "#![enable(implicit_some)]\n" + file(R"("t:jump_key": (source: Key(KeyJ)))")));
    EXPECT_EQ(map.bindings[0].source, InputSource(Key::KeyJ));
    ActionMap plain = small_map();
    // Without the extension the bare `Key` is an error at its first letter. It is the 24th
    // character of the entry, and the 24 characters put in front of the entry make that column 48.
    EXPECT_EQ(apply_input_overrides(plain, file(R"("t:jump_key": (source: Key(KeyJ)))")).error(),
              "input overrides: 1:48: Expected option");
}

// Every refusal, each leaving the map exactly as it was.
TEST(InputOverrides, RefusalsLeaveTheMapUnchanged) {
    // Refusals come from two stages. Reading errors carry line and column; errors found by
    // checking an entry against the map carry the entry's name and the field instead. The version
    // is compared only after the whole text has been read: the case with version 2 and an empty
    // `scale` reports the missing float at column 47, not the version. An absent field is reported
    // at the closing parenthesis, so `(bindings: {})` fails at column 14. The version 4294967296
    // is 2^32, one more than 32 unsigned bits hold.
    const std::pair<std::string, std::string_view> cases[] = {
        {"(version: 2, bindings: {})", "input overrides: unsupported version (expected 1)"},
        {"(version: -1, bindings: {})", "input overrides: 1:11: Integer is out of bounds"},
        {"(version: 4294967296, bindings: {})", "input overrides: 1:11: Integer is out of bounds"},
        {"(bindings: {})", "input overrides: 1:14: Unexpected missing field named `version` in `Overrides`"},
        {"(version: 1)", "input overrides: 1:12: Unexpected missing field named `bindings` in `Overrides`"},
        {"(version: 2, bindings: {\"t:jump_key\": (scale: )})", "input overrides: 1:47: Expected float"},
        {"(version: 1, bindings: {}, extra: 1)",
         "input overrides: 1:28: Unexpected field named `extra` in `Overrides`, expected either `version` or "
         "`bindings` instead"},
        {"(version: 1, version: 1, bindings: {})",
         "input overrides: 1:14: Unexpected duplicate field named `version` in `Overrides`"},
        {"Settings(version: 1, bindings: {})",
         "input overrides: 1:1: Expected struct `Overrides` but found `Settings`"},
        {"(version: 1, bindings: {}) (", "input overrides: 1:28: Non-whitespace trailing characters"},
        {file(R"("t:jump_key": (action: "t:move"))"),
         "input overrides: 1:40: Unexpected field named `action` in `StoredOverride`, expected one of `source`, "
         "`scale`, `modifiers`, `mouse_buttons`, `channel`, or `consume` instead"},
        {file(R"("t:jump_key": Binding(scale: 1.0))"),
         "input overrides: 1:39: Expected struct `StoredOverride` but found `Binding`"},
        {file(R"("t:jump_key": (modifiers: [Shift]))"),
         "input overrides: 1:52: Unexpected variant named `Shift` in enum `Key`"},
        {file(R"("t:jump_key": (channel: Z))"),
         "input overrides: 1:49: Unexpected variant named `Z` in enum `BindingChannel`, expected either `X` or `Y` "
         "instead"},
        {file(R"("t:jump_key": (source: Some(Wheel)))"),
         "input overrides: 1:53: Unexpected variant named `Wheel` in enum `InputSource`"},
        {file(R"(t_jump_key: ())"), "input overrides: 1:25: Expected string"},
        {file(R"("t:jump_key": (source: Some(Key(KeyJ)), scale: 2.0))"),
         "input overrides 't:jump_key'.scale: scale must be finite and nonzero; button actions require 1.0"},
        {file(R"("t:jump_key": (source: Some(MouseWheelY)))"),
         "input overrides 't:jump_key'.source: button actions require a digital source"},
        {file(R"("t:move_x": (source: Some(GamepadAxis(axis: LeftZ, dead_zone: 1.5))))"),
         "input overrides 't:move_x'.source.dead_zone: dead_zone must be finite and in [0,1)"},
        {file(R"("t:move_x": (source: Some(Key(KeyD)), channel: Y))"),
         "input overrides 't:move_x'.channel: Y channel requires an Axis2D action"},
        {file(R"("t:move_x": (source: Some(Key(KeyD)), modifiers: [AltLeft, AltLeft]))"),
         "input overrides 't:move_x'.modifiers: duplicate modifier key"},
        {file(R"("t:move_x": (source: Some(Key(KeyD)), mouse_buttons: [Other(3), Other(3)]))"),
         "input overrides 't:move_x'.mouse_buttons: duplicate mouse modifier button"},
        // Two invalid entries: the one whose name sorts first is reported; an unknown name
        // sorting before it gives no warning, only the error.
        {file(R"("t:move_x": (source: Some(Key(KeyD)), channel: Y), "t:jump_pad": (source: Some(PinchGesture)),
                 "a:unknown": ())"),
         "input overrides 't:jump_pad'.source: button actions require a digital source"},
    };
    for (const auto& [text, expected] : cases) {
        ActionMap map = small_map();
        ASSERT_TRUE(apply_input_overrides(map, file(R"("t:jump_pad": ())")));  // an earlier file's table stays too
        // The copy is taken after the first file, so a refused text must leave "t:jump_pad"
        // unbound; falling back to the compiled bindings would fail the comparison.
        const ActionMap before = map;
        auto applied = apply_input_overrides(map, text);
        // An assertion that ends the test is needed, since the next line reads the error, which
        // exists only when the call failed.
        ASSERT_FALSE(applied.has_value()) << text;
        // Only the start is compared, because the errors for unknown `Key` and `InputSource`
        // variants go on with a list of names that the table leaves out.
        EXPECT_TRUE(applied.error().starts_with(expected)) << text << "\n  got: " << applied.error();
        EXPECT_EQ(map, before) << text;
    }
}

TEST(InputOverrides, ReaderKeepsEntriesInNameOrder) {
    // The reader works without a map, so names that belong to no binding are accepted, and a scale
    // without a source reads too.
    const auto overrides = read_input_overrides(file(R"("b": (), "a": (scale: 2.0), "B": ())")).value();
    EXPECT_EQ(overrides.version, 1u);
    std::vector<std::string> names;
    for (const auto& [name, entry] : overrides.bindings) names.push_back(name);
    // The order is by byte value, not as written and not alphabetical: "B" (0x42) comes before "a"
    // (0x61) and "b" (0x62). This order also decides which of several invalid entries gets
    // reported.
    EXPECT_EQ(names, (std::vector<std::string>{"B", "a", "b"}));
    EXPECT_EQ(overrides.bindings.at("a").scale, 2.0f);
    // An entry of `()` reads as a default-constructed override, with no source, so applying it
    // would unbind.
    EXPECT_EQ(overrides.bindings.at("b"), StoredOverride{});
}

}  // namespace
