// Label text: plain blocks, markup words placed line by line, inline icons, link areas and
// the link nodes the read-back makes of them, and the warnings of bad markup.
#include "system/layout/markup_text.hpp"

#include "layout_fixture.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quillon_ui;
using namespace quillon_ui::testing;
using def::NodeDef;
using system::layout::MarkupLayout;

NodeDef markup_label(std::string text, std::optional<float> max_width = std::nullopt) {
    return NodeDef(def::Label{.text = lit(std::move(text)), .max_width = max_width, .markup = true});
}

const MarkupLayout& markup_of(const LayoutNode& node) {
    return std::get<MarkupLayout>(node.widget.as<LayoutWidget::Text>()->content);
}

// Run positions to a thousandth of a unit (the metrics are sums of tenths).
std::vector<std::array<float, 2>> run_positions(const MarkupLayout& markup) {
    const auto thousandths = [](float v) { return std::round(v * 1000.0f) / 1000.0f; };
    std::vector<std::array<float, 2>> out;
    for (const auto& run : markup.runs) out.push_back({thousandths(run.x), thousandths(run.y)});
    return out;
}

TEST(MarkupText, PlainTextIsOneMeasuredBlock) {
    LayoutFixture f;
    f.styles["label"] = {.color = def::Rgba{0.5f, 0.5f, 0.5f, 1.0f}, .opacity = 0.7f, .caps = true};
    const WindowLayout layout = f.layout(NodeDef(def::Label{.text = lit("Hello"), .heading = 2}));
    const LayoutNode& node = find(layout, "0");
    const auto& text = *node.widget.as<LayoutWidget::Text>();
    EXPECT_EQ(box(node), (std::array<float, 4>{0, 0, 40, 20}));
    EXPECT_EQ(node.label, "HELLO");
    EXPECT_EQ(f.shaper.last_request, "HELLO");
    EXPECT_EQ(text.heading, 2);
    EXPECT_FLOAT_EQ(text.opacity, 0.7f);
    EXPECT_EQ(text.color, (def::Rgba{0.5f, 0.5f, 0.5f, 1.0f}));
    EXPECT_EQ(std::get<system::SharedText>(text.content)->glyphs.size(), 5u);
}

TEST(MarkupText, AlignedPlainTextFillsItsWrapWidth) {
    LayoutFixture f;
    f.styles["label"] = {.text_align = def::Align::Center};
    const WindowLayout layout = f.layout(NodeDef(def::Label{.text = lit("Hi"), .max_width = 100.0f}));
    EXPECT_EQ(find(layout, "0").width, 100);
    EXPECT_EQ(f.shaper.last_align, 1);
    EXPECT_EQ(f.shaper.last_width, 100.0f);
}

TEST(MarkupText, WordsOfOneLine) {
    LayoutFixture f;
    const WindowLayout layout = f.layout(markup_label("[b]bold[/b] second"));
    const LayoutNode& node = find(layout, "0");
    const MarkupLayout& markup = markup_of(node);
    // "bold" in bold (4 × 9.6), a lone space (8), "second" (6 × 8); the baseline is 0.8 × 20.
    ASSERT_EQ(markup.runs.size(), 3u);
    EXPECT_EQ(run_positions(markup), (std::vector<std::array<float, 2>>{{0, 3.2f}, {38.4f, 3.2f}, {46.4f, 3.2f}}));
    EXPECT_FLOAT_EQ(markup.width, 94.4f);
    EXPECT_EQ(node.width, 95);
    EXPECT_EQ(node.height, 20);
    EXPECT_EQ(node.label, "bold second");
}

TEST(MarkupText, ShortMarkupFillsItsMaxWidthAndAlignsItsLine) {
    LayoutFixture f;
    f.styles["label"] = {.text_align = def::Align::End};
    const WindowLayout layout = f.layout(markup_label("Hi", 100.0f));
    const MarkupLayout& markup = markup_of(find(layout, "0"));
    EXPECT_EQ(find(layout, "0").width, 100);
    EXPECT_EQ(run_positions(markup), (std::vector<std::array<float, 2>>{{84, 3.2f}}));
}

TEST(MarkupText, BreaksLines) {
    struct Case {
        std::string text;
        std::optional<float> max_width;
        std::vector<std::array<float, 2>> runs;
        float height;
    };
    const Case cases[] = {
        // The lone second space wraps and, starting the line, measures 0; "bbbb" follows it.
        {"aaaa  bbbb", 45.0f, {{0, 3.2f}, {0, 23.2f}}, 40},
        {"aaaa bbbb", 100.0f, {{0, 3.2f}, {40, 3.2f}}, 20},
        // A word wider than the line overflows at its start.
        {"aaaaaaaaaaaa b", 45.0f, {{0, 3.2f}, {0, 23.2f}}, 40},
        {"a\nb", std::nullopt, {{0, 3.2f}, {0, 23.2f}}, 40},
        // A line feed at the end adds an empty line of the label's line height.
        {"a\n", std::nullopt, {{0, 3.2f}}, 40},
    };
    for (const Case& c : cases) {
        LayoutFixture f;
        const WindowLayout layout = f.layout(markup_label(c.text, c.max_width));
        const MarkupLayout& markup = markup_of(find(layout, "0"));
        EXPECT_EQ(run_positions(markup), c.runs) << c.text;
        EXPECT_EQ(markup.height, c.height) << c.text;
    }
}

