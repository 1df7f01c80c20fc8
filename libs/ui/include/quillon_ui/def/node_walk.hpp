#pragma once
// Walking node trees without knowing every kind: the child nodes a node holds, and every
// text field a node holds with the role the text plays. Template expansion substitutes
// parameters through the texts, validation and icon checks walk the children, and item
// instancing rewrites the item-relative model paths the same way.
//
//     for_each_child(node, [&](NodeDef& child) { ... });          // the walk order below
//     for_each_text(node, [&](TextRole role, std::string& text) { ... });
//
// Both take a `NodeDef` or a `const NodeDef` and call `f` with matching constness. Neither
// recurses: a caller walks a subtree by calling them again on each child.

#include "quillon_ui/def/node.hpp"

#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>

namespace quillon_ui::def {

/// What a text field of a node is.
enum class TextRole : std::uint8_t {
    Id,             ///< the node's own `id`
    Style,          ///< a style name (`style` of nodes and tabs)
    Binding,        ///< a model path (`visible`, `state`, `enabled`, `value`, `items`, a `Bind`, ...)
    Action,         ///< a button's action
    Texture,        ///< a texture name (`icon`, `texture`)
    Literal,        ///< the text of a `Literal` text source
    Key,            ///< a translation key of a `Key` or `Format` text source
    ArgumentName,   ///< the name of a `Format` argument
    ItemId,         ///< the id of a tab, accordion item, option or column
    DateText,       ///< a date picker's `min` or `max`
    Breakpoint,     ///< the `when` of a responsive case
    TemplateName,   ///< the template a `Use` names
    ArgumentValue,  ///< the value of a `Use` argument
    SlotName,       ///< the name of a `Slot`
};

/// Calls `f(child)` for each node that `node` holds, in this order: a `Panel`'s children;
/// a `Scroll`'s child; a `ForEach`'s template; each tab's content; each node of a `Table`'s
/// row; a `TreeView`'s row; each grid item's node; a `Splitter`'s first, then second; an
/// `Expander`'s child; each accordion item's content; each responsive case's node, then the
/// base. The nodes in a `Use`'s slots are not children (see `for_each_use_slot`).
template <typename Node, typename F>
requires std::is_same_v<std::remove_const_t<Node>, NodeDef>
void for_each_child(Node& node, F&& f) {
    std::visit(
        [&](auto& k) {
            using K = std::remove_cvref_t<decltype(k)>;
            if constexpr (std::is_same_v<K, Panel>) {
                for (auto& child : k.children) f(child);
            } else if constexpr (std::is_same_v<K, Scroll> || std::is_same_v<K, Expander>) {
                f(*k.child);
            } else if constexpr (std::is_same_v<K, ForEach>) {
                f(*k.template_node);
            } else if constexpr (std::is_same_v<K, Tabs>) {
                for (auto& tab : k.tabs) f(*tab.content);
            } else if constexpr (std::is_same_v<K, Table>) {
                for (auto& cell : k.row) f(cell);
            } else if constexpr (std::is_same_v<K, TreeView>) {
                f(*k.row);
            } else if constexpr (std::is_same_v<K, Grid>) {
                for (auto& item : k.children) f(*item.node);
            } else if constexpr (std::is_same_v<K, Splitter>) {
                f(*k.first);
                f(*k.second);
            } else if constexpr (std::is_same_v<K, Accordion>) {
                for (auto& item : k.items) f(*item.content);
            } else if constexpr (std::is_same_v<K, Responsive>) {
                for (auto& c : k.cases) f(*c.node);
                f(*k.base);
            }
        },
        node.data);
}

/// Calls `f(slot_node)` for each node in a `Use`'s `slots`, in slot-name order; nothing for
/// other kinds.
template <typename Node, typename F>
requires std::is_same_v<std::remove_const_t<Node>, NodeDef>
void for_each_use_slot(Node& node, F&& f) {
    if (auto* use = node.template as<Use>()) {
        for (auto& entry : use->slots) f(*entry.second);
    }
}

namespace detail {

template <typename Source, typename F>
void for_each_source_text(Source& source, F& f) {
    std::visit(
        [&](auto& v) {
            using V = std::remove_cvref_t<decltype(v)>;
            if constexpr (std::is_same_v<V, TextSource::Literal>) {
                f(TextRole::Literal, v.text);
            } else if constexpr (std::is_same_v<V, TextSource::Key>) {
                f(TextRole::Key, v.key);
            } else if constexpr (std::is_same_v<V, TextSource::Format>) {
                f(TextRole::Key, v.key);
                for (auto& arg : v.args) {
                    f(TextRole::ArgumentName, arg.name);
                    f(TextRole::Binding, arg.path);
                }
            } else {
                f(TextRole::Binding, v.path);
            }
        },
        source.value);
}

template <typename Optional, typename F>
void optional_text(TextRole role, Optional& text, F& f) {
    if (text) f(role, *text);
}

template <typename Optional, typename F>
void optional_source(Optional& source, F& f) {
    if (source) for_each_source_text(*source, f);
}

}  // namespace detail

/// Calls `f(role, text)` for each text field of `node` itself (not of its children): the
/// common fields, the kind's own texts and the texts of its sub-records (tabs, options,
/// columns, accordion items, responsive cases), text sources broken into their texts. A
/// `Use` gives its template, id and argument values (argument and slot names are map keys
/// and are not visited).
template <typename Node, typename F>
requires std::is_same_v<std::remove_const_t<Node>, NodeDef>
void for_each_text(Node& node, F&& f) {
    using detail::optional_source;
    using detail::optional_text;
    std::visit(
        [&](auto& k) {
            using K = std::remove_cvref_t<decltype(k)>;
            if constexpr (requires { k.id; }) optional_text(TextRole::Id, k.id, f);
            if constexpr (requires { k.style; }) optional_text(TextRole::Style, k.style, f);
            if constexpr (requires { k.visible; }) optional_text(TextRole::Binding, k.visible, f);
            if constexpr (requires { k.state; }) optional_text(TextRole::Binding, k.state, f);
            if constexpr (requires { k.enabled; }) optional_text(TextRole::Binding, k.enabled, f);
            if constexpr (requires { k.tooltip; }) optional_source(k.tooltip, f);

            if constexpr (std::is_same_v<K, Panel>) {
                optional_text(TextRole::Binding, k.width, f);
                optional_text(TextRole::Binding, k.height, f);
            } else if constexpr (std::is_same_v<K, Label> || std::is_same_v<K, RichText>) {
                detail::for_each_source_text(k.text, f);
            } else if constexpr (std::is_same_v<K, Button>) {
                detail::for_each_source_text(k.text, f);
                optional_source(k.detail, f);
                optional_text(TextRole::Texture, k.icon, f);
                optional_text(TextRole::Binding, k.icon_from, f);
                f(TextRole::Action, k.action);
            } else if constexpr (std::is_same_v<K, TextInput>) {
                f(TextRole::Binding, k.value);
                optional_source(k.placeholder, f);
            } else if constexpr (std::is_same_v<K, ProgressBar>) {
                f(TextRole::Binding, k.value);
                if (auto* text = std::get_if<ProgressLabel::Text>(&k.label.value)) {
                    detail::for_each_source_text(text->text, f);
                }
                optional_text(TextRole::Binding, k.indeterminate, f);
            } else if constexpr (std::is_same_v<K, List> || std::is_same_v<K, ForEach>) {
                f(TextRole::Binding, k.items);
            } else if constexpr (std::is_same_v<K, Image>) {
                f(TextRole::Texture, k.texture);
                optional_text(TextRole::Binding, k.texture_from, f);
            } else if constexpr (std::is_same_v<K, Toggle>) {
                f(TextRole::Binding, k.value);
                detail::for_each_source_text(k.text, f);
            } else if constexpr (std::is_same_v<K, Slider> || std::is_same_v<K, VirtualStick> ||
                                 std::is_same_v<K, Splitter>) {
                f(TextRole::Binding, k.value);
            } else if constexpr (std::is_same_v<K, Tabs>) {
                f(TextRole::Binding, k.value);
                optional_text(TextRole::Binding, k.order, f);
                for (auto& tab : k.tabs) {
                    f(TextRole::ItemId, tab.id);
                    detail::for_each_source_text(tab.title, f);
                    optional_text(TextRole::Texture, tab.icon, f);
                    optional_text(TextRole::Binding, tab.visible, f);
                    optional_text(TextRole::Binding, tab.badge, f);
                    optional_text(TextRole::Style, tab.style, f);
                }
            } else if constexpr (std::is_same_v<K, Select> || std::is_same_v<K, RadioGroup>) {
                f(TextRole::Binding, k.value);
                for (auto& option : k.options) {
                    f(TextRole::ItemId, option.id);
                    detail::for_each_source_text(option.title, f);
                }
                optional_text(TextRole::Binding, k.items, f);
                if constexpr (std::is_same_v<K, Select>) optional_source(k.placeholder, f);
            } else if constexpr (std::is_same_v<K, DatePicker>) {
                f(TextRole::Binding, k.value);
                optional_text(TextRole::DateText, k.min, f);
                optional_text(TextRole::DateText, k.max, f);
                optional_source(k.placeholder, f);
            } else if constexpr (std::is_same_v<K, ColorPicker>) {
                f(TextRole::Binding, k.value);
                optional_text(TextRole::Binding, k.palette, f);
            } else if constexpr (std::is_same_v<K, Table>) {
                f(TextRole::Binding, k.items);
                f(TextRole::Binding, k.selected);
                for (auto& column : k.columns) {
                    f(TextRole::ItemId, column.id);
                    detail::for_each_source_text(column.title, f);
                }
                optional_source(k.empty, f);
            } else if constexpr (std::is_same_v<K, TreeView>) {
                f(TextRole::Binding, k.items);
                f(TextRole::Binding, k.selected);
                optional_source(k.empty, f);
            } else if constexpr (std::is_same_v<K, Expander>) {
                f(TextRole::Binding, k.open);
                detail::for_each_source_text(k.title, f);
                optional_text(TextRole::Texture, k.icon, f);
            } else if constexpr (std::is_same_v<K, Accordion>) {
                f(TextRole::Binding, k.value);
                for (auto& item : k.items) {
                    f(TextRole::ItemId, item.id);
                    detail::for_each_source_text(item.title, f);
                    optional_text(TextRole::Texture, item.icon, f);
                    optional_text(TextRole::Binding, item.visible, f);
                    optional_text(TextRole::Binding, item.badge, f);
                }
            } else if constexpr (std::is_same_v<K, NumericUpDown>) {
                f(TextRole::Binding, k.value);
                optional_source(k.suffix, f);
            } else if constexpr (std::is_same_v<K, Responsive>) {
                for (auto& c : k.cases) f(TextRole::Breakpoint, c.when);
            } else if constexpr (std::is_same_v<K, Use>) {
                f(TextRole::TemplateName, k.template_name);
                for (auto& arg : k.args) f(TextRole::ArgumentValue, arg.second);
            } else if constexpr (std::is_same_v<K, Slot>) {
                f(TextRole::SlotName, k.name);
            }
        },
        node.data);
}

}  // namespace quillon_ui::def
