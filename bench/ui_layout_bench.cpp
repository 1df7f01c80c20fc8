// UI layout and paint on a large window: a list of 435 item rows (buttons, toggles, progress
// bars, sliders, inputs, icons and nested panels; about 10,000 laid-out nodes) measured
// through the renderer's text system with a DejaVu font:
//   - the layout pass from scratch (text measured again, or found in the text cache),
//   - the kept layout handed out again when nothing changed, and rebuilt after one change,
//   - painting the laid-out window to quads,
//   - a table of 100,000 rows whose body is scrolled by one row per frame.
#include "quillon_ui/model.hpp"
#include "quillon_ui/system/layout/cache.hpp"
#include "quillon_ui/system/layout/pass.hpp"
#include "quillon_ui/system/paint/node.hpp"

#include <quillon_render/atlas.hpp>
#include <quillon_render/text.hpp>
#include <quillon_vfs/dir_source.hpp>

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace quillon_ui;
using def::NodeDef;
using def::TextSource;
using model::model_set;
using model::UiValue;
using system::layout::WindowLayout;

// Hands every key back as its text and ignores format arguments, so localization adds next to
// nothing to the measured times. The texts for a key never change, which is why the revision can
// stay constant.
class NullLocalizer final : public system::UiLocalizer {
public:
    std::string localize(std::string_view key) override { return std::string(key); }
    std::string format(std::string_view key, std::span<const system::UiFormatArgument>) override {
        return std::string(key);
    }
    std::uint64_t revision() const override { return 0; }
};

// The "row" and "title" entries are asked for by name in item_row, so renaming either here means
// changing it there too. The fixed widths of progress bars, inputs and sliders do not depend on
// the model values shown in them.
def::StyleMap bench_styles() {
    def::StyleMap styles;
    styles["panel"] = {.padding = 4.0f, .gap = 4.0f};
    styles["row"] = {.radius = 4.0f, .background = def::Rgba{0.1f, 0.1f, 0.12f, 1}, .padding = 6.0f, .gap = 8.0f};
    styles["button"] = {.radius = 5.0f,
                        .border_width = 1.0f,
                        .border_color = def::Rgba{0.5f, 0.5f, 0.6f, 1},
                        .background = def::Rgba{0.2f, 0.2f, 0.3f, 1},
                        .padding = 6.0f,
                        .hover_background = def::Rgba{0.3f, 0.3f, 0.4f, 1},
                        .transition = 0.15f};
    styles["label"] = {.color = def::Rgba{0.9f, 0.9f, 0.9f, 1}};
    styles["title"] = {.font_size = 18.0f, .font_bold = true};
    styles["progress"] = {.radius = 3.0f, .background = def::Rgba{0.05f, 0.05f, 0.05f, 1}, .width = 80.0f};
    styles["toggle"] = {.radius = 3.0f, .background = def::Rgba{0.2f, 0.2f, 0.2f, 1}};
    styles["input"] = {.border_width = 1.0f, .background = def::Rgba{0, 0, 0, 1}, .width = 120.0f};
    styles["slider"] = {.background = def::Rgba{0.3f, 0.3f, 0.3f, 1}, .width = 100.0f};
    styles["scroll"] = {.padding = 2.0f};
    return styles;
}

