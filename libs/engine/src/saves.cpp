#include "quillon/saves.hpp"

namespace quillon::saves {

using quillon_save::codecs::RegistrationFn;
using quillon_save::codecs::SaveCodecs;
using quillon_save::codecs::SaveRegistry;

Saves Saves::from_world(quillon_ecs::World& world) {
    SaveRegistry registry;
    if (world.contains_resource<SaveCodecs>()) {
        quillon_save::codecs::run_registrations(world.resource_mut<SaveCodecs>().take(), registry);
    }
    return Saves(std::move(registry), quillon_vfs::open_user_storage(SAVES_APP_NAME));
}

Saves& saves_mut(quillon_ecs::World& world) {
    if (!world.contains_resource<Saves>()) world.insert_resource(Saves::from_world(world));
    return world.resource_mut<Saves>();
}

void apply_pending_save_codecs(quillon_ecs::World& world) {
    if (!world.contains_resource<SaveCodecs>()) return;
    const std::vector<RegistrationFn> pending = world.resource_mut<SaveCodecs>().take();
    if (!world.contains_resource<Saves>()) return;
    for (RegistrationFn function : pending) function(world.resource_mut<Saves>().registry);
}

void set_save_schema(quillon_ecs::World& world, std::uint32_t schema) { saves_mut(world).registry.schema = schema; }

}  // namespace quillon::saves
