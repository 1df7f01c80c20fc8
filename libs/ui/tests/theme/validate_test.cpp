// Window validation: the rules of every kind with their messages, id scopes, scroll
// contexts, markup links and icon names.
#include "quillon_ui/theme/validate.hpp"

#include "def/readers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace quillon_ui::def;
using quillon_ui::theme::ResolvedTheme;
using quillon_ui::theme::TextSet;
using quillon_ui::theme::TextureLookup;
using Messages = std::vector<std::string>;

// Calls the window validators directly, without a database, and compares the complete list of
// messages with the expected one. Trees come either from RON text or from structs built in C++;
// both go through one helper that supplies a fixed theme, fixed window names and an empty id set.
// Since whole lists are compared, a case also pins the order of messages and the absence of
// others. Icon names are checked by a separate function against a fake texture lookup. The last
// tests follow ids and scrolling across nested nodes.
NodeDef theme_node_of(const std::string& text) {
    auto node = quillon_ron::read<NodeDef>(text);
    EXPECT_TRUE(node.has_value()) << text << ": " << (node ? "" : node.error().to_string());
    return node ? node.value() : NodeDef{};
}

// The names that trees can refer to. A tab style "s" is matched by "tab:s", and "t" by
// "tab:t:active" alone, without a plain "tab:t"; a tab style "u" has neither and is refused.
ResolvedTheme test_theme() {
    ResolvedTheme theme;
    // The styles are empty because validation here depends on the names, not on the contents.
    for (const char* name : {"ok", "ok:hover", "tab:s", "tab:t:active"}) theme.styles.emplace(name, StyleDef{});
    // A responsive case may name "narrow" or "wide"; "tiny" is used in the cases as the unknown
    // one.
    theme.breakpoints = {{"narrow", 600.0f}, {"wide", 1200.0f}};
    return theme;
}

// Begins with an empty id set on every call, so ids cannot collide between cases. The messages are
// returned unsorted, in the order the validator raised them.
Messages validate(const NodeDef& root) {
    Messages messages;
    TextSet ids;
    // The windows that open and toggle actions may name. "m:w" is the validated window itself, so
    // a window may toggle itself.
    const TextSet windows{"m:shop", "m:w"};
    // The name passed here is the one that the expected messages carry in front, so the two have
    // to change together.
    quillon_ui::theme::validate_window_tree("m:w", root, test_theme(), windows, ids, false, messages);
    return messages;
}

// Adds the part shared by every window message, which lets the cases list just the words that
// differ.
Messages prefixed(std::initializer_list<const char*> messages) {
    Messages out;
    for (const char* m : messages) out.push_back(std::string("window m:w: ") + m);
    return out;
}

// A label of the text key "k" with id `id`.
NodeDef keyed_label(const char* id) { return Label{.id = std::string(id), .text = TextSource::key("k")}; }

