// Scripted frames of typing into text inputs and numeric fields: starting and ending edits
// at presses, character filters and limits, the 64 KiB bound, caret keys, submit, the clear
// button, compact numeric steps, commits, and fields that vanish while edited.
#include "system/input/text_entry.hpp"

#include "input_fixture.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quillon_ui::system;
using namespace quillon_ui::system::input;
using layout::LayoutNode;
using layout::LayoutWidget;
using quillon_ui::def::NumericLook;
using quillon_ui::model::model_set;
using quillon_ui::model::UiModel;
using quillon_ui::model::UiValue;
using E = UiEvent;

using quillon_ui::system::input::testing::make_node;

// A form: two text inputs (the first clearable, at most 3 characters), a numeric field in
// each look and a button.
struct Form : ::testing::Test {
    UiSystem system;
    UiModel model;
    UiEvents events;
    std::vector<OpenWindow> windows;

    Form() {
        OpenWindow w;
        w.name = "form";
        w.layout.width = 400;
        w.layout.height = 400;
        w.layout.nodes = {
            make_node("name", LayoutWidget::TextInput{.clearable = true, .max_chars = 3, .value_path = "name"},
                      {0, 0, 200, 20}),
            make_node("note", LayoutWidget::TextInput{.max_chars = 1'000'000, .value_path = "note"}, {0, 30, 200, 20}),
            make_node("count",
                      LayoutWidget::NumericField{
                          .look = NumericLook::Compact, .min = 0, .max = 100, .step = 1, .value_path = "count"},
                      {0, 60, 100, 20}),
            make_node(
                "level",
                LayoutWidget::NumericField{.min = 0, .max = 10, .step = 0.5, .decimals = 1, .value_path = "level"},
                {0, 90, 100, 20}),
            make_node("ok", LayoutWidget::Button{}, {0, 120, 50, 20}),
        };
        windows.push_back(std::move(w));
    }

    void press(std::size_t node, float x, float y) {
        text_focus_at_press(system, windows, {.hit = {0, node}, .pointer = std::array{x, y}}, model, events);
    }
    void frame(std::string typed, std::vector<EditKey> keys = {}, std::vector<NavCommand> commands = {},
               bool shift = false) {
        const UiKeyboardInput input{std::move(typed), std::move(keys), std::move(commands), shift};
        edit_focused_field(system, windows, input, model, events);
    }
};

TEST_F(Form, PressStartsEditingAtTheEndOfTheModelText) {
    model_set(model, "name", UiValue::text("Bo"));
    model_set(model, "note", UiValue::text("héllo"));
    press(0, 5, 5);
    ASSERT_TRUE(system.text_edit);
    EXPECT_EQ(system.text_edit->key, "form/name");
    EXPECT_EQ(system.text_edit->caret, 2u);
    EXPECT_EQ(system.text_edit->limit, 3u);
    // A second input moves the edit there, caret after its five characters.
    press(1, 5, 35);
    EXPECT_EQ(system.text_edit->key, "form/note");
    EXPECT_EQ(system.text_edit->text, "héllo");
    EXPECT_EQ(system.text_edit->caret, 5u);
    // Pressing the field being edited keeps its text and caret.
    frame("", {EditKey::Home});
    press(1, 5, 35);
    EXPECT_EQ(system.text_edit->caret, 0u);
    // A press on a button, or on nothing, ends the edit.
    press(4, 5, 125);
    EXPECT_FALSE(system.text_edit);
    EXPECT_TRUE(events.empty());
}

TEST_F(Form, LimitFiltersAndCaretKeys) {
    model_set(model, "name", UiValue::text("abc"));
    press(0, 5, 5);
    frame("d");  // full: dropped, no event
    EXPECT_TRUE(events.empty());
    // Typing comes before the keys: still full, so the d is dropped, then one deleted.
    frame(
        "\x01"
        "d",
        {EditKey::Backspace});
    frame("x");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], (UiEvent{E::TextEdited{"form", "name", "ab"}}));
    EXPECT_EQ(events[1], (UiEvent{E::TextEdited{"form", "name", "abx"}}));
    events.clear();
    frame("", {EditKey::Home, EditKey::Delete});
    EXPECT_EQ(events, (UiEvents{{E::TextEdited{"form", "name", "bx"}}}));
    frame("", {EditKey::Right, EditKey::Right, EditKey::Right, EditKey::Left});
    EXPECT_EQ(system.text_edit->caret, 1u);
    frame("\x7f\xc2\x85y");  // DEL and U+0085 are control characters
    EXPECT_EQ(system.text_edit->text, "byx");
    events.clear();
    frame("", {EditKey::Backspace});
    frame("z", {EditKey::Backspace});  // typed and deleted in one frame: no change, no event
    EXPECT_EQ(events, (UiEvents{{E::TextEdited{"form", "name", "bx"}}}));  // the caret was after the y
}

TEST_F(Form, EnterSubmitsEscapeAndTabLeave) {
    press(1, 5, 35);
    frame("hi", {EditKey::Enter});
    EXPECT_EQ(events, (UiEvents{{E::TextEdited{"form", "note", "hi"}}, {E::TextSubmitted{"form", "note", "hi"}}}));
    EXPECT_FALSE(system.text_edit);
    events.clear();
    for (const EditKey key : {EditKey::Escape, EditKey::Tab}) {
        press(1, 5, 35);
        frame("", {key});
        EXPECT_FALSE(system.text_edit);
    }
    EXPECT_TRUE(events.empty());
}

