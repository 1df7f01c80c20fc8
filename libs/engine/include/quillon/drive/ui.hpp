#pragma once
// The UI frame driver: once per presented frame it gathers the frame's input, runs one UI
// frame over the `UiSystem` resource, writes the value changes the UI reports into the
// `UiModel`, publishes the events in `UiEvents`, tells the input mapping and the window
// whether the UI holds the keyboard or wants the pointing-hand cursor, and logs the model
// bindings the UI did not find. The first failing frame switches the UI off ("UI disabled:
// {}") until game code clears `UiDriver::disabled`.
//
//     app.add_frame_driver(quillon::drive::ui::drive_ui);   // the UI plugin does this
//
// `make_ui_access` is what a game installs for the automation agent: the semantic tree of
// the last UI frame, and requests queued for the next one.
//
// A game that keeps its UI system inside a resource of its own (and runs its frames itself
// with `gather_ui_input` and `run_ui_frame_in`) installs a `UiHome` naming that place: the
// driver then leaves the UI alone, while the agent's access and a hot reload (which carries
// the runtime state over and puts the reloaded system there) reach it through
// `find_ui_system`.

#include "quillon/agent/ui_access.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_ecs/fwd.hpp>
#include <quillon_ui/model.hpp>
#include <quillon_ui/system/events.hpp>
#include <quillon_ui/system/frame.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_render {
class RenderScene;
}

namespace quillon_input::state {
class Input;
}

