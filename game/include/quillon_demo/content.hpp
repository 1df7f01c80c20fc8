#pragma once
// The content a demo run prepares before it installs anything: the mods in load order with
// their asset folders mounted, the definitions, the render assets, the tile sets, the
// fonts, the translations and the input map with the user's overrides applied. Every
// step's failure ends the preparation with that step's error.

#include <quillon_base/error.hpp>
#include <quillon_base/expected.hpp>
#include <quillon_defs/registry.hpp>
#include <quillon_input/mapping/action_map.hpp>
#include <quillon_localization/localization.hpp>
#include <quillon_mods/ordering.hpp>
#include <quillon_render/assets.hpp>
#include <quillon_render/text.hpp>
#include <quillon_tilemap/set.hpp>
#include <quillon_vfs/vfs.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace quillon_defs::database {
class DefDatabase;
}

namespace quillon_demo {

/// The folder below the mods' asset layers when font files are read, so that a `FontDef`
/// can name a font of the system's Debian packages ("dejavu/DejaVuSans.ttf", from
/// fonts-dejavu-core) that no mod ships; a mod's own file of the same path wins.
inline constexpr std::string_view SYSTEM_FONT_DIR = "/usr/share/fonts/truetype";

/// What the preparation produced, in the order it is used.
struct PreparedContent {
    quillon_mods::ordering::ModSet mods;
    /// The mods' asset folders, later mods on top.
    std::shared_ptr<quillon_vfs::Vfs> assets;
    std::shared_ptr<const quillon_defs::database::DefDatabase> database;
    quillon_render::assets::RenderAssets render_assets;
    quillon_tilemap::set::TileSets tile_sets;
    quillon_render::text::TextSystem text;
    quillon_localization::Localization localization{"en", "en"};
    /// The compiled map with the bindings text applied.
    quillon_input::mapping::ActionMap action_map;
};

/// The inputs of the preparation.
struct ContentSources {
    /// The mods root.
    quillon_vfs::SharedSource root;
    /// The def-component registry of the engine plugins; the demo's types are added.
    quillon_defs::registry::ComponentRegistry registry;
    /// The user's bindings file; empty: no overrides.
    std::string bindings_text;
    /// The folder below the mods' asset layers for font files.
    std::filesystem::path system_fonts = std::filesystem::path(SYSTEM_FONT_DIR);
};

/// Discovers and orders the mods ("Mod order: {}", "Asset override {}: {} -> {}"), mounts
/// their assets, reads "demo.txt" ("demo.txt: {}") when info logging is on, loads the
/// definitions (every diagnostic logged, the first returned; patch conflicts warned),
/// builds the render assets and tile sets, loads the fonts of every `FontDef` ("demo
/// requires a FontDef" without one), the translations and the input map with the
/// overrides ("Input override: {}", "Input binding conflict in '{}': {} / {}").
quillon::Expected<PreparedContent, quillon::BoxedError> prepare_content(ContentSources sources);

}  // namespace quillon_demo
