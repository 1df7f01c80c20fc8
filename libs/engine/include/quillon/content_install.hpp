#pragma once
// `install_content`: a `LoadedContent` (content_load.hpp) moved into the application's
// world as resources: the render assets into the render scene, the text system, the tile
// sets, the input state, the translations, the UI system, the audio system, the shared
// definitions (`Defs` and `DebugDefs`), the loaded mods, the mods' assets and the content
// report; then hot reload's `ContentState` and, with a watch root, the file watcher and the
// system `quillon::reload::poll` (`FrameStart`, set `Late`).

#include "quillon/content_load.hpp"

#include <quillon_base/error.hpp>
#include <quillon_base/expected.hpp>
#include <quillon_core/app.hpp>

namespace quillon::content {

/// The name of the reload system in `FrameStart`.
inline constexpr std::string_view RELOAD_POLL_SYSTEM = "quillon::reload::poll";

/// Installs `content` into `app`. Fails only when the tile sets cannot be built (a text
/// error with the tile error's text; the render assets and the text system are in by then)
/// or the audio system cannot be started or given its buses (the audio error; nothing of
/// it is inserted). Hot reload problems are logged, never returned.
quillon::Expected<void, quillon::BoxedError> install_content(quillon_core::app::App& app, LoadedContent content);

}  // namespace quillon::content
