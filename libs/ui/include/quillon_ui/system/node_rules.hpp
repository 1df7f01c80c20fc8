#pragma once
// Decisions about laid-out nodes that input, navigation, semantics and layout share:
// which nodes take focus, the semantic record of a node with its role name, tabs found by
// id and ordered by a model list, grid tracks as sizing for the layout engine, the decimals
// a numeric field shows, and the name searches of state carry-over and loading.
//
// `LaidOutNode` holds what these rules read of one node of the layout's flat list.

#include "quillon_ui/def/widgets.hpp"
#include "quillon_ui/system.hpp"
#include "quillon_ui/system/rect.hpp"

#include <quillon_base/panic.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillon_ui::system {

/// The kinds of laid-out nodes, 0 to 32 (two kinds can share a role name).
enum class LaidOutKind : std::uint8_t {
    Scroll,
    Panel,
    Label,
    Link,
    Button,
    Progress,
    Spinner,
    Radio,
    Numeric,
    List,
    Image,
    Toggle,
    Slider,
    Stick,
    Input,
    Tab,
    Tabs,
    TabArrow,
    TabClose,
    Grid,
    Separator,
    Splitter,
    Section,
    Table,
    TableHeader,
    TableRow,
    TableCell,
    Tree,
    TreeRow,
    TreeChevron,
    Select,
    Date,
    Color,
};

/// The number of laid-out node kinds.
inline constexpr std::size_t LAID_OUT_KIND_COUNT = 33;

/// The role name of each laid-out kind.
inline constexpr std::array<std::string_view, LAID_OUT_KIND_COUNT> ROLE_NAMES = {
    "scroll", "panel", "label",     "link",     "button",  "progress", "spinner", "radio", "numeric",
    "list",   "image", "toggle",    "slider",   "stick",   "input",    "tab",     "tabs",  "chevron",
    "tab",    "grid",  "separator", "splitter", "section", "table",    "header",  "row",   "cell",
    "tree",   "row",   "chevron",   "select",   "date",    "color",
};

/// How a rule answers for a kind of node: never, always, or as the node's state says.
enum class KindRule : std::uint8_t {
    Never,
    Always,
    /// When the widget is enabled.
    WhenEnabled,
    /// When the table column sorts.
    WhenSortable,
};

/// Which of `LaidOutNode`'s two state flags holds a kind's enabled or sortable state.
enum class StateFlag : std::uint8_t { None, First, Second };

/// What the rules of input, navigation and semantics know of one kind of node.
struct KindTraits {
    /// Takes the pointer: hit testing stops at it and presses go to it.
    KindRule pointer = KindRule::Never;
    /// Takes keyboard and gamepad focus while visible in its clip.
    KindRule focus = KindRule::Never;
    /// Activation does something: the semantic tree marks it actionable.
    KindRule action = KindRule::Never;
    /// A table or tree row: a row of virtual rows takes focus while scrolled out of view.
    bool row = false;
    /// Where a `LaidOutNode` of this kind keeps the state its rules read.
    StateFlag flag = StateFlag::None;
};

namespace detail {
constexpr std::array<KindTraits, LAID_OUT_KIND_COUNT> make_kind_traits() {
    using K = LaidOutKind;
    using R = KindRule;
    constexpr KindTraits ACTIVE{.pointer = R::Always, .focus = R::Always, .action = R::Always};
    constexpr KindTraits ROW{.pointer = R::Always, .focus = R::Always, .action = R::Always, .row = true};
    const auto when_enabled = [](StateFlag flag) {
        return KindTraits{.pointer = R::WhenEnabled, .focus = R::WhenEnabled, .action = R::WhenEnabled, .flag = flag};
    };
    std::array<KindTraits, LAID_OUT_KIND_COUNT> traits{};
    const auto set = [&](K kind, KindTraits kind_traits) { traits[static_cast<std::size_t>(kind)] = kind_traits; };
    for (const K kind : {K::Link, K::Radio, K::Numeric, K::Tab, K::TabArrow, K::TabClose, K::Splitter, K::Section,
                         K::Date, K::Color}) {
        set(kind, ACTIVE);
    }
    set(K::TableRow, ROW);
    set(K::TreeRow, ROW);
    set(K::Button, when_enabled(StateFlag::First));
    set(K::Slider, when_enabled(StateFlag::First));
    set(K::Toggle, when_enabled(StateFlag::Second));
    set(K::Select, when_enabled(StateFlag::Second));
    set(K::TableHeader,
        {.pointer = R::WhenSortable, .focus = R::WhenSortable, .action = R::WhenSortable, .flag = StateFlag::Second});
    // Scroll areas and lists take the wheel and presses, never focus; a stick takes
    // touches; a text input takes typing focus by a rule of its own.
    set(K::Scroll, {.pointer = R::Always});
    set(K::List, {.pointer = R::Always});
    set(K::Stick, {.pointer = R::WhenEnabled});
    set(K::Input, {.pointer = R::WhenEnabled, .action = R::WhenEnabled});
    return traits;
}
}  // namespace detail

/// The traits of every kind, indexed by `LaidOutKind`.
inline constexpr std::array<KindTraits, LAID_OUT_KIND_COUNT> KIND_TRAITS = detail::make_kind_traits();

/// The traits of `kind`.
constexpr const KindTraits& kind_traits(LaidOutKind kind) { return KIND_TRAITS[static_cast<std::size_t>(kind)]; }

/// Whether `rule` holds for a node whose enabled or sortable state is `state`.
constexpr bool rule_holds(KindRule rule, bool state) {
    return rule == KindRule::Always || (rule != KindRule::Never && state);
}

