// Reading nodes, windows, themes and templates from RON text: values with their defaults,
// and refusals with the exact path, position and message.
#include "def/readers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using namespace quillon_ui::def;

// Folds the three possible results into one string, so that a failed comparison with "equal"
// prints the path and position of the error, or "different" when the text was read but gave
// another value. T needs an operator== that compares deeply, since nested nodes are part of the
// values compared here.
template <typename T>
std::string outcome(const std::string& text, const T& expected) {
    auto read = quillon_ron::read<T>(text);
    // The error is looked at before the value, because value() has nothing to return when reading
    // failed.
    if (!read) return read.error().path + " | " + read.error().to_string();
    return read.value() == expected ? "equal" : "different";
}

// The counterpart of outcome() for text that must fail. The result has the form "path |
// line:column: message", with "." as the path when the error lies at the root. Text that is
// accepted by mistake gives "read", which matches no expected error because it lacks the
// separator, so the case fails visibly.
template <typename T>
std::string refusal(const std::string& text) {
    auto read = quillon_ron::read<T>(text);
    if (read) return "read";
    return read.error().path + " | " + read.error().to_string();
}

// The expected nodes are built in C++ and leave out most fields, so a case passes only if the
// reader fills an absent field with the same default as the struct's own initialiser. Where a
// default matters by itself it is written out: a TextInput without max_chars must give 64, and a
// Slider with nothing but a value must give 0, 1 and 0 for min, max and step.
TEST(NodeReader, ValuesAndDefaults) {
    struct Case {
        std::string text;
        // Typed as NodeDef so that one table can hold every kind; the braces of a concrete widget
        // convert to it.
        NodeDef node;
    };
    // The cases also fix what the syntax allows. Fields may come in any order, a trailing comma is
    // accepted as in Slot("footer",), and a whole number may stand for a float, so Some(240) reads
    // as 240.0. A nested struct may carry its name or omit it, which is why one tab is written
    // TabDef(...) and the next just (...). In a map a repeated key is no error and the last value
    // wins: the args with "title" given as "Save" and then "Load" keep "Load".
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
    // EXPECT rather than ASSERT lets the loop go on after a failure, and the streamed text tells
    // which case it was, since all of them share this one line.
    for (const Case& c : cases) EXPECT_EQ(outcome(c.text, c.node), "equal") << c.text;
}

// Two positions recur in these cases. A missing field is reported at the closing parenthesis of
// its struct, the first point where its absence is certain: in Button(action: "x") that is column
// 19. A repeated field is reported at its second name, column 23 in the Label case, and the path
// stops at the struct, whereas an unknown field is added to the path, as in Label.wrap.
TEST(NodeReader, Refusals) {
    // Shared by the two cases with an unknown kind. The order is that of the message, so a new
    // kind has to be added here at the same place as in the reader's list, and the word "or" has
    // to stay before the last one.
    const std::string kinds =
        "`Panel`, `Label`, `RichText`, `Button`, `TextInput`, `ProgressBar`, `List`, `Scroll`, `Image`, `ForEach`, "
        "`Toggle`, `Slider`, `VirtualStick`, `Tabs`, `Select`, `DatePicker`, `ColorPicker`, `Table`, `TreeView`, "
        "`Grid`, `Separator`, `Splitter`, `Expander`, `Accordion`, `Spinner`, `RadioGroup`, `NumericUpDown`, "
        "`Responsive`, `Use`, or `Slot`";
    struct Case {
        std::string text;
        // Compared in full, so a change of wording, of column or of the order of the listed names
        // breaks the case.
        std::string error;
    };
    // The name of a kind joins the path once it has been recognised. "Pannel" and "panel"
    // therefore fail at "." in column 1, the second because names are case-sensitive, while a bare
    // "Panel" fails inside Panel at column 6, just past its five letters. Columns count from 1 and
    // list indices from 0. Optional fields demand Some(...), so id: "x" is refused, and plain
    // fields refuse it, so height: Some(80.0) is an error as well. Some adds nothing to the path:
    // heading: Some(256) is reported as Label.heading, at the number itself.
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
        {"Tabs(value: \"v\", tab_width: Fixed(\"a\"), tabs: [])", "Tabs.tab_width.Fixed[0] | 1:35: Expected float"},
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
        {"Table(items: \"a\")", "Table | 1:17: Unexpected missing field named `selected` in `Table`"},
    };
    // The template argument is spelled out because refusal() takes no value from which the type
    // could be deduced.
    for (const Case& c : cases) EXPECT_EQ(refusal<NodeDef>(c.text), c.error) << c.text;
}

// Returning NodeDef instead of Label spares the tables below an explicit NodeDef(...) round each
// label that goes into a child or row field. The text is taken by value and moved on, so a
// temporary is not copied.
NodeDef label_of(TextSource text) { return Label{.text = std::move(text)}; }

