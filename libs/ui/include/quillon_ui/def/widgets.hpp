#pragma once
// The records of the thirty node kinds, with their sub-records (tabs, select options,
// table columns, grid items and tracks, accordion items, responsive cases) and
// enumerations. Every member keeps its declared field order; the member initialisers are
// the values of absent fields.
//
// Common fields, the same in every kind that has them: `id` (optional text: the node's
// name), `style` (optional text: a style of the window's theme), `visible`, `state`,
// `enabled` (optional model paths) and `tooltip` (optional text source). An optional text
// that is present may be empty.
//
// Records hold child nodes by `Box<NodeDef>` (one node) or `NodeList` (a list);
// `NodeDef` is completed in node.hpp, which this header includes at its end.

#include "quillon_ui/def/box.hpp"
#include "quillon_ui/def/text_source.hpp"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace quillon_ui::def {

struct NodeDef;

/// A list of nodes in order: a `std::vector<NodeDef>` whose special members are defined
/// where `NodeDef` is complete, so that records can hold one (with a default) before it is.
struct NodeList : std::vector<NodeDef> {
    using std::vector<NodeDef>::vector;
    NodeList();
    NodeList(std::initializer_list<NodeDef> nodes);
    NodeList(const NodeList& other);
    NodeList(NodeList&& other) noexcept;
    NodeList& operator=(const NodeList& other);
    NodeList& operator=(NodeList&& other) noexcept;
    ~NodeList();
};

/// An optional text or model path.
using OptionalText = std::optional<std::string>;
/// An optional text source.
using OptionalTextSource = std::optional<TextSource>;

/// A container laying out its children along `direction`.
struct Panel {
    OptionalText id{}, style{}, visible{}, state{};
    Direction direction = Direction::Column;
    /// Children that do not fit continue on further lines (only for `Row`).
    bool wrap = false;
    /// Model paths of numbers that size the panel in place of its style.
    OptionalText width{}, height{};
    NodeList children{};
    friend bool operator==(const Panel&, const Panel&) = default;
};

/// One block of text.
struct Label {
    OptionalText id{}, style{}, visible{}, state{};
    TextSource text{};
    /// Wrap width; none never breaks lines for width.
    std::optional<float> max_width{};
    /// The resolved text is parsed as markup.
    bool markup = false;
    /// Heading level (valid levels are 1 to 6).
    std::optional<std::uint8_t> heading{};
    OptionalTextSource tooltip{};
    friend bool operator==(const Label&, const Label&) = default;
};

/// A text area of a fixed or capped height.
struct RichText {
    OptionalText id{}, style{}, visible{};
    TextSource text{};
    bool markup = true;
    /// Written bare (`height: 180.0`); none when left out.
    std::optional<float> height{}, max_height{};
    bool wrap = false;
    friend bool operator==(const RichText&, const RichText&) = default;
};

/// A button running `action`: "ui:close", "ui:open:" or "ui:toggle:" and a window name,
/// or any other text, handed to the game.
struct Button {
    OptionalText id{}, style{}, visible{}, state{}, enabled{};
    TextSource text{};
    OptionalTextSource detail{};
    /// A texture name.
    OptionalText icon{};
    /// A model path whose text names the icon (used instead of `icon` when given).
    OptionalText icon_from{};
    std::string action{};
    OptionalTextSource tooltip{};
    friend bool operator==(const Button&, const Button&) = default;
};

/// A text field bound to the model text at `value`.
struct TextInput {
    OptionalText id{}, style{}, visible{}, state{}, enabled{};
    std::string value{};
    OptionalTextSource placeholder{};
    std::uint64_t max_chars = 64;
    bool clearable = false;
    OptionalTextSource tooltip{};
    friend bool operator==(const TextInput&, const TextInput&) = default;
};

/// The texts of a model list, one per row.
struct List {
    OptionalText id{}, style{}, visible{}, state{};
    std::string items{};
    std::uint64_t rows = 0;
    friend bool operator==(const List&, const List&) = default;
};

/// A viewport that scrolls one child.
struct Scroll {
    OptionalText id{}, style{}, visible{}, state{};
    /// Written bare; none when left out.
    std::optional<float> height{}, max_height{};
    Box<NodeDef> child{};
    friend bool operator==(const Scroll&, const Scroll&) = default;
};

