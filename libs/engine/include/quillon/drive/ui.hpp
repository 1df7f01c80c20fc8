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

#include "quillon/agent/ui_access.hpp"

#include <quillon_ecs/world.hpp>
#include <quillon_ui/system/events.hpp>
#include <quillon_ui/system/frame.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::drive::ui {

/// The driver's state.
struct UiDriver {
    static constexpr std::string_view type_path = "quillon::drive::ui::UiDriver";
    /// Set when a UI frame failed; the driver then does nothing.
    bool disabled = false;
    /// ArrowLeft, ArrowRight, ArrowUp, ArrowDown, Home, End held at the last UI frame.
    std::array<bool, 6> prev_keys{};
    /// Copied into the UI system every frame (unset as false): transitions end at once.
    std::optional<bool> reduce_motion{};
};

/// The events and flags of the last UI frame.
struct UiEvents {
    static constexpr std::string_view type_path = "quillon::drive::ui::UiEvents";
    std::vector<quillon_ui::system::UiEvent> events{};
    /// The UI takes typed text: key bindings are not evaluated meanwhile.
    bool keyboard_captured = false;
    /// The pointer is over the UI.
    bool ui_active = false;
    bool hand_cursor = false;
};

/// A `UiKey`: the edit keys of a frame.
enum class UiKey : std::uint8_t { Backspace, Delete, Left, Right, Home, End, Enter, Escape, Tab };
/// A `UiNav`: the navigation commands the driver makes from the arrow keys.
enum class UiNav : std::uint8_t { Up, Down, Left, Right };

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
/// pointer, wheel, button, shift and typed text, and the arrow, Home and End keys that went
/// down since the last UI frame (as edit keys and navigation), and the frame time.
UiInputFrame gather_ui_input(const quillon_ecs::World& world, UiDriver& driver);

/// Takes `UiSystem`, the translations (when present), `TextSystem` and `RenderScene` out of
/// the world for the call, empties the scene's two UI lists, starts the text system's frame
/// and runs one UI frame; everything goes back afterwards, also on an error. Needs
/// `UiSystem` and `RenderScene` in the world.
quillon::Expected<quillon_ui::system::UiFrameOutput, std::string> run_scoped_ui_frame(quillon_ecs::World& world,
                                                                                      UiInputFrame& frame);

/// The frame driver.
void drive_ui(quillon_ecs::World& world);

/// The agent's view of the UI: the semantic tree of the last frame of the world's
/// `UiSystem` (none before its first frame or without one), and requests queued into it.
agent::UiAccess make_ui_access();

/// The agent's snapshot of a UI semantic tree.
agent::UiSemantics agent_semantics(const quillon_ui::system::SemanticsTree& tree);

}  // namespace quillon::drive::ui
