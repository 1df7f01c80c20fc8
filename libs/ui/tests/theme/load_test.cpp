// Loading the UI definitions: all or nothing, every problem in one text, in order.
#include "quillon_ui/theme/load.hpp"

#include "quillon_ui/def/factories.hpp"

#include <quillon_render/assets.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace quillon_ui;
using quillon_defs::DefId;
using quillon_defs::database::ComponentEntry;
using quillon_defs::database::DefDatabase;
using quillon_defs::database::DefRecord;
using quillon_defs::diagnostic::SourceLocation;

// Loads small in-memory databases and checks either the finished UI system or the exact error
// text. Definitions are given as a key plus component texts, turned into database records with
// made-up source positions, and passed to the loader, which reads, expands and validates them.
// Loading yields a system or one string with every problem, so the failing tests compare the whole
// string, line order included. Read errors come ahead of window checks, and windows are checked in
// key order. The fixed positions make it possible to work out the line and column in a read error
// by hand.
struct TestDef {
    std::string key;
    std::vector<std::pair<std::string, std::string>> components;
    bool abstract = false;
};

// A database of the given definitions (numbered in key order) with the UI kinds registered.
DefDatabase database_of(std::vector<TestDef> defs) {
    DefDatabase db;
    EXPECT_TRUE(def::register_ui_def_types(db.registry).has_value());
    // Ids are handed out by position, so sorting makes them follow the keys whatever order a test
    // lists its definitions in. Keys should be unique, since the comparison says nothing about the
    // order of equal ones.
    std::sort(defs.begin(), defs.end(), [](const TestDef& a, const TestDef& b) { return a.key < b.key; });
    // Taken after registration, so that the UI kinds are among the names.
    db.index.type_names = db.registry.type_names();
    for (std::size_t i = 0; i < defs.size(); ++i) {
        DefRecord record;
        record.id = defs[i].key;
        // The part before the colon, "m" for "m:theme". A key without a colon would give the whole
        // key, since substr then runs to the end.
        const std::string mod = record.id.substr(0, record.id.find(':'));
        record.location = SourceLocation{mod, "defs/ui.ron", "id", 1, 1};
        record.def_id = DefId{i};
        record.abstract = defs[i].abstract;
        for (const auto& [name, text] : defs[i].components) {
            record.components.emplace(
                name,
                ComponentEntry{text, SourceLocation{mod, "defs/ui.ron", "components." + name, 2, 5}, std::nullopt, {}});
            // A component name the registry does not know is still stored as text but gets no
            // entry in the type index.
            if (const auto* registered = db.registry.find(name))
                db.index.def_types[DefId{i}].insert(registered->type_id);
        }
        // Must come before the record is moved into the list, because the move may leave its id
        // empty. Records are appended in index order, so a record's position equals its id.
        db.index.ids.emplace(record.id, DefId{i});
        db.defs.push_back(std::move(record));
    }
    return db;
}

// Knows one texture, "coin", despite its name; a check for another icon name fails.
class NoTextures final : public theme::TextureLookup {
public:
    bool has_texture(std::string_view name) const override { return name == "coin"; }
};

// The database and the texture lookup are temporaries that end with this statement, so the
// returned system has to stand on its own.
quillon::Expected<system::UiSystem, std::string> load(std::vector<TestDef> defs) {
    return theme::load_ui_defs(database_of(std::move(defs)), "DejaVu Sans", NoTextures{});
}

// Offers the single style "ok" and no breakpoints, which is why "nope" counts as unknown in the
// windows using it.
const char* THEME = "(styles: {\"ok\": (radius: Some(2.0))})";

// No definitions is a valid input, not an error, and the font family passed in still reaches the
// system.
TEST(LoadUiDefs, AnEmptyDatabaseGivesAnEmptySystem) {
    auto ui = load({});
    ASSERT_TRUE(ui.has_value()) << ui.error();
    EXPECT_TRUE(ui->window_defs.empty());
    EXPECT_TRUE(ui->themes.empty());
    EXPECT_TRUE(ui->open_windows.empty());
    EXPECT_EQ(ui->default_font_family, "DejaVu Sans");
}

