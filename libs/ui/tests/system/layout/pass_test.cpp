// The layout pass: exact rects of small windows, placement by anchor and offset with the
// reachability clamps, sizes from extents and geometry, visibility, enabled and state
// bindings, the style post-pass, responsive nodes and opacity.
#include "quillon_ui/system/layout/pass.hpp"

#include "layout_fixture.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quillon_ui;
using namespace quillon_ui::testing;
using def::NodeDef;
using def::Panel;
using model::model_set;
using model::UiValue;
using system::layout::place_window;

using NodeBox = std::array<float, 4>;

// Runs the whole layout pass on small node trees and compares the resulting boxes, keys, styles
// and errors with exact numbers. Most tests fill the fixture's styles, model or textures first,
// lay out a tree, then look nodes up by key, where a key such as "0.2" is the path of child
// positions from the root. The reachability test calls the placement function directly with plain
// numbers. Fixtures collect missing paths across layouts, so table-driven tests make a fresh one
// for each case.
TEST(LayoutPass, PlacesEveryNodeOfASmallWindow) {
    LayoutFixture f;
    // The height of 96 is padding 8, text 20, gap 4, text 20, gap 4, button 32 and padding 8. The
    // width of 56 is the widest child, "Hello" at 40, plus padding on both sides.
    f.styles["panel"] = {.padding = 8.0f, .gap = 4.0f};
    f.styles["button"] = {.padding = 6.0f};
    const NodeDef root(
        Panel{.children = {label("Hello"), label("Hi"), NodeDef(def::Button{.text = lit("OK"), .action = "go"})}});
    const WindowLayout layout = f.layout(root);
    EXPECT_EQ(keys(layout), (std::vector<std::string>{"0", "0.0", "0.1", "0.2"}));
    // Text is 8 units per character at size 16 and 20 high; the button adds its padding.
    EXPECT_EQ(box(find(layout, "0")), (NodeBox{0, 0, 56, 96}));
    EXPECT_EQ(box(find(layout, "0.0")), (NodeBox{8, 8, 40, 20}));
    EXPECT_EQ(box(find(layout, "0.1")), (NodeBox{8, 32, 16, 20}));
    // The button keeps its own width of 16 + 2 × 6 = 28 and is not stretched to the 40 units of
    // the column.
    EXPECT_EQ(box(find(layout, "0.2")), (NodeBox{8, 56, 28, 32}));
    EXPECT_EQ(layout.rect(), (system::Rect{0, 0, 56, 96}));
    EXPECT_EQ(find(layout, "0.2").label, "OK");
    EXPECT_TRUE(f.missing.empty());
}

// Offsets point inwards from the anchored edge, and are added to the centred position on a centred
// axis. Right gives 800 - 56 - 10 = 734, Top gives (800 - 56) / 2 + 10 = 382, Center gives (600 -
// 96) / 2 + 20 = 272 vertically, and Bottom gives 600 - 96 - 20 = 484.
TEST(LayoutPass, AnchorsAndOffsets) {
    struct Case {
        def::WindowAnchor anchor;
        float x;
        float y;
    };
    // A 56 × 96 window with offset (10, 20) on an 800 × 600 screen.
    const Case cases[] = {
        {def::WindowAnchor::TopLeft, 10, 20},       {def::WindowAnchor::Top, 382, 20},
        {def::WindowAnchor::TopRight, 734, 20},     {def::WindowAnchor::Left, 10, 272},
        {def::WindowAnchor::Center, 382, 272},      {def::WindowAnchor::Right, 734, 272},
        {def::WindowAnchor::BottomLeft, 10, 484},   {def::WindowAnchor::Bottom, 382, 484},
        {def::WindowAnchor::BottomRight, 734, 484},
    };
    for (const Case& c : cases) {
        LayoutFixture f;
        const NodeDef root(Panel{});
        // The root panel has no children, so the style alone fixes the window at the size the
        // expected positions are worked out from.
        f.styles["panel"] = {.width = 56.0f, .height = 96.0f};
        const WindowLayout layout = f.layout(root, {.anchor = c.anchor, .offset = {10.0f, 20.0f}});
        EXPECT_EQ(layout.x, c.x) << static_cast<int>(c.anchor);
        EXPECT_EQ(layout.y, c.y) << static_cast<int>(c.anchor);
        EXPECT_EQ(find(layout, "0").x, c.x);
    }
}

