// Compiling the action map from definitions, the binding checks, conflict detection and the
// bindings in force under overrides.
#include "quillon_input/mapping/action_map.hpp"

#include "input_defs.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using namespace quillon_input::mapping;
using quillon_defs::DefId;
using quillon_defs::FieldError;
using quillon_input::testing::DefTree;

// Folds both outcomes into one string, so a single EXPECT_EQ also catches a map that compiled when
// it should have been refused. tree.build() throws when the database itself is rejected, so an
// error text returned here comes from compile_input_map and not from reading the definitions.
std::string compile_error(const DefTree& tree) {
    auto map = compile_input_map(tree.build());
    return map ? "<compiled>" : map.error();
}

// Builds a binding without a definition database. The action is a placeholder id, because
// validate_binding receives the action kind as its own argument. The remaining fields are filled
// by position: no modifiers, no mouse buttons, channel X, consume on.
Binding binding(std::string name, InputSource source, float scale = 1.0f) {
    return Binding{std::move(name), DefId{0}, std::move(source), scale, {}, {}, BindingChannel::X, true};
}

TEST(CompileInputMap, AnEmptyDatabaseGivesAnEmptyMap) {
    DefTree tree;
    tree.def("test:other", "");
    // The database holds one definition with no components, so there is neither an action nor a
    // binding to collect. Equality with a default ActionMap also covers the contexts, the name
    // lookup and the overrides.
    const ActionMap map = compile_input_map(tree.build()).value();
    EXPECT_EQ(map, ActionMap{});
}

TEST(CompileInputMap, ActionsAndBindingsInDefinitionOrder) {
    DefTree tree;
    // The bindings are written with jump_pad ahead of b_jump_key, while the expected list below
    // has b_jump_key first. The result must therefore follow the sorted definition names and not
    // the order of these calls.
    tree.action("core:jump", "(kind: Button)")
        .action("core:look", "ActionDef(kind: Axis2D, context: \"camera\")")
        .action("core:zoom", "(kind: Delta, context: \"camera\")")
        .binding("core:jump_pad", "(action: \"core:jump\", source: GamepadButton(button: South))")
        .binding("core:b_jump_key", "(action: \"core:jump\", source: Key(Space), modifiers: [ShiftLeft])")
        .binding("core:look_y",
                 "(action: \"core:look\", source: GamepadAxis(axis: RightStickY), channel: Y, "
                 "scale: -1.0, consume: false)")
        .binding("extra:zoom_wheel", "(action: \"core:zoom\", source: MouseWheelY, scale: 0.5)");
    // The database stays in a named variable because the ids looked up below must come from the
    // same build as the ids stored in the map.
    const auto db = tree.build();
    const ActionMap map = compile_input_map(db).value();

    const DefId jump = *db.find("core:jump");
    const DefId look = *db.find("core:look");
    const DefId zoom = *db.find("core:zoom");
    // core:jump names no context and lands in "gameplay"; the other two actions state "camera"
    // themselves.
    EXPECT_EQ(map.actions, (std::map<ActionId, ActionInfo>{{jump, {"gameplay", ActionKind::Button}},
                                                           {look, {"camera", ActionKind::Axis2D}},
                                                           {zoom, {"camera", ActionKind::Delta}}}));
    EXPECT_EQ(map.contexts, (std::set<std::string, std::less<>>{"camera", "gameplay"}));
    EXPECT_EQ(map.action_ids, (std::map<std::string, ActionId, std::less<>>{
                                  {"core:jump", jump}, {"core:look", look}, {"core:zoom", zoom}}));
    EXPECT_EQ(map.action_id("core:look"), look);
    // An unknown name is an ordinary empty result, not an error.
    EXPECT_EQ(map.action_id("core:missing"), std::nullopt);

    // Settings left out of the definitions appear here with their defaults: both gamepad sources
    // accept any pad, and the axis gets a dead zone of 0.15. Only core:look_y departs from channel
    // X and from consume.
    const std::vector<Binding> expected = {
        Binding{"core:b_jump_key", jump, Key::Space, 1.0f, {Key::ShiftLeft}, {}, BindingChannel::X, true},
        Binding{"core:jump_pad",
                jump,
                GamepadButtonSource{GamepadButton::South, GamepadSelector::any()},
                1.0f,
                {},
                {},
                BindingChannel::X,
                true},
        Binding{"core:look_y",
                look,
                GamepadAxisSource{GamepadAxis::RightStickY, GamepadSelector::any(), 0.15f},
                -1.0f,
                {},
                {},
                BindingChannel::Y,
                false},
        Binding{"extra:zoom_wheel", zoom, MouseWheelY{}, 0.5f, {}, {}, BindingChannel::X, true},
    };
    EXPECT_EQ(map.bindings, expected);
    // A freshly compiled map has no overrides, so the bindings in force equal the defaults. The
    // defaults are kept as a separate list because overrides are resolved against them, as the
    // EffectiveBinding test does.
    EXPECT_EQ(map.default_bindings, expected);
    EXPECT_TRUE(map.overrides.empty());
}

