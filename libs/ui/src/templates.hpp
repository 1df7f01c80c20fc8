#pragma once
// Template expansion: every `Use` node of a tree is replaced by a finished copy of its
// template's root, with the parameters substituted ("$name" becomes the argument, "$$" a
// single "$"), the slots filled with the nodes the `Use` provides (an unfilled declared
// slot becomes an empty panel), nested `Use` nodes expanded and, when the `Use` has a
// non-empty id, every non-empty node id prefixed with it and a full stop.
//
//     std::vector<std::string> stack, messages;
//     expand_templates(root, templates, stack, messages);   // messages empty: success
//
// Problems never stop the walk: each adds a message and the `Use` (or stray `Slot`) that
// caused it becomes an empty panel. At most `MAX_TEMPLATE_NESTING` templates nest, and one
// expansion creates at most `MAX_EXPANDED_NODES` nodes, so no definition expands without
// bound. (The module is `quillon_ui::template` in the definitions' words; `template` is
// a C++ keyword.)

#include "quillon_ui/def/template_def.hpp"

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_ui::templates {

using def::NodeDef;
using def::UiTemplateDef;

/// Templates by definition key.
using TemplateTable = std::map<std::string, UiTemplateDef, std::less<>>;

/// The most templates on the expansion stack: eight nested instances expand, a ninth fails.
inline constexpr std::size_t MAX_TEMPLATE_NESTING = 8;

/// The most nodes one expansion (one window) may create by instantiating templates.
inline constexpr std::size_t MAX_EXPANDED_NODES = 65'536;

/// The node budget of one expansion, shared by the nested expansions inside it.
struct ExpansionBudget {
    /// Nodes created so far.
    std::size_t created = 0;
    /// The limit.
    std::size_t limit = MAX_EXPANDED_NODES;
    /// Set once the limit was reported; later instances fail without a further message.
    bool exhausted = false;
};

/// Expands the subtree at `node` in place (see the top of this file). `stack` holds the
/// templates being expanded, outermost first (empty at a window's root). Messages:
/// "slot '{}' is outside a template", "unknown template '{}'", "template cycle: {}",
/// "template nesting depth exceeds {}: {}", "template '{}' is missing argument '{}'",
/// "template '{}' has extra argument '{}'", "template '{}' has unknown slot '{}'",
/// "template '{}' uses unknown slot '{}'", "template expansion exceeds {} nodes: {}".
void expand_templates(NodeDef& node, const TemplateTable& templates, std::vector<std::string>& stack,
                      std::vector<std::string>& messages);
/// The same with the budget of an enclosing expansion.
void expand_templates(NodeDef& node, const TemplateTable& templates, std::vector<std::string>& stack,
                      std::vector<std::string>& messages, ExpansionBudget& budget);

/// Substitutes `args` for the parameters `names` in every text of the subtree at `node`,
/// the nodes in nested `Use` slots included (not the `when` of responsive cases, nor the
/// argument and slot names of nested `Use` nodes). `names` must be prepared with
/// `prepare_parameter_names`. Texts without "$" are left untouched.
void substitute_template_params(NodeDef& node, const std::vector<std::string_view>& names,
                                const std::map<std::string, std::string, std::less<>>& args);

/// The non-empty names of `params`, longest first, equal lengths in byte order: the order
/// in which a "$" tries them (the first that prefixes the text after it wins).
std::vector<std::string_view> prepare_parameter_names(const std::vector<std::string>& params);

/// The names of the `Slot` nodes in the subtree at `node`, nested `Use` slots included.
std::set<std::string, std::less<>> collect_slot_names(const NodeDef& node);

/// Replaces every `Slot` of the subtree (nested `Use` slots included) by a copy of the node
/// `provided` holds under its name, or by an empty panel. Counts the nodes copied into
/// `budget`; a copy that would pass its limit is not made and false is returned.
bool fill_template_slots(NodeDef& node, const std::map<std::string, def::Box<NodeDef>, std::less<>>& provided,
                         ExpansionBudget& budget);

/// Prefixes every present, non-empty node id of the subtree with `instance_id` and ".".
void prefix_instance_ids(NodeDef& node, std::string_view instance_id);

/// The number of nodes of the subtree at `node` (nested `Use` slots included).
std::size_t count_nodes(const NodeDef& node);

/// A node's optional id and style (none for the kinds without the field).
const def::OptionalText& node_id(const NodeDef& node);
const def::OptionalText& node_style(const NodeDef& node);

}  // namespace quillon_ui::templates
