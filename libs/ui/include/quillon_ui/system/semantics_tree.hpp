#pragma once
// The accessibility view of the UI: what the user can see and operate in the last frame,
// as a tree of semantic nodes with roles, names, values and states. The frame rebuilds it
// after its input step; the automation agent and focus navigation read it.

#include "quillon_ui/system/rect.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_ui::system {

/// A node's role, in this order; `semantics_role_name` gives the printed names.
enum class SemanticsRole : std::uint8_t {
    Dialog,
    Region,
    Heading,
    Text,
    Button,
    Link,
    CheckBox,
    Switch,
    RadioButton,
    Slider,
    SpinButton,
    ProgressBar,
    ComboBox,
    ListBox,
    Option,
    List,
    ListItem,
    TabList,
    Tab,
    Table,
    Row,
    ColumnHeader,
    Cell,
    Tree,
    TreeItem,
    Separator,
    TextBox,
    Status,
};

/// "Dialog", "Region", ..., "Status".
std::string_view semantics_role_name(SemanticsRole role);

/// The range value of a progress bar, slider or numeric field.
struct SemanticsValue {
    std::optional<std::string> text{};
    double current = 0.0;
    double min = 0.0;
    double max = 0.0;
    friend bool operator==(const SemanticsValue&, const SemanticsValue&) = default;
};

/// One semantic node.
struct SemanticsNode {
    /// The node address ("{window}/{key}"); a window's node has the window name, a toast's
    /// its instance name.
    std::string key{};
    std::vector<SemanticsNode> children{};
    std::optional<std::string> label{};
    /// The node's own text: a text's words, a field's display text, a list item.
    std::optional<std::string> text{};
    std::optional<SemanticsValue> value{};
    /// A heading's level; a tree row's depth + 1.
    std::optional<std::uint32_t> level{};
    /// 1-based position within its set, and the set's size.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> position{};
    bool disabled = false;
    bool modal = false;
    bool text_entry = false;
    /// Activation can operate it.
    bool actionable = false;
    std::optional<bool> checked{}, selected{}, expanded{};
    /// Combo boxes: the popup is a dialog (date, colour) rather than a list (select).
    std::optional<bool> popup_is_dialog{};
    /// Sortable column heads with a recorded direction: the last asked was descending.
    std::optional<bool> sorted_descending{};
    /// Where the node lies on the screen, in pixels: a window's rect, a laid-out node's rect
    /// (not cut by its clip), a shown option row; none for toasts and their texts.
    std::optional<Rect> bounds{};
    /// The viewport, in pixels, of the innermost scroll container around the node whose
    /// content is taller than its viewport: scrolling there brings the node into view.
    std::optional<Rect> scroll_view{};
    /// The node lies in a scroll area outside its view (it is listed all the same, and a
    /// focus or activation request scrolls it into view).
    bool scrolled_out = false;
    SemanticsRole role = SemanticsRole::Text;
    friend bool operator==(const SemanticsNode&, const SemanticsNode&) = default;
};

/// The tree of one frame.
struct SemanticsTree {
    /// Window nodes bottom to top, the overlay's node, then one node per toast.
    std::vector<SemanticsNode> roots{};
    /// Short texts for a screen reader from this frame: new toasts, progress steps.
    std::vector<std::string> announcements{};
    /// The focused node's address when it is in the tree.
    std::optional<std::string> focused{};
    friend bool operator==(const SemanticsTree&, const SemanticsTree&) = default;
};

}  // namespace quillon_ui::system
