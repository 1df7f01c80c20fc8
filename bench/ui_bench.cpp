// The UI model and definitions on their hot paths: loading 200 window definitions that use
// templates (reading, theme resolution, expansion, validation), a frame of 10,000 model
// updates of which 1% change the model, and merging one node's styles. Heap allocations
// are counted and reported per iteration.
#include "quillon_ui/def/factories.hpp"
#include "quillon_ui/model.hpp"
#include "quillon_ui/theme.hpp"
#include "quillon_ui/theme/load.hpp"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {
// Running total of calls to the replaced `operator new`. Frees are not subtracted, so a reader
// takes the value before and after a stretch of work and uses the difference, as `model_frame`
// does. It is constant-initialized, so allocations made by static constructors can already count.
// Relaxed order is enough because no other data is published through it.
std::atomic<std::uint64_t> allocations{0};
}  // namespace

// The replaced global allocation functions pair malloc with free; g++ cannot see that once
// they are inlined into a caller.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

// The replacement holds for the whole program. The library's default `operator new[]` forwards
// here, so plain array allocations are counted too. A request is counted before `malloc` is tried,
// so a failed one counts as well.
void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    // `malloc(0)` may return null, which would be taken for exhaustion here, so an empty request
    // asks for one byte.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// Must stay paired with the `malloc` above; a null pointer is fine for `free`.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace quillon_ui;
using quillon_defs::DefId;
using quillon_defs::database::ComponentEntry;
using quillon_defs::database::DefDatabase;
using quillon_defs::database::DefRecord;
using quillon_defs::diagnostic::SourceLocation;

// Appends a definition with one component and leaves `def_id` unset: ids are handed out by
// `ui_database` once all records are sorted. `component` is copied rather than moved because it
// serves both as the map key and in the location string.
void add_def(DefDatabase& db, std::string key, std::string component, std::string text) {
    DefRecord record;
    record.id = std::move(key);
    record.location = SourceLocation{"bench", "defs/ui.ron", "id", 1, 1};
    record.components.emplace(component,
                              ComponentEntry{std::move(text),
                                             SourceLocation{"bench", "defs/ui.ron", "components." + component, 2, 5},
                                             std::nullopt,
                                             {}});
    db.defs.push_back(std::move(record));
}

