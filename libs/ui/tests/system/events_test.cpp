// What a consumer writes into the model for each UI event, and moving events in order.
#include "quillon_ui/system/events.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quillon_ui::system;
using quillon_ui::model::model_get;
using quillon_ui::model::model_set;
using quillon_ui::model::UiModel;
using quillon_ui::model::UiValue;
using E = UiEvent;

// Feeds one event of each listed kind through the rules in order, then reads the model back. Each
// getter result is dereferenced unchecked, so a rule that stops writing crashes the test instead
// of failing an expectation.
TEST(UiEvents, ConsumerRulesWriteTheModel) {
    UiModel model;
    const UiEvent events[] = {
        {E::TextEdited{"w", "name", "Ada"}},       {E::TabSelected{"w", "tabs", "gear"}},
        {E::TextSet{"w", "colour", "#FF0000"}},    {E::Toggled{true, "w", "sound"}},
        {E::NumberSet{2.5, "w", "volume"}},        {E::IndexSelected{3.0, "w", "row"}},
        {E::PairSet{0.5f, -1.0f, "w", "stick"}},   {E::Action{"w", "name"}},
        {E::TextSubmitted{"w", "submitted", "x"}},
    };
    for (const UiEvent& event : events) apply_ui_event(model, event);
    // The later Action carries "name" too, so this also shows that an action leaves the value at
    // its path alone.
    EXPECT_EQ(model_get(model, "name")->as<UiValue::Text>()->text, "Ada");
    EXPECT_EQ(model_get(model, "tabs")->as<UiValue::Text>()->text, "gear");
    EXPECT_EQ(model_get(model, "colour")->as<UiValue::Text>()->text, "#FF0000");
    EXPECT_TRUE(model_get(model, "sound")->as<UiValue::Bool>()->value);
    EXPECT_EQ(model_get(model, "volume")->as<UiValue::Number>()->value, 2.5);
    EXPECT_EQ(model_get(model, "row")->as<UiValue::Number>()->value, 3.0);
    EXPECT_EQ(model_get(model, "stick")->as<UiValue::Pair>()->second, -1.0f);
    EXPECT_EQ(model_get(model, "submitted"), nullptr);  // submissions change nothing
    // The revision is read after all writes. "row" already holds 3.0, so activating index 3.0 must
    // leave the counter as it is.
    const std::uint64_t revision = model.revision();
    apply_ui_event(model, {E::IndexActivated{3.0, "w", "row"}});  // the same number: no write
    EXPECT_EQ(model.revision(), revision);
}

TEST(UiEvents, ItemMovedReordersOnlyAListHoldingTheItem) {
    UiModel model;
    model_set(model, "tabs", UiValue::list({"a", "b", "c"}));
    model_set(model, "text", UiValue::text("a"));
    // Index 99 is past the end and means the last place: a, b, c without "a" is b, c, and "a" goes
    // behind them.
    apply_ui_event(model, {E::ItemMoved{99, "w", "tabs", "a"}});
    EXPECT_EQ(model_get(model, "tabs")->as<UiValue::List>()->items, (std::vector<std::string>{"b", "c", "a"}));
    apply_ui_event(model, {E::ItemMoved{0, "w", "tabs", "c"}});
    EXPECT_EQ(model_get(model, "tabs")->as<UiValue::List>()->items, (std::vector<std::string>{"c", "b", "a"}));
    const std::uint64_t revision = model.revision();
    apply_ui_event(model, {E::ItemMoved{0, "w", "tabs", "missing"}});
    // The text equals the item's name, so only the value's type can be the reason to leave it
    // alone.
    apply_ui_event(model, {E::ItemMoved{0, "w", "text", "a"}});
    EXPECT_EQ(model.revision(), revision);
}

TEST(UiEvents, AppendKeepsTheOrderAfterExistingEvents) {
    UiEvents destination = {{E::Action{"w", "first"}}};
    UiEvents drained = {{E::Action{"w", "second"}}, {E::LinkClicked{"w", "third"}}};
    append_ui_events(destination, drained);
    ASSERT_EQ(destination.size(), 3u);
    EXPECT_EQ(destination[1].as<E::Action>()->action, "second");
    EXPECT_EQ(destination[2].as<E::LinkClicked>()->target, "third");
    EXPECT_TRUE(drained.empty());
    // Zero capacity asks for more than clear(), which would keep the buffer: the drained list must
    // give up its storage as well.
    EXPECT_EQ(drained.capacity(), 0u);
}

}  // namespace
