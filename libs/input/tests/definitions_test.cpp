// The action and binding definition components: what their factories build, what they
// refuse and where the diagnostic points.
#include "quillon_input/mapping/definitions.hpp"

#include <quillon_defs/database_records.hpp>
#include <quillon_defs/registry.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace quillon_input::mapping;
using quillon_defs::DefId;
using quillon_defs::RefContext;
using quillon_defs::database::ComponentEntry;
using quillon_defs::diagnostic::SourceLocation;
using quillon_defs::registry::DefFactory;

// An entry written at line 3, column 20 of "defs/things.ron" of the mod "example".
ComponentEntry entry_of(std::string_view component, std::string text) {
    // Column 20 is where the first character of the text sits, so an expected column is 20 plus
    // the offset into the text. In "(kind: button)" the word button starts at offset 7, which
    // gives column 27.
    return ComponentEntry{std::move(text),
                          SourceLocation{"example", "defs/things.ron", fmt::format("components.{}", component), 3, 20},
                          std::nullopt,
                          {}};
}

// The ids that references may resolve to. "example:nothing_else" extends the unknown
// "example:nothing" used below, so a lookup matching only the beginning of a key would be noticed.
RefContext keys() {
    RefContext context;
    context.ids.emplace("example:jump", DefId{4});
    context.ids.emplace("example:nothing_else", DefId{5});
    return context;
}

// Runs the same steps for both component types: the factory reads the text and resolves references
// against keys(), the result is turned into a type-erased value, and that value is read back as T.
// A factory error and a wrong type both end up as a string.
template <typename T>
quillon::Expected<T, std::string> build(std::string_view component, std::string text) {
    auto built = DefFactory<T>::build(entry_of(component, std::move(text)), keys());
    if (!built) return quillon::unexpected(built.error().to_string());
    auto boxed = std::move(*built).into_any();
    // The template keyword is required because the type of boxed depends on T; without it the
    // angle bracket would be parsed as a comparison.
    const T* value = boxed.template get<T>();
    if (value == nullptr) return quillon::unexpected(std::string("mismatched type"));
    // Returns a copy, since the pointer refers into boxed, which is destroyed when the function
    // returns.
    return *value;
}

// Success becomes the marker "<built>", so a text that should fail but builds shows up as a plain
// string mismatch.
std::string action_error(std::string text) {
    auto def = build<ActionDef>("ActionDef", std::move(text));
    return def ? "<built>" : def.error();
}

std::string binding_error(std::string text) {
    auto def = build<BindingDef>("BindingDef", std::move(text));
    return def ? "<built>" : def.error();
}

TEST(ActionDef, BuildsWithTheDefaultContext) {
    EXPECT_EQ(build<ActionDef>("ActionDef", "(kind: Button)").value(), (ActionDef{ActionKind::Button, "gameplay"}));
    // The type name before the parentheses is optional, and writing it changes nothing in the
    // result.
    EXPECT_EQ(build<ActionDef>("ActionDef", "ActionDef(kind: Delta, context: \"menu\")").value(),
              (ActionDef{ActionKind::Delta, "menu"}));
    // An empty context builds here and is refused only when the input map is compiled, so the
    // factory must not take over that rule.
    EXPECT_EQ(build<ActionDef>("ActionDef", "(kind: Axis, context: \"\")").value(), (ActionDef{ActionKind::Axis, ""}));
    EXPECT_EQ(build<ActionDef>("ActionDef", "(context: \"ui\", kind: Axis2D,) // trailing comment").value(),
              (ActionDef{ActionKind::Axis2D, "ui"}));
}