// A node's own problems come before those of its children: a ForEach without items is reported
// ahead of the heading inside its template. "ui" without a colon is an ordinary action, whereas
// "ui:" marks a built-in one and must match a known form. Links are checked in literal text, in a
// RichText without asking and in a Label only with markup on; bound text is not checked. The
// repeated link "ui:quit" is reported once, and the unclosed bold tag not at all.
TEST(ValidateWindowTree, RulesOfTheReadableKinds) {
    // A tree as text with everything the validator should say about it; an empty list means the
    // tree is accepted.
    struct Case {
        std::string text;
        Messages messages;
    };
    // The numbers sit on the edges of the ranges. Minus zero is not positive, so it fails as a
    // height, while 1e-40 is tiny but still above zero and passes. A slider refuses equal bounds
    // yet allows a step of 0. A stick's deadzone may be 0.0 but not 1.0, its snap may be 360 but
    // not 0, and its spring may be 0. An inner Scroll without a height gets two messages, one for
    // nesting and one for its size.
    const std::vector<Case> cases = {
        {"Panel(children: [Label(id: Some(\"a\"), text: Key(\"k\")), Label(id: Some(\"a\"), text: Key(\"k\"))])",
         prefixed({"duplicate node id 'a'"})},
        {"Panel(children: [Label(id: Some(\"\"), text: Key(\"k\")), Label(id: Some(\"\"), text: Key(\"k\"))])",
         prefixed({"duplicate node id ''"})},
        {"Panel(style: Some(\"ok\"), children: [Panel(style: Some(\"ok:hover\")), Panel(style: Some(\"big\"))])",
         prefixed({"unknown style 'big'"})},
        {"Scroll(height: 10.0, child: Scroll(child: Panel()))",
         prefixed({"nested Scroll is not supported", "Scroll needs exactly one positive finite height or max_height"})},
        {"Scroll(height: 10.0, max_height: 20.0, child: Panel())",
         prefixed({"Scroll needs exactly one positive finite height or max_height"})},
        {"Scroll(height: 0.0, child: Panel())",
         prefixed({"Scroll needs exactly one positive finite height or max_height"})},
        {"Scroll(max_height: -0.0, child: Panel())",
         prefixed({"Scroll needs exactly one positive finite height or max_height"})},
        {"Scroll(max_height: 1e-40, child: Panel())", {}},
        {"Scroll(height: 100, child: Panel(children: [RichText(text: Key(\"k\"), height: 5)]))",
         prefixed({"RichText inside Scroll is not supported"})},
        {"ForEach(items: \"\", template: Label(text: Key(\"k\"), heading: Some(7)))",
         prefixed({"for-each needs an items path", "label heading must be 1..=6"})},
        {"Label(text: Key(\"k\"), max_width: Some(NaN), heading: Some(0))",
         prefixed({"label max_width must be positive", "label heading must be 1..=6"})},
        {"RichText(text: Key(\"k\"), height: 100.0, max_height: 200.0)",
         prefixed({"RichText takes only one of height and max_height"})},
        {"RichText(text: Key(\"k\"), max_height: -1)", prefixed({"RichText height must be positive and finite"})},
        {"RichText(text: Key(\"k\"))", {}},
        {"Panel(children: [Button(text: Key(\"k\"), action: \"ui:close\"), Button(text: Key(\"k\"), action: \"jump\"), "
         "Button(text: Key(\"k\"), action: \"ui\"), Button(text: Key(\"k\"), action: \"ui:open:m:shop\"), "
         "Button(text: Key(\"k\"), action: \"ui:toggle:m:w\")])",
         {}},
        {"Panel(children: [Button(text: Key(\"k\"), action: \"\"), Button(text: Key(\"k\"), action: \"ui:closed\"), "
         "Button(text: Key(\"k\"), action: \"ui:\"), Button(text: Key(\"k\"), action: \"ui:open:\"), "
         "Button(text: Key(\"k\"), action: \"ui:toggle:m:none\")])",
         prefixed({"button has an empty action", "unknown built-in action 'ui:closed'", "unknown built-in action 'ui:'",
                   "action 'ui:open:' names an unknown window", "action 'ui:toggle:m:none' names an unknown window"})},
        {"TextInput(value: \"a\", max_chars: 0)", prefixed({"text input needs max_chars > 0"})},
        {"List(items: \"a\", rows: 0)", prefixed({"list needs at least one row"})},
        {"Panel(children: [Image(size: (0, 10)), Image(size: (inf, 10)), Image(size: (1e-40, 1))])",
         prefixed({"image size must be positive", "image size must be positive"})},
        {"Panel(children: [Slider(value: \"v\", min: 5, max: 1), Slider(value: \"v\", step: -1), "
         "Slider(value: \"v\", max: inf), Slider(value: \"v\", min: 1, max: 1), Slider(value: \"v\", step: 0)])",
         prefixed({"slider needs finite min < max and a non-negative step",
                   "slider needs finite min < max and a non-negative step",
                   "slider needs finite min < max and a non-negative step",
                   "slider needs finite min < max and a non-negative step"})},
        {"VirtualStick(value: \"m\", size: (0, 50), radius: Some(0), handle: Some(-1), deadzone: Some(1.0), "
         "quantize: Some(NaN), snap: Some(0.0), spring: Some(-1))",
         prefixed({"stick size must be positive", "stick radius must be positive", "stick handle must be positive",
                   "stick deadzone must be in 0.0..<1.0", "stick quantize must be positive",
                   "stick snap must be in (0, 360] degrees", "stick spring must be non-negative"})},
        {"VirtualStick(value: \"m\", size: (10, 10), deadzone: Some(0.0), snap: Some(360.0), spring: Some(0))", {}},
        {"VirtualStick(value: \"m\", size: (10, 10), snap: Some(400.0))",
         prefixed({"stick snap must be in (0, 360] degrees"})},
        {"Tabs(value: \"\", reorderable: true, tab_width: Fixed(0.0), tabs: [])",
         prefixed({"tabs needs a value path", "reorderable tabs need an order path",
                   "tab_width fixed needs a positive finite width", "tabs needs at least one tab"})},
        {"Tabs(value: \"v\", tabs: [(id: \"a\", title: Key(\"k\"), style: Some(\"s\"), content: Panel()), "
         "(id: \"a\", title: Key(\"k\"), style: Some(\"t\"), content: Panel()), (id: \"\", title: Key(\"k\"), "
         "style: Some(\"u\"), content: Label(id: Some(\"x\"), text: Key(\"k\"), heading: Some(9)))])",
         prefixed({"duplicate tab id 'a'", "tab has an empty id", "tab style 'u' has no 'tab:u' theme style",
                   "label heading must be 1..=6"})},
        {"Select(value: \"\", options: [(id: \"a\", title: Key(\"k\"))], items: Some(\"i\"))",
         prefixed({"select needs a value path", "select needs exactly one of options or items"})},
        {"Select(value: \"s\")", prefixed({"select needs exactly one of options or items"})},
        {"Select(value: \"s\", items: Some(\"x\"))", {}},
        {"Select(value: \"s\", options: [(id: \"a\", title: Key(\"k\")), (id: \"a\", title: Key(\"k\")), "
         "(id: \"\", title: Key(\"k\"))])",
         prefixed({"duplicate select option id 'a'", "select option has an empty id"})},
        {"Label(text: Literal(\"[link=ui:open:]x[/link] [link=ui:quit]q[/link] [link=ui:quit]r[/link] "
         "[link=shop:buy]b[/link] [link=ui:open:m:shop]s[/link] [b]unclosed\"), markup: true)",
         prefixed({"markup link 'ui:open:' has an empty window", "unknown built-in markup link 'ui:quit'"})},
        {"Label(text: Literal(\"[link=ui:quit]q[/link]\"))", {}},
        {"RichText(text: Literal(\"[link=]q[/link]\"))", prefixed({"markup link target is empty"})},
        {"Label(text: Bind(\"[link=ui:quit]\"), markup: true)", {}},
    };
    // The text is printed with a failure because the message list alone would not tell which case
    // it belongs to.
    for (const Case& c : cases) EXPECT_EQ(validate(theme_node_of(c.text)), c.messages) << c.text;
}

