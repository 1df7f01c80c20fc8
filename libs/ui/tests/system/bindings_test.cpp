// The common bindings of nodes and the count of repeated items.
#include "system/bindings.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace quillon_ui::system;
using quillon_ui::def::Button;
using quillon_ui::def::NodeDef;
using quillon_ui::def::OptionalText;
using quillon_ui::def::TextSource;
using quillon_ui::model::model_set;
using quillon_ui::model::UiModel;
using quillon_ui::model::UiValue;

// Both functions treat a missing answer as true, so a binding that cannot be read leaves the node
// shown and enabled. Paths that could not be used go into the set passed in, while having no path
// at all is not reported.
TEST(Bindings, VisibleAndEnabled) {
    UiModel model;
    model_set(model, "t", UiValue::boolean(true));
    model_set(model, "f", UiValue::boolean(false));
    model_set(model, "s", UiValue::text("false"));
    model_set(model, "z", UiValue::number(0.0));
    struct Case {
        OptionalText path;
        bool result;
        bool missing;
    };
    // Only a false Bool hides a node. The text "false" and the number 0 leave it visible and are
    // accepted without a report, which is where `visible` differs from `enabled` below.
    const Case visible[] = {{std::nullopt, true, false}, {"t", true, false}, {"f", false, false},
                            {"s", true, false},          {"z", true, false}, {"absent", true, true}};
    for (const Case& c : visible) {
        // The set is new for each case because the functions add to it, and the size check expects
        // one entry at most.
        TextSet missing;
        EXPECT_EQ(binding_visible(model, c.path, missing), c.result) << c.path.value_or("-");
        EXPECT_EQ(missing.size(), c.missing ? 1u : 0u) << c.path.value_or("-");
    }
    // A Bool at an `enabled` path is never a missing binding; other values are.
    const Case enabled[] = {{std::nullopt, true, false}, {"t", true, false}, {"f", false, false},
                            {"s", true, true},           {"z", true, true},  {"absent", true, true}};
    for (const Case& c : enabled) {
        TextSet missing;
        EXPECT_EQ(binding_enabled(model, c.path, missing), c.result) << c.path.value_or("-");
        EXPECT_EQ(missing.size(), c.missing ? 1u : 0u) << c.path.value_or("-");
    }
}

// A false `enabled` path makes the state "disabled" whatever the state path holds. Otherwise the
// value at the state path is turned into text, and it may yield no state at all.
TEST(Bindings, State) {
    UiModel model;
    model_set(model, "p.false", UiValue::boolean(false));
    model_set(model, "p.true", UiValue::boolean(true));
    model_set(model, "q.two", UiValue::number(2.0));
    model_set(model, "q.half", UiValue::number(2.5));
    model_set(model, "q.text", UiValue::text("hot"));
    model_set(model, "q.empty", UiValue::text(""));
    model_set(model, "q.list", UiValue::list({"a"}));
    struct Case {
        OptionalText enabled;
        OptionalText state;
        std::optional<std::string> result;
        TextSet missing;
    };
    // A whole number is written without decimals and another with two, so 2.0 gives "2" and 2.5
    // gives "2.50". Empty text means no state and is not reported, but a list cannot name a state
    // and is. An absent `enabled` path is reported even when there is no state path.
    const Case cases[] = {
        {"p.false", "q.two", "disabled", {}},
        {"p.true", "q.two", "2", {}},
        {"p.true", "p.true", "true", {}},
        {std::nullopt, "q.half", "2.50", {}},
        {std::nullopt, "q.text", "hot", {}},
        {std::nullopt, "q.empty", std::nullopt, {}},
        {std::nullopt, "q.list", std::nullopt, {"q.list"}},
        {std::nullopt, "absent", std::nullopt, {"absent"}},
        {"absent.e", std::nullopt, std::nullopt, {"absent.e"}},
    };
    for (const Case& c : cases) {
        // A button serves as the node because it carries both bindings. Its text and action play
        // no part in the result.
        const NodeDef node =
            Button{.state = c.state, .enabled = c.enabled, .text = TextSource::key("k"), .action = "a"};
        TextSet missing;
        EXPECT_EQ(node_state(model, node, missing), c.result) << c.state.value_or("-");
        EXPECT_EQ(missing, c.missing) << c.state.value_or("-");
    }
}

// The count comes from the length of a list or from a number cut down to a whole one, so 2.9 gives
// 2. Anything else yields zero and is reported as missing.
TEST(Bindings, RepeatedItems) {
    UiModel model;
    model_set(model, "five", UiValue::list({"a", "b", "c", "d", "e"}));
    model_set(model, "n", UiValue::number(2.9));
    model_set(model, "neg", UiValue::number(-1.0));
    model_set(model, "nan", UiValue::number(std::numeric_limits<double>::quiet_NaN()));
    model_set(model, "huge", UiValue::number(1e300));
    model_set(model, "text", UiValue::text("3"));
    struct Case {
        const char* items;
        std::optional<std::uint64_t> limit;
        std::uint64_t shown;
        // The count the model asked for, before the limit and the cap. It stays 5 even when a
        // limit of 2 or 0 shows fewer.
        std::uint64_t asked;
        // True only when the built-in cap cut the count. A limit given by the caller is intended,
        // so 1e300 with a limit of 50 shows 50 and is not capped.
        bool capped;
        bool missing;
    };
    // A negative number and NaN are reported like a wrong type instead of passing as an empty
    // list. 1e300 does not fit 64 bits, and converting such a double directly is undefined in C++,
    // so the count has to stop at UINT64_MAX first.
    const Case cases[] = {
        {"five", std::nullopt, 5, 5, false, false},
        {"five", 2, 2, 5, false, false},
        {"five", 0, 0, 5, false, false},
        {"n", std::nullopt, 2, 2, false, false},
        {"neg", std::nullopt, 0, 0, false, true},
        {"nan", std::nullopt, 0, 0, false, true},
        {"text", std::nullopt, 0, 0, false, true},
        {"absent", std::nullopt, 0, 0, false, true},
        {"huge", std::nullopt, MAX_REPEATED_ITEMS, UINT64_MAX, true, false},
        {"huge", 50, 50, UINT64_MAX, false, false},
    };
    for (const Case& c : cases) {
        TextSet missing;
        const RepeatCount count = count_repeated_items(model, c.items, missing, c.limit);
        EXPECT_EQ(count.shown, c.shown) << c.items;
        EXPECT_EQ(count.asked, c.asked) << c.items;
        EXPECT_EQ(count.capped, c.capped) << c.items;
        EXPECT_EQ(missing.contains(c.items), c.missing) << c.items;
    }
    TextSet missing;
    // The last argument replaces the usual cap, here with 3, so five items are enough to reach it.
    // The message names both the five asked for and the three shown.
    const RepeatCount count = count_repeated_items(model, "five", missing, std::nullopt, 3);
    EXPECT_EQ(repeat_cap_message("m:shop", "five", count),
              "window m:shop: 'five' repeats 5 items; only the first 3 are shown");
}

}  // namespace
