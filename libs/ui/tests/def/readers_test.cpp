// Reading nodes, windows, themes and templates from RON text: values with their defaults,
// and refusals with the exact path, position and message.
#include "quillon_ui/def/readers.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace quillon_ui::def;

template <typename T>
std::string outcome(const std::string& text, const T& expected) {
    auto read = quillon_ron::read<T>(text);
    if (!read) return read.error().path + " | " + read.error().to_string();
    return read.value() == expected ? "equal" : "different";
}

template <typename T>
std::string refusal(const std::string& text) {
    auto read = quillon_ron::read<T>(text);
    if (read) return "read";
    return read.error().path + " | " + read.error().to_string();
}

TEST(NodeReader, ValuesAndDefaults) {
    struct Case {
        std::string text;
        NodeDef node;
    };
    const Case cases[] = {
        {"Panel()", Panel{}},
        {"Panel(direction: Row, wrap: true, children: [Label(text: Key(\"hud.gold\")), Slot(\"footer\",)])",
         Panel{.direction = Direction::Row,
               .wrap = true,
               .children = {Label{.text = TextSource::key("hud.gold")}, Slot{"footer"}}}},
        {"Label(heading: Some(2), text: Key(\"a\"), max_width: Some(240), markup: true, "
         "tooltip: Some(Format(\"t\", [(\"n\", \"p.n\"),])))",
         Label{.text = TextSource::key("a"),
               .max_width = 240.0f,
               .markup = true,
               .heading = 2,
               .tooltip = TextSource::format("t", {{"n", "p.n"}})}},
        {"RichText(text: Literal(\"[[x]]\"), height: 80)",
         RichText{.text = TextSource::literal("[[x]]"), .markup = true, .height = 80.0f}},
        {"Button(text: Bind(\"inv.name\"), icon_from: Some(\"inv.icon\"), action: \"use\")",
         Button{.text = TextSource::bind("inv.name"), .icon_from = "inv.icon", .action = "use"}},
        {"TextInput(value: \"a.b\")", TextInput{.value = "a.b", .max_chars = 64}},
        {"List(id: Some(\"log\"), items: \"log.lines\", rows: 8)", List{.id = "log", .items = "log.lines", .rows = 8}},
        {"Scroll(max_height: 300.0, child: Panel())", Scroll{.max_height = 300.0f, .child = NodeDef(Panel{})}},
        {"Image(size: (64, 32.5))", Image{.size = {64.0f, 32.5f}}},
        {"ForEach(items: \"shop.offers\", max: Some(12), template: Button(text: Bind(\"@.name\"), action: "
         "\"buy:{i}\"))",
         ForEach{.items = "shop.offers",
                 .max = 12,
                 .template_node = NodeDef(Button{.text = TextSource::bind("@.name"), .action = "buy:{i}"})}},
        {"Toggle(value: \"a.b\", text: Literal(\"On\"), look: Switch)",
         Toggle{.value = "a.b", .text = TextSource::literal("On"), .look = ToggleLook::Switch}},
        {"Slider(value: \"v\", min: 0, max: 10, step: 1)",
         Slider{.value = "v", .min = 0.0f, .max = 10.0f, .step = 1.0f}},
        {"Slider(value: \"v\")", Slider{.value = "v", .min = 0.0f, .max = 1.0f, .step = 0.0f}},
        {"VirtualStick(value: \"m\", size: (120.0, 80.0), deadzone: Some(0.15), mouse: true)",
         VirtualStick{.value = "m", .size = {120.0f, 80.0f}, .deadzone = 0.15f, .mouse = true}},
        {"Tabs(value: \"t\", tab_width: Fixed(120), tabs: [TabDef(id: \"a\", title: Key(\"x\"), content: Panel()), "
         "(id: \"b\", title: Key(\"y\"), style: Some(\"big\"), closable: true, content: Label(text: Key(\"z\")))])",
         Tabs{.value = "t",
              .tab_width = {TabWidth::Fixed{120.0f}},
              .tabs = {TabDef{.id = "a", .title = TextSource::key("x"), .content = NodeDef(Panel{})},
                       TabDef{.id = "b",
                              .title = TextSource::key("y"),
                              .closable = true,
                              .style = "big",
                              .content = NodeDef(Label{.text = TextSource::key("z")})}}}},
        {"Select(value: \"s\", options: [SelectOptionDef(id: \"a\", title: Literal(\"A\")), (id: \"b\", title: "
         "Literal(\"B\"))], placeholder: Some(Literal(\"Choose\")))",
         Select{.value = "s",
                .options = {{"a", TextSource::literal("A")}, {"b", TextSource::literal("B")}},
                .placeholder = TextSource::literal("Choose")}},
        {"Use(template: \"m:card\", id: Some(\"menu\"), args: {\"title\": \"Save\", \"title\": \"Load\"}, "
         "slots: {\"footer\": Label(text: Key(\"f\"))})",
         Use{.template_name = "m:card",
             .id = "menu",
             .args = {{"title", "Load"}},
             .slots = {{"footer", NodeDef(Label{.text = TextSource::key("f")})}}}},
        {"#![enable(implicit_some)]\nPanel(id: \"menu\", width: \"hud.w\")", Panel{.id = "menu", .width = "hud.w"}},
        {"/* a comment */ Label(text: Literal(\"\")) // trailing", Label{.text = TextSource::literal("")}},
    };
    for (const Case& c : cases) EXPECT_EQ(outcome(c.text, c.node), "equal") << c.text;
}

