// Tabs: which heads are shown and in which order, the active tab, head widths in the three
// width modes, close buttons, badges, the bar's position and its content extent.
#include "system/layout/tabs.hpp"

#include "layout_fixture.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quillon_ui;
using namespace quillon_ui::testing;
using def::NodeDef;
using model::model_set;
using model::UiValue;

// Builds three tabs whose ids, titles, visibility paths and pages differ by one letter, so a
// result names the tab it came from: tab b has the path "vis.b" and the page "page b". The active
// tab is read from the model path "tab". A visibility path that is not set leaves its tab shown,
// which the position and width tests below rely on.
def::Tabs three_tabs() {
    def::Tabs tabs{.value = "tab"};
    for (const char* id : {"a", "b", "c"}) {
        tabs.tabs.push_back({.id = id,
                             .title = lit(std::string("Tab ") + id),
                             .visible = std::string("vis.") + id,
                             .content = label(std::string("page ") + id)});
    }
    return tabs;
}

// Collects the keys of the head nodes in layout order. The number in a key is the tab's place in
// the definition, not on screen, so "0.tab.2" standing first means that the third defined tab is
// shown first.
std::vector<std::string> heads(const WindowLayout& layout) {
    std::vector<std::string> out;
    for (const LayoutNode& node : layout.nodes) {
        if (node.widget.as<LayoutWidget::Tab>()) out.push_back(node.key);
    }
    return out;
}

// Tabs named by the order come first and the remaining shown tabs follow in definition order: "c",
// "a" gives c, a, b. Unknown names are reported and skipped, hidden tabs are dropped, and a value
// that is not a list leaves the definition order. When the active value names no shown tab, the
// first head becomes active, so with b hidden and the order "b", "c" the page is c's.
TEST(TabsLayout, ShownTabsOrderAndActiveTab) {
    struct Case {
        std::optional<UiValue> order;
        std::string active;
        bool hide_b;
        std::vector<std::string> heads;
        std::string body;
        std::string diagnostic;
        // Expected to be true when the active value names a tab that is not shown, as b in the
        // fourth case. The cases with an empty active value fall back to the first head without
        // being recorded.
        bool value_missing;
    };
    const Case cases[] = {
        {std::nullopt, "b", false, {"0.tab.0", "0.tab.1", "0.tab.2"}, "page b", "", false},
        {UiValue::list({"c", "a"}), "", false, {"0.tab.2", "0.tab.0", "0.tab.1"}, "page c", "", false},
        {UiValue::list({"x"}),
         "a",
         false,
         {"0.tab.0", "0.tab.1", "0.tab.2"},
         "page a",
         "tab order 'order' names unknown tab 'x'",
         false},
        {UiValue::list({"b", "c"}), "b", true, {"0.tab.2", "0.tab.0"}, "page c", "", true},
        {UiValue::text("c,a"), "", false, {"0.tab.0", "0.tab.1", "0.tab.2"}, "page a", "", false},
    };
    for (const Case& c : cases) {
        LayoutFixture f;
        def::Tabs tabs = three_tabs();
        // The order path is set but `reorderable` is not. The heads are still sorted by it, yet
        // they carry no `order_path`, as the last check in the loop expects.
        tabs.order = "order";
        model_set(f.model, "tab", UiValue::text(c.active));
        if (c.order) model_set(f.model, "order", *c.order);
        model_set(f.model, "vis.a", UiValue::boolean(true));
        model_set(f.model, "vis.b", UiValue::boolean(!c.hide_b));
        model_set(f.model, "vis.c", UiValue::boolean(true));
        const WindowLayout layout = f.layout(NodeDef(tabs));
        EXPECT_EQ(heads(layout), c.heads);
        EXPECT_EQ(find(layout, "0.body").label, c.body);
        EXPECT_EQ(f.diagnostics.contains(c.diagnostic), !c.diagnostic.empty());
        EXPECT_EQ(f.missing.contains("tab"), c.value_missing);
        // The order path counts as missing both when it is unset and when it holds something other
        // than a list, such as the text "c,a". The test of `c.order` has to come first because it
        // guards the dereference.
        EXPECT_EQ(f.missing.contains("order"), !(c.order && c.order->as<UiValue::List>()));
        const auto& first = *find(layout, c.heads[0]).widget.as<LayoutWidget::Tab>();
        // The first head is active exactly when the body shows its page. In the first case the
        // head is a and the body is "page b", so the flag must be false.
        EXPECT_EQ(first.active, c.body == "page " + first.tab_id);
        EXPECT_FALSE(first.order_path.has_value());
    }
}