// Goes through the remaining widgets in two styles: a shortest form, which shows the defaults, and
// a long form, often with its fields shuffled, which shows that each name reaches its own member
// whatever the order.
TEST(WidgetReader, ValuesAndDefaults) {
    using T = Track;
    // A Track can hold another Track as the upper bound of MinMax, and a type cannot contain
    // itself by value, so the inner one sits in a Box. The lambda hides that wrapping and can be
    // nested: minmax(0.0f, minmax(1.0f, {T::Auto{}})) is the value of MinMax(0, MinMax(1, Auto)).
    const auto minmax = [](float min, Track max) { return Track{T::MinMax{min, Box<Track>(std::move(max))}}; };
    struct Case {
        std::string text;
        // Holds the complete expected tree, so a case checks the nested nodes, columns, items and
        // options along with the widget's own fields.
        NodeDef node;
    };
    // Several cases show that the reader checks types and not meaning. A DatePicker accepts "not a
    // date" as max, a Spinner a negative speed, a grid item a row_span of 0, and -inf is a valid
    // float. Such values reach whoever uses the node. The label of a ProgressBar is an enum with a
    // variant of its own called None, so label: None picks that variant and is not an absent
    // option. The NumericUpDown limits are doubles: 1e300 lies far beyond the range of a float,
    // which ends near 3.4e38.
    const Case cases[] = {
        {"ProgressBar(value: \"gallery.progress\")", ProgressBar{.value = "gallery.progress"}},
        {"ProgressBar(tooltip: Some(Key(\"t\")), indeterminate: Some(\"busy\"), label: Text(Bind(\"stats.pct\")), "
         "direction: Vertical, shape: Circular, max: 2, value: \"v\", state: Some(\"st\"), visible: Some(\"vis\"), "
         "style: Some(\"s\"), id: Some(\"p\"))",
         ProgressBar{.id = "p",
                     .style = "s",
                     .visible = "vis",
                     .state = "st",
                     .value = "v",
                     .max = 2.0f,
                     .shape = ProgressShape::Circular,
                     .direction = ProgressDirection::Vertical,
                     .label = {ProgressLabel::Text{TextSource::bind("stats.pct")}},
                     .indeterminate = "busy",
                     .tooltip = TextSource::key("t")}},
        {"ProgressBar(value: \"v\", label: Percent, max: -inf)",
         ProgressBar{.value = "v", .max = -INFINITY, .label = {ProgressLabel::Percent{}}}},
        {"ProgressBar(value: \"v\", label: None)", ProgressBar{.value = "v", .label = {ProgressLabel::None{}}}},
        {"DatePicker(value: \"trip.date\")", DatePicker{.value = "trip.date"}},
        {"DatePicker(value: \"d\", with_time: true, min: Some(\"2024-03-01\"), max: Some(\"not a date\"), "
         "first_weekday: Sun, placeholder: Some(Key(\"pick\")))",
         DatePicker{.value = "d",
                    .with_time = true,
                    .min = "2024-03-01",
                    .max = "not a date",
                    .first_weekday = FirstWeekday::Sun,
                    .placeholder = TextSource::key("pick")}},
        {"ColorPicker(value: \"paint.color\")", ColorPicker{.value = "paint.color"}},
        {"ColorPicker(value: \"c\", alpha: true, palette: Some(\"\"))",
         ColorPicker{.value = "c", .alpha = true, .palette = ""}},
        {"Table(items: \"shop.stock\", selected: \"shop.sel\", columns: [(id: \"name\", title: Key(\"col.name\"), "
         "width: Flex(1.0))], row: [Label(text: Bind(\"@.name\"))])",
         Table{.items = "shop.stock",
               .selected = "shop.sel",
               .columns = {{.id = "name", .title = TextSource::key("col.name"), .width = {ColumnWidth::Flex{1.0f}}}},
               .row = {label_of(TextSource::bind("@.name"))}}},
        {"Table(empty: Some(Key(\"none\")), max_height: 240, row: [Panel(), Panel()], columns: [ColumnDef(id: \"p\", "
         "title: Literal(\"P\"), width: Fixed(120), align: Center, sortable: true), (sortable: false, width: "
         "Flex(3.0,), title: Key(\"q\"), id: \"q\",),], selected: \"s\", items: \"i\")",
         Table{.items = "i",
               .selected = "s",
               .columns = {{.id = "p",
                            .title = TextSource::literal("P"),
                            .width = {ColumnWidth::Fixed{120.0f}},
                            .align = Align::Center,
                            .sortable = true},
                           {.id = "q", .title = TextSource::key("q"), .width = {ColumnWidth::Flex{3.0f}}}},
               .row = {Panel{}, Panel{}},
               .max_height = 240.0f,
               .empty = TextSource::key("none")}},
        {"Table(items: \"\", selected: \"\", columns: [], row: [])", Table{}},
        {"TreeView(items: \"files.tree\", selected: \"files.sel\")",
         TreeView{.items = "files.tree", .selected = "files.sel", .row = label_of(TextSource::bind("@.title"))}},
        {"TreeView(items: \"t\", selected: \"s\", row: Button(text: Bind(\"@.name\"), action: \"open\"), "
         "max_height: 1e-30, empty: Some(Literal(\"Empty\")))",
         TreeView{.items = "t",
                  .selected = "s",
                  .row = NodeDef(Button{.text = TextSource::bind("@.name"), .action = "open"}),
                  .max_height = 1e-30f,
                  .empty = TextSource::literal("Empty")}},
        {"Grid()", Grid{}},
        {"Grid(columns: [Fixed(120.0), Flex(1), Auto, MinMax(80.0, Flex(1.0)), MinMax(0, MinMax(1, Auto),)], "
         "rows: [Auto], children: [(col: Some(0), row: Some(0), node: Separator()), GridItemDef(col_span: 65535, "
         "row_span: 0, align_x: Some(Center), align_y: Some(Stretch), node: Grid(children: [(node: Spinner())]))])",
         Grid{.columns = {{T::Fixed{120.0f}},
                          {T::Flex{1.0f}},
                          {T::Auto{}},
                          minmax(80.0f, {T::Flex{1.0f}}),
                          minmax(0.0f, minmax(1.0f, {T::Auto{}}))},
              .rows = {{T::Auto{}}},
              .children = {GridItemDef{.col = 0, .row = 0, .node = NodeDef(Separator{})},
                           GridItemDef{.col_span = 65535,
                                       .row_span = 0,
                                       .align_x = Align::Center,
                                       .align_y = Align::Stretch,
                                       .node = NodeDef(Grid{.children = {GridItemDef{.node = NodeDef(Spinner{})}}})}}}},
        {"Separator()", Separator{}},
        {"Separator(visible: Some(\"a.b\"), id: Some(\"sep\"), style: Some(\"thin\"),)",
         Separator{.id = "sep", .style = "thin", .visible = "a.b"}},
        {"Spinner()", Spinner{.size = 32.0f, .speed = 1.0f}},
        {"Spinner(size: 24, speed: -0.5)", Spinner{.size = 24.0f, .speed = -0.5f}},
        {"Splitter(value: \"split\", first: Panel(), second: Label(text: Key(\"k\")))",
         Splitter{.value = "split",
                  .direction = Direction::Column,
                  .fraction = false,
                  .min_first = 0.0f,
                  .min_second = 0.0f,
                  .first = NodeDef(Panel{}),
                  .second = label_of(TextSource::key("k"))}},
        {"Splitter(second: Panel(), first: Separator(), min_second: -inf, min_first: 40, fraction: true, "
         "direction: Row, value: \"v\", visible: Some(\"show\"))",
         Splitter{.visible = "show",
                  .value = "v",
                  .direction = Direction::Row,
                  .fraction = true,
                  .min_first = 40.0f,
                  .min_second = -INFINITY,
                  .first = NodeDef(Separator{}),
                  .second = NodeDef(Panel{})}},
        {"Expander(open: \"sec.open\", title: Key(\"sec\"), child: Panel())",
         Expander{.open = "sec.open", .title = TextSource::key("sec"), .child = NodeDef(Panel{})}},
        {"Expander(state: Some(\"m\"), icon: Some(\"gear\"), open: \"o\", title: Literal(\"T\"), child: Separator())",
         Expander{.state = "m",
                  .open = "o",
                  .title = TextSource::literal("T"),
                  .icon = "gear",
                  .child = NodeDef(Separator{})}},
        {"Accordion(value: \"acc\", items: [])", Accordion{.value = "acc"}},
        {"Accordion(value: \"acc\", items: [AccordionItemDef(id: \"a\", title: Key(\"a\"), content: Panel()), "
         "(content: Separator(), badge: Some(\"n\"), visible: Some(\"v\"), icon: Some(\"gear\"), title: "
         "Literal(\"B\"), id: \"b\"),])",
         Accordion{.value = "acc",
                   .items = {{.id = "a", .title = TextSource::key("a"), .content = NodeDef(Panel{})},
                             {.id = "b",
                              .title = TextSource::literal("B"),
                              .icon = "gear",
                              .visible = "v",
                              .badge = "n",
                              .content = NodeDef(Separator{})}}}},
        {"RadioGroup(value: \"quality\")", RadioGroup{.value = "quality", .direction = Direction::Column}},
        {"RadioGroup(value: \"q\", options: [(id: \"low\", title: Key(\"l\")), SelectOptionDef(title: Key(\"h\"), "
         "id: \"high\")], items: Some(\"q.list\"), direction: Row)",
         RadioGroup{.value = "q",
                    .options = {{"low", TextSource::key("l")}, {"high", TextSource::key("h")}},
                    .items = "q.list",
                    .direction = Direction::Row}},
        {"NumericUpDown(value: \"n\", min: 0, max: 10)",
         NumericUpDown{.value = "n", .look = NumericLook::Buttons, .min = 0.0, .max = 10.0, .step = 1.0}},
        {"NumericUpDown(suffix: Some(Literal(\" kg\")), decimals: Some(3), step: 0.1, max: 1e300, min: -5.5, "
         "look: Compact, value: \"w\")",
         NumericUpDown{.value = "w",
                       .look = NumericLook::Compact,
                       .min = -5.5,
                       .max = 1e300,
                       .step = 0.1,
                       .decimals = 3,
                       .suffix = TextSource::literal(" kg")}},
        {"#![enable(implicit_some)]\nNumericUpDown(value: \"n\", min: 0, max: 1, decimals: 2, suffix: Key(\"u\"))",
         NumericUpDown{.value = "n", .min = 0.0, .max = 1.0, .decimals = 2, .suffix = TextSource::key("u")}},
        {"Responsive(base: Panel())", Responsive{.base = NodeDef(Panel{})}},
        {"Responsive(cases: [(when: \"compact\", node: Label(text: Key(\"c\"))), ResponsiveCaseDef(node: "
         "Responsive(base: Separator()), when: \"medium\")], base: Spinner())",
         Responsive{.cases = {{"compact", label_of(TextSource::key("c"))},
                              {"medium", NodeDef(Responsive{.base = NodeDef(Separator{})})}},
                    .base = NodeDef(Spinner{})}},
    };
    // Equality is exact for floats too, so the expected numbers carry the suffix f where the
    // member is a float. Infinities compare equal to themselves; a NaN would not, so it could not
    // be tested in this way.
    for (const Case& c : cases) EXPECT_EQ(outcome(c.text, c.node), "equal") << c.text;
}