// One theme of 40 styles, three templates (a card using a title template and a footer slot,
// a row of buttons), and `windows` windows of ten cards, a tab strip and a few labels each.
DefDatabase ui_database(int windows) {
    DefDatabase db;
    (void)def::register_ui_def_types(db.registry);
    std::string styles;
    // Each style names the one before it as parent: style 0 has `None`, style 1 has `Some("s0")`.
    // The window roots use `s39`, so resolving it means following a chain of 40 styles. Doubled
    // braces in these format strings come out as single ones.
    for (int i = 0; i < 40; ++i) {
        styles += fmt::format(
            "{}\"s{}\": (parent: {}, radius: Some({}.0), background: Some((0.1, 0.2, 0.3, 1.0)), "
            "font_size: Some(14.0))",
            i ? ", " : "", i, i ? fmt::format("Some(\"s{}\")", i - 1) : "None", i);
    }
    add_def(
        db, "bench:theme", "UiThemeDef",
        fmt::format("(breakpoints: {{\"narrow\": 600.0, \"wide\": 1200.0}}, styles: {{{}, \"tab:s1\": ()}})", styles));
    // The template texts are passed on without `fmt::format`, so their braces are written once,
    // unlike those of the theme and windows.
    add_def(db, "bench:title", "UiTemplateDef",
            "(params: [\"text\"], root: Label(id: Some(\"title\"), style: Some(\"s3\"), text: Key(\"$text\"), "
            "heading: Some(2)))");
    // Nests a use of `bench:title` and leaves its footer to the caller. With the footer the
    // windows supply, each card takes three template uses: card, title and buttons. That is 30 per
    // window and 6,000 for 200 windows.
    add_def(db, "bench:card", "UiTemplateDef",
            "(params: [\"name\", \"path\"], slots: [\"footer\"], root: Panel(id: Some(\"card\"), style: Some(\"s5\"), "
            "children: [Use(template: \"bench:title\", id: Some(\"head\"), args: {\"text\": \"cards.$name\"}), "
            "Label(text: Bind(\"$path.value\"), markup: true), Slider(value: \"$path.level\", min: 0, max: 10), "
            "Toggle(value: \"$path.on\", text: Literal(\"On\")), Slot(\"footer\")]))");
    add_def(db, "bench:buttons", "UiTemplateDef",
            "(params: [\"a\"], root: Panel(direction: Row, children: [Button(id: Some(\"ok\"), text: Key(\"ok\"), "
            "action: \"$a:ok\"), Button(id: Some(\"cancel\"), text: Key(\"cancel\"), action: \"ui:close\")]))");
    for (int w = 0; w < windows; ++w) {
        std::string cards;
        for (int c = 0; c < 10; ++c) {
            // For window 2, card 3 this gives id `c3`, name `n3`, path `w2.c3` and a footer whose
            // argument `a` is `w2`. The path keeps the bindings of different cards apart.
            cards += fmt::format(
                "{}Use(template: \"bench:card\", id: Some(\"c{}\"), args: {{\"name\": \"n{}\", \"path\": "
                "\"w{}.c{}\"}}, slots: {{\"footer\": Use(template: \"bench:buttons\", id: Some(\"b\"), "
                "args: {{\"a\": \"w{}\"}})}})",
                c ? ", " : "", c, c, w, c, w);
        }
        // Ids are padded to three digits, so up to 1,000 windows sort in numeric order. Every
        // tenth window is open, 20 of 200. The link in the first tab names `bench:w000`, which
        // exists as soon as there is one window.
        add_def(
            db, fmt::format("bench:w{:03}", w), "UiWindowDef",
            fmt::format(
                "(theme: \"bench:theme\", anchor: Center, extent: (width: Px(400.0)), open: {}, "
                "root: Panel(id: Some(\"root\"), style: Some(\"s39\"), children: [Scroll(max_height: 500.0, "
                "child: Panel(children: [{}])), Tabs(value: \"w{}.tab\", tabs: [(id: \"a\", title: Key(\"a\"), "
                "style: Some(\"s1\"), content: Label(text: Literal(\"[b]A[/b] [link=ui:open:bench:w000]go[/link]\"), "
                "markup: true)), (id: \"b\", title: Key(\"b\"), content: Panel())])]))",
                w % 10 == 0 ? "true" : "false", cards, w));
    }
    // Sorting must come before the loop below, since a `DefId` is the record's position in `defs`.
    // Here `bench:buttons` gets 0, `bench:card` 1, `bench:theme` 2, `bench:title` 3 and
    // `bench:w000` 4.
    std::sort(db.defs.begin(), db.defs.end(), [](const DefRecord& a, const DefRecord& b) { return a.id < b.id; });
    db.index.type_names = db.registry.type_names();
    for (std::size_t i = 0; i < db.defs.size(); ++i) {
        db.defs[i].def_id = DefId{i};
        db.index.ids.emplace(db.defs[i].id, DefId{i});
        for (const auto& [name, entry] : db.defs[i].components) {
            // The result of `find` is dereferenced unchecked, so each component name passed to
            // `add_def` must have been registered at the top of this function.
            db.index.def_types[DefId{i}].insert(db.registry.find(name)->type_id);
        }
    }
    return db;
}

// Accepts every texture name, so loading needs no real atlas.
class AllTextures final : public theme::TextureLookup {
public:
    bool has_texture(std::string_view) const override { return true; }
};

// The database is built once, outside the timing. The loaded result is local to the loop body, so
// destroying it is part of the measured time.
void BM_LoadWindowsWithTemplates(benchmark::State& state) {
    const DefDatabase db = ui_database(static_cast<int>(state.range(0)));
    const AllTextures textures;
    std::size_t nodes = 0;
    for (auto _ : state) {
        auto ui = theme::load_ui_defs(db, "DejaVu Sans", textures);
        // `SkipWithError` stops further iterations but does not leave this one, so the next line
        // still has to check `ui`.
        if (!ui) state.SkipWithError(ui.error().c_str());
        nodes = ui ? ui->window_defs.size() : 0;
        benchmark::DoNotOptimize(ui);
    }
    state.counters["windows"] = static_cast<double>(nodes);
}
BENCHMARK(BM_LoadWindowsWithTemplates)->Arg(200)->Unit(benchmark::kMillisecond);

