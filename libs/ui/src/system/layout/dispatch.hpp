#pragma once
// The widget builders' dispatch: one definition node becomes its engine style, its
// `LayoutWidget` and its built children. The containers are built here:
//
//   - `Panel`: its children ("{}.{}" keys, hidden ones counted), the direction, wrap (rows
//     only), the children's cross alignment from the style's `align`, a size bound to the
//     model or from the style;
//   - `ForEach`: one instance of its template per item (item-relative paths rewritten,
//     ids cleared), capped by `max` and by `MAX_REPEATED_ITEMS`;
//   - `Scroll` and `RichText`: a column with 10 more units of right padding for the scroll
//     bar whose content never shrinks;
//   - `Expander` and `Accordion`: section headers and the open bodies.
//
// `Use` and `Slot` nodes are expanded when definitions load; one that reaches layout fails
// it with "template '{}' was not expanded while loading" or "slot '{}' was not expanded
// while loading".

#include "quillon_ui/def/node.hpp"
#include "quillon_ui/system/layout/context.hpp"

#include <optional>
#include <string>

namespace quillon_ui::system::layout {

/// Builds `node` with the builder of its kind (`Responsive` never reaches it).
Built dispatch_node_layout(const def::NodeDef& node, const NodeBuild& build);

/// Builds the child definitions of a container as "{}.{}" of its key and their positions;
/// hidden children are left out, a failing child fails the container.
quillon::Expected<std::vector<LayoutTreeNode>, std::string> build_children(const def::NodeList& children,
                                                                           const NodeBuild& build);

}  // namespace quillon_ui::system::layout
