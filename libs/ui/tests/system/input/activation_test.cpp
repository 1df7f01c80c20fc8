// What a click and a key activation share (the event of each widget kind, the chosen row,
// a popup closed by a choice) and what the key activation adds on top of it.
#include "system/input/activation.hpp"

#include "input_fixture.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace quillon_ui::system;
using namespace quillon_ui::system::input;
using namespace quillon_ui::system::input::testing;
using layout::LayoutWidget;
using quillon_ui::model::UiModel;
using E = UiEvent;

// The same text serves as window name, key of `window_defs`, entry of `open_windows` and key of
// `popup_positions`. The four have to agree for the window to count as one open popup.
constexpr std::string_view POPUP = "menu";

// GoogleTest builds a new fixture for each test, so nothing carries over between tests. Inside one
// test the system, events and windows persist, and a test that activates more than once has to
// reset what it compares.
struct Activation : ::testing::Test {
    UiSystem system;
    UiModel model;
    UiEvents events;
    std::vector<OpenWindow> windows;

    /// Opens the popup `POPUP` holding one node `node` of `widget`.
    void open_popup_with(LayoutWidget::Kinds widget) {
        // Replaces the whole vector, so a node pointer taken before this call dangles afterwards
        // and must be taken again.
        windows = {
            make_window(std::string(POPUP), {0, 0, 200, 100}, {make_node("node", std::move(widget), {0, 0, 50, 20})})};
        // operator[] inserts a default definition if the name has none yet.
        system.window_defs[std::string(POPUP)];
        system.open_windows = {std::string(POPUP)};
        system.popup_positions[std::string(POPUP)] = {0.0f, 0.0f};
    }
    // Open means having an entry in `popup_positions`; the list `open_windows` is not consulted.
    bool popup_open() const { return system.popup_positions.contains(POPUP); }
};

struct WidgetCase {
    const char* name;
    LayoutWidget::Kinds widget;
    // Compared as a whole, order included. Table and tree rows expect none, because their choice
    // comes back as `row` and not as an event.
    UiEvents events;
    /// The row handed back (path, index).
    std::optional<std::pair<std::string, std::uint64_t>> row;
    /// A choice closes the popup it was made in.
    bool closes_popup;
};

TEST_F(Activation, EachWidgetKindSendsItsEventAndAChoiceClosesThePopup) {
    const std::string w(POPUP);
    // State events carry the new state, not the one laid out: the toggle with value true sends
    // false, the closed expander sends true. An accordion head writes text instead: its own id "a"
    // when closed, the empty string when already open. Sorting a column is the one case with an
    // event that leaves the popup open.
    const std::vector<WidgetCase> cases = {
        {"button", LayoutWidget::Button{.action = "buy"}, {{E::Action{w, "buy"}}}, {}, true},
        {"link", LayoutWidget::Link{.target = "help"}, {{E::LinkClicked{w, "help"}}}, {}, true},
        {"radio",
         LayoutWidget::RadioOption{.value = "hard", .value_path = "level"},
         {{E::TextSet{w, "level", "hard"}}},
         {},
         true},
        {"toggle",
         LayoutWidget::Toggle{.value = true, .value_path = "mute"},
         {{E::Toggled{false, w, "mute"}}},
         {},
         true},
        {"tab", LayoutWidget::Tab{.value_path = "tabs", .tab_id = "b"}, {{E::TabSelected{w, "tabs", "b"}}}, {}, true},
        {"expander",
         LayoutWidget::SectionHeader{.open = false, .path = "more"},
         {{E::Toggled{true, w, "more"}}},
         {},
         true},
        {"open accordion head",
         LayoutWidget::SectionHeader{.open = true, .item_id = "a", .path = "acc"},
         {{E::TextSet{w, "acc", ""}}},
         {},
         true},
        {"closed accordion head",
         LayoutWidget::SectionHeader{.open = false, .item_id = "a", .path = "acc"},
         {{E::TextSet{w, "acc", "a"}}},
         {},
         true},
        {"table row", LayoutWidget::TableRow{.index = 3, .selected_path = "sel"}, {}, std::pair{"sel", 3}, true},
        {"tree row", LayoutWidget::TreeRow{.index = 5, .selected_path = "tree"}, {}, std::pair{"tree", 5}, true},
        {"sortable column",
         LayoutWidget::TableHeaderCell{.sortable = true, .items_path = "items", .column_id = "name"},
         {{E::SortRequested{true, w, "items", "name"}}},
         {},
         false},
        {"fixed column", LayoutWidget::TableHeaderCell{.sortable = false, .items_path = "items"}, {}, {}, false},
        {"tab close button",
         LayoutWidget::TabClose{.value_path = "tabs", .tab_id = "b"},
         {{E::TabClosed{w, "tabs", "b"}}},
         {},
         true},
        {"numeric field", LayoutWidget::NumericField{.value_path = "n"}, {}, {}, false},
    };
    for (const WidgetCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh system per case, so that an overlay, a text edit or a popup entry left by one
        // widget cannot decide the checks of the next.
        system = {};
        events.clear();
        open_popup_with(c.widget);
        const std::optional<ChosenRow> row =
            activate_widget(system, windows, POPUP, windows[0].layout.nodes[0], model, events);
        EXPECT_EQ(events, c.events);
        // Has to be an ASSERT: the block below dereferences `c.row` whenever `row` is set. A
        // mismatch ends the whole test, so the cases after it do not run.
        ASSERT_EQ(row.has_value(), c.row.has_value());
        if (row) {
            EXPECT_EQ(row->selected_path, c.row->first);
            EXPECT_EQ(row->index, c.row->second);
        }
        EXPECT_EQ(popup_open(), !c.closes_popup);
        // Holds for the numeric field too: this shared step starts no text edit, which the key
        // activation adds in the last test.
        EXPECT_FALSE(system.overlay.has_value());
        EXPECT_FALSE(system.text_edit.has_value());
    }
}

