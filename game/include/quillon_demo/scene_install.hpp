#pragma once
// `install`: the scene set into the demo's application. It inserts `DemoState`, looks up
// "core:scene_next", installs the scene state at the run's first scene, gives each of the
// thirteen scenes one entry system (`OnEnter`) and one exit system (`OnExit`), inserts
// `Scenes` and the scenes' own steps (`SceneHooks`), registers the scene console commands
// and the inspector entries, adds the start-up entry of the first scene, then the audio
// page's step (`audio::install_audio`) and the saves' (`saves::install_saves`).

#include "quillon_demo/demo_game.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_core/app.hpp>

#include <cstdint>
#include <string>

namespace quillon_demo::scenes {

/// The name every entry and exit system carries.
inline constexpr std::string_view INSTALL_SYSTEM_NAME = "quillon_demo::scenes::install";

/// Installs the scenes for the run `game` with `mod_count` mods loaded. Fails with "demo
/// requires ActionDef 'core:scene_next'" when the input map lacks the action (nothing
/// after `DemoState` is installed then). A console that refuses the commands is warned
/// about ("state commands not registered: {}"); the installation goes on.
quillon::Expected<void, std::string> install(const DemoGame& game, quillon_core::app::App& app,
                                             std::uint64_t mod_count);

}  // namespace quillon_demo::scenes