namespace quillon::drive::ui {

/// What was held at the last UI frame, in this order: the keys ArrowLeft, ArrowRight,
/// ArrowUp, ArrowDown, Home, End, Enter, NumpadEnter, Space, Backspace, Delete, Tab, Escape,
/// then the gamepad buttons (on any pad) DPadLeft, DPadRight, DPadUp, DPadDown, South, East.
using HeldNavKeys = std::array<bool, 19>;

/// The driver's state.
struct UiDriver {
    static constexpr std::string_view type_path = "quillon::drive::ui::UiDriver";
    /// Set when a UI frame failed; the driver then does nothing.
    bool disabled = false;
    /// The keys and gamepad buttons of `HeldNavKeys` held at the last UI frame.
    HeldNavKeys prev_keys{};
    /// Copied into the UI system every frame (unset as false): transitions end at once.
    std::optional<bool> reduce_motion{};
};

/// Where a game keeps its UI system when not as the `UiSystem` resource (resource). Both
/// functions return null while the game has none.
struct UiHome {
    static constexpr std::string_view type_path = "quillon::drive::ui::UiHome";
    const quillon_ui::system::UiSystem* (*find)(const quillon_ecs::World&) = nullptr;
    /// Marks the holding resource changed.
    quillon_ui::system::UiSystem* (*find_mut)(quillon_ecs::World&) = nullptr;
};

/// The world's UI system: the one `UiHome` names when installed, else the `UiSystem`
/// resource; null when there is none.
const quillon_ui::system::UiSystem* find_ui_system(const quillon_ecs::World& world);
quillon_ui::system::UiSystem* find_ui_system_mut(quillon_ecs::World& world);

/// The events and flags of the last UI frame.
struct UiEvents {
    static constexpr std::string_view type_path = "quillon::drive::ui::UiEvents";
    std::vector<quillon_ui::system::UiEvent> events{};
    /// The UI takes typed text: key bindings are not evaluated meanwhile.
    bool keyboard_captured = false;
    /// A node holds the focus: the UI claims its navigation keys (`UiKeyClaim::focus`).
    bool keyboard_focus = false;
    /// A window that Escape closes is open: the UI claims Escape (`UiKeyClaim::leave`).
    bool escape_closes = false;
    /// The pointer is over the UI.
    bool ui_active = false;
    bool hand_cursor = false;
};

/// A `UiKey`: the edit keys of a frame.
enum class UiKey : std::uint8_t { Backspace, Delete, Left, Right, Home, End, Enter, Escape, Tab };
/// A `UiNav`: the navigation commands the driver makes from the arrow keys and from Tab
/// (Next; Previous with Shift), and the activation it makes from Enter, Space and a
/// gamepad's South button (the codes are the UI's `NavCommand`s).
enum class UiNav : std::uint8_t { Up, Down, Left, Right, Activate, Next, Previous };

/// One touch point in pixels.
struct UiTouch {
    std::uint64_t id = 0;
    float x = 0.0f;
    float y = 0.0f;
    std::uint8_t state = 0;
};

/// The input of one UI frame as the driver gathers it.
struct UiInputFrame {
    std::vector<UiTouch> touches{};
    /// Printable characters typed this frame.
    std::string text{};
    std::vector<UiKey> keys{};
    std::vector<UiNav> nav{};
    bool shift = false;
    std::optional<std::array<float, 2>> pointer{};
    float wheel = 0.0f;
    bool pointer_down = false;
    /// The left button went down, and went up, during the frame: a click shorter than a
    /// frame is up again when the frame is read and is still one click.
    bool pointer_went_down = false;
    bool pointer_went_up = false;
    /// The virtual resolution's integer scale while one is active.
    std::optional<float> pixel_scale{};
    float width = 960.0f;
    float height = 540.0f;
    float scale_factor = 1.0f;
    float delta = 0.0f;
};

/// Splits typed characters into text and edit keys: Backspace, Tab, line feed and carriage
/// return (Enter), Escape and U+007F (Delete) become keys, other control characters are
/// dropped, the rest is appended to `frame.text`.
void decode_typed_text(std::string_view typed, UiInputFrame& frame);

/// The input of this frame from the world: the viewport (a virtual resolution in a mode
/// other than 0 and 2, else the window, else 960 × 540), the `Input` resource's touches,
/// pointer, wheel, button, shift and typed text, and what of `HeldNavKeys` went down since
/// the last UI frame (`held` is updated), and the frame time.
///
/// Presses are read from the frame's edges as well as from what is held: a key, button or
/// touch pressed and released between two frames counts once. A touch that began and ended
/// within the frame comes as a began point (where it began) followed by its ended point.
///
/// A press of ArrowLeft, ArrowRight, Home or End is an edit key, and so is one of Enter,
/// NumpadEnter, Backspace, Delete or Tab that typed no control character of its own. A
/// press of an arrow key or a D-pad button is a navigation command, of Tab Next (Previous
/// with Shift held), of Enter, NumpadEnter, Space or South an activation and of Escape or
/// East an Escape key, each only while the UI
/// claims it (`claim_ui_keys`) or no binding of the active input contexts reads it: a key
/// the game uses goes to the game until a node of the UI holds the focus.
UiInputFrame gather_ui_input(const quillon_ecs::World& world, HeldNavKeys& held);

/// What the UI takes from the game's bindings after its frame.
struct UiKeyClaim {
    /// A field takes typed text: every key.
    bool text_input = false;
    /// A node holds the focus or an overlay is open: the keys and buttons that navigate,
    /// activate and leave (the arrows, Tab, Enter, NumpadEnter, Space and Escape, the D-pad,
    /// South and East).
    bool focus = false;
    /// The arrows and the D-pad also while nothing is focused, so that they reach the UI's
    /// first node: for a screen whose game does not use them.
    bool navigation = false;
    /// Escape and the gamepad's East: a window they close is open, whether or not a node
    /// in it holds the focus.
    bool leave = false;
};

/// Tells the input mapping what the UI takes, in both input states, so that the game
/// bindings of those keys wait until the UI lets them go. A key or button the UI took
/// (every key while it took typed text) stays taken while it is held: the Escape that ends
/// the focus does not open the game's menu when the claim ends.
void claim_ui_keys(quillon_input::state::Input& input, UiKeyClaim claim);

/// `gather_ui_input` with the driver's held keys.
inline UiInputFrame gather_ui_input(const quillon_ecs::World& world, UiDriver& driver) {
    return gather_ui_input(world, driver.prev_keys);
}

/// The UI scale a frame uses from the world's `UiScale` (1 without one or for a factor
/// that is not finite; else clamped to 0.5..4).
float frame_ui_scale(const quillon_ecs::World& world);

/// Runs one UI frame of `system` over `model` and `scene`: takes the translations (when
/// present) and `TextSystem` (a fresh one when absent) out of the world for the call, starts
/// the text system's frame and runs the frame with `frame`'s input; both go back
/// afterwards, also on an error. The scene's UI lists are painted into, not emptied.
quillon::Expected<quillon_ui::system::UiFrameOutput, std::string> run_ui_frame_in(
    quillon_ecs::World& world, quillon_ui::system::UiSystem& system, const quillon_ui::model::UiModel& model,
    quillon_render::RenderScene& scene, const UiInputFrame& frame);

/// Takes `UiSystem` and `RenderScene` out of the world for the call, empties the scene's
/// two UI lists and runs `run_ui_frame_in` over them and the `UiModel` resource (inserted
/// when absent); everything goes back afterwards, also on an error. Needs `UiSystem` and
/// `RenderScene` in the world.
quillon::Expected<quillon_ui::system::UiFrameOutput, std::string> run_scoped_ui_frame(quillon_ecs::World& world,
                                                                                      UiInputFrame& frame);

/// The frame driver: drives the `UiSystem` resource; nothing while a `UiHome` is installed.
void drive_ui(quillon_ecs::World& world);

/// What the agent's snapshot gives before the UI system's first frame.
enum class BeforeFirstFrame : std::uint8_t {
    /// No snapshot (the agent answers that the UI produced no semantics yet).
    NoSnapshot,
    /// An empty tree: the UI exists and shows nothing yet.
    EmptyTree,
};

/// The agent's view of the UI through `find_ui_system`: the semantic tree of the last frame
/// (before the first: as `before`; none without a UI system), and requests queued into it
/// (dropped without one).
agent::UiAccess make_ui_access(BeforeFirstFrame before = BeforeFirstFrame::NoSnapshot);

/// The agent's snapshot of a UI semantic tree.
agent::UiSemantics agent_semantics(const quillon_ui::system::SemanticsTree& tree);

}  // namespace quillon::drive::ui