// These trees are built as structs, so fields can simply be left at their defaults, which is how
// several "needs a path" messages are provoked. Nothing is read from text here, so the cases show
// what the validator does by itself.
TEST(ValidateWindowTree, RulesOfTheOtherKinds) {
    using T = Track;
    // The label takes the place of the text as the name printed on failure, since a built tree has
    // no source text.
    struct Case {
        const char* what;
        NodeDef node;
        Messages messages;
    };
    // The upper bound is a track inside a track, so it is held through a Box; a struct cannot
    // contain itself by value. Calling the helper twice builds the nested form that validation
    // refuses.
    const auto minmax = [](float min, Track max) { return Track{T::MinMax{min, Box<Track>(std::move(max))}}; };
    // For three columns, an item at column 2 with span 2 ends at 4 and overflows, while column 1
    // with span 2 ends at 3 and fits. Of the seven tracks, Auto and the range from 0 to Fixed 40
    // pass, leaving five messages. The table has three columns but one row node, hence the message
    // about the row. 2023 has no February 29 and 2024 has one. With time enabled a plain date is
    // still accepted, but without it a text with a time is refused. A left-over Use or Slot raises
    // nothing.
    const std::vector<Case> cases = {
        {"grid without columns", Grid{.children = {GridItemDef{}}},
         prefixed({"grid with children needs at least one column"})},
        {"grid tracks",
         Grid{.columns = {{T::Fixed{0}},
                          {T::Flex{-1}},
                          {T::Auto{}},
                          minmax(0, {T::Fixed{40}}),
                          minmax(-1, {T::Auto{}}),
                          minmax(1, minmax(1, {T::Auto{}}))},
              .rows = {{T::Fixed{NAN}}}},
         prefixed({"grid track must be positive and finite (no nested MinMax)",
                   "grid track must be positive and finite (no nested MinMax)",
                   "grid track must be positive and finite (no nested MinMax)",
                   "grid track must be positive and finite (no nested MinMax)",
                   "grid track must be positive and finite (no nested MinMax)"})},
        {"grid items",
         Grid{.columns = {{T::Auto{}}, {T::Auto{}}, {T::Auto{}}},
              .children = {GridItemDef{.col = 2, .row = 0, .col_span = 2},
                           GridItemDef{.col = 1, .row = 0, .col_span = 2},
                           GridItemDef{.col = 0, .row = 0, .col_span = 0}, GridItemDef{.col = 1},
                           GridItemDef{.col = 65535, .row = 0, .col_span = 65535}}},
         prefixed({"grid item at col 2 with span 2 overflows the 3 columns", "grid item spans must be at least 1",
                   "grid item needs col and row together or neither",
                   "grid item at col 65535 with span 65535 overflows the 3 columns"})},
        {"responsive",
         Responsive{.cases = {{"narrow", keyed_label("a")}, {"tiny", keyed_label("a")}, {"narrow", keyed_label("b")}},
                    .base = keyed_label("a")},
         prefixed({"responsive case names unknown breakpoint 'tiny'", "duplicate responsive case 'narrow'"})},
        {"accordion", Accordion{.items = {{.id = "a"}, {.id = "a"}, {.id = ""}}},
         prefixed(
             {"accordion needs a value path", "duplicate accordion item id 'a'", "accordion item has an empty id"})},
        {"empty accordion", Accordion{.value = "v"}, prefixed({"accordion needs at least one item"})},
        {"expander", Expander{.child = keyed_label("x")}, prefixed({"expander needs an open path"})},
        {"splitter", Splitter{.min_first = -1},
         prefixed({"splitter needs a value path", "splitter min_first/min_second must be non-negative"})},
        {"tree view", TreeView{.max_height = 0.0f},
         prefixed({"tree view needs an items path", "tree view needs a selected path",
                   "tree view max_height must be positive"})},
        {"table",
         Table{.columns = {{.id = "a", .width = {ColumnWidth::Fixed{0}}},
                           {.id = "a", .width = {ColumnWidth::Flex{1}}},
                           {.id = "", .width = {ColumnWidth::Flex{1}}}},
               .row = {keyed_label("x")},
               .max_height = -1.0f},
         prefixed({"table needs an items path", "table needs a selected path", "table row needs one node per column",
                   "table column 'a' needs a positive finite width", "duplicate table column id 'a'",
                   "table column has an empty id", "table max_height must be positive"})},
        {"empty table", Table{.items = "i", .selected = "s"}, prefixed({"table needs at least one column"})},
        {"radio group", RadioGroup{.options = {{.id = "a"}, {.id = "a"}}, .items = "x"},
         prefixed({"radio group needs a value path", "radio group needs exactly one of options or items",
                   "duplicate radio option id 'a'"})},
        {"spinner", Spinner{.size = 0, .speed = INFINITY},
         prefixed({"spinner size must be positive", "spinner speed must be finite"})},
        {"numeric", NumericUpDown{.min = 2, .max = 1, .step = 0},
         prefixed({"numeric up-down needs a value path", "numeric up-down needs finite min <= max",
                   "numeric up-down step must be positive"})},
        {"progress", ProgressBar{.value = "v", .max = 0}, prefixed({"progress bar max must be positive"})},
        {"color picker", ColorPicker{.palette = ""},
         prefixed({"color picker needs a value path", "color picker palette path must not be empty"})},
        {"date picker bounds", DatePicker{.value = "v", .with_time = true, .min = "2023-02-29", .max = "2024-02-29"},
         prefixed({"date picker min '2023-02-29' does not match the value format"})},
        {"date picker order", DatePicker{.value = "v", .min = "2024-03-02", .max = "2024-03-01"},
         prefixed({"date picker min must not be after max"})},
        {"date picker same day with time",
         DatePicker{.value = "v", .with_time = true, .min = "2024-03-01", .max = "2024-03-01"},
         {}},
        {"date picker without time", DatePicker{.value = "", .max = "2024-03-01T10:00"},
         prefixed(
             {"date picker needs a value path", "date picker max '2024-03-01T10:00' does not match the value format"})},
        {"separator, toggle, use, slot",
         Panel{.children = {Separator{}, Toggle{.value = "", .text = TextSource::key("k")}, Use{}, Slot{}}},
         {}},
    };
    // The loop goes on after a failure, so one run shows all the cases that differ.
    for (const Case& c : cases) EXPECT_EQ(validate(c.node), c.messages) << c.what;
}

