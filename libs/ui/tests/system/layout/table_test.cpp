// Tables and tree views: row counts and selection, row states, column widths shared by
// titles and cells, the empty text, instanced cells, and the virtual window of rows of a
// scrolling body with its spacer and content height.
#include "system/layout/table.hpp"

#include "layout_fixture.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quillon_ui;
using namespace quillon_ui::testing;
using def::NodeDef;
using model::model_set;
using model::UiValue;
using system::VirtualRows;

using NodeBox = std::array<float, 4>;

// Lays out tables and tree views whose rows come from the model and checks which rows exist, where
// they stand and what state they carry. The helpers build a table or tree bound to fixed model
// paths, and each cell or tree row reads its own item through an "@." path. Node keys follow the
// structure: "0.head.J" is a title, "0.body.I" a row and "0.body.I.J" a cell. For scrolling bodies
// the tests also feed in scroll offsets and row extents under "win/" plus the body's key, which
// decide the rows that are built.
def::Table table_of(std::vector<def::ColumnDef> columns) {
    def::Table table{.items = "rows", .selected = "sel"};
    for (const def::ColumnDef& column : columns) {
        table.row.push_back(NodeDef(def::Label{.text = def::TextSource::bind("@." + column.id)}));
    }
    table.columns = std::move(columns);
    return table;
}

def::Table one_column() {
    return table_of({{.id = "name", .title = lit("Name"), .width = {def::ColumnWidth::Flex{1}}}});
}

// Rows are picked by widget kind and not by key, because the empty text also gets a key under the
// body. The keys come out in layout order, so callers can compare the first and last row.
std::vector<std::string> row_keys(const WindowLayout& layout) {
    std::vector<std::string> out;
    for (const LayoutNode& node : layout.nodes) {
        if (node.widget.as<LayoutWidget::TableRow>() || node.widget.as<LayoutWidget::TreeRow>())
            out.push_back(node.key);
    }
    return out;
}

// A number is a row count with its fraction dropped, so 3.9 gives three rows, and a list gives one
// row per entry. A negative number or a text gives no rows and is reported as missing, and the
// header stays in every case.
TEST(TableLayout, RowCounts) {
    struct Case {
        UiValue items;
        std::vector<std::string> rows;
        bool missing;
    };
    const Case cases[] = {
        {UiValue::number(3.9), {"0.body.0", "0.body.1", "0.body.2"}, false},
        {UiValue::list({"a", "b"}), {"0.body.0", "0.body.1"}, false},
        {UiValue::number(-1), {}, true},
        {UiValue::text("three"), {}, true},
    };
    for (const Case& c : cases) {
        LayoutFixture f;
        model_set(f.model, "rows", c.items);
        model_set(f.model, "sel", UiValue::number(0));
        const WindowLayout layout = f.layout(NodeDef(one_column()));
        // The first result is examined after this second pass, so it must hold its own data and
        // not lean on state that a later layout replaces.
        f.layout(NodeDef(one_column()));
        EXPECT_EQ(row_keys(layout), c.rows);
        EXPECT_TRUE(has(layout, "0.head"));
        EXPECT_EQ(f.missing.contains("rows"), c.missing);
    }
}

