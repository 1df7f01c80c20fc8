/*
 * Expands template uses in a node tree in place. The tree walk hands each use to a step that
 * checks its arguments and slots, copies the template's root, substitutes parameters, fills slots
 * and then walks the copy again for nested uses. The stack of template names stops cycles and deep
 * nesting, while a node budget shared down the recursion limits the total size. A refused use adds
 * its message, or stays silent once the budget is exhausted, and becomes an empty panel, so the
 * caller judges success by the message list.
 */
#include "templates.hpp"

#include "quillon_ui/def/node_walk.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace quillon_ui::templates {
namespace {

using def::Slot;
using def::TextRole;
using def::Use;

// Calls `f` on every node of the subtree, nested `Use` slots included.
template <typename Node, typename F>
void for_each_node(Node& node, F& f) {
    f(node);
    def::for_each_child(node, [&](Node& child) { for_each_node(child, f); });
    def::for_each_use_slot(node, [&](Node& slot) { for_each_node(slot, f); });
}

// One pass from left to right: inserted values go to `out` and are not scanned again in this call,
// so a "$" inside an argument stays as it is. With the names "title" and "t" and title = "Hi", the
// text "$title $$5 $x" becomes "Hi $5 $x": the last "$" matches no name and is kept.
void substitute(std::string& text, const std::vector<std::string_view>& names,
                const std::map<std::string, std::string, std::less<>>& args) {
    std::size_t at = text.find('$');
    if (at == std::string::npos) return;
    std::string out(text, 0, at);
    while (at < text.size()) {
        const std::size_t dollar = text.find('$', at);
        if (dollar == std::string::npos) {
            out.append(text, at, std::string::npos);
            break;
        }
        out.append(text, at, dollar - at);
        const std::string_view rest = std::string_view(text).substr(dollar + 1);
        if (rest.starts_with('$')) {
            out.push_back('$');
            at = dollar + 2;
            continue;
        }
        at = dollar + 1;
        bool replaced = false;
        for (const std::string_view name : names) {
            if (!rest.starts_with(name)) continue;
            const auto value = args.find(name);
            // A name without an argument is passed over, so a shorter name further on can still
            // match.
            if (value == args.end()) continue;
            out.append(value->second);
            at += name.size();
            replaced = true;
            break;
        }
        if (!replaced) out.push_back('$');
    }
    text = std::move(out);
}

// Joins the stack from index `from` and ends with `name`: for the stack a, b, c with `from` 1 and
// the name b it gives "b -> c -> b".
std::string chain_text(const std::vector<std::string>& stack, std::size_t from, std::string_view name) {
    std::string chain;
    for (std::size_t i = from; i < stack.size(); ++i) {
        chain.append(stack[i]);
        chain.append(" -> ");
    }
    chain.append(name);
    return chain;
}

// The flag does two jobs: it keeps the message to one per budget, and it makes `take_nodes` refuse
// later requests, even ones that would still fit.
void refuse_budget(ExpansionBudget& budget, const std::vector<std::string>& stack, std::string_view name,
                   std::vector<std::string>& messages) {
    if (budget.exhausted) return;
    budget.exhausted = true;
    messages.push_back(
        fmt::format("template expansion exceeds {} nodes: {}", budget.limit, chain_text(stack, 0, name)));
}

// Takes `count` nodes from the budget; false when that would pass the limit.
bool take_nodes(ExpansionBudget& budget, std::size_t count) {
    // Compares with the room left instead of adding first, so a huge `count` cannot overflow, and
    // the `min` keeps the subtraction from wrapping when `created` is above the limit. With limit
    // 10 and 8 created, a count of 2 passes and 3 is refused.
    if (budget.exhausted || count > budget.limit - std::min(budget.limit, budget.created)) return false;
    budget.created += count;
    return true;
}

void expand_use(NodeDef& node, const TemplateTable& templates, std::vector<std::string>& stack,
                std::vector<std::string>& messages, ExpansionBudget& budget) {
    // `use` refers into `node`, so `node` may be overwritten only as the last step before
    // returning; the instance is built in a separate copy for that reason.
    const Use& use = *node.as<Use>();
    const std::string name = use.template_name;
    const auto found = templates.find(name);
    if (found == templates.end()) {
        messages.push_back(fmt::format("unknown template '{}'", name));
        node = def::empty_panel();
        return;
    }
    if (!stack.empty()) {
        // Tested before the depth limit so that a cycle is reported as one, with a chain that
        // starts at the first occurrence of the repeated template.
        const auto repeated = std::find(stack.begin(), stack.end(), name);
        if (repeated != stack.end()) {
            const auto from = static_cast<std::size_t>(repeated - stack.begin());
            messages.push_back(fmt::format("template cycle: {}", chain_text(stack, from, name)));
            node = def::empty_panel();
            return;
        }
        if (stack.size() >= MAX_TEMPLATE_NESTING) {
            messages.push_back(
                fmt::format("template nesting depth exceeds {}: {}", MAX_TEMPLATE_NESTING, chain_text(stack, 0, name)));
            node = def::empty_panel();
            return;
        }
    }
    const UiTemplateDef& definition = found->second;
    const std::set<std::string_view> params(definition.params.begin(), definition.params.end());
    const std::set<std::string_view> slots(definition.slots.begin(), definition.slots.end());
    // Mismatches are gathered before refusing, so one run reports each missing argument, extra
    // argument and unknown slot of this use.
    bool refused = false;
    for (const std::string& param : definition.params) {
        if (!use.args.contains(param)) {
            messages.push_back(fmt::format("template '{}' is missing argument '{}'", name, param));
            refused = true;
        }
    }
    for (const auto& [arg, unused] : use.args) {
        if (!params.contains(arg)) {
            messages.push_back(fmt::format("template '{}' has extra argument '{}'", name, arg));
            refused = true;
        }
    }
    for (const auto& [slot, unused] : use.slots) {
        if (!slots.contains(slot)) {
            messages.push_back(fmt::format("template '{}' has unknown slot '{}'", name, slot));
            refused = true;
        }
    }
    if (refused) {
        node = def::empty_panel();
        return;
    }

    // The budget is charged before the copy is made, so a template that would pass the limit is
    // never copied.
    if (!take_nodes(budget, count_nodes(definition.root))) {
        refuse_budget(budget, stack, name, messages);
        node = def::empty_panel();
        return;
    }
    NodeDef instance = definition.root;
    // Must run before the slots are filled: the provided nodes belong to the user of the template,
    // and their "$" texts must not be replaced by this template's parameters.
    substitute_template_params(instance, prepare_parameter_names(definition.params), use.args);
    bool unknown_slot = false;
    for (const std::string& slot : collect_slot_names(instance)) {
        if (!slots.contains(slot)) {
            messages.push_back(fmt::format("template '{}' uses unknown slot '{}'", name, slot));
            unknown_slot = true;
        }
    }
    if (unknown_slot) {
        node = def::empty_panel();
        return;
    }
    if (!fill_template_slots(instance, use.slots, budget)) {
        refuse_budget(budget, stack, name, messages);
        node = def::empty_panel();
        return;
    }
    // The name is on the stack only while its instance expands, so two sibling uses of one
    // template are no cycle. Nodes provided for slots are expanded here too, so a use of the same
    // template inside its own slot content does count as one.
    stack.push_back(name);
    expand_templates(instance, templates, stack, messages, budget);
    stack.pop_back();
    // Runs after the nested uses were expanded, so prefixes build up from the inside out: node
    // "ok" in a use with id "b" inside a use with id "a" becomes "b.ok" and then "a.b.ok".
    if (use.id && !use.id->empty()) prefix_instance_ids(instance, *use.id);
    node = std::move(instance);
}

}  // namespace

