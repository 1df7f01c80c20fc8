/*
 * Finds nodes in the UI's semantic tree by name, prints that tree as text and passes focus,
 * activation and other requests on to the UI. Both tree and requests go through the `UiAccess`
 * resource, and a world without it gives an error or an empty result. A look-up obtains the tree,
 * resolves the name to a node and uses that node's id, since node pointers are good only as long
 * as the local tree lives.
 */
#include "quillon/agent/ui_access.hpp"

#include <quillon_base/panic.hpp>
#include <quillon_ecs/world.hpp>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace quillon::agent {

namespace {

/// The first node in pre-order that `matches`.
template <typename Match>
const UiSemanticNode* find_first(const std::vector<UiSemanticNode>& nodes, const Match& matches) {
    for (const UiSemanticNode& node : nodes) {
        if (matches(node)) return &node;
        // A node comes before its children, and its whole subtree before its next sibling. The
        // result points into `nodes`, which must outlive it.
        if (const UiSemanticNode* found = find_first(node.children, matches)) return found;
    }
    return nullptr;
}

/// Whether `id` is a window name, '/' and `path`.
bool id_has_path(std::string_view id, std::string_view path) {
    // "ok" and "panel/ok" both match "main/panel/ok", but "k" does not, as no slash stands before
    // it. The id must be strictly longer, or the index of that slash would wrap below zero.
    return !path.empty() && id.size() > path.size() && id.ends_with(path) && id[id.size() - path.size() - 1] == '/';
}

// Appends one line per node, parents first, indented by two spaces per level: a node at depth 2
// starts with four.
void tree_lines(const std::vector<UiSemanticNode>& nodes, std::size_t depth, std::vector<std::string>& out) {
    for (const UiSemanticNode& node : nodes) {
        std::string line(2 * depth, ' ');
        fmt::format_to(std::back_inserter(line), "- {}", ui_role_name(node.role));
        if (node.label) fmt::format_to(std::back_inserter(line), " \"{}\"", *node.label);
        fmt::format_to(std::back_inserter(line), " [{}]", node.id);
        if (node.modal) line += " modal";
        if (node.disabled) line += " disabled";
        if (node.readonly) line += " readonly";
        if (node.actionable) line += " actionable";
        // Unlike the bare flags above, these optional states are printed with their value whenever
        // they are present, so an absent state differs from one that is off.
        if (node.checked) fmt::format_to(std::back_inserter(line), " checked={}", *node.checked);
        if (node.selected) fmt::format_to(std::back_inserter(line), " selected={}", *node.selected);
        if (node.expanded) fmt::format_to(std::back_inserter(line), " expanded={}", *node.expanded);
        if (node.value) fmt::format_to(std::back_inserter(line), " value={}", format_ui_number(node.value->current));
        if (node.text) fmt::format_to(std::back_inserter(line), " text=\"{}\"", *node.text);
        if (node.scrolled_out) line += " out-of-view";
        out.push_back(std::move(line));
        tree_lines(node.children, depth + 1, out);
    }
}

void collect_in(const std::vector<UiSemanticNode>& nodes, std::vector<std::string>& out) {
    for (const UiSemanticNode& node : nodes) {
        // An actionable node without a label is left out here, although `activate_ui_node` can
        // still reach it by its id. Repeated labels are kept.
        if (node.actionable && node.label) out.push_back(*node.label);
        collect_in(node.children, out);
    }
}

}  // namespace

std::string_view ui_role_name(UiRole role) { return quillon_ui::system::semantics_role_name(role); }

const UiSemanticNode* find_ui_node_by_label(const std::vector<UiSemanticNode>& roots, std::string_view label) {
    // The whole label has to match, case included; the first such node in pre-order wins.
    return find_first(roots, [&](const UiSemanticNode& node) { return node.label && *node.label == label; });
}

// Three passes over the whole tree, from the strongest match to the weakest: label, full id, end
// of the id. A label deep in the tree therefore beats an equal id near the root.
const UiSemanticNode* find_ui_node_named(const std::vector<UiSemanticNode>& roots, std::string_view name) {
    if (const UiSemanticNode* node = find_ui_node_by_label(roots, name)) return node;
    if (const UiSemanticNode* node = find_first(roots, [&](const UiSemanticNode& n) { return n.id == name; })) {
        return node;
    }
    return find_first(roots, [&](const UiSemanticNode& node) { return id_has_path(node.id, name); });
}

std::vector<std::string> collect_actionable_labels(const std::vector<UiSemanticNode>& roots) {
    std::vector<std::string> labels;
    collect_in(roots, labels);
    return labels;
}

