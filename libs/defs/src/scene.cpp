/*
 * Builds a SceneDef component from its entry's text and passes a read error on as it is; the
 * reference context is ignored.
 */
#include "quillon_defs/scene.hpp"

namespace quillon_defs::registry {

FactoryResult DefFactory<scene::SceneDef>::build(const ComponentEntry& entry, const RefContext&) {
    auto scene = read_component_text<scene::SceneDef>(entry);
    if (!scene) return quillon::unexpected(std::move(scene).error());
    return BuiltComponent(std::move(scene).value());
}

}  // namespace quillon_defs::registry