// Takes each widget through its required fields, its wrong types and its unknown names. When
// several required fields are absent, the first in declared order is reported: Table() complains
// about items, then with more given about selected, columns and row in turn.
TEST(WidgetReader, Refusals) {
    struct Case {
        // Kept on a single line in each case, so the line in the expected position is 1 and the
        // column can be counted from the start of the string.
        std::string text;
        std::string error;
    };
    // Not every kind has the common fields: Separator, Spinner, Splitter and Accordion refuse
    // state, and Responsive refuses id. The name of a nested struct may be left out but must be
    // right if given, so Column(...) in place of ColumnDef(...) is refused at its first letter,
    // column 44. A variant without data ends after its name: in [Auto(1.0)] the track is complete
    // at column 16, and the parenthesis at 17 is reported against the list. Number fields that are
    // not optional refuse both Some(...) and None, as max_height does.
    const Case cases[] = {
        {"ProgressBar()", "ProgressBar | 1:13: Unexpected missing field named `value` in `ProgressBar`"},
        {"ProgressBar(value: \"v\", label: Some(Percent))",
         "ProgressBar.label | 1:32: Unexpected variant named `Some` in enum `ProgressLabel`, expected one of `None`, "
         "`Percent`, or `Text` instead"},
        {"ProgressBar(value: \"v\", label: Text)", "ProgressBar.label.Text | 1:36: Expected opening `(`"},
        {"ProgressBar(value: \"v\", label: Text(Bind(5)))",
         "ProgressBar.label.Text[0].Bind[0] | 1:42: Expected string"},
        {"ProgressBar(value: \"v\", direction: Column)",
         "ProgressBar.direction | 1:36: Unexpected variant named `Column` in enum `ProgressDirection`, expected either "
         "`Horizontal` or `Vertical` instead"},
        {"ProgressBar(value: \"v\", shape: Round)",
         "ProgressBar.shape | 1:32: Unexpected variant named `Round` in enum `ProgressShape`, expected either `Linear` "
         "or `Circular` instead"},
        {"ProgressBar(value: \"v\", progress: 1.0)",
         "ProgressBar.progress | 1:25: Unexpected field named `progress` in `ProgressBar`, expected one of `id`, "
         "`style`, `visible`, `state`, `value`, `max`, `shape`, `direction`, `label`, `indeterminate`, or `tooltip` "
         "instead"},
        {"ProgressBar(value: \"v\", max: Some(1.0))", "ProgressBar.max | 1:30: Expected float"},
        {"DatePicker(with_time: true)", "DatePicker | 1:27: Unexpected missing field named `value` in `DatePicker`"},
        {"DatePicker(value: \"d\", first_weekday: Tue)",
         "DatePicker.first_weekday | 1:39: Unexpected variant named `Tue` in enum `FirstWeekday`, expected either "
         "`Mon` or `Sun` instead"},
        {"DatePicker(value: \"d\", with_time: 1)", "DatePicker.with_time | 1:35: Expected boolean"},
        {"DatePicker(value: \"d\", min: \"2024-01-01\")", "DatePicker.min | 1:29: Expected option"},
        {"DatePicker(value: \"d\", placeholder: Some(\"Pick\"))", "DatePicker.placeholder | 1:42: Expected identifier"},
        {"DatePicker(value: \"d\", weekday: Mon)",
         "DatePicker.weekday | 1:24: Unexpected field named `weekday` in `DatePicker`, expected one of `id`, `style`, "
         "`visible`, `state`, `value`, `with_time`, `min`, `max`, `first_weekday`, or `placeholder` instead"},
        {"ColorPicker(alpha: true)", "ColorPicker | 1:24: Unexpected missing field named `value` in `ColorPicker`"},
        {"ColorPicker(value: \"c\", alpha: \"yes\")", "ColorPicker.alpha | 1:32: Expected boolean"},
        {"ColorPicker(value: Some(\"c\"))", "ColorPicker.value | 1:20: Expected string"},
        {"ColorPicker(value: \"c\", palette: \"p\")", "ColorPicker.palette | 1:34: Expected option"},
        {"ColorPicker(value: \"c\", swatches: None)",
         "ColorPicker.swatches | 1:25: Unexpected field named `swatches` in `ColorPicker`, expected one of `id`, "
         "`style`, `visible`, `state`, `value`, `alpha`, or `palette` instead"},
        {"Table()", "Table | 1:7: Unexpected missing field named `items` in `Table`"},
        {"Table(items: \"a\", selected: \"s\")", "Table | 1:32: Unexpected missing field named `columns` in `Table`"},
        {"Table(items: \"a\", selected: \"s\", columns: [])",
         "Table | 1:45: Unexpected missing field named `row` in `Table`"},
        {"Table(items: \"a\", selected: \"s\", columns: [], row: [], max_height: Some(240.0))",
         "Table.max_height | 1:68: Expected float"},
        {"Table(items: \"a\", selected: \"s\", columns: [], row: [], max_height: None)",
         "Table.max_height | 1:68: Expected float"},
        {"Table(items: \"a\", selected: \"s\", columns: (), row: [])", "Table.columns | 1:43: Expected opening `[`"},
        {"Table(items: \"a\", selected: \"s\", columns: [], row: [Label()])",
         "Table.row[0].Label | 1:59: Unexpected missing field named `text` in `Label`"},
        {"Table(items: \"a\", selected: \"s\", columns: [], row: [], empty: Literal(\"e\"))",
         "Table.empty | 1:63: Expected option"},
        {"Table(items: \"a\", selected: \"s\", columns: [Column(id: \"a\", title: Key(\"t\"), width: Flex(1.0))], row: "
         "[])",
         "Table.columns[0] | 1:44: Expected struct `ColumnDef` but found `Column`"},
        {"Table(items: \"a\", selected: \"s\", columns: [(id: \"a\", title: Key(\"t\"))], row: [])",
         "Table.columns[0] | 1:69: Unexpected missing field named `width` in `ColumnDef`"},
        {"Table(items: \"a\", selected: \"s\", columns: [(id: \"a\")], row: [])",
         "Table.columns[0] | 1:52: Unexpected missing field named `title` in `ColumnDef`"},
        {"Table(items: \"a\", selected: \"s\", columns: [(title: Key(\"t\"), width: Flex(1.0))], row: [])",
         "Table.columns[0] | 1:78: Unexpected missing field named `id` in `ColumnDef`"},
        {"Table(items: \"a\", selected: \"s\", columns: [(id: \"a\", title: Key(\"t\"), width: Fixed)], row: [])",
         "Table.columns[0].width.Fixed | 1:83: Expected opening `(`"},
        {"Table(items: \"a\", selected: \"s\", columns: [(id: \"a\", title: Key(\"t\"), width: Percent(50.0))], row: "
         "[])",
         "Table.columns[0].width | 1:78: Unexpected variant named `Percent` in enum `ColumnWidth`, expected either "
         "`Fixed` or `Flex` instead"},
        {"Table(items: \"a\", selected: \"s\", columns: [(id: \"a\", title: Key(\"t\"), width: Flex(1), align: "
         "Some(Center))], row: [])",
         "Table.columns[0].align | 1:94: Unexpected variant named `Some` in enum `Align`, expected one of `Start`, "
         "`Center`, `End`, or `Stretch` instead"},
        {"Table(items: \"a\", selected: \"s\", columns: [(id: \"a\", title: Key(\"t\"), width: Flex(1), sortable: 1)], "
         "row: [])",
         "Table.columns[0].sortable | 1:97: Expected boolean"},
        {"Table(items: \"a\", selected: \"s\", columns: [(id: \"a\", title: \"t\", width: Flex(1))], row: [])",
         "Table.columns[0].title | 1:61: Expected identifier"},
        {"Table(items: \"a\", selected: \"s\", columns: [(id: \"a\", title: Key(\"t\"), width: Flex(1), hidden: "
         "true)], row: [])",
         "Table.columns[0].hidden | 1:87: Unexpected field named `hidden` in `ColumnDef`, expected one of `id`, "
         "`title`, `width`, `align`, or `sortable` instead"},
        {"TreeView()", "TreeView | 1:10: Unexpected missing field named `items` in `TreeView`"},
        {"TreeView(items: \"t\")", "TreeView | 1:20: Unexpected missing field named `selected` in `TreeView`"},
        {"TreeView(items: \"t\", selected: \"s\", max_height: Some(240.0))",
         "TreeView.max_height | 1:49: Expected float"},
        {"TreeView(items: \"t\", selected: \"s\", row: [Label(text: Key(\"k\"))])",
         "TreeView.row | 1:42: Expected identifier"},
        {"TreeView(items: \"t\", selected: \"s\", empty: Key(\"e\"))", "TreeView.empty | 1:44: Expected option"},
        {"Grid(cols: [])",
         "Grid.cols | 1:6: Unexpected field named `cols` in `Grid`, expected one of `id`, `style`, `visible`, `state`, "
         "`columns`, `rows`, or `children` instead"},
        {"Grid(columns: [MinMax(10.0)])",
         "Grid.columns[0].MinMax | 1:27: Expected tuple variant Track::MinMax with 2 elements but found one element "
         "instead"},
        {"Grid(columns: [MinMax(10.0, Percent(1.0))])",
         "Grid.columns[0].MinMax[1] | 1:29: Unexpected variant named `Percent` in enum `Track`, expected one of "
         "`Fixed`, `Flex`, `Auto`, or `MinMax` instead"},
        {"Grid(rows: [Auto, Fixed(\"a\")])", "Grid.rows[1].Fixed[0] | 1:25: Expected float"},
        {"Grid(rows: [Auto(1.0)])", "Grid.rows | 1:17: Expected closing `]`"},
        {"Grid(children: [(col_span: -1, node: Panel())])",
         "Grid.children[0].col_span | 1:28: Integer is out of bounds"},
        {"Grid(children: [(col_span: 65536, node: Panel())])",
         "Grid.children[0].col_span | 1:28: Integer is out of bounds"},
        {"Grid(children: [(row_span: 2.5, node: Panel())])", "Grid.children[0].row_span | 1:28: Expected integer"},
        {"Grid(children: [(col: 0, row: Some(0), node: Panel())])", "Grid.children[0].col | 1:23: Expected option"},
        {"Grid(children: [(col: Some(70000), row: Some(0), node: Panel())])",
         "Grid.children[0].col | 1:28: Integer is out of bounds"},
        {"Grid(children: [(align_x: Some(Middle), node: Panel())])",
         "Grid.children[0].align_x | 1:32: Unexpected variant named `Middle` in enum `Align`, expected one of `Start`, "
         "`Center`, `End`, or `Stretch` instead"},
        {"Grid(children: [Item(node: Panel())])",
         "Grid.children[0] | 1:17: Expected struct `GridItemDef` but found `Item`"},
        {"Grid(children: [(col: Some(0), row: Some(0), col_span: 1, row_span: 1, align_x: Some(Start), align_y: "
         "None)])",
         "Grid.children[0] | 1:107: Unexpected missing field named `node` in `GridItemDef`"},
        {"Grid(children: [(node: Panel(), span: 2)])",
         "Grid.children[0].span | 1:33: Unexpected field named `span` in `GridItemDef`, expected one of `col`, `row`, "
         "`col_span`, `row_span`, `align_x`, `align_y`, or `node` instead"},
        {"Separator", "Separator | 1:10: Expected opening `(`"},
        {"Separator(state: None)",
         "Separator.state | 1:11: Unexpected field named `state` in `Separator`, expected one of `id`, `style`, or "
         "`visible` instead"},
        {"Spinner(size: Some(24.0))", "Spinner.size | 1:15: Expected float"},
        {"Spinner(size: 16.0, size: 32.0)", "Spinner | 1:21: Unexpected duplicate field named `size` in `Spinner`"},
        {"Spinner(state: None)",
         "Spinner.state | 1:9: Unexpected field named `state` in `Spinner`, expected one of `id`, `style`, `visible`, "
         "`size`, or `speed` instead"},
        {"Splitter()", "Splitter | 1:10: Unexpected missing field named `value` in `Splitter`"},
        {"Splitter(first: Panel(), second: Panel())",
         "Splitter | 1:41: Unexpected missing field named `value` in `Splitter`"},
        {"Splitter(value: \"v\", second: Panel())",
         "Splitter | 1:37: Unexpected missing field named `first` in `Splitter`"},
        {"Splitter(value: \"v\", first: Panel())",
         "Splitter | 1:36: Unexpected missing field named `second` in `Splitter`"},
        {"Splitter(value: \"v\", min_first: Some(40.0), first: Panel(), second: Panel())",
         "Splitter.min_first | 1:33: Expected float"},
        {"Splitter(value: \"v\", direction: Horizontal, first: Panel(), second: Panel())",
         "Splitter.direction | 1:33: Unexpected variant named `Horizontal` in enum `Direction`, expected either "
         "`Column` or `Row` instead"},
        {"Splitter(value: \"v\", fraction: 1, first: Panel(), second: Panel())",
         "Splitter.fraction | 1:32: Expected boolean"},
        {"Splitter(value: \"v\", first: \"a\", second: Panel())", "Splitter.first | 1:29: Expected identifier"},
        {"Splitter(value: \"v\", state: None, first: Panel(), second: Panel())",
         "Splitter.state | 1:22: Unexpected field named `state` in `Splitter`, expected one of `id`, `style`, "
         "`visible`, `value`, `direction`, `fraction`, `min_first`, `min_second`, `first`, or `second` instead"},
        {"Expander(open: \"o\", title: Key(\"t\"))",
         "Expander | 1:36: Unexpected missing field named `child` in `Expander`"},
        {"Expander(open: \"o\")", "Expander | 1:19: Unexpected missing field named `title` in `Expander`"},
        {"Expander(open: \"o\", title: \"t\", child: Panel())", "Expander.title | 1:28: Expected identifier"},
        {"Expander(open: \"o\", title: Key(\"t\"), child: Panel(), items: [])",
         "Expander.items | 1:54: Unexpected field named `items` in `Expander`, expected one of `id`, `style`, "
         "`visible`, `state`, `open`, `title`, `icon`, or `child` instead"},
        {"Accordion(value: \"a\", state: None, items: [])",
         "Accordion.state | 1:23: Unexpected field named `state` in `Accordion`, expected one of `id`, `style`, "
         "`visible`, `value`, or `items` instead"},
        {"Accordion(value: \"a\")", "Accordion | 1:21: Unexpected missing field named `items` in `Accordion`"},
        {"Accordion(value: \"a\", items: [Section(id: \"s\", title: Key(\"t\"), content: Panel())])",
         "Accordion.items[0] | 1:31: Expected struct `AccordionItemDef` but found `Section`"},
        {"Accordion(value: \"a\", items: [(id: \"s\", title: Key(\"t\"))])",
         "Accordion.items[0] | 1:56: Unexpected missing field named `content` in `AccordionItemDef`"},
        {"Accordion(value: \"a\", items: [(title: Key(\"t\"))])",
         "Accordion.items[0] | 1:47: Unexpected missing field named `id` in `AccordionItemDef`"},
        {"Accordion(value: \"a\", items: [(id: \"s\", title: Key(\"t\"), content: Panel(), open: true)])",
         "Accordion.items[0].open | 1:76: Unexpected field named `open` in `AccordionItemDef`, expected one of `id`, "
         "`title`, `icon`, `visible`, `badge`, or `content` instead"},
        {"RadioGroup(options: [])", "RadioGroup | 1:23: Unexpected missing field named `value` in `RadioGroup`"},
        {"RadioGroup(value: \"r\", options: [(label: Key(\"l\"))])",
         "RadioGroup.options[0].label | 1:35: Unexpected field named `label` in `SelectOptionDef`, expected either "
         "`id` or `title` instead"},
        {"RadioGroup(value: \"r\", options: [(id: \"a\")])",
         "RadioGroup.options[0] | 1:42: Unexpected missing field named `title` in `SelectOptionDef`"},
        {"RadioGroup(value: \"r\", options: [()])",
         "RadioGroup.options[0] | 1:35: Unexpected missing field named `id` in `SelectOptionDef`"},
        {"RadioGroup(value: \"r\", options: [Option(id: \"a\", title: Key(\"t\"))])",
         "RadioGroup.options[0] | 1:34: Expected struct `SelectOptionDef` but found `Option`"},
        {"RadioGroup(value: \"r\", options: (id: \"a\", title: Key(\"t\")))",
         "RadioGroup.options | 1:33: Expected opening `[`"},
        {"RadioGroup(value: \"r\", direction: Diagonal)",
         "RadioGroup.direction | 1:35: Unexpected variant named `Diagonal` in enum `Direction`, expected either "
         "`Column` or `Row` instead"},
        {"NumericUpDown()", "NumericUpDown | 1:15: Unexpected missing field named `value` in `NumericUpDown`"},
        {"NumericUpDown(value: \"n\", max: 1)",
         "NumericUpDown | 1:33: Unexpected missing field named `min` in `NumericUpDown`"},
        {"NumericUpDown(value: \"n\", min: 0)",
         "NumericUpDown | 1:33: Unexpected missing field named `max` in `NumericUpDown`"},
        {"NumericUpDown(value: \"n\", min: 0, max: 1, look: Spinner)",
         "NumericUpDown.look | 1:49: Unexpected variant named `Spinner` in enum `NumericLook`, expected either "
         "`Buttons` or `Compact` instead"},
        {"NumericUpDown(value: \"n\", min: 0, max: 1, decimals: Some(-1))",
         "NumericUpDown.decimals | 1:58: Integer is out of bounds"},
        {"NumericUpDown(value: \"n\", min: 0, max: 1, decimals: Some(1.5))",
         "NumericUpDown.decimals | 1:58: Expected integer"},
        {"NumericUpDown(value: \"n\", min: 0, max: 1, decimals: 2)", "NumericUpDown.decimals | 1:53: Expected option"},
        {"NumericUpDown(value: \"n\", min: None, max: 1)", "NumericUpDown.min | 1:32: Expected float"},
        {"NumericUpDown(value: \"n\", min: 0, max: 1, suffix: Some(\"kg\"))",
         "NumericUpDown.suffix | 1:56: Expected identifier"},
        {"NumericUpDown(value: \"n\", min: 0, max: 1, step: 1, step: 2)",
         "NumericUpDown | 1:52: Unexpected duplicate field named `step` in `NumericUpDown`"},
        {"Responsive(cases: [])", "Responsive | 1:21: Unexpected missing field named `base` in `Responsive`"},
        {"Responsive(cases: [(node: Panel())], base: Panel())",
         "Responsive.cases[0] | 1:34: Unexpected missing field named `when` in `ResponsiveCaseDef`"},
        {"Responsive(cases: [()], base: Panel())",
         "Responsive.cases[0] | 1:21: Unexpected missing field named `when` in `ResponsiveCaseDef`"},
        {"Responsive(cases: [(when: \"a\")], base: Panel())",
         "Responsive.cases[0] | 1:30: Unexpected missing field named `node` in `ResponsiveCaseDef`"},
        {"Responsive(cases: [(width: 1, when: \"a\", node: Panel())], base: Panel())",
         "Responsive.cases[0].width | 1:21: Unexpected field named `width` in `ResponsiveCaseDef`, expected either "
         "`when` or `node` instead"},
        {"Responsive(cases: [Case(when: \"a\", node: Panel())], base: Panel())",
         "Responsive.cases[0] | 1:20: Expected struct `ResponsiveCaseDef` but found `Case`"},
        {"Responsive(id: Some(\"r\"), base: Panel())",
         "Responsive.id | 1:12: Unexpected field named `id` in `Responsive`, expected either `cases` or `base` "
         "instead"},
        {"Responsive(cases: {}, base: Panel())", "Responsive.cases | 1:19: Expected opening `[`"},
        {"Panel(children: [Grid(children: [(node: Table(items: \"a\", selected: \"s\", columns: [], row: "
         "[Label()]))])])",
         "Panel.children[0].Grid.children[0].node.Table.row[0].Label | 1:99: Unexpected missing field named `text` in "
         "`Label`"},
        {"Responsive(cases: [(when: \"a\", node: Splitter(value: \"v\", first: Panel(), second: Expander(open: \"o\", "
         "title: Key(\"t\"), child: Spinner(speed: \"fast\"))))], base: Panel())",
         "Responsive.cases[0].node.Splitter.second.Expander.child.Spinner.speed | 1:142: Expected float"},
    };
    // The last two cases, nested several kinds deep, show how a path is put together. Fields,
    // indices and the names of kinds appear in it, but the names of plain structs do not: a grid
    // item contributes children[0] and node, and never GridItemDef.
    for (const Case& c : cases) EXPECT_EQ(refusal<NodeDef>(c.text), c.error) << c.text;
}