// Covers one successful load from start to end. "m:c" carries two components and so counts both as
// a window and as a theme. "m:abstract" names a theme that does not exist, yet raises no error and
// leaves no window, because abstract definitions are passed over.
TEST(LoadUiDefs, BuildsWindowsWithExpandedTreesAndTheirThemesStyles) {
    auto ui = load({
        {"m:theme", {{"UiThemeDef", THEME}}},
        {"m:card", {{"UiTemplateDef", "(params: [\"t\"], root: Label(id: Some(\"l\"), text: Literal(\"$t\")))"}}},
        {"m:b",
         {{"UiWindowDef",
           "(theme: \"m:theme\", open: true, focus: Some(\"x.l\"), root: Use(template: "
           "\"m:card\", id: Some(\"x\"), args: {\"t\": \"B\"}))"}}},
        {"m:a",
         {{"UiWindowDef", "(theme: \"m:theme\", open: true, focus: Some(\"a\"), root: Panel(id: Some(\"a\")))"}}},
        {"m:c", {{"UiWindowDef", "(theme: \"m:theme\", root: Panel())"}, {"UiThemeDef", "(styles: {})"}}},
        {"m:abstract", {{"UiWindowDef", "(theme: \"m:none\", root: Panel())"}}, true},
    });
    ASSERT_TRUE(ui.has_value()) << ui.error();
    EXPECT_EQ(ui->window_names, (system::TextSet{"m:a", "m:b", "m:c"}));
    // In key order, although "m:b" is listed ahead of "m:a"; "m:c" does not ask to be open.
    EXPECT_EQ(ui->open_windows, (std::vector<std::string>{"m:a", "m:b"}));
    // Both open windows ask for focus and the later one in key order gets it. The window name is
    // put in front of the node id, which is the id after expansion.
    EXPECT_EQ(ui->focus_request, "m:b/x.l");
    EXPECT_FALSE(ui->focus_request_soft);
    EXPECT_EQ(ui->themes.size(), 2u);
    const system::UiWindowEntry& b = ui->window_defs.at("m:b");
    // The Use with id "x" has become the label itself, its id "l" prefixed to "x.l" and "$t"
    // replaced by "B".
    EXPECT_EQ(b.def.root, def::NodeDef(def::Label{.id = "x.l", .text = def::TextSource::literal("B")}));
    EXPECT_EQ(b.base_styles.at("ok").radius, 2.0f);
    EXPECT_EQ(b.styles, b.base_styles);
    EXPECT_TRUE(b.breakpoints.empty());
    // Loading opens windows without starting clocks for them.
    EXPECT_TRUE(ui->open_clocks.empty());
}

