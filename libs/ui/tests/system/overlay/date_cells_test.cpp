// Date picker cells: weekday labels from the first weekday, the month grid's first day,
// flags and rects, the time row with a typed digit, and measuring errors.
#include "system/overlay/date_cells.hpp"

#include "../layout/layout_fixture.hpp"

#include "system/overlay/input.hpp"
#include "system/picker_values.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quillon_ui::system;
using namespace quillon_ui::system::overlay;

// The tests call the date picker's cell builders directly, without a window or an input pass, and
// compare the dates, texts, flags and rects they return. The fixture supplies a shaper with fixed
// character widths, a localizer that echoes its key in angle brackets, and March 2026 as the shown
// month with the cursor on the 10th. Each builder takes a CellText made from the fixture's system,
// shaper and style, so a test that changes the style must do so before it calls text().
struct DateCells : ::testing::Test {
    UiSystem system;
    quillon_ui::testing::GridShaper shaper;
    quillon_ui::testing::EchoLocalizer localizer;
    ComputedStyle style;
    DateOverlayState march{.year = 2026, .month = 3, .cursor = {2026, 3, 10}};

    DateCells() {
        style.font_family = "Sans";
        style.font_size = 20;
    }
    CellText text() { return {system, shaper, style}; }
};

TEST_F(DateCells, WeekdayLabelsStartOnTheFirstWeekday) {
    // First weekday 0 stands for Monday and 6 for Sunday, while the localizer keys count from 1
    // for Monday to 7 for Sunday.
    auto monday = build_weekday_cells(text(), localizer, 0, {8, 30, 50});
    ASSERT_TRUE(monday);
    ASSERT_EQ(monday->size(), 7u);
    EXPECT_EQ((*monday)[0].text.text, "<ui.date.weekday.1.short>");
    EXPECT_EQ((*monday)[6].text.text, "<ui.date.weekday.7.short>");
    // Columns are 30 wide from x 8, so the seventh starts at 8 + 6 × 30 = 188.
    EXPECT_EQ((*monday)[6].rect, (Rect{188, 50, 30, 18}));
    // 0.8 of 20: each character is 8 units wide, the line ceil(16 × 1.25) = 20 high.
    EXPECT_EQ((*monday)[0].text.measured->height, 20.0f);
    EXPECT_EQ((*monday)[0].text.measured->width, 8.0f * 25.0f);
    auto sunday = build_weekday_cells(text(), localizer, 6, {8, 30, 50});
    ASSERT_TRUE(sunday);
    EXPECT_EQ((*sunday)[0].text.text, "<ui.date.weekday.7.short>");
    // After key 7 the labels wrap round to key 1.
    EXPECT_EQ((*sunday)[1].text.text, "<ui.date.weekday.1.short>");
}

TEST_F(DateCells, MonthGridStartsOnTheFirstWeekday) {
    const std::optional<DateValue> value = DateValue{2026, 3, 4, 12, 0};
    auto cells = build_day_cells(text(), march, 0, value, DateValue{2026, 3, 2, 8, 0}, std::nullopt, {8, 30, 70});
    ASSERT_TRUE(cells);
    ASSERT_EQ(cells->size(), DAY_CELLS);
    // 1 March 2026 is a Sunday, so a Monday-first grid opens with six days of February, the 23rd
    // to the 28th, and the 1st lands at index 6.
    EXPECT_EQ((*cells)[0].date, (DateValue{2026, 2, 23}));
    EXPECT_EQ((*cells)[0].text.text, "23");
    for (std::size_t k = 0; k < 6; ++k) EXPECT_TRUE((*cells)[k].other_month) << k;
    EXPECT_FALSE((*cells)[6].other_month);
    EXPECT_EQ((*cells)[6].text.text, "1");
    EXPECT_FALSE((*cells)[6].in_range);  // before the minimum's day
    // The minimum is 2 March at 08:00, yet the whole of that day counts as in range: days are
    // compared without their time.
    EXPECT_TRUE((*cells)[7].in_range);
    EXPECT_TRUE((*cells)[9].current);
    EXPECT_TRUE((*cells)[15].cursor);
    EXPECT_EQ(std::count_if(cells->begin(), cells->end(), [](const DateOverlayDay& d) { return d.current; }), 1);
    // Counting 41 days on from 23 February gives 5 April, the last cell of six full weeks.
    EXPECT_EQ((*cells)[41].date, civil_from_days(days_from_civil({2026, 2, 23}) + 41));
    EXPECT_TRUE((*cells)[41].other_month);
    EXPECT_EQ((*cells)[41].rect, (Rect{188, 70 + 5 * 26, 30, 26}));

    auto sunday = build_day_cells(text(), march, 6, std::nullopt, std::nullopt, std::nullopt, {8, 30, 70});
    ASSERT_TRUE(sunday);
    EXPECT_EQ((*sunday)[0].date, (DateValue{2026, 3, 1}));
    EXPECT_FALSE((*sunday)[0].other_month);
}

TEST_F(DateCells, TimeRowShowsTheTypedDigits) {
    // The outer result tells whether measuring worked and the inner one whether there is a time
    // row, so a picker without time succeeds with an empty inner value.
    auto none = build_time_fields(text(), march, {0, 240, 70, 156});
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    DateOverlayState timed = march;
    timed.with_time = true;
    timed.hour = 7;
    timed.minute = 45;
    timed.focused = DATE_MINUTE;
    timed.digits = "1";
    auto fields = build_time_fields(text(), timed, {0, 240, 70, 156});
    ASSERT_TRUE(fields && *fields);
    EXPECT_EQ((*fields)->hour.text.text, "07");
    // The digits being typed replace the stored 45 unpadded, while the unfocused hour is padded to
    // two places.
    EXPECT_EQ((*fields)->minute.text.text, "1");
    EXPECT_EQ((*fields)->colon.text, ":");
    // The row begins 6 below 70 + 156 = 226. Two 46-wide fields and a gap of 20 take 112, centred
    // in 240, which puts the hour at 64 and the minute at 130.
    EXPECT_EQ((*fields)->hour.rect, (Rect{64, 232, 46, 22}));
    EXPECT_EQ((*fields)->minute.rect, (Rect{130, 232, 46, 22}));
}

TEST_F(DateCells, MeasuringErrorsEndTheBuild) {
    style.font_family = "Missing";
    // The default family has to be unknown as well, so that no usable font remains to fall back
    // on.
    system.default_font_family = "Missing";
    EXPECT_FALSE(build_weekday_cells(text(), localizer, 0, {0, 30, 0}));
    EXPECT_FALSE(build_day_cells(text(), march, 0, std::nullopt, std::nullopt, std::nullopt, {0, 30, 0}));
    DateOverlayState timed = march;
    timed.with_time = true;
    EXPECT_FALSE(build_time_fields(text(), timed, {0, 240, 0, 0}));
}

}  // namespace
