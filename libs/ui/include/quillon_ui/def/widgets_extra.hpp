#pragma once
// The records of the remaining widget kinds: progress bars, date and colour pickers,
// tables and their columns, tree views, grids with their items and tracks, separators,
// splitters, expanders, accordions, spinners, radio groups, numeric up-downs, responsive
// switches, template instances (`Use`) and slots. As in widgets.hpp, members keep the
// declared field order and their initialisers are the values of absent fields.

#include "quillon_ui/def/box.hpp"
#include "quillon_ui/def/text_source.hpp"
#include "quillon_ui/def/widgets.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace quillon_ui::def {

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