// One broken definition does not hide another: four windows fail in different ways and all are
// reported. "m:b" has conflicting widths too, but with an unknown theme that is its only line.
// "m:d" cannot be read and therefore gets no window checks.
TEST(LoadUiDefs, EveryProblemInOneText) {
    auto ui = load({
        {"m:theme", {{"UiThemeDef", THEME}}},
        {"m:a",
         {{"UiWindowDef",
           "(theme: \"m:theme\", width: Some(300.0), extent: (width: Px(400.0)), "
           "min_extent: (height: Fraction(1.5)), root: Panel(children: [Use(template: \"m:gone\"), "
           "Label(text: Literal(\"[icon=star]\"), markup: true)]))"}}},
        {"m:b", {{"UiWindowDef", "(theme: \"m:missing\", width: Some(1.0), extent: (width: Px(-1)), root: Panel())"}}},
        {"m:c", {{"UiWindowDef", "(theme: \"m:theme\", root: Panel(style: Some(\"nope\"), children: [Slot(\"s\")]))"}}},
        {"m:d", {{"UiWindowDef", "(theme: \"m:theme\", root: Pannel())"}}},
    });
    ASSERT_FALSE(ui.has_value());
    // The read error stands first although "m:d" is last by key, because reading is finished
    // before windows are checked. Its column follows from the text: "Pannel" begins 25 characters
    // into the component, which starts at column 5, giving 30. For "m:a" the order is expansion,
    // sizes, then icons.
    EXPECT_EQ(
        ui.error(),
        "[mod m] defs/ui.ron:2:30 (components.UiWindowDef.root): Unexpected variant named `Pannel` in enum "
        "`NodeDef`, expected one of `Panel`, `Label`, `RichText`, `Button`, `TextInput`, `ProgressBar`, "
        "`List`, `Scroll`, `Image`, `ForEach`, `Toggle`, `Slider`, `VirtualStick`, `Tabs`, `Select`, "
        "`DatePicker`, `ColorPicker`, `Table`, `TreeView`, `Grid`, `Separator`, `Splitter`, `Expander`, "
        "`Accordion`, `Spinner`, `RadioGroup`, `NumericUpDown`, `Responsive`, `Use`, or `Slot` instead\n"
        "[mod m] defs/ui.ron:2:5 (components.UiWindowDef.root): window m:a: unknown template 'm:gone'\n"
        "[mod m] defs/ui.ron:2:5 (components.UiWindowDef): window m:a: width and extent.width cannot be combined\n"
        "[mod m] defs/ui.ron:2:5 (components.UiWindowDef): window m:a: min_extent.height fraction must be in "
        "0.0..=1.0\n"
        "[mod m] defs/ui.ron:2:5 (components.UiWindowDef.root): window m:a: icon 'star' is not a loaded texture\n"
        "[mod m] defs/ui.ron:2:5 (components.UiWindowDef.theme): window m:b: unknown theme 'm:missing'\n"
        "[mod m] defs/ui.ron:2:5 (components.UiWindowDef.root): window m:c: slot 's' is outside a template\n"
        "[mod m] defs/ui.ron:2:5 (components.UiWindowDef.root): window m:c: unknown style 'nope'");
}

// Expansion on its own would leave an empty Panel in place of the refused Use. The loader goes
// back to the tree as read, so the Use with id "d" still collides with the Panel "d" beside it.
TEST(LoadUiDefs, AFailedExpansionKeepsTheTreeAsWritten) {
    auto ui = load({
        {"m:theme", {{"UiThemeDef", THEME}}},
        {"m:w", {{"UiWindowDef", "(theme: \"m:theme\", root: Use(template: \"m:gone\", id: Some(\"u\")))"}}},
        {"m:v",
         {{"UiWindowDef",
           "(theme: \"m:theme\", root: Panel(children: [Panel(id: Some(\"d\")), Use(template: "
           "\"m:gone\", id: Some(\"d\"))]))"}}},
    });
    ASSERT_FALSE(ui.has_value());
    // Validation sees the unexpanded tree: the Use keeps its id.
    EXPECT_EQ(ui.error(),
              "[mod m] defs/ui.ron:2:5 (components.UiWindowDef.root): window m:v: unknown template 'm:gone'\n"
              "[mod m] defs/ui.ron:2:5 (components.UiWindowDef.root): window m:v: duplicate node id 'd'\n"
              "[mod m] defs/ui.ron:2:5 (components.UiWindowDef.root): window m:w: unknown template 'm:gone'");
}

