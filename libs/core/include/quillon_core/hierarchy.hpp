#pragma once
// Incremental propagation of transforms and visibility down the parent links.
//
// `propagate_transforms2d` keeps every entity's `GlobalTransform2d` equal to its parent's
// world matrix composed with its own `Transform2d`; `propagate_visibility2d` keeps its
// `InheritedVisibility` true exactly when neither it nor an ancestor up its chain is
// `Hidden`. Both are exclusive systems that may also be called as plain operations on a
// world; each call handles what changed since the previous call of the same kind:
//
//   1. dirty entities: the local component or the parent link changed (a change stamped
//      with the very tick of the previous run counts again), the parent link was
//      removed, or the parent lost its local component;
//   2. orphans: a computed component without its local component is removed;
//   3. every dirty entity not below another dirty one starts a depth-first traversal of
//      its subtree from its parent's computed value (the neutral value when the parent is
//      dead or lacks the local or computed component); a parent cycle is cut by computing
//      every entity reached from it as if it had no parent.
//
// A computed component is written only when its value changes (a NaN always does), so
// its change mark means that the world value moved. A traversal stops at an entity
// without the local component. Entities are handled in ascending `Entity` order; each
// at most once per run, and the work is proportional to the changed subtrees. The
// traversal is iterative, and a steady-state run allocates nothing.

#include "quillon_core/entity_set.hpp"
#include "quillon_core/transform.hpp"

#include "quillon_ecs/cursor_log.hpp"
#include "quillon_ecs/entity.hpp"
#include "quillon_ecs/hierarchy.hpp"
#include "quillon_ecs/query.hpp"
#include "quillon_ecs/tick.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace quillon_core::hierarchy {

/// How a dirty entity takes part in one run.
enum class DirtyClass : std::uint8_t {
    /// No dirty ancestor: a traversal starts here, from the parent's computed value.
    Start = 0,
    /// A dirty ancestor's traversal reaches it: skipped.
    Covered = 1,
    /// A parent cycle lies above it: its subtree is computed as if it had no parent.
    Cyclic = 2,
};

/// The persistent state of one kind of propagation: its cached queries, how far it has
/// read the removal records, the change tick of its previous run, and scratch lists kept
/// for their capacity.
template <typename Local, typename Computed>
struct PropagationState {
    /// Entities with the local component: the local component's ticks and, when linked,
    /// the parent link's ticks.
    quillon_ecs::QueryState<quillon_ecs::Entity, quillon_ecs::Ticks<Local>,
                            quillon_ecs::Opt<quillon_ecs::Ticks<quillon_ecs::ChildOf>>>
        main_query;
    /// Entities with the computed component but without the local one.
    quillon_ecs::QueryState<quillon_ecs::Entity, quillon_ecs::With<Computed>, quillon_ecs::Without<Local>> orphan_query;
    /// One traversed entity: its local component, its computed one and its children.
    quillon_ecs::QueryState<const Local, quillon_ecs::Opt<const Computed>,
                            quillon_ecs::Opt<const quillon_ecs::Children>>
        node_query;
    /// Position in the record of removed parent links.
    quillon_ecs::Cursor removed_parent_cursor;
    /// Position in the record of removed local components.
    quillon_ecs::Cursor removed_local_cursor;
    /// The world's change tick at the previous run; 0 before the first.
    quillon_ecs::Tick last_tick{0};

    // Scratch, emptied before each use.
    /// This run's dirty entities, sorted in ascending order without duplicates.
    std::vector<quillon_ecs::Entity> dirty;
    /// The class of each dirty entity once known, at the entity's position in `dirty`.
    std::vector<std::optional<DirtyClass>> classes;
    /// Positions in `dirty` of the dirty ancestors met on one upward walk, lowest first.
    std::vector<std::uint32_t> chain;
    /// Entities read from the removal records.
    std::vector<quillon_ecs::Entity> removed;
    /// The merge buffer of the sorts of `dirty` and `removed`.
    std::vector<quillon_ecs::Entity> merged;
    /// The traversal's pending entities with their parent's value.
    std::vector<std::pair<quillon_ecs::Entity, Computed>> stack;
    /// Entities processed in this run.
    EntitySet visited;
    /// Entities met on one upward walk.
    EntitySet ancestors;
};

/// Resource holding both propagations' state; created by the first run of either and
/// never removed. The two records share nothing.
struct PropagationWatch {
    static constexpr std::string_view type_path = "quillon_core::hierarchy::PropagationWatch";

    /// State of `propagate_transforms2d`.
    PropagationState<transform::Transform2d, transform::GlobalTransform2d> transforms;
    /// State of `propagate_visibility2d`.
    PropagationState<transform::Visibility, transform::InheritedVisibility> visibility;
};

/// Brings `GlobalTransform2d` up to date down the hierarchy (see the top of this file).
void propagate_transforms2d(quillon_ecs::World& world);

/// Brings `InheritedVisibility` up to date down the hierarchy (see the top of this file).
void propagate_visibility2d(quillon_ecs::World& world);

}  // namespace quillon_core::hierarchy
