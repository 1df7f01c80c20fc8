#include "quillon_script/index.hpp"

#include <quillon_base/panic.hpp>

namespace quillon_script::index {

const quillon_ecs::Entity* SaveIdIndex::find(std::uint64_t id) const {
    auto it = by_id.find(id);
    return it == by_id.end() ? nullptr : &it->second;
}

void update_save_id_index(quillon_ecs::World& world) {
    if (!world.contains_resource<SaveIdIndex>()) {
        SaveIdTracker tracker;
        // The oldest tick the world can still compare: every SaveId present counts as new.
        tracker.last_run = world.change_tick().minus(quillon_ecs::MAX_CHANGE_AGE);
        tracker.world_id = world.id();
        world.insert_resource(SaveIdIndex(std::move(tracker)));
    }
    world.resource_scope<SaveIdIndex>([](quillon_ecs::World& w, SaveIdIndex& index) {
        if (index.tracker.world_id != w.id()) quillon::panic("SaveIdIndex: the tracker was made for another world");
        const quillon_ecs::Tick now = w.increment_change_tick();
        for (const quillon_ecs::Entity entity : w.read_removed<quillon_save::SaveId>(index.tracker.removed)) {
            auto it = index.by_entity.find(entity);
            if (it == index.by_entity.end()) continue;
            index.by_id.erase(it->second);
            index.by_entity.erase(it);
        }
        index.tracker.added.for_each(w, quillon_ecs::SystemTicks{index.tracker.last_run, now},
                                     [&](quillon_ecs::Entity entity, const quillon_save::SaveId& id) {
                                         index.by_entity.insert_or_assign(entity, id.value);
                                         index.by_id.insert_or_assign(id.value, entity);
                                     });
        index.tracker.last_run = now;
    });
}

}  // namespace quillon_script::index
