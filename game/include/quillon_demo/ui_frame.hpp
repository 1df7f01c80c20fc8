#pragma once
// The demo's presentation step, once per presented frame with the render scene taken out of
// the world: `update_game_ui` empties the scene's UI and debug line lists, draws the
// current scene's overlay and the world overlays (grid, name labels, selection), drives
// the 3D viewport in the mesh3d scene (the 2D scenes' viewport is the stage below the top
// bar, stage_view.hpp), and then runs the game UI: the model refreshed from
// the world, the UI scale and reduced-motion setting applied, this frame's keyboard, text
// and pointer input handed to one UI frame of `GameUi`'s system, the missing bindings
// logged, and the frame's outcome and events handed to the event handling.
//
// The game UI part shares the engine UI driver's input gathering and frame path
// (quillon/drive/ui.hpp); it keeps its own key latches and reduced-motion choice in
// `GameUi`. After a failed UI frame (which the event handling turns into `disabled`) the
// game UI part is skipped until a hot reload clears the flag; the overlays still draw.

#include "quillon_demo/game_ui.hpp"

#include <quillon_ecs/fwd.hpp>
#include <quillon_input/mapping/vocabulary.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace quillon_render {
class RenderScene;
}

namespace quillon_demo::ui {

/// The key that steps the reduced-motion choice (F4).
inline constexpr auto REDUCE_MOTION_KEY = quillon_input::mapping::Key::F4;

/// The reduced-motion choice after one run of the step with F4 `held`: on a press (held
/// now, not at the last run) none becomes on, on becomes off and off becomes none, logged as
/// "UI reduced motion: {}" (None, Some(true), Some(false); info, `quillon_demo::ui`); the
/// latch then follows `held`. Returns whether reduced motion is on.
bool step_reduce_motion(GameUi& game_ui, bool held);

/// The text of a reduced-motion choice in the log line: "None", "Some(true)", "Some(false)".
std::string reduce_motion_text(std::optional<bool> choice);

/// This frame's input for the game UI (the engine driver's `gather_ui_input`): the surface
/// (the window, else 960 × 540 at 1), the touches, the pointer (also stored as
/// `pointer_snapshot`), wheel and primary button, shift, the typed text split into text
/// and edit keys, the arrow, Home and End keys that went down since the last frame (the
/// latches in `game_ui` follow), and the frame time. The UI keeps its own scale over the
/// pixel frame of a virtual resolution: it is laid out over the window in window pixels,
/// the pointer and touches (which the input maps onto the pixel frame) mapped back.
quillon::drive::ui::UiInputFrame game_ui_input(const quillon_ecs::World& world, GameUi& game_ui);

/// The game UI's frame without the model refresh and the event handling: the UI scale from
/// `UiScale`, the F4 choice into the UI system and "ui.reduce_motion", this frame's input
/// (surface, keys, text, pointer, touches, frame time; the pointer also into
/// `pointer_snapshot`), then one UI frame of `GameUi`'s system with `GameUi`,
/// `Localization` and `TextSystem` taken out of the world; the missing bindings are logged
/// ("UI binding '{}' is missing from the model", warn) and a successful frame's events
/// appended to `GameUi::events`; then every key a translation was missing for since the last
/// frame, once per run ("translation '{}' is missing in {}" with the locales, warn). Requires `GameUi`, `Input`, `FrameTime`, `Localization`
/// and `TextSystem` (the missing-resource stop otherwise).
UiFrameOutcome run_game_ui_frame(quillon_ecs::World& world, quillon_render::RenderScene& scene);

/// The presentation step (see the top of this file) over the world and the render scene
/// taken out of it; `frames` (the frames rendered so far) drives the 3D scene's spin.
/// Requires `GameUi` and the scene state, and for the game UI part what
/// `refresh_ui_model`, `run_game_ui_frame` and `apply_ui_events` require.
void update_game_ui(std::uint64_t frames, quillon_ecs::World& world, quillon_render::RenderScene& scene);

}  // namespace quillon_demo::ui
