/*
 * Moves between scenes and refreshes the running one when definitions are reloaded. tick only
 * queues the following scene, whose entry then runs through the systems registered at install.
 * spawn_scene respawns the current scene in place, and only if the reload touched a demo
 * prototype. Controls, windows and enter hooks are left alone in that case.
 */
#include "quillon_demo/scene_switch.hpp"

#include "quillon_demo/demo_sprites.hpp"
#include "quillon_demo/scene_entry.hpp"

#include <quillon/content.hpp>
#include <quillon_ecs/query.hpp>
#include <quillon_input/state/input.hpp>
#include <quillon_script/host.hpp>

#include <algorithm>
#include <vector>

namespace quillon_demo::scenes {

Scene next_scene(Scene scene) {
    const auto* place = std::find(USER_ORDER.begin(), USER_ORDER.end(), scene);
    const std::size_t index = static_cast<std::size_t>(place - USER_ORDER.begin());
    // The remainder wraps the order round: with n scenes, the last has index n - 1, and n % n is
    // 0, the first.
    return USER_ORDER[(index + 1) % USER_ORDER.size()];
}

void startup(quillon_ecs::World& world) { enter_scene(world, current_scene(world)); }

void tick(quillon_ecs::World& world) {
    const auto action = world.resource<Scenes>().scene_next_action;
    if (!world.resource<quillon_input::state::Input>().action_state(action).just_pressed) return;
    queue_scene(world, next_scene(current_scene(world)));
}

bool names_demo_prototype(std::span<const std::string> keys, const quillon_defs::database::DefDatabase* first,
                          const quillon_defs::database::DefDatabase* second) {
    for (const std::string& key : keys) {
        // Both databases are searched because an added key is found only in the new one and a
        // removed key only in the old one. Either pointer may be null.
        for (const auto* database : {first, second}) {
            if (database == nullptr) continue;
            const auto id = database->find(key);
            if (id && is_demo_prototype(*database->record(*id))) return true;
        }
    }
    return false;
}

std::size_t spawn_scene(quillon_ecs::World& world, const quillon::reload::ReloadedContent& content) {
    const auto* running = world.get_resource<quillon::content::Defs>();
    const quillon_defs::database::DefDatabase* old_defs = running != nullptr ? running->database.get() : nullptr;
    const auto& changes = content.changes;
    const bool prototype_changed = names_demo_prototype(changes.added, old_defs, content.defs.get()) ||
                                   names_demo_prototype(changes.removed, old_defs, content.defs.get()) ||
                                   names_demo_prototype(changes.changed, old_defs, content.defs.get());
    if (!prototype_changed) return 0;

    // Gathered before any despawn, so the query is not walking the world while it changes.
    std::vector<quillon_ecs::Entity> spawned;
    quillon_ecs::QueryState<quillon_ecs::Entity, quillon_ecs::With<quillon::content::FromDef>> query;
    query.for_each(world, [&](quillon_ecs::Entity entity) { spawned.push_back(entity); });
    const Scene scene = current_scene(world);
    for (quillon_ecs::Entity entity : spawned) world.despawn(entity);

    spawn_scene_content(world, scene);
    if (world.contains_resource<quillon_script::host::ScriptHost>()) {
        quillon_script::host::run_hook(world, quillon_script::defs::HookTrigger::SceneLoaded);
    }
    // Counts the entities gathered for despawning, not those spawned in their place.
    return spawned.size();
}

}  // namespace quillon_demo::scenes
