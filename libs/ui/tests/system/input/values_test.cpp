// Snapping, fixed-point texts, decimal parsing, refused ranges and the numeric steps.
#include "system/input/values.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace quillon_ui::system;
using namespace quillon_ui::system::input;
using quillon_ui::model::model_set;
using quillon_ui::model::UiModel;
using quillon_ui::model::UiValue;

constexpr double INF_F64 = std::numeric_limits<double>::infinity();

TEST(Values, SnapTable) {
    // The params are min, max, step and decimals, in that order. An empty expected value means the
    // number is refused.
    struct Case {
        NumericParams params;
        double value;
        std::optional<double> expected;
    };
    // The value 11 reaches 10 by rounding alone, as 4.4 steps become 4, but -3 needs the clamp:
    // -1.2 steps would give -2.5. Decimals are applied after the step, so 0.456 fits the step of
    // 0.001 and still ends as 0.46.
    const Case cases[] = {
        {{0, 10, 2.5, 1}, 4, 5.0},  // 1.6 steps round to 2
        {{0, 10, 2.5, 1}, 11, 10.0},
        {{0, 10, 2.5, 1}, -3, 0.0},
        {{1, 10, 2, 0}, 4, 5.0},  // relative to min: 1.5 steps round to 2
        {{0, 1, 0.001, 2}, 0.456, 0.46},
        {{0, 1, 1e-12, 20}, 0.1234567891234, 0.123456789},  // at most 9 places
        {{0, 10, 1, 0}, NAN, std::nullopt},
        {{0, 10, 1, 0}, INF_F64, std::nullopt},
        {{5, 1, 1, 0}, 3, std::nullopt},
        {{0, 10, 0, 0}, 3, std::nullopt},
        {{0, 10, -1, 0}, 3, std::nullopt},
        {{0, INF_F64, 1, 0}, 3, std::nullopt},
        {{0, 10, 1, 65'536}, 3, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(snap_number(c.params, c.value), c.expected)
            << c.params.min << ".." << c.params.max << " step " << c.params.step << " value " << c.value;
    }
    // Far too large to scale by 10^9: the snapped value stays.
    EXPECT_EQ(snap_number({0, 1e308, 1e300, 9}, 3e300), 3e300);
}

TEST(Values, RangeProblems) {
    EXPECT_EQ(numeric_range_problem({0, 10, 1, 0}), std::nullopt);
    EXPECT_EQ(numeric_range_problem({3, 1, 1, 0}), "min 3 is above max 1");
    EXPECT_EQ(numeric_range_problem({0, 1, 0, 0}), "step 0 is not positive");
    // NaN compares false with everything, so tests for min above max or step at most zero would
    // let it through; finiteness needs its own check.
    EXPECT_EQ(numeric_range_problem({0, 1, NAN, 0}), "min, max and step must be finite");
    EXPECT_EQ(numeric_range_problem({0, 1, 1, 70'000}), "70000 decimals are more than 65535");
}

TEST(Values, FixedTexts) {
    // 2.5 and 3.5 are both exact ties and go to the even neighbour, 2 and 4, instead of both
    // rounding up.
    EXPECT_EQ(format_fixed(2.5, 0), "2");
    EXPECT_EQ(format_fixed(3.5, 0), "4");
    EXPECT_EQ(format_fixed(2.5, 2), "2.50");
    EXPECT_EQ(format_fixed(0.125, 2), "0.12");  // an exact tie goes to the even digit
    // The double nearest to 0.1 is slightly larger, and 20 places show it. The limit of 9 places
    // in snapping does not apply to formatting.
    EXPECT_EQ(format_fixed(0.1, 20), "0.10000000000000000555");
    EXPECT_EQ(format_fixed(-1.0, 1), "-1.0");
}

TEST(Values, DecimalParsing) {
    struct Case {
        std::string_view text;
        std::optional<double> expected;
    };
    // Spaces around the number are ignored and a single sign is allowed, but everything else must
    // belong to one finite decimal number. So "1e" fails for its missing exponent and "1e999"
    // because it overflows.
    const Case cases[] = {
        {"3.7", 3.7},
        {"  3.7 ", 3.7},
        {"+4", 4.0},
        {"-0.5", -0.5},
        {"1e3", 1000.0},
        {".5", 0.5},
        {"3,7", std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"+-1", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"1e999", std::nullopt},
        {"0x10", std::nullopt},
        {"1e", std::nullopt},
        {"--1", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_decimal(c.text), c.expected) << "'" << c.text << "'";
}

TEST(Values, StepsSendOnlyChangesAndRefuseBadRanges) {
    UiModel model;
    TextSet diagnostics;
    UiEvents events;
    // The first text names the field in diagnostics; the other two become the window and path of
    // the event.
    const NumericTarget target{"w/0.1", "w", "volume"};
    // Absent value: steps from min.
    step_number(target, {0, 10, 2, 0}, model, 1, diagnostics, events);
    model_set(model, "volume", UiValue::number(10));
    step_number(target, {0, 10, 2, 0}, model, 3, diagnostics, events);  // at max: nothing
    // The events do not write the model, so this again starts from 10: 10 - 10 × 2 = -10, clamped
    // to 0.
    step_number(target, {0, 10, 2, 0}, model, -10, diagnostics, events);
    // 3.7 is 7.4 steps of 0.5 and rounds to 7 steps, 3.5.
    set_number(target, {0, 10, 0.5, 1}, model, 3.7, diagnostics, events);
    set_number(target, {0, 10, 0.5, 1}, model, 10.2, diagnostics, events);  // snaps to the held 10
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0], (UiEvent{UiEvent::NumberSet{2.0, "w", "volume"}}));
    EXPECT_EQ(events[1], (UiEvent{UiEvent::NumberSet{0.0, "w", "volume"}}));
    EXPECT_EQ(events[2], (UiEvent{UiEvent::NumberSet{3.5, "w", "volume"}}));
    EXPECT_TRUE(diagnostics.empty());
    // Min above max is refused by both stepping and setting, and the set holds their common
    // message once.
    step_number(target, {10, 0, 1, 0}, model, 1, diagnostics, events);
    set_number(target, {10, 0, 1, 0}, model, 3, diagnostics, events);
    // The range is fine here and only the value is bad, so the edit is dropped without a
    // diagnostic.
    set_number(target, {0, 10, 1, 0}, model, NAN, diagnostics, events);
    EXPECT_EQ(events.size(), 3u);
    EXPECT_EQ(diagnostics, (TextSet{"numeric field 'w/0.1': min 10 is above max 0; the edit is skipped"}));
}

}  // namespace
