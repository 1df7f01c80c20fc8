// Focus, semantics, tabs, grid tracks and the name searches over laid-out nodes.
#include "quillon_ui/system/node_rules.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace quillon_ui::system;
using quillon_ui::def::Box;
using quillon_ui::def::TabDef;
using quillon_ui::def::TextSource;
using quillon_ui::def::Track;
using K = LaidOutKind;

// Flags and row texts keep their defaults, so each test sets just the one it is about. Without a
// clip the node counts as fully visible.
LaidOutNode node(K kind, Rect rect = {0, 0, 10, 10}, std::optional<Rect> clip = std::nullopt) {
    LaidOutNode n;
    n.id = "n";
    n.kind = kind;
    n.rect = rect;
    n.clip = clip;
    return n;
}

// Focus depends on the kind, for some kinds on a flag, and on the node overlapping its clip. Rows
// that carry the row text of their own kind are exempt from the clip rule, so they can take focus
// while scrolled out of view.
TEST(NodeRules, Focusable) {
    // Spans y from 100 to 110, which does not meet the clips used below that end at y 50.
    const Rect outside{0, 100, 10, 10};
    // Kinds that always take focus, and the ones that never do.
    for (const K kind : {K::Link, K::Radio, K::Numeric, K::Tab, K::TabArrow, K::TabClose, K::Splitter, K::Section,
                         K::Date, K::Color}) {
        EXPECT_TRUE(node_is_focusable(node(kind))) << ROLE_NAMES[static_cast<int>(kind)];
    }
    for (const K kind : {K::Scroll, K::Panel, K::Label, K::Progress, K::Spinner, K::List, K::Image, K::Stick, K::Input,
                         K::Tabs, K::Grid, K::Separator, K::Table, K::TableCell, K::Tree, K::TreeChevron}) {
        EXPECT_FALSE(node_is_focusable(node(kind))) << ROLE_NAMES[static_cast<int>(kind)];
    }
    struct Case {
        LaidOutNode n;
        bool focusable;
    };
    LaidOutNode button = node(K::Button);
    button.first_flag = true;
    LaidOutNode hidden_button = node(K::Button, outside, Rect{0, 0, 50, 50});
    hidden_button.first_flag = true;
    // The flag that counts differs by kind: the first for a button, the second for a toggle and a
    // table header. Each kind gets a node with the wrong flag or none as a counterexample.
    LaidOutNode toggle_on = node(K::Toggle);
    toggle_on.second_flag = true;
    LaidOutNode toggle_first = node(K::Toggle);
    toggle_first.first_flag = true;
    LaidOutNode far_tree_row = node(K::TreeRow, outside, Rect{0, 0, 50, 50});
    far_tree_row.tree_row_text = "tree.rows";
    LaidOutNode far_table_row = node(K::TableRow, outside, Rect{0, 0, 50, 50});
    // Copied before the text is set, so `far_table_row` stays without one and the two differ in
    // that field alone.
    LaidOutNode far_virtual_table_row = far_table_row;
    far_virtual_table_row.table_row_text = "table.rows";
    // A row's text of the other kind of row does not count.
    LaidOutNode far_tree_row_with_table_text = node(K::TreeRow, outside, Rect{0, 0, 50, 50});
    far_tree_row_with_table_text.table_row_text = "table.rows";
    LaidOutNode sortable_head = node(K::TableHeader);
    sortable_head.second_flag = true;
    LaidOutNode head_first = node(K::TableHeader);
    head_first.first_flag = true;
    // Ordered comparisons with NaN are false, so a clip of NaN must not count as hiding the node.
    // Turning the overlap test around into its negation could change this result.
    LaidOutNode nan_clip = node(K::Link, {0, 0, 10, 10}, Rect{NAN, NAN, NAN, NAN});
    // The last case has a clip that starts at x 10, just where the node ends. Touching edges are
    // no overlap, so that node takes no focus.
    const Case cases[] = {
        {button, true},
        {node(K::Button), false},
        {hidden_button, false},
        {toggle_on, true},
        {toggle_first, false},
        {far_tree_row, true},
        {far_table_row, false},
        {nan_clip, true},
        {node(K::TableRow), true},
        {node(K::TreeRow), true},
        {far_virtual_table_row, true},
        {far_tree_row_with_table_text, false},
        {node(K::TreeRow, outside, Rect{0, 0, 50, 50}), false},
        {sortable_head, true},
        {head_first, false},
        {node(K::Link, {0, 0, 10, 10}, Rect{10, 0, 10, 10}), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(node_is_focusable(c.n), c.focusable) << ROLE_NAMES[static_cast<int>(c.n.kind)];
}

// A record holds the visible part of the rectangle, not the whole of it. The button's `kind_text`
// is passed on, while a label's is dropped.
TEST(NodeRules, Semantics) {
    LaidOutNode button = node(K::Button, {5, 5, 20, 10});
    button.label = "OK";
    button.kind_text = "Confirm";
    const auto record = semantics_node(button);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(*record, (SemanticRecord{"n", "OK", "Confirm", "button", 5, 5, 20, 10}));

    // The node covers 0 to 40 both ways and the clip starts at (30, 10), so the visible part is 40
    // - 30 = 10 wide and 40 - 10 = 30 high.
    LaidOutNode label = node(K::Label, {0, 0, 40, 40}, Rect{30, 10, 100, 100});
    label.kind_text = "ignored";
    EXPECT_EQ(semantics_node(label), (SemanticRecord{"n", std::nullopt, std::nullopt, "label", 30, 10, 10, 30}));
    // 10 wide and 0 high: no record; the same node without a clip gives its own rectangle.
    EXPECT_FALSE(semantics_node(node(K::Label, {0, 0, 10, 10}, Rect{0, 10, 10, 10})).has_value());
    EXPECT_EQ(semantics_node(node(K::Label, {0, 0, 0, 0}))->width, 0.0f);
    // Roles are coarser than kinds: a tree row reports "row", and a tab's close button reports
    // "tab".
    EXPECT_EQ(semantics_node(node(K::TreeRow))->role, "row");
    EXPECT_EQ(semantics_node(node(K::TabClose))->role, "tab");
}

TEST(NodeRules, Tabs) {
    LaidOutNode head = node(K::Tab);
    head.id = "settings.tabs.audio";
    head.kind_text = "audio";
    EXPECT_TRUE(tab_node_has_id_prefix("settings.", head));
    EXPECT_TRUE(tab_node_has_id_prefix("", head));
    EXPECT_FALSE(tab_node_has_id_prefix("other", head));
    EXPECT_TRUE(tab_node_is("audio", head));
    EXPECT_FALSE(tab_node_is("Audio", head));
    // Same id and text as the head, only the kind differs, so even the empty prefix must not match
    // it.
    LaidOutNode panel = head;
    panel.kind = K::Panel;
    EXPECT_FALSE(tab_node_has_id_prefix("", panel));
    EXPECT_FALSE(tab_node_is("audio", panel));

    const std::vector<TabDef> tabs = {{.id = "a", .title = TextSource::key("a")},
                                      {.id = "b", .title = TextSource::key("b")},
                                      {.id = "c", .title = TextSource::key("c")}};
    // Holds indices into `tabs`. The result is a position in this list, so c, at index 2 of the
    // definition, gives 1.
    const std::vector<std::size_t> shown = {0, 2};  // b is hidden
    TextSet messages;
    EXPECT_EQ(tab_order_position(shown, tabs, messages, "ui.order", "c"), 1u);
    // A hidden tab is known, so it has no position but causes no message, unlike "z" below.
    EXPECT_EQ(tab_order_position(shown, tabs, messages, "ui.order", "b"), std::nullopt);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(tab_order_position(shown, tabs, messages, "ui.order", "z"), std::nullopt);
    // Asked twice on purpose: the messages are a set, so a name that stays unknown on each layout
    // is reported once.
    EXPECT_EQ(tab_order_position(shown, tabs, messages, "ui.order", "z"), std::nullopt);
    EXPECT_EQ(messages, TextSet{"tab order 'ui.order' names unknown tab 'z'"});

    const std::vector<std::size_t> positions = {1, 0};
    // The result points to the definitions in the order of the positions, here b and then a.
    const auto ordered = tabs_in_order<TabDef>(positions, tabs);
    ASSERT_EQ(ordered.size(), 2u);
    EXPECT_EQ(ordered[0]->id, "b");
    // Index 3 is one past the last of the three tabs, and it must panic instead of reading beyond
    // them.
    const std::vector<std::size_t> bad = {3};
    EXPECT_THROW(tabs_in_order<TabDef>(bad, tabs), quillon::Panic);
}

// Each track becomes a lower and an upper size. A flexible track gets 0 as its lower size, so its
// content does not hold it open. For a min-max track the inner track supplies the upper size, and
// an inner min-max falls back to automatic.
TEST(NodeRules, GridTrackSizing) {
    using S = TrackSize;
    const auto px = [](float v) { return S{S::Kind::Length, v}; };
    const auto fr = [](float v) { return S{S::Kind::Fraction, v}; };
    const S automatic{};
    struct Case {
        Track track;
        TrackSizing sizing;
    };
    const Case cases[] = {
        {{Track::Fixed{40}}, {px(40), px(40)}},
        {{Track::Flex{2}}, {px(0), fr(2)}},
        {{Track::Auto{}}, {automatic, automatic}},
        {{Track::MinMax{40, Box<Track>(Track{Track::Fixed{80}})}}, {px(40), px(80)}},
        {{Track::MinMax{40, Box<Track>(Track{Track::Flex{1}})}}, {px(40), fr(1)}},
        {{Track::MinMax{40, Box<Track>(Track{Track::Auto{}})}}, {px(40), automatic}},
        {{Track::MinMax{40, Box<Track>(Track{Track::MinMax{1, Box<Track>(Track{Track::Fixed{2}})}})}},
         {px(40), automatic}},
    };
    for (const Case& c : cases) EXPECT_EQ(grid_track_sizing(c.track), c.sizing);
}

// The result is the number of multiplications by ten until the step is whole: 0.25 goes to 2.5 and
// then 25, which gives 2. The sign does not matter, and steps that never become whole, such as
// 1/3, NaN and the infinities, end at 9.
TEST(NodeRules, NumericDecimals) {
    struct Case {
        double step;
        std::uint32_t decimals;
    };
    // 0.57 and 0.0003 come out just below a whole number after two and four multiplications:
    // they count as whole, not as 9 decimals. Steps below the tolerance are not whole at n = 0.
    const Case cases[] = {
        {1.0, 0}, {0.5, 1},  {0.25, 2},  {0.1, 1},  {0.05, 2}, {0.57, 2},    {0.0003, 4}, {-0.25, 2},    {0.0, 0},
        {3.0, 0}, {1e20, 0}, {1e-12, 9}, {1e-9, 9}, {1e-8, 8}, {1.0 / 3, 9}, {NAN, 9},    {INFINITY, 9}, {-INFINITY, 9},
    };
    for (const Case& c : cases) EXPECT_EQ(decimals_for_step(c.step), c.decimals) << c.step;
    using quillon_ui::def::NumericUpDown;
    EXPECT_EQ(numeric_decimals(NumericUpDown{.step = 0.05}), 2u);
    // Decimals that are set win over the step, and a set 0 counts as well: the step 0.5 alone
    // would give 1.
    EXPECT_EQ(numeric_decimals(NumericUpDown{.step = 1.0, .decimals = 3}), 3u);
    EXPECT_EQ(numeric_decimals(NumericUpDown{.step = 0.5, .decimals = 0}), 0u);
    // The limit has to apply to the full 64-bit value, since the result has only 32 bits.
    EXPECT_EQ(numeric_decimals(NumericUpDown{.decimals = UINT64_MAX}), MAX_NUMERIC_DECIMALS);
}

TEST(NodeRules, NameSearches) {
    WindowMap windows;
    windows["m:a"].def.focus = "ok";
    // Indexing alone creates the entry, which gives a known window without a focus name.
    windows["m:b"];
    const std::vector<std::string> names = {"m:x", "m:b", "m:a"};
    // The list decides the order, not the map: "m:b" stands before "m:a" in `names` and wins,
    // after the unknown "m:x" is passed over.
    EXPECT_EQ(first_known_window(names, windows), "m:b");
    EXPECT_EQ(first_known_window(std::vector<std::string>{"m:x"}, windows), std::nullopt);
    EXPECT_EQ(first_name_in(names, TextSet{"m:a", "m:x"}), "m:x");
    EXPECT_EQ(first_name_in(names, TextSet{}), std::nullopt);

    struct State {
        std::string window;
        int value;
    };
    const std::vector<State> states = {{"m:gone", 1}, {"m:a", 2}, {"m:gone", 3}, {"m:b", 4}};
    // Shared by the three calls below, each of which moves it past the state it returned. The
    // first skips the gone window and gives 2, the second skips another and gives 4, the third
    // finds nothing left. Resetting it between calls would return 2 again.
    std::size_t cursor = 0;
    // The written return type keeps this a reference into the state; a deduced one would copy the
    // string.
    const auto window_of = [](const State& s) -> const std::string& { return s.window; };
    EXPECT_EQ(next_surviving_window_state<State>(states, windows, cursor, window_of)->value, 2);
    EXPECT_EQ(next_surviving_window_state<State>(states, windows, cursor, window_of)->value, 4);
    EXPECT_FALSE(next_surviving_window_state<State>(states, windows, cursor, window_of).has_value());

    EXPECT_EQ(window_focus_pair(windows, "m:a"), (std::pair<std::string, std::string>{"m:a", "ok"}));
    // A known window without a focus name gives no pair, whereas an unknown window panics, so
    // callers must pass a name that is in the map.
    EXPECT_EQ(window_focus_pair(windows, "m:b"), std::nullopt);
    EXPECT_THROW(window_focus_pair(windows, "m:none"), quillon::Panic);
}

}  // namespace