// Horizontally the window may move between 32 - width and 800 - 32, so a width of 1000 gives -968
// to 768. Vertically it stays between 0 and the viewport height less 32. On a screen 20 high that
// upper limit would be -12, and the top edge at 0 wins. In the last case the sum is rounded, not
// the origin alone: 20 - 0.5 = 19.5 becomes 20, while rounding -0.5 first would give 19.
TEST(LayoutPass, KeepsWindowsReachable) {
    using A = def::WindowAnchor;
    struct Case {
        float width, height, viewport_height, dx, dy;
        std::array<float, 2> origin;
        std::array<float, 2> expected;
    };
    const Case cases[] = {
        {1000, 50, 600, 0, 0, {0, 0}, {0, 0}},          // wider than the screen, at its left edge
        {1000, 50, 600, -5000, 0, {0, 0}, {-968, 0}},   // dragged left: 32 units stay visible
        {1000, 50, 600, 5000, 0, {0, 0}, {768, 0}},     // dragged right: stops at W - 32
        {100, 50, 600, 0, -100, {0, 0}, {0, 0}},        // above the top edge
        {100, 50, 600, 0, 5000, {0, 0}, {0, 568}},      // below: stops at H - 32
        {100, 50, 20, 0, 5000, {0, 0}, {0, 0}},         // a screen lower than 32
        {100, 50, 600, 0, 20, {0.5f, -0.5f}, {1, 20}},  // the origin shift, rounded half away
    };
    for (const Case& c : cases) {
        EXPECT_EQ(place_window(A::TopLeft, {0, 0}, c.width, c.height, 800, c.viewport_height, c.dx, c.dy, c.origin),
                  c.expected);
    }
}

// The content is 40 × 40, so a 40 in an expected size means that axis was left to the content.
// Fractions are of the 800 × 600 viewport and are held between 0 and 1: 1.5 gives 800 and -1 gives
// 0. The plain width of 120 wins over an extent of 300, a minimum raises 40 to 200, and a maximum
// lowers 40 to 30.
TEST(LayoutPass, SizesFromExtentsAndGeometry) {
    using def::Dim;
    struct Case {
        def::UiWindowDef window;
        system::WindowGeometry geometry;
        std::array<float, 2> size;
    };
    const auto fraction = [](float f) { return Dim{Dim::Fraction{f}}; };
    const auto px = [](float v) { return Dim{Dim::Px{v}}; };
    const Case cases[] = {
        {{.extent = {.width = fraction(1.5f)}}, {}, {800, 40}},
        {{.extent = {.width = fraction(-1.0f)}}, {}, {0, 40}},
        {{.extent = {.width = px(300), .height = fraction(0.5f)}}, {}, {300, 300}},
        {{.width = 120.0f, .extent = {.width = px(300)}}, {}, {120, 40}},
        {{.min_extent = {.width = px(200)}}, {}, {200, 40}},
        {{.max_extent = {.height = px(30)}}, {}, {40, 30}},
        // A user-set size replaces every other size and ignores the limits.
        {{.min_extent = {.width = px(200)}}, {.size = std::array<float, 2>{90, 70}}, {90, 70}},
    };
    for (const Case& c : cases) {
        LayoutFixture f;
        f.styles["separator"] = {.width = 40.0f, .height = 40.0f};
        const WindowLayout layout =
            f.layout(NodeDef(Panel{.children = {NodeDef(def::Separator{})}}), c.window, c.geometry);
        EXPECT_EQ((std::array<float, 2>{layout.width, layout.height}), c.size);
    }
}

