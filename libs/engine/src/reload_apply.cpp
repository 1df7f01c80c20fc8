/*
 * Replaces the running game's content with freshly loaded content without restarting it.
 * `apply_reload` first stages everything beside the old content and lets the prepare hooks refuse
 * it, then commits part by part, runs the apply hooks, recreates entities and runs the finish
 * hooks. The difference between the old and new definitions, taken during staging, decides which
 * effects restart and which entities respawn. Errors are returned up to and including the audio
 * graph; after that the commit runs through to the end.
 */
#include "quillon/reload_apply.hpp"

#include "log_targets.hpp"
#include "staged_parts.hpp"

#include "quillon/content.hpp"
#include "quillon/content_load.hpp"
#include "quillon/drive/ui.hpp"
#include "quillon/reload_content.hpp"
#include "quillon/reload_hooks.hpp"
#include "quillon/spawn.hpp"
#include "reload_state.hpp"

#include <quillon_audio/system/bus_graph.hpp>
#include <quillon_base/log.hpp>
#include <quillon_base/panic.hpp>
#include <quillon_debug/resources.hpp>
#include <quillon_ecs/query.hpp>
#include <quillon_input/state/input.hpp>
#include <quillon_mods/mount.hpp>
#include <quillon_render/particle_defs.hpp>
#include <quillon_render/scene.hpp>

#include <fmt/format.h>

#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