// With no tab to activate there is no "0.body" node at all, while the bar and both arrows stay in
// the layout.
TEST(TabsLayout, NoShownTabLeavesOnlyTheArrows) {
    LayoutFixture f;
    // Each path needs an explicit false, because an unset path would leave its tab shown.
    for (const char* path : {"vis.a", "vis.b", "vis.c"}) model_set(f.model, path, UiValue::boolean(false));
    const WindowLayout layout = f.layout(NodeDef(three_tabs()));
    EXPECT_EQ(keys(layout), (std::vector<std::string>{"0", "0.bar", "0.chevron.0", "0.chevron.1"}));
}

// Bottom and Right put the body before the bar in the node list, Top and Left put it after.
TEST(TabsLayout, BarPositions) {
    struct Case {
        def::TabPosition position;
        std::vector<std::string> children;
        bool horizontal;
    };
    const Case cases[] = {
        {def::TabPosition::Top, {"0.bar", "0.body"}, true},
        {def::TabPosition::Bottom, {"0.body", "0.bar"}, true},
        {def::TabPosition::Left, {"0.bar", "0.body"}, false},
        {def::TabPosition::Right, {"0.body", "0.bar"}, false},
    };
    for (const Case& c : cases) {
        LayoutFixture f;
        def::Tabs tabs = three_tabs();
        tabs.position = c.position;
        const WindowLayout layout = f.layout(NodeDef(tabs));
        std::vector<std::string> children;
        // Keeps only the bar and the body, in node order, so the heads and arrows between them do
        // not disturb the comparison.
        for (const LayoutNode& node : layout.nodes) {
            if (node.key == "0.bar" || node.key == "0.body") children.push_back(node.key);
        }
        EXPECT_EQ(children, c.children);
        const LayoutNode& bar = find(layout, "0.bar");
        const LayoutNode& body = find(layout, "0.body");
        EXPECT_EQ(bar.widget.as<LayoutWidget::TabBar>()->horizontal, c.horizontal);
        // A row of bar and body for a vertical bar, a column for a horizontal one.
        if (c.horizontal) {
            EXPECT_EQ(bar.x, body.x);
        } else {
            EXPECT_EQ(bar.y, body.y);
        }
    }
}

// The 332-wide bar loses 2 × 16 to the arrows, which leaves 300. Equal heads share that as 100
// each, content heads take 40 + 2 × 6 = 52, and fixed heads are 90 with the padding included.
TEST(TabsLayout, HeadWidths) {
    struct Case {
        def::TabWidth width;
        std::array<float, 3> heads;
    };
    // "Tab a" is 40 wide; heads have padding 6 and the bar no gaps.
    const Case cases[] = {
        {{def::TabWidth::Equal{}}, {100, 100, 100}},
        {{def::TabWidth::Content{}}, {52, 52, 52}},
        {{def::TabWidth::Fixed{90}}, {90, 90, 90}},
    };
    for (const Case& c : cases) {
        LayoutFixture f;
        f.styles["tabs"] = {.width = 332.0f};
        f.styles["tab"] = {.padding = 6.0f};
        def::Tabs tabs = three_tabs();
        tabs.tab_width = c.width;
        const WindowLayout layout = f.layout(NodeDef(tabs));
        const std::array<float, 3> widths{find(layout, "0.tab.0").width, find(layout, "0.tab.1").width,
                                          find(layout, "0.tab.2").width};
        EXPECT_EQ(widths, c.heads);
        EXPECT_EQ(find(layout, "0.tab.0").height, 32);
        EXPECT_EQ(find(layout, "0.tab.0").x, 16);  // after the back arrow
        // The arrow keeps its 16 units because the heads fit in every case: the widest, 3 × 100,
        // fills the remaining 300 exactly.
        EXPECT_EQ(find(layout, "0.chevron.0").width, 16);
    }
}

