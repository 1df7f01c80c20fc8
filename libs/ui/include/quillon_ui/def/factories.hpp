#pragma once
// The four UI definition component kinds and their factories. Each factory reads the
// component's RON text afresh (nesting limit 128, no extension unless the text enables
// one) into its record, or reports exactly one diagnostic at the place of the first error
// (the entry's location, extended by the field path, moved through the entry's recorded
// spans).
//
//     register_ui_def_types(registry);   // "UiWindowDef", "UiThemeDef", "UiTemplateDef", "UiScreenDef"

#include "quillon_ui/def/template_def.hpp"
#include "quillon_ui/def/theme.hpp"
#include "quillon_ui/def/window.hpp"
#include "quillon_ui/screens.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_defs/registry.hpp>

#include <string>

namespace quillon_ui::def {

/// Registers the four kinds in the order `UiWindowDef`, `UiThemeDef`, `UiTemplateDef`,
/// `UiScreenDef`. The first refused registration stops the rest and is returned as the
/// registry's message.
quillon::Expected<void, std::string> register_ui_def_types(quillon_defs::registry::ComponentRegistry& registry);

}  // namespace quillon_ui::def

/// `parse_window_def`: the factory of "UiWindowDef".
template <>
struct quillon_defs::registry::DefFactory<quillon_ui::def::UiWindowDef> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
/// `parse_theme_def`: the factory of "UiThemeDef".
template <>
struct quillon_defs::registry::DefFactory<quillon_ui::def::UiThemeDef> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
/// `parse_template_def`: the factory of "UiTemplateDef".
template <>
struct quillon_defs::registry::DefFactory<quillon_ui::def::UiTemplateDef> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
/// `parse_screen_def`: the factory of "UiScreenDef".
template <>
struct quillon_defs::registry::DefFactory<quillon_ui::screens::UiScreenDef> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