TEST(NodeReader, Refusals) {
    const std::string kinds =
        "`Panel`, `Label`, `RichText`, `Button`, `TextInput`, `ProgressBar`, `List`, `Scroll`, `Image`, `ForEach`, "
        "`Toggle`, `Slider`, `VirtualStick`, `Tabs`, `Select`, `DatePicker`, `ColorPicker`, `Table`, `TreeView`, "
        "`Grid`, `Separator`, `Splitter`, `Expander`, `Accordion`, `Spinner`, `RadioGroup`, `NumericUpDown`, "
        "`Responsive`, `Use`, or `Slot`";
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"Pannel(children: [])",
         ". | 1:1: Unexpected variant named `Pannel` in enum `NodeDef`, expected one of " + kinds + " instead"},
        {"panel(children: [])",
         ". | 1:1: Unexpected variant named `panel` in enum `NodeDef`, expected one of " + kinds + " instead"},
        {"\"Panel\"", ". | 1:1: Expected identifier"},
        {"Panel", "Panel | 1:6: Expected opening `(`"},
        {"Panel(children: [Label()",
         "Panel.children[0].Label | 1:24: Unexpected missing field named `text` in `Label`"},
        {"Slot(footer)", "Slot[0] | 1:6: Expected string"},
        {"Slot()", "Slot | 1:7: Expected string"},
        {"Label(id: \"x\", text: Key(\"a\"))", "Label.id | 1:11: Expected option"},
        {"Label(text: Key(\"a\"), wrap: true)",
         "Label.wrap | 1:23: Unexpected field named `wrap` in `Label`, expected one of `id`, `style`, `visible`, "
         "`state`, `text`, `max_width`, `markup`, `heading`, or `tooltip` instead"},
        {"Label(text: Key(\"a\"), text: Key(\"b\"))",
         "Label | 1:23: Unexpected duplicate field named `text` in `Label`"},
        {"Label(text: \"Quit\")", "Label.text | 1:13: Expected identifier"},
        {"Label(text: literal(\"Quit\"))",
         "Label.text | 1:13: Unexpected variant named `literal` in enum `TextSource`, expected one of `Literal`, "
         "`Key`, "
         "`Format`, or `Bind` instead"},
        {"Label(text: Format(\"menu.title\"))",
         "Label.text.Format | 1:32: Expected tuple variant TextSource::Format with 2 elements but found one element "
         "instead"},
        {"Label(text: Format(\"k\", [(\"points\")]))",
         "Label.text.Format[1][0] | 1:35: Expected a tuple of size 2 but found one element instead"},
        {"Label(text: Key(\"a\"), heading: Some(256))", "Label.heading | 1:37: Integer is out of bounds"},
        {"RichText(text: Key(\"a\"), height: Some(80.0))", "RichText.height | 1:34: Expected float"},
        {"RichText(text: Key(\"a\"), heading: Some(1))",
         "RichText.heading | 1:26: Unexpected field named `heading` in `RichText`, expected one of `id`, `style`, "
         "`visible`, `text`, `markup`, `height`, `max_height`, or `wrap` instead"},
        {"Button(action: \"x\")", "Button | 1:19: Unexpected missing field named `text` in `Button`"},
        {"Button(text: Key(\"a\"))", "Button | 1:22: Unexpected missing field named `action` in `Button`"},
        {"Button(text: Key(\"a\"), action: Some(\"ui:close\"))", "Button.action | 1:32: Expected string"},
        {"TextInput(value: \"a\", max_chars: -1)", "TextInput.max_chars | 1:34: Integer is out of bounds"},
        {"List(items: Some(\"a\"), rows: 3)", "List.items | 1:13: Expected string"},
        {"List(items: \"a\", rows: 2.5)", "List.rows | 1:24: Expected integer"},
        {"ForEach(items: \"a\")", "ForEach | 1:19: Unexpected missing field named `template` in `ForEach`"},
        {"Scroll(max_height: 300.0)", "Scroll | 1:25: Unexpected missing field named `child` in `Scroll`"},
        {"Image(size: (64.0))", "Image.size | 1:18: Expected an array of length 2 but found one element instead"},
        {"Image(size: [64.0, 64.0])", "Image.size | 1:13: Expected opening `(`"},
        {"VirtualStick(value: \"m\", size: (1, 2, 3))", "VirtualStick.size | 1:39: Expected closing `)`"},
        {"VirtualStick(size: (1, 2))", "VirtualStick | 1:26: Unexpected missing field named `value` in `VirtualStick`"},
        {"Toggle(value: \"a\", text: Key(\"b\"), look: Slide)",
         "Toggle.look | 1:42: Unexpected variant named `Slide` in enum `ToggleLook`, expected either `Check` or "
         "`Switch` instead"},
        {"Tabs(value: \"v\", position: Middle, tabs: [])",
         "Tabs.position | 1:28: Unexpected variant named `Middle` in enum `TabPosition`, expected one of `Top`, "
         "`Left`, `Bottom`, or `Right` instead"},
        {"Tabs(value: \"v\", tab_width: Auto, tabs: [])",
         "Tabs.tab_width | 1:29: Unexpected variant named `Auto` in enum `TabWidth`, expected one of `Content`, "
         "`Fixed`, or `Equal` instead"},
        {"Tabs(value: \"v\", tabs: [Tab(id: \"a\", title: Key(\"t\"), content: Panel())])",
         "Tabs.tabs[0] | 1:25: Expected struct `TabDef` but found `Tab`"},
        {"Select(value: \"s\", options: [(id: \"a\")])",
         "Select.options[0] | 1:38: Unexpected missing field named `title` in `SelectOptionDef`"},
        {"Select(value: \"s\", tooltip: None)",
         "Select.tooltip | 1:20: Unexpected field named `tooltip` in `Select`, expected one of `id`, `style`, "
         "`visible`, `state`, `enabled`, `value`, `options`, `items`, or `placeholder` instead"},
        {"Use(template: \"m:t\", style: Some(\"x\"))",
         "Use.style | 1:22: Unexpected field named `style` in `Use`, expected one of `template`, `id`, `args`, or "
         "`slots` instead"},
        {"Use(template: \"m:t\", args: {title: \"x\"})", "Use.args | 1:29: Expected string"},
        {"Use(template: \"m:t\", slots: {\"a\": Label()})",
         "Use.slots.a.Label | 1:41: Unexpected missing field named `text` in `Label`"},
        {"Table(items: \"a\")", "Table | 1:1: node kind `Table` has no reader yet"},
    };
    for (const Case& c : cases) EXPECT_EQ(refusal<NodeDef>(c.text), c.error) << c.text;
}

