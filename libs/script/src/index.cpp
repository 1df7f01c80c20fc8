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

void create_index(World& world) {
    SaveIdTracker tracker;
    tracker.world_id = world.id();
    // Every insert of a SaveId from now on is noted for the next update.
    tracker.observer = world.add_component_observer<SaveId>(
        quillon_ecs::ComponentEvent::Insert, "quillon_script::index::note_save_id",
        [](World& w, const quillon_ecs::Trigger<quillon_ecs::ComponentChange>& change) {
            if (!change.target) return;
            if (auto* index = w.get_resource_mut<SaveIdIndex>()) index->tracker.inserted.push_back(*change.target);
        });
    SaveIdIndex index(std::move(tracker));
    // Removal records from before the index existed are of no interest.
    (void)world.read_removed<SaveId>(index.tracker.removed);
    quillon_ecs::QueryState<Entity, const SaveId> all;
    all.for_each(world, [&](Entity entity, const SaveId& id) { map(index, entity, id.value); });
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
