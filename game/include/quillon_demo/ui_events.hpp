#pragma once
// What the demo does with a UI frame's outcome. The UI never writes the model itself: after
// each frame `apply_ui_events` forwards the frame's flags (or disables the game UI when the
// frame failed) and applies every queued `UiEvent` in order. Actions are dispatched by their
// prefix: "scene:" (scene switching), "audio:" (the audio page), "save:" (slots), "gallery:"
// (the widget gallery), "camera:" (the 2D view), "vp3d:" (the 3D view); any other action
// goes to the scripts' UI action hook. Value events write their value back into the game
// UI's model, after the side effects of a few keys ("saves.autosave", "saves.keep",
// "audio.master", "ui.reduce_motion" and the gallery's keys).
//
//     ui::apply_ui_events(world, outcome);   // once per presented frame, after the UI frame
//
// Log targets: `quillon_demo::ui` for the event log, and the target of the module an action
// names for its unknown names.

#include "quillon_demo/game_ui.hpp"

#include <quillon_ecs/fwd.hpp>
#include <quillon_ui/system/events.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace quillon_demo::ui {

/// The log target of the UI event records.
inline constexpr std::string_view LOG_TARGET = "quillon_demo::ui";

/// Applies one UI frame's outcome. A failure text logs "UI disabled: {}", sets
/// `GameUi::disabled`, clears the pointer and keyboard flags of the controls and the input,
/// and leaves the queued events for a later frame. Flags go to the controls
/// (`pointer_over_ui`), both input states (`keyboard_captured`) and, when it exists, the
/// window state (`pointer_cursor`); then the whole queue of `GameUi` is taken and each event
/// handled in order (`apply_ui_event`). Requires `GameUi`, `Controls` and `Input`.
void apply_ui_events(quillon_ecs::World& world, UiFrameOutcome outcome);

/// Handles one event: logs the purely informative kinds, dispatches actions
/// (`dispatch_ui_action`), runs the key side effects and writes the value into the model.
void apply_ui_event(quillon_ecs::World& world, const quillon_ui::system::UiEvent& event);

/// Dispatches the action `action` of the window `source` by its prefix (see the top of this
/// file), after logging "UI action '{}' from {}".
void dispatch_ui_action(quillon_ecs::World& world, std::string_view source, std::string_view action);

/// The slot a saves-page pick names: the text before the first " - " (the whole text when
/// there is none). None when the pick is absent, not a text or empty.
std::optional<std::string> picked_slot(const quillon_ui::model::UiModel& model);

}  // namespace quillon_demo::ui