// One row of the item list: 23 nodes.
NodeDef item_row() {
    // Paths starting with "@." are relative to the item being repeated: for item 7, "@.name" reads
    // the value that item_world stores under "items.7.name". The field names here and there have
    // to match.
    const auto bind = [](std::string path) { return TextSource::bind(std::move(path)); };
    const auto lit = [](std::string text) { return TextSource::literal(std::move(text)); };
    def::Panel stats{.direction = def::Direction::Column,
                     .children = {NodeDef(def::Label{.text = bind("@.name")}),
                                  NodeDef(def::Label{.text = lit("Weight 12, value 40")}),
                                  NodeDef(def::Label{.text = bind("@.level")})}};
    def::Panel buttons{
        .direction = def::Direction::Row,
        .children = {NodeDef(def::Button{.text = lit("Buy"), .action = "buy:{i}"}),
                     NodeDef(def::Button{.text = lit("Sell"), .detail = lit("for 20"), .action = "sell:{i}"}),
                     NodeDef(def::Button{.text = lit("Info"), .action = "info:{i}"})}};
    def::Panel bars{.direction = def::Direction::Column,
                    .children = {NodeDef(def::ProgressBar{.value = "@.health", .max = 100.0f}),
                                 NodeDef(def::ProgressBar{
                                     .value = "@.mana", .max = 100.0f, .label = {def::ProgressLabel::Percent{}}}),
                                 NodeDef(def::Slider{.value = "@.volume"})}};
    def::Panel extras{
        .direction = def::Direction::Column,
        .children = {NodeDef(def::Toggle{.value = "@.equipped", .text = lit("Equipped")}),
                     NodeDef(def::Toggle{.value = "@.locked", .text = lit("Locked"), .look = def::ToggleLook::Switch}),
                     NodeDef(def::TextInput{.value = "@.note", .placeholder = lit("Note")})}};
    def::Panel icons{.direction = def::Direction::Row,
                     .children = {NodeDef(def::Image{.texture = "icon", .size = {16, 16}}),
                                  NodeDef(def::Image{.texture = "icon", .size = {16, 16}}), NodeDef(def::Separator{}),
                                  NodeDef(def::Spinner{.size = 16})}};
    // The count of 23 is this panel and its title (2), four groups of a panel with three children
    // (16), and the icon panel with its four (5). With 435 rows that makes 10,005 nodes, plus the
    // few around them, so adding a widget here changes the load of every item list benchmark.
    return NodeDef(
        def::Panel{.style = "row",
                   .direction = def::Direction::Row,
                   .children = {NodeDef(def::Label{.style = "title", .text = bind("@.title")}),
                                NodeDef(std::move(stats)), NodeDef(std::move(buttons)), NodeDef(std::move(bars)),
                                NodeDef(std::move(extras)), NodeDef(std::move(icons))}});
}

// Everything a layout or paint call needs, kept alive between calls. Members are initialised in
// declaration order, so text and atlas have to stay above the shaper that is built from them. The
// system member holds the state that outlives one pass: text cache, scroll offsets and scroll
// areas.
struct World {
    quillon_render::text::TextSystem text;
    quillon_render::atlas::TextureAtlas atlas = quillon_render::atlas::TextureAtlas::with_defaults();
    system::RenderTextShaper shaper{text, atlas};
    NullLocalizer localizer;
    model::UiModel model;
    system::UiSystem system;
    def::StyleMap styles = bench_styles();
    std::vector<std::string_view> breakpoints;
    def::UiWindowDef window;
    system::layout::WindowLayoutCache cache;

    World() {
        auto source = quillon_vfs::DirSource::create("/usr/share/fonts/truetype/dejavu");
        if (!source || !quillon_render::text::load_font_file(text, **source, {"DejaVu Sans", "DejaVuSans.ttf"})) {
            std::fprintf(stderr, "fonts-dejavu-core is needed\n");
            std::abort();
        }
        system.default_font_family = "DejaVu Sans";
        // Both textures are filled with 0xFF at four bytes per pixel: 16 × 16 × 4 = 1,024 bytes
        // for the icon and 2 × 2 × 4 = 16 for the white one. item_row refers to "icon", and
        // BM_PaintWindow looks up "ui:white" without checking the result, so the names must stay
        // as they are.
        if (!atlas.register_texture("icon", 16, 16, quillon::Bytes(16 * 16 * 4, 0xFF))) std::abort();
        if (!atlas.register_texture("ui:white", 2, 2, quillon::Bytes(16, 0xFF))) std::abort();
    }

    // Built anew for each pass from the current members, so a benchmark steers the next layout by
    // changing the model, the text cache or the scroll state beforehand. No breakpoint is ever
    // added to the list, and the viewport and scale are fixed, which keeps passes comparable.
    system::layout::LayoutContext context() {
        return {
            .active_breakpoints = breakpoints,
            .window_name = "bench",
            .model = model,
            .localizer = localizer,
            .text = shaper,
            .textures = atlas,
            .text_cache = system.text_cache,
            .default_font_family = system.default_font_family,
            .styles = styles,
            .missing_bindings = system.missing_bindings,
            .diagnostics = system.ui_diagnostics,
            .window_names = system.window_names,
            .viewport_width = 1920.0f,
            .viewport_height = 1080.0f,
            .scale = 1.0f,
            .scroll_offsets = system.scroll_offsets,
            .scroll_areas = system.scroll_areas,
        };
    }

