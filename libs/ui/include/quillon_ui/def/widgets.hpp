#pragma once
// The records of the widget kinds that show, edit and arrange content: panels, labels,
// rich text, buttons, text inputs, lists, scroll areas, images, repeated children,
// toggles, sliders, virtual sticks, tab strips and selects, with their sub-records (tabs,
// select options) and enumerations. Every member keeps its declared field order; the
// member initialisers are the values of absent fields.
//
// Common fields, the same in every kind that has them: `id` (optional text: the node's
// name), `style` (optional text: a style of the window's theme), `visible`, `state`,
// `enabled` (optional model paths) and `tooltip` (optional text source). An optional text
// that is present may be empty.
//
// Records hold child nodes by `Box<NodeDef>` (one node) or `NodeList` (a list);
// `NodeDef` is completed in node.hpp.

#include "quillon_ui/def/box.hpp"
#include "quillon_ui/def/text_source.hpp"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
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

}  // namespace quillon_ui::def
