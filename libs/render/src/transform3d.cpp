/*
 * Computes the world matrices of 3D entities from their local transforms and their parent links.
 * `propagate_transforms3d` copies each local matrix into a node list sorted by entity, then walks
 * every tree from its root with an explicit stack and stores the products as `GlobalTransform3d`.
 * Nodes that no walk reaches get their local matrix and a warning. The factory at the end reads a
 * `Transform3d` from component text.
 */
#include "quillon_render/transform3d.hpp"

#include "factory_support.hpp"

#include <quillon_base/log.hpp>

#include <algorithm>

namespace quillon_render::mesh3d::ecs {

namespace {

constexpr std::string_view MESH3D_ECS_LOG = "quillon_render::mesh3d::ecs";

// The node of `entity`, by binary search over the nodes in entity order.
std::optional<std::size_t> find_node(const std::vector<PropagationScratch::Node>& nodes, quillon_ecs::Entity entity) {
    // Needs `nodes` sorted by entity. The returned index holds only until the vector is reordered.
    const auto at =
        std::lower_bound(nodes.begin(), nodes.end(), entity,
                         [](const PropagationScratch::Node& n, quillon_ecs::Entity e) { return n.entity < e; });
    if (at == nodes.end() || at->entity != entity) return std::nullopt;
    return static_cast<std::size_t>(at - nodes.begin());
}

}  // namespace

Mat4 world_matrix(const GlobalTransform3d* global, const math::Transform3d* local) {
    // The stored global matrix wins; the local one is a fallback that ignores any parent.
    if (global) return global->matrix;
    if (local) return local->matrix();
    return MAT4_IDENTITY;
}

void set_global_transform3d(quillon_ecs::World& world, quillon_ecs::Entity entity, const Mat4& matrix) {
    if (const GlobalTransform3d* stored = world.get<GlobalTransform3d>(entity)) {
        // Returning here avoids mutable access for an unchanged matrix. A matrix that holds a NaN
        // is written again on every call.
        if (stored->matrix == matrix) return;  // element-wise IEEE equality: −0 == +0, NaN never equal
        world.get_mut<GlobalTransform3d>(entity)->matrix = matrix;
        return;
    }
    world.insert(entity, GlobalTransform3d{matrix});
}

void propagate_transforms3d(quillon_ecs::World& world, PropagationScratch& scratch) {
    auto& nodes = scratch.nodes;
    // The scratch is cleared rather than rebuilt, so its storage carries over to the next call.
    nodes.clear();
    scratch.transforms.for_each(
        world, [&](quillon_ecs::Entity e, const math::Transform3d& t, const quillon_ecs::ChildOf* child_of) {
            nodes.push_back({.entity = e,
                             .parent = child_of ? std::optional(child_of->parent) : std::nullopt,
                             .local = t.matrix(),
                             .visited = false});
        });
    // `find_node` depends on this order, and the stack refers to nodes by index, so the list must
    // not be reordered after this point.
    std::sort(nodes.begin(), nodes.end(), [](const auto& a, const auto& b) { return a.entity < b.entity; });

    // A parent that is alive and has a Transform3d is exactly a parent among the nodes.
    auto& stack = scratch.stack;
    for (std::size_t root = 0; root < nodes.size(); ++root) {
        // An entity whose parent has no node is treated as a root, so its local matrix becomes its
        // world matrix.
        if (nodes[root].parent && find_node(nodes, *nodes[root].parent)) continue;
        stack.clear();
        stack.emplace_back(root, MAT4_IDENTITY);
        while (!stack.empty()) {
            // Copied by value, because `pop_back` destroys the element.
            const auto [index, parent] = stack.back();
            stack.pop_back();
            PropagationScratch::Node& node = nodes[index];
            // Guards against a node that is pushed more than once, such as a child listed twice.
            if (node.visited) continue;
            node.visited = true;
            const Mat4 world_of = mat4_mul(parent, node.local);
            set_global_transform3d(world, node.entity, world_of);
            // Fetched after the write above, which may insert a component, so the pointer is not
            // held across that change.
            const auto* children = world.get<quillon_ecs::Children>(node.entity);
            if (!children) continue;
            const std::size_t first = stack.size();
            for (const quillon_ecs::Entity child : *children) {
                if (const auto child_node = find_node(nodes, child)) stack.emplace_back(*child_node, world_of);
            }
            // The stack pops from the back, so children A, B, C are turned into C, B, A and A is
            // visited first. Starting at `first` leaves the entries already waiting in their
            // order.
            std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first), stack.end());
        }
    }

    // In a cycle each node has a parent among the nodes, so none of them starts a walk. The root
    // test reads `ChildOf` while the descent reads `Children`, so a node missing from its parent's
    // `Children` also ends up here.
    for (const PropagationScratch::Node& node : nodes) {
        if (!node.visited) set_global_transform3d(world, node.entity, node.local);
    }
    for (const PropagationScratch::Node& node : nodes) {
        if (!node.visited) {
            quillon::log::warn(MESH3D_ECS_LOG, "3d transform cycle at {}; using the local transform", node.entity);
        }
    }
}

// Allocates new scratch storage on each call; the other overload lets a caller keep it.
void propagate_transforms3d(quillon_ecs::World& world) {
    PropagationScratch scratch;
    propagate_transforms3d(world, scratch);
}

}  // namespace quillon_render::mesh3d::ecs

namespace quillon_defs::registry {

FactoryResult DefFactory<quillon_render::mesh3d::math::Transform3d>::build(const ComponentEntry& entry,
                                                                           const RefContext&) {
    return quillon_render::detail::read_and_box<quillon_render::mesh3d::math::Transform3d>(entry);
}

}  // namespace quillon_defs::registry
