#include "quillon_script/index.hpp"

#include <quillon_base/panic.hpp>
#include <quillon_ecs/query.hpp>

namespace quillon_script::index {

namespace {

using quillon_ecs::Entity;
using quillon_ecs::World;
using quillon_save::SaveId;

// Maps `entity` to `id`, forgetting what either was mapped to before.
void map(SaveIdIndex& index, Entity entity, std::uint64_t id) {
    if (auto old = index.by_entity.find(entity); old != index.by_entity.end() && old->second != id) {
        if (auto back = index.by_id.find(old->second); back != index.by_id.end() && back->second == entity) {
            index.by_id.erase(back);
        }
    }
    if (auto previous = index.by_id.find(id); previous != index.by_id.end() && previous->second != entity) {
        index.by_entity.erase(previous->second);
    }
    index.by_entity.insert_or_assign(entity, id);
    index.by_id.insert_or_assign(id, entity);
}

// Notes that `entity` was given a SaveId, unless the changes since the last update have
// outgrown the index: then the tracker drops what it noted and its claim on the removal
// record, and waits for the update to index everything afresh.
void note_inserted(SaveIdIndex& index, Entity entity) {
    SaveIdTracker& tracker = index.tracker;
    if (tracker.rebuild) return;
    if (tracker.inserted.size() >= index.by_id.size() + SaveIdTracker::SLACK) {
        tracker.rebuild = true;
        tracker.inserted = {};
        tracker.removed = quillon_ecs::Cursor{};
        return;
    }
    tracker.inserted.push_back(entity);
}

// Indexes every SaveId of the world, forgetting what the index held; removal records
// from before are of no interest.
void index_all(World& world, SaveIdIndex& index) {
    index.by_id.clear();
    index.by_entity.clear();
    index.tracker.inserted.clear();
    index.tracker.rebuild = false;
    (void)world.read_removed<SaveId>(index.tracker.removed);
    quillon_ecs::QueryState<Entity, const SaveId> all;
    all.for_each(world, [&](Entity entity, const SaveId& id) { map(index, entity, id.value); });
}

void create_index(World& world) {
    SaveIdTracker tracker;
    tracker.world_id = world.id();
    // Every insert of a SaveId from now on is noted for the next update.
    tracker.observer = world.add_component_observer<SaveId>(
        quillon_ecs::ComponentEvent::Insert, "quillon_script::index::note_save_id",
        [](World& w, const quillon_ecs::Trigger<quillon_ecs::ComponentChange>& change) {
            if (!change.target) return;
            if (auto* index = w.get_resource_mut<SaveIdIndex>()) note_inserted(*index, *change.target);
        });
    SaveIdIndex index(std::move(tracker));
    index_all(world, index);
    world.insert_resource(std::move(index));
}

}  // namespace

const quillon_ecs::Entity* SaveIdIndex::find(std::uint64_t id) const {
    auto it = by_id.find(id);
    return it == by_id.end() ? nullptr : &it->second;
}

void update_save_id_index(World& world) {
    if (!world.contains_resource<SaveIdIndex>()) {
        create_index(world);
        return;
    }
    world.resource_scope<SaveIdIndex>([](World& w, SaveIdIndex& index) {
        if (index.tracker.world_id != w.id()) quillon::panic("SaveIdIndex: the tracker was made for another world");
        if (index.tracker.rebuild) {
            index_all(w, index);
            return;
        }
        for (const Entity entity : w.read_removed<SaveId>(index.tracker.removed)) {
            auto it = index.by_entity.find(entity);
            if (it == index.by_entity.end()) continue;
            if (auto back = index.by_id.find(it->second); back != index.by_id.end() && back->second == entity) {
                index.by_id.erase(back);
            }
            index.by_entity.erase(it);
        }
        for (const Entity entity : std::exchange(index.tracker.inserted, {})) {
            if (const SaveId* id = w.get<SaveId>(entity)) map(index, entity, id->value);
        }
    });
}

}  // namespace quillon_script::index