// A window whose root is a chain of `depth` panels, each the only child of the one before.
std::string panel_chain(int depth) {
    std::string text = "(theme: \"m:t\", root: ";
    for (int i = 1; i < depth; ++i) text += "Panel(children: [";
    text += "Panel(children: [])";
    for (int i = 1; i < depth; ++i) text += "])";
    return text + ")";
}

TEST(NodeReader, TwentyFiveNestedPanelsFitTheNestingLimit) {
    EXPECT_TRUE(quillon_ron::read<UiWindowDef>(panel_chain(25)).has_value());
    const auto deeper = quillon_ron::read<UiWindowDef>(panel_chain(26));
    ASSERT_FALSE(deeper.has_value());
    EXPECT_EQ(deeper.error().message(), "Exceeded recursion limit");
}

TEST(NodeReader, CopiesShareNothing) {
    NodeDef original =
        Panel{.children = {Scroll{.height = 10.0f, .child = NodeDef(Label{.text = TextSource::key("a")})}}};
    NodeDef copy = original;
    copy.as<Panel>()->children[0].as<Scroll>()->child->as<Label>()->text = TextSource::key("b");
    EXPECT_EQ(original.as<Panel>()->children[0].as<Scroll>()->child->as<Label>()->text, TextSource::key("a"));
    EXPECT_NE(original, copy);
}

