#pragma once
// `apply_reload`: all content loaded again from the mods and swapped in while the game runs.
// Staging builds every new value beside the running ones without changing the world (the
// render assets over a copy of the running atlas, so texture handles held by live sprites
// stay valid); the game's `prepare` hooks may veto; then the audio graph, render assets,
// text system (renewed in place), particle effects, translations, input bindings, UI system
// and the content resources are replaced, the `applied` hooks run, the entities spawned
// from changed definitions are spawned again and the `finished` hooks run. A failure in
// staging or in the `prepare` hooks leaves everything running as it was.

#include <quillon_base/error.hpp>
#include <quillon_base/expected.hpp>
#include <quillon_ecs/fwd.hpp>

#include <string>

namespace quillon::reload {

/// Reloads everything; returns "{} changed, {} added, {} removed definitions; {} entities
/// recreated" (or "...; entities kept" when none was), or the error that ended the reload.
/// Needs `ContentState` and `ReloadHooks` (their absence stops the program); without
/// `Defs` it fails with "reload without a loaded Defs resource".
quillon::Expected<std::string, quillon::BoxedError> apply_reload(quillon_ecs::World& world);

}  // namespace quillon::reload