// Gives a copy of the id, because the tree it came from is gone on return. No access, no tree and
// no such node all give `nullopt`, so a caller cannot tell them apart.
std::optional<std::string> find_ui_node(const quillon_ecs::World& world, std::string_view name) {
    const UiAccess* access = world.get_resource<UiAccess>();
    if (access == nullptr) return std::nullopt;
    const std::optional<UiSemantics> tree = access->semantics(world);
    if (!tree) return std::nullopt;
    const UiSemanticNode* node = find_ui_node_named(tree->roots, name);
    if (node == nullptr) return std::nullopt;
    return node->id;
}

std::string format_ui_number(double value) {
    // Handled apart from `to_chars` to give one spelling, whatever the sign of the NaN.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // Fixed notation writes out the zeros: 1e21 takes 22 characters, and the smallest doubles need
    // somewhat under 330, so 400 is enough. The result is the shortest text that reads back as the
    // same value, "0.5" for 0.5.
    std::array<char, 400> buffer{};
    const auto [end, error] =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    if (error != std::errc{}) quillon::panic("a double fits 400 characters in fixed notation");
    return std::string(buffer.data(), end);
}

std::vector<std::string> ui_tree_lines(const UiSemantics& tree) {
    std::vector<std::string> lines;
    tree_lines(tree.roots, 0, lines);
    if (tree.focused) lines.push_back("focused: " + *tree.focused);
    // Stands only for a tree with neither nodes nor focus, so the result has at least one line.
    if (lines.empty()) lines.emplace_back("(empty)");
    return lines;
}

// Takes the first node that matches, actionable or not; `activate_ui_node` is stricter.
quillon::Expected<void, std::string> focus_ui_node(quillon_ecs::World& world, std::string_view name) {
    const UiAccess* access = world.get_resource<UiAccess>();
    if (access == nullptr) return quillon::unexpected(std::string(NO_UI_ACCESS));
    const std::optional<UiSemantics> tree = access->semantics(world);
    if (!tree) return quillon::unexpected(std::string(NO_UI_SEMANTICS));
    const UiSemanticNode* node = find_ui_node_named(tree->roots, name);
    if (node == nullptr) return quillon::unexpected(fmt::format("no UI node '{}'", name));
    return send_ui_request(world, UiRequest::Focus{node->id});
}

// Success means that the request was handed over, not that the UI has acted on it.
quillon::Expected<void, std::string> send_ui_request(quillon_ecs::World& world, const UiRequest& request) {
    // Taken out of the world so that `request` can be given the world mutably without the world
    // holding the object being called. Until it is put back, look-ups find no `UiAccess`, and a
    // nested request fails with `NO_UI_ACCESS`.
    std::optional<UiAccess> access = world.remove_resource<UiAccess>();
    if (!access) return quillon::unexpected(std::string(NO_UI_ACCESS));
    access->request(world, request);
    // Without this the first request would also be the last.
    world.insert_resource(std::move(*access));
    return {};
}

quillon::Expected<void, std::string> activate_ui_node(quillon_ecs::World& world, std::string_view name) {
    const UiAccess* access = world.get_resource<UiAccess>();
    if (access == nullptr) return quillon::unexpected(std::string(NO_UI_ACCESS));
    const std::optional<UiSemantics> tree = access->semantics(world);
    if (!tree) return quillon::unexpected(std::string(NO_UI_SEMANTICS));
    const UiSemanticNode* node = find_ui_node_named(tree->roots, name);
    // Only the best match is considered: if it is not actionable the call fails, even if a later
    // node of the same name would be. `access` must not be used after this call, which removes the
    // resource it points to.
    if (node != nullptr && node->actionable) return send_ui_request(world, UiRequest::Activate{node->id});
    std::vector<std::string> candidates = collect_actionable_labels(tree->roots);
    // Lists at most `ACTIVATION_CANDIDATES` labels, in tree order; the `min` keeps the end
    // iterator inside a shorter list.
    std::string message = fmt::format(
        "no actionable UI node '{}'; candidates: {}", name,
        fmt::join(candidates.begin(),
                  candidates.begin() + static_cast<std::ptrdiff_t>(std::min(candidates.size(), ACTIVATION_CANDIDATES)),
                  ", "));
    // With three labels beyond the limit the message ends in "and 3 more".
    if (candidates.size() > ACTIVATION_CANDIDATES) {
        fmt::format_to(std::back_inserter(message), " … and {} more", candidates.size() - ACTIVATION_CANDIDATES);
    }
    return quillon::unexpected(std::move(message));
}

}  // namespace quillon::agent