    // Runs the whole pass each time and never consults the window cache. Texts can still come from
    // system.text_cache, which BM_WindowLayout empties for its cold case. A failed layout aborts,
    // so no time is reported for a broken window.
    WindowLayout layout() {
        auto laid = system::layout::layout_pass(window, {}, context(), {0.0f, 0.0f});
        if (!laid) {
            std::fprintf(stderr, "layout failed: %s\n", laid.error().c_str());
            std::abort();
        }
        return std::move(laid).value();
    }

    // Goes through the window cache instead, so the cost depends on what changed since the
    // previous call. The result is shared and const: callers may read it but not alter it.
    std::shared_ptr<const WindowLayout> cached() {
        auto laid = cache.layout(window, {}, context(), {0.0f, 0.0f}, 0);
        if (!laid) std::abort();
        return *laid;
    }
};

// The item list: 435 rows of 23 nodes under a root and a for-each.
World& item_world() {
    // Built on first use and then shared by the list benchmarks, including the repeated calls the
    // library makes to settle on an iteration count. Changes made by one benchmark, such as a new
    // title or a filled text cache, are therefore still there for the next.
    static World world = [] {
        World w;
        constexpr int ITEMS = 435;
        model_set(w.model, "items", UiValue::number(ITEMS));
        for (int i = 0; i < ITEMS; ++i) {
            // The remainders vary the rows while keeping values in range: health and mana stay
            // within 0 to 99, below the bars' maximum of 100. Item 200 is "Sword of 15" at level
            // 20, with health 0 and mana 0, not equipped but locked. Titles are all different,
            // while names repeat after 37 items.
            model_set(w.model, fmt::format("items.{}.title", i), UiValue::text(fmt::format("Item {}", i)));
            model_set(w.model, fmt::format("items.{}.name", i), UiValue::text(fmt::format("Sword of {}", i % 37)));
            model_set(w.model, fmt::format("items.{}.level", i), UiValue::number(i % 60));
            model_set(w.model, fmt::format("items.{}.health", i), UiValue::number(i % 100));
            model_set(w.model, fmt::format("items.{}.mana", i), UiValue::number((i * 7) % 100));
            model_set(w.model, fmt::format("items.{}.volume", i), UiValue::number(0.5));
            model_set(w.model, fmt::format("items.{}.equipped", i), UiValue::boolean(i % 3 == 0));
            model_set(w.model, fmt::format("items.{}.locked", i), UiValue::boolean(i % 5 == 0));
            model_set(w.model, fmt::format("items.{}.note", i), UiValue::text(""));
        }
        w.window.root =
            NodeDef(def::Panel{.children = {NodeDef(def::ForEach{.items = "items", .template_node = item_row()})}});
        return w;
    }();
    return world;
}

void BM_WindowLayout(benchmark::State& state) {
    World& w = item_world();
    const bool cold = state.range(0) == 1;
    // This untimed pass also fills the text cache, so the warm case finds its texts there from the
    // first timed iteration on.
    std::size_t nodes = w.layout().nodes.size();
    for (auto _ : state) {
        if (cold) {
            // Emptying the cache is kept off the clock, since it would otherwise be charged to the
            // layout. Destroying the previous result is not: it happens at the end of the loop
            // body, while the timer runs.
            state.PauseTiming();
            w.system.text_cache = {};
            state.ResumeTiming();
        }
        WindowLayout laid = w.layout();
        nodes = laid.nodes.size();
        benchmark::DoNotOptimize(laid);
    }
    state.counters["nodes"] = static_cast<double>(nodes);
    state.SetLabel(cold ? "from scratch, texts measured again" : "from scratch, texts in the text cache");
}
BENCHMARK(BM_WindowLayout)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_WindowLayoutKept(benchmark::State& state) {
    World& w = item_world();
    const bool change = state.range(0) == 1;
    // Starts from a known state whatever ran before: the cache is emptied and then filled once, so
    // the first timed call already has a kept layout to work from.
    w.cache.clear();
    benchmark::DoNotOptimize(w.cached());
    int flip = 0;
    for (auto _ : state) {
        // The title alternates, since setting the same text again would be no change: flip 0 gives
        // "Item 200", 1 gives "Changed", 2 gives "Item 200" again. The cost of setting the value
        // is part of the measured time.
        if (change) model_set(w.model, "items.200.title", UiValue::text(flip++ % 2 ? "Changed" : "Item 200"));
        benchmark::DoNotOptimize(w.cached());
    }
    state.SetLabel(change ? "after one model value changed" : "unchanged");
}
BENCHMARK(BM_WindowLayoutKept)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_PaintWindow(benchmark::State& state) {
    World& w = item_world();
    // Laid out once before the loop, so only painting is timed.
    const WindowLayout laid = w.layout();
    std::vector<system::paint::SpriteDraw> sprites;
    const system::paint::UiView view{.world_scale = 1.0f, .viewport_width = 1920.0f, .viewport_height = 1080.0f};
    const system::paint::GradientTextures gradients;
    const auto white = *w.atlas.texture_handle("ui:white");
    // No frame runs here to supply a time step, so it is set by hand to that of 60 frames per
    // second.
    w.system.frame_dt = 1.0f / 60.0f;
    for (auto _ : state) {
        // Clearing keeps the vector's capacity, so later frames append without growing it, and the
        // "quads" counter ends up as the count of one frame rather than a sum.
        sprites.clear();
        system::paint::PaintContext ctx{white, sprites, view, gradients, 1000};
        for (const auto& node : laid.nodes) {
            // One context serves all nodes of a frame, so opacity and clip must be set again
            // before each node, or it would be painted with those of the node before it.
            ctx.opacity = node.opacity;
            ctx.clip = node.clip;
            if (!system::paint::paint_widget_parts(w.system, "bench", node, ctx, w.model, w.atlas, w.shaper))
                std::abort();
        }
        benchmark::DoNotOptimize(sprites.data());
    }
    state.counters["nodes"] = static_cast<double>(laid.nodes.size());
    state.counters["quads"] = static_cast<double>(sprites.size());
}
BENCHMARK(BM_PaintWindow)->Unit(benchmark::kMillisecond);