/// What the rules read of one laid-out node.
struct LaidOutNode {
    std::string id{};
    std::optional<std::string> label{};
    LaidOutKind kind = LaidOutKind::Panel;
    /// Two state flags the layout sets (for buttons and sliders the first tells whether the
    /// node is enabled; for toggles and select fields the second; for table headers the
    /// second tells whether the column sorts).
    bool first_flag = false;
    bool second_flag = false;
    /// The button's text for a button, the tab's id for a tab head.
    std::string kind_text{};
    /// Set on table rows and tree rows of virtual rows.
    std::optional<std::string> table_row_text{};
    std::optional<std::string> tree_row_text{};
    Rect rect{};
    std::optional<Rect> clip{};
};

/// One record of the semantic tree.
struct SemanticRecord {
    std::string id{};
    std::optional<std::string> label{};
    /// The button's text for buttons, none for every other kind.
    std::optional<std::string> value{};
    std::string_view role{};
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    friend bool operator==(const SemanticRecord&, const SemanticRecord&) = default;
};

/// Whether the node is visible inside its clip: no clip, or an overlap of positive size.
bool visible_in_clip(const LaidOutNode& node);

/// Whether the node can take keyboard focus.
bool node_is_focusable(const LaidOutNode& node);

/// The semantic record of a node, or none when its clip hides it.
std::optional<SemanticRecord> semantics_node(const LaidOutNode& node);

/// True for a tab head whose id begins with `prefix`.
bool tab_node_has_id_prefix(std::string_view prefix, const LaidOutNode& node);
/// True for the tab head of tab `tab_id`.
bool tab_node_is(std::string_view tab_id, const LaidOutNode& node);

/// The position in `shown` (indices of the shown tabs, in definition order) of the first
/// shown tab whose id is `name`. None when no shown tab has it; when no tab of `tabs` has it
/// at all, "tab order '{}' names unknown tab '{}'" (the order path, the name) joins
/// `messages`.
std::optional<std::size_t> tab_order_position(std::span<const std::size_t> shown, std::span<const def::TabDef> tabs,
                                              TextSet& messages, std::string_view order_path, std::string_view name);

/// The elements of `list` at `positions`, in order; a position outside the list is a
/// broken invariant.
template <typename T>
std::vector<const T*> tabs_in_order(std::span<const std::size_t> positions, std::span<const T> list) {
    std::vector<const T*> picked;
    picked.reserve(positions.size());
    for (const std::size_t position : positions) {
        if (position >= list.size()) quillon::panic("tab position {} outside a list of {}", position, list.size());
        picked.push_back(&list[position]);
    }
    return picked;
}

/// One side of a track's sizing: a length in pixels, a fraction weight, or automatic.
struct TrackSize {
    enum class Kind : std::uint8_t { Length, Fraction, Auto };
    Kind kind = Kind::Auto;
    float value = 0.0f;
    friend bool operator==(const TrackSize&, const TrackSize&) = default;
};

/// The minimum and maximum sizing of a grid track.
struct TrackSizing {
    TrackSize min{};
    TrackSize max{};
    friend bool operator==(const TrackSizing&, const TrackSizing&) = default;
};

/// `Fixed` s: s..s pixels; `Flex` w: 0 pixels..fraction w; `Auto`: automatic both;
/// `MinMax` a: a pixels, then the nested track's pixels or fraction, or automatic for
/// `Auto` and a nested `MinMax`.
TrackSizing grid_track_sizing(const def::Track& track);

/// The most decimals a step derives: a step that does not come out whole within eight
/// multiplications by 10 (1/3, 1e-12, NaN, an infinity) shows this many.
inline constexpr std::uint32_t MAX_DERIVED_DECIMALS = 9;
/// The most decimals a numeric field shows; a larger `decimals` shows this many.
inline constexpr std::uint64_t MAX_NUMERIC_DECIMALS = 65'535;

/// The decimals a step derives: the smallest n from 0 to 8 for which the step, multiplied by
/// 10 once per n, lies within 1e-9 of its nearest whole number and that number is not 0
/// (0 itself gives 0); `MAX_DERIVED_DECIMALS` when no n does. So 1 gives 0, 0.25 gives 2,
/// 0.57 gives 2 (although 0.57 × 10 × 10 is 56.99999999999999) and 1e-12 gives 9.
std::uint32_t decimals_for_step(double step);

/// The decimals a numeric up-down shows: its `decimals` (at most `MAX_NUMERIC_DECIMALS`),
/// else those its `step` derives.
std::uint64_t numeric_decimals(const def::NumericUpDown& field);

/// A copy of the first of `names` that is a loaded window, or none.
std::optional<std::string> first_known_window(std::span<const std::string> names, const WindowMap& windows);

/// A copy of the first of `names` that is in `set`, or none.
std::optional<std::string> first_name_in(std::span<const std::string> names, const TextSet& set);

/// The next record of `records` from `cursor` on whose window (`window_of(record)`) is still
/// loaded: a copy of it, with `cursor` moved past it; none when no record is left.
template <typename Record, typename WindowOf>
std::optional<Record> next_surviving_window_state(std::span<const Record> records, const WindowMap& windows,
                                                  std::size_t& cursor, WindowOf window_of) {
    while (cursor < records.size()) {
        const Record& record = records[cursor++];
        if (windows.contains(std::string_view(window_of(record)))) return record;
    }
    return std::nullopt;
}

/// The window name and the node id its definition focuses on opening, or none when it names
/// none. A window that is not loaded is a broken invariant.
std::optional<std::pair<std::string, std::string>> window_focus_pair(const WindowMap& windows, std::string_view window);

}  // namespace quillon_ui::system