// Row 1 is both odd and selected, and selected wins. With five rows the index 5 is just past the
// end. Like -1 and the text "1" it selects nothing, and none of these values makes the path count
// as missing.
TEST(TableLayout, RowStates) {
    struct Case {
        UiValue selected;
        std::vector<std::string> states;
    };
    const Case cases[] = {
        {UiValue::number(1), {"", "selected", "", "odd", ""}},
        {UiValue::number(5), {"", "odd", "", "odd", ""}},
        {UiValue::number(-1), {"", "odd", "", "odd", ""}},
        {UiValue::text("1"), {"", "odd", "", "odd", ""}},
    };
    for (const Case& c : cases) {
        LayoutFixture f;
        // The two paddings serve as markers: the loop below tells from them which style a row
        // received.
        f.styles["row:selected"] = {.padding = 1.0f};
        f.styles["row:odd"] = {.padding = 2.0f};
        model_set(f.model, "rows", UiValue::number(5));
        model_set(f.model, "sel", c.selected);
        const WindowLayout layout = f.layout(NodeDef(one_column()));
        std::vector<std::string> states;
        for (int i = 0; i < 5; ++i) {
            const auto& row = *find(layout, "0.body." + std::to_string(i)).widget.as<LayoutWidget::TableRow>();
            EXPECT_EQ(row.index, static_cast<std::uint64_t>(i));
            EXPECT_EQ(row.selected_path, "sel");
            // This table has no maximum height, so its body does not scroll and its rows name no
            // container.
            EXPECT_FALSE(row.container.has_value());
            states.push_back(row.style->padding == 1.0f ? "selected" : row.style->padding == 2.0f ? "odd" : "");
        }
        EXPECT_EQ(states, c.states);
        EXPECT_FALSE(f.missing.contains("sel"));
    }
}

// The fixed column takes its 80 units first. The remaining 300 are shared 2 to 1 by the flexible
// columns as 200 and 100, which puts the columns at 0, 80 and 280. Titles and cells are compared
// with the same numbers, as both have to use one set of widths.
TEST(TableLayout, ColumnsLineUp) {
    LayoutFixture f;
    f.styles["table"] = {.width = 380.0f};
    f.styles["header"] = {.padding = 3.0f};
    model_set(f.model, "rows", UiValue::number(2));
    // "rows" holds the count 2 while this value lies beneath it, so a table can be given a plain
    // number and still read the fields of its items.
    model_set(f.model, "rows.1.b", UiValue::text("Bee"));
    const WindowLayout layout = f.layout(NodeDef(table_of({
        {.id = "a", .title = lit("A"), .width = {def::ColumnWidth::Fixed{80}}},
        {.id = "b",
         .title = lit("B"),
         .width = {def::ColumnWidth::Flex{2}},
         .align = def::Align::End,
         .sortable = true},
        {.id = "c", .title = lit("C"), .width = {def::ColumnWidth::Flex{1}}},
    })));
    const std::array<std::array<float, 2>, 3> columns{{{0, 80}, {80, 200}, {280, 100}}};
    for (int j = 0; j < 3; ++j) {
        const LayoutNode& title = find(layout, "0.head." + std::to_string(j));
        const LayoutNode& cell = find(layout, "0.body.1." + std::to_string(j));
        EXPECT_EQ((std::array<float, 2>{title.x, title.width}), columns[j]);
        EXPECT_EQ((std::array<float, 2>{cell.x, cell.width}), columns[j]);
        EXPECT_EQ(title.height, 26);
    }
    const auto& sortable = *find(layout, "0.head.1").widget.as<LayoutWidget::TableHeaderCell>();
    EXPECT_TRUE(sortable.sortable);
    EXPECT_EQ(sortable.column_id, "b");
    EXPECT_EQ(sortable.items_path, "rows");
    EXPECT_EQ(find(layout, "0.head.1").label, "B");
    // Cell content reads its own item, aligned by its column.
    const LayoutNode& bee = find(layout, "0.body.1.1.0");
    EXPECT_EQ(bee.label, "Bee");
    // The column ends at 280 and "Bee" is 3 × 8 = 24 wide, so end alignment puts it at 256.
    EXPECT_EQ(bee.x, 80 + 200 - 24);
    EXPECT_EQ(find(layout, "0.body").y, 26);
}