/// A rectangle showing one texture.
struct Image {
    OptionalText id{}, style{}, visible{}, state{};
    /// A texture name; empty shows nothing.
    std::string texture{};
    /// A model path whose text names the texture (used instead of `texture` when given).
    OptionalText texture_from{};
    std::array<float, 2> size{};
    OptionalTextSource tooltip{};
    friend bool operator==(const Image&, const Image&) = default;
};

/// One copy of `template_node` per item of the model list (or number) at `items`. The
/// field is written `template`.
struct ForEach {
    OptionalText id{}, style{}, visible{}, state{};
    Direction direction = Direction::Column;
    std::string items{};
    std::optional<std::uint64_t> max{};
    Box<NodeDef> template_node{};
    friend bool operator==(const ForEach&, const ForEach&) = default;
};

/// How a toggle's indicator is drawn.
enum class ToggleLook : std::uint8_t { Check, Switch };

/// A flag bound to the model Bool at `value`.
struct Toggle {
    OptionalText id{}, style{}, visible{}, state{}, enabled{};
    std::string value{};
    TextSource text{};
    ToggleLook look = ToggleLook::Check;
    OptionalTextSource tooltip{};
    friend bool operator==(const Toggle&, const Toggle&) = default;
};

/// A number in `min`..`max` bound to the model Number at `value`.
struct Slider {
    OptionalText id{}, style{}, visible{}, state{}, enabled{};
    std::string value{};
    float min = 0.0f;
    float max = 1.0f;
    /// 0 is continuous.
    float step = 0.0f;
    OptionalTextSource tooltip{};
    friend bool operator==(const Slider&, const Slider&) = default;
};

/// An on-screen stick writing its deflection as a Pair to `value`. The optional numbers
/// stay as written; their fallbacks are the layout's.
struct VirtualStick {
    OptionalText id{}, style{}, visible{}, state{}, enabled{};
    std::string value{};
    std::array<float, 2> size{};
    std::optional<float> radius{}, handle{}, deadzone{}, quantize{}, snap{};
    bool floating = false;
    std::optional<float> spring{};
    bool mouse = false;
    OptionalTextSource tooltip{};
    friend bool operator==(const VirtualStick&, const VirtualStick&) = default;
};

/// The side of the page a tab bar stands on.
enum class TabPosition : std::uint8_t { Top, Left, Bottom, Right };

/// How wide each tab header is: its content, a fixed width, or an equal share of the bar.
struct TabWidth {
    struct Content {
        friend bool operator==(const Content&, const Content&) = default;
    };
    struct Fixed {
        float width;
        friend bool operator==(const Fixed&, const Fixed&) = default;
    };
    struct Equal {
        friend bool operator==(const Equal&, const Equal&) = default;
    };
    std::variant<Content, Fixed, Equal> value;
    friend bool operator==(const TabWidth&, const TabWidth&) = default;
};

/// One tab of a `Tabs` node. `style` names the suffix S of the header's theme style "tab:S".
struct TabDef {
    std::string id{};
    TextSource title{};
    OptionalText icon{}, visible{}, badge{};
    bool closable = false;
    OptionalText style{};
    Box<NodeDef> content{};
    friend bool operator==(const TabDef&, const TabDef&) = default;
};

/// A tab bar with the page of the selected tab (the model text at `value` names it).
struct Tabs {
    OptionalText id{}, style{}, visible{}, state{};
    std::string value{};
    TabPosition position = TabPosition::Top;
    bool wrap = false;
    bool reorderable = false;
    /// A model path of a List of tab ids in display order.
    OptionalText order{};
    TabWidth tab_width{};
    std::vector<TabDef> tabs{};
    friend bool operator==(const Tabs&, const Tabs&) = default;
};

/// One option of a `Select` or `RadioGroup`: the id stored in the model, the text shown.
struct SelectOptionDef {
    std::string id{};
    TextSource title{};
    friend bool operator==(const SelectOptionDef&, const SelectOptionDef&) = default;
};

/// A drop-down choice; the model text at `value` is the chosen option's id.
struct Select {
    OptionalText id{}, style{}, visible{}, state{}, enabled{};
    std::string value{};
    std::vector<SelectOptionDef> options{};
    /// A model path of a List of texts that supplies the options instead.
    OptionalText items{};
    OptionalTextSource placeholder{};
    friend bool operator==(const Select&, const Select&) = default;
};

/// A straight bar or a ring.
enum class ProgressShape : std::uint8_t { Linear, Circular };
/// The fill direction of a straight bar.
enum class ProgressDirection : std::uint8_t { Horizontal, Vertical };

