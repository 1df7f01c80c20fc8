// Layout of a 10,000-node UI tree: a window column with a header row, a sidebar list,
// a toolbar, a grid of 1,000 cells and form sections of nested rows and columns.
// Reports nodes per millisecond for a layout from scratch, for building the tree and
// laying it out (what the UI does every frame), for building alone (in a new tree, in
// the first tree of a process, and in a cleared tree), for laying out the unchanged
// tree again, and for a layout after one leaf changed.

#include "quillon_layout/tree.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using namespace quillon_layout;

constexpr std::size_t NODES = 10'000;
constexpr int GRID_CELLS = 1'000;
constexpr int GRID_COLUMNS = 40;

Dimension px(float v) { return Dimension::length(v); }

/// A text-like leaf of a fixed size that varies with `i`.
Style text(int i) {
    return Style{.size = {px(static_cast<float>(24 + (i * 7) % 90)), px(static_cast<float>(14 + i % 3 * 2))}};
}

class UiTree {
public:
    explicit UiTree(LayoutTree& tree) : tree_(tree) {}

    /// Builds the tree and returns its root; `changing_leaf` receives one label.
    NodeId build(NodeId* changing_leaf) {
        const NodeId header = row({.padding = Edges::all(4), .gap = {6, 0}}, leaves(20, 0));

        std::vector<NodeId> entries;
        for (int i = 0; i < 400; ++i) {
            const NodeId icon = leaf({.size = {px(16), px(16)}});
            const NodeId label = leaf(text(i));
            const NodeId badge = leaf({.size = {px(20), px(12)}});
            entries.push_back(row({.align_items = Align::Center, .gap = {4, 0}}, {icon, label, badge}));
        }
        const NodeId sidebar = column(
            {.size = {px(240), Dimension{}}, .padding = Edges::all(6), .gap = {0, 2}, .flex_shrink = 0}, entries);

        const NodeId toolbar = row({.flex_wrap = FlexWrap::Wrap, .gap = {4, 4}}, leaves(60, 100));

        std::vector<TrackSize> columns;
        for (int c = 0; c < GRID_COLUMNS; ++c)
            columns.push_back(
                c % 3 == 0 ? TrackSize::fixed(48)
                           : (c % 3 == 1 ? TrackSize::automatic()
                                         : TrackSize::minmax(TrackBreadth::length(0), TrackBreadth::fraction(1))));
        std::vector<NodeId> cells;
        for (int i = 0; i < GRID_CELLS; ++i) {
            const NodeId label = leaf(text(i + 7));
            Style cell{.align_items = Align::Center, .padding = Edges::all(2)};
            if (i % 97 == 0) cell.grid_column = GridPlacement::automatic(2);
            cells.push_back(row(cell, {label}));
        }
        const NodeId grid = row({.display = Display::Grid, .gap = {2, 2}, .grid_template_columns = columns}, cells);

        std::vector<NodeId> main_children{toolbar, grid};
        std::vector<NodeId> sections;
        // Form sections until the tree holds kNodes: a section is a column of rows of
        // label, growing field and button.
        const std::size_t closing = 3;  // main column, body row, window
        while (count_ + closing + 42 <= NODES) {
            std::vector<NodeId> rows;
            for (int r = 0; r < 10; ++r) {
                const NodeId label = leaf(text(r));
                const NodeId field =
                    leaf({.size = {Dimension{}, px(22)}, .min_size = {px(80), Dimension{}}, .flex_grow = 1});
                const NodeId button = leaf({.size = {px(60), px(22)}});
                rows.push_back(row({.align_items = Align::Center, .gap = {8, 0}}, {label, field, button}));
            }
            sections.push_back(column({.padding = Edges::all(8), .gap = {0, 4}}, rows));
        }
        main_children.insert(main_children.end(), sections.begin(), sections.end());
        std::vector<NodeId> filler;
        while (count_ + closing + 1 < NODES) filler.push_back(leaf(text(static_cast<int>(filler.size()))));
        main_children.push_back(row({.flex_wrap = FlexWrap::Wrap}, filler));
        *changing_leaf = tree_.children(entries[17])[1];

        const NodeId main = column({.gap = {0, 8}, .flex_grow = 1}, main_children);
        const NodeId body = row({.gap = {8, 0}}, {sidebar, main});
        return column({.size = {px(1920), Dimension{}}, .padding = Edges::all(8), .gap = {0, 8}}, {header, body});
    }