TEST(ActionDef, ReadErrorsArePlacedAtTheField) {
    // A missing field is reported at the closing parenthesis: in the first row it is at offset 16,
    // giving column 36. A wrong value is reported where the value starts, and an unknown or
    // repeated field at the second field's name, offset 13 and column 33.
    const std::pair<std::string, std::string_view> cases[] = {
        {"(context: \"menu\")",
         "[mod example] defs/things.ron:3:36 (components.ActionDef.kind): Unexpected missing field named `kind` in "
         "`ActionDef`"},
        {"(kind: button)",
         "[mod example] defs/things.ron:3:27 (components.ActionDef.kind): Unexpected variant named `button` in enum "
         "`ActionKind`, expected one of `Button`, `Axis`, `Delta`, or `Axis2D` instead"},
        {"Action(kind: Button)",
         "[mod example] defs/things.ron:3:20 (components.ActionDef): Expected struct `ActionDef` but found `Action`"},
        {"(kind: Axis, kind: Axis)",
         "[mod example] defs/things.ron:3:33 (components.ActionDef): Unexpected duplicate field named `kind` in "
         "`ActionDef`"},
        {"(kind: Axis, contexts: \"menu\")",
         "[mod example] defs/things.ron:3:33 (components.ActionDef.contexts): Unexpected field named `contexts` in "
         "`ActionDef`, expected either `kind` or `context` instead"},
        {"(kind: Axis, context: 3)",
         "[mod example] defs/things.ron:3:42 (components.ActionDef.context): Expected string"},
        {"(kind: Axis) (kind: Axis)",
         "[mod example] defs/things.ron:3:33 (components.ActionDef): Non-whitespace trailing characters"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(action_error(text), expected) << text;
}

TEST(BindingDef, BuildsWithDefaultsAndAResolvedAction) {
    const BindingDef def = build<BindingDef>("BindingDef", "(action: \"example:jump\", source: Key(Space))").value();
    // The reference keeps the name as written next to the id found for it; 4 is what keys()
    // assigns to example:jump.
    EXPECT_EQ(def.action.id, "example:jump");
    EXPECT_EQ(def.action.resolved, std::optional(DefId{4}));
    EXPECT_EQ(def.source, InputSource(Key::Space));
    EXPECT_EQ(def.scale, 1.0f);
    EXPECT_TRUE(def.modifiers.empty());
    EXPECT_TRUE(def.mouse_buttons.empty());
    EXPECT_EQ(def.channel, BindingChannel::X);
    EXPECT_TRUE(def.consume);
    EXPECT_EQ(build<BindingDef>("BindingDef", "BindingDef(action: \"example:jump\", source: Key(Space))").value(), def);

    // The fields stand in a different order than in the first definition, and the axis leaves out
    // its pad and dead zone, which must come back as any pad and 0.15.
    const BindingDef full =
        build<BindingDef>("BindingDef",
                          "(source: GamepadAxis(axis: RightStickY), action: \"example:jump\", channel: Y, scale: -1.0,"
                          " consume: false, modifiers: [ShiftLeft, ShiftLeft], mouse_buttons: [Other(8), Left])")
            .value();
    EXPECT_EQ(full.source, InputSource(GamepadAxisSource{GamepadAxis::RightStickY, GamepadSelector::any(), 0.15f}));
    EXPECT_EQ(full.scale, -1.0f);
    EXPECT_EQ(full.modifiers, (std::vector<Key>{Key::ShiftLeft, Key::ShiftLeft}));  // kept as written
    // The order of the list is kept too: the numbered button stays ahead of the left one.
    EXPECT_EQ(full.mouse_buttons, (std::vector<MouseButton>{MouseButton::other(8), MouseButton::left()}));
    EXPECT_EQ(full.channel, BindingChannel::Y);
    EXPECT_FALSE(full.consume);
    // Values the compiler refuses later still build.
    EXPECT_EQ(binding_error("(action: \"example:jump\", source: Key(Space), scale: 0.0)"), "<built>");
}

TEST(BindingDef, ReadAndReferenceErrorsArePlacedAtTheField) {
    // The malformed reference "jump" is reported at the string itself, column 29. The well-formed
    // but unknown one is reported at column 20, the start of the component, because it reads
    // correctly and fails only when resolved. Elements of lists are named by index: modifiers[1]
    // is the second key, and mouse_buttons[0][0] is the number inside the first button, where
    // 70000 does not fit.
    const std::pair<std::string, std::string_view> cases[] = {
        {"(source: Key(Space))",
         "[mod example] defs/things.ron:3:39 (components.BindingDef.action): Unexpected missing field named `action` "
         "in `BindingDef`"},
        {"(action: \"example:jump\")",
         "[mod example] defs/things.ron:3:43 (components.BindingDef.source): Unexpected missing field named `source` "
         "in `BindingDef`"},
        {"(action: \"jump\", source: Key(Space))",
         "[mod example] defs/things.ron:3:29 (components.BindingDef.action): expected a def reference in 'mod:name' "
         "form"},
        {"(action: \"example:nothing\", source: Key(Space))",
         "[mod example] defs/things.ron:3:20 (components.BindingDef.action): unknown def 'example:nothing'"},
        {"(action: \"example:jump\", source: Key(Space), channel: Z)",
         "[mod example] defs/things.ron:3:74 (components.BindingDef.channel): Unexpected variant named `Z` in enum "
         "`BindingChannel`, expected either `X` or `Y` instead"},
        {"(action: \"example:jump\", source: Key(Space), modifiers: [ShiftLeft, Shift])",
         "[mod example] defs/things.ron:3:88 (components.BindingDef.modifiers[1]): Unexpected variant named `Shift` "
         "in enum `Key`"},
        {"(action: \"example:jump\", source: Key(Space), mouse_buttons: [Other(70000)])",
         "[mod example] defs/things.ron:3:87 (components.BindingDef.mouse_buttons[0][0]): Integer is out of bounds"},
        {"(action: \"example:jump\", source: Key(Space), consume: 1)",
         "[mod example] defs/things.ron:3:74 (components.BindingDef.consume): Expected boolean"},
        {"(action: \"example:jump\", source: Key(Space), scale: \"big\")",
         "[mod example] defs/things.ron:3:72 (components.BindingDef.scale): Expected float"},
        {"(action: \"example:jump\", source: Key(Space), actions: 1)",
         "[mod example] defs/things.ron:3:65 (components.BindingDef.actions): Unexpected field named `actions` in "
         "`BindingDef`, expected one of `action`, `source`, `scale`, `modifiers`, `mouse_buttons`, `channel`, or "
         "`consume` instead"},
        {"(action: \"example:jump\", source: Key(Space)) x",
         "[mod example] defs/things.ron:3:65 (components.BindingDef): Non-whitespace trailing characters"},
    };
    for (const auto& [text, expected] : cases) {
        const std::string error = binding_error(text);
        // Only the beginning is compared, unlike the exact match for ActionDef. The row with the
        // unknown key Shift ends after the enum's name, so whatever the message adds after that is
        // not pinned down.
        EXPECT_TRUE(error.starts_with(expected)) << text << "\n  got: " << error;
    }
}

}  // namespace