/// The text drawn over a progress bar: none, the rounded percentage, or a text source.
struct ProgressLabel {
    struct None {
        friend bool operator==(const None&, const None&) = default;
    };
    struct Percent {
        friend bool operator==(const Percent&, const Percent&) = default;
    };
    struct Text {
        TextSource text;
        friend bool operator==(const Text&, const Text&) = default;
    };
    std::variant<None, Percent, Text> value;
    friend bool operator==(const ProgressLabel&, const ProgressLabel&) = default;
};

/// A bar showing the model number at `value` against `max`.
struct ProgressBar {
    OptionalText id{}, style{}, visible{}, state{};
    std::string value{};
    float max = 1.0f;
    ProgressShape shape = ProgressShape::Linear;
    ProgressDirection direction = ProgressDirection::Horizontal;
    ProgressLabel label{};
    /// A model path of the Bool that switches the bar to its indeterminate look.
    OptionalText indeterminate{};
    OptionalTextSource tooltip{};
    friend bool operator==(const ProgressBar&, const ProgressBar&) = default;
};

/// The weekday of the first column of a date picker's month grid.
enum class FirstWeekday : std::uint8_t { Mon, Sun };

/// A date (or date and time) held as text at `value`; `min` and `max` bound it.
struct DatePicker {
    OptionalText id{}, style{}, visible{}, state{};
    std::string value{};
    bool with_time = false;
    OptionalText min{}, max{};
    FirstWeekday first_weekday = FirstWeekday::Mon;
    OptionalTextSource placeholder{};
    friend bool operator==(const DatePicker&, const DatePicker&) = default;
};

/// A colour held as hex text at `value`, with optional swatches from the List at `palette`.
struct ColorPicker {
    OptionalText id{}, style{}, visible{}, state{};
    std::string value{};
    bool alpha = false;
    OptionalText palette{};
    friend bool operator==(const ColorPicker&, const ColorPicker&) = default;
};

/// How wide a table column is: fixed pixels, or a share of the width the fixed columns leave.
struct ColumnWidth {
    struct Fixed {
        float width;
        friend bool operator==(const Fixed&, const Fixed&) = default;
    };
    struct Flex {
        float weight;
        friend bool operator==(const Flex&, const Flex&) = default;
    };
    std::variant<Fixed, Flex> value;
    /// The number either variant holds.
    float number() const {
        return std::visit(
            [](const auto& v) -> float {
                if constexpr (std::is_same_v<std::decay_t<decltype(v)>, Fixed>)
                    return v.width;
                else
                    return v.weight;
            },
            value);
    }
    friend bool operator==(const ColumnWidth&, const ColumnWidth&) = default;
};

/// One column of a table.
struct ColumnDef {
    std::string id{};
    TextSource title{};
    ColumnWidth width{};
    Align align = Align::Start;
    bool sortable = false;
    friend bool operator==(const ColumnDef&, const ColumnDef&) = default;
};

/// Rows read from the model under `items`; `row` holds one cell template per column.
struct Table {
    OptionalText id{}, style{}, visible{}, state{};
    std::string items{};
    std::string selected{};
    std::vector<ColumnDef> columns{};
    NodeList row{};
    /// Written bare; none when left out.
    std::optional<float> max_height{};
    OptionalTextSource empty{};
    friend bool operator==(const Table&, const Table&) = default;
};

/// Rows read from the model under `items`, each built from `row`. (The reader gives a tree
/// view that omits `row` its default row, `default_tree_row()` of node.hpp.)
struct TreeView {
    OptionalText id{}, style{}, visible{}, state{};
    std::string items{};
    std::string selected{};
    Box<NodeDef> row{};
    std::optional<float> max_height{};
    OptionalTextSource empty{};
    friend bool operator==(const TreeView&, const TreeView&) = default;
};

/// One grid track: fixed pixels, a share of the free space, sized by content, or a minimum
/// in pixels with a maximum given by a nested track.
struct Track {
    struct Fixed {
        float size;
        friend bool operator==(const Fixed&, const Fixed&) = default;
    };
    struct Flex {
        float weight;
        friend bool operator==(const Flex&, const Flex&) = default;
    };
    struct Auto {
        friend bool operator==(const Auto&, const Auto&) = default;
    };
    struct MinMax {
        float min;
        Box<Track> max;
        friend bool operator==(const MinMax&, const MinMax&) = default;
    };
    std::variant<Fixed, Flex, Auto, MinMax> value;
    friend bool operator==(const Track&, const Track&) = default;
};

