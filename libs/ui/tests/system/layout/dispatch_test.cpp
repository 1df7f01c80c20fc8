// The containers of the widget dispatch: panels with bound sizes, for-each instances,
// scroll containers and rich texts, expanders and accordions, and unexpanded templates.
#include "system/layout/dispatch.hpp"

#include "layout_fixture.hpp"
#include "system/bindings.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace quillon_ui;
using namespace quillon_ui::testing;
using def::NodeDef;
using def::Panel;
using model::model_set;
using model::UiValue;

using NodeBox = std::array<float, 4>;

// A bound width replaces the style's width only when the model holds a finite number. Anything
// else falls back to the style's 70 and records the path as missing.
TEST(PanelLayout, BoundSizes) {
    struct Case {
        std::optional<UiValue> value;
        float width;
        bool missing;
    };
    // A negative number is still a valid reading: -5 is raised to 0 and not reported. Text,
    // infinity and an absent value all keep the 70 and are reported.
    const Case cases[] = {
        {UiValue::number(120), 120, false}, {UiValue::number(-5), 0, false},
        {UiValue::text("wide"), 70, true},  {UiValue::number(std::numeric_limits<double>::infinity()), 70, true},
        {std::nullopt, 70, true},
    };
    for (const Case& c : cases) {
        LayoutFixture f;
        f.styles["panel"] = {.width = 70.0f};
        if (c.value) model_set(f.model, "size.w", *c.value);
        const WindowLayout layout = f.layout(NodeDef(Panel{.width = "size.w"}));
        EXPECT_EQ(find(layout, "0").width, c.width);
        EXPECT_EQ(f.missing.contains("size.w"), c.missing);
    }
}

// The same three labels are laid out twice with wrap set, so the direction alone decides whether
// the wrapping takes effect.
TEST(PanelLayout, DirectionWrapAndAlignment) {
    LayoutFixture f;
    f.styles["panel"] = {.align = def::Align::Center, .width = 70.0f};
    const auto panel = [&](def::Direction direction, bool wrap) {
        return NodeDef(
            Panel{.direction = direction, .wrap = wrap, .children = {label("abc"), label("abc"), label("abc")}});
    };
    // A wrapping row breaks after two 24-unit labels; a column never wraps and centres them.
    const WindowLayout row = f.layout(panel(def::Direction::Row, true));
    // Three labels would need 72 units and only 70 are there, so the third starts a second line at
    // x 0, y 20. Two lines of 20 give the panel its height of 40.
    EXPECT_EQ(box(find(row, "0.2")), (NodeBox{0, 20, 24, 20}));
    EXPECT_EQ(find(row, "0").height, 40);
    const WindowLayout column = f.layout(panel(def::Direction::Column, true));
    // Centred across the column, a 24-unit label starts at (70 - 24) / 2 = 23. The third one lies
    // below two labels of 20, at y 40.
    EXPECT_EQ(box(find(column, "0.2")), (NodeBox{23, 40, 24, 20}));
}

// The item source may be a number, taken as a count, or a list, whose length is the count. Each
// instance is keyed by its index below the container, and the container itself stays even when
// there are no instances.
TEST(ForEachLayout, InstanceCounts) {
    struct Case {
        UiValue items;
        std::optional<std::uint64_t> max;
        std::vector<std::string> keys;
        bool missing;
    };
    // A count of 2.7 is cut to 2, giving "0.0" and "0.1", and a max of 1 drops the second without
    // any report. A negative count and a text value both give no instances and mark the path as
    // missing.
    const Case cases[] = {
        {UiValue::number(2.7), std::nullopt, {"0", "0.0", "0.1"}, false},
        {UiValue::number(2.7), 1, {"0", "0.0"}, false},
        {UiValue::list({"a", "b", "c", "d", "e"}), std::nullopt, {"0", "0.0", "0.1", "0.2", "0.3", "0.4"}, false},
        {UiValue::number(-1), std::nullopt, {"0"}, true},
        {UiValue::text("x"), std::nullopt, {"0"}, true},
    };
    for (const Case& c : cases) {
        LayoutFixture f;
        model_set(f.model, "items", c.items);
        const WindowLayout layout =
            f.layout(NodeDef(def::ForEach{.items = "items", .max = c.max, .template_node = label("x", "card")}));
        EXPECT_EQ(keys(layout), c.keys);
        EXPECT_EQ(f.missing.contains("items"), c.missing);
    }
}