void BM_TableScrolledByOneRow(benchmark::State& state) {
    // A world of its own, so the item list and its caches are untouched. It is kept in a static
    // because filling 100,000 model entries for every call of the benchmark would be slow.
    static World w = [] {
        World world;
        constexpr int ROWS = 100'000;
        model_set(world.model, "rows", UiValue::number(ROWS));
        for (int i = 0; i < ROWS; ++i) {
            model_set(world.model, fmt::format("rows.{}.name", i), UiValue::text(fmt::format("Row {}", i)));
        }
        def::Table table{.items = "rows", .selected = "selected", .max_height = 600.0f};
        table.columns = {{.id = "name", .title = TextSource::literal("Name"), .width = {def::ColumnWidth::Flex{2}}},
                         {.id = "n", .title = TextSource::literal("#"), .width = {def::ColumnWidth::Fixed{60}}}};
        table.row = {NodeDef(def::Label{.text = TextSource::bind("@.name")}),
                     NodeDef(def::Button{.text = TextSource::literal("Open"), .action = "open:{i}"})};
        world.window.root = NodeDef(def::Panel{.children = {NodeDef(std::move(table))}});
        return world;
    }();
    w.cache.clear();
    const std::string key = "bench/0.0.body";
    // The world outlives each call, so an offset left by the previous one is removed before the
    // first layout. The same key is used below for the scroll area.
    w.system.scroll_offsets.erase(key);
    auto first = w.cached();
    // The frame stores what it measured: the row extent of the laid-out rows.
    float extent = 0.0f;
    for (const auto& node : first->nodes) {
        if (node.widget.as<system::layout::LayoutWidget::TableRow>()) extent = std::max(extent, node.height);
    }
    // This has to come after the first layout, which supplies the row height, and before the loop,
    // whose offsets are multiples of it. The row count repeats ROWS from the setup above, so the
    // two must change together.
    w.system.scroll_areas[key].virtual_rows = system::VirtualRows{100'000, 0, 1, extent, 0};
    std::size_t nodes = 0;
    std::uint64_t step = 0;
    for (auto _ : state) {
        // Each frame scrolls one row height further. With rows 20 high, step 1 gives 40,020 and
        // step 2 gives 40,040. Wrapping at 90,000 leaves 10,000 rows to absorb the starting offset
        // of 40,000, so the end of the table is not passed unless rows are only about 4 high.
        step = (step + 1) % 90'000;
        w.system.scroll_offsets[key] = static_cast<float>(step) * extent + 40'000.0f;
        auto laid = w.cached();
        nodes = laid->nodes.size();
        benchmark::DoNotOptimize(laid);
    }
    state.counters["nodes"] = static_cast<double>(nodes);
}
BENCHMARK(BM_TableScrolledByOneRow)->Unit(benchmark::kMicrosecond);

}  // namespace