// The empty text takes the key "0.body.0" that the first row would have, but it is no row and
// cannot be selected as one. Without a text the body is still there and simply has no children.
TEST(TableLayout, EmptyText) {
    LayoutFixture f;
    model_set(f.model, "rows", UiValue::list({}));
    def::Table table = one_column();
    table.empty = lit("Nothing here");
    const WindowLayout with_text = f.layout(NodeDef(table));
    EXPECT_EQ(find(with_text, "0.body.0").label, "Nothing here");
    EXPECT_TRUE(row_keys(with_text).empty());
    const WindowLayout without = f.layout(NodeDef(one_column()));
    EXPECT_EQ(keys(without), (std::vector<std::string>{"0", "0.head", "0.head.0", "0.body"}));
}

// The same cell definition is used for every row, so its id would occur once per row. Keys inside
// the body are therefore built from positions, which keeps them distinct.
TEST(TableLayout, CellIdsAreNotKeys) {
    LayoutFixture f;
    model_set(f.model, "rows", UiValue::number(2));
    def::Table table = one_column();
    table.row = {NodeDef(def::Label{.id = "cell", .text = lit("x")})};
    const WindowLayout layout = f.layout(NodeDef(table));
    EXPECT_TRUE(has(layout, "0.body.0.0.0"));
    EXPECT_TRUE(has(layout, "0.body.1.0.0"));
    EXPECT_FALSE(has(layout, "cell"));
}

// Results list the count, first row, end row (exclusive), row extent and gap. At offset 1000 the
// first row is floor((1000 - 24 - 192) / 24) = 32, and the end agrees with (1000 + 2 × 192) / 24 =
// 57.7 rounded up to 58. With 40 rows the end stops at 40, and with 20 rows the first is held at
// 19 so that one row remains. An extent of 22 with a gap of 2 advances by the same 24. A measured
// 0.2 is raised to 1.
TEST(VisibleRowWindow, Table) {
    struct Case {
        std::uint64_t count;
        std::optional<float> offset;
        std::optional<float> measured;
        float viewport;
        float gap;
        std::optional<VirtualRows> rows;
    };
    const Case cases[] = {
        {0, std::nullopt, std::nullopt, 192, 0, std::nullopt},
        {100, std::nullopt, std::nullopt, 192, 0, VirtualRows{100, 0, 16, 24, 0}},
        {100, 1000.0f, 24.0f, 192, 0, VirtualRows{100, 32, 58, 24, 0}},
        {40, 1000.0f, 24.0f, 192, 0, VirtualRows{40, 32, 40, 24, 0}},
        {20, 1000.0f, 24.0f, 192, 0, VirtualRows{20, 19, 20, 24, 0}},
        {100, 1000.0f, 22.0f, 192, 2, VirtualRows{100, 32, 58, 22, 2}},
        {100, std::nullopt, 0.2f, 0, 0, VirtualRows{100, 0, 2, 1, 0}},
    };
    for (const Case& c : cases) {
        system::layout::ScrollOffsets offsets;
        system::layout::ScrollAreas areas;
        // A missing map entry stands for a body that has not been scrolled or measured. The offset
        // then counts as 0, and the row extent of 24 passed as an argument is used.
        if (c.offset) offsets["w/t.body"] = *c.offset;
        if (c.measured) areas["w/t.body"].virtual_rows = VirtualRows{c.count, 0, 1, *c.measured, c.gap};
        EXPECT_EQ(system::layout::visible_row_window("w/t.body", c.count, offsets, areas, c.viewport, 24, c.gap),
                  c.rows);
    }
}