void expand_templates(NodeDef& node, const TemplateTable& templates, std::vector<std::string>& stack,
                      std::vector<std::string>& messages) {
    // A fresh budget for each outermost call, so one tree's size takes nothing from the next.
    ExpansionBudget budget;
    expand_templates(node, templates, stack, messages, budget);
}

void expand_templates(NodeDef& node, const TemplateTable& templates, std::vector<std::string>& stack,
                      std::vector<std::string>& messages, ExpansionBudget& budget) {
    // Slots of a template are already replaced by `fill_template_slots` when the walk enters its
    // instance, so a slot met here has no template to fill it.
    if (const Slot* slot = node.as<Slot>()) {
        messages.push_back(fmt::format("slot '{}' is outside a template", slot->name));
        node = def::empty_panel();
        return;
    }
    if (node.as<Use>() != nullptr) {
        expand_use(node, templates, stack, messages, budget);
        return;
    }
    def::for_each_child(node, [&](NodeDef& child) { expand_templates(child, templates, stack, messages, budget); });
}

void substitute_template_params(NodeDef& node, const std::vector<std::string_view>& names,
                                const std::map<std::string, std::string, std::less<>>& args) {
    auto visit = [&](NodeDef& each) {
        def::for_each_text(each, [&](TextRole role, std::string& text) {
            if (role != TextRole::Breakpoint) substitute(text, names, args);
        });
    };
    for_each_node(node, visit);
}

