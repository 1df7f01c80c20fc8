#pragma once
// The collision world and the collision system.
//
// `CollisionWorld` is the resource that holds everything collision knows between fixed
// steps: the quadtree of the colliders' fat boxes, one entry per collider with its world
// shape and its broadphase candidates, and the pairs currently in contact with their
// manifolds. `update_collisions` brings it up to date once per fixed step:
//
//   1. one snapshot per entity with a `Collider` (its world transform: the
//      `GlobalTransform2d`, else the `Transform2d`, else the identity; its layers; whether
//      it is a sensor), in ascending entity order;
//   2. entries whose inputs did not change cost one comparison; a changed or new collider
//      is checked, rebuilt and moved in the tree only when its box leaves its fat box,
//      which is then a quarter of the box's extent plus 0.1 larger on each side; its
//      candidates are re-queried only then;
//   3. entries not seen valid in this update leave the tree;
//   4. every pair with a changed side is tested once, from the side with the newer
//      candidate list: layers both ways, boxes, then `contact_manifold` (or, for
//      non-sensors, `contact_manifold_within` the touch margin, which also finds the
//      pairs that touch without overlapping), always of the first shape against the
//      second, so that a contact depends on the two shapes alone and not on which side
//      tested it;
//   5. untested contacts and touching pairs stay only while both entries exist unchanged;
//   6. `CollisionEnded` and then `CollisionStarted` are triggered as global events, each
//      in ascending pair order, after the resource is complete.
//
// Invalid colliders (a failed shape check, a degenerate or non-finite world shape or fat
// box) are left out, counted in `invalid_colliders` for the update, and lose their entry
// and contacts.
//
// The broad phase of steps 2 to 4 (fat boxes in the tree, candidate lists, the candidate
// pairs kept from update to update) is quillon_collision/detail/broad_phase.hpp.
//
// With a `CollisionTasks` resource, the world shapes of step 2 and the pair tests of step 4
// are cut into slices that the workers of its task pool share with the calling thread;
// nothing else changes, and neither do the results.
//
// After a load, `refresh_colliders` does steps 1 to 3 alone: the entries and the tree
// follow the loaded colliders (for drawing and overlap queries while the game stands
// paused), the loaded contacts stay as saved and no event is triggered. The next update
// then tests every pair, as the step after the save would have found them.

#include "quillon_collision/components.hpp"
#include "quillon_collision/detail/broad_phase.hpp"
#include "quillon_collision/flat_map.hpp"
#include "quillon_collision/manifold.hpp"
#include "quillon_collision/world_shape.hpp"

