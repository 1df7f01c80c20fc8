/*
 * Builds two marker components from their def text: CollisionMover as read, and PrototypeLink
 * after its target is resolved.
 */
#include "quillon_demo/markers.hpp"

namespace quillon_defs::registry {

FactoryResult DefFactory<quillon_demo::collision::CollisionMover>::build(const ComponentEntry& entry,
                                                                         const RefContext&) {
    auto mover = read_component_text<quillon_demo::collision::CollisionMover>(entry);
    if (!mover) return quillon::unexpected(std::move(mover).error());
    return BuiltComponent(std::move(*mover));
}

FactoryResult DefFactory<quillon_demo::PrototypeLink>::build(const ComponentEntry& entry, const RefContext& context) {
    auto link = read_component_text<quillon_demo::PrototypeLink>(entry);
    if (!link) return quillon::unexpected(std::move(link).error());
    // The target is resolved against the known ids alone, with no component type demanded of it,
    // and must succeed before the link is moved out.
    if (auto resolved = link->target.resolve(context.ids, "target"); !resolved) {
        return quillon::unexpected(report_ref_error(entry, resolved.error()));
    }
    return BuiltComponent(std::move(*link));
}

}  // namespace quillon_defs::registry
