// One UI frame (run_ui_frame) over a window of 2,000 widgets: 200 rows of a label, three
// buttons, a toggle, a slider, a progress bar and a text input inside row panels, measured
// through the renderer's text system with DejaVu Sans.
//   - a frame with no input: the layout is kept, every list reuses its storage, and the
//     allocations per frame are reported (there should be none);
//   - a frame with the pointer moving over the buttons (hover, focus and fill transitions);
//   - a frame in which the first row's label, bound to the model, shows a new text: of the
//     same measured size (four digits of a counter), or of a new size (one to eight
//     letters), which changes the widths of its row and of the window.
// bench/ui_frame_instruction_counts counts the instructions of each frame with callgrind.
#include "alloc_counter.hpp"

#include "quillon_ui/model.hpp"
#include "quillon_ui/system/frame.hpp"
#include "quillon_ui/system/localizer.hpp"

#include <quillon_render/atlas.hpp>
#include <quillon_render/text.hpp>
#include <quillon_vfs/dir_source.hpp>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace quillon_ui;
using def::NodeDef;
using def::TextSource;

constexpr int ROWS = 200;

def::StyleMap bench_styles() {
    def::StyleMap styles;
    styles["panel"] = {.padding = 2.0f, .gap = 2.0f};
    styles["button"] = {.radius = 4.0f,
                        .background = def::Rgba{0.2f, 0.2f, 0.3f, 1},
                        .padding = 2.0f,
                        .hover_background = def::Rgba{0.3f, 0.3f, 0.4f, 1},
                        .transition = 0.15f};
    styles["progress"] = {.background = def::Rgba{0.05f, 0.05f, 0.05f, 1}, .width = 40.0f};
    styles["input"] = {.background = def::Rgba{0, 0, 0, 1}, .width = 60.0f};
    styles["slider"] = {.background = def::Rgba{0.3f, 0.3f, 0.3f, 1}, .width = 50.0f};
    return styles;
}

/// The model path the first row's label shows.
constexpr const char* COUNTER = "hud.counter";

/// One row: a panel and nine widgets (ten nodes of the 2,000).
NodeDef row(int i) {
    const auto lit = [](std::string text) { return TextSource::literal(std::move(text)); };
    def::NodeList children{
        NodeDef(def::Label{.text = i == 0 ? TextSource::bind(COUNTER) : lit("Item " + std::to_string(i))}),
        NodeDef(def::Button{.text = lit("Buy"), .action = "buy"}),
        NodeDef(def::Button{.text = lit("Sell"), .action = "sell"}),
        NodeDef(def::Button{.text = lit("Info"), .action = "info"}),
        NodeDef(def::Toggle{.value = "opt.on", .text = lit("On")}),
        NodeDef(def::Slider{.value = "opt.level"}),
        NodeDef(def::ProgressBar{.value = "opt.level"}),
        NodeDef(def::TextInput{.value = "opt.name"}),
        NodeDef(def::Label{.text = lit("ok")}),
    };
    return NodeDef(def::Panel{.direction = def::Direction::Row, .children = std::move(children)});
}

struct Bench {
    quillon_render::text::TextSystem text;
    quillon_render::atlas::TextureAtlas atlas = quillon_render::atlas::TextureAtlas::with_defaults();
    system::RenderTextShaper shaper{text, atlas};
    system::FallbackLocalizer localizer;
    model::UiModel model;
    system::UiSystem ui;
    std::vector<quillon_render::batch::SpriteDraw> sprites;
    std::vector<quillon_render::batch::SpriteDraw> below;
    std::size_t nodes = 0;

    Bench() {
        auto source = quillon_vfs::DirSource::create("/usr/share/fonts/truetype/dejavu");
        if (!source || !quillon_render::text::load_font_file(text, **source, {"DejaVu Sans", "DejaVuSans.ttf"})) {
            std::fputs("ui_frame_bench: DejaVu Sans is needed (fonts-dejavu-core)\n", stderr);
            std::abort();
        }
        model::model_set(model, "opt.on", model::UiValue::boolean(true));
        model::model_set(model, "opt.level", model::UiValue::number(0.5));
        model::model_set(model, "opt.name", model::UiValue::text("Ada"));
        model::model_set(model, COUNTER, model::UiValue::text("0000"));
        ui.default_font_family = "DejaVu Sans";
        def::NodeList rows;
        for (int i = 0; i < ROWS; ++i) rows.push_back(row(i));
        def::UiWindowDef window;
        window.root = NodeDef(def::Panel{.children = std::move(rows)});
        ui.window_defs.emplace("bench", system::UiWindowEntry{.def = window, .styles = bench_styles()});
        ui.window_names.insert("bench");
        ui.open_windows.push_back("bench");
        sprites.reserve(1 << 16);
        frame({});
        frame({});
        nodes = ui.ui_elements.at("bench").size();
    }