TEST(ForEachLayout, InstancesReadTheirItem) {
    LayoutFixture f;
    // The count sits at "party" itself while the fields of each item sit at paths below it, such
    // as "party.0.name". The items need not be a list for this to work.
    model_set(f.model, "party", UiValue::number(2));
    model_set(f.model, "party.0.name", UiValue::text("Ann"));
    model_set(f.model, "party.1.name", UiValue::text("Bob"));
    f.styles["panel"] = {.gap = 2.0f};
    // The leading "@" stands for the path of the current item, so in the second instance "@.name"
    // reads "party.1.name".
    const NodeDef item(def::Label{.text = def::TextSource::bind("@.name")});
    const WindowLayout layout =
        f.layout(NodeDef(def::ForEach{.direction = def::Direction::Row, .items = "party", .template_node = item}));
    EXPECT_EQ(find(layout, "0.0").label, "Ann");
    EXPECT_EQ(find(layout, "0.1").label, "Bob");
    EXPECT_EQ(find(layout, "0.1").x, 26);  // 24 wide, then the gap
}

// A count from the model cannot grow the layout without limit: 20000 items are cut to the first
// MAX_REPEATED_ITEMS.
TEST(ForEachLayout, RepetitionIsCapped) {
    LayoutFixture f;
    model_set(f.model, "many", UiValue::number(20000));
    const WindowLayout layout =
        f.layout(NodeDef(def::ForEach{.items = "many", .template_node = NodeDef(def::Separator{})}));
    // The extra node is the for-each container, which precedes its instances.
    EXPECT_EQ(layout.nodes.size(), 1u + system::MAX_REPEATED_ITEMS);
    // The set is compared whole, so the cut gives one message for the window and not one for each
    // dropped item. The text spells out 10000, so changing the constant means changing this
    // expectation too.
    EXPECT_EQ(f.diagnostics,
              (system::TextSet{"window win: 'many' repeats 20000 items; only the first 10000 are shown"}));
}

// The content is laid out at its natural size and the scroll container limits only what it takes
// up itself.
TEST(ScrollLayout, ContentKeepsItsSizeBehindTheScrollBarRoom) {
    LayoutFixture f;
    f.styles["scroll"] = {.padding = 4.0f};
    const NodeDef content(Panel{.children = {label("abcd"), label("b"), label("c")}});
    const WindowLayout layout = f.layout(NodeDef(def::Scroll{.max_height = 50.0f, .child = content}));
    const LayoutNode& scroll = find(layout, "0");
    // The four letters of "abcd" take 32 units, with 4 of padding before them and 14 after, which
    // is the padding again plus 10 for the scroll bar. The height stops at the 50 given as
    // maximum.
    EXPECT_EQ(box(scroll), (NodeBox{0, 0, 32 + 4 + 14, 50}));
    // Three labels of 20 keep their full 60, although only 50 units are given to the container
    // around them.
    EXPECT_EQ(box(find(layout, "0.0")), (NodeBox{4, 4, 32, 60}));
    const auto& widget = *scroll.widget.as<LayoutWidget::Scroll>();
    // The scrollable height includes the padding above and below: 60 + 2 × 4 = 68.
    EXPECT_EQ(widget.content_height, 68);
    // The end is an index one past the last node of the scrolled content. Nothing follows the
    // scroll container here, so it equals the number of nodes.
    EXPECT_EQ(widget.end, layout.nodes.size());
    EXPECT_FALSE(widget.virtual_rows.has_value());

    // Without a maximum the container grows to its whole content, again 60 + 8.
    const WindowLayout open = f.layout(NodeDef(def::Scroll{.child = content}));
    EXPECT_EQ(find(open, "0").height, 68);
}

// The width given to the shaper is the style's width, or its maximum width, less the padding on
// both sides and 10 for the scroll bar.
TEST(RichTextLayout, WrapsInsideItsPaddingAndScrollBar) {
    struct Case {
        def::StyleDef style;
        bool wrap;
        std::optional<float> width;
    };
    // For a width of 100 that leaves 100 - 8 - 10 = 82, and for a maximum of 60 it leaves 42. The
    // first case would come to -6 and is raised to 1. Without wrapping, or with no width in the
    // style, the shaper gets no limit.
    const Case cases[] = {
        {{.padding = 4.0f, .width = 12.0f}, true, 1.0f},  // 12 - 8 - 10 is below 1
        {{.padding = 4.0f, .width = 100.0f}, true, 82.0f},         {{.padding = 4.0f, .max_width = 60.0f}, true, 42.0f},
        {{.padding = 4.0f, .width = 100.0f}, false, std::nullopt}, {{.padding = 4.0f}, true, std::nullopt},
    };
    for (const Case& c : cases) {
        LayoutFixture f;
        f.styles["richtext"] = c.style;
        const WindowLayout layout = f.layout(
            NodeDef(def::RichText{.text = lit("some words"), .markup = false, .height = 40.0f, .wrap = c.wrap}));
        EXPECT_EQ(f.shaper.last_width, c.width);
        EXPECT_EQ(keys(layout), (std::vector<std::string>{"0", "0.text"}));
        EXPECT_EQ(find(layout, "0").label, "some words");
        EXPECT_EQ(find(layout, "0.text").label, "some words");
        EXPECT_EQ(find(layout, "0").height, 40);
        // Node positions include the place of the window, so the layout's own x is taken off to
        // leave just the padding.
        EXPECT_EQ(find(layout, "0.text").x - layout.x, 4);
    }
    LayoutFixture f;
    // Markup is on unless switched off, as the cases above do. The tags vanish from the label, and
    // a doubled opening bracket stands for a single literal one.
    const WindowLayout marked = f.layout(NodeDef(def::RichText{.text = lit("[b]bold[/b] [[x")}));
    EXPECT_EQ(find(marked, "0").label, "bold [x");
}