TEST(WindowReader, Defaults) {
    UiWindowDef expected;
    expected.theme = "mymod:dark";
    expected.root = Panel{};
    EXPECT_EQ(outcome("(theme: \"mymod:dark\", root: Panel())", expected), "equal");
    EXPECT_EQ(expected.min_size, (std::array<float, 2>{80.0f, 40.0f}));
    EXPECT_EQ(expected.slide_from, (std::array<float, 2>{0.0f, 12.0f}));
    EXPECT_EQ(
        outcome("UiWindowDef(root: Panel(), theme: \"mymod:dark\", width: None, extent: WindowExtent())", expected),
        "equal");
}

TEST(WindowReader, AllFields) {
    UiWindowDef expected;
    expected.theme = "mymod:dark";
    expected.anchor = WindowAnchor::BottomRight;
    expected.offset = {16.0f, 16.0f};
    expected.width = 300.0f;
    expected.open = expected.movable = expected.resizable = true;
    expected.min_size = {10.0f, 20.0f};
    expected.extent = {Dim{Dim::Px{280.0f}}, Dim{}};
    expected.min_extent = {Dim{}, Dim{Dim::Fraction{0.25f}}};
    expected.max_extent = {Dim{}, Dim{Dim::Fraction{0.6f}}};
    expected.fade_in = 0.2f;
    expected.slide_from = {0.0f, 40.0f};
    expected.modal = expected.close_on_escape = expected.decorative = expected.below_scene = true;
    expected.focus = "ok";
    expected.root = Panel{.children = {Button{.id = "ok", .text = TextSource::key("ui.ok"), .action = "ui:close"}}};
    const std::string text =
        "(theme: \"mymod:dark\", anchor: BottomRight, offset: (16, 16.0), width: Some(300.0), open: true, "
        "movable: true, resizable: true, min_size: (10, 20), extent: (width: Px(280.0)), "
        "min_extent: (height: Fraction(0.25)), max_extent: WindowExtent(height: Fraction(0.6)), fade_in: 0.2, "
        "slide_from: (0, 40), modal: true, close_on_escape: true, decorative: true, below_scene: true, "
        "focus: Some(\"ok\"), root: Panel(children: [Button(id: Some(\"ok\"), text: Key(\"ui.ok\"), "
        "action: \"ui:close\")]))";
    EXPECT_EQ(outcome(text, expected), "equal");
}

TEST(WindowReader, Refusals) {
    const std::string fields =
        "`theme`, `anchor`, `offset`, `width`, `open`, `movable`, `resizable`, `min_size`, `extent`, `min_extent`, "
        "`max_extent`, `fade_in`, `slide_from`, `modal`, `close_on_escape`, `decorative`, `below_scene`, `focus`, or "
        "`root`";
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"(root: Panel())", ". | 1:15: Unexpected missing field named `theme` in `UiWindowDef`"},
        {"(theme: \"m:t\")", ". | 1:14: Unexpected missing field named `root` in `UiWindowDef`"},
        {"()", ". | 1:2: Unexpected missing field named `theme` in `UiWindowDef`"},
        {"(theme: \"m:t\", root: Panel(), anchor: center)",
         "anchor | 1:39: Unexpected variant named `center` in enum `WindowAnchor`, expected one of `TopLeft`, `Top`, "
         "`TopRight`, `Left`, `Center`, `Right`, `BottomLeft`, `Bottom`, or `BottomRight` instead"},
        {"(theme: \"m:t\", root: Panel(), offset: [10.0, 20.0])", "offset | 1:39: Expected opening `(`"},
        {"(theme: \"m:t\", root: Panel(), offset: (10.0))",
         "offset | 1:44: Expected an array of length 2 but found one element instead"},
        {"(theme: \"m:t\", root: Panel(), width: 300.0)", "width | 1:38: Expected option"},
        {"(theme: \"m:t\", root: Panel(), extent: (width: Percent(50.0)))",
         "extent.width | 1:47: Unexpected variant named `Percent` in enum `Dim`, expected one of `Auto`, `Px`, or "
         "`Fraction` instead"},
        {"(theme: \"m:t\", root: Panel(), extent: (depth: Auto))",
         "extent.depth | 1:40: Unexpected field named `depth` in `WindowExtent`, expected either `width` or `height` "
         "instead"},
        {"(theme: \"m:t\", root: Panel(), close_on_escape: true, close_on_escape: false)",
         ". | 1:54: Unexpected duplicate field named `close_on_escape` in `UiWindowDef`"},
        {"(theme: \"m:t\", root: Panel(), opened: true)",
         "opened | 1:31: Unexpected field named `opened` in `UiWindowDef`, expected one of " + fields + " instead"},
        {"Window(theme: \"m:t\", root: Panel())", ". | 1:1: Expected struct `UiWindowDef` but found `Window`"},
        {"(theme: \"m:t\", root: Panel()) (theme: \"m:u\", root: Panel())",
         ". | 1:31: Non-whitespace trailing characters"},
    };
    for (const Case& c : cases) EXPECT_EQ(refusal<UiWindowDef>(c.text), c.error) << c.text;
}

