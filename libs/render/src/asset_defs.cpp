/*
 * Builds boxed components for the render definitions from their database entries. Sprite and
 * icon-set entries are read and boxed with the context ignored, while animations and sprite
 * visuals are first read as text and then have their references resolved in place through the
 * context. A read or resolve failure is returned as the error, so a half-resolved definition is
 * not boxed.
 */
#include "quillon_render/asset_defs.hpp"

#include "factory_support.hpp"

#include <fmt/format.h>

namespace quillon_defs::registry {

using quillon_render::assets::AnimationDef;
using quillon_render::assets::SpriteDef;
using quillon_render::assets::SpriteVisual;
using quillon_render::assets::UiIconSetDef;

FactoryResult DefFactory<SpriteDef>::build(const ComponentEntry& entry, const RefContext&) {
    return quillon_render::detail::read_and_box<SpriteDef>(entry);
}

FactoryResult DefFactory<AnimationDef>::build(const ComponentEntry& entry, const RefContext& context) {
    auto def = read_component_text<AnimationDef>(entry);
    if (!def) return quillon::unexpected(std::move(def).error());
    for (std::size_t i = 0; i < def->frames.size(); ++i) {
        // The indexed path tells resolve_at which element it is handling, so the third frame is
        // passed as frames[2].
        const std::string path = fmt::format("frames[{}]", i);
        if (auto failed = quillon_render::detail::resolve_at(entry, def->frames[i], context, path)) {
            return quillon::unexpected(std::move(*failed));
        }
    }
    return BuiltComponent(std::move(def).value());
}

FactoryResult DefFactory<UiIconSetDef>::build(const ComponentEntry& entry, const RefContext&) {
    return quillon_render::detail::read_and_box<UiIconSetDef>(entry);
}

FactoryResult DefFactory<SpriteVisual>::build(const ComponentEntry& entry, const RefContext& context) {
    auto visual = read_component_text<SpriteVisual>(entry);
    if (!visual) return quillon::unexpected(std::move(visual).error());
    if (auto failed = quillon_render::detail::resolve_at(entry, visual->sprite, context, "sprite")) {
        return quillon::unexpected(std::move(*failed));
    }
    // The animation is optional: an absent one is left as it is, but one that is present must
    // resolve.
    if (visual->animation) {
        if (auto failed = quillon_render::detail::resolve_at(entry, *visual->animation, context, "animation")) {
            return quillon::unexpected(std::move(*failed));
        }
    }
    return BuiltComponent(std::move(visual).value());
}

}  // namespace quillon_defs::registry