TEST(CompileInputMap, ContextNamesUseAsciiLettersDigitsAndFourMarks) {
    // Each name is checked twice, directly and through a compiled definition, so the compiler
    // cannot drift from the predicate.
    for (const std::string_view name : {"gameplay", "ui.menu", "mod:ctx-2", "A_b"}) {
        EXPECT_TRUE(is_valid_context_name(name)) << name;
        DefTree tree;
        tree.action("test:a", fmt::format("(kind: Axis, context: \"{}\")", name));
        EXPECT_EQ(compile_error(tree), "<compiled>") << name;
    }
    for (const std::string_view name : {"", "a b", "caf\\u{e9}", "a/b", "tab\\t"}) {
        DefTree tree;
        tree.action("test:a", fmt::format("(kind: Axis, context: \"{}\")", name));
        // Position 4:31 is where the component's value opens, not where the context string stands,
        // so one expected text serves names of different lengths. The field itself is identified
        // by the path in parentheses.
        EXPECT_EQ(compile_error(tree),
                  "[mod test] test/defs/a.ron:4:31 (components.ActionDef.context): expected a nonempty context name "
                  "using ASCII letters, digits, _ . : -")
            << name;
    }
}

TEST(CompileInputMap, BindingsMustReachAConcreteAction) {
    {
        // The reference names a definition that exists, so the database builds and the refusal
        // comes from the compiler. An abstract action gets no entry in the map, which leaves the
        // binding nothing to act on.
        DefTree tree;
        tree.def("test:base", "\"ActionDef\": (kind: Button)", /*abstract=*/true)
            .binding("test:bind", "(action: \"test:base\", source: Key(Space))");
        EXPECT_EQ(compile_error(tree),
                  "[mod test] test/defs/bind.ron:4:32 (components.BindingDef.action): binding "
                  "must reference a concrete ActionDef");
    }
    {
        DefTree tree;
        tree.def("test:base", "\"ActionDef\": (kind: Button)", /*abstract=*/true);
        EXPECT_EQ(compile_input_map(tree.build()).value(), ActionMap{});  // an abstract action contributes nothing
    }
    {
        DefTree tree;
        // The target is concrete here but carries no ActionDef component. It gives the same
        // message as the abstract case, so the two causes cannot be told apart from the text.
        tree.def("test:plain", "").binding("test:bind", "(action: \"test:plain\", source: Key(Space))");
        EXPECT_EQ(compile_error(tree),
                  "[mod test] test/defs/bind.ron:4:32 (components.BindingDef.action): binding "
                  "must reference a concrete ActionDef");
    }
}