namespace quillon::reload {

using quillon_defs::database::DefDatabase;
using quillon_defs::database::DefRecord;
using quillon_ecs::Entity;
using quillon_ecs::World;

namespace {

// Compares the records' own flags, children and component texts, not parsed values, so a component
// whose text differs counts as changed.
bool same_definition(const DefRecord& a, const DefRecord& b) {
    if (a.abstract != b.abstract || a.children != b.children || a.components.size() != b.components.size()) {
        return false;
    }
    // The sizes are already known to be equal, so finding each of b's names in a proves that both
    // have the same set of components.
    for (const auto& [name, entry] : b.components) {
        const auto old = a.components.find(name);
        if (old == a.components.end() || old->second.text != entry.text) return false;
    }
    return true;
}

// The particle effects whose definitions were added, removed or changed start over.
void restart_changed_effects(World& world, const DefDatabase& defs, const DefChanges& changes) {
    using quillon_render::particles::ParticleEffect;
    std::set<quillon_defs::DefId> ids;
    for (const auto* keys : {&changes.added, &changes.removed, &changes.changed}) {
        for (const std::string& key : *keys) {
            const auto id = defs.find(key);
            // Keys are looked up in the database passed in, and one it does not hold adds no id.
            if (!id) continue;
            const DefRecord* record = defs.record(*id);
            if (record != nullptr && record->components.count("ParticleEffectDef") != 0) ids.insert(*id);
        }
    }
    // With no component id for the effect type there is nothing to query, and the scan is skipped.
    if (ids.empty() || !world.find_component_id<ParticleEffect>()) return;
    std::vector<Entity> restart;
    quillon_ecs::QueryState<Entity, const ParticleEffect> query;
    query.for_each(world, [&](Entity entity, const ParticleEffect& effect) {
        if (effect.effect.resolved && ids.count(*effect.effect.resolved) != 0) restart.push_back(entity);
    });
    // Restarted after the query has finished, so the loop over the entities only reads them.
    for (const Entity entity : restart)
        quillon_render::particles::restart_particle_effect(*world.get_mut<ParticleEffect>(entity));
    if (!restart.empty()) {
        quillon::log::debug(RELOAD_LOG, "Hot reload: restarted {} particle effect(s)", restart.size());
    }
}

// The engine's own respawn: definition-spawned roots of changed keys (all of them when
// the definitions moved) are despawned with their children and spawned again.
std::size_t respawn_changed(World& world, const DefChanges& changes) {
    // `FromDef` without a component id means that no entity carries it, so there is nothing to
    // recreate.
    if (changes.empty() || !world.find_component_id<content::FromDef>()) return 0;
    std::unordered_set<std::string> keys;
    for (const auto* list : {&changes.added, &changes.removed, &changes.changed})
        keys.insert(list->begin(), list->end());
    // Entity and key are copied out first, because despawning and spawning during the query would
    // change what it walks over. The key must be a copy, as the component goes away with its
    // entity.
    std::vector<std::pair<Entity, std::string>> chosen;
    quillon_ecs::QueryState<Entity, const content::FromDef> query;
    query.for_each(world, [&](Entity entity, const content::FromDef& from) {
        // When the order moved, an entity is chosen even if its own definition did not change.
        if (!changes.same_order || keys.count(from.key) != 0) chosen.emplace_back(entity, from.key);
    });
    std::size_t recreated = 0;
    for (const auto& [entity, key] : chosen) {
        // An entity chosen earlier may have been the parent of this one and have taken it along
        // when it was despawned.
        if (world.contains(entity)) world.despawn(entity);
        auto spawned = content::spawn_def(world, key);
        if (spawned) {
            ++recreated;
        } else {
            // The old entity is already gone at this point. The failure is logged, left out of the
            // count, and the loop goes on with the next key.
            quillon::log::warn(RELOAD_LOG, "Hot reload: could not respawn '{}': {}", key, spawned.error().to_string());
        }
    }
    return recreated;
}

// Builds the new content beside the running one; the world is only read.
quillon::Expected<ReloadedContent, quillon::BoxedError> stage_reload(World& world,
                                                                     const content::ContentSettings& settings,
                                                                     const DefDatabase& old_defs) {
    // The options below read the running atlas from the scene without a check, so a scene must
    // exist even in a world that has not rendered.
    world.insert_resource_if_absent(quillon_render::RenderScene{});
    std::vector<content::Registrar> registrars;
    if (const auto* game = world.get_resource<content::DefComponentRegistrars>()) registrars = game->registrars;
    auto* live_audio = world.get_resource<quillon_audio::system::AudioSystem>();
    // The UI is always staged, but audio just when the world has an audio system, since there
    // would be nothing to build its graph in.
    content::StageOptions options{
        .base_atlas = world.resource<quillon_render::RenderScene>().assets.atlas,
        .ui = content::Include::Always,
        .audio = live_audio != nullptr ? content::Include::Always : content::Include::Never,
        .reload_textures = true,
        .log_target = RELOAD_LOG,
    };
    auto staged = content::stage_content(settings, registrars, std::move(options));
    if (!staged) return quillon::unexpected(std::move(staged).error());
    if (live_audio != nullptr && staged->audio) {
        // Checks the new sounds against the running audio system while a refusal can still stop
        // the reload with the old content in place.
        if (auto free = quillon_audio::system::reject_code_sound_names(*live_audio, staged->audio->sounds); !free) {
            return quillon::unexpected(quillon::make_error<quillon_audio::system::AudioError>(std::move(free).error()));
        }
    }
    if (const auto* live_ui = drive::ui::find_ui_system(world); live_ui != nullptr && staged->ui) {
        // State moves from the running UI into the staged one, which replaces it at commit. The
        // running UI is passed as const, so it is unharmed if the reload fails later.
        quillon_ui::system::migrate_ui_state(*staged->ui, *live_ui);
    }
    ReloadedContent content;
    // Must come before the staged database is moved out two lines below.
    content.changes = diff_defs(old_defs, *staged->defs);
    content.assets = std::move(staged->assets);
    content.defs = std::move(staged->defs);
    content::take_staged_parts(*staged, content);
    return content;
}

}  // namespace

// Compares by key, not by position. From a, b, c to a, c, d with a new text in c, it reports b as
// removed, c as changed and d as added. The order differs too: both have three entries, but the
// second is b in one and c in the other.
DefChanges diff_defs(const DefDatabase& old_defs, const DefDatabase& new_defs) {
    DefChanges changes;
    for (const DefRecord& old : old_defs.defs) {
        const auto id = new_defs.find(old.id);
        if (!id) {
            changes.removed.push_back(old.id);
        } else if (!same_definition(old, *new_defs.record(*id))) {
            changes.changed.push_back(old.id);
        }
    }
    for (const DefRecord& fresh : new_defs.defs) {
        if (!old_defs.find(fresh.id)) changes.added.push_back(fresh.id);
    }
    // The size test comes first so that the loop can index both lists with the same i.
    changes.same_order = old_defs.defs.size() == new_defs.defs.size();
    for (std::size_t i = 0; changes.same_order && i < old_defs.defs.size(); ++i) {
        changes.same_order = old_defs.defs[i].id == new_defs.defs[i].id;
    }
    return changes;
}

// Returns a one-line summary, or an error if the reload is refused. The two resources checked
// first are preconditions, and their absence is a panic, not an error.
quillon::Expected<std::string, quillon::BoxedError> apply_reload(World& world) {
    const auto* state = world.get_resource<ContentState>();
    if (state == nullptr) quillon::panic("apply_reload needs the quillon::reload::ContentState resource");
    if (!world.contains_resource<ReloadHooks>())
        quillon::panic("apply_reload needs the quillon::reload::ReloadHooks resource");
    // A copy, so that staging does not depend on the pointer into the world, to which it may add a
    // resource.
    const content::ContentSettings settings = state->settings;
    const auto* defs = world.get_resource<content::Defs>();
    if (defs == nullptr || !defs->database) {
        return quillon::unexpected(quillon::make_error<quillon::MessageError>("reload without a loaded Defs resource"));
    }
    // Shares ownership, so the old database stays alive for the comparison whatever happens to the
    // `Defs` resource.
    const std::shared_ptr<const DefDatabase> old_defs = defs->database;

    auto staged = stage_reload(world, settings, *old_defs);
    if (!staged) return quillon::unexpected(std::move(staged).error());
    ReloadedContent& content = *staged;
    // The last step before the commit, so a hook can still refuse while the running content has
    // not been replaced. The hooks see the full staged content, before its parts are moved out.
    if (auto prepared = run_prepare_hooks(world, content); !prepared)
        return quillon::unexpected(std::move(prepared).error());

    // Commit. The audio graph goes first: its refusal still leaves everything else old.
    if (auto* audio = world.get_resource_mut<quillon_audio::system::AudioSystem>(); audio != nullptr && content.audio) {
        if (auto built = quillon_audio::system::build_bus_graph(*audio, std::move(*content.audio)); !built) {
            return quillon::unexpected(
                quillon::make_error<quillon_audio::system::AudioError>(std::move(built).error()));
        }
        content.audio.reset();
    }
    // The new assets were built over a copy of the running atlas: every handle stays valid.
    world.resource_mut<quillon_render::RenderScene>().assets = std::move(*content.render_assets);
    // Parts that have been moved into the world are reset, so the hooks that get `content` later
    // find them absent and not in a moved-from state.
    content.render_assets.reset();
    swap_text_system(world, std::move(*content.text));
    content.text.reset();
    // Works from the staged definitions directly, because the `Defs` resource is replaced further
    // down. The new render assets are in place by now.
    restart_changed_effects(world, *content.defs, content.changes);

    // A localization already in the world is reloaded in place, and a new one is inserted only if
    // there was none.
    if (auto* localization = world.get_resource_mut<quillon_localization::Localization>()) {
        localization->reload(std::move(*content.localization));
    } else {
        world.insert_resource(std::move(*content.localization));
    }
    content.localization.reset();
    if (auto* input = world.get_resource_mut<quillon_input::state::Input>()) {
        // A failure is just logged here. The audio graph and the assets have already been
        // replaced, so returning an error would leave the content half old and half new.
        if (auto reloaded = reload_input_bindings(*input, std::move(*content.input_map)); !reloaded) {
            quillon::log::warn(RELOAD_LOG, "{}", reloaded.error());
        }
    } else {
        world.insert_resource(quillon_input::state::Input(std::move(*content.input_map)));
    }
    content.input_map.reset();
    // The reloaded UI takes the running one's place, wherever the game keeps it.
    if (auto* live_ui = drive::ui::find_ui_system_mut(world); live_ui != nullptr && content.ui) {
        *live_ui = std::move(*content.ui);
    }
    // Also drops a staged UI that found no running one to replace.
    content.ui.reset();

    // The definitions must be in the world before entities are recreated, since `spawn_def` gets
    // just the world and a key. `DebugDefs` below shares the same database and has to change with
    // it. These parts are copied from `content`, not moved, because the hooks still receive it.
    world.insert_resource(content::Defs{content.defs});
    world.insert_resource(content::LoadedMods{content::loaded_mod_entries(content.mods)});
    world.insert_resource(content::ModAssets{content.assets});
    world.insert_resource(content.report);
    world.insert_resource(quillon_debug::DebugDefs{content.defs});

    run_apply_hooks(world, content);
    // A game's respawn hook replaces the engine's own respawn entirely, and a hook result without
    // a value counts as zero. This runs between the apply hooks and the finish hooks, so the
    // latter see the recreated entities.
    const std::size_t recreated = world.resource<ReloadHooks>().respawn ? run_respawn_hook(world, content).value_or(0)
                                                                        : respawn_changed(world, content.changes);
    run_finish_hooks(world, content);

    const DefChanges& changes = content.changes;
    // A summary may read "2 changed, 1 added, 0 removed definitions; 3 entities recreated".
    const std::string entities = recreated > 0 ? fmt::format("{} entities recreated", recreated) : "entities kept";
    return fmt::format("{} changed, {} added, {} removed definitions; {}", changes.changed.size(), changes.added.size(),
                       changes.removed.size(), entities);
}

}  // namespace quillon::reload
