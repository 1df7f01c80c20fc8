#pragma once
// `ReloadedContent`, the reload in progress: the content loaded afresh beside the running
// one, handed read-only to every reload hook and committed by the reload afterwards; and
// `swap_text_system`, the commit step that renews the fonts of the live text system.

#include <quillon_defs/database.hpp>
#include <quillon_ecs/world.hpp>
#include <quillon_mods/ordering.hpp>
#include <quillon_render/text.hpp>
#include <quillon_vfs/vfs.hpp>

#include <memory>
#include <optional>

namespace quillon::reload {

/// The freshly loaded content of a reload.
struct ReloadedContent {
    /// The mods in their new load order, with the source they were read from.
    quillon_mods::ordering::ModSet mods;
    /// The new mods' asset folders, later mods on top.
    std::shared_ptr<quillon_vfs::Vfs> assets;
    /// The new definition database, shared with whoever keeps it after the commit.
    std::shared_ptr<const quillon_defs::database::DefDatabase> defs;
    /// A text system with the fonts of the new definitions; the commit hands it to
    /// `swap_text_system`.
    std::optional<quillon_render::text::TextSystem> text;
};

/// Renews the fonts of the live text system with those of `fresh`, through the render
/// scene's atlas: with a live `TextSystem`, `TextSystem::replace` (every cached glyph texture
/// released, refusals ignored; the resource itself and the handles others hold to it stay);
/// without one, `fresh` is inserted. False, and `fresh` dropped, when the world has no
/// `RenderScene`.
bool swap_text_system(quillon_ecs::World& world, quillon_render::text::TextSystem fresh);

}  // namespace quillon::reload
