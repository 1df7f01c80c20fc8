/*
 * Turns written component entries into physics components. Each factory build parses its entry
 * through a ron_schema overload, either straight into the component or into a view struct whose
 * number pairs then become Vec2 values. A joint takes two steps: its build yields a JointDef that
 * holds a reference to the other body's def, and resolve_joint_defs, run once the spawned ids have
 * entities, swaps it for a Joint that names the entity. Parse and reference errors return to the
 * caller as the unexpected result, while a joint target missing from the spawned list is only
 * logged.
 */
#include "quillon_physics/defs.hpp"

#include <quillon_base/log.hpp>
#include <quillon_ecs/query.hpp>
#include <quillon_ron/schema.hpp>

#include <array>
#include <optional>
#include <vector>

namespace quillon_physics {

// The written forms. Records whose component is its own written form describe the
// component; the others describe a view that is turned into the component.

using Pair = std::array<float, 2>;

// Read for both Velocity and AppliedForce, so a field added or renamed here changes the written
// form of both.
struct VelocityView {
    Pair linear{};
    float angular = 0.0f;
};
struct ImpulseView {
    Pair linear{};
    float angular = 0.0f;
    // Stays empty when no point is written, which keeps an impulse without a point distinct from
    // one at (0, 0).
    std::optional<Pair> at;
};
struct JointDefView {
    quillon_defs::DefRef other;
    JointKind kind = Fixed{};
    // Each anchor is an offset in its own body's frame: joint_stage turns it by that body's
    // rotation and adds the body's position. The default (0, 0) is therefore the body's position
    // itself.
    Pair anchor_a{};
    Pair anchor_b{};
};

constexpr auto ron_schema(quillon_ron::Tag<BodyKind>) {
    using namespace quillon_ron;
    return enumeration<BodyKind>("BodyKind", unit<BodyKind::Dynamic>("Dynamic"), unit<BodyKind::Kinematic>("Kinematic"),
                                 unit<BodyKind::Static>("Static"));
}
constexpr auto ron_schema(quillon_ron::Tag<RigidBody>) {
    using namespace quillon_ron;
    return record<RigidBody>("RigidBody", field<&RigidBody::kind>("kind", with_default));
}
constexpr auto ron_schema(quillon_ron::Tag<VelocityView>) {
    using namespace quillon_ron;
    return record<VelocityView>("VelocityView", field<&VelocityView::linear>("linear", with_default),
                                field<&VelocityView::angular>("angular", with_default));
}
constexpr auto ron_schema(quillon_ron::Tag<ImpulseView>) {
    using namespace quillon_ron;
    return record<ImpulseView>("ImpulseView", field<&ImpulseView::linear>("linear", with_default),
                               field<&ImpulseView::angular>("angular", with_default),
                               field<&ImpulseView::at>("at", with_default));
}
constexpr auto ron_schema(quillon_ron::Tag<PhysicsMaterial>) {
    using namespace quillon_ron;
    return record<PhysicsMaterial>("PhysicsMaterial", field<&PhysicsMaterial::friction>("friction", with_default),
                                   field<&PhysicsMaterial::restitution>("restitution", with_default));
}
constexpr auto ron_schema(quillon_ron::Tag<Mass>) {
    using namespace quillon_ron;
    return record<Mass>("Mass", field<&Mass::mass>("mass", with_default),
                        field<&Mass::inertia>("inertia", with_default));
}
constexpr auto ron_schema(quillon_ron::Tag<Damping>) {
    using namespace quillon_ron;
    return record<Damping>("Damping", field<&Damping::linear>("linear", with_default),
                           field<&Damping::angular>("angular", with_default));
}
constexpr auto ron_schema(quillon_ron::Tag<GravityScale>) {
    // Holds one bare value without a field name, so the text reads GravityScale(0.5).
    return quillon_ron::newtype_struct<&GravityScale::value>("GravityScale");
}
constexpr auto ron_schema(quillon_ron::Tag<Spring>) {
    using namespace quillon_ron;
    // No field has with_default here, so a spring has to state its stiffness, damping and rest
    // length.
    return record<Spring>("Spring", field<&Spring::stiffness>("stiffness"), field<&Spring::damping>("damping"),
                          field<&Spring::rest>("rest"));
}
constexpr auto ron_schema(quillon_ron::Tag<JointKind>) {
    using namespace quillon_ron;
    return enumeration<JointKind>("JointKind", unit_as<JointKind, Fixed>("Fixed"),
                                  unit_as<JointKind, Revolute>("Revolute"),
                                  struct_variant<JointKind, Spring>("Spring"));
}
constexpr auto ron_schema(quillon_ron::Tag<JointDefView>) {
    using namespace quillon_ron;
    // `other` and `kind` lack with_default, so the Fixed{} initializer of the view does not stand
    // in for a kind left out of the text.
    return record<JointDefView>("JointDef", field<&JointDefView::other>("other"), field<&JointDefView::kind>("kind"),
                                field<&JointDefView::anchor_a>("anchor_a", with_default),
                                field<&JointDefView::anchor_b>("anchor_b", with_default));
}

namespace {
Vec2 vec(const Pair& pair) { return {pair[0], pair[1]}; }
}  // namespace

namespace defs {

// Handles every JointDef in the world, not just those on entities in `spawned`, so `spawned` has
// to cover the targets of all that are present. A def whose reference is unresolved or has no
// match there loses its JointDef and gets no Joint. If an id occurs twice in `spawned`, the first
// pair wins.
void resolve_joint_defs(quillon_ecs::World& world, std::span<const SpawnedDef> spawned) {
    // Copies, gathered before anything changes: removing and inserting components during the query
    // would alter the storage it walks, and `def` has to stay readable after its component is
    // removed below.
    std::vector<std::pair<quillon_ecs::Entity, JointDef>> found;
    // A world that has no JointDef component id has nothing to resolve, so `found` stays empty and
    // the loop below does nothing.
    if (world.find_component_id<JointDef>()) {
        quillon_ecs::QueryState<quillon_ecs::Entity, const JointDef> query;
        query.for_each(world,
                       [&](quillon_ecs::Entity entity, const JointDef& def) { found.emplace_back(entity, def); });
    }
    for (const auto& [entity, def] : found) {
        std::optional<quillon_ecs::Entity> other;
        if (def.other.resolved) {
            for (const auto& [id, spawned_entity] : spawned) {
                if (id == *def.other.resolved) {
                    other = spawned_entity;
                    break;
                }
            }
        }
        // Removed whether or not a target was found, so a later call does not meet the same def
        // again.
        world.remove<JointDef>(entity);
        if (other) {
            // The rest angle starts empty, which makes joint_stage capture the current relative
            // angle if the joint is Fixed.
            world.insert(entity, Joint{*other, def.kind, def.anchor_a, def.anchor_b, std::nullopt});
        } else {
            quillon::log::warn("quillon_physics::defs", "joint on {}: def '{}' was not in the spawned map", entity,
                               def.other.id);
        }
    }
}

}  // namespace defs
}  // namespace quillon_physics

