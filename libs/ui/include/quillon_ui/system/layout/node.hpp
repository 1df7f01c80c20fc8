#pragma once
// The result of laying a window out: a flat list of `LayoutNode` records in pre-order (a
// node before its descendants, children in definition order, link areas right after their
// text), each with its key, label, tooltip, absolute rect in UI units, clip and opacity, and
// its `LayoutWidget`: the kind (0 to 32, the `LaidOutKind` order) and what input and paint
// read of it. Input, focus, semantics and paint read only this list.
//
//     for (const LayoutNode& node : window.nodes) {
//         if (const auto* button = node.widget.as<LayoutWidget::Button>()) ...
//     }
//
// Nodes compare equal field by field, with shared styles and measured texts compared by
// identity (neither is changed once made): equal nodes lay out, hit-test and paint alike.
//
// Keys of widget parts are made from their owner's key: "{}.{}" (child i), "{}.head",
// "{}.body", "{}.tab.{}", "{}.chevron.{}", "{}.link{}" and the others their builders name.

#include "quillon_ui/def/widgets.hpp"
#include "quillon_ui/system/computed_style.hpp"
#include "quillon_ui/system/date.hpp"
#include "quillon_ui/system/frame_state.hpp"
#include "quillon_ui/system/node_rules.hpp"
#include "quillon_ui/system/rect.hpp"
#include "quillon_ui/system/text_cache.hpp"

#include <quillon_render/atlas.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quillon_ui::system::layout {

using quillon_render::atlas::TextureHandle;

/// One placed word of a markup label.
struct MarkupTextRun {
    /// The link the word belongs to.
    std::optional<std::uint64_t> link{};
    SharedText text{};
    /// Left edge, and top of the measured text, within the label.
    float x = 0.0f;
    float y = 0.0f;
    /// The colour of the run's colour style.
    std::optional<Rgba> color{};
    float font_size = 0.0f;
    /// Baseline + max(size × 0.08, 1), within the label.
    float underline_y = 0.0f;
    bool underline = false;
    friend bool operator==(const MarkupTextRun&, const MarkupTextRun&) = default;
};

/// One placed inline icon of a markup label.
struct MarkupIcon {
    /// Absent when the texture is not loaded.
    std::optional<TextureHandle> texture{};
    std::optional<std::uint64_t> link{};
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    std::optional<Rgba> color{};
    friend bool operator==(const MarkupIcon&, const MarkupIcon&) = default;
};

/// The boxes of one link of a markup label, within the label.
struct MarkupLinkArea {
    std::string target{};
    std::vector<Rect> boxes{};
    std::uint64_t link_index = 0;
    friend bool operator==(const MarkupLinkArea&, const MarkupLinkArea&) = default;
};

/// A markup label broken into lines and placed word by word.
struct MarkupLayout {
    std::vector<MarkupTextRun> runs{};
    std::vector<MarkupIcon> icons{};
    /// One per distinct link, in order of first appearance.
    std::vector<MarkupLinkArea> links{};
    /// The colours of the theme styles "link", "link:hover" and "link:visited".
    std::optional<Rgba> link_color{};
    std::optional<Rgba> hover_color{};
    std::optional<Rgba> visited_color{};
    /// The larger of the layout width and the widest line; the sum of the line heights.
    float width = 0.0f;
    float height = 0.0f;
    friend bool operator==(const MarkupLayout&, const MarkupLayout&) = default;
};

