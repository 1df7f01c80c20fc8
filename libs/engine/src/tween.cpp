/*
 * Starts a tween on an entity from a loaded definition's key. The lookup yields either a built
 * `TweenDef` or a diagnostic; the public call inserts the former into the world and turns the
 * latter into a log warning, so a bad key never stops the caller.
 */
#include "quillon/tween.hpp"

#include "quillon/content.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_base/log.hpp>
#include <quillon_defs/database.hpp>
#include <quillon_ecs/world.hpp>
#include <quillon_render/tween.hpp>

#include <fmt/format.h>

namespace quillon::tween {
namespace {

using quillon_defs::diagnostic::Diagnostic;
using quillon_defs::diagnostic::SourceLocation;

constexpr std::string_view PLAY_TWEEN_FILE = "<play_tween>";

// Gives the failure a synthetic location, because a runtime call has no definition file to point
// at; `file` names the stage that failed.
quillon::Unexpected<Diagnostic> fail(std::string_view file, std::string message) {
    return quillon::unexpected(
        Diagnostic(SourceLocation::synthetic(quillon_defs::diagnostic::RUNTIME_MOD, file), std::move(message)));
}

// Narrows step by step: loaded database, id, record, component, built value. Each step relies on
// the one before, and the first failure decides the message.
quillon::Expected<quillon_render::tween::TweenDef, Diagnostic> tween_def(const quillon_ecs::World& world,
                                                                         std::string_view key) {
    const auto* defs = world.get_resource<quillon::content::Defs>();
    if (defs == nullptr || defs->database == nullptr) {
        return fail(PLAY_TWEEN_FILE, "no loaded defs: call load_content/install_content before play_tween");
    }
    const quillon_defs::database::DefDatabase& database = *defs->database;
    const std::optional<quillon_defs::DefId> id = database.find(key);
    if (!id) return fail(PLAY_TWEEN_FILE, fmt::format("no def '{}' in the loaded set", key));
    const quillon_defs::database::DefRecord* record = database.record(*id);
    if (record == nullptr) {
        return fail(quillon_defs::diagnostic::COMPONENT_FILE, std::string(quillon_defs::DEF_ID_OUT_OF_RANGE));
    }
    // Checked before the build so that a missing component gets its own message, and so that a
    // successful build below must hold a value.
    if (!record->components.contains("TweenDef")) {
        return fail(PLAY_TWEEN_FILE, fmt::format("def '{}' has no TweenDef component", key));
    }
    auto built =
        quillon_defs::database::resolve_def_component<quillon_render::tween::TweenDef>(database, *id, "TweenDef");
    if (!built) return quillon::unexpected(std::move(built).error());
    // The component is there, so the build gave a value.
    return std::move(**built);
}

}  // namespace

// Returns `entity` on both paths; after a failure nothing has been inserted.
quillon_ecs::Entity play_tween(quillon_ecs::World& world, quillon_ecs::Entity entity, std::string_view key) {
    auto def = tween_def(world, key);
    if (!def) {
        quillon::log::warn("quillon::tween", "play_tween('{}'): {}", key, def.error().to_string());
        return entity;
    }
    std::move(*def).insert_into(world, entity);
    return entity;
}

}  // namespace quillon::tween