#include <quillon_core/transform.hpp>
#include <quillon_ecs/entity.hpp>
#include <quillon_ecs/query.hpp>
#include <quillon_ecs/world.hpp>
#include <quillon_spatial/tree.hpp>
#include <quillon_tasks/task_pool.hpp>

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quillon_collision::world {

using manifold::ContactManifold;
using quillon_core::transform::GlobalTransform2d;
using quillon_ecs::Entity;
using quillon_spatial::tree::Bounds;
using shape::WorldShape;

/// The region of the collision world's quadtree. Colliders outside it still collide: the
/// tree keeps them in its root.
inline constexpr Bounds DEFAULT_WORLD_BOUNDS{-65536.0, -65536.0, 65536.0, 65536.0};

/// What the collision world knows of one collider seen valid in the last update.
struct ColliderEntry {
    /// The entities whose tree box overlapped `fat_bounds` at the last broadphase query,
    /// ascending, the entity itself included.
    std::vector<Entity> candidates{};
    /// The world affine the shape was built from.
    GlobalTransform2d transform{};
    /// The collider in world space.
    WorldShape shape{};
    /// The shape's box in 64-bit floats.
    Bounds bounds{};
    /// The box stored in the tree; always contains `bounds`.
    Bounds fat_bounds{};
    /// The update at which `fat_bounds` last changed and `candidates` was recomputed.
    std::uint64_t query_step = 0;
    /// The collider's layers and mask (1 and all bits without `CollisionLayers`).
    std::uint32_t layers = 1;
    std::uint32_t mask = 0xFFFF'FFFFu;
    /// The update that last saw the collider valid.
    std::uint64_t seen_step = 0;
    /// The component the shape was built from.
    Collider collider{};
    /// The entity carries `Sensor`.
    bool sensor = false;
    /// The entry was created or its inputs differed in the last update.
    bool changed = false;
};

/// The inputs of one collider in one update. `collider` points at the entity's component,
/// which stays in place while the update runs (it changes nothing in the ECS).
struct ColliderSnapshot {
    Entity entity{};
    GlobalTransform2d transform{};
    std::uint32_t layers = 1;
    std::uint32_t mask = 0xFFFF'FFFFu;
    const Collider* collider = nullptr;
    bool sensor = false;
};

/// A pair of colliders, the smaller entity first.
struct PairKey {
    Entity first;
    Entity second;
    friend bool operator==(const PairKey&, const PairKey&) = default;
    friend std::strong_ordering operator<=>(const PairKey&, const PairKey&) = default;
};

/// The contact of a pair that touches.
struct Contact {
    /// Unit normal from `first` toward `second`.
    quillon_core::transform::Vec2 normal{1.0f, 0.0f};
    /// Penetration depth, positive.
    float depth = 0.0f;
    /// The contact points; its normal and depth equal the two fields above.
    ContactManifold manifold{};
    /// Either collider carries `Sensor`.
    bool sensor = false;
    /// The update at which the contact was last confirmed.
    std::uint64_t step = 0;
    friend bool operator==(const Contact&, const Contact&) = default;
};

/// Which entries `CollisionWorld::overlaps` returns. The zero value excludes nothing but
/// sensors and accepts every layer.
struct OverlapFilter {
    /// An entity never returned.
    std::optional<Entity> exclude = std::nullopt;
    /// An entry is returned only when its `layers` share a bit with this.
    std::uint32_t mask = 0xFFFF'FFFFu;
    /// Entries of sensors are returned only when true.
    bool include_sensors = false;
};

/// One result of `CollisionWorld::overlaps`.
struct Overlap {
    Entity entity;
    const ColliderEntry* entry;
};

/// The cached query of the collision system: every entity with a `Collider`, with its
/// transforms, layers and sensor mark when present.
using ColliderQuery = quillon_ecs::QueryState<Entity, const Collider, quillon_ecs::Opt<const GlobalTransform2d>,
                                              quillon_ecs::Opt<const quillon_core::transform::Transform2d>,
                                              quillon_ecs::Opt<const CollisionLayers>, quillon_ecs::Opt<const Sensor>>;

/// The collision world: a resource.
struct CollisionWorld {
    static constexpr std::string_view type_path = "quillon_collision::world::CollisionWorld";

    /// The quadtree of entity ids over `DEFAULT_WORLD_BOUNDS`.
    using Tree = quillon_spatial::tree::QuadTree<Entity>;

    /// An empty world: the tree over `DEFAULT_WORLD_BOUNDS`, nothing else.
    static CollisionWorld create();
    /// An empty world whose tree covers `region`; nothing when the region is not a valid box.
    static std::optional<CollisionWorld> with_bounds(const Bounds& region);

    /// The collider query, built at the first update and kept.
    std::optional<ColliderQuery> query_cache;
    /// Each entry's `fat_bounds`, by entity.
    Tree tree;
    /// The pairs that began touching in the last update, ascending by pair.
    std::vector<CollisionStarted> started;
    /// The pairs that stopped touching in the last update, ascending by pair.
    std::vector<CollisionEnded> ended;
    /// The snapshots of the colliders whose inputs differed from their entries in the last
    /// update, in query order (kept for their storage; their collider pointers are the
    /// update's alone).
    std::vector<ColliderSnapshot> snapshots;
    /// One entry per collider seen valid in the last update, ascending by entity.
    FlatMap<Entity, ColliderEntry> entries;
    /// The pairs in contact, ascending by pair.
    FlatMap<PairKey, Contact> contacts;
    /// The non-sensor pairs whose shapes touch or lie apart by less than `touch_margin`
    /// without overlapping, ascending by pair, with their manifolds (normal from `first`
    /// toward `second`, depths 0 or less): shapes placed exactly against each other, which
    /// a contact solver holds before they overlap. They start and end no contact and are
    /// not saved; they are kept and dropped as contacts are.
    FlatMap<PairKey, ContactManifold> touching;
    /// The update counter: 0 in a new world, +1 at the start of every update.
    std::uint64_t step = 0;
    /// Colliders left out of the last update as invalid.
    std::uint64_t invalid_colliders = 0;
    /// The next update tests every pair as though each entry had changed: set by loaded
    /// contacts (which carry no points) and by `refresh_colliders` (which tests no pair).
    bool test_every_pair = false;

    /// The world shape of the entity's entry, or null.
    const WorldShape* shape(Entity entity) const;
    /// The contact of a pair, in either order, or null.
    const Contact* contact(Entity a, Entity b) const;
    /// The entries whose tree box overlaps `region` and that pass `filter`, in ascending
    /// entity order. No narrowphase: test the shapes with `shape_contact` or
    /// `contact_manifold`.
    std::vector<Overlap> overlaps(const Bounds& region, const OverlapFilter& filter = {}) const;

    /// Reused storage of the update (no meaning between updates).
    struct Scratch {
        /// Entity slot index to entry position, as the last layout change left them.
        std::vector<std::uint32_t> slot_entries;
        /// Entries created or refreshed in this update.
        std::size_t changed_entries = 0;
        /// By entity slot index: the linear part of the matrix of the `Transform2d` the slot
        /// was last seen with, and the rotation and scale it came from, bit for bit. A
        /// transform that only moved keeps them, and its sine and cosine are not taken again.
        struct LinearPart {
            std::uint32_t rotation = 0;
            std::uint32_t scale_x = 0;
            std::uint32_t scale_y = 0;
            bool known = false;
            float a = 1.0f;
            float b = 0.0f;
            float c = 0.0f;
            float d = 1.0f;
        };
        std::vector<LinearPart> linear_parts;
        std::vector<std::uint32_t> order;
        /// The entry position of each snapshot, or 0xFFFFFFFF for a collider without one.
        std::vector<std::uint32_t> snapshot_entries;
        /// The world shape of each snapshot, built ahead of the entries' refresh when the
        /// pool shares the work, and whether it is valid (0 for an invalid collider).
        std::vector<WorldShape> shapes;
        std::vector<std::uint8_t> shapes_valid;
        std::vector<Entity> last_query_order;
        std::vector<Entity> new_keys;
        std::vector<ColliderEntry> new_values;
        std::vector<Entity> merged_keys;
        std::vector<ColliderEntry> merged_values;
        std::vector<std::uint8_t> contact_tested;
        /// What the pair tests read of each entry, beside the entries in their order: the
        /// loop over candidate pairs touches these alone before it measures a pair.
        struct PairTestEntry {
            /// The shape's box (its float box in doubles: `ColliderEntry::bounds`).
            Bounds bounds{};
            /// The larger side of that box, of which the touch margin takes a share.
            float side = 0.0f;
            std::uint32_t layers = 1;
            std::uint32_t mask = 0xFFFF'FFFFu;
            bool changed = false;
            bool sensor = false;
        };
        std::vector<PairTestEntry> pair_test_entries;
        /// Each entry's `query_step`, in entry order, for the pair list.
        std::vector<std::uint64_t> query_steps;
        /// Every pair that the pair pass would test were both its sides changed, each once,
        /// ascending, which is the order of their keys.
        detail::broad_phase::PairList pair_list;
        /// What one slice of the pair pass found, merged in slice order.
        struct PairResults {
            /// Positions in `contacts` of the contacts whose pairs were found apart.
            std::vector<std::uint32_t> ended;
            std::vector<PairKey> added_keys;
            std::vector<Contact> added_values;
            std::vector<std::pair<PairKey, ContactManifold>> touching;
        };
        /// One per slice; the first serves a pass that runs in one slice.
        std::vector<PairResults> slices;
        std::vector<PairKey> added_keys;
        std::vector<Contact> added_values;
        std::vector<PairKey> contact_keys;
        std::vector<Contact> contact_values;
        std::vector<std::uint32_t> added_order;
        std::vector<std::pair<PairKey, ContactManifold>> touching_found;
        std::vector<PairKey> touching_keys;
        std::vector<ContactManifold> touching_values;
        /// The copies of `ended` and `started` that the update triggers from (observers may
        /// change the world meanwhile), taken out while they are triggered. Storage alone,
        /// so the update reaches them through the world's reading access, which leaves the
        /// resource's changed tick alone.
        mutable std::vector<CollisionEnded> ended_triggered;
        mutable std::vector<CollisionStarted> started_triggered;
    };
    Scratch scratch;

private:
    explicit CollisionWorld(Tree tree) : tree(std::move(tree)) {}
};

/// Lets `update_collisions` spread its work over a task pool: a resource. With it, the world
/// shapes of the changed colliders and the pair tests of an update are each cut into up to
/// one slice per "cpu" worker (none shorter than `min_slice_pairs` items); the calling
/// thread takes the first slice and the workers the others, and what the slices found is
/// merged in slice order. Every shape is built and every pair tested once, exactly as on
/// one thread, so the contacts, events and saves are the same whatever the number of
/// workers. Without the resource everything runs on the calling thread.
struct CollisionTasks {
    static constexpr std::string_view type_path = "quillon_collision::world::CollisionTasks";
    /// The pool whose "cpu" workers test the slices.
    quillon_tasks::TaskPool pool;
    /// The fewest items (shapes or pairs) a slice is given: below it, handing work over
    /// costs more than it saves.
    std::size_t min_slice_pairs = 256;
};

/// How far apart two shapes may lie and still count as touching: a ten-thousandth of the
/// larger side of the smaller shape's box (a ball beside a wide ground keeps the ball's
/// band, not the ground's), well beyond the rounding of shapes placed against each
/// other.
float touch_margin(const WorldShape& a, const WorldShape& b);

/// The fat box of a shape's box: each axis grown by (max − min) × 0.25 + 0.1 on both
/// sides; nothing when the result is not finite and ordered.
std::optional<Bounds> fat_bounds_of(const Bounds& bounds);

/// The collision system (exclusive): inserts `CollisionWorld::create()` when the world has
/// none, updates it as described at the top of this header and triggers the events.
void update_collisions(quillon_ecs::World& world);

/// Brings the entries and the tree up to the colliders as they are, without testing pairs:
/// inserts `CollisionWorld::create()` when the world has none, counts one update (entries
/// of colliders that are gone leave), leaves the contacts and the touching pairs as they
/// are, empties `started` and `ended`, triggers nothing and sets `test_every_pair`. For a
/// load, whose contacts come from the save: a save made right after it holds the same
/// contacts, and the next update finds what it would have found without the load.
void refresh_colliders(quillon_ecs::World& world);

}  // namespace quillon_collision::world