TEST_F(Activation, ASelectFieldOpensItsOverlayOnTheCurrentOptionAndKeepsThePopup) {
    // The options sit at s = 0, m = 1, l = 2, so the text "m" in the model must give a highlighted
    // index of 1.
    open_popup_with(LayoutWidget::SelectField{.value_path = "size", .options = {{"s", {}}, {"m", {}}, {"l", {}}}});
    quillon_ui::model::model_set_text(model, "size", "m");
    EXPECT_FALSE(activate_widget(system, windows, POPUP, windows[0].layout.nodes[0], model, events));
    ASSERT_TRUE(system.overlay.has_value());
    EXPECT_EQ(system.overlay->key, "menu/node");
    EXPECT_EQ(system.overlay->path, "size");
    const auto* select = std::get_if<SelectOverlayState>(&system.overlay->state);
    // ASSERT, since the next line reads through the pointer; get_if gives null when the overlay
    // holds another kind of state.
    ASSERT_NE(select, nullptr);
    EXPECT_EQ(select->highlighted, 1u);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(popup_open());
}

TEST_F(Activation, TheKeySelectsARowStartsANumericEditAndIgnoresOtherCommands) {
    open_popup_with(LayoutWidget::TableRow{.index = 2, .selected_path = "sel"});
    // Raw pointers into `windows`, with the 0 passed below as index into this list. They hold only
    // as long as the window's nodes stay in place.
    std::vector<const layout::LayoutNode*> focusables{&windows[0].layout.nodes[0]};
    EXPECT_FALSE(activate_node(system, POPUP, windows, focusables, 0, NavCommand::Down, model, events));
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(popup_open());
    // Unlike `activate_widget`, which hands the row back, the key path turns it into an
    // `IndexSelected` event, with index 2 sent as the number 2.0.
    EXPECT_TRUE(activate_node(system, POPUP, windows, focusables, 0, NavCommand::Activate, model, events));
    EXPECT_EQ(events, (UiEvents{{E::IndexSelected{2.0, std::string(POPUP), "sel"}}}));
    EXPECT_FALSE(popup_open());

    events.clear();
    open_popup_with(LayoutWidget::NumericField{.min = 0, .max = 10, .step = 1, .value_path = "n"});
    // `open_popup_with` has replaced the windows, so the old pointer is dead and the list is
    // filled again.
    focusables = {&windows[0].layout.nodes[0]};
    EXPECT_TRUE(activate_node(system, POPUP, windows, focusables, 0, NavCommand::Activate, model, events));
    EXPECT_TRUE(system.text_edit.has_value());
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(popup_open());
}

}  // namespace