namespace quillon_defs::registry {

namespace {

// Reads the entry as a View and builds the component with `make`.
template <typename View, typename Make>
FactoryResult read_as(const ComponentEntry& entry, Make make) {
    // On a parse error `make` does not run and the error moves on to the caller unchanged.
    auto view = read_component_text<View>(entry);
    if (!view) return quillon::unexpected(std::move(view).error());
    return BuiltComponent(make(std::move(*view)));
}

// For components whose schema describes the component itself, so the parsed value passes through
// untouched.
template <typename T>
FactoryResult read_itself(const ComponentEntry& entry) {
    return read_as<T>(entry, [](T value) { return value; });
}

}  // namespace

using namespace quillon_physics;

FactoryResult DefFactory<RigidBody>::build(const ComponentEntry& entry, const RefContext&) {
    return read_itself<RigidBody>(entry);
}
FactoryResult DefFactory<Velocity>::build(const ComponentEntry& entry, const RefContext&) {
    return read_as<VelocityView>(entry, [](const VelocityView& v) { return Velocity{vec(v.linear), v.angular}; });
}
FactoryResult DefFactory<Mass>::build(const ComponentEntry& entry, const RefContext&) {
    return read_itself<Mass>(entry);
}
FactoryResult DefFactory<PhysicsMaterial>::build(const ComponentEntry& entry, const RefContext&) {
    return read_itself<PhysicsMaterial>(entry);
}
FactoryResult DefFactory<Damping>::build(const ComponentEntry& entry, const RefContext&) {
    return read_itself<Damping>(entry);
}
FactoryResult DefFactory<GravityScale>::build(const ComponentEntry& entry, const RefContext&) {
    return read_itself<GravityScale>(entry);
}
FactoryResult DefFactory<AppliedForce>::build(const ComponentEntry& entry, const RefContext&) {
    return read_as<VelocityView>(entry, [](const VelocityView& v) { return AppliedForce{vec(v.linear), v.angular}; });
}
FactoryResult DefFactory<AppliedImpulse>::build(const ComponentEntry& entry, const RefContext&) {
    return read_as<ImpulseView>(entry, [](const ImpulseView& v) {
        std::optional<Vec2> at;
        // Converted only when present, so an empty point stays empty instead of becoming the
        // origin.
        if (v.at) at = vec(*v.at);
        return AppliedImpulse{vec(v.linear), v.angular, at};
    });
}
FactoryResult DefFactory<defs::JointDef>::build(const ComponentEntry& entry, const RefContext& context) {
    auto view = read_component_text<JointDefView>(entry);
    if (!view) return quillon::unexpected(std::move(view).error());
    // Has to come before the move below: the DefRef resolved here goes into the JointDef, and
    // resolve_joint_defs compares its `resolved` id with the spawned ones.
    if (auto resolved = view->other.resolve(context.ids, "other"); !resolved) {
        return quillon::unexpected(report_ref_error(entry, resolved.error()));
    }
    return BuiltComponent(defs::JointDef{std::move(view->other), view->kind, vec(view->anchor_a), vec(view->anchor_b)});
}

}  // namespace quillon_defs::registry
