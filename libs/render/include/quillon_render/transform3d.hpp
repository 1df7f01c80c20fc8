#pragma once
// World matrices of the 3D scene: `Transform3d` as definitions write it ("Transform3d"),
// the `GlobalTransform3d` propagation derives from it down the `ChildOf` hierarchy, and the
// world-matrix rule every 3D extraction step uses.
//
//     Transform3d(translation: (0.0, 2.0, 0.0), rotation: Quat(0.0, 0.7071068, 0.0, 0.7071068), scale: (2.0, 2.0, 2.0))
//
// `()` is the identity. The reader neither normalises the quaternion nor tests finiteness.
//
// Propagation: roots are the entities with `Transform3d` whose `ChildOf` is absent, names a
// dead entity or one without `Transform3d`; each root and its descendants with
// `Transform3d` are walked depth-first in pre-order, children in stored order, roots in
// entity order, each getting parent world × local. Entities never reached (the members of
// `ChildOf` cycles and what hangs below them) get their local matrix alone and one warning
// each, in entity order: "3d transform cycle at {}; using the local transform" (target
// `quillon_render::mesh3d::ecs`). A world matrix equal to the stored one (IEEE equality
// of all 16 values) is not written, so change detection marks only what moved.

#include "quillon_render/lighting3d.hpp"
#include "quillon_render/mesh3d_math.hpp"

#include <quillon_defs/registry.hpp>
#include <quillon_ecs/entity.hpp>
#include <quillon_ecs/hierarchy.hpp>
#include <quillon_ecs/query.hpp>
#include <quillon_ecs/world.hpp>
#include <quillon_ron/schema.hpp>

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace quillon_render::mesh3d::math {

constexpr auto ron_schema(quillon_ron::Tag<Transform3d>) {
    using namespace quillon_ron;
    return record<Transform3d>("Transform3d", field_with<&Transform3d::translation, &read_vec3>("translation", false),
                               field_with<&Transform3d::rotation, &read_quat>("rotation", false),
                               field_with<&Transform3d::scale, &read_vec3>("scale", false));
}

}  // namespace quillon_render::mesh3d::math

namespace quillon_render::mesh3d::ecs {

/// The world matrix of an entity, written only by propagation.
struct GlobalTransform3d {
    static constexpr std::string_view type_path = "quillon_render::mesh3d::ecs::GlobalTransform3d";
    Mat4 matrix = MAT4_IDENTITY;
    friend bool operator==(const GlobalTransform3d&, const GlobalTransform3d&) = default;
};

/// The world matrix the 3D extraction uses: the `GlobalTransform3d` when present, else the
/// local matrix of the `Transform3d`, else the identity.
Mat4 world_matrix(const GlobalTransform3d* global, const math::Transform3d* local);

/// The 64-bit key by which the 3D side orders entities (generation high, complemented
/// slot low): the framework's own entity order.
inline std::uint64_t entity_order(quillon_ecs::Entity entity) { return entity.to_bits(); }

/// Stores `matrix` as the entity's world matrix: nothing is written when the stored one is
/// equal value by value; otherwise it is overwritten (marked changed) or inserted. The
/// entity must be alive.
void set_global_transform3d(quillon_ecs::World& world, quillon_ecs::Entity entity, const Mat4& matrix);

/// The walk's query and working lists, kept between calls so that a steady frame
/// allocates nothing.
struct PropagationScratch {
    /// An entity with `Transform3d`: its parent link and local matrix.
    struct Node {
        quillon_ecs::Entity entity;
        std::optional<quillon_ecs::Entity> parent;
        Mat4 local;
        bool visited = false;
    };
    quillon_ecs::QueryState<quillon_ecs::Entity, const math::Transform3d, quillon_ecs::Opt<const quillon_ecs::ChildOf>>
        transforms;
    /// The nodes in entity order.
    std::vector<Node> nodes;
    /// (node, parent world matrix) still to visit.
    std::vector<std::pair<std::size_t, Mat4>> stack;
};

/// Propagates every `Transform3d` into `GlobalTransform3d` (see the top of this header),
/// with its working lists in `scratch`.
void propagate_transforms3d(quillon_ecs::World& world, PropagationScratch& scratch);
/// The same with working lists of its own.
void propagate_transforms3d(quillon_ecs::World& world);

}  // namespace quillon_render::mesh3d::ecs

/// Reads the text; tests no value.
template <>
struct quillon_defs::registry::DefFactory<quillon_render::mesh3d::math::Transform3d> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
