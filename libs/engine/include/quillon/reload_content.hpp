#pragma once
// `ReloadedContent`, the reload in progress: the content loaded afresh beside the running
// one, handed read-only to every reload hook and committed by the reload afterwards;
// `DefChanges`, what differs between the running definitions and the new ones; and
// `swap_text_system`, the commit step that renews the fonts of the live text system.

#include "quillon/content.hpp"

#include <quillon_audio/system.hpp>
#include <quillon_defs/database.hpp>
#include <quillon_ecs/fwd.hpp>
#include <quillon_input/mapping/action_map.hpp>
#include <quillon_localization/localization.hpp>
#include <quillon_mods/ordering.hpp>
#include <quillon_render/assets.hpp>
#include <quillon_render/text.hpp>
#include <quillon_ui/system.hpp>
#include <quillon_vfs/vfs.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillon::reload {

/// The definitions a reload adds, removes and changes, by key.
struct DefChanges {
    /// Keys only the new database has, in its order.
    std::vector<std::string> added;
    /// Keys only the old database has, in its order.
    std::vector<std::string> removed;
    /// Keys of both whose definitions differ, in the old database's order.
    std::vector<std::string> changed;
    /// Both hold the same keys at the same positions.
    bool same_order = true;

    /// True when nothing was added, removed or changed.
    bool empty() const { return added.empty() && removed.empty() && changed.empty(); }

    friend bool operator==(const DefChanges&, const DefChanges&) = default;
};

/// Compares two databases: definitions of one key differ when their abstract flags, child
/// lists, component names or component RON texts differ; source positions do not count.
DefChanges diff_defs(const quillon_defs::database::DefDatabase& old_defs,
                     const quillon_defs::database::DefDatabase& new_defs);

/// The freshly loaded content of a reload.
struct ReloadedContent {
    /// The mods in their new load order, with the source they were read from.
    quillon_mods::ordering::ModSet mods;
    /// The new mods' asset folders, later mods on top.
    std::shared_ptr<quillon_vfs::Vfs> assets;
    /// The new definition database, shared with whoever keeps it after the commit.
    std::shared_ptr<const quillon_defs::database::DefDatabase> defs;
    /// What differs from the running definitions.
    DefChanges changes;
    /// The new content report.
    content::ContentReport report;
    /// Render assets built over a copy of the running atlas.
    std::optional<quillon_render::assets::RenderAssets> render_assets;
    /// A text system with the fonts of the new definitions; the commit hands it to
    /// `swap_text_system`.
    std::optional<quillon_render::text::TextSystem> text;
    std::optional<quillon_localization::Localization> localization;
    std::optional<quillon_input::mapping::ActionMap> input_map;
    /// The font family handed to UI loading (the settings' `font_family`, else the first
    /// `FontDef`'s family, else empty).
    std::string ui_font_family;
    /// The new UI system with the running one's state carried over.
    std::optional<quillon_ui::system::UiSystem> ui;
    /// The new sounds and buses; only staged while an audio system runs.
    std::optional<quillon_audio::system::SoundLibrary> audio;
};

/// Renews the fonts of the live text system with those of `fresh`, through the render
/// scene's atlas: with a live `TextSystem`, `TextSystem::replace` (every cached glyph texture
/// released, refusals ignored; the resource itself and the handles others hold to it stay);
/// without one, `fresh` is inserted. False, and `fresh` dropped, when the world has no
/// `RenderScene`.
bool swap_text_system(quillon_ecs::World& world, quillon_render::text::TextSystem fresh);

}  // namespace quillon::reload
