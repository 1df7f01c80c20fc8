#pragma once
// The demo's part in a hot reload. The engine reloads the definitions, assets, translations
// and input; what the demo derives from them follows through four hooks in the engine's
// `quillon::reload::ReloadHooks`:
// - prepare (may refuse the reload): the content preview, the script set and the game
//   clock settings built from the new content, the settings checked against the running
//   clock; nothing in the world changes;
// - apply: the prepared values swapped in (preview, scripts, clock settings), the text
//   UI's font family taken from the new content with its cache emptied, and the game UI
//   switched on again after a failed frame (the engine has by then put the reloaded UI
//   system into `GameUi`, with the running windows' state carried over);
// - respawn: the scenes' `spawn_scene` in place of the engine's own recreation;
// - finish: the scripts' `ModsReloaded` hook.

#include "quillon_demo/content_preview.hpp"

#include <quillon/reload_content.hpp>
#include <quillon_base/error.hpp>
#include <quillon_base/expected.hpp>
#include <quillon_core/game_clock.hpp>
#include <quillon_ecs/fwd.hpp>
#include <quillon_script/scripts.hpp>

namespace quillon_demo {

/// What the prepare hook builds from the reloaded content for the apply hook.
struct PreparedReload {
    content::ContentPreview preview;
    quillon_script::scripts::LoadedScripts scripts;
    quillon_core::game_clock::GameClockConfig clock;
};

/// Builds the `PreparedReload` of `reloaded`, in order: the preview (from a copy of the
/// simulation generator, which does not advance), the scripts, the clock settings, then the
/// running clock's `check_reconfigure` (its message as the clock configuration error). The
/// first failure is returned. Requires `SimulationRng` and `GameClock`.
quillon::Expected<PreparedReload, quillon::BoxedError> prepare_demo_reload(
    const quillon_ecs::World& world, const quillon::reload::ReloadedContent& reloaded);

/// Swaps `prepared` in: the preview as `ContentPreview`, the scripts into the script host,
/// the clock settings into the clock (a refusal now is logged as "clock reconfigure after
/// validation failed: {}" and keeps the old settings).
void apply_demo_reload(quillon_ecs::World& world, PreparedReload prepared);

/// Sets the text UI's font family to the reloaded content's UI font family and empties its
/// cache. Requires `TextUi`.
void refresh_text_ui(quillon_ecs::World& world, const quillon::reload::ReloadedContent& reloaded);

/// Clears `GameUi::disabled` (nothing without `GameUi`): the reloaded UI gets its chance.
void resume_game_ui(quillon_ecs::World& world);

/// Adds the demo's prepare, apply and finish hooks to the world's `ReloadHooks` (which
/// must exist) and sets its respawn to `scenes::spawn_scene`: the prepare hook keeps its
/// `PreparedReload` for the apply hook of the same reload.
void register_reload_hooks(quillon_ecs::World& world);

}  // namespace quillon_demo
