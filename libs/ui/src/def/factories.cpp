/*
 * Registers the four UI definition types with the component registry and supplies the factory the
 * registry uses to build each one. The factories share one parse template, which reads a
 * component's whole text as a typed record and hands back either the wrapped record or the
 * reader's error.
 */
#include "quillon_ui/def/factories.hpp"

#include "def/readers.hpp"

namespace quillon_ui::def {
namespace {

using quillon_defs::registry::BuiltComponent;
using quillon_defs::registry::ComponentEntry;
using quillon_defs::registry::FactoryResult;

// The one parse procedure of the four kinds: the whole text as one record.
template <typename T>
FactoryResult parse_def_component(const ComponentEntry& entry) {
    // The record type alone selects the reader, so no kind needs parsing code of its own here.
    auto record = quillon_defs::registry::read_component_text<T>(entry);
    if (!record) return quillon::unexpected(std::move(record).error());
    return BuiltComponent(std::move(record).value());
}

}  // namespace

quillon::Expected<void, std::string> register_ui_def_types(quillon_defs::registry::ComponentRegistry& registry) {
    using quillon_defs::registry::register_def_type;
    // Registration stops at the first failure and returns it; the types after it are then not
    // attempted, and the ones before it are not undone here.
    if (auto r = register_def_type<UiWindowDef>(registry, "UiWindowDef"); !r) return r;
    if (auto r = register_def_type<UiThemeDef>(registry, "UiThemeDef"); !r) return r;
    if (auto r = register_def_type<UiTemplateDef>(registry, "UiTemplateDef"); !r) return r;
    return register_def_type<screens::UiScreenDef>(registry, "UiScreenDef");
}

}  // namespace quillon_ui::def

namespace quillon_defs::registry {

// The reference context is unused in these factories, since the record depends on the component's
// text alone.
FactoryResult DefFactory<quillon_ui::def::UiWindowDef>::build(const ComponentEntry& entry, const RefContext&) {
    return quillon_ui::def::parse_def_component<quillon_ui::def::UiWindowDef>(entry);
}
FactoryResult DefFactory<quillon_ui::def::UiThemeDef>::build(const ComponentEntry& entry, const RefContext&) {
    return quillon_ui::def::parse_def_component<quillon_ui::def::UiThemeDef>(entry);
}
FactoryResult DefFactory<quillon_ui::def::UiTemplateDef>::build(const ComponentEntry& entry, const RefContext&) {
    return quillon_ui::def::parse_def_component<quillon_ui::def::UiTemplateDef>(entry);
}
FactoryResult DefFactory<quillon_ui::screens::UiScreenDef>::build(const ComponentEntry& entry, const RefContext&) {
    return quillon_ui::def::parse_def_component<quillon_ui::screens::UiScreenDef>(entry);
}

}  // namespace quillon_defs::registry
