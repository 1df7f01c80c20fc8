/*
 * Builds action and binding components from their definition text and gives the display names of
 * action kinds.
 */
#include "quillon_input/mapping/definitions.hpp"

#include <array>

namespace quillon_input::mapping {

// The enumerator's numeric value is the index, so the list must follow the order of ActionKind and
// grow with it.
std::string_view action_kind_name(ActionKind kind) {
    static constexpr std::array<std::string_view, 4> names = {"Button", "Axis", "Delta", "Axis2D"};
    return names[static_cast<std::size_t>(kind)];
}

}  // namespace quillon_input::mapping

namespace quillon_defs::registry {

FactoryResult DefFactory<quillon_input::mapping::ActionDef>::build(const ComponentEntry& entry, const RefContext&) {
    auto action = read_component_text<quillon_input::mapping::ActionDef>(entry);
    if (!action) return quillon::unexpected(std::move(action).error());
    return BuiltComponent(std::move(action).value());
}

// Unlike an action, a binding refers to another definition. The reference is resolved here, and a
// failure fails the build, so compile_input_map can count on action.resolved being set.
FactoryResult DefFactory<quillon_input::mapping::BindingDef>::build(const ComponentEntry& entry,
                                                                    const RefContext& context) {
    auto binding = read_component_text<quillon_input::mapping::BindingDef>(entry);
    if (!binding) return quillon::unexpected(std::move(binding).error());
    if (auto resolved = binding->action.resolve(context.ids, "action"); !resolved) {
        return quillon::unexpected(report_ref_error(entry, resolved.error()));
    }
    return BuiltComponent(std::move(binding).value());
}

}  // namespace quillon_defs::registry