// The expander's style is built from its kind's style and its own "mine" style, each with a state
// suffix. The state comes from the model while it is closed and is "open" once it is open.
TEST(ExpanderLayout, HeaderAndOpenBody) {
    LayoutFixture f;
    f.styles["expander:open"] = {.padding = 3.0f};
    f.styles["mine:open"] = {.gap = 5.0f};
    f.styles["expander:hot"] = {.radius = 9.0f};
    model_set(f.model, "hot", UiValue::text("hot"));
    const NodeDef expander(def::Expander{
        .style = "mine", .state = "hot", .open = "sec.open", .title = lit("More"), .child = label("body")});

    // An absent open flag means closed: there is a header and no body node, and the path is
    // reported. The state text "hot" then picks "expander:hot" with its radius of 9.
    const WindowLayout closed = f.layout(expander);
    EXPECT_EQ(keys(closed), (std::vector<std::string>{"0", "0.head"}));
    EXPECT_TRUE(f.missing.contains("sec.open"));
    EXPECT_EQ(find(closed, "0").widget.style()->radius, 9.0f);

    model_set(f.model, "sec.open", UiValue::boolean(true));
    const WindowLayout open = f.layout(expander);
    EXPECT_EQ(keys(open), (std::vector<std::string>{"0", "0.head", "0.body"}));
    // Both open styles contribute: the padding comes from "expander:open" and the gap from
    // "mine:open". The radius is back at 0, so the "hot" style no longer applies although the
    // model still holds that state.
    const system::ComputedStyle& style = *find(open, "0").widget.style();
    EXPECT_EQ(style.padding, 3.0f);
    EXPECT_EQ(style.gap, 5.0f);
    EXPECT_EQ(style.radius, 0.0f);
    // The body starts below the padding of 3, the header of 20 and the gap of 5, at 28.
    EXPECT_EQ(find(open, "0.body").y, 3 + 20 + 5);
    EXPECT_TRUE(find(open, "0.head").widget.as<LayoutWidget::SectionHeader>()->open);
}

// The accordion opens the item whose id equals the bound text. Heads and bodies are keyed by item
// index, so opening "b" adds "0.body.1".
TEST(AccordionLayout, OpenItemAndHiddenItems) {
    const auto accordion = [] {
        def::Accordion a{.value = "acc"};
        for (const char* id : {"a", "b", "c"}) {
            a.items.push_back({.id = id, .title = lit(id), .visible = std::string("vis.") + id, .content = label("x")});
        }
        return NodeDef(std::move(a));
    };
    struct Case {
        const char* open;
        std::vector<std::string> keys;
        bool value_missing;
    };
    // Empty text is a valid way to have nothing open and is not reported. An id that matches no
    // visible item also opens nothing, but marks the bound value as missing.
    const Case cases[] = {
        {"b", {"0", "0.head.0", "0.head.1", "0.body.1"}, false},
        {"", {"0", "0.head.0", "0.head.1"}, false},
        {"c", {"0", "0.head.0", "0.head.1"}, true},  // names the hidden item
        {"zzz", {"0", "0.head.0", "0.head.1"}, true},
    };
    for (const Case& c : cases) {
        LayoutFixture f;
        model_set(f.model, "acc", UiValue::text(c.open));
        // Only a real false hides an item. The number at "vis.a" is the wrong kind and "vis.b" is
        // absent, yet both items stay visible, which the keys in the cases confirm.
        model_set(f.model, "vis.c", UiValue::boolean(false));
        model_set(f.model, "vis.a", UiValue::number(1));
        const WindowLayout layout = f.layout(accordion());
        EXPECT_EQ(keys(layout), c.keys) << c.open;
        EXPECT_EQ(f.missing.contains("acc"), c.value_missing) << c.open;
        EXPECT_TRUE(f.missing.contains("vis.b"));
    }
}

// A slot has to be replaced before layout runs. Here it sits inside a panel, and its error becomes
// the result of the whole layout instead of leaving a gap in the panel.
TEST(Dispatch, UnexpandedTemplatesFail) {
    LayoutFixture f;
    const auto slot = f.try_layout(NodeDef(Panel{.children = {NodeDef(def::Slot{.name = "footer"})}}));
    ASSERT_FALSE(slot.has_value());
    EXPECT_EQ(slot.error(), "slot 'footer' was not expanded while loading");
}

}  // namespace