TEST_F(Form, ClearButtonEmptiesAndKeepsEditing) {
    // The button: line height ceil(16 × 1.25) = 20 at the right edge, so 180..200.
    model_set(model, "name", UiValue::text("Bo"));
    press(0, 190, 10);
    ASSERT_TRUE(system.text_edit);
    EXPECT_EQ(system.text_edit->text, "");
    EXPECT_EQ(system.text_edit->caret, 0u);
    EXPECT_EQ(events, (UiEvents{{E::TextEdited{"form", "name", ""}}}));
    // Empty now (the model is not written by the UI): a second press there clears nothing.
    press(0, 190, 10);
    EXPECT_EQ(events.size(), 1u);
    // Left of the button: editing starts with the text kept.
    system.text_edit.reset();
    press(0, 170, 10);
    EXPECT_EQ(system.text_edit->text, "Bo");
}

TEST_F(Form, FieldsHoldAtMost64KiB) {
    // Typed text past the bound is dropped and the cut noted once.
    press(1, 5, 35);
    frame(std::string(70'000, 'a'));
    EXPECT_EQ(system.text_edit->text.size(), MAX_FIELD_BYTES);
    frame("b");
    EXPECT_EQ(system.ui_diagnostics,
              (TextSet{"text field 'form/note' holds at most 65536 bytes; longer input was cut"}));
    // A longer model text is cut at a character boundary when editing starts.
    system.text_edit.reset();
    model_set(model, "note", UiValue::text(std::string(MAX_FIELD_BYTES - 1, 'a') + "é"));
    press(1, 5, 35);
    EXPECT_EQ(system.text_edit->text, std::string(MAX_FIELD_BYTES - 1, 'a'));
    EXPECT_EQ(system.text_edit->caret, MAX_FIELD_BYTES - 1);
}

TEST_F(Form, NumericFieldsTakeNumberCharactersOnly) {
    press(2, 50, 65);  // the compact look: the whole node is its text area
    ASSERT_TRUE(system.text_edit);
    EXPECT_EQ(system.text_edit->limit, NUMERIC_TEXT_LIMIT);
    frame("x1e3");
    EXPECT_EQ(system.text_edit->text, "1e3");
    EXPECT_TRUE(events.empty());  // numeric text changes send nothing until committed
}

TEST_F(Form, CompactStepsFromTheText) {
    model_set(model, "count", UiValue::number(5));
    press(2, 50, 65);
    EXPECT_EQ(system.text_edit->text, "5");
    frame("", {EditKey::Backspace});
    frame("12");
    frame("", {}, {NavCommand::Up}, true);
    EXPECT_EQ(system.text_edit->text, "22");
    EXPECT_EQ(system.text_edit->caret, 2u);
    EXPECT_EQ(events, (UiEvents{{E::NumberSet{22, "form", "count"}}}));
    // A text that does not parse steps from the model value.
    frame("+-", {}, {NavCommand::Down, NavCommand::Down});
    EXPECT_EQ(system.text_edit->text, "3");
}

TEST_F(Form, NumericCommits) {
    model_set(model, "level", UiValue::number(1));
    // The buttons look: the text area lies between the buttons (b = 20).
    press(3, 10, 95);
    EXPECT_FALSE(system.text_edit);
    press(3, 50, 95);
    EXPECT_EQ(system.text_edit->text, "1.0");
    frame("", {EditKey::Home, EditKey::Delete, EditKey::Delete, EditKey::Delete});
    frame("3.7", {EditKey::Enter});
    EXPECT_EQ(events, (UiEvents{{E::NumberSet{3.5, "form", "level"}}}));
    EXPECT_FALSE(system.text_edit);
    // A text that does not parse sends nothing and still ends the edit; Escape ends without.
    press(3, 50, 95);
    frame(",", {EditKey::Tab});
    EXPECT_FALSE(system.text_edit);
    press(3, 50, 95);
    frame("5", {EditKey::Escape});
    EXPECT_FALSE(system.text_edit);
    // A press elsewhere commits.
    press(3, 50, 95);
    frame("", {EditKey::End, EditKey::Backspace, EditKey::Backspace, EditKey::Backspace});
    frame("9");
    press(0, 5, 5);
    EXPECT_EQ(system.text_edit->key, "form/name");
    EXPECT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1], (UiEvent{E::NumberSet{9, "form", "level"}}));
}

TEST_F(Form, EditsEndWhenTheFieldGoes) {
    struct Case {
        const char* name;
        void (*change)(std::vector<OpenWindow>&);
    };
    const Case cases[] = {
        {"scrolled out",
         [](std::vector<OpenWindow>& w) {
             w[0].layout.nodes[1].clip = Rect{0, 0, 400, 20};
         }},
        {"disabled", [](std::vector<OpenWindow>& w) { w[0].layout.nodes[1].widget.set_enabled(false); }},
        {"gone", [](std::vector<OpenWindow>& w) { w[0].layout.nodes.erase(w[0].layout.nodes.begin() + 1); }},
        {"window below a modal", [](std::vector<OpenWindow>& w) { w.clear(); }},
    };
    for (const Case& c : cases) {
        std::vector<OpenWindow> saved = windows;
        press(1, 5, 35);
        c.change(windows);
        frame("a");
        EXPECT_FALSE(system.text_edit) << c.name;
        windows = std::move(saved);
    }
    EXPECT_TRUE(events.empty());
}

}  // namespace