/// A laid-out node's kind and payload. The variant index is the kind (`LaidOutKind`).
struct LayoutWidget {
    /// 0: a vertical scroll container (a scroll, a rich text, a scrolling table or tree body).
    struct Scroll {
        StyleRef style = default_style();
        /// The virtual rows of a table or tree body.
        std::optional<VirtualRows> virtual_rows{};
        /// Filled after computing: the content height and the end of the descendant range
        /// (an index into the node list, exclusive). The frame writes the offset.
        float content_height = 0.0f;
        std::size_t end = 0;
        float offset = 0.0f;
        friend bool operator==(const Scroll&, const Scroll&) = default;
    };
    /// 1: a plain box (panels, for-each, radio groups, tabs, splitters, expanders, ...).
    struct Container {
        StyleRef style = default_style();
        friend bool operator==(const Container&, const Container&) = default;
    };
    /// 2: a label or the text of another widget.
    struct Text {
        /// 0 start, 1 centre, 2 end.
        std::uint8_t alignment = 0;
        std::optional<std::uint8_t> heading{};
        /// The node's own opacity.
        float opacity = 1.0f;
        Rgba color{1.0f, 1.0f, 1.0f, 1.0f};
        std::variant<SharedText, MarkupLayout> content{};
        /// The text's own width (the measured block or the markup layout).
        float text_width() const;
        /// The text's own height.
        float text_height() const;
        friend bool operator==(const Text&, const Text&) = default;
    };
    /// 3: the hit area of one link of a text node.
    struct Link {
        std::string target{};
        /// Relative to the link node.
        std::vector<Rect> boxes{};
        friend bool operator==(const Link&, const Link&) = default;
    };
    /// The second line of a button.
    struct ButtonDetail {
        SharedText text{};
        StyleRef style = default_style();
        friend bool operator==(const ButtonDetail&, const ButtonDetail&) = default;
    };
    /// 4.
    struct Button {
        bool enabled = true;
        std::string action{};
        SharedText text{};
        std::optional<ButtonDetail> detail{};
        Rgba icon_tint{1.0f, 1.0f, 1.0f, 1.0f};
        std::optional<TextureHandle> icon{};
        StyleRef style = default_style();
        friend bool operator==(const Button&, const Button&) = default;
    };
    /// 5.
    struct ProgressBar {
        def::ProgressShape shape = def::ProgressShape::Linear;
        def::ProgressDirection direction = def::ProgressDirection::Horizontal;
        bool indeterminate = false;
        float fraction = 0.0f;
        std::optional<std::string> label{};
        SharedText label_text{};
        StyleRef style = default_style();
        friend bool operator==(const ProgressBar&, const ProgressBar&) = default;
    };
    /// 6.
    struct Spinner {
        /// Turns per second.
        float speed = 0.0f;
        StyleRef style = default_style();
        friend bool operator==(const Spinner&, const Spinner&) = default;
    };
    /// 7: one option of a radio group.
    struct RadioOption {
        bool selected = false;
        std::string value{};
        std::string label{};
        SharedText label_text{};
        StyleRef style = default_style();
        /// The group's value path.
        std::string value_path{};
        friend bool operator==(const RadioOption&, const RadioOption&) = default;
    };
    /// 8.
    struct NumericField {
        def::NumericLook look = def::NumericLook::Buttons;
        double min = 0.0;
        double max = 0.0;
        double step = 0.0;
        std::uint64_t decimals = 0;
        /// The "numeric:button" style.
        StyleRef button_style = default_style();
        StyleRef style = default_style();
        std::string value_path{};
        /// The formatted value and suffix.
        std::string display_text{};
        friend bool operator==(const NumericField&, const NumericField&) = default;
    };
    /// 9.
    struct List {
        float row_height = 0.0f;
        std::uint64_t rows = 0;
        std::string items{};
        StyleRef style = default_style();
        friend bool operator==(const List&, const List&) = default;
    };
    /// 10: an image, or a tree row's icon.
    struct Image {
        std::optional<TextureHandle> texture{};
        float opacity = 1.0f;
        Rgba color{1.0f, 1.0f, 1.0f, 1.0f};
        friend bool operator==(const Image&, const Image&) = default;
    };
    /// 11.
    struct Toggle {
        bool value = false;
        bool enabled = true;
        def::ToggleLook look = def::ToggleLook::Check;
        float box_width = 0.0f;
        float box_height = 0.0f;
        SharedText text{};
        std::string value_path{};
        StyleRef style = default_style();
        friend bool operator==(const Toggle&, const Toggle&) = default;
    };
    /// 12.
    struct Slider {
        bool enabled = true;
        float fraction = 0.0f;
        float min = 0.0f;
        float max = 0.0f;
        float step = 0.0f;
        std::string value_path{};
        StyleRef style = default_style();
        friend bool operator==(const Slider&, const Slider&) = default;
    };
    /// 13.
    struct VirtualStick {
        bool floating = false;
        bool mouse = false;
        bool enabled = true;
        float radius = 0.0f;
        float handle = 0.0f;
        float deadzone = 0.0f;
        float spring = 0.0f;
        std::optional<float> quantize{};
        /// Radians.
        std::optional<float> snap{};
        std::string value_path{};
        StyleRef style = default_style();
        friend bool operator==(const VirtualStick&, const VirtualStick&) = default;
    };
    /// 14.
    struct TextInput {
        bool clearable = false;
        bool enabled = true;
        std::uint64_t max_chars = 0;
        std::string value_path{};
        std::optional<std::string> placeholder{};
        StyleRef style = default_style();
        friend bool operator==(const TextInput&, const TextInput&) = default;
    };
    /// 15: one visible tab head.
    struct Tab {
        bool active = false;
        bool horizontal = true;
        std::string value_path{};
        /// Set only for reorderable tabs.
        std::optional<std::string> order_path{};
        std::string tab_id{};
        std::string title{};
        SharedText title_text{};
        std::optional<TextureHandle> icon{};
        std::optional<std::string> badge{};
        SharedText badge_text{};
        StyleRef style = default_style();
        friend bool operator==(const Tab&, const Tab&) = default;
    };
    /// 16: the bar of a tabs node; it scrolls along its own axis.
    struct TabBar {
        bool horizontal = true;
        StyleRef style = default_style();
        /// Filled after computing: the content extent along the axis and the end of the
        /// descendant range. The frame writes the offset.
        float content_extent = 0.0f;
        std::size_t end = 0;
        float offset = 0.0f;
        friend bool operator==(const TabBar&, const TabBar&) = default;
    };
    /// 17: 0 the back arrow, 1 the forward arrow.
    struct TabArrow {
        std::uint8_t which = 0;
        bool horizontal = true;
        StyleRef style = default_style();
        friend bool operator==(const TabArrow&, const TabArrow&) = default;
    };
    /// 18.
    struct TabClose {
        std::string value_path{};
        std::string tab_id{};
        StyleRef style = default_style();
        friend bool operator==(const TabClose&, const TabClose&) = default;
    };
    /// 19.
    struct Grid {
        StyleRef style = default_style();
        friend bool operator==(const Grid&, const Grid&) = default;
    };
    /// 20.
    struct Separator {
        StyleRef style = default_style();
        friend bool operator==(const Separator&, const Separator&) = default;
    };
    /// 21.
    struct SplitterHandle {
        def::Direction direction = def::Direction::Column;
        bool fraction = false;
        float min_first = 0.0f;
        float min_second = 0.0f;
        std::string value_path{};
        StyleRef style = default_style();
        /// Filled after computing: the splitter's start coordinate and length along its axis.
        float parent_start = 0.0f;
        float parent_length = 0.0f;
        friend bool operator==(const SplitterHandle&, const SplitterHandle&) = default;
    };
    /// 22: the header of an expander or an accordion item.
    struct SectionHeader {
        bool open = false;
        SharedText badge{};
        SharedText title{};
        /// None for an expander.
        std::optional<std::string> item_id{};
        StyleRef style = default_style();
        /// The model path input changes.
        std::string path{};
        std::optional<TextureHandle> icon{};
        friend bool operator==(const SectionHeader&, const SectionHeader&) = default;
    };
    /// 23.
    struct Table {
        StyleRef style = default_style();
        friend bool operator==(const Table&, const Table&) = default;
    };
    /// 24.
    struct TableHeaderCell {
        def::Align align = def::Align::Start;
        bool sortable = false;
        SharedText title{};
        StyleRef style = default_style();
        std::string items_path{};
        std::string column_id{};
        friend bool operator==(const TableHeaderCell&, const TableHeaderCell&) = default;
    };
    /// 25.
    struct TableRow {
        std::uint64_t index = 0;
        /// The body's key when the table scrolls (virtual rows).
        std::optional<std::string> container{};
        StyleRef style = default_style();
        std::string selected_path{};
        friend bool operator==(const TableRow&, const TableRow&) = default;
    };
    /// 26.
    struct TableCell {
        StyleRef style = default_style();
        friend bool operator==(const TableCell&, const TableCell&) = default;
    };
    /// 27.
    struct TreeView {
        StyleRef style = default_style();
        friend bool operator==(const TreeView&, const TreeView&) = default;
    };
    /// 28.
    struct TreeRow {
        bool has_children = false;
        bool expanded = false;
        std::uint64_t index = 0;
        std::uint64_t depth = 0;
        std::optional<std::string> container{};
        StyleRef style = default_style();
        std::string selected_path{};
        std::string expanded_path{};
        /// The tree's key.
        std::string tree{};
        friend bool operator==(const TreeRow&, const TreeRow&) = default;
    };
    /// 29.
    struct TreeChevron {
        bool expanded = false;
        bool has_children = false;
        StyleRef style = default_style();
        std::string expanded_path{};
        friend bool operator==(const TreeChevron&, const TreeChevron&) = default;
    };
    /// One option of a select field: its value and title.
    using Option = std::pair<std::string, std::string>;
    /// 30.
    struct SelectField {
        bool placeholder = false;
        bool enabled = true;
        SharedText text{};
        StyleRef style = default_style();
        std::string value_path{};
        std::vector<Option> options{};
        std::string display_text{};
        friend bool operator==(const SelectField&, const SelectField&) = default;
    };
    /// 31.
    struct DateField {
        bool placeholder = false;
        bool with_time = false;
        def::FirstWeekday first_weekday = def::FirstWeekday::Mon;
        SharedText text{};
        std::optional<DateValue> min{};
        std::optional<DateValue> max{};
        StyleRef style = default_style();
        std::string value_path{};
        std::string display_text{};
        friend bool operator==(const DateField&, const DateField&) = default;
    };
    /// 32.
    struct ColorField {
        bool has_color = false;
        /// Red in the lowest byte, then green, blue, alpha.
        std::uint32_t color = 0;
        bool alpha = false;
        SharedText text{};
        std::optional<std::string> palette{};
        StyleRef style = default_style();
        std::string value_path{};
        std::string display_text{};
        friend bool operator==(const ColorField&, const ColorField&) = default;
    };

