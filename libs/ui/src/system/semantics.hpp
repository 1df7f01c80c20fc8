#pragma once
// Building the semantic tree of a frame (semantics_tree.hpp) from its laid-out windows.
//
//     build_semantics(system, windows, overlay_record, model);   // replaces semantics_tree
//
// One node per window of the range taking input (from the topmost shown modal window up;
// decorative windows and toasts excluded), below it one node per meaningful laid-out node
// in list order (containers, images, sticks, grids and chevrons give none, nodes scrolled
// wholly out of their clip neither), then the node of an open overlay, then one `Status`
// node per toast. Radio options, tab heads, table rows and tree rows carry their position
// in their set; tab heads and radio options are named by their titles (their layout
// labels), table and tree rows by the texts below them joined with ", ". New toast texts
// and each tenth a progress bar moves to are announced. The tree's storage is reused from
// frame to frame, so an unchanged UI rebuilds it without allocating.

#include "quillon_ui/model.hpp"
#include "quillon_ui/system.hpp"
#include "quillon_ui/system/input/hit.hpp"
#include "quillon_ui/system/overlay_record.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace quillon_ui::system {

/// Rebuilds `system.semantics_tree` from the frame's windows; `overlay` is the overlay
/// record built this frame, if any (it counts only while `system.overlay` is still set).
void build_semantics(UiSystem& system, std::span<const input::OpenWindow> windows, const OverlayRecord* overlay,
                     const model::UiModel& model);

/// Where a node address points in a frame's windows.
struct SemanticsTarget {
    /// Index into the windows.
    std::size_t window = 0;
    /// The node key after the window name and '/'.
    std::string_view key{};
};

/// The window whose name and '/' is the longest prefix of `address` (the later one among
/// equally long names) and the rest as its node key; none when no window name matches.
std::optional<SemanticsTarget> find_semantics_target(std::string_view address,
                                                     std::span<const input::OpenWindow> windows);

/// The tree as text, one line per node, two spaces per depth: "- Role \"label\" [key]"
/// followed by " text=\"...\"", " value=...", " level=", " pos=i/n" and the set states.
std::string semantics_text(const SemanticsTree& tree);

}  // namespace quillon_ui::system