// Only a false value hides a node here. The text "yes" is not a boolean, yet its label is shown
// and its path is not reported as missing.
TEST(LayoutPass, VisibleBindings) {
    LayoutFixture f;
    model_set(f.model, "show.b", UiValue::boolean(false));
    model_set(f.model, "show.c", UiValue::text("yes"));
    const NodeDef root(Panel{.children = {
                                 NodeDef(def::Label{.visible = "show.a", .text = lit("a")}),
                                 NodeDef(def::Label{.visible = "show.b", .text = lit("b")}),
                                 NodeDef(def::Label{.visible = "show.c", .text = lit("c")}),
                             }});
    const WindowLayout layout = f.layout(root);
    // A missing path shows the node and is reported; false hides it and keeps its position.
    EXPECT_EQ(keys(layout), (std::vector<std::string>{"0", "0.0", "0.2"}));
    EXPECT_EQ(f.missing, (system::TextSet{"show.a"}));
    // Laying out the same tree again must not add a second report for the same path.
    f.layout(root);
    EXPECT_EQ(f.missing.size(), 1u);

    // Hiding the root leaves no nodes at all, and the window rect must then be all zeros instead
    // of keeping a position or size.
    model_set(f.model, "root.visible", UiValue::boolean(false));
    const WindowLayout hidden = f.layout(NodeDef(Panel{.visible = "root.visible"}));
    EXPECT_TRUE(hidden.nodes.empty());
    EXPECT_EQ(hidden.rect(), (system::Rect{0, 0, 0, 0}));
}

// Both buttons bind their state to "mode", which says "busy", and only the first is disabled
// through "can". Its red colour shows that the disabled style wins over the bound state, while the
// second button takes the green busy style.
TEST(LayoutPass, DisabledWidgetsTakeTheDisabledState) {
    LayoutFixture f;
    f.styles["button:disabled"] = {.color = def::Rgba{1, 0, 0, 1}};
    f.styles["button:busy"] = {.color = def::Rgba{0, 1, 0, 1}};
    model_set(f.model, "can", UiValue::boolean(false));
    model_set(f.model, "mode", UiValue::text("busy"));
    const NodeDef root(Panel{.children = {
                                 NodeDef(def::Button{.state = "mode", .enabled = "can", .text = lit("x")}),
                                 NodeDef(def::Button{.state = "mode", .text = lit("y")}),
                             }});
    const WindowLayout layout = f.layout(root);
    const auto& disabled = *find(layout, "0.0").widget.as<LayoutWidget::Button>();
    const auto& busy = *find(layout, "0.1").widget.as<LayoutWidget::Button>();
    EXPECT_FALSE(disabled.enabled);
    EXPECT_EQ(disabled.style->color, (def::Rgba{1, 0, 0, 1}));
    EXPECT_TRUE(busy.enabled);
    EXPECT_EQ(busy.style->color, (def::Rgba{0, 1, 0, 1}));
}