// The result views the strings of `params`, which must outlive it and stay unchanged. Longest
// first matters when one name begins another: with "item" and "item_name", trying "item" first
// would turn "$item_name" into the value of "item" followed by "_name".
std::vector<std::string_view> prepare_parameter_names(const std::vector<std::string>& params) {
    std::vector<std::string_view> names;
    for (const std::string& param : params) {
        if (!param.empty()) names.emplace_back(param);
    }
    std::sort(names.begin(), names.end(), [](std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return a.size() > b.size();
        return a < b;
    });
    return names;
}

std::set<std::string, std::less<>> collect_slot_names(const NodeDef& node) {
    std::set<std::string, std::less<>> names;
    auto visit = [&](const NodeDef& each) {
        if (const Slot* slot = each.as<Slot>()) names.insert(slot->name);
    };
    for_each_node(node, visit);
    return names;
}

bool fill_template_slots(NodeDef& node, const std::map<std::string, def::Box<NodeDef>, std::less<>>& provided,
                         ExpansionBudget& budget) {
    if (const Slot* slot = node.as<Slot>()) {
        const auto found = provided.find(slot->name);
        if (found == provided.end()) {
            node = def::empty_panel();
            return true;
        }
        if (!take_nodes(budget, count_nodes(*found->second))) return false;
        // The copied nodes are not searched for further slots; one left inside them is reported
        // later by `expand_templates`.
        node = *found->second;
        return true;
    }
    bool ok = true;
    // After the first refusal the remaining slots are left unfilled. The tree is then only partly
    // filled, and the caller must discard it, as `expand_use` does.
    const auto fill = [&](NodeDef& child) { ok = ok && fill_template_slots(child, provided, budget); };
    def::for_each_child(node, fill);
    def::for_each_use_slot(node, fill);
    return ok;
}

void prefix_instance_ids(NodeDef& node, std::string_view instance_id) {
    auto visit = [&](NodeDef& each) {
        def::OptionalText* id = each.id_mut();
        if (id != nullptr && id->has_value() && !(*id)->empty()) {
            *id = fmt::format("{}.{}", instance_id, **id);
        }
    };
    for_each_node(node, visit);
}

std::size_t count_nodes(const NodeDef& node) {
    std::size_t count = 0;
    auto visit = [&](const NodeDef&) { ++count; };
    for_each_node(node, visit);
    return count;
}

const def::OptionalText& node_id(const NodeDef& node) { return node.id(); }
const def::OptionalText& node_style(const NodeDef& node) { return node.style(); }

}  // namespace quillon_ui::templates