// The row that the reader fills in must be a fresh value for each tree. If both trees shared one,
// editing the row of the first would silently change the second as well.
TEST(WidgetReader, EveryTreeViewGetsItsOwnDefaultRow) {
    // Neither tree names a row, so both get the one filled in by the reader.
    auto read = quillon_ron::read<NodeDef>(
        "Panel(children: [TreeView(items: \"a\", selected: \"s\"), TreeView(items: \"b\", selected: \"s\")])");
    // Stops the test on failure, because the lines below dereference the result.
    ASSERT_TRUE(read.has_value()) << read.error().to_string();
    // Bound by reference so that the edit below changes the tree that was read and not a copy of
    // its children.
    auto& children = read->as<Panel>()->children;
    NodeDef& first_row = *children[0].as<TreeView>()->row;
    first_row.as<Label>()->text = TextSource::bind("@.name");
    // Compares with a newly made default, so it also shows that the edit did not reach whatever
    // default_tree_row() returns.
    EXPECT_EQ(*children[1].as<TreeView>()->row, default_tree_row());
    // Proves that the edit took effect; without it the comparison above would hold even if nothing
    // had been changed.
    EXPECT_NE(first_row, default_tree_row());
}

// A window whose root is a chain of `depth` panels, each the only child of the one before.
std::string panel_chain(int depth) {
    std::string text = "(theme: \"m:t\", root: ";
    // Starts at 1 because the innermost panel is added separately: depth - 1 wrappers and that one
    // make depth panels. A depth of 2 gives root: Panel(children: [Panel(children: [])]).
    for (int i = 1; i < depth; ++i) text += "Panel(children: [";
    text += "Panel(children: [])";
    // Runs as often as the opening loop, so each wrapper gets its list and its parentheses closed.
    // The last parenthesis, added on return, belongs to the window.
    for (int i = 1; i < depth; ++i) text += "])";
    return text + ")";
}

