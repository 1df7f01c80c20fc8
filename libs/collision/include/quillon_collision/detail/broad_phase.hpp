#pragma once
// The collision world's broad phase (internal: the collision world runs it on its entries,
// and the peer benchmark drives it on bare boxes). The data stays where the collision
// world keeps it, each entry's fat box, candidate list and query step in its
// `ColliderEntry` and the quadtree in `CollisionWorld::tree`; this module keeps them in
// step and keeps the candidate pairs:
//
//   - a box keeps its fat box while it stays inside it; a box that leaves it gets a new one
//     (`fat_bounds_of`) and moves there in the tree (`move_box`);
//   - an entry whose fat box moved, or a new one, queries the tree again for its candidates
//     (`PairList::requery`): the entities whose fat boxes overlap its own, itself included,
//     ascending; its caller records the update in the entry's query step;
//   - a pair of candidates belongs to the side whose list is the newer one (of two lists
//     queried in the same update, the larger entity's: an update moves and queries its
//     boxes in ascending entity order, so the larger saw the smaller's new fat box), so
//     every pair of overlapping fat boxes is collected once. `PairList` keeps
//     them in key order from update to update: an update drops the pairs of the entries it
//     re-queried and collects theirs again, and every entry's after the entries moved in
//     their map; an update in which no box left its fat box changes no pair.

#include <quillon_ecs/entity.hpp>
#include <quillon_spatial/tree.hpp>

#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quillon_collision::world {
struct ColliderEntry;
}

namespace quillon_collision::detail::broad_phase {

using quillon_ecs::Entity;
using quillon_spatial::tree::Bounds;
/// The quadtree of the entries' fat boxes.
using Tree = quillon_spatial::tree::QuadTree<Entity>;

/// A fat box in the tree and the node that holds it.
struct Placed {
    Bounds fat_bounds;
    std::uint32_t node = 0;
    friend bool operator==(const Placed&, const Placed&) = default;
};

/// For a box that left its fat box (one that contains it, edges included, keeps it): its
/// new fat box, `fat_bounds_of(box)`, to which `entity` moved in the tree, and the node
/// that holds it; nothing (and the tree unchanged) when that fat box is not finite and
/// ordered or the tree does not hold the entity.
std::optional<Placed> move_box(Tree& tree, Entity entity, const Bounds& box);

/// Puts a new entity into the tree with the fat box of `box`, which it returns with the
/// node that holds it; nothing (and the tree unchanged) when that fat box is not finite and
/// ordered or the tree holds the entity already.
std::optional<Placed> insert_box(Tree& tree, Entity entity, const Bounds& box);

/// `position_of` for an entity that the slot table does not place: a binary search.
std::optional<std::size_t> search_position(std::span<const Entity> keys, Entity entity);

/// The position of `entity` among `keys` (ascending): through `slots`, by entity slot index
/// the position its entry had when the table was last written (checked against the key),
/// else by a binary search.
inline std::optional<std::size_t> position_of(std::span<const Entity> keys, std::span<const std::uint32_t> slots,
                                              Entity entity) {
    const std::uint32_t slot = entity.index();
    if (slot < slots.size()) {
        const std::uint32_t position = slots[slot];
        if (position < keys.size() && keys[position] == entity) return position;
    }
    return search_position(keys, entity);
}

/// A candidate pair by the positions of its two entries, the smaller entity's first:
/// ascending pairs are in the order of their entities.
struct CandidatePair {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    friend auto operator<=>(const CandidatePair&, const CandidatePair&) = default;
};

/// The room `sort_pairs` works in, kept between updates so that sorting allocates nothing.
struct PairSortRoom {
    std::vector<CandidatePair> pairs;
    std::vector<std::uint32_t> starts;
};

/// Sorts `pairs` ascending; every position in them is below `bound`. Many pairs among few
/// positions go through two counting passes (by the second position, then stably by the
/// first), which compare nothing; few go through `std::sort`. Pairs are distinct, so both
/// give the same order.
void sort_pairs(std::vector<CandidatePair>& pairs, std::size_t bound, PairSortRoom& room);

/// What the pair list reads of the entries, each list by the entries' positions.
struct Entries {
    /// The entries' entities, ascending.
    std::span<const Entity> keys;
    /// The entries, for their candidate lists.
    std::span<const world::ColliderEntry> entries;
    /// Their query steps, apart from the entries, so that the pass over the candidates
    /// reads a compact table.
    std::span<const std::uint64_t> query_steps;
    /// The slot table of `position_of`.
    std::span<const std::uint32_t> slots;
};

/// The candidate pairs, kept in key order from update to update.
class PairList {
public:
    /// Fills `candidates` with the entities of the tree whose fat boxes overlap
    /// `fat_bounds`, ascending, and notes that a list changed in this update. Within an
    /// update, the boxes are moved and their lists queried in ascending entity order.
    /// `near` is the node that `move_box` or `insert_box` placed the fat box in, where the
    /// query starts when the box fits (the root is always right, only slower).
    void requery(const Tree& tree, const Bounds& fat_bounds, std::uint32_t near, std::vector<Entity>& candidates);
    /// The entries moved in their map, or their lists are not the ones the pairs follow:
    /// the next update collects every entry's pairs.
    void recollect() { current_ = false; }
    /// Brings the pairs up to the candidate lists at the update `step`: the pairs of the
    /// entries whose query step is `step` are collected again, or every entry's after
    /// `recollect`. A candidate without an entry is passed over.
    void update(const Entries& entries, std::uint64_t step);
    /// Every candidate pair, each once, ascending.
    std::span<const CandidatePair> pairs() const { return pairs_; }

private:
    std::vector<CandidatePair> pairs_;
    std::vector<CandidatePair> new_pairs_;
    std::vector<CandidatePair> merged_;
    PairSortRoom sort_room_;
    bool current_ = false;
    bool requeried_ = false;
};

}  // namespace quillon_collision::detail::broad_phase
