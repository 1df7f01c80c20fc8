#pragma once
// The demo's command line: `DemoOptions`, the argument reader, the mode rules that
// refuse contradictory run modes, the tick default and the usage text.
//
//     auto parsed = quillon_demo::read_command_line(args);   // args after the program name
//     if (!parsed) report(parsed.error());                   // the refusal's message
//     else if (std::holds_alternative<HelpRequested>(*parsed)) print(usage_text());

#include "quillon_base/expected.hpp"
#include "quillon_demo/scenes.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace quillon_demo {

/// What the city scene draws its tree props with (`--props`).
enum class PropsMode : std::uint8_t { NotGiven = 0, Polygons = 1, Stamps = 2 };

/// The parsed command line. Each field holds its value before parsing until an option
/// sets it; paths keep the argument's raw bytes.
struct DemoOptions {
    /// `--ticks`, or the tick default of the mode rules.
    std::optional<std::uint64_t> ticks;
    /// The positional mods directory.
    std::optional<std::filesystem::path> mods_dir;
    /// `--capture FILE`: where the frame capture is saved.
    std::optional<std::filesystem::path> capture;
    /// `--bindings FILE`: the user's binding overrides.
    std::optional<std::filesystem::path> bindings;
    /// `--scenario FILE`: the agent's test scenario.
    std::optional<std::filesystem::path> scenario;
    /// `--pack-web DIR`: the output directory of the browser pack.
    std::optional<std::filesystem::path> pack_web;
    /// `--zoom Z`: the city's first zoom, finite and above 0.
    std::optional<float> zoom;
    /// `--seed N`: the simulation seed.
    std::uint64_t seed = 42;
    /// `--sprites N`: the synthetic sprite count, 3 to 1,000,000.
    std::uint64_t sprites = 10000;
    /// `--msaa N`: 1, 2, 4 or 8; 0 when not given.
    std::uint32_t msaa = 0;
    bool headless = false;          ///< `--headless`
    bool smoke_test = false;        ///< `--smoke-test`
    bool city = false;              ///< `--city`
    bool benchmark = false;         ///< `--benchmark`
    bool input_smoke_test = false;  ///< `--input-smoke-test`
    bool hot_reload = false;        ///< `--hot-reload`
    bool console_stdio = false;     ///< `--console-stdio`
    /// `--props polygons|stamps` (1 and 2); 0 when not given.
    std::uint8_t props_mode = static_cast<std::uint8_t>(PropsMode::NotGiven);
    /// `--scene NAME`.
    std::optional<scenes::Scene> scene;

    friend bool operator==(const DemoOptions&, const DemoOptions&) = default;
};

/// `-h` or `--help` was read: print `usage_text()` and end with status 0.
struct HelpRequested {
    friend bool operator==(const HelpRequested&, const HelpRequested&) = default;
};

/// The outcome of a command line that was not refused.
using CommandLine = std::variant<DemoOptions, HelpRequested>;

/// The usage text: five lines, each ended by a line feed.
std::string_view usage_text();

/// Reads the arguments after the program name, in order. The first refusal ends the
/// reading and is returned as its message; `-h`/`--help` ends it at once with
/// `HelpRequested`, whatever follows. Mode rules and the tick default are not applied.
quillon::Expected<CommandLine, std::string> parse_args(std::span<const std::string> args);

/// The message of the first mode rule that `options` breaks, in rule order, or none.
std::optional<std::string_view> check_mode_rules(const DemoOptions& options);

/// Without `--ticks`: 120 ticks for a smoke test and for a headless run that has neither
/// `--console-stdio` nor `--scenario`; every other run keeps no tick limit.
void apply_tick_default(DemoOptions& options);

/// `parse_args`, then `check_mode_rules` and `apply_tick_default` when no help was asked.
quillon::Expected<CommandLine, std::string> read_command_line(std::span<const std::string> args);

}  // namespace quillon_demo
