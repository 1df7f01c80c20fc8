/*
 * Describes the scenario file format to the RON reader and reads scenarios with it. Each step type
 * with fields has a schema of its own, the `ScenarioStep` schema gathers these with the field-less
 * steps under their written names, and the `Scenario` schema holds the list of steps. The reader
 * finds the schemas by the type in their tag, so each must stand in a namespace tied to that type.
 * The same step schema also supplies the names that `step_kind_name` returns.
 */
#include "quillon/agent/scenario.hpp"

#include <quillon_ron/schema.hpp>

#include <array>

namespace quillon::agent {

namespace step {

// The RON schemas, found by argument-dependent lookup (also for `ScenarioStep`, through
// the namespace of its alternatives).
using quillon_ron::field;
using quillon_ron::record;
using quillon_ron::with_default;

// Every step schema follows this pattern: the record name, then each member pointer paired with
// its name in the file. Renaming a C++ member leaves the format alone, but changing a string
// breaks existing scenario files.
constexpr auto ron_schema(quillon_ron::Tag<WaitTicks>) {
    return record<WaitTicks>("WaitTicks", field<&WaitTicks::ticks>("ticks"));
}
constexpr auto ron_schema(quillon_ron::Tag<WaitGameTicks>) {
    return record<WaitGameTicks>("WaitGameTicks", field<&WaitGameTicks::ticks>("ticks"));
}
constexpr auto ron_schema(quillon_ron::Tag<WaitFrames>) {
    return record<WaitFrames>("WaitFrames", field<&WaitFrames::frames>("frames"));
}
// Only the timeout carries `with_default`; the name does not.
constexpr auto ron_schema(quillon_ron::Tag<WaitUi>) {
    return record<WaitUi>("WaitUi", field<&WaitUi::name>("name"),
                          field<&WaitUi::timeout_ticks>("timeout_ticks", with_default));
}
constexpr auto ron_schema(quillon_ron::Tag<Console>) {
    return record<Console>("Console", field<&Console::line>("line"));
}
// `Key` is the step type of this namespace, not the input library's key, and its `key` member is
// merely read here.
constexpr auto ron_schema(quillon_ron::Tag<Key>) { return record<Key>("Key", field<&Key::key>("key")); }
constexpr auto ron_schema(quillon_ron::Tag<KeyDown>) { return record<KeyDown>("KeyDown", field<&KeyDown::key>("key")); }
constexpr auto ron_schema(quillon_ron::Tag<KeyUp>) { return record<KeyUp>("KeyUp", field<&KeyUp::key>("key")); }
constexpr auto ron_schema(quillon_ron::Tag<Button>) {
    return record<Button>("Button", field<&Button::button>("button"));
}
constexpr auto ron_schema(quillon_ron::Tag<ButtonDown>) {
    return record<ButtonDown>("ButtonDown", field<&ButtonDown::button>("button"));
}
constexpr auto ron_schema(quillon_ron::Tag<ButtonUp>) {
    return record<ButtonUp>("ButtonUp", field<&ButtonUp::button>("button"));
}
constexpr auto ron_schema(quillon_ron::Tag<Move>) {
    return record<Move>("Move", field<&Move::x>("x"), field<&Move::y>("y"));
}
// The button is marked `with_default`, while both coordinates are plain fields.
constexpr auto ron_schema(quillon_ron::Tag<Click>) {
    return record<Click>("Click", field<&Click::x>("x"), field<&Click::y>("y"),
                         field<&Click::button>("button", with_default));
}
constexpr auto ron_schema(quillon_ron::Tag<Wheel>) {
    return record<Wheel>("Wheel", field<&Wheel::x>("x"), field<&Wheel::y>("y"));
}
constexpr auto ron_schema(quillon_ron::Tag<Text>) { return record<Text>("Text", field<&Text::text>("text")); }
constexpr auto ron_schema(quillon_ron::Tag<Activate>) {
    return record<Activate>("Activate", field<&Activate::name>("name"));
}
constexpr auto ron_schema(quillon_ron::Tag<Speed>) {
    return record<Speed>("Speed", field<&Speed::multiplier>("multiplier"));
}
constexpr auto ron_schema(quillon_ron::Tag<Mode>) { return record<Mode>("Mode", field<&Mode::mode>("mode")); }
constexpr auto ron_schema(quillon_ron::Tag<StepTicks>) {
    return record<StepTicks>("StepTicks", field<&StepTicks::ticks>("ticks"));
}
constexpr auto ron_schema(quillon_ron::Tag<Screenshot>) {
    return record<Screenshot>("Screenshot", field<&Screenshot::path>("path"));
}
// The outer `field` is the RON helper; the qualified one is a member of the step that happens to
// share its name.
constexpr auto ron_schema(quillon_ron::Tag<ExpectResource>) {
    return record<ExpectResource>("ExpectResource", field<&ExpectResource::name>("name"),
                                  field<&ExpectResource::field>("field"), field<&ExpectResource::eq>("eq"));
}
constexpr auto ron_schema(quillon_ron::Tag<ExpectUi>) {
    return record<ExpectUi>("ExpectUi", field<&ExpectUi::name>("name"), field<&ExpectUi::exists>("exists"));
}

constexpr auto ron_schema(quillon_ron::Tag<ScenarioStep>) {
    using quillon_ron::struct_variant;
    using quillon_ron::unit_as;
    using S = ScenarioStep;
    // The entries must stand in the order of the variant's alternatives, because `step_kind_name`
    // uses the variant index to pick a name: `WaitFrames`, third here, has to be index 2. Steps
    // without fields use `unit_as` and need no record schema. A new step therefore needs an entry
    // at its matching place and, if it has fields, a schema above.
    return quillon_ron::enumeration<S>(
        "ScenarioStep", struct_variant<S, WaitTicks>("WaitTicks"), struct_variant<S, WaitGameTicks>("WaitGameTicks"),
        struct_variant<S, WaitFrames>("WaitFrames"), struct_variant<S, WaitUi>("WaitUi"),
        struct_variant<S, Console>("Console"), struct_variant<S, Key>("Key"), struct_variant<S, KeyDown>("KeyDown"),
        struct_variant<S, KeyUp>("KeyUp"), struct_variant<S, Button>("Button"),
        struct_variant<S, ButtonDown>("ButtonDown"), struct_variant<S, ButtonUp>("ButtonUp"),
        struct_variant<S, Move>("Move"), struct_variant<S, Click>("Click"), struct_variant<S, Wheel>("Wheel"),
        struct_variant<S, Text>("Text"), struct_variant<S, Activate>("Activate"), unit_as<S, Dismiss>("Dismiss"),
        unit_as<S, Pause>("Pause"), unit_as<S, Resume>("Resume"), struct_variant<S, Speed>("Speed"),
        struct_variant<S, Mode>("Mode"), struct_variant<S, StepTicks>("StepTicks"),
        struct_variant<S, Screenshot>("Screenshot"), struct_variant<S, ExpectResource>("ExpectResource"),
        struct_variant<S, ExpectUi>("ExpectUi"));
}

}  // namespace step

// Stands outside `step` because `Scenario` itself belongs to the enclosing namespace, where the
// lookup by tag searches.
constexpr auto ron_schema(quillon_ron::Tag<Scenario>) {
    using quillon_ron::field;
    using quillon_ron::with_default;
    return quillon_ron::record<Scenario>("Scenario", field<&Scenario::name>("name", with_default),
                                         field<&Scenario::timeout_ticks>("timeout_ticks", with_default),
                                         field<&Scenario::steps>("steps", with_default));
}

std::string_view step_kind_name(const ScenarioStep& step) {
    // The parameter is also called `step`, but a name before `::` is looked up only among
    // namespaces and types, so this still means the namespace. Being static, the table outlives
    // the call.
    static constexpr auto schema = step::ron_schema(quillon_ron::Tag<ScenarioStep>{});
    // Catches a step added to the variant but not to the schema. It compares only the counts, so
    // two swapped entries would still compile.
    static_assert(schema.names.size() == std::variant_size_v<ScenarioStep>);
    return schema.names[step.index()];
}

// Only parses: no step runs here, and the reader's error is returned to the caller unchanged.
quillon::Expected<Scenario, quillon_ron::Error> read_scenario(std::string_view text) {
    return quillon_ron::read<Scenario>(text);
}

}  // namespace quillon::agent