// Several kinds look alike but have different limits. A numeric up-down accepts equal bounds and
// refuses a step of 0, the reverse of a slider. A spinner may stand still or turn backwards, but
// its speed must be finite. A table or tree view inside a Scroll is fine as long as it has no
// max_height.
TEST(ValidateWindowTree, RulesOfTheWidgetKindsAsRead) {
    // One message covers every kind of bad track, so the cases can repeat it by count.
    const std::string track_message = "grid track must be positive and finite (no nested MinMax)";
    // The title that every accordion item in the cases needs in order to be read; it has no part
    // in the rules.
    const char* k = "title: Key(\"k\")";
    // As in the first test, the text is both the input and the name of the case.
    struct Case {
        std::string text;
        Messages messages;
    };
    // A range from 100 to Fixed 50 passes: the two bounds are not compared. The five bad tracks
    // give five copies of one message, built by the count constructor of vector. Among the
    // accordion ids "a", "a", "", "", "a", the second and third "a" are reported as duplicates,
    // while an empty id is reported as empty both times and never as a duplicate. "tiny" appears
    // twice and is unknown twice, then a duplicate once. An items path that is present but empty
    // still counts as given for a radio group.
    const std::vector<Case> cases = {
        {"Grid()", {}},
        // The overflow test counts no columns as one; the message names the listed count.
        {"Grid(children: [(col: Some(1), row: Some(0), node: Panel())])",
         prefixed({"grid with children needs at least one column",
                   "grid item at col 1 with span 1 overflows the 0 columns"})},
        {"Grid(columns: [Auto], children: [(col: Some(0), col_span: 0, node: Panel())])",
         prefixed({"grid item spans must be at least 1", "grid item needs col and row together or neither"})},
        {"Grid(columns: [Auto, Auto, Auto], children: [(col: Some(1), row: Some(9), col_span: 2, node: Panel()), "
         "(col_span: 3, node: Panel())])",
         {}},
        {"Grid(columns: [MinMax(0.0, Flex(1.0)), MinMax(100.0, Fixed(50.0))], rows: [MinMax(-0.0, Auto), "
         "Fixed(1e-30)])",
         {}},
        {"Grid(columns: [Fixed(0.0), Flex(-1.0), MinMax(-1.0, Auto), MinMax(10.0, MinMax(1.0, Auto))], "
         "rows: [Flex(inf)])",
         Messages(5, "window m:w: " + track_message)},
        {"Panel(children: [Separator(), Spinner(), Spinner(speed: 0.0), Spinner(speed: -0.5), Spinner(size: 1e-30)])",
         {}},
        {"Panel(children: [Spinner(size: -8.0, speed: NaN), Spinner(size: -0.0), Spinner(speed: -inf)])",
         prefixed({"spinner size must be positive", "spinner speed must be finite", "spinner size must be positive",
                   "spinner speed must be finite"})},
        // One message for both minimums; then the panes, first before second.
        {"Splitter(value: \"\", min_first: -1.0, min_second: NaN, first: Label(id: Some(\"a\"), text: Key(\"k\"), "
         "heading: Some(9)), second: Label(id: Some(\"a\"), text: Key(\"k\")))",
         prefixed({"splitter needs a value path", "splitter min_first/min_second must be non-negative",
                   "label heading must be 1..=6", "duplicate node id 'a'"})},
        {"Splitter(value: \"v\", min_first: -0.0, min_second: 40, first: Panel(), second: Panel())", {}},
        {"NumericUpDown(value: \"\", min: 0, max: 1, step: 0)",
         prefixed({"numeric up-down needs a value path", "numeric up-down step must be positive"})},
        {"Panel(children: [NumericUpDown(value: \"n\", min: -inf, max: 1, step: NaN), NumericUpDown(value: \"n\", "
         "min: 10, max: 0, step: -1)])",
         prefixed({"numeric up-down needs finite min <= max", "numeric up-down step must be positive",
                   "numeric up-down needs finite min <= max", "numeric up-down step must be positive"})},
        {"NumericUpDown(value: \"n\", min: 1, max: 1, step: 1e-300)", {}},
        {"Panel(children: [ProgressBar(value: \"v\", max: NaN), ProgressBar(value: \"v\", max: -1), "
         "ProgressBar(value: \"v\")])",
         prefixed({"progress bar max must be positive", "progress bar max must be positive"})},
        {std::string("Accordion(value: \"v\", items: [(id: \"a\", ") + k + ", content: Panel()), (id: \"a\", " + k +
             ", content: Panel()), (id: \"\", " + k + ", content: Panel()), (id: \"\", " + k +
             ", content: Panel()), (id: \"a\", " + k + ", content: Label(text: Key(\"k\"), heading: Some(0)))])",
         prefixed({"duplicate accordion item id 'a'", "accordion item has an empty id",
                   "accordion item has an empty id", "duplicate accordion item id 'a'",
                   "label heading must be 1..=6"})},
        {"Expander(open: \"\", title: Key(\"t\"), child: Label(text: Key(\"k\"), heading: Some(0)))",
         prefixed({"expander needs an open path", "label heading must be 1..=6"})},
        {"Responsive(cases: [(when: \"tiny\", node: Panel()), (when: \"tiny\", node: Panel()), (when: \"wide\", "
         "node: Panel())], base: Label(text: Key(\"k\"), heading: Some(7)))",
         prefixed({"responsive case names unknown breakpoint 'tiny'", "responsive case names unknown breakpoint 'tiny'",
                   "duplicate responsive case 'tiny'", "label heading must be 1..=6"})},
        {"Table(items: \"i\", selected: \"s\", columns: [(id: \"\", title: Key(\"t\"), width: Fixed(0.0))], "
         "row: [Panel()])",
         prefixed({"table column has an empty id", "table column '' needs a positive finite width"})},
        {"Table(items: \"i\", selected: \"s\", columns: [], row: [])", prefixed({"table needs at least one column"})},
        {"Table(items: \"i\", selected: \"s\", columns: [(id: \"a\", title: Key(\"t\"), width: Fixed(1e-30))], "
         "row: [Panel()], max_height: 1e-30)",
         {}},
        {"TreeView(items: \"\", selected: \"\", max_height: -5.0)",
         prefixed({"tree view needs an items path", "tree view needs a selected path",
                   "tree view max_height must be positive"})},
        {"Scroll(height: 100, child: Panel(children: [TreeView(items: \"i\", selected: \"s\"), Table(items: \"i\", "
         "selected: \"s\", columns: [(id: \"a\", title: Key(\"t\"), width: Flex(1))], row: [Panel()])]))",
         {}},
        {"RadioGroup(value: \"r\", items: Some(\"\"))", {}},
        {"RadioGroup(value: \"\", options: [(id: \"a\", title: Key(\"k\")), (id: \"\", title: Key(\"k\")), "
         "(id: \"a\", title: Key(\"k\"))])",
         prefixed({"radio group needs a value path", "radio option has an empty id", "duplicate radio option id 'a'"})},
        {"DatePicker(value: \"d\", min: Some(\"2024-03-01T10:00\"), max: Some(\"2024-02-30\"))",
         prefixed({"date picker min '2024-03-01T10:00' does not match the value format",
                   "date picker max '2024-02-30' does not match the value format"})},
        {"DatePicker(value: \"d\", with_time: true, min: Some(\"2024-03-01\"), max: Some(\"2024-03-01T00:00\"))", {}},
        {"ColorPicker(value: \"c\", palette: None)", {}},
    };
    // Reading comes first, so a case whose text is malformed also reports a read failure and then
    // compares the messages of an empty node.
    for (const Case& c : cases) EXPECT_EQ(validate(theme_node_of(c.text)), c.messages) << c.text;
}

