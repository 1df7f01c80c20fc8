#pragma once
// The demo's content goes through the engine's loader (quillon/content_load.hpp), the same
// path at start-up and on every hot reload. What is the demo's own is the setup it hands
// that loader (the mods root, its definition types, the user's bindings text, the system
// font folder, the watch root) and the start-up report it writes around the load.

#include "quillon_demo/demo_game.hpp"

#include <quillon/content_load.hpp>
#include <quillon_base/error.hpp>
#include <quillon_base/expected.hpp>

#include <cstdint>
#include <string_view>

namespace quillon_demo {

/// The folder below the mods' asset layers when font files are read, so that a `FontDef`
/// can name a font of the system's Debian packages ("dejavu/DejaVuSans.ttf", from
/// fonts-dejavu-core) that no mod ships; a mod's own file of the same path wins.
inline constexpr std::string_view SYSTEM_FONT_DIR = "/usr/share/fonts/truetype";

/// The largest "demo.txt" read: its text is one line of the start-up report.
inline constexpr std::uint64_t MAX_DEMO_TEXT_BYTES = 64 * 1024;

/// The engine's content setup for `game`: every mod below its root, the demo's definition
/// types, the bindings text (none when empty), `SYSTEM_FONT_DIR` below the mods' fonts and
/// the watch root of `--hot-reload`.
quillon::content::ReloadSetup demo_content_setup(const DemoGame& game);

/// Loads the content of `game` with the engine's loader over `engine_registry` (the
/// engine plugins' registry of the app being built), every record under the target
/// "quillon_demo" (all definition diagnostics logged, the first returned), then writes the
/// demo's start-up report: "Mod order: {}", "Asset override {}: {} -> {}", "demo.txt: {}"
/// (only when info logging is on; a missing file, or one over `MAX_DEMO_TEXT_BYTES`, is
/// the VFS error) and, target
/// "quillon_demo::text", "Translation override {} [{}]: {} -> {}". Without any `FontDef`
/// the load fails with "demo requires a FontDef".
quillon::Expected<quillon::content::LoadedContent, quillon::BoxedError> load_demo_content(
    const DemoGame& game, quillon_defs::registry::ComponentRegistry engine_registry);

}  // namespace quillon_demo