/// One item of a grid: its cell (`col` and `row` together, or neither), spans, alignment
/// and node.
struct GridItemDef {
    std::optional<std::uint16_t> col{}, row{};
    std::uint16_t col_span = 1;
    std::uint16_t row_span = 1;
    std::optional<Align> align_x{}, align_y{};
    Box<NodeDef> node{};
    friend bool operator==(const GridItemDef&, const GridItemDef&) = default;
};

/// A grid of tracks with placed items.
struct Grid {
    OptionalText id{}, style{}, visible{}, state{};
    std::vector<Track> columns{};
    std::vector<Track> rows{};
    std::vector<GridItemDef> children{};
    friend bool operator==(const Grid&, const Grid&) = default;
};

/// A line between content.
struct Separator {
    OptionalText id{}, style{}, visible{};
    friend bool operator==(const Separator&, const Separator&) = default;
};

/// Two panes with a handle between them; the model number at `value` places the split.
struct Splitter {
    OptionalText id{}, style{}, visible{};
    std::string value{};
    Direction direction = Direction::Column;
    bool fraction = false;
    float min_first = 0.0f;
    float min_second = 0.0f;
    Box<NodeDef> first{};
    Box<NodeDef> second{};
    friend bool operator==(const Splitter&, const Splitter&) = default;
};

/// A section with a header, open while the model Bool at `open` is true.
struct Expander {
    OptionalText id{}, style{}, visible{}, state{};
    std::string open{};
    TextSource title{};
    OptionalText icon{};
    Box<NodeDef> child{};
    friend bool operator==(const Expander&, const Expander&) = default;
};

/// One section of an accordion.
struct AccordionItemDef {
    std::string id{};
    TextSource title{};
    OptionalText icon{}, visible{}, badge{};
    Box<NodeDef> content{};
    friend bool operator==(const AccordionItemDef&, const AccordionItemDef&) = default;
};

/// Sections of which the one named by the model text at `value` is open.
struct Accordion {
    OptionalText id{}, style{}, visible{};
    std::string value{};
    std::vector<AccordionItemDef> items{};
    friend bool operator==(const Accordion&, const Accordion&) = default;
};

/// A turning arc.
struct Spinner {
    OptionalText id{}, style{}, visible{};
    float size = 32.0f;
    /// Turns per second; the sign gives the direction.
    float speed = 1.0f;
    friend bool operator==(const Spinner&, const Spinner&) = default;
};

/// A choice among options shown side by side; the model text at `value` is the chosen id.
struct RadioGroup {
    OptionalText id{}, style{}, visible{}, state{};
    std::string value{};
    std::vector<SelectOptionDef> options{};
    OptionalText items{};
    Direction direction = Direction::Column;
    friend bool operator==(const RadioGroup&, const RadioGroup&) = default;
};

/// Whether a numeric field carries step buttons.
enum class NumericLook : std::uint8_t { Buttons, Compact };

/// A number field stepped within `min`..`max`.
struct NumericUpDown {
    OptionalText id{}, style{}, visible{}, state{};
    std::string value{};
    NumericLook look = NumericLook::Buttons;
    double min = 0.0;
    double max = 0.0;
    double step = 1.0;
    std::optional<std::uint64_t> decimals{};
    OptionalTextSource suffix{};
    friend bool operator==(const NumericUpDown&, const NumericUpDown&) = default;
};

/// One alternative of a responsive switch: shown when breakpoint `when` is active.
struct ResponsiveCaseDef {
    std::string when{};
    Box<NodeDef> node{};
    friend bool operator==(const ResponsiveCaseDef&, const ResponsiveCaseDef&) = default;
};

/// The first case whose breakpoint is active, else `base`. No common fields.
struct Responsive {
    std::vector<ResponsiveCaseDef> cases{};
    Box<NodeDef> base{};
    friend bool operator==(const Responsive&, const Responsive&) = default;
};

/// An instance of the template whose definition key is `template_name` (written
/// `template`), with arguments by parameter name and nodes by slot name. No style,
/// visibility or state.
struct Use {
    std::string template_name{};
    OptionalText id{};
    std::map<std::string, std::string, std::less<>> args{};
    std::map<std::string, Box<NodeDef>, std::less<>> slots{};
    friend bool operator==(const Use&, const Use&) = default;
};

/// The place of a template's slot, named `name`. Written `Slot("footer")`.
struct Slot {
    std::string name{};
    friend bool operator==(const Slot&, const Slot&) = default;
};

}  // namespace quillon_ui::def

// The node type the records hold (it includes this header first).
#include "quillon_ui/def/node.hpp"