// Percentages refer to the 300 × 100 panel, so "half" becomes 150 × 25, while the viewport-based
// width uses the 800-unit screen. The three widths 40, 150 and 80 add up to 270 and fit into the
// row.
TEST(LayoutPass, StyleSizesAfterTheBuilder) {
    LayoutFixture f;
    f.styles["panel"] = {.width = 300.0f, .height = 100.0f};
    f.styles["wide"] = {.width = 40.0f, .width_pct = 0.9f};
    f.styles["half"] = {.width_pct = 0.5f, .height_pct = 0.25f};
    f.styles["screen"] = {.min_height = 7.0f, .width_vw = 0.1f};
    f.styles["grower"] = {.max_height = 3.0f, .grow = 1.0f, .min_width_vw = 0.05f};
    const auto separator = [](std::string style) { return NodeDef(def::Separator{.style = std::move(style)}); };
    const NodeDef root(Panel{.direction = def::Direction::Row,
                             .children = {separator("wide"), separator("half"), separator("screen")}});
    const WindowLayout layout = f.layout(root);
    EXPECT_EQ(find(layout, "0.0").width, 40);  // a set width wins over the percentage
    EXPECT_EQ(find(layout, "0.1").width, 150);
    EXPECT_EQ(find(layout, "0.1").height, 25);
    EXPECT_EQ(find(layout, "0.2").width, 80);    // 0.1 of the 800-unit viewport
    EXPECT_EQ(find(layout, "0.2").height, 100);  // stretched across the row

    // The growing separator gets 300 - 40 = 260, well above its minimum of 0.05 × 800 = 40. Its
    // maximum height of 3 also limits the stretching across the row that gave "screen" the full
    // 100.
    const WindowLayout grown = f.layout(
        NodeDef(Panel{.direction = def::Direction::Row, .children = {separator("grower"), separator("wide")}}));
    EXPECT_EQ(find(grown, "0.0").width, 260);  // grows into what the other leaves
    EXPECT_EQ(find(grown, "0.0").height, 3);
}

// A responsive node is replaced by the chosen child and leaves no node of its own, hence the
// single node in each result. With only "compact" active the outer node picks the inner one, which
// falls back to its base "b". With "narrow" active as well, the inner case "n" is taken.
TEST(LayoutPass, ResponsiveNodesFollowTheActiveBreakpoints) {
    const auto responsive = [] {
        def::Responsive inner{.cases = {{"narrow", label("inner narrow", "n")}}, .base = label("inner base", "b")};
        return NodeDef(def::Responsive{.cases = {{"compact", NodeDef(inner)}, {"tiny", label("tiny", "t")}},
                                       .base = label("base", "base")});
    };
    struct Case {
        std::vector<std::string_view> active;
        const char* key;
    };
    const Case cases[] = {{{}, "base"}, {{"tiny"}, "t"}, {{"compact"}, "b"}, {{"narrow", "compact"}, "n"}};
    for (const Case& c : cases) {
        LayoutFixture f;
        f.breakpoints = c.active;
        const WindowLayout layout = f.layout(responsive());
        ASSERT_EQ(layout.nodes.size(), 1u);
        EXPECT_EQ(layout.nodes[0].key, c.key);
    }
}

// Each node stores the product of its own opacity and that of its parent, so the label has 0.5 ×
// 0.5 = 0.25 and the image 0.5 × 0.8 = 0.4.
TEST(LayoutPass, OpacityMultipliesDownTheTree) {
    LayoutFixture f;
    f.styles["panel"] = {.opacity = 0.5f};
    f.styles["label"] = {.opacity = 0.5f};
    f.styles["image"] = {.opacity = 0.8f};
    f.add_texture("coin", 4, 4);
    const NodeDef root(Panel{.children = {label("a"), NodeDef(def::Image{.texture = "coin", .size = {4, 4}})}});
    const WindowLayout layout = f.layout(root);
    EXPECT_FLOAT_EQ(find(layout, "0").opacity, 0.5f);
    EXPECT_FLOAT_EQ(find(layout, "0.0").opacity, 0.25f);
    EXPECT_FLOAT_EQ(find(layout, "0.1").opacity, 0.4f);
}

// An unexpanded template fails the whole window, even though the label before it could be laid
// out. The caller gets the error text and no partial layout.
TEST(LayoutPass, BuilderErrorsEndTheLayout) {
    LayoutFixture f;
    const NodeDef root(Panel{.children = {label("fine"), NodeDef(def::Use{.template_name = "card"})}});
    const auto laid = f.try_layout(root);
    ASSERT_FALSE(laid.has_value());
    EXPECT_EQ(laid.error(), "template 'card' was not expanded while loading");
}

}  // namespace