// Pins both sides of the limit, so a change in how much nesting each panel uses up is noticed even
// if the limit itself stays the same. The chain is read as a whole window, because the window
// around the root is part of the depth that an author has to fit in.
TEST(NodeReader, TwentyFiveNestedPanelsFitTheNestingLimit) {
    EXPECT_TRUE(quillon_ron::read<UiWindowDef>(panel_chain(25)).has_value());
    const auto deeper = quillon_ron::read<UiWindowDef>(panel_chain(26));
    // Has to stop the test here, since asking for the error of a successful read is not valid.
    ASSERT_FALSE(deeper.has_value());
    // message() gives the words without the position that to_string() puts before them, so the
    // check does not depend on the column where the limit is hit.
    EXPECT_EQ(deeper.error().message(), "Exceeded recursion limit");
}

// Nodes are values, although a child may sit behind a box. Copying must therefore duplicate the
// whole tree and not the pointers in it, or code that edits a copy would change the node it was
// taken from.
TEST(NodeReader, CopiesShareNothing) {
    // The label lies below both forms of containment: the vector of children in the Panel and the
    // single child of the Scroll.
    NodeDef original =
        Panel{.children = {Scroll{.height = 10.0f, .child = NodeDef(Label{.text = TextSource::key("a")})}}};
    NodeDef copy = original;
    // Changes the text at the very bottom of the copy. A copy that was deep at the vector but
    // shared the Scroll's child would turn the original's key into "b" too, and the next line
    // would fail.
    copy.as<Panel>()->children[0].as<Scroll>()->child->as<Label>()->text = TextSource::key("b");
    EXPECT_EQ(original.as<Panel>()->children[0].as<Scroll>()->child->as<Label>()->text, TextSource::key("a"));
    // Comparison must also follow the boxes: the two trees differ in nothing but that one key.
    EXPECT_NE(original, copy);
}

