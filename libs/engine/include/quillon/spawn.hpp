#pragma once
// `spawn_def`: a loaded definition and its children into the world by key. The root entity
// gets `FromDef` with the key; every spawned entity gets a stable save identity, so saves
// keep definition-spawned entities and loads do not spawn them twice.
//
//     auto root = quillon::content::spawn_def(world, "demo:player", Transform2d::from_xy(4, 2));
//     if (!root) log_warning(root.error().to_string());

#include <quillon_base/expected.hpp>
#include <quillon_core/transform.hpp>
#include <quillon_defs/diagnostic.hpp>
#include <quillon_ecs/entity.hpp>
#include <quillon_ecs/fwd.hpp>

#include <optional>
#include <string_view>

namespace quillon::content {

/// Spawns the definition `key` of the world's `Defs` with its children; returns the root.
/// With `transform`, it replaces the definition's own `Transform2d` on the root. Fails with
/// "no loaded defs: call load_content/install_content before spawn_def" without `Defs`,
/// "no def '{}' in the loaded set" for an unknown key (both at "<runtime>", "<spawn>"), or
/// the database's spawn diagnostic (entities made before it stay).
quillon::Expected<quillon_ecs::Entity, quillon_defs::diagnostic::Diagnostic> spawn_def(
    quillon_ecs::World& world, std::string_view key,
    std::optional<quillon_core::transform::Transform2d> transform = {});

}  // namespace quillon::content