// A frame writes every one of `paths` values; `changed` of them differ from what is stored.
void model_frame(benchmark::State& state, bool texts) {
    constexpr int PATHS = 10'000;
    constexpr int CHANGED = 100;
    model::UiModel model;
    std::vector<std::string> paths;
    // The item number makes each path unique, while the pages repeat after 37: `i` = 40 gives
    // `page3.item40.value`.
    for (int i = 0; i < PATHS; ++i) paths.push_back(fmt::format("page{}.item{}.value", i % 37, i));
    // Stores every path before timing starts, so the loop measures updates of existing values and
    // not first insertions.
    for (int i = 0; i < PATHS; ++i) {
        model::model_set(model, paths[i], texts ? model::UiValue::text("v0") : model::UiValue::number(0.0));
    }
    std::uint64_t frame = 0;
    std::uint64_t allocated = 0;
    for (auto _ : state) {
        // Counting from 1 makes the first frame differ from the stored 0.0 or `v0`. Texts wrap at
        // 1,000, but neighbouring frames still differ: 999 writes `v999` and 1,000 writes `v0`.
        ++frame;
        // The difference taken around the loop includes building the values and formatting the
        // texts, not only what `model_set` allocates.
        const std::uint64_t before = allocations.load(std::memory_order_relaxed);
        for (int i = 0; i < PATHS; ++i) {
            // The first CHANGED paths change every frame; the rest are written unchanged.
            const bool change = i < CHANGED;
            if (texts) {
                model::model_set(model, paths[i],
                                 model::UiValue::text(change ? fmt::format("v{}", frame % 1000) : "v0"));
            } else {
                model::model_set(model, paths[i], model::UiValue::number(change ? static_cast<double>(frame) : 0.0));
            }
        }
        allocated += allocations.load(std::memory_order_relaxed) - before;
    }
    benchmark::DoNotOptimize(model.revision());
    state.counters["allocs/frame"] = benchmark::Counter(static_cast<double>(allocated) / static_cast<double>(frame));
    // `kIsRate` divides the total number of updates by the elapsed time.
    state.counters["updates/s"] =
        benchmark::Counter(static_cast<double>(PATHS) * static_cast<double>(frame), benchmark::Counter::kIsRate);
}

void BM_ModelFrameNumbers(benchmark::State& state) { model_frame(state, false); }
BENCHMARK(BM_ModelFrameNumbers)->Unit(benchmark::kMicrosecond);
void BM_ModelFrameTexts(benchmark::State& state) { model_frame(state, true); }
BENCHMARK(BM_ModelFrameTexts)->Unit(benchmark::kMicrosecond);

void BM_MergeNodeStyle(benchmark::State& state) {
    def::StyleMap styles;
    // Keys are a style name, optionally followed by a variant and a breakpoint. The map has no
    // entry for `disabled` or `wide`, though both are passed below, so the merge is also given
    // names without a matching style.
    for (const char* name : {"button", "ok", "button:hover", "ok:hover", "button:narrow", "ok:hover:narrow"}) {
        def::StyleDef style;
        style.radius = 4.0f;
        style.background = def::Rgba{0.1f, 0.2f, 0.3f, 1.0f};
        style.padding = 6.0f;
        styles.emplace(name, style);
    }
    const std::string_view variants[] = {"hover", "disabled"};
    const std::string_view breakpoints[] = {"wide", "narrow"};
    // Declared outside the loop, so each merge writes into the object left by the previous one.
    def::StyleDef out;
    for (auto _ : state) {
        theme::merge_node_style_into(out, styles, "button", "ok", variants, breakpoints);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_MergeNodeStyle);

}  // namespace
