#pragma once
// `SaveIdIndex`: scripts name entities by their `quillon_save::SaveId`, never by handle.
// The index maps between the two. It is brought up to date only right before calls of
// scripts that may use the world, and then only by what changed since its last update:
// the `SaveId`s added since (a change-tick window) and the removed-`SaveId` records since
// (a cursor). Between updates it may lag; the script API checks that an entity it finds
// is still alive.

#include <quillon_ecs/cursor_log.hpp>
#include <quillon_ecs/entity.hpp>
#include <quillon_ecs/query.hpp>
#include <quillon_ecs/tick.hpp>
#include <quillon_ecs/world.hpp>
#include <quillon_save/ids.hpp>

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quillon_script::index {

/// The change tracker of one world: new `SaveId`s by change tick, removals by cursor.
struct SaveIdTracker {
    quillon_ecs::QueryState<quillon_ecs::Entity, const quillon_save::SaveId, quillon_ecs::Added<quillon_save::SaveId>>
        added;
    quillon_ecs::Cursor removed;
    /// The change tick of the last update.
    quillon_ecs::Tick last_run;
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

/// Brings the world's index up to date, creating it (as if every `SaveId` in the world
/// were new) when the world has none: removals since the last update first, then
/// additions in query order. A tracker made for another world stops the program.
void update_save_id_index(quillon_ecs::World& world);

}  // namespace quillon_script::index