// The body is 200 high with a padding of 4, which leaves the viewport of 192. Rows are 20 + 2 × 2
// = 24 high because of the cell padding. Sixteen rows are built at the top, but the content height
// counts all 100,000 rows plus the padding, so the scroll range is right before the others exist.
TEST(TableLayout, VirtualBody) {
    LayoutFixture f;
    f.styles["scroll"] = {.padding = 4.0f};
    f.styles["cell"] = {.padding = 2.0f};
    model_set(f.model, "rows", UiValue::number(100'000));
    def::Table table = one_column();
    table.max_height = 200.0f;

    const WindowLayout first = f.layout(NodeDef(table));
    std::vector<std::string> expected;
    for (int i = 0; i < 16; ++i) expected.push_back("0.body." + std::to_string(i));
    EXPECT_EQ(row_keys(first), expected);
    const LayoutNode& body = find(first, "0.body");
    const auto& scroll = *body.widget.as<LayoutWidget::Scroll>();
    EXPECT_EQ(scroll.virtual_rows, (VirtualRows{100'000, 0, 16, 24, 0}));
    EXPECT_EQ(scroll.content_height, 24.0f * 100'000 + 8);
    EXPECT_EQ(body.height, 200);
    EXPECT_EQ(find(first, "0.body.0").widget.as<LayoutWidget::TableRow>()->container, "0.body");
    // The header leaves room for the body's padding and scroll bar.
    EXPECT_EQ(find(first, "0.head.0").x - first.x, 4);
    EXPECT_EQ(find(first, "0.head.0").width + 4 + 14, find(first, "0.head").width);

    // These entries play the part of a scrolled earlier frame. The offset moves the window to rows
    // 32 up to but not including 58, the same numbers as in the table above.
    f.offsets["win/0.body"] = 1000.0f;
    f.areas["win/0.body"].virtual_rows = VirtualRows{100'000, 0, 16, 24, 0};
    const WindowLayout scrolled = f.layout(NodeDef(table));
    const std::vector<std::string> rows = row_keys(scrolled);
    ASSERT_EQ(rows.size(), 26u);
    EXPECT_EQ(rows.front(), "0.body.32");
    EXPECT_EQ(rows.back(), "0.body.57");
    // A spacer of 32 rows stands for the rows above the window.
    EXPECT_EQ(find(scrolled, "0.body.32").y, find(scrolled, "0.body").y + 4 + 32 * 24);
    // Each built row brings three nodes: the row, its cell and its label. The 26 rows make 78, so
    // the bound holds only if the other rows create no nodes.
    EXPECT_LT(scrolled.nodes.size(), 120u);
}

def::TreeView tree_view() {
    return def::TreeView{
        .items = "tree", .selected = "sel", .row = NodeDef(def::Label{.text = def::TextSource::bind("@.title")})};
}

// Five rows are declared, but only the first three have a depth. Bad input does not stop the
// layout: each problem is recorded and its row is still built, also the one whose depth jumps from
// 1 to 3.
TEST(TreeViewLayout, RowsIndentChevronsAndIcons) {
    LayoutFixture f;
    f.styles["tree:row"] = {.padding = 2.0f};
    f.add_texture("folder", 16, 16);
    model_set(f.model, "tree", UiValue::number(5));
    const double depths[] = {0, 1, 3};
    for (int i = 0; i < 3; ++i) model_set(f.model, fmt::format("tree.{}.depth", i), UiValue::number(depths[i]));
    model_set(f.model, "tree.0.has_children", UiValue::boolean(true));
    model_set(f.model, "tree.0.expanded", UiValue::boolean(true));
    model_set(f.model, "tree.0.icon", UiValue::text("folder"));
    model_set(f.model, "tree.1.icon", UiValue::number(5));
    model_set(f.model, "tree.2.icon", UiValue::text("ghost"));
    model_set(f.model, "tree.3.icon", UiValue::text(""));
    model_set(f.model, "tree.0.title", UiValue::text("Root"));
    const WindowLayout layout = f.layout(NodeDef(tree_view()));

    EXPECT_EQ(row_keys(layout), (std::vector<std::string>{"0.body.0", "0.body.1", "0.body.2", "0.body.3", "0.body.4"}));
    EXPECT_EQ(f.diagnostics,
              (system::TextSet{"tree icon path 'tree.1.icon' is not text", "tree icon texture 'ghost' is not loaded",
                               "tree row 2 depth jumps from 1 to 3"}));
    EXPECT_TRUE(f.missing.contains("tree.4.depth"));
    EXPECT_TRUE(f.missing.contains("tree.1.has_children"));
    // An icon is optional, so its absence is not reported, while an absent depth or child flag is.
    EXPECT_FALSE(f.missing.contains("tree.4.icon"));

    const auto& root = *find(layout, "0.body.0").widget.as<LayoutWidget::TreeRow>();
    EXPECT_TRUE(root.has_children);
    EXPECT_TRUE(root.expanded);
    EXPECT_EQ(root.expanded_path, "tree.0.expanded");
    EXPECT_EQ(root.tree, "0");
    // Chevron 14 × 20, icon 20 × 20, content after gaps of 4; padding 2.
    EXPECT_EQ(box(find(layout, "0.body.0.chevron")), (NodeBox{2, 2, 14, 20}));
    EXPECT_EQ(box(find(layout, "0.body.0.icon")), (NodeBox{20, 2, 20, 20}));
    // The content starts at 2 + 14 + 4 + 20 + 4 = 44, after padding, chevron, gap, icon and gap.
    EXPECT_EQ(find(layout, "0.body.0.0").x, 44);
    EXPECT_EQ(find(layout, "0.body.0.0").label, "Root");
    EXPECT_EQ(find(layout, "0.body.0").height, 24);
    // Depth 3 indents by 3 × 12; a leaf row keeps its chevron.
    EXPECT_EQ(find(layout, "0.body.2.chevron").x, 3 * 12 + 2);
    EXPECT_EQ(find(layout, "0.body.2").widget.as<LayoutWidget::TreeRow>()->depth, 3u);
    EXPECT_FALSE(find(layout, "0.body.2.chevron").widget.as<LayoutWidget::TreeChevron>()->has_children);
    // An icon value that is not text leaves the row without an icon node, besides the diagnostic
    // checked above.
    EXPECT_FALSE(has(layout, "0.body.1.icon"));
}

// At depth 2 the indent is twice the style's width: 2 × 12 = 24 by default and 2 × 5 = 10 when
// set. A negative width counts as 0, so rows are never moved to the left of the tree.
TEST(TreeViewLayout, IndentStyle) {
    struct Case {
        std::optional<float> width;
        float chevron_x;
    };
    const Case cases[] = {{std::nullopt, 24}, {-4.0f, 0}, {5.0f, 10}};
    for (const Case& c : cases) {
        LayoutFixture f;
        f.styles["tree:indent"] = {.width = c.width};
        model_set(f.model, "tree", UiValue::number(1));
        model_set(f.model, "tree.0.depth", UiValue::number(2));
        const WindowLayout layout = f.layout(NodeDef(tree_view()));
        EXPECT_EQ(find(layout, "0.body.0.chevron").x - layout.x, c.chevron_x);
    }
}

TEST(TreeViewLayout, VirtualSpacer) {
    LayoutFixture f;
    model_set(f.model, "tree", UiValue::number(1000));
    def::TreeView tree = tree_view();
    tree.max_height = 100.0f;
    // The recorded extent of 22 has to be in place before the layout. It decides both the first
    // row and the height of the spacer, which is 10 × 22 = 220.
    f.areas["win/0.body"].virtual_rows = VirtualRows{1000, 0, 1, 22, 0};
    f.offsets["win/0.body"] = 342.0f;  // first = floor((342 - 22 - 100) / 22) = 10
    const WindowLayout layout = f.layout(NodeDef(tree));
    const std::vector<std::string> rows = row_keys(layout);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), "0.body.10");
    EXPECT_EQ(find(layout, "0.body.10").y, find(layout, "0.body").y + 220);
    // Rows of a scrolling tree name their body as container, as table rows do.
    EXPECT_EQ(find(layout, "0.body.10").widget.as<LayoutWidget::TreeRow>()->container, "0.body");
    EXPECT_EQ(find(layout, "0.body").widget.as<LayoutWidget::Scroll>()->virtual_rows->row_extent, 22);
}

}  // namespace