TEST(ThemeReader, ValuesAndRefusals) {
    UiThemeDef theme;
    theme.extends = "mod:base";
    theme.breakpoints = {{"compact", 480.0f}, {"wide", 1280.0f}};
    theme.styles["panel"].radius = 6.0f;
    theme.styles["title"].font_size = 24.0f;
    EXPECT_EQ(outcome("UiThemeDef(extends: Some(\"mod:base\"), breakpoints: {\"compact\": 480, \"wide\": 1280.0}, "
                      "styles: {\"title\": (radius: Some(1.0)), \"panel\": StyleDef(radius: Some(6.0)), "
                      "\"title\": (font_size: Some(24.0))})",
                      theme),
              "equal");
    EXPECT_EQ(outcome("UiThemeDef(styles: {})", UiThemeDef{}), "equal");
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"(extends: Some(\"m:b\"))", ". | 1:22: Unexpected missing field named `styles` in `UiThemeDef`"},
        {"(extends: \"m:b\", styles: {})", "extends | 1:11: Expected option"},
        {"(breakpoints: {compact: 480.0}, styles: {})", "breakpoints | 1:16: Expected string"},
        {"(styles: {\"panel\": PanelStyle()})",
         "styles.panel | 1:20: Expected struct `StyleDef` but found `PanelStyle`"},
        {"(styles: {}, styles: {})", ". | 1:14: Unexpected duplicate field named `styles` in `UiThemeDef`"},
        {"(colors: {})",
         "colors | 1:2: Unexpected field named `colors` in `UiThemeDef`, expected one of `extends`, `breakpoints`, or "
         "`styles` instead"},
        {"(styles: {\"a\": (colour: None)})",
         "styles.a.colour | 1:17: Unexpected field named `colour` in `StyleDef`, expected one of `parent`, `radius`, "
         "`border_width`, `border_color`, `align`, `text_align`, `stretch`, `background`, `color`, `font_size`, "
         "`padding`, `gap`, `gap_x`, `gap_y`, `width`, `height`, `min_width`, `min_height`, `max_width`, "
         "`max_height`, `grow`, `width_pct`, `height_pct`, `width_vw`, `min_width_vw`, `max_width_vw`, "
         "`hover_background`, `pressed_background`, `hover_border_color`, `pressed_border_color`, "
         "`focus_border_color`, `focus_border_width`, `opacity`, `font_bold`, `caps`, `font_family`, "
         "`line_height`, `letter_spacing`, `shadow`, `inset_shadow`, `gradient`, `fill`, `thickness`, "
         "`transition`, or `reset` instead"},
    };
    for (const Case& c : cases) EXPECT_EQ(refusal<UiThemeDef>(c.text), c.error) << c.text;
}

TEST(TemplateReader, ValuesAndRefusals) {
    UiTemplateDef expected;
    expected.params = {"label", "label"};
    expected.root = Label{.text = TextSource::literal("$label")};
    EXPECT_EQ(outcome("(params: [\"label\", \"label\"], slots: [], root: Label(text: Literal(\"$label\")))", expected),
              "equal");
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"(params: [\"a\"])", ". | 1:15: Unexpected missing field named `root` in `UiTemplateDef`"},
        {"(params: [\"a\", 5], root: Panel())", "params[1] | 1:16: Expected string"},
        {"(args: [], root: Panel())",
         "args | 1:2: Unexpected field named `args` in `UiTemplateDef`, expected one of `params`, `slots`, or `root` "
         "instead"},
        {"(slots: [], slots: [\"a\"], root: Panel())",
         ". | 1:13: Unexpected duplicate field named `slots` in `UiTemplateDef`"},
        {"(root: Panel(children: [Button(text: Key(\"a\"), action: 5)]))",
         "root.Panel.children[0].Button.action | 1:56: Expected string"},
    };
    for (const Case& c : cases) EXPECT_EQ(refusal<UiTemplateDef>(c.text), c.error) << c.text;
}

}  // namespace
