// The UI input step over one window of 2,000 buttons (40 columns of 50), with heap
// allocations per frame: no input at all, and a pointer moving from button to button.
#include "alloc_counter.hpp"

#include "quillon_ui/system/input/pointer.hpp"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace quillon_ui::system;
using namespace quillon_ui::system::input;
using layout::LayoutNode;
using layout::LayoutWidget;

// Together these give 2,000 cells in a window 800 wide and 1,000 high. button_window places the
// buttons and run aims the pointer with the same three constants, so the two stay in step when one
// of them changes.
constexpr int COLUMNS = 40;
constexpr int ROWS = 50;
constexpr float CELL = 20.0f;

std::vector<OpenWindow> button_window() {
    OpenWindow window;
    window.name = "grid";
    window.layout.width = COLUMNS * CELL;
    window.layout.height = ROWS * CELL;
    for (int i = 0; i < COLUMNS * ROWS; ++i) {
        LayoutNode node;
        node.key = std::to_string(i);
        node.widget.data = LayoutWidget::Button{.action = "press:" + node.key};
        // Cells fill row by row: button 41 lands in column 1 of row 1, at (20, 20). Its side of 18
        // leaves a gap of 2 before the next cell.
        node.x = static_cast<float>(i % COLUMNS) * CELL;
        node.y = static_cast<float>(i / COLUMNS) * CELL;
        node.width = CELL - 2.0f;
        node.height = CELL - 2.0f;
        window.layout.nodes.push_back(std::move(node));
    }
    return {std::move(window)};
}

void run(benchmark::State& state, bool moving) {
    UiSystem system;
    system.window_defs["grid"] = {};
    system.open_windows = {"grid"};
    const std::vector<OpenWindow> windows = button_window();
    const quillon_ui::model::UiModel model;
    const UiKeyboardInput keyboard;
    std::uint64_t frames = 0;
    std::uint64_t allocated = 0;
    for (auto _ : state) {
        UiPointer pointer;
        if (moving) {
            // The cell advances by one each frame and wraps after 2,000. The offset of 5 falls
            // inside the 18-wide button, so frame 41 points at (25, 25), within button 41.
            const auto cell = static_cast<int>(frames % (COLUMNS * ROWS));
            pointer = {.present = true,
                       .x = static_cast<float>(cell % COLUMNS) * CELL + 5.0f,
                       .y = static_cast<float>(cell / COLUMNS) * CELL + 5.0f};
        }
        // The counter is read right around the call, so building the pointer and destroying the
        // output stay out of the allocation figure, although both are part of the measured time.
        const std::uint64_t before = quillon_bench::allocations();
        UiFrameOutput output = handle_ui_input({.system = system,
                                                .windows = windows,
                                                .pointer = pointer,
                                                .dt = 1.0f / 60.0f,
                                                .keyboard = keyboard,
                                                .model = model});
        allocated += quillon_bench::allocations() - before;
        benchmark::DoNotOptimize(output);
        ++frames;
    }
    state.counters["allocs/frame"] = benchmark::Counter(static_cast<double>(allocated) / static_cast<double>(frames));
}

void BM_InputStepIdle(benchmark::State& state) { run(state, false); }
void BM_InputStepPointerMove(benchmark::State& state) { run(state, true); }

BENCHMARK(BM_InputStepIdle);
BENCHMARK(BM_InputStepPointerMove);

}  // namespace
