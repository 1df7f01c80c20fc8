#include "quillon/saves.hpp"

#include "quillon/content.hpp"

#include "quillon_collision/world.hpp"
#include "quillon_core/hierarchy.hpp"
#include "quillon_core/time.hpp"
#include "quillon_ecs/query.hpp"
#include "quillon_save/ids.hpp"
#include "quillon_save/load_context.hpp"
#include "quillon_save/slots.hpp"
#include "quillon_script/host.hpp"
#include "quillon_tilemap/colliders.hpp"
#include "quillon_tilemap/save.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <vector>

namespace quillon::saves {

using quillon_save::SaveError;
using quillon_save::codecs::RegistrationFn;
using quillon_save::codecs::SaveCodecs;
using quillon_save::codecs::SaveRegistry;

Saves Saves::from_world(quillon_ecs::World& world) {
    SaveRegistry registry;
    registry.schema = ENGINE_SAVE_SCHEMA;
    if (world.contains_resource<SaveCodecs>()) {
        quillon_save::codecs::run_registrations(world.resource_mut<SaveCodecs>().take(), registry);
    }
    return Saves(std::move(registry), quillon_vfs::open_user_storage(SAVES_APP_NAME));
}

void Saves::set_storage(quillon_ecs::World& world, std::shared_ptr<const quillon_vfs::UserStorage> storage) {
    saves_mut(world).storage = std::move(storage);
}

Saves& saves_mut(quillon_ecs::World& world) {
    if (!world.contains_resource<Saves>()) world.insert_resource(Saves::from_world(world));
    return world.resource_mut<Saves>();
}

void apply_pending_codecs(quillon_ecs::World& world) {
    if (!world.contains_resource<SaveCodecs>()) return;
    const std::vector<RegistrationFn> pending = world.resource_mut<SaveCodecs>().take();
    if (!world.contains_resource<Saves>()) return;
    for (RegistrationFn function : pending) function(world.resource_mut<Saves>().registry);
}

void set_save_schema(quillon_ecs::World& world, std::uint32_t schema) { saves_mut(world).registry.schema = schema; }

void configure_saves_defaults(quillon_ecs::World& world) { set_save_schema(world, DEFAULT_GAME_SAVE_SCHEMA); }

namespace {

// The checks both operations start with; the pending codecs are applied once they pass.
quillon::Expected<void, SaveError> prepare_slot_operation(quillon_ecs::World& world, std::string_view slot) {
    if (auto valid = quillon_save::validate_slot_name(slot); !valid) return valid;
    if (!world.contains_resource<Saves>()) return quillon::unexpected(SaveError(SaveError::NoRegistry{}));
    apply_pending_codecs(world);
    return {};
}

std::string load_summary(const quillon_save::LoadReport& report) {
    std::string text = fmt::format("Loaded {} entities", report.entities);
    if (!report.missing_mods.empty()) text += fmt::format("; missing mods: {}", fmt::join(report.missing_mods, ", "));
    if (!report.changed_mods.empty()) text += fmt::format("; {} mod version(s) changed", report.changed_mods.size());
    if (!report.unknown_components.empty()) {
        text += fmt::format("; {} unknown component(s) kept", report.unknown_components.size());
    }
    return text;
}

// Entities spawned from definitions after the save was made: the load did not replace
// them, so they would otherwise stand beside the loaded state. Derived entities, which no
// save holds, are left to what builds them.
void despawn_unsaved_def_entities(quillon_ecs::World& world) {
    if (!world.find_component_id<content::FromDef>()) return;
    const quillon_save::codecs::SaveRegistry& registry = world.resource<Saves>().registry;
    std::vector<quillon_ecs::Entity> unsaved;
    quillon_ecs::QueryState<quillon_ecs::Entity, quillon_ecs::With<content::FromDef>,
                            quillon_ecs::Without<quillon_save::SaveId>>
        query;
    query.for_each(world, [&](quillon_ecs::Entity entity) {
        if (!registry.is_derived(world, entity)) unsaved.push_back(entity);
    });
    for (const quillon_ecs::Entity entity : unsaved) {
        if (world.contains(entity)) world.despawn(entity);
    }
}

// Brings what follows from the loaded transforms and colliders up to date: a paused game
// runs no step after the load, and would otherwise draw the replaced entities' colliders
// at their old places. The collision world's entries follow the colliders while its
// contacts stay as saved, so a save right after the load is the save loaded, and the next
// step tests the pairs as the step after the save would have. The colliders of the loaded
// tile maps, derived entities that the save does not hold, are rebuilt first, and the
// copies of them that older saves hold are dropped.
void settle_loaded_world(quillon_ecs::World& world) {
    quillon_tilemap::colliders::sync_tile_colliders(world);
    quillon_tilemap::save::drop_saved_tile_collider_copies(world);
    quillon_core::hierarchy::propagate_transforms2d(world);
    if (world.contains_resource<quillon_collision::world::CollisionWorld>()) {
        quillon_collision::world::refresh_colliders(world);
    }
}

// The loaded mods as saves name them; none without `LoadedMods`.
std::vector<quillon_save::ModVersion> loaded_mods(const quillon_ecs::World& world) {
    std::vector<quillon_save::ModVersion> mods;
    if (const auto* loaded = world.get_resource<content::LoadedMods>()) {
        for (const auto& mod : loaded->mods) mods.emplace_back(mod.id, mod.version);
    }
    return mods;
}

}  // namespace

void run_save_hook(quillon_ecs::World& world, quillon_script::defs::HookTrigger hook) {
    if (world.contains_resource<quillon_script::host::ScriptHost>()) quillon_script::host::run_hook(world, hook);
}

quillon::Expected<std::string, SaveError> save_world_to_slot(quillon_ecs::World& world, std::string_view slot) {
    return save_world_to_slot_file(world, slot, slot);
}

quillon::Expected<std::string, SaveError> save_world_to_slot_file(quillon_ecs::World& world, std::string_view slot,
                                                                  std::string_view file_slot) {
    // Both names are checked before the pending codecs are applied.
    if (auto valid = quillon_save::validate_slot_name(file_slot); !valid)
        return quillon::unexpected(std::move(valid).error());
    if (auto ready = prepare_slot_operation(world, slot); !ready) return quillon::unexpected(std::move(ready).error());
    // Scripts bring their saved state up to date first.
    run_save_hook(world, quillon_script::defs::HookTrigger::BeforeSave);
    const std::uint64_t tick = world.resource<quillon_core::time::SimulationTime>().tick;
    const quillon_save::SaveInfo info{loaded_mods(world), fmt::format("{}: tick {}", slot, tick)};
    auto written = world.resource_scope<Saves>([&](quillon_ecs::World& rest, Saves& saves) {
        const std::shared_ptr<const quillon_vfs::UserStorage> storage = saves.storage;
        return quillon_save::save_to_slot(*storage, file_slot, rest, saves.registry, info, saves.tracked_save);
    });
    if (!written) return quillon::unexpected(std::move(written).error());
    return fmt::format("Saved '{}' at tick {} ({} bytes)", slot, tick, *written);
}

quillon::Expected<std::string, SaveError> load_world_from_slot(quillon_ecs::World& world, std::string_view slot) {
    if (auto ready = prepare_slot_operation(world, slot); !ready) return quillon::unexpected(std::move(ready).error());
    // Decoders check definition references against the loaded definitions, kept alive
    // for the whole load.
    quillon_save::LoadContext context;
    context.mods = loaded_mods(world);
    std::shared_ptr<const quillon_defs::database::DefDatabase> defs;
    if (const auto* loaded = world.get_resource<quillon::content::Defs>()) defs = loaded->database;
    context.set_definitions(defs.get());
    auto report = world.resource_scope<Saves>([&](quillon_ecs::World& rest, Saves& saves) {
        const std::shared_ptr<const quillon_vfs::UserStorage> storage = saves.storage;
        return quillon_save::load_from_slot(*storage, slot, rest, saves.registry, context);
    });
    if (!report) return quillon::unexpected(std::move(report).error());
    std::string summary = load_summary(*report);
    despawn_unsaved_def_entities(world);
    // Maps saved as changes to their definition take their cells from it (and their Tiled
    // file) again.
    if (defs) {
        const auto* assets = world.get_resource<content::ModAssets>();
        quillon_tilemap::save::rebuild_tile_maps(world, *defs, assets != nullptr ? assets->source.get() : nullptr);
    }
    settle_loaded_world(world);
    run_save_hook(world, quillon_script::defs::HookTrigger::AfterLoad);
    return summary;
}

}  // namespace quillon::saves