// Ids have to be unique only within a scope, and the three trees show where a scope begins and how
// scopes are merged again.
TEST(ValidateWindowTree, IdScopes) {
    // Table cells and a tree view's row have fresh id sets; so has each cell.
    const NodeDef table = Panel{.children = {keyed_label("x"),
                                             Table{.items = "i",
                                                   .selected = "s",
                                                   .columns = {{.id = "a", .width = {ColumnWidth::Flex{1}}},
                                                               {.id = "b", .width = {ColumnWidth::Flex{1}}}},
                                                   .row = {keyed_label("x"), keyed_label("x")}},
                                             TreeView{.items = "i", .selected = "s", .row = keyed_label("x")}}};
    // The id "x" occurs four times: in the window, in two cells and in the tree view's row. All
    // four lie in different scopes, so there is nothing to report.
    EXPECT_EQ(validate(table), Messages{});
    // Cases of a responsive node are alternatives; their ids then join the window's set.
    const NodeDef responsive =
        Panel{.children = {Responsive{.cases = {{"narrow", keyed_label("a")}, {"wide", keyed_label("a")}},
                                      .base = keyed_label("b")},
                           keyed_label("a"), keyed_label("b")}};
    // The two cases share "a" without a message, but afterwards both "a" and "b" count as taken,
    // so the labels following the responsive node collide.
    EXPECT_EQ(validate(responsive), prefixed({"duplicate node id 'a'", "duplicate node id 'b'"}));
    const NodeDef before = Panel{
        .children = {keyed_label("a"), Responsive{.cases = {{"narrow", keyed_label("a")}}, .base = keyed_label("c")}}};
    // The reverse order: an id used before the responsive node is already visible inside its
    // cases, so the "a" there is a duplicate, while "c" is new.
    EXPECT_EQ(validate(before), prefixed({"duplicate node id 'a'"}));
}