TEST(WindowReader, Defaults) {
    // Default-constructed, with just the two required members set below, so all the rest is
    // whatever the struct itself starts with.
    UiWindowDef expected;
    expected.theme = "mymod:dark";
    expected.root = Panel{};
    EXPECT_EQ(outcome("(theme: \"mymod:dark\", root: Panel())", expected), "equal");
    // Comparing a read window with a default one proves that the two agree, whatever the numbers
    // are. These two lines pin the numbers themselves, so a changed default is noticed here.
    EXPECT_EQ(expected.min_size, (std::array<float, 2>{80.0f, 40.0f}));
    EXPECT_EQ(expected.slide_from, (std::array<float, 2>{0.0f, 12.0f}));
    // The name of the struct, the reversed order, an explicit None and an empty WindowExtent()
    // make no difference to the result. A reader of the finished value cannot tell a field that
    // was left out from one that was given its default.
    EXPECT_EQ(
        outcome("UiWindowDef(root: Panel(), theme: \"mymod:dark\", width: None, extent: WindowExtent())", expected),
        "equal");
}

// Gives a value to each field the window accepts, so that a field the reader parses but fails to
// store shows up as "different".
TEST(WindowReader, AllFields) {
    UiWindowDef expected;
    expected.theme = "mymod:dark";
    expected.anchor = WindowAnchor::BottomRight;
    expected.offset = {16.0f, 16.0f};
    expected.width = 300.0f;
    expected.open = expected.movable = expected.resizable = true;
    expected.min_size = {10.0f, 20.0f};
    // The text sets just one side of each extent. The other must stay a default Dim, which is why
    // width is filled in here and height in the two extents below.
    expected.extent = {Dim{Dim::Px{280.0f}}, Dim{}};
    expected.min_extent = {Dim{}, Dim{Dim::Fraction{0.25f}}};
    expected.max_extent = {Dim{}, Dim{Dim::Fraction{0.6f}}};
    // 0.2 has no exact binary form, so equality holds only if the reader rounds to the same
    // nearest float as the compiler does for 0.2f. The same goes for the 0.6f above.
    expected.fade_in = 0.2f;
    expected.slide_from = {0.0f, 40.0f};
    expected.modal = expected.close_on_escape = expected.decorative = expected.below_scene = true;
    // The text equals the id of the button in the root below. To the reader it is a plain optional
    // string.
    expected.focus = "ok";
    expected.root = Panel{.children = {Button{.id = "ok", .text = TextSource::key("ui.ok"), .action = "ui:close"}}};
    // Whole and decimal numbers are mixed on purpose, as in offset: (16, 16.0), and max_extent
    // carries its struct name while the other two extents do not; both spellings must give the
    // same kind of value.
    const std::string text =
        "(theme: \"mymod:dark\", anchor: BottomRight, offset: (16, 16.0), width: Some(300.0), open: true, "
        "movable: true, resizable: true, min_size: (10, 20), extent: (width: Px(280.0)), "
        "min_extent: (height: Fraction(0.25)), max_extent: WindowExtent(height: Fraction(0.6)), fade_in: 0.2, "
        "slide_from: (0, 40), modal: true, close_on_escape: true, decorative: true, below_scene: true, "
        "focus: Some(\"ok\"), root: Panel(children: [Button(id: Some(\"ok\"), text: Key(\"ui.ok\"), "
        "action: \"ui:close\")]))";
    EXPECT_EQ(outcome(text, expected), "equal");
}

