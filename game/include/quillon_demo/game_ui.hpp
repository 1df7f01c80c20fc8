#pragma once
// `GameUi`: the demo's game UI (resource): the retained UI runtime, the events its frames
// produced, the model its windows bind to and the per-frame state of the presentation step
// (key latches, the frame-rate and slot-list timers, the reduced-motion choice). The scene
// entry publishes the scene choice into the model and opens the scene's window; a world
// without it has no game UI.

#include "quillon_demo/actions.hpp"

#include <quillon_ui/model.hpp>
#include <quillon_ui/system.hpp>
#include <quillon_ui/system/events.hpp>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quillon_demo::ui {

/// The game UI (resource).
struct GameUi {
    static constexpr std::string_view type_path = "quillon_demo::ui::GameUi";
    /// The retained UI runtime: loaded windows and which are open. The presentation step
    /// writes its UI scale and reduced-motion flag every frame.
    quillon_ui::system::UiSystem ui;
    /// Events produced by UI frames and not yet handled.
    std::vector<quillon_ui::system::UiEvent> events;
    /// The values the UI binds to, keyed by dotted path.
    quillon_ui::model::UiModel model;
    /// The action that toggles the statistics window ("core:ui_stats_toggle").
    ActionId stats_toggle_action{};
    /// The pointer position of the last presented frame; none while no position is known.
    /// The gallery's popup opens there.
    std::optional<std::array<float, 2>> pointer_snapshot;
    /// Seconds of frame time since the save-slot list was last read; the first frame reads it.
    float slot_list_timer = std::numeric_limits<float>::max();
    /// Frame time and frames accumulated for the frame-rate text.
    float fps_seconds = 0.0f;
    std::uint32_t fps_frames = 0;
    /// ArrowLeft, ArrowRight, ArrowUp, ArrowDown, Home and End held at the last frame.
    std::array<bool, 6> nav_key_latch{};
    /// Set after a UI frame failed; the game UI is then skipped until a reload clears it.
    bool disabled = false;
    /// F4 held at the last frame.
    bool reduce_motion_key_latch = false;
    /// The user's reduced-motion choice: none (the construction value), on or off.
    std::optional<bool> reduce_motion_override;
};

/// The three flags a successful UI frame reports, in its order.
struct UiFrameFlags {
    /// A text field takes typed text: key bindings are not evaluated meanwhile.
    bool text_input = false;
    /// The pointer is over the UI.
    bool pointer_over_ui = false;
    /// The UI wants the pointing-hand cursor.
    bool hand_cursor = false;
};

/// What one UI frame left for the event handling: its flags, or the error of a failed frame.
using UiFrameOutcome = std::variant<UiFrameFlags, std::string>;

}  // namespace quillon_demo::ui
