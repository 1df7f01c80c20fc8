#pragma once
// The keyboard input of one UI frame: the text typed, the text-editing keys and the
// navigation commands in order of arrival, and the shift modifier. The caller makes the
// commands from its own keys (the arrow keys on a fresh press); the codes are fixed.

#include <cstdint>
#include <string>
#include <vector>

namespace quillon_ui::system::input {

/// A key that edits the field being typed into.
enum class EditKey : std::uint8_t { Backspace, Delete, Left, Right, Home, End, Enter, Escape, Tab };

/// A keyboard navigation command.
enum class NavCommand : std::uint8_t { Up, Down, Left, Right, Activate, Next, Previous, First, Last };

/// What the keyboard did in one frame.
struct UiKeyboardInput {
    /// The text typed this frame (UTF-8).
    std::string typed{};
    std::vector<EditKey> edit_keys{};
    std::vector<NavCommand> commands{};
    bool shift = false;
};

}  // namespace quillon_ui::system::input