TEST(MarkupText, InlineIcons) {
    LayoutFixture f;
    f.add_texture("wide", 32, 16);
    const WindowLayout layout = f.layout(markup_label("a[icon=wide][icon=nope]"));
    f.layout(markup_label("a[icon=nope]"));
    const MarkupLayout& markup = markup_of(find(layout, "0"));
    ASSERT_EQ(markup.icons.size(), 2u);
    // Icons are ceil(16 × 1.25) high, as wide as the texture's proportion; a missing one is square.
    EXPECT_TRUE(markup.icons[0].texture.has_value());
    EXPECT_EQ(
        (std::array<float, 4>{markup.icons[0].x, markup.icons[0].y, markup.icons[0].width, markup.icons[0].height}),
        (std::array<float, 4>{8, 0, 40, 20}));
    EXPECT_FALSE(markup.icons[1].texture.has_value());
    EXPECT_EQ(markup.icons[1].x, 48);
    EXPECT_EQ(markup.icons[1].width, 20);
    EXPECT_EQ(f.diagnostics, (system::TextSet{"markup icon 'nope' is not a loaded texture"}));
}

TEST(MarkupText, StyleNamesAndTheirWarnings) {
    LayoutFixture f;
    f.styles["gold"] = {.color = def::Rgba{1, 0.8f, 0, 1}};
    f.styles["big"] = {.font_size = 32.0f};
    f.styles["plain"] = {.padding = 2.0f};
    f.styles["link"] = {.color = def::Rgba{0, 0, 1, 1}};
    f.styles["link:visited"] = {.color = def::Rgba{0.5f, 0, 1, 1}};
    const WindowLayout layout =
        f.layout(markup_label("[c=gold]g[/c][c=plain]p[/c][size=big]B[/size][size=plain]s[/size]"));
    const MarkupLayout& markup = markup_of(find(layout, "0"));
    ASSERT_EQ(markup.runs.size(), 4u);
    EXPECT_EQ(markup.runs[0].color, (def::Rgba{1, 0.8f, 0, 1}));
    EXPECT_FALSE(markup.runs[1].color.has_value());
    EXPECT_EQ(markup.runs[2].font_size, 32);
    EXPECT_EQ(markup.runs[3].font_size, 16);
    // The tall word sets the line: 40 high, baseline 32; words sit on it.
    EXPECT_EQ(markup.height, 40);
    EXPECT_FLOAT_EQ(markup.runs[0].y, 32 - 12.8f);
    EXPECT_FLOAT_EQ(markup.runs[2].y, 32 - 25.6f);
    EXPECT_EQ(markup.link_color, (def::Rgba{0, 0, 1, 1}));
    EXPECT_FALSE(markup.hover_color.has_value());
    EXPECT_EQ(markup.visited_color, (def::Rgba{0.5f, 0, 1, 1}));
    EXPECT_EQ(f.diagnostics, (system::TextSet{"markup colour 'plain' is not a coloured style",
                                              "markup size 'plain' is not a sized style"}));
}

TEST(MarkupText, LinksBecomeLinkNodes) {
    LayoutFixture f;
    f.styles["label"] = {.text_align = def::Align::Center};
    const NodeDef root(
        def::Panel{.children = {NodeDef(def::Label{
                       .text = lit("x [link=ui:open:shop]one\ntwo[/link] [link=]plain[/link]\n[link=game:b] [/link]"),
                       .max_width = 200.0f,
                       .markup = true})}});
    def::UiWindowDef window;
    window.offset = {10.0f, 5.0f};
    const WindowLayout layout = f.layout(root, window);
    EXPECT_EQ(keys(layout), (std::vector<std::string>{"0", "0.0", "0.0.link0"}));
    const LayoutNode& text = find(layout, "0.0");
    const MarkupLayout& markup = markup_of(text);
    ASSERT_EQ(markup.links.size(), 2u);
    EXPECT_EQ(markup.links[0].boxes.size(), 2u);
    EXPECT_TRUE(markup.links[1].boxes.empty());  // its only word was a line-start space
    // Line 1 "x one" (40 wide) is centred in 200 (offset 80), "one" at 16; line 2 "two plain"
    // (72 wide) at offset 64, "two" 24 wide. The link node spans both boxes.
    const LayoutNode& link = find(layout, "0.0.link0");
    EXPECT_EQ(box(link), (std::array<float, 4>{10 + 64, 5, 56, 40}));
    const auto& widget = *link.widget.as<LayoutWidget::Link>();
    EXPECT_EQ(widget.target, "ui:open:shop");
    EXPECT_EQ(widget.boxes, (std::vector<system::Rect>{{32, 0, 24, 20}, {0, 20, 24, 20}}));
    EXPECT_EQ(f.diagnostics, (system::TextSet{"markup link target is empty"}));
}

TEST(MarkupText, MeasurementErrorsFailTheLabel) {
    LayoutFixture f;
    f.styles["label"] = {.font_size = 0.0f};
    const auto laid = f.try_layout(markup_label("word"));
    ASSERT_FALSE(laid.has_value());
    EXPECT_EQ(laid.error(), "text size, line height, width, letter spacing or raster scale is invalid");
}

}  // namespace