TEST(TabsLayout, ClosableHeadsAndBadges) {
    LayoutFixture f;
    f.styles["tab"] = {.padding = 6.0f};
    f.add_texture("star", 8, 8);
    model_set(f.model, "count", UiValue::number(3));
    model_set(f.model, "half", UiValue::number(2.5));
    model_set(f.model, "word", UiValue::text("new"));
    def::Tabs tabs{.value = "tab", .reorderable = true, .order = "order"};
    tabs.tabs = {
        {.id = "a", .title = lit("Tab a"), .closable = true, .content = label("a")},
        {.id = "b", .title = lit("Tab b"), .badge = "count", .content = label("b")},
        {.id = "c", .title = lit("Tab c"), .icon = "star", .badge = "half", .content = label("c")},
        {.id = "d", .title = lit("Tab d"), .badge = "word", .content = label("d")},
    };
    const WindowLayout layout = f.layout(NodeDef(tabs));
    // 40 + 12 + close 20 × 0.6 + gap 4; the close button is 12 × 12 at the head's end.
    EXPECT_EQ(find(layout, "0.tab.0").width, 68);
    // The button lies inside the head's end padding, 68 - 6 - 12 = 50 from its start, and is
    // centred in the 32-high head: (32 - 12) / 2 = 10.
    EXPECT_EQ(box(find(layout, "0.tab.0.close")),
              (std::array<float, 4>{find(layout, "0.tab.0").x + 68 - 6 - 12, 10, 12, 12}));
    EXPECT_EQ(find(layout, "0.tab.0.close").widget.as<LayoutWidget::TabClose>()->tab_id, "a");
    const auto& badge = *find(layout, "0.tab.1").widget.as<LayoutWidget::Tab>();
    EXPECT_EQ(badge.badge, "3");
    // The path is present here because these tabs are marked reorderable.
    EXPECT_EQ(badge.order_path, "order");
    // The badge "3" is one character of 8, and 14 more go to the space around it, which makes 74.
    EXPECT_EQ(find(layout, "0.tab.1").width, 52 + 8 + 6 + 8);
    // Numbers print as `format_number` does: fractions with two decimals.
    EXPECT_EQ(find(layout, "0.tab.2").widget.as<LayoutWidget::Tab>()->badge, "2.50");
    // The icon adds 26 although its texture is only 8 wide. The badge "2.50" takes 4 × 8 = 32 and
    // the same 14 as above, so the head is 124 wide.
    EXPECT_EQ(find(layout, "0.tab.2").width, 52 + 6 + 20 + 32 + 6 + 8);
    // A text value gives no badge, and layout still succeeds.
    EXPECT_FALSE(find(layout, "0.tab.3").widget.as<LayoutWidget::Tab>()->badge.has_value());

    // An icon whose texture is not loaded fails the whole layout instead of leaving a diagnostic.
    // The assertion below ends the test before `error()` could be read from a successful result.
    tabs.tabs[1].icon = "ghost";
    const auto failed = f.try_layout(NodeDef(tabs));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "tab icon texture 'ghost' is not loaded");
}

// Three fixed heads need 3 × 90 = 270 in a bar of 100. The extent must be 270 and not 302, which
// would count the two 16-wide arrows.
TEST(TabsLayout, BarExtentIgnoresTheArrows) {
    LayoutFixture f;
    f.styles["tab"] = {.padding = 6.0f};
    f.styles["tabs"] = {.width = 100.0f};
    def::Tabs tabs = three_tabs();
    tabs.tab_width = {def::TabWidth::Fixed{90}};
    def::UiWindowDef window;
    // A non-zero offset shows that node positions include the window's place: the bar starts at
    // 100, and so does the first head, since the shrunken arrow before it takes no room.
    window.offset = {100.0f, 0.0f};
    const WindowLayout layout = f.layout(NodeDef(tabs), window);
    const LayoutNode& bar = find(layout, "0.bar");
    const auto& widget = *bar.widget.as<LayoutWidget::TabBar>();
    // The heads keep their width and overflow the 100-unit bar; the arrows shrink away (the
    // frame places them over the bar's ends when it scrolls).
    EXPECT_EQ(bar.x, 100);
    EXPECT_EQ(find(layout, "0.tab.0").x, 100);
    EXPECT_EQ(widget.content_extent, 270);
    // `end` is an index one past the bar's last node. The page is a single label, so exactly one
    // node remains after it.
    EXPECT_EQ(widget.end, layout.nodes.size() - 1);  // the body follows the bar's range
}

}  // namespace
