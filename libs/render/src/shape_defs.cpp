/*
 * Builds shape components from the text of a definition entry. Both factories parse first and hand
 * a parse error on; the one for visuals also resolves its shape reference against the context's
 * ids before it returns the component.
 */
#include "quillon_render/shape_defs.hpp"

namespace quillon_defs::registry {

FactoryResult DefFactory<quillon_render::shapes::ShapeDef>::build(const ComponentEntry& entry, const RefContext&) {
    auto def = read_component_text<quillon_render::shapes::ShapeDef>(entry);
    if (!def) return quillon::unexpected(std::move(def).error());
    return BuiltComponent(std::move(def).value());
}

FactoryResult DefFactory<quillon_render::shapes::ShapeVisual>::build(const ComponentEntry& entry,
                                                                     const RefContext& context) {
    auto visual = read_component_text<quillon_render::shapes::ShapeVisual>(entry);
    if (!visual) return quillon::unexpected(std::move(visual).error());
    // A reference that fails to resolve stops the build here, with the error reported against this
    // entry.
    if (auto resolved = visual->shape.resolve(context.ids, "shape"); !resolved) {
        return quillon::unexpected(report_ref_error(entry, resolved.error()));
    }
    return BuiltComponent(std::move(visual).value());
}

}  // namespace quillon_defs::registry