TEST(CompileInputMap, TheFirstFailingBindingEndsTheCompilation) {
    DefTree tree;
    // Both b_bad and c_bad are invalid, the first by a dead zone of 1.0 and the second by a zero
    // scale. Only the earlier one may be reported, and the valid a_ok ahead of it must not stop
    // the run.
    tree.action("test:move", "(kind: Axis)")
        .binding("test:a_ok", "(action: \"test:move\", source: Key(KeyA), scale: -1.0)")
        .binding("test:b_bad", "(action: \"test:move\", source: GamepadAxis(axis: LeftStickX, dead_zone: 1.0))")
        .binding("test:c_bad", "(action: \"test:move\", source: Key(KeyD), scale: 0.0)");
    // The field path "source.dead_zone" returned by the binding check is appended to
    // "components.BindingDef." to form the path in the diagnostic.
    EXPECT_EQ(compile_error(tree),
              "[mod test] test/defs/b_bad.ron:4:32 (components.BindingDef.source.dead_zone): "
              "dead_zone must be finite and in [0,1)");
}

TEST(ValidateBinding, ChecksInOrderWithFixedPathsAndMessages) {
    // NaN compares false with everything, so a range test written as "below 0 or at least 1" would
    // let it through. The NaN rows below demand that it is refused for both scale and dead zone.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::string scale_message = "scale must be finite and nonzero; button actions require 1.0";
    const std::string dead_zone_message = "dead_zone must be finite and in [0,1)";
    const GamepadSelector any = GamepadSelector::any();
    auto axis = [&](float dead_zone) { return GamepadAxisSource{GamepadAxis::LeftStickX, any, dead_zone}; };
    // Takes the binding by value, edits that copy and returns it, so a table row can set the
    // fields that binding() leaves at fixed values.
    auto with = [](Binding b, auto&& edit) {
        edit(b);
        return b;
    };
    // An empty expected value means the binding is accepted; otherwise it holds the path and
    // message of the first check that fails.
    struct Case {
        Binding binding;
        ActionKind kind;
        std::optional<FieldError> expected;
    };
    // Scale -1.0 fails for a Button but passes for an Axis. Both 0.0 and -0.0 are refused because
    // they compare equal, while 1e-45f rounds to the smallest subnormal, which is still nonzero,
    // and passes. A dead zone of -0.0 passes since it is not below 0. The row "scale_first" breaks
    // two rules at once and expects the scale error, which fixes scale ahead of dead zone in the
    // order of checks.
    const Case cases[] = {
        {binding("space", Key::Space), ActionKind::Button, std::nullopt},
        {binding("space", Key::Space, -1.0f), ActionKind::Button, FieldError("scale", scale_message)},
        {binding("space", Key::Space, -1.0f), ActionKind::Axis, std::nullopt},
        {binding("zero", Key::Space, 0.0f), ActionKind::Axis, FieldError("scale", scale_message)},
        {binding("minus_zero", Key::Space, -0.0f), ActionKind::Axis, FieldError("scale", scale_message)},
        {binding("nan", Key::Space, nan), ActionKind::Axis2D, FieldError("scale", scale_message)},
        {binding("inf", Key::Space, -inf), ActionKind::Delta, FieldError("scale", scale_message)},
        {binding("subnormal", Key::Space, 1e-45f), ActionKind::Axis, std::nullopt},
        {binding("delta_axis", axis(0.1f)), ActionKind::Delta,
         FieldError("source", "delta actions require pointer, wheel or gesture sources")},
        {binding("delta_wheel", MouseWheelY{}), ActionKind::Delta, std::nullopt},
        {binding("delta_key", Key::Space), ActionKind::Delta,
         FieldError("source", "delta actions require pointer, wheel or gesture sources")},
        {binding("button_axis", GamepadAxisSource{GamepadAxis::LeftZ, any, 0.15f}), ActionKind::Button,
         FieldError("source", "button actions require a digital source")},
        {binding("button_wheel", MouseWheelY{}), ActionKind::Button,
         FieldError("source", "button actions require a digital source")},
        {binding("axis_wheel", MouseWheelY{}), ActionKind::Axis, std::nullopt},
        {binding("axis_axis", axis(0.15f)), ActionKind::Axis, std::nullopt},
        {with(binding("y", Key::KeyW), [](Binding& b) { b.channel = BindingChannel::Y; }), ActionKind::Axis,
         FieldError("channel", "Y channel requires an Axis2D action")},
        {with(binding("y", Key::KeyW), [](Binding& b) { b.channel = BindingChannel::Y; }), ActionKind::Axis2D,
         std::nullopt},
        {binding("dz0", axis(0.0f)), ActionKind::Axis, std::nullopt},
        {binding("dz-0", axis(-0.0f)), ActionKind::Axis, std::nullopt},
        {binding("dz.99", axis(0.99f)), ActionKind::Axis, std::nullopt},
        {binding("dz1", axis(1.0f)), ActionKind::Axis, FieldError("source.dead_zone", dead_zone_message)},
        {binding("dz-.01", axis(-0.01f)), ActionKind::Axis, FieldError("source.dead_zone", dead_zone_message)},
        {binding("dz_nan", axis(nan)), ActionKind::Axis, FieldError("source.dead_zone", dead_zone_message)},
        {binding("scale_first", axis(nan), 0.0f), ActionKind::Axis, FieldError("scale", scale_message)},
        {with(binding("mods", Key::KeyW),
              [](Binding& b) {
                  // A repeated modifier is refused here, although the definition factory accepts
                  // such a list as written.
                  b.modifiers = {Key::ShiftLeft, Key::ShiftLeft};
              }),
         ActionKind::Axis, FieldError("modifiers", "duplicate modifier key")},
        {with(binding("mods", Key::KeyW),
              [](Binding& b) {
                  // The left and right shift keys are distinct keys, so this list holds no
                  // duplicate.
                  b.modifiers = {Key::ShiftLeft, Key::ShiftRight};
              }),
         ActionKind::Axis, std::nullopt},
        {with(binding("buttons", Key::KeyW),
              [](Binding& b) {
                  // Numbered buttons are compared by their number: 8 and 8 collide here, while 8
                  // and 9 in the next row do not.
                  b.mouse_buttons = {MouseButton::other(8), MouseButton::other(8)};
              }),
         ActionKind::Axis, FieldError("mouse_buttons", "duplicate mouse modifier button")},
        {with(binding("buttons", Key::KeyW),
              [](Binding& b) {
                  b.mouse_buttons = {MouseButton::other(8), MouseButton::other(9)};
              }),
         ActionKind::Axis, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(validate_binding(c.binding, c.kind), c.expected)
            << c.binding.name << " as " << action_kind_name(c.kind);
    }
}

TEST(RevalidateBindings, ReportsPairsOfOneContextListeningToOneInput) {
    DefTree tree;
    // The definitions contain four overlapping pairs among near misses. a and b share KeyE
    // although their consume flags differ, while c uses the same key in another context. d listens
    // to any pad and so overlaps e on pad 2, but f and g name different pads and do not meet. h
    // and i hold the same modifiers in another order, as k and l do with mouse buttons. j uses the
    // key of h and i without modifiers, which counts as a different input.
    tree.action("t:use", "(kind: Button)")
        .action("t:talk", "(kind: Button)")
        .action("t:menu_use", "(kind: Button, context: \"menu\")")
        .binding("t:a_use_e", "(action: \"t:use\", source: Key(KeyE))")
        .binding("t:b_talk_e", "(action: \"t:talk\", source: Key(KeyE), scale: 1.0, consume: false)")
        .binding("t:c_menu_e", "(action: \"t:menu_use\", source: Key(KeyE))")
        .binding("t:d_pad_any", "(action: \"t:use\", source: GamepadButton(button: South))")
        .binding("t:e_pad_2", "(action: \"t:talk\", source: GamepadButton(button: South, pad: Id(2)))")
        .binding("t:f_pad_1", "(action: \"t:menu_use\", source: GamepadButton(button: South, pad: Id(1)))")
        .binding("t:g_pad_2", "(action: \"t:menu_use\", source: GamepadButton(button: South, pad: Id(2)))")
        .binding("t:h_chord", "(action: \"t:use\", source: Key(KeyQ), modifiers: [ControlLeft, ShiftLeft])")
        .binding("t:i_chord", "(action: \"t:talk\", source: Key(KeyQ), modifiers: [ShiftLeft, ControlLeft])")
        .binding("t:j_plain", "(action: \"t:talk\", source: Key(KeyQ))")
        .binding("t:k_click", "(action: \"t:use\", source: MouseButton(Other(8)), mouse_buttons: [Left, Right])")
        .binding("t:l_click", "(action: \"t:talk\", source: MouseButton(Other(8)), mouse_buttons: [Right, Left])");
    // Overlapping bindings still compile; conflicts are reported by a separate call and do not end
    // the compilation.
    const ActionMap map = compile_input_map(tree.build()).value();
    EXPECT_EQ(revalidate_bindings(map), (std::vector<BindingConflict>{
                                            {"t:a_use_e", "t:b_talk_e", "gameplay"},
                                            {"t:d_pad_any", "t:e_pad_2", "gameplay"},
                                            {"t:h_chord", "t:i_chord", "gameplay"},
                                            {"t:k_click", "t:l_click", "gameplay"},
                                        }));
}

TEST(RevalidateBindings, ThreeMutualConflictsComeInPairOrder) {
    DefTree tree;
    // All three bindings drive the same action and differ only in scale, so neither a shared
    // action nor another scale exempts a pair.
    tree.action("t:x", "(kind: Axis)")
        .binding("t:a", "(action: \"t:x\", source: MouseWheelY)")
        .binding("t:b", "(action: \"t:x\", source: MouseWheelY, scale: 2.0)")
        .binding("t:c", "(action: \"t:x\", source: MouseWheelY, scale: -1.0)");
    // Three bindings give three pairs, each with the earlier binding first: a with b, a with c,
    // then b with c.
    EXPECT_EQ(revalidate_bindings(compile_input_map(tree.build()).value()),
              (std::vector<BindingConflict>{
                  {"t:a", "t:b", "gameplay"}, {"t:a", "t:c", "gameplay"}, {"t:b", "t:c", "gameplay"}}));
}

TEST(EffectiveBinding, OverridesReplaceEveryFieldButNameAndAction) {
    ActionMap map;
    // An Axis action admits the scales -1.0 and 0.5 used below; the binding check lets a Button
    // have only 1.0.
    map.actions.emplace(DefId{3}, ActionInfo{"gameplay", ActionKind::Axis});
    Binding jump = binding("t:jump", Key::Space, -1.0f);
    jump.action = DefId{3};
    jump.modifiers = {Key::ShiftLeft};
    map.default_bindings = {jump};
    map.bindings = map.default_bindings;

    EXPECT_EQ(effective_binding(map, jump), jump);  // no override: unchanged

    // Overrides are keyed by binding name. This one lists no modifiers, and the result must have
    // none either: the ShiftLeft of the default is replaced and not merged in.
    map.overrides["t:jump"] =
        StoredOverride{MouseButton::right(), 0.5f, {}, {MouseButton::left()}, BindingChannel::X, false};
    EXPECT_EQ(
        effective_binding(map, jump),
        (Binding{"t:jump", DefId{3}, MouseButton::right(), 0.5f, {}, {MouseButton::left()}, BindingChannel::X, false}));

    map.overrides["t:jump"] = StoredOverride{};  // no source: unbound
    EXPECT_EQ(effective_binding(map, jump), std::nullopt);
    // This override does have a source, so the empty result can only come from its name, which
    // matches no default binding.
    StoredOverride other;
    other.source = Key::KeyA;
    EXPECT_EQ(binding_from_override(map.default_bindings, "t:other", other), std::nullopt);
}

}  // namespace