// One broken theme makes the whole set unusable: "m:w1" names the intact "m:base" and is still
// told that it is unknown. Its style "nope" is not reported, as there are no styles to compare it
// with.
TEST(LoadUiDefs, ThemeFailuresLeaveEveryWindowWithoutATheme) {
    auto ui = load({
        {"m:base", {{"UiThemeDef", THEME}}},
        {"m:bad", {{"UiThemeDef", "(extends: Some(\"m:gone\"), styles: {})"}}},
        {"m:w1", {{"UiWindowDef", "(theme: \"m:base\", root: Panel(style: Some(\"nope\")))"}}},
        {"m:w2", {{"UiWindowDef", "(theme: \"m:bad\", root: Panel())"}}},
    });
    ASSERT_FALSE(ui.has_value());
    // The theme problem comes first and carries no source position, unlike the window lines.
    EXPECT_EQ(ui.error(),
              "theme m:bad: extends unknown theme 'm:gone'\n"
              "[mod m] defs/ui.ron:2:5 (components.UiWindowDef.theme): window m:w1: unknown theme 'm:base'\n"
              "[mod m] defs/ui.ron:2:5 (components.UiWindowDef.theme): window m:w2: unknown theme 'm:bad'");
}

// Pins the edges of the ranges. A width of -0.0 passes because it is not below zero, while
// infinity is refused. A fraction of 1.0 is allowed, and NaN fails the range test. In "m:x" a
// fixed width next to an extent of Auto is no conflict.
TEST(LoadUiDefs, SizeChecks) {
    auto ui = load({
        {"m:theme", {{"UiThemeDef", THEME}}},
        {"m:w",
         {{"UiWindowDef",
           "(theme: \"m:theme\", extent: (width: Px(-0.0), height: Px(inf)), "
           "max_extent: (width: Fraction(NaN), height: Fraction(1.0)), root: Panel())"}}},
        {"m:x", {{"UiWindowDef", "(theme: \"m:theme\", width: Some(300.0), extent: (width: Auto), root: Panel())"}}},
    });
    ASSERT_FALSE(ui.has_value());
    EXPECT_EQ(
        ui.error(),
        "[mod m] defs/ui.ron:2:5 (components.UiWindowDef): window m:w: extent.height needs a non-negative finite size\n"
        "[mod m] defs/ui.ron:2:5 (components.UiWindowDef): window m:w: max_extent.width fraction must be in 0.0..=1.0");
}

TEST(LoadUiDefs, IconsAgainstRenderAssets) {
    // The real asset store takes the place of the fake lookup here, showing that it can answer the
    // same question.
    quillon_render::assets::RenderAssets assets;
    // One pixel, four bytes of data.
    ASSERT_TRUE(assets.atlas.register_texture("gear", 1, 1, quillon::Bytes(4, 0xFF)).has_value());
    const DefDatabase db = database_of({
        {"m:theme", {{"UiThemeDef", THEME}}},
        {"m:w",
         {{"UiWindowDef",
           "(theme: \"m:theme\", root: Panel(children: [Button(text: Key(\"k\"), action: \"a\", "
           "icon: Some(\"gear\")), Button(text: Key(\"k\"), action: \"a\", icon: Some(\"cog\"))]))"}}},
    });
    auto ui = theme::load_ui_defs(db, "", assets);
    ASSERT_FALSE(ui.has_value());
    EXPECT_EQ(ui.error(),
              "[mod m] defs/ui.ron:2:5 (components.UiWindowDef.root): window m:w: icon 'cog' is not a loaded texture");
}

