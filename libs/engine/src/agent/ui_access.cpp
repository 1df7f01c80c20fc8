#include "quillon/agent/ui_access.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <array>

namespace quillon::agent {

namespace {

constexpr std::array<std::string_view, 28> ROLE_NAMES = {
    "Dialog",       "Region",      "Heading",  "Text",       "Button",      "Link",     "CheckBox",
    "Switch",       "RadioButton", "Slider",   "SpinButton", "ProgressBar", "ComboBox", "ListBox",
    "Option",       "List",        "ListItem", "TabList",    "Tab",         "Table",    "Row",
    "ColumnHeader", "Cell",        "Tree",     "TreeItem",   "Separator",   "TextBox",  "Status",
};

const UiSemanticNode* find_in(const std::vector<UiSemanticNode>& nodes, std::string_view label) {
    for (const UiSemanticNode& node : nodes) {
        if (node.label && *node.label == label) return &node;
        if (const UiSemanticNode* found = find_in(node.children, label)) return found;
    }
    return nullptr;
}

void collect_in(const std::vector<UiSemanticNode>& nodes, std::vector<std::string>& out) {
    for (const UiSemanticNode& node : nodes) {
        if (node.actionable && node.label) out.push_back(*node.label);
        collect_in(node.children, out);
    }
}

}  // namespace

std::string_view ui_role_name(UiRole role) { return ROLE_NAMES[static_cast<std::size_t>(role)]; }

const UiSemanticNode* find_ui_node_by_label(const std::vector<UiSemanticNode>& roots, std::string_view label) {
    return find_in(roots, label);
}

std::vector<std::string> collect_actionable_labels(const std::vector<UiSemanticNode>& roots) {
    std::vector<std::string> labels;
    collect_in(roots, labels);
    return labels;
}

std::optional<std::string> find_ui_node(const quillon_ecs::World& world, std::string_view label) {
    const UiAccess* access = world.get_resource<UiAccess>();
    if (access == nullptr) return std::nullopt;
    const std::optional<UiSemantics> tree = access->semantics(world);
    if (!tree) return std::nullopt;
    const UiSemanticNode* node = find_ui_node_by_label(tree->roots, label);
    if (node == nullptr) return std::nullopt;
    return node->id;
}

quillon::Expected<void, std::string> send_ui_request(quillon_ecs::World& world, const UiRequest& request) {
    std::optional<UiAccess> access = world.remove_resource<UiAccess>();
    if (!access) return quillon::unexpected(std::string(NO_UI_ACCESS));
    access->request(world, request);
    world.insert_resource(std::move(*access));
    return {};
}

quillon::Expected<void, std::string> activate_ui_node(quillon_ecs::World& world, std::string_view label) {
    const UiAccess* access = world.get_resource<UiAccess>();
    if (access == nullptr) return quillon::unexpected(std::string(NO_UI_ACCESS));
    const std::optional<UiSemantics> tree = access->semantics(world);
    if (!tree) return quillon::unexpected(std::string(NO_UI_SEMANTICS));
    const UiSemanticNode* node = find_ui_node_by_label(tree->roots, label);
    if (node != nullptr && node->actionable) return send_ui_request(world, UiRequest::Activate{node->id});
    std::vector<std::string> candidates = collect_actionable_labels(tree->roots);
    if (candidates.size() > ACTIVATION_CANDIDATES) candidates.resize(ACTIVATION_CANDIDATES);
    return quillon::unexpected(
        fmt::format("no actionable UI node '{}'; candidates: {}", label, fmt::join(candidates, ", ")));
}

}  // namespace quillon::agent
