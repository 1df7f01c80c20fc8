#pragma once
// Finds the texts of laid-out windows that are wider than the room their nodes give them;
// `text_overflows` (frame.hpp) runs it over the last frame's windows.

#include "quillon_ui/system/frame.hpp"
#include "quillon_ui/system/input/hit.hpp"

#include <span>
#include <vector>

namespace quillon_ui::system {

/// The overflows of `windows`, in window and node order.
std::vector<TextOverflow> find_text_overflows(std::span<const input::OpenWindow> windows);

}  // namespace quillon_ui::system
