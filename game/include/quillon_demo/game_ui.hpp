#pragma once
// `GameUi`: the demo's game UI (resource): the retained UI runtime, the events its frames
// produced, the model its windows bind to and the per-frame state of the presentation step
// (key latches, the frame-rate and slot-list timers, the reduced-motion choice). The scene
// entry publishes the scene choice into the model and opens the scene's window; a world
// without it has no game UI.
//
// `build_game_ui_model` makes it at start-up: the UI system the engine's content
// installation loaded moves into `GameUi` (so the engine's own UI driver draws nothing), and
// a `UiHome` tells the agent and the hot reload where it now lives; a reload hands the
// reloaded system over in place.

#include "quillon_demo/actions.hpp"

#include <quillon/agent/ui_access.hpp>
#include <quillon/content.hpp>
#include <quillon/drive/ui.hpp>
#include <quillon_base/expected.hpp>
#include <quillon_ecs/fwd.hpp>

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
    /// The navigation keys and gamepad buttons held at the last frame.
    quillon::drive::ui::HeldNavKeys nav_key_latch{};
    /// Set after a UI frame failed; the game UI is then skipped until a reload clears it.
    bool disabled = false;
    /// The menu window was opened for the open menu (game_menu.hpp).
    bool menu_shown = false;
    /// F4 held at the last frame.
    bool reduce_motion_key_latch = false;
    /// The user's reduced-motion choice: none (the construction value), on or off.
    std::optional<bool> reduce_motion_override;
};

/// The model the game UI starts with: the 77 keys every page binds to, in their fixed
/// order (each write stores a new key, so its revision is 77).
quillon_ui::model::UiModel initial_ui_model();

/// Where the game UI's system lives: `GameUi::ui` (null without `GameUi`).
quillon::drive::ui::UiHome game_ui_home();

/// The agent's view of the game UI: the semantic tree of `GameUi`'s system (an empty tree
/// before its first frame, none without `GameUi`), and requests queued into it (dropped
/// without `GameUi`).
quillon::agent::UiAccess game_ui_access();

/// Builds the game UI: the UI system (the one the content installation loaded, taken out of
/// the world; else `load_ui_defs` over `defs` with `TextUi`'s font family and the render
/// scene's assets, its error returned unchanged), the id of "core:ui_stats_toggle" ("demo
/// requires ActionDef 'core:ui_stats_toggle'" without it), then inserts `UiScale` 1.0,
/// `GameUi` with `initial_ui_model()`, `game_ui_home()` and `game_ui_access()`. Requires
/// `TextUi`, `RenderScene` and `Input`.
quillon::Expected<void, std::string> build_game_ui_model(quillon_ecs::World& world, const quillon::content::Defs& defs);

/// The system `quillon_demo::ui::tick`: a press of the statistics action opens the window
/// "core:ui_stats" when closed and closes it when open. Requires `Input` and `GameUi`.
void tick(quillon_ecs::World& world);

/// The flags a successful UI frame reports, in its order.
struct UiFrameFlags {
    /// A text field takes typed text: key bindings are not evaluated meanwhile.
    bool text_input = false;
    /// A node holds keyboard focus: the UI's navigation keys do not reach their bindings.
    bool keyboard_focus = false;
    /// A window that Escape closes is open: Escape does not reach its bindings.
    bool escape_closes = false;
    /// The pointer is over the UI.
    bool pointer_over_ui = false;
    /// The UI wants the pointing-hand cursor.
    bool hand_cursor = false;
};

/// What one UI frame left for the event handling: its flags, or the error of a failed frame.
using UiFrameOutcome = std::variant<UiFrameFlags, std::string>;

}  // namespace quillon_demo::ui
