/*
 * Describes how script definitions are written in RON and reads them from a component's text. Each
 * ron_schema overload ties a type to its names in the text, and the Tag argument lets the reader
 * pick the overload by type. Larger schemas rest on smaller ones: ScriptDef holds a ScriptTrigger,
 * whose Tick form holds a TickTrigger, which may hold an Every. The factory at the end starts the
 * read for a whole ScriptDef and wraps the result as a component.
 */
#include "quillon_script/defs.hpp"

#include <quillon_base/panic.hpp>
#include <quillon_ron/schema.hpp>

namespace quillon_script::defs {

// The switch has no default, so a value outside the enumeration falls through to the panic. The
// strings match those in the HookTrigger schema below; a new hook needs an entry in both places.
std::string_view hook_name(HookTrigger hook) {
    switch (hook) {
        case HookTrigger::SceneLoaded: return "SceneLoaded";
        case HookTrigger::BeforeSave: return "BeforeSave";
        case HookTrigger::AfterLoad: return "AfterLoad";
        case HookTrigger::ModsReloaded: return "ModsReloaded";
    }
    quillon::panic("unknown hook {}", static_cast<int>(hook));
}

// ---- RON forms -------------------------------------------------------------------------------

constexpr auto ron_schema(quillon_ron::Tag<HookTrigger>) {
    using namespace quillon_ron;
    // The return type is deduced, so this definition has to stand before the code that uses the
    // schema.
    return enumeration<HookTrigger>(
        "HookTrigger", unit<HookTrigger::SceneLoaded>("SceneLoaded"), unit<HookTrigger::BeforeSave>("BeforeSave"),
        unit<HookTrigger::AfterLoad>("AfterLoad"), unit<HookTrigger::ModsReloaded>("ModsReloaded"));
}

constexpr auto ron_schema(quillon_ron::Tag<Every>) {
    using namespace quillon_ron;
    return record<Every>("Every", field<&Every::ticks>("ticks"), field<&Every::key>("key"));
}

// `Every` is a struct variant and names itself in field paths (trigger.Every.ticks).
constexpr auto ron_schema(quillon_ron::Tag<TickTrigger>) {
    using namespace quillon_ron;
    // EveryTick, Hourly and Daily carry no fields and are written as bare names, while Every
    // brings its own record of ticks and key.
    return enumeration<TickTrigger>("TickTrigger", unit_as<TickTrigger, EveryTick>("EveryTick"),
                                    struct_variant<TickTrigger, Every>("Every"), unit_as<TickTrigger, Hourly>("Hourly"),
                                    unit_as<TickTrigger, Daily>("Daily"))
        .with_variant_in_path();
}

namespace {

// The newtype variants of `ScriptTrigger` wrap their content in parentheses and add no
// path segment: the reader's element index is taken off while the content is read (and
// put back for the tuple to close).
template <typename Content, typename Make>
void read_wrapped(quillon_ron::Reader& reader, ScriptTrigger& out, Make make) {
    Content content{};
    reader.read_newtype([&] {
        // The pop and the push must stay paired around the read: the enclosing newtype expects to
        // find its element index on the path when it closes.
        reader.pop_path();
        quillon_ron::read_value(reader, content);
        reader.push_index(0);
    });
    if (reader.ok()) out = make(std::move(content));
}

void read_tick(quillon_ron::Reader& reader, ScriptTrigger& out) {
    // The cadence is itself a choice of variants, so a trigger nests two levels, as in
    // Tick(Hourly).
    read_wrapped<TickTrigger>(reader, out, [](TickTrigger cadence) { return Tick{std::move(cadence)}; });
}
void read_event(quillon_ron::Reader& reader, ScriptTrigger& out) {
    read_wrapped<std::string>(reader, out, [](std::string key) { return Event{std::move(key)}; });
}
void read_ui_action(quillon_ron::Reader& reader, ScriptTrigger& out) {
    read_wrapped<std::string>(reader, out, [](std::string action) { return UiAction{std::move(action)}; });
}
void read_hook(quillon_ron::Reader& reader, ScriptTrigger& out) {
    // Goes through the HookTrigger schema, so the text must use one of its four names, as in
    // Hook(BeforeSave).
    read_wrapped<HookTrigger>(reader, out, [](HookTrigger hook) { return Hook{hook}; });
}

}  // namespace

constexpr auto ron_schema(quillon_ron::Tag<ScriptTrigger>) {
    using namespace quillon_ron;
    // Variants with content go through the reader functions above, which build the alternative
    // themselves; Formula and Library have none and are mapped straight to their types.
    return enumeration<ScriptTrigger>("ScriptTrigger",
                                      variant_with<ScriptTrigger>("Tick", VariantForm::Newtype, &read_tick),
                                      variant_with<ScriptTrigger>("Event", VariantForm::Newtype, &read_event),
                                      unit_as<ScriptTrigger, Formula>("Formula"),
                                      variant_with<ScriptTrigger>("UiAction", VariantForm::Newtype, &read_ui_action),
                                      unit_as<ScriptTrigger, Library>("Library"),
                                      variant_with<ScriptTrigger>("Hook", VariantForm::Newtype, &read_hook));
}

constexpr auto ron_schema(quillon_ron::Tag<BudgetDef>) {
    using namespace quillon_ron;
    return record<BudgetDef>("BudgetDef", field<&BudgetDef::operations>("operations"));
}

constexpr auto ron_schema(quillon_ron::Tag<ScriptDef>) {
    using namespace quillon_ron;
    // The source and trigger lack with_default, so a definition has to give both; the other fields
    // may be left out.
    return record<ScriptDef>("ScriptDef", field<&ScriptDef::source>("source"), field<&ScriptDef::trigger>("trigger"),
                             field<&ScriptDef::priority>("priority", with_default),
                             field<&ScriptDef::permissions>("permissions", with_default),
                             field<&ScriptDef::budget>("budget", with_default),
                             field<&ScriptDef::state_version>("state_version", with_default));
}

}  // namespace quillon_script::defs

namespace quillon_defs::registry {

FactoryResult DefFactory<quillon_script::defs::ScriptDef>::build(const ComponentEntry& entry, const RefContext&) {
    auto def = read_component_text<quillon_script::defs::ScriptDef>(entry);
    // The read error is passed on unchanged, and the definition is moved into the component only
    // after a successful read.
    if (!def) return quillon::unexpected(std::move(def).error());
    return BuiltComponent(std::move(*def));
}

}  // namespace quillon_defs::registry
