#pragma once
// What the frame keeps between frames per window and per scroll container, and layout
// reads: a window's user-set size and move offset, and the geometry of every scroll
// container of the last frame, with the virtual row window of a table or tree body.

#include "quillon_ui/system/rect.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillon_ui::system {

/// A window the user has moved or resized.
struct WindowGeometry {
    /// The size set by resizing (width, height), or none.
    std::optional<std::array<float, 2>> size{};
    /// The move offset.
    float dx = 0.0f;
    float dy = 0.0f;
    friend bool operator==(const WindowGeometry&, const WindowGeometry&) = default;
};

/// The rows of a virtual table or tree body that are laid out.
struct VirtualRows {
    /// Number of items.
    std::uint64_t count = 0;
    /// First laid-out row, and the index after the last one.
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    /// Height used for one row (at least 1), and the space between rows.
    float row_extent = 1.0f;
    float gap = 0.0f;
    friend bool operator==(const VirtualRows&, const VirtualRows&) = default;
};

/// One scroll container of the last frame.
struct ScrollArea {
    std::optional<VirtualRows> virtual_rows{};
    /// The container's rect.
    Rect viewport{};
    float content_height = 0.0f;
    /// The container style's padding.
    float padding = 0.0f;
    friend bool operator==(const ScrollArea&, const ScrollArea&) = default;
};

/// The scrollbar thumb being dragged: the container's scroll key and where in the thumb it
/// was grabbed.
struct ScrollbarDrag {
    std::string key{};
    float grab = 0.0f;
    friend bool operator==(const ScrollbarDrag&, const ScrollbarDrag&) = default;
};

/// The last announced tenth of a progress bar, and whether the bar was seen this frame.
struct ProgressStep {
    std::uint32_t step = 0;
    bool seen = false;
    friend bool operator==(const ProgressStep&, const ProgressStep&) = default;
};

/// One visible laid-out node (or overlay part) of the last frame.
struct UiElement {
    /// The node's key.
    std::string key{};
    std::optional<std::string> label{};
    /// A button's action.
    std::optional<std::string> action{};
    /// The kind's name ("button", "slider", ...; overlay parts "option", "date-day", ...).
    std::string_view kind{};
    /// Its rect cut by its clip.
    Rect rect{};
    friend bool operator==(const UiElement&, const UiElement&) = default;
};

}  // namespace quillon_ui::system
