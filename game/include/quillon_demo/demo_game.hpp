#pragma once
// `DemoGame`: what the demo's entry hands to the engine's runner, and the run status
// that the entry shares with the game to learn whether the requested work was done.

#include "quillon_demo/options.hpp"
#include "quillon_demo/scenes.hpp"
#include "quillon_vfs/dir_source.hpp"

#include <quillon/agent/scenario.hpp>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quillon_demo {

/// Shared by the entry and the game: three flags the game sets and the reason a
/// requested run failed.
struct RunStatus {
    /// The requested work has completed (tick limit, scenario, benchmark, capture or
    /// input smoke test).
    std::atomic<bool> done{false};
    /// The GPU has presented a frame.
    std::atomic<bool> presented{false};
    /// The frame capture has been saved.
    std::atomic<bool> captured{false};
    /// Guards `failure`.
    std::mutex failure_mutex;
    /// Why a requested run failed, when it did.
    std::optional<std::string> failure;
};

/// The game's set-up record for a run.
struct DemoGame {
    /// Ticks to run, after the mode rules; none for no limit.
    std::optional<std::uint64_t> tick_limit;
    /// Where the frame capture is saved.
    std::optional<std::filesystem::path> capture_path;
    /// The `--scenario` file as read; the agent runs a copy of it.
    std::optional<quillon::agent::Scenario> scenario;
    /// The whole text of the `--bindings` file; empty without one.
    std::string bindings_text;
    /// The `--bindings` file's path, which its errors name.
    std::string bindings_name;
    /// With `--hot-reload` in a windowed run: the mods directory as given (or the
    /// default path), not canonicalised.
    std::optional<std::filesystem::path> watch_root;
    /// `--zoom`: the city's first zoom.
    std::optional<float> city_zoom;
    /// The directory source opened on the mods root.
    std::shared_ptr<const quillon_vfs::DirSource> assets;
    /// The shared run status.
    std::shared_ptr<RunStatus> status;
    /// `--sprites`.
    std::uint64_t sprites = 10000;
    bool benchmark = false;         ///< `--benchmark`
    bool input_smoke_test = false;  ///< `--input-smoke-test`
    bool console_stdio = false;     ///< `--console-stdio`
    /// `--props`: 0 not given, 1 polygons, 2 stamps.
    std::uint8_t props_mode = 0;
    /// `--scene` if given; else the city with `--city`; else the sprites scene.
    scenes::Scene first_scene = scenes::Scene::Sprites;
};

/// The scene a run starts in: `--scene` if given, else the city with `--city`, else sprites.
scenes::Scene first_scene(const DemoOptions& options);

/// What to tell a user whose `--zoom` or `--props` waits for a city the run does not start
/// in: one line per such option ("--zoom applies to the city scene; this run starts in
/// '{scene}', so it takes effect when the city is first entered"), none when the run
/// starts in the city or neither option was given.
std::vector<std::string> city_option_warnings(const DemoOptions& options);

/// What a headless run with `--hot-reload` is told: the mods folder is watched in windowed
/// runs only.
inline constexpr std::string_view HEADLESS_HOT_RELOAD_WARNING =
    "--hot-reload watches the mods folder in a window only; this headless run does not reload";

/// `HEADLESS_HOT_RELOAD_WARNING` for a headless run with `--hot-reload`, else nothing.
std::optional<std::string> hot_reload_warning(const DemoOptions& options);

/// The set-up record for `options` (after the mode rules), with the mods root's source,
/// the mods directory the run uses, the scenario and the text of the bindings file.
/// Creates a fresh run status.
DemoGame make_demo_game(const DemoOptions& options, std::shared_ptr<const quillon_vfs::DirSource> assets,
                        const std::filesystem::path& mods_dir, std::optional<quillon::agent::Scenario> scenario,
                        std::string bindings_text);

}  // namespace quillon_demo
