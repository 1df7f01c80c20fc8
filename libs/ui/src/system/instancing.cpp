/*
 * Makes per-item copies of template nodes by running one recursive walk over the copy. The walk
 * knows nothing of the path rules: the caller passes one in as a function, so the item rule and
 * the toast rule can share it.
 */
#include "system/instancing.hpp"

#include "quillon_ui/def/node_walk.hpp"

#include <fmt/format.h>

namespace quillon_ui::system {

using def::NodeDef;
using def::TextRole;

namespace {

void replace_all(std::string& text, std::string_view pattern, std::string_view replacement) {
    // The search resumes behind the inserted text, so a replacement that itself contains the
    // pattern is not replaced again.
    std::size_t at = text.find(pattern);
    while (at != std::string::npos) {
        text.replace(at, pattern.size(), replacement);
        at = text.find(pattern, at + replacement.size());
    }
}

}  // namespace

void substitute_item_index(NodeDef& node, const PathRewrite& rewrite, bool clear_ids,
                           std::optional<std::string_view> index_text) {
    if (clear_ids) {
        if (def::OptionalText* id = node.id_mut()) id->reset();
    }
    // Texts with another role than Binding are left alone, so a literal that happens to begin with
    // "@." is kept.
    def::for_each_text(node, [&](TextRole role, std::string& text) {
        if (role == TextRole::Binding) rewrite(text);
    });
    if (index_text) {
        if (auto* button = node.as<def::Button>()) replace_all(button->action, "{i}", *index_text);
    }
    // Table and tree rows are instanced by their widget, per row, with its own items path.
    if (node.as<def::Table>() || node.as<def::TreeView>()) return;
    def::for_each_child(node, [&](NodeDef& child) { substitute_item_index(child, rewrite, clear_ids, index_text); });
    def::for_each_use_slot(node, [&](NodeDef& slot) { substitute_item_index(slot, rewrite, clear_ids, index_text); });
}

void rewrite_item_path(std::string& path, std::string_view items, std::string_view index_text) {
    // The size test guards the two index reads, and "@" alone or "@x" stays as it is.
    if (path.size() < 2 || path[0] != '@' || path[1] != '.') return;
    path = fmt::format("{}.{}.{}", items, index_text, std::string_view(path).substr(2));
}

void rewrite_toast_path(std::string& path, std::string_view prefix) {
    // Paths with "@." are left for the item rule, which needs that prefix to recognise them. With
    // prefix "toasts.1", "title" becomes "toasts.1.title".
    if (path.empty() || path.starts_with("@.")) return;
    path = fmt::format("{}.{}", prefix, path);
}

NodeDef instantiate_item(const NodeDef& template_node, std::string_view items, std::uint64_t index) {
    // The walk edits in place, so it works on a copy and the template can serve the next item.
    NodeDef instance = template_node;
    const std::string index_text = fmt::format("{}", index);
    substitute_item_index(
        instance, [&](std::string& path) { rewrite_item_path(path, items, index_text); }, true, index_text);
    return instance;
}

}  // namespace quillon_ui::system