    std::size_t count() const { return count_; }

private:
    NodeId leaf(const Style& style) {
        ++count_;
        return tree_.new_leaf(style);
    }
    std::vector<NodeId> leaves(int n, int seed) {
        std::vector<NodeId> out;
        for (int i = 0; i < n; ++i) out.push_back(leaf(text(seed + i)));
        return out;
    }
    NodeId row(Style style, const std::vector<NodeId>& children) {
        ++count_;
        return tree_.new_node(style, children).value();
    }
    NodeId column(Style style, const std::vector<NodeId>& children) {
        style.flex_direction = FlexDirection::Column;
        return row(style, children);
    }

    LayoutTree& tree_;
    std::size_t count_ = 0;
};

constexpr Size<AvailableSpace> MAX_CONTENT{AvailableSpace::max_content(), AvailableSpace::max_content()};

void report(benchmark::State& state) {
    state.counters["nodes_per_ms"] = benchmark::Counter(
        static_cast<double>(NODES) * static_cast<double>(state.iterations()) / 1000.0, benchmark::Counter::kIsRate);
}

NodeId build(LayoutTree& tree, NodeId* changing, benchmark::State& state) {
    UiTree ui(tree);
    const NodeId root = ui.build(changing);
    if (ui.count() != NODES) state.SkipWithError("the tree does not hold 10,000 nodes");
    return root;
}

/// Lays out a freshly built tree each iteration; with `time_building` the building
/// is timed too (what the UI does every frame), else only the layout.
void BM_LayoutFreshTree(benchmark::State& state, bool time_building) {
    LayoutTree tree;
    NodeId changing;
    for (auto _ : state) {
        if (!time_building) state.PauseTiming();
        tree.clear();
        const NodeId root = build(tree, &changing, state);
        if (!time_building) state.ResumeTiming();
        benchmark::DoNotOptimize(tree.compute_layout(root, MAX_CONTENT));
    }
    report(state);
}
BENCHMARK_CAPTURE(BM_LayoutFreshTree, from_scratch, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LayoutFreshTree, build_and_layout, true)->Unit(benchmark::kMillisecond);

/// Where `BM_BuildTree` builds its tree each iteration.
enum class Building {
    Fresh,          ///< in a new tree, destroyed at the end of the iteration
    First,          ///< in a new tree with nothing pooled: the First tree of a process
    FirstReserved,  ///< the same, after reserving room for every node
    Reused,         ///< in one tree, cleared between iterations (its memory kept)
};

/// Builds the tree only. Reports nodes built per millisecond.
void BM_BuildTree(benchmark::State& state, Building building) {
    LayoutTree reused;
    NodeId changing;
    for (auto _ : state) {
        if (building == Building::Reused) {
            reused.clear();
            benchmark::DoNotOptimize(build(reused, &changing, state));
            continue;
        }
        if (building != Building::Fresh) {
            state.PauseTiming();
            LayoutTree::release_pooled_memory();
            state.ResumeTiming();
        }
        LayoutTree tree;
        if (building == Building::FirstReserved) tree.reserve(NODES);
        benchmark::DoNotOptimize(build(tree, &changing, state));
    }
    report(state);
}
BENCHMARK_CAPTURE(BM_BuildTree, fresh, Building::Fresh)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BuildTree, first, Building::First)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BuildTree, first_reserved, Building::FirstReserved)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BuildTree, reused, Building::Reused)->Unit(benchmark::kMicrosecond);

void BM_RelayoutUnchanged(benchmark::State& state) {
    LayoutTree tree;
    NodeId changing;
    const NodeId root = build(tree, &changing, state);
    (void)tree.compute_layout(root, MAX_CONTENT);
    for (auto _ : state) benchmark::DoNotOptimize(tree.compute_layout(root, MAX_CONTENT));
    report(state);
}
BENCHMARK(BM_RelayoutUnchanged)->Unit(benchmark::kMicrosecond);

void BM_RelayoutAfterOneLeafChanged(benchmark::State& state) {
    LayoutTree tree;
    NodeId changing;
    const NodeId root = build(tree, &changing, state);
    (void)tree.compute_layout(root, MAX_CONTENT);
    float width = 40;
    for (auto _ : state) {
        width = width == 40 ? 41 : 40;
        tree.set_style(changing, Style{.size = {px(width), px(14)}});
        benchmark::DoNotOptimize(tree.compute_layout(root, MAX_CONTENT));
    }
    report(state);
}
BENCHMARK(BM_RelayoutAfterOneLeafChanged)->Unit(benchmark::kMillisecond);

}  // namespace
