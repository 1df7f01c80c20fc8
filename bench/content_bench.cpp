// Content installation and hot reload over a generated mods tree: two mods, 600 definitions
// (transforms, visibilities, input actions and bindings, a font), translations; 300 of them
// spawned in the running game.
//
//     BM_CollectEngineRegistry      the throwaway application with every engine plugin
//     BM_LoadAndInstallContent      load_content + install_content into a fresh game
//     BM_ReloadOneDefinitionChanged apply_reload after one definition's text changed

#include "scratch_dir.hpp"

#include "quillon/content_install.hpp"
#include "quillon/engine_registry.hpp"
#include "quillon/plugins/engine_plugins.hpp"
#include "quillon/reload_apply.hpp"
#include "quillon/spawn.hpp"

#include <quillon_base/log.hpp>
#include <quillon_vfs/dir_source.hpp>

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <filesystem>
#include <fstream>

namespace {

// Each mod gets 290 props plus 5 actions and 5 bindings, so 300 definitions, and two mods give
// 600; the font comes on top. The reload benchmark spawns props 0 to 149 of both mods, so this
// must stay at 150 or more.
constexpr int DEFS_PER_MOD = 290;

// Parent directories are created first because an ofstream does not make them. The stream is a
// temporary, so the file is flushed and closed when the statement ends, and opening it truncates:
// writing the same path again replaces the old text, which the reload benchmark relies on.
void write(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// The id and y come from the index, so two calls with the same mod and index differ in x alone.
// Doubled braces are literal braces to fmt.
std::string prop_def(const std::string& mod, int i, float x) {
    return fmt::format(
        "(id: \"{}:prop{}\", components: {{\"Transform2d\": (x: {}, y: {}, rotation: 0.5), \"Visibility\": Visible}})",
        mod, i, x, i);
}

// The tree: core and extras, each with props, a few actions and bindings and a Fluent file;
// core also holds the font.
struct ContentTree {
    quillon_bench::ScratchDir dir{"content-bench"};

    ContentTree() {
        for (const std::string mod : {"core", "extras"}) {
            write(dir.path / mod / "mod.toml", fmt::format("id = \"{}\"\nversion = \"1.0.0\"\n", mod));
            for (int i = 0; i < DEFS_PER_MOD; ++i) {
                write(dir.path / mod / fmt::format("defs/props/prop{}.ron", i), prop_def(mod, i, 1.0f));
            }
            for (int i = 0; i < 5; ++i) {
                write(dir.path / mod / fmt::format("defs/input/act{}.ron", i),
                      fmt::format("(id: \"{}:act{}\", components: {{\"ActionDef\": (kind: Button)}})", mod, i));
                // Core binds KeyA to KeyE and extras KeyK to KeyO, so the mods share no key: for
                // extras, i = 2 gives 'K' + 2 = 'M', hence KeyM. The cast matters because char
                // plus int is an int, which fmt would print as a number.
                write(dir.path / mod / fmt::format("defs/input/bind{}.ron", i),
                      fmt::format("(id: \"{}:bind{}\", components: {{\"BindingDef\": (action: \"{}:act{}\", "
                                  "source: Key(Key{}))}})",
                                  mod, i, mod, i, static_cast<char>((mod == "core" ? 'A' : 'K') + i)));
            }
            std::string ftl;
            for (int i = 0; i < 50; ++i) ftl += fmt::format("label-{} = Label number {}\n", i, i);
            write(dir.path / mod / "locales/en/ui/main.ftl", ftl);
        }
        // copy_file does not create missing directories, so this must come before it. The copy
        // throws if the system has no DejaVu Sans at that path, and the tree is then not built.
        std::filesystem::create_directories(dir.path / "core/assets/fonts");
        std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                   dir.path / "core/assets/fonts/sans.ttf");
        write(dir.path / "core/defs/font.ron",
              "(id: \"core:font\", components: {\"FontDef\": (family: \"DejaVu Sans\", path: \"fonts/sans.ttf\")})");
    }

    quillon::content::ReloadSetup setup() const {
        quillon::content::ReloadSetup setup;
        setup.settings.source = quillon_vfs::DirSource::create(dir.path).value();
        return setup;
    }
};

// An app with the engine plugins but no content, so loading and installing stay separate steps
// that a benchmark can time or leave out.
quillon_core::app::App engine_app() {
    auto app = quillon_core::app::App::create(quillon_core::time::SimulationConfig{}).value();
    if (!app.add_plugins(quillon::plugins::engine_plugins())) std::abort();
    return app;
}

void BM_CollectEngineRegistry(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(quillon::content::collect_engine_registry());
}
BENCHMARK(BM_CollectEngineRegistry)->Unit(benchmark::kMillisecond);

void BM_LoadAndInstallContent(benchmark::State& state) {
    quillon::log::set_max_level(quillon::log::LevelFilter::Error);
    const ContentTree tree;
    for (auto _ : state) {
        // Building the app is setup and stays outside the measured time; a fresh one is needed
        // because the previous iteration's app already has content installed.
        state.PauseTiming();
        auto app = engine_app();
        state.ResumeTiming();
        auto content = quillon::content::load_content(tree.setup());
        if (!content || !quillon::content::install_content(app, std::move(*content))) std::abort();
        // Moving the app into a block of its own destroys it while the timer is stopped. Left to
        // the end of the loop body, its teardown would run after ResumeTiming and be counted.
        state.PauseTiming();
        { auto dropped = std::move(app); }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadAndInstallContent)->Unit(benchmark::kMillisecond);

void BM_ReloadOneDefinitionChanged(benchmark::State& state) {
    quillon::log::set_max_level(quillon::log::LevelFilter::Error);
    const ContentTree tree;
    auto app = engine_app();
    auto content = quillon::content::load_content(tree.setup());
    if (!content || !quillon::content::install_content(app, std::move(*content))) std::abort();
    // 150 props from each of two mods make 300 live entities. Prop 7 of core, the one rewritten
    // below, is among them, so the reload meets a definition that is in use.
    for (int i = 0; i < 150; ++i) {
        for (const std::string mod : {"core", "extras"}) {
            if (!quillon::content::spawn_def(app.world(), fmt::format("{}:prop{}", mod, i))) std::abort();
        }
    }
    float x = 1.0f;
    for (auto _ : state) {
        state.PauseTiming();
        // The tree was written with x = 1, so the iterations write 2, 3, 4 and so on. A repeated
        // value would leave the text unchanged and measure a reload with nothing to apply.
        x += 1.0f;
        write(tree.dir.path / "core/defs/props/prop7.ron", prop_def("core", 7, x));
        state.ResumeTiming();
        auto summary = quillon::reload::apply_reload(app.world());
        if (!summary) std::abort();
        benchmark::DoNotOptimize(summary);
    }
}
BENCHMARK(BM_ReloadOneDefinitionChanged)->Unit(benchmark::kMillisecond);

}  // namespace