// A window is a plain struct and not a variant of an enum, so its own errors have the path "." and
// its fields start a path without a prefix: anchor, not UiWindowDef.anchor.
TEST(WindowReader, Refusals) {
    // The fields in the order in which the message lists them; a new window field has to be added
    // at its place here.
    const std::string fields =
        "`theme`, `anchor`, `offset`, `width`, `open`, `movable`, `resizable`, `min_size`, `extent`, `min_extent`, "
        "`max_extent`, `fade_in`, `slide_from`, `modal`, `close_on_escape`, `decorative`, `below_scene`, `focus`, or "
        "`root`";
    struct Case {
        std::string text;
        std::string error;
    };
    // With both required fields absent, as in (), theme is reported because it is declared first.
    // In (root: Panel()) the position is column 15, the window's own closing parenthesis, and not
    // 14, which closes the panel. A repeated field is refused even when it sits in a nested
    // extent. One text holds one window: the second one after the space is rejected at column 31
    // as trailing characters, although it would be valid by itself.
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
        {"(theme: \"m:t\", root: Panel(), extent: (width: Px(\"a\")))", "extent.width.Px[0] | 1:50: Expected float"},
        {"(theme: \"m:t\", root: Panel(), extent: (width: Px))", "extent.width.Px | 1:49: Expected opening `(`"},
        {"(theme: \"m:t\", root: Panel(), extent: Extent(width: Auto))",
         "extent | 1:39: Expected struct `WindowExtent` but found `Extent`"},
        {"(theme: \"m:t\", root: Panel(), min_extent: (width: Auto, width: Px(1.0)))",
         "min_extent | 1:57: Unexpected duplicate field named `width` in `WindowExtent`"},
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

// Styles and breakpoints are maps with free names as keys, in contrast to the fixed fields around
// them. This decides how repeats are handled: a repeated key replaces the earlier entry, while a
// repeated field is an error.
TEST(ThemeReader, ValuesAndRefusals) {
    UiThemeDef theme;
    theme.extends = "mod:base";
    theme.breakpoints = {{"compact", 480.0f}, {"wide", 1280.0f}};
    // Indexing creates the entry with a default style, after which a single member is set, so the
    // other members must come out of the reader as unset.
    theme.styles["panel"].radius = 6.0f;
    // The radius is left unset on purpose. The text gives "title" twice, first with radius 1.0 and
    // then with font_size 24.0, and the second entry replaces the first as a whole instead of
    // being merged with it.
    theme.styles["title"].font_size = 24.0f;
    EXPECT_EQ(outcome("UiThemeDef(extends: Some(\"mod:base\"), breakpoints: {\"compact\": 480, \"wide\": 1280.0}, "
                      "styles: {\"title\": (radius: Some(1.0)), \"panel\": StyleDef(radius: Some(6.0)), "
                      "\"title\": (font_size: Some(24.0))})",
                      theme),
              "equal");
    // The map of styles is required but may be empty, and the result then equals a default theme.
    EXPECT_EQ(outcome("UiThemeDef(styles: {})", UiThemeDef{}), "equal");
    struct Case {
        std::string text;
        std::string error;
    };
    // A map key joins the path in the way a field does, as in styles.a.colour. Keys must be quoted
    // strings, so compact: 480.0 fails at column 16, where the bare word begins. An unknown field
    // stops the reading at once, which is why (colors: {}) is reported for colors and not for the
    // styles it lacks. The last case lists the fields of a style in order and has to be extended
    // along with them.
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

// The reader stores a template as written and leaves its use to later steps: parameters are not
// checked against the root, and placeholders in the texts are not filled in.
TEST(TemplateReader, ValuesAndRefusals) {
    UiTemplateDef expected;
    // The repeated name is kept. This is a list, so unlike the keys of a map its entries are
    // neither merged nor refused by the reader.
    expected.params = {"label", "label"};
    // The dollar sign has no meaning at this stage, and the literal must come out unchanged.
    expected.root = Label{.text = TextSource::literal("$label")};
    // The empty list of slots in the text must equal the untouched member of the expected value.
    EXPECT_EQ(outcome("(params: [\"label\", \"label\"], slots: [], root: Label(text: Literal(\"$label\")))", expected),
              "equal");
    struct Case {
        std::string text;
        std::string error;
    };
    // A template declares params, whereas a Use node passes args, so args is refused here as an
    // unknown field. In params[1] the index counts from 0 and points at the second entry, the 5 in
    // column 16. The last case shows the path crossing from the plain field root into a node,
    // where the names of the kinds begin to appear: root.Panel.children[0].Button.action.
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
