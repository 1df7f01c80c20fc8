#pragma once
// Item instancing: repeated widgets (for-each items, table cells, tree rows) show one copy
// of a template node per item, with the template's item-relative model paths bound to that
// item and its ids cleared (the copies would otherwise share keys).
//
//     NodeDef row = instantiate_item(table.row[0], "inventory.slots", 3);
//     // "@.name" now reads "inventory.slots.3.name"; a button's "use:{i}" is "use:3"
//
// The walk visits every model path of the node and of the nodes below it: the common
// `visible`, `state` and `enabled` paths, each kind's own paths, and the paths of `Bind`
// and `Format` text sources (literal and translated texts stay as written). It does not
// enter the row templates of tables and tree views, which those widgets instance per row
// with their own items path. Names (styles, textures, ids of options and tabs, templates)
// are never rewritten.

#include "quillon_ui/def/node.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillon_ui::system {

/// Changes one model path in place.
using PathRewrite = std::function<void(std::string& path)>;

/// Walks `node` and everything below it: `rewrite` for every model path, every `id` unset
/// when `clear_ids` is set, and with an `index_text` every "{i}" in a button's `action`
/// replaced by it.
void substitute_item_index(def::NodeDef& node, const PathRewrite& rewrite, bool clear_ids,
                           std::optional<std::string_view> index_text);

/// The item rule: a path beginning with "@." becomes "{items}.{index}.{rest}"; other paths
/// stay.
void rewrite_item_path(std::string& path, std::string_view items, std::string_view index_text);

/// The toast rule: a path that is not empty and does not begin with "@." becomes
/// "{prefix}.{path}".
void rewrite_toast_path(std::string& path, std::string_view prefix);

/// A copy of `template_node` bound to item `index` of `items`, its ids cleared.
def::NodeDef instantiate_item(const def::NodeDef& template_node, std::string_view items, std::uint64_t index);

}  // namespace quillon_ui::system
