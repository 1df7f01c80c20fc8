/*
 * Spawns a loaded definition by key while the game runs. The path goes from the `Defs` resource to
 * its database, from the key to an id, and from the id to a list of new entities, whose first one
 * is returned as the root. Each stage that fails returns a diagnostic before any later stage
 * touches the world.
 */
#include "quillon/spawn.hpp"

#include "quillon/content.hpp"

#include <quillon_defs/database.hpp>
#include <quillon_save/ids.hpp>

#include <fmt/format.h>

#include <memory>
#include <string>

namespace quillon::content {

using quillon_defs::diagnostic::Diagnostic;
using quillon_defs::diagnostic::SourceLocation;

quillon::Expected<quillon_ecs::Entity, Diagnostic> spawn_def(
    quillon_ecs::World& world, std::string_view key, std::optional<quillon_core::transform::Transform2d> transform) {
    const SourceLocation at = SourceLocation::synthetic("<runtime>", "<spawn>");
    const Defs* loaded = world.get_resource<Defs>();
    if (loaded == nullptr || !loaded->database) {
        return quillon::unexpected(
            Diagnostic(at, "no loaded defs: call load_content/install_content before spawn_def"));
    }
    // The database stays alive while its definitions are spawned, whatever the factories do.
    const std::shared_ptr<const quillon_defs::database::DefDatabase> database = loaded->database;
    const auto id = database->find(key);
    if (!id) return quillon::unexpected(Diagnostic(at, fmt::format("no def '{}' in the loaded set", key)));
    auto spawned = database->spawn(*id, world);
    if (!spawned) return quillon::unexpected(std::move(spawned).error());
    // Relies on a successful spawn giving at least one entity, the root first.
    const quillon_ecs::Entity root = spawned->front();
    // Without a caller's transform, the root keeps what the spawn gave it.
    if (transform) world.insert(root, *transform);
    world.insert(root, FromDef{std::string(key)});
    // Covers the whole spawned list, not only the root.
    for (const quillon_ecs::Entity entity : *spawned) quillon_save::ensure_save_id(world, entity);
    return root;
}

}  // namespace quillon::content