// Three ways in which a table or tree view meets a Scroll. What counts is max_height, because it
// makes the widget scroll by itself.
TEST(ValidateWindowTree, ScrollContexts) {
    const NodeDef column = Table{.items = "i",
                                 .selected = "s",
                                 .columns = {{.id = "a", .width = {ColumnWidth::Flex{1}}}},
                                 .row = {Scroll{.height = 10.0f, .child = keyed_label("x")}},
                                 .max_height = 100.0f};
    // There is no Scroll around the table; its max_height alone puts the cells in a scroll
    // context, so the Scroll in the cell counts as nested.
    EXPECT_EQ(validate(column), prefixed({"nested Scroll is not supported"}));
    const NodeDef inside =
        Scroll{.height = 10.0f,
               .child = NodeDef(Panel{.children = {TreeView{.items = "i", .selected = "s", .max_height = 50.0f},
                                                   Table{.items = "i",
                                                         .selected = "s",
                                                         .columns = {{.id = "a", .width = {ColumnWidth::Flex{1}}}},
                                                         .row = {keyed_label("y")},
                                                         .max_height = 50.0f}}})};
    // The messages name the widget kind and follow the order of the children. The label in the
    // table's row adds nothing.
    EXPECT_EQ(validate(inside), prefixed({"a TreeView with max_height inside Scroll is not supported",
                                          "a Table with max_height inside Scroll is not supported"}));
    // A table without max_height outside a scroll leaves its cells outside any scroll context.
    const NodeDef plain = Table{.items = "i",
                                .selected = "s",
                                .columns = {{.id = "a", .width = {ColumnWidth::Flex{1}}}},
                                .row = {Scroll{.height = 10.0f, .child = keyed_label("x")}}};
    // The same cell as in the first tree; without max_height on the table the Scroll in it is
    // accepted.
    EXPECT_EQ(validate(plain), Messages{});
}

