#pragma once
// `SaveIdIndex`: scripts name entities by their `quillon_save::SaveId`, never by handle.
// The index maps between the two. It is brought up to date only right before calls of
// scripts that may use the world, and then only by what changed since its last update:
// the entities that were given a `SaveId` since (an observer of the world lists them as it
// happens) and the removed-`SaveId` records since (a cursor), so an update costs in
// proportion to the changes, not to the entities. Between updates it may lag; the script
// API checks that an entity it finds is still alive. A lag is bounded: once more entities
// were given a `SaveId` since the last update than the index holds (plus
// `SaveIdTracker::SLACK`), the tracker stops noting changes and lets go of the removal
// record, and the next update builds the index afresh, which then costs no more than the
// changes would have. So a world whose scripts do not run for a while (a paused game
// loading save after save) keeps no growing list for the index.

#include <quillon_ecs/cursor_log.hpp>
#include <quillon_ecs/entity.hpp>
#include <quillon_ecs/fwd.hpp>
#include <quillon_ecs/observer.hpp>
#include <quillon_save/ids.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quillon_script::index {

/// The change tracker of one world: new `SaveId`s as an observer saw them, removals by
/// cursor.
struct SaveIdTracker {
    /// Changes noted beyond the index's own size before the tracker gives up on them.
    static constexpr std::size_t SLACK = 1024;

    /// Entities given a `SaveId` (added or replaced) since the last update, in order;
    /// filled by the tracker's observer while the index is in the world.
    std::vector<quillon_ecs::Entity> inserted;
    /// Where the index has read the world's removed-`SaveId` record; empty (claiming
    /// nothing) while `rebuild` is set.
    quillon_ecs::Cursor removed;
    /// Set when the changes outgrew the index: nothing is noted until the next update,
    /// which indexes every `SaveId` of the world afresh.
    bool rebuild = false;
    /// The observer that fills `inserted`.
    quillon_ecs::ObserverId observer;
    /// The world the tracker was made for.
    std::uint64_t world_id = 0;
};

/// Save ids to entities and back; both maps hold the same pairs.
class SaveIdIndex {
public:
    static constexpr std::string_view type_path = "quillon_script::index::SaveIdIndex";

    explicit SaveIdIndex(SaveIdTracker tracker) : tracker(std::move(tracker)) {}
    SaveIdIndex(SaveIdIndex&&) noexcept = default;
    SaveIdIndex& operator=(SaveIdIndex&&) noexcept = default;
    SaveIdIndex(const SaveIdIndex&) = delete;
    SaveIdIndex& operator=(const SaveIdIndex&) = delete;

    SaveIdTracker tracker;
    std::unordered_map<std::uint64_t, quillon_ecs::Entity> by_id;
    std::unordered_map<quillon_ecs::Entity, std::uint64_t> by_entity;

    /// The entity indexed under `id`, or null (it may have died since the last update).
    const quillon_ecs::Entity* find(std::uint64_t id) const;
};

/// Brings the world's index up to date, creating it from every `SaveId` of the world (and
/// starting its observer) when the world has none: removals since the last update first,
/// then the entities given a `SaveId` since, in that order, with the value they hold now;
/// or, when the tracker gave up on the changes, from every `SaveId` of the world again.
/// A tracker made for another world stops the program.
void update_save_id_index(quillon_ecs::World& world);

}  // namespace quillon_script::index
