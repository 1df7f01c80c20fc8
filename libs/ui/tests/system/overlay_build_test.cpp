// Placing and building the overlay of an open select, date or colour field.
#include "system/overlay_build.hpp"

#include "frame_fixture.hpp"

#include <gtest/gtest.h>

namespace quillon_ui::testing {
namespace {

using system::place_overlay_panel;
using system::Rect;

// The tests place overlay panels on a screen and run whole frames to see which elements an open
// overlay yields and when it is closed. Placement is checked on plain rects: the third case has
// 292 below the field and 288 above, so a panel 400 high goes below and is pulled up to 600 - 400
// - 4 = 196. The build tests add a window with a single field, set the overlay state by hand under
// that field's key and then run a frame, which looks the field up, builds the panel and registers
// its elements.
TEST(OverlayPlacement, BelowWhenThereIsRoomElseAboveAndNeverNarrowerThanTheField) {
    struct Case {
        Rect field;
        float width, height;
        Rect panel;
    };
    for (const Case& c : std::array<Case, 4>{{
             {{100, 100, 80, 20}, 120, 200, {100, 120, 120, 200}},  // room below
             {{100, 500, 80, 20}, 120, 200, {100, 300, 120, 200}},  // more room above
             {{100, 288, 80, 20}, 120, 400, {100, 196, 120, 400}},  // more room below: pulled up
             {{700, 100, 300, 20}, 60, 50, {700, 120, 300, 50}},    // as wide as the field
         }}) {
        EXPECT_EQ(place_overlay_panel(c.width, c.height, c.field, 800, 600), c.panel) << c.field.y;
    }
}

TEST(OverlayBuild, ASelectWithoutOptionsShowsOneEmptyRow) {
    FrameFixture f;
    f.add_window("w", NodeDef(def::Select{.value = "pick"}));
    // No state is given, yet the lookup below finds a select state, so a select's overlay can be
    // opened with just its key and path.
    f.ui.overlay = system::OverlayState{.key = "w/0", .path = "pick"};
    f.frame();
    const auto& elements = f.ui.ui_elements.at("w");
    // The empty row is not registered as an option, so nothing in the list can be found as a
    // choice.
    EXPECT_TRUE(std::none_of(elements.begin(), elements.end(), [](const auto& e) { return e.kind == "option"; }));
    ASSERT_TRUE(f.ui.overlay.has_value());
    const auto& state = std::get<system::SelectOverlayState>(f.ui.overlay->state);
    EXPECT_EQ(state.first, 0u);
}

TEST(OverlayBuild, DatePickersAreAtLeast232WideWithinTheScreen) {
    // A 200-wide screen leaves 200 - 2 × 4 = 192 for the panel, less than the minimum of 232, so
    // the screen's limit wins.
    for (const auto& [screen, width] : std::array<std::pair<float, float>, 2>{{{800.0f, 232.0f}, {200.0f, 192.0f}}}) {
        FrameFixture f;
        f.screen = {screen, 600.0f};
        // The field is only 100 wide, which keeps its own width from deciding the panel's.
        def::StyleMap styles{{"date", box_style(100.0f, 20.0f)}};
        f.add_window("w", NodeDef(def::DatePicker{.value = "day"}), {}, styles);
        f.ui.overlay = system::OverlayState{
            .key = "w/0", .path = "day", .state = system::DateOverlayState{.year = 2024, .month = 2}};
        f.frame();
        const auto& title = f.element("w", "0.title");
        // The title spans the panel, so its width is read in place of the panel's.
        EXPECT_EQ(title.rect.width, width) << screen;
        EXPECT_EQ(f.element("w", "0.button.>>").rect.width, 24.0f);
    }
}

TEST(OverlayBuild, BadPaletteEntriesAreLeftOutAndReportedOnce) {
    FrameFixture f;
    f.add_window("w", NodeDef(def::ColorPicker{.value = "c", .palette = "pal"}));
    model_set(f.model, "pal", model::UiValue::list({"#FF0000", "red", "#00ff00"}));
    f.ui.overlay = system::OverlayState{.key = "w/0", .path = "c", .state = system::ColorOverlayState{}};
    f.frame();
    // The second frame meets the bad entry again, and the message must still count once.
    f.frame();
    EXPECT_EQ(f.ui.ui_diagnostics.count("color palette entry 'red' does not match the expected hex format"), 1u);
    // Swatches are numbered after bad entries are dropped, so number 1 is the green one, whose
    // lowercase digits are accepted.
    EXPECT_EQ(f.element("w", "0.swatch.1").rect.width, 18.0f);
    const auto& elements = f.ui.ui_elements.at("w");
    EXPECT_EQ(std::count_if(elements.begin(), elements.end(), [](const auto& e) { return e.kind == "color-swatch"; }),
              2);
}

TEST(OverlayBuild, TheOverlayClosesWhenItsFieldIsGone) {
    FrameFixture f;
    f.add_window("w", NodeDef(def::Select{.value = "pick"}));
    f.ui.overlay = system::OverlayState{.key = "w/0", .path = "pick"};
    f.frame();
    // The overlay has to survive a frame with its window open; otherwise the check after clearing
    // the windows would prove nothing.
    ASSERT_TRUE(f.ui.overlay.has_value());
    f.ui.open_windows.clear();
    f.frame();
    EXPECT_FALSE(f.ui.overlay.has_value());
    // A field of another kind closes it as well.
    f.ui.open_windows = {"w"};
    // The key and path match the select again, so the colour state is the only thing that does not
    // fit.
    f.ui.overlay = system::OverlayState{.key = "w/0", .path = "pick", .state = system::ColorOverlayState{}};
    f.frame();
    EXPECT_FALSE(f.ui.overlay.has_value());
}

}  // namespace
}  // namespace quillon_ui::testing
