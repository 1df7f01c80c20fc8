#pragma once
// What the frame keeps between frames per window and per scroll container, and layout
// reads: a window's user-set size and move offset, and the geometry of every scroll
// container of the last frame, with the virtual row window of a table or tree body.

#include "quillon_ui/system/rect.hpp"

#include <array>
#include <cstdint>
#include <optional>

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

}  // namespace quillon_ui::system
