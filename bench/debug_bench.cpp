// The developer console and the debug overlay: lines executed through the whole console
// path, and one GUI frame (no GPU) with the console's full output and the Entities
// window over many entities.
#include <quillon_debug/console.hpp>
#include <quillon_debug/inspect.hpp>
#include <quillon_debug/overlay.hpp>
#include <quillon_debug/resources.hpp>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

namespace {

using namespace quillon_debug;
using quillon_ecs::World;

struct Position {
    static constexpr std::string_view type_path = "bench::Position";
    float x = 0, y = 0;
};

// The value is parsed before anything is assigned, so a failed parse returns its error and leaves
// the position as it was. A field other than x writes y, which fits the two fields registered in
// make_world.
inspect::WriteResult write_position(Position& p, std::string_view field, std::string_view value) {
    auto number = inspect::parse_inspect_value<float>(field, value);
    if (!number) return quillon::unexpected(number.error());
    (field == "x" ? p.x : p.y) = *number;
    return {};
}

/// A world with `entities` inspected positions, the console with `set`, and the registry.
World make_world(int entities) {
    World world;
    console::DevConsole console;
    (void)console.register_command(inspect::set_command(), inspect::inspector_set);
    // The console is moved into the world, so the set command has to be registered before this.
    world.insert_resource(std::move(console));
    inspect::InspectRegistry registry;
    registry.register_component<Position>(
        "Position",
        [](const Position& p) {
            return std::vector<inspect::InspectField>{{"x", fmt::format("{}", p.x), inspect::FieldKind::Float},
                                                      {"y", fmt::format("{}", p.y), inspect::FieldKind::Float}};
        },
        write_position);
    world.insert_resource(std::move(registry));
    // Entity i gets x = i and y = 0, so the x values shown differ from one entity to the next.
    for (int i = 0; i < entities; ++i) world.spawn(Position{static_cast<float>(i), 0});
    return world;
}

void BM_ConsoleSetLine(benchmark::State& state) {
    World world = make_world(1);
    quillon_ecs::Entity target;
    // The callback keeps the last entity visited; make_world(1) spawned a single position, so that
    // is the target. Its bits go into the line as the number that names the entity.
    world.for_each_entity([&](quillon_ecs::Entity e, auto) { target = e; });
    const std::string line = fmt::format("set {} Position x 3.5", target.to_bits());
    for (auto _ : state) benchmark::DoNotOptimize(console::run_console_line(world, line));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConsoleSetLine);

void BM_ConsoleUnknownCommand(benchmark::State& state) {
    World world = make_world(0);
    for (auto _ : state) benchmark::DoNotOptimize(console::run_console_line(world, "profiler.rest now"));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConsoleUnknownCommand);

// Stands in for a real window so that a GUI frame can run without a display. Size and scale are
// fixed, which keeps the layout the same between runs; cursor and clipboard writes are dropped,
// and the clipboard reads as empty.
class NullWindow final : public overlay::OverlayWindow {
public:
    std::uint32_t width() const override { return 1280; }
    std::uint32_t height() const override { return 800; }
    double scale_factor() const override { return 1.0; }
    void set_cursor(quillon_window::CursorIcon) override {}
    void set_clipboard_text(std::string_view) override {}
    std::string clipboard_text() override { return {}; }
};

void BM_OverlayFrame(benchmark::State& state) {
    World world = make_world(static_cast<int>(state.range(0)));
    // The output is filled before the timed loop, so the frames draw an existing backlog and do
    // not pay for running the echo lines.
    for (int i = 0; i < 500; ++i) console::run_console_line(world, fmt::format("echo output line {}", i));
    world.resource_mut<console::DevConsole>().set_open(true);
    world.insert_resource(DebugSettings{.inspector_visible = true});
    // One overlay serves the whole loop, with its event adapter attached once beforehand, so GUI
    // state carries over between iterations and the setup is not timed.
    overlay::DebugOverlay overlay;
    overlay.attach_event_adapter();
    overlay.panels.show_entities = true;
    // The filter is not empty, so the Entities window has a filter to apply over the 1,000 or
    // 100,000 positions.
    overlay.panels.entity_filter = "position";
    NullWindow window;
    for (auto _ : state) benchmark::DoNotOptimize(overlay::run_debug_ui(overlay, window, world));
}
BENCHMARK(BM_OverlayFrame)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