// Stands in for the texture store with two known names, so that the test needs no real images.
class FakeTextures final : public TextureLookup {
public:
    bool has_texture(std::string_view name) const override { return name == "coin" || name == "gear"; }
};

// Follows icon names to every place they can hide in these trees: buttons, images, markup, tabs,
// accordion items, expanders and the content handed to a Use.
TEST(ValidateWindowIcons, Names) {
    // Names that must stay silent are mixed in. "gear" and "coin" are known, "target:minimap"
    // passes although the lookup does not know it, and an image without a texture has no name to
    // check. The icon in the second label is ignored because that label does not use markup,
    // whereas a RichText is checked without the flag.
    const NodeDef root = theme_node_of(
        "Panel(children: [Button(text: Key(\"k\"), action: \"a\", icon: Some(\"gear\")), Button(text: Key(\"k\"), "
        "action: \"a\", icon: Some(\"cog\")), Image(texture: \"target:minimap\", size: (1, 1)), Image(size: (1, 1)), "
        "Image(texture: \"missing\", size: (1, 1)), Label(markup: true, text: Literal(\"[icon=star] [icon=coin] "
        "[icon=star]\")), Label(text: Literal(\"[icon=unchecked]\")), RichText(text: Literal(\"[icon=moon]\")), "
        "Tabs(value: \"v\", tabs: [(id: \"t\", title: Key(\"k\"), icon: Some(\"tabicon\"), content: Panel())]), "
        "Use(template: \"m:t\", slots: {\"s\": Image(texture: \"slotted\", size: (1, 1))})])");
    Messages messages;
    quillon_ui::theme::validate_window_icons("m:w", root, FakeTextures{}, messages);
    // In tree order, from the first button down to the image in the slot. "star" is written twice
    // in one text but reported once.
    EXPECT_EQ(messages, prefixed({"icon 'cog' is not a loaded texture", "icon 'missing' is not a loaded texture",
                                  "icon 'star' is not a loaded texture", "icon 'moon' is not a loaded texture",
                                  "icon 'tabicon' is not a loaded texture", "icon 'slotted' is not a loaded texture"}));
    // A list of its own keeps these results apart from the messages collected above.
    Messages expander;
    quillon_ui::theme::validate_window_icons(
        "m:w",
        Accordion{.items = {{.id = "a",
                             .icon = "acc",
                             .content = NodeDef(Expander{.icon = "exp", .child = keyed_label("x")})}}},
        FakeTextures{}, expander);
    // The item's icon comes before that of the expander inside it, so a parent is checked ahead of
    // its content.
    EXPECT_EQ(expander, prefixed({"icon 'acc' is not a loaded texture", "icon 'exp' is not a loaded texture"}));
}

}  // namespace
