// Directional focus search, virtual row keys and tab bar moves.
#include "system/input/navigation.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace quillon_ui::system;
using namespace quillon_ui::system::input;
using layout::LayoutNode;
using layout::LayoutWidget;

// Feeds hand-built nodes straight to the navigation functions, with no window or system behind
// them. The search and tab functions take a list of node pointers and answer with an index into
// that list, or nullopt when the command leads nowhere, so the order of nodes in a test matters as
// much as their place. Row keys are parsed against the scroll containers alone. Positions in the
// tables are centres: this helper puts a 10 by 10 node around the given point.
LayoutNode at(float cx, float cy, LayoutWidget::Kinds widget = LayoutWidget::Button{}) {
    LayoutNode node;
    node.widget.data = std::move(widget);
    node.x = cx - 5.0f;
    node.y = cy - 5.0f;
    node.width = 10.0f;
    node.height = 10.0f;
    return node;
}

// Borrows the nodes, so the vector must outlive the result and not reallocate. Entry i points at
// node i, which lets expected indices be read off the node list.
std::vector<const LayoutNode*> pointers(const std::vector<LayoutNode>& nodes) {
    std::vector<const LayoutNode*> out;
    for (const LayoutNode& node : nodes) out.push_back(&node);
    return out;
}

TEST(Navigation, DirectionTable) {
    using C = NavCommand;
    struct Case {
        const char* name;
        std::vector<LayoutNode> nodes;  // the first is focused
        C command;
        std::optional<std::size_t> expected;
    };
    // Y grows downwards. Around the focused centre, index 1 lies above, 2 below, 3 left and 4
    // right, each 30 units away.
    const std::vector<LayoutNode> cross = {at(50, 50), at(50, 20), at(50, 80), at(20, 50), at(80, 50)};
    // Distance sideways counts double: 30 + 2 * 10 = 50 beats 60. The limit for lying ahead is
    // strict, so 0.5 fails and 0.75 passes.
    const Case cases[] = {
        {"up", cross, C::Up, 1},
        {"previous moves like up", cross, C::Previous, 1},
        {"down", cross, C::Down, 2},
        {"next moves like down", cross, C::Next, 2},
        {"left", cross, C::Left, 3},
        {"right", cross, C::Right, 4},
        {"activate searches like left", cross, C::Activate, 3},
        // 30 down and 10 aside scores 50, 60 down in line scores 60.
        {"aside but nearer wins", {at(0, 0), at(0, 60), at(10, 30)}, C::Down, 2},
        {"equal scores keep the earlier node", {at(0, 0), at(-10, 30), at(10, 30)}, C::Down, 1},
        {"half a unit ahead is not a candidate", {at(0, 0), at(0, 0.5f), at(40, 0.25f)}, C::Down, std::nullopt},
        {"just past half a unit is", {at(0, 0), at(0, 0.75f)}, C::Down, 1},
        {"no wrap from the lowest node", {at(0, 100), at(0, 0), at(0, 50)}, C::Down, std::nullopt},
        {"a lone node stays", {at(0, 0)}, C::Right, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::vector<const LayoutNode*> f = pointers(c.nodes);
        EXPECT_EQ(find_in_direction(f, 0, c.command), c.expected) << c.name;
    }
}

TEST(Navigation, ScoresInTotalFloatOrder) {
    // A NaN secondary axis gives a NaN score, which orders after every number: the real
    // candidate wins whether it comes before or after.
    std::vector<LayoutNode> nodes = {at(0, 0), at(0, 30), at(0, 60)};
    // Only x is NaN. The centre is still 25 + 5 = 30 below the focus, so the node counts as lying
    // ahead and reaches the scoring.
    nodes[1].x = NAN;
    nodes[1].y = 25.0f;
    std::vector<const LayoutNode*> f = pointers(nodes);
    EXPECT_EQ(find_in_direction(f, 0, NavCommand::Down), 2u);
    // Now the real candidate comes first. Both orders matter because a plain < is false for NaN on
    // either side, so a NaN score met first would never be replaced.
    std::swap(nodes[1], nodes[2]);
    f = pointers(nodes);
    EXPECT_EQ(find_in_direction(f, 0, NavCommand::Down), 1u);
}

// Rows are bounded by count, not by last: row 9 of a body of 10 is expected to parse although last
// is 4.
LayoutNode virtual_body(std::string key, std::uint64_t rows) {
    LayoutNode node;
    node.key = std::move(key);
    node.widget.data = LayoutWidget::Scroll{.virtual_rows = VirtualRows{.count = rows, .first = 0, .last = 4}};
    return node;
}

TEST(Navigation, VirtualRowKeys) {
    LayoutNode plain;
    plain.key = "0.1";
    plain.widget.data = LayoutWidget::Scroll{};
    // The plain scroll shares the key "0.1" but has no virtual rows, so it must be passed over.
    // "0.1" is also a prefix of "0.1.body", whose rows must not be lost to the shorter key.
    const std::vector<LayoutNode> nodes = {plain, virtual_body("0.1", 10), virtual_body("0.1.body", 5000)};
    struct Case {
        std::string_view key;
        std::optional<VirtualRowKey> expected;
    };
    const Case cases[] = {
        {"0.1.3", VirtualRowKey{"0.1", 3}},
        {"0.1.+9", VirtualRowKey{"0.1", 9}},
        {"0.1.3.cell", VirtualRowKey{"0.1", 3}},
        {"0.1.10", std::nullopt},  // past the row count of 0.1, and not a row of 0.1.body
        {"0.1.body.4999", VirtualRowKey{"0.1.body", 4999}},
        {"0.1.body.5000", std::nullopt},
        {"0.1.", std::nullopt},
        {"0.1.+", std::nullopt},
        {"0.1.-1", std::nullopt},
        {"0.1.1x", std::nullopt},
        {"0.1.18446744073709551616", std::nullopt},
        {"0.13", std::nullopt},
        {"0.1", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_virtual_row_key(nodes, c.key), c.expected) << c.key;
    // The 64-bit maximum itself parses when the container has that many rows.
    const std::vector<LayoutNode> huge = {virtual_body("b", ~std::uint64_t{0})};
    // The count is 18446744073709551615, so the highest row index is one less.
    EXPECT_EQ(parse_virtual_row_key(huge, "b.18446744073709551614"), (VirtualRowKey{"b", 18446744073709551614ull}));
}

// The value path tells the bars apart. All tabs share one position, so moves can follow only list
// order.
LayoutNode tab(std::string bar, std::string id) {
    return at(0, 0, LayoutWidget::Tab{.value_path = std::move(bar), .tab_id = std::move(id)});
}

TEST(Navigation, TabBarMovesStayInTheirBar) {
    // Two interleaved bars and a button among them.
    const std::vector<LayoutNode> nodes = {tab("a", "1"), tab("b", "x"), at(0, 0),
                                           tab("a", "2"), tab("a", "3"), tab("b", "y")};
    const std::vector<const LayoutNode*> f = pointers(nodes);
    EXPECT_EQ(same_bar_tabs(f, nodes[3]), (std::vector<std::size_t>{0, 3, 4}));
    EXPECT_EQ(same_bar_tabs(f, nodes[2]), std::vector<std::size_t>{});
    using C = NavCommand;
    struct Case {
        std::size_t from;
        C command;
        std::optional<std::size_t> expected;
    };
    // Moves skip the other bar's tabs, as 1 to 5 does, and stop at the ends without wrapping.
    // First on the first tab is nullopt too, since nothing would change.
    const Case cases[] = {
        {3, C::Right, 4},
        {3, C::Down, 4},
        {3, C::Left, 0},
        {3, C::Up, 0},
        {4, C::Right, std::nullopt},
        {0, C::Left, std::nullopt},
        {4, C::First, 0},
        {0, C::First, std::nullopt},
        {0, C::Last, 4},
        {1, C::Right, 5},
        {3, C::Next, std::nullopt},
        {3, C::Activate, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tab_bar_target(f, c.from, c.command), c.expected)
            << c.from << " command " << static_cast<int>(c.command);
    }
}

}  // namespace