    void frame(system::UiPointer pointer) {
        sprites.clear();
        below.clear();
        system::UiFrameArgs args{.model = model,
                                 .localizer = localizer,
                                 .text = shaper,
                                 .textures = atlas,
                                 .ui_list = sprites,
                                 .ui_below_list = below,
                                 .screen = {1920.0f, 8000.0f},
                                 .pointer = pointer,
                                 .dt = 1.0f / 60.0f};
        auto output = system::run_ui_frame(ui, args);
        if (!output) {
            std::fprintf(stderr, "ui_frame_bench: %s\n", output.error().c_str());
            std::abort();
        }
        benchmark::DoNotOptimize(output->events.data());
    }
};

// A frame of the timed loops, apart so that instruction counts can take it alone.
[[gnu::noinline]] void timed_frame(Bench& bench, system::UiPointer pointer) { bench.frame(pointer); }

// Frames before a timed loop, so that each of its frames is one of many alike (the first
// frames of a kind settle caches, transitions and kept layouts).
constexpr int SETTLING_FRAMES = 8;

void BM_UiFrameNoInput(benchmark::State& state) {
    Bench bench;
    for (int i = 0; i < SETTLING_FRAMES; ++i) bench.frame({});
    const std::uint64_t before = quillon_bench::allocations();
    for (auto _ : state) timed_frame(bench, {});
    state.counters["allocs/frame"] =
        static_cast<double>(quillon_bench::allocations() - before) / static_cast<double>(state.iterations());
    state.counters["nodes"] = static_cast<double>(bench.nodes);
    state.counters["quads"] = static_cast<double>(bench.sprites.size());
}
BENCHMARK(BM_UiFrameNoInput)->Unit(benchmark::kMicrosecond);

void BM_UiFramePointerMove(benchmark::State& state) {
    Bench bench;
    float x = 0.0f;
    for (int i = 0; i < SETTLING_FRAMES; ++i) {
        x = x >= 300.0f ? 0.0f : x + 7.0f;
        bench.frame({.present = 1, .x = x, .y = 40.0f});
    }
    const std::uint64_t before = quillon_bench::allocations();
    for (auto _ : state) {
        x = x >= 300.0f ? 0.0f : x + 7.0f;
        timed_frame(bench, {.present = 1, .x = x, .y = 40.0f});
    }
    state.counters["allocs/frame"] =
        static_cast<double>(quillon_bench::allocations() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_UiFramePointerMove)->Unit(benchmark::kMicrosecond);

/// Frames in which the counter label shows `text(frame)`, with the allocations per frame.
template <typename F>
void label_changes(benchmark::State& state, F text) {
    Bench bench;
    std::uint64_t frame = 0;
    for (int i = 0; i < SETTLING_FRAMES; ++i) {
        model::model_set(bench.model, COUNTER, model::UiValue::text(text(++frame)));
        bench.frame({});
    }
    const std::uint64_t before = quillon_bench::allocations();
    for (auto _ : state) {
        model::model_set(bench.model, COUNTER, model::UiValue::text(text(++frame)));
        timed_frame(bench, {});
    }
    state.counters["allocs/frame"] =
        static_cast<double>(quillon_bench::allocations() - before) / static_cast<double>(state.iterations());
}

void BM_UiFrameLabelSameSize(benchmark::State& state) {
    // Digits have one advance in DejaVu Sans: every counter value measures alike.
    label_changes(state, [](std::uint64_t frame) {
        std::string digits = std::to_string(frame % 10000);
        return std::string(4 - digits.size(), '0') + digits;
    });
}
BENCHMARK(BM_UiFrameLabelSameSize)->Unit(benchmark::kMicrosecond);

void BM_UiFrameLabelNewSize(benchmark::State& state) {
    label_changes(state, [](std::uint64_t frame) { return std::string(1 + frame % 8, 'W'); });
}
BENCHMARK(BM_UiFrameLabelNewSize)->Unit(benchmark::kMicrosecond);

}  // namespace
