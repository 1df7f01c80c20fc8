#pragma once
// `Table` and `TreeView`: one row per item of a model collection, each built from the row
// template instanced for its item ("@." paths read that item).
//
// A table is a header row "{}.head" of column titles "{}.head.{}" and a body "{}.body" of
// rows "{}.body.{i}" whose cells "{}.body.{i}.{j}" line up with the titles. A tree view is a
// body of rows indented by their depth, each with a chevron "{}.chevron", an optional icon
// "{}.icon" and its content "{}.0"; per row the model holds "{items}.{i}.depth",
// ".has_children", ".expanded" and ".icon".
//
// With `max_height` the body scrolls and is virtual: only the rows in view, one viewport
// above and below and one more row are laid out, whatever the item count, behind a spacer
// that stands for the rows above; the frame measures the laid-out rows and the next frame
// uses that row extent. Without it every row is laid out, at most `MAX_REPEATED_ITEMS`.
// Rows take the state "selected" (the row at the `selected` index) or "odd".

#include "quillon_ui/def/widgets.hpp"
#include "quillon_ui/system/layout/context.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace quillon_ui::system::layout {

/// The rows of a virtual body to lay out: none for no items. `scroll_key` finds the stored
/// offset and the row extent measured in an earlier frame; `viewport` is the body's inner
/// height, `estimate` the row height to assume before a measurement, `gap` the row gap.
std::optional<VirtualRows> visible_row_window(std::string_view scroll_key, std::uint64_t count,
                                              const ScrollOffsets& offsets, const ScrollAreas& areas, float viewport,
                                              float estimate, float gap);

/// With no items and an `empty` text, the label row "{body}.0" appended to `rows`.
quillon::Expected<void, std::string> layout_empty_row(std::uint64_t count, const std::optional<def::TextSource>& empty,
                                                      std::string_view body_key, const LayoutContext& context,
                                                      quillon_layout::LayoutTree& engine,
                                                      std::vector<LayoutTreeNode>& rows);

Built layout_table(const def::Table& table, const NodeBuild& build);
Built layout_tree_view(const def::TreeView& tree, const NodeBuild& build);

}  // namespace quillon_ui::system::layout