// A widget whose children the expansion did not visit would keep a raw Use, which the comparisons
// at the end would show. The theme must declare "narrow", or the Responsive case would be refused.
TEST(LoadUiDefs, ReadsAndExpandsEveryWidgetKind) {
    // The template "m:cell" is used in a table row, a grid item and an accordion item. The ids do
    // not collide: table cells have an id scope of their own, and the accordion's Use adds the
    // prefix "acc".
    const std::string root =
        "Panel(children: [ProgressBar(value: \"p\", label: Percent), DatePicker(value: \"d\"), "
        "ColorPicker(value: \"c\"), Table(items: \"t\", selected: \"ts\", columns: [(id: \"a\", title: Key(\"a\"), "
        "width: Flex(1.0))], row: [Use(template: \"m:cell\")]), TreeView(items: \"f\", selected: \"fs\"), "
        "Grid(columns: [Auto], children: [(col: Some(0), row: Some(0), node: Use(template: \"m:cell\"))]), "
        "Separator(), Splitter(value: \"s\", first: Panel(), second: Panel()), Expander(open: \"e\", "
        "title: Key(\"e\"), child: Panel()), Accordion(value: \"a\", items: [(id: \"x\", title: Key(\"x\"), "
        "content: Use(template: \"m:cell\", id: Some(\"acc\")))]), Spinner(), RadioGroup(value: \"r\", "
        "items: Some(\"r.list\")), NumericUpDown(value: \"n\", min: 0, max: 9), Responsive(cases: [(when: "
        "\"narrow\", node: Separator())], base: Panel())])";
    auto ui = load({
        {"m:theme", {{"UiThemeDef", "(breakpoints: {\"narrow\": 600.0}, styles: {})"}}},
        {"m:cell", {{"UiTemplateDef", "(root: Label(id: Some(\"cell\"), text: Bind(\"@.name\")))"}}},
        {"m:w", {{"UiWindowDef", "(theme: \"m:theme\", root: " + root + ")"}}},
    });
    ASSERT_TRUE(ui.has_value()) << ui.error();
    // A reference into the loaded system, so the system has to stay alive while the tree is
    // inspected.
    const def::NodeDef& tree = ui->window_defs.at("m:w").def.root;
    std::vector<std::string_view> kinds;
    for (const def::NodeDef& child : tree.as<def::Panel>()->children) kinds.push_back(child.kind_name());
    EXPECT_EQ(kinds, (std::vector<std::string_view>{"ProgressBar", "DatePicker", "ColorPicker", "Table", "TreeView",
                                                    "Grid", "Separator", "Splitter", "Expander", "Accordion", "Spinner",
                                                    "RadioGroup", "NumericUpDown", "Responsive"}));
    const def::NodeDef cell = def::Label{.id = "cell", .text = def::TextSource::bind("@.name")};
    // The indexes follow the order in the text: 3 is the Table, 5 the Grid and 9 the Accordion.
    // Inserting a widget in the middle of the list shifts them.
    const auto& children = tree.as<def::Panel>()->children;
    EXPECT_EQ(children[3].as<def::Table>()->row, def::NodeList{cell});
    EXPECT_EQ(*children[5].as<def::Grid>()->children[0].node, cell);
    EXPECT_EQ(*children[9].as<def::Accordion>()->items[0].content,
              def::NodeDef(def::Label{.id = "acc.cell", .text = def::TextSource::bind("@.name")}));
}

// "m:w" is reported ahead of "m:v" because it fails while being read, and "m:v" only when
// validated. The path goes through every level, with the list index, down to the field. "None"
// begins 62 characters into the text, so the column is 5 + 62 = 67.
TEST(LoadUiDefs, ReadingErrorsOfWidgetKindsNameTheirPath) {
    auto ui = load({
        {"m:theme", {{"UiThemeDef", THEME}}},
        {"m:w", {{"UiWindowDef", "(theme: \"m:theme\", root: Grid(children: [(node: Spinner(size: None))]))"}}},
        {"m:v",
         {{"UiWindowDef",
           "(theme: \"m:theme\", root: Panel(children: [Spinner(size: 0.0), NumericUpDown(value: \"n\", min: 1, "
           "max: 0)]))"}}},
    });
    ASSERT_FALSE(ui.has_value());
    EXPECT_EQ(
        ui.error(),
        "[mod m] defs/ui.ron:2:67 (components.UiWindowDef.root.Grid.children[0].node.Spinner.size): "
        "Expected float\n"
        "[mod m] defs/ui.ron:2:5 (components.UiWindowDef.root): window m:v: spinner size must be positive\n"
        "[mod m] defs/ui.ron:2:5 (components.UiWindowDef.root): window m:v: numeric up-down needs finite min <= max");
}

}  // namespace