    using Kinds = std::variant<Scroll, Container, Text, Link, Button, ProgressBar, Spinner, RadioOption, NumericField,
                               List, Image, Toggle, Slider, VirtualStick, TextInput, Tab, TabBar, TabArrow, TabClose,
                               Grid, Separator, SplitterHandle, SectionHeader, Table, TableHeaderCell, TableRow,
                               TableCell, TreeView, TreeRow, TreeChevron, SelectField, DateField, ColorField>;

    Kinds data{Container{}};

    LaidOutKind kind() const { return static_cast<LaidOutKind>(data.index()); }
    template <typename K>
    K* as() {
        return std::get_if<K>(&data);
    }
    template <typename K>
    const K* as() const {
        return std::get_if<K>(&data);
    }
    /// The node's `ComputedStyle`; null for text, link and image nodes.
    const ComputedStyle* style() const;
    /// The `enabled` flag of buttons, toggles, sliders, sticks, text inputs and select
    /// fields; none for the other kinds.
    std::optional<bool> enabled() const;
    /// Writes the `enabled` flag where the kind has one.
    void set_enabled(bool enabled);
    friend bool operator==(const LayoutWidget&, const LayoutWidget&) = default;
};

static_assert(std::variant_size_v<LayoutWidget::Kinds> == LAID_OUT_KIND_COUNT);

/// One laid-out node.
struct LayoutNode {
    std::string key{};
    /// Plain text naming the node for semantics and search.
    std::optional<std::string> label{};
    std::optional<std::string> tooltip{};
    LayoutWidget widget{};
    /// Absolute top-left corner and size in UI units.
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    /// Set by the frame for nodes inside scroll containers.
    std::optional<Rect> clip{};
    /// Own opacity times the parent's effective opacity.
    float opacity = 1.0f;

    Rect rect() const { return {x, y, width, height}; }
    friend bool operator==(const LayoutNode&, const LayoutNode&) = default;
};

/// One window's layout.
struct WindowLayout {
    std::vector<LayoutNode> nodes{};
    /// The window's rect in UI units.
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;

    Rect rect() const { return {x, y, width, height}; }
    friend bool operator==(const WindowLayout&, const WindowLayout&) = default;
};

/// "{window}/{key}": how the UI names a laid-out node.
std::string node_address(std::string_view window, std::string_view key);

}  // namespace quillon_ui::system::layout
