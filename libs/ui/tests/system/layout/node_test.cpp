// Laid-out widgets: kinds in the order of their index, the style every kind but texts,
// links and images holds, the enabled flags, and text sizes.
#include "quillon_ui/system/layout/node.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quillon_ui::system;
using layout::LayoutWidget;

// Checks the widget holder without running a layout pass. Widgets are built by hand around default
// contents, and their kind, style pointer and enabled flag are read back through the holder. The
// second test builds text widgets with known measurements and reads their size, once for a shared
// measured block and once for placed markup.
TEST(LayoutWidget, KindsStylesAndEnabledFlags) {
    struct Case {
        LayoutWidget widget;
        LaidOutKind kind;
        bool styled;
        bool has_enabled;
    };
    const Case cases[] = {
        {{LayoutWidget::Scroll{}}, LaidOutKind::Scroll, true, false},
        {{LayoutWidget::Text{}}, LaidOutKind::Label, false, false},
        {{LayoutWidget::Link{}}, LaidOutKind::Link, false, false},
        {{LayoutWidget::Button{}}, LaidOutKind::Button, true, true},
        {{LayoutWidget::Image{}}, LaidOutKind::Image, false, false},
        {{LayoutWidget::Toggle{}}, LaidOutKind::Toggle, true, true},
        {{LayoutWidget::Slider{}}, LaidOutKind::Slider, true, true},
        {{LayoutWidget::VirtualStick{}}, LaidOutKind::Stick, true, true},
        {{LayoutWidget::TextInput{}}, LaidOutKind::Input, true, true},
        {{LayoutWidget::TabArrow{}}, LaidOutKind::TabArrow, true, false},
        {{LayoutWidget::TreeChevron{}}, LaidOutKind::TreeChevron, true, false},
        {{LayoutWidget::SelectField{}}, LaidOutKind::Select, true, true},
        {{LayoutWidget::ColorField{}}, LaidOutKind::Color, true, false},
    };
    for (const Case& c : cases) {
        // The table is const and set_enabled changes the widget, so each case works on its own
        // copy.
        LayoutWidget widget = c.widget;
        EXPECT_EQ(widget.kind(), c.kind);
        EXPECT_EQ(widget.style() != nullptr, c.styled);
        EXPECT_EQ(widget.enabled().has_value(), c.has_enabled);
        // The call is made on widgets without a flag too. For a scroll or an image enabled() must
        // still be empty afterwards, so the setter may not create a flag there.
        widget.set_enabled(false);
        EXPECT_EQ(widget.enabled(), c.has_enabled ? std::optional<bool>(false) : std::nullopt);
    }
}

TEST(LayoutWidget, TextSizes) {
    auto measured = std::make_shared<MeasuredText>();
    measured->width = 12;
    measured->height = 20;
    // Text content is either a shared measured block or a markup layout, and both size getters
    // have to answer for whichever one is held.
    const LayoutWidget::Text block{.content = SharedText(measured)};
    EXPECT_EQ(block.text_width(), 12);
    EXPECT_EQ(block.text_height(), 20);
    const LayoutWidget::Text markup{.content = layout::MarkupLayout{.width = 100, .height = 40}};
    EXPECT_EQ(markup.text_width(), 100);
    EXPECT_EQ(markup.text_height(), 40);
}

}  // namespace
