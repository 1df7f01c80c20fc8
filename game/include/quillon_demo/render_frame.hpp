#pragma once
// The demo's one system in `Render`: it keeps the window title's HUD line up to date,
// counts rendered frames and records the first GPU presentation, steps the input smoke
// test, saves the frame capture of `--capture` and times the benchmark of `--benchmark`.
// Frame-based work counts presented frames (`RenderDiagnostics::frame_count`), which stay
// 0 in headless runs, so the capture, the benchmark and the smoke test never start there.

#include "quillon_demo/demo_game.hpp"
#include "quillon_demo/input_smoke.hpp"

#include <quillon_base/clock.hpp>
#include <quillon_core/app.hpp>
#include <quillon_core/game_clock.hpp>
#include <quillon_localization/localization.hpp>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillon_demo {

/// Presented frames before the benchmark starts measuring, and frames it measures.
inline constexpr std::uint64_t BENCHMARK_WARMUP_FRAMES = 60;
inline constexpr std::uint64_t BENCHMARK_FRAMES = 300;
/// Presented frames before `--capture` asks the renderer for a frame.
inline constexpr std::uint64_t CAPTURE_AFTER_FRAMES = 10;

/// The run state of `render_frame_system`.
struct RenderFrameState {
    std::vector<double> frame_times_ms;
    /// Where the capture is saved; taken when the first completed capture is handled.
    std::optional<std::filesystem::path> capture_path;
    std::optional<quillon::MonotonicClock::time_point> bench_start;
    std::optional<quillon::MonotonicClock::time_point> bench_last;
    /// Present with `--input-smoke-test`.
    std::optional<input_smoke::SmokeState> smoke;
    std::shared_ptr<RunStatus> status;
    std::uint64_t bench_last_frame = 0;
    /// The run ends once the capture is saved (`--capture` without a tick limit or benchmark).
    bool exit_after_capture = false;
    bool benchmark = false;
    bool city_first = false;
    /// Report lines go to the log instead of `out` (`--console-stdio`: standard output
    /// carries the agent's JSON lines).
    bool agent_mode = false;
    /// Where the report lines go (standard output).
    std::FILE* out = stdout;
};

/// The run state built from `game`.
RenderFrameState render_frame_state(const DemoGame& game);

/// The window title in the current locale, "{title} | {day} {:02}:{:02}:{:02} | {mode}
/// x{multiplier}{marks} | {keys}" (in English "quillon demo | day 1 02:03:04 | Strategic
/// x1 | Space: pause, …"), for game time `seconds`, the clock's mode, effective multiplier,
/// pause and lag, and the menu; the texts are the "demo:title" and "demo:hud-…" messages.
std::string hud_title(std::uint64_t seconds, const quillon_core::game_clock::GameClock& clock, bool menu_open,
                      quillon_localization::Localization& localization);

/// The benchmark report line over the measured frame times (sorted here) and the frames'
/// span in seconds: "Benchmark: sprites={}, draw_calls={}, atlas_pages={}, frames=300,
/// fps={:.1}, median_ms={:.3}, p95_ms={:.3}".
std::string benchmark_line(std::vector<double> frame_times_ms, double seconds, std::uint32_t sprites,
                           std::uint32_t draw_calls, std::uint32_t atlas_pages);

/// One run of the system over the whole world.
void render_frame_system(RenderFrameState& state, quillon_ecs::World& world);

/// Adds `render_frame_system` with the state of `game` to `Render`.
void add_render_system(quillon_core::app::App& app, const DemoGame& game);

}  // namespace quillon_demo
