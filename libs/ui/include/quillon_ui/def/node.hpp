#pragma once
// `NodeDef`: one node of a UI widget tree, one of thirty kinds. A node owns its whole
// subtree; copying a node copies the subtree, and nothing in a tree is shared.
//
//     NodeDef node = NodeDef(Panel{.direction = Direction::Row});
//     if (auto* panel = node.as<Panel>()) panel->children.push_back(NodeDef(Separator{}));
//     node.id();         // the common fields, none for kinds without them
//     node.kind();       // NodeKind::Panel
//
// The kinds in declared order (the order of their names in messages):

#include "quillon_ui/def/widgets.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quillon_ui::def {

/// The kind of a node: the index of its alternative in `NodeDef::Kinds`.
enum class NodeKind : std::uint8_t {
    Panel,
    Label,
    RichText,
    Button,
    TextInput,
    ProgressBar,
    List,
    Scroll,
    Image,
    ForEach,
    Toggle,
    Slider,
    VirtualStick,
    Tabs,
    Select,
    DatePicker,
    ColorPicker,
    Table,
    TreeView,
    Grid,
    Separator,
    Splitter,
    Expander,
    Accordion,
    Spinner,
    RadioGroup,
    NumericUpDown,
    Responsive,
    Use,
    Slot,
};

/// The number of node kinds.
inline constexpr std::size_t NODE_KIND_COUNT = 30;

/// The kind names as written in RON, in declared order.
inline constexpr std::array<std::string_view, NODE_KIND_COUNT> NODE_KIND_NAMES = {
    "Panel",       "Label",      "RichText",      "Button",     "TextInput",    "ProgressBar", "List",     "Scroll",
    "Image",       "ForEach",    "Toggle",        "Slider",     "VirtualStick", "Tabs",        "Select",   "DatePicker",
    "ColorPicker", "Table",      "TreeView",      "Grid",       "Separator",    "Splitter",    "Expander", "Accordion",
    "Spinner",     "RadioGroup", "NumericUpDown", "Responsive", "Use",          "Slot",
};

/// The theme style every node of a kind takes before its own `style`.
inline constexpr std::array<std::string_view, NODE_KIND_COUNT> NODE_BUILTIN_STYLES = {
    "panel",     "label",    "richtext", "button",    "input",   "progress", "list",    "scroll", "image", "panel",
    "toggle",    "slider",   "stick",    "tabs",      "select",  "date",     "color",   "table",  "tree",  "grid",
    "separator", "splitter", "expander", "accordion", "spinner", "radio",    "numeric", "panel",  "panel", "panel",
};

struct NodeDef {
    /// The kind records in declared order.
    using Kinds =
        std::variant<Panel, Label, RichText, Button, TextInput, ProgressBar, List, Scroll, Image, ForEach, Toggle,
                     Slider, VirtualStick, Tabs, Select, DatePicker, ColorPicker, Table, TreeView, Grid, Separator,
                     Splitter, Expander, Accordion, Spinner, RadioGroup, NumericUpDown, Responsive, Use, Slot>;

    /// An empty `Panel`.
    NodeDef() = default;
    /// A node of the kind of `record`.
    template <typename K>
    requires std::is_constructible_v<Kinds, K&&> &&(!std::is_same_v<std::remove_cvref_t<K>, NodeDef>)NodeDef(K&& record)
        : data(std::forward<K>(record)) {}  // NOLINT: implicit by design

    Kinds data;

    NodeKind kind() const { return static_cast<NodeKind>(data.index()); }
    /// The kind's name as written ("Panel").
    std::string_view kind_name() const { return NODE_KIND_NAMES[data.index()]; }
    /// The kind's built-in style name ("panel").
    std::string_view builtin_style() const { return NODE_BUILTIN_STYLES[data.index()]; }

    /// The record when the node is of kind K, else null.
    template <typename K>
    K* as() {
        return std::get_if<K>(&data);
    }
    template <typename K>
    const K* as() const {
        return std::get_if<K>(&data);
    }

    /// The common fields, none for a kind that lacks the field.
    const OptionalText& id() const;
    const OptionalText& style() const;
    const OptionalText& visible() const;
    const OptionalText& state() const;
    const OptionalText& enabled() const;
    const OptionalTextSource& tooltip() const;
    /// The `id` field of the kinds that have one (all but `Responsive` and `Slot`), else null.
    OptionalText* id_mut();

    friend bool operator==(const NodeDef&, const NodeDef&) = default;
};

/// An empty panel: no children, no optional field set, default direction and wrap.
inline NodeDef empty_panel() { return NodeDef(Panel{}); }

/// The row a tree view shows when its definition gives none: a `Label` bound to "@.title".
inline NodeDef default_tree_row() { return NodeDef(Label{.text = TextSource::bind("@.title")}); }

}  // namespace quillon_ui::def
