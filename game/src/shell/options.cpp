/*
 * Turns the command line into a DemoOptions value, a request for help or an error message.
 * Arguments are looked up in one table whose rows hold the function that checks and stores the
 * value. Once the whole line is parsed, the combination of modes is checked, and only then is a
 * default tick count filled in. The first error ends the work and comes back as text; nothing is
 * printed here.
 */
#include "quillon_demo/options.hpp"

#include "quillon_base/utf8.hpp"

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace quillon_demo {

namespace {

// The scene names appear here and again in the --scene message of the table, so a new scene needs
// both texts changed. The default of 120 ticks repeats the number in apply_tick_default.
constexpr std::string_view USAGE =
    "quillon_demo [--headless | --smoke-test | --input-smoke-test | --benchmark] [--scene "
    "sprites|collision|physics|tiles|pathfind|particles|camera|tweens|city|ui|audio|saves|mesh3d] "
    "[--city [--zoom Z] [--props polygons|stamps]] [--msaa 1|2|4|8] [--hot-reload] "
    "[--sprites N] [--bindings user.ron] [--capture frame.png] [--ticks N] [--seed N] "
    "[path/to/mods]\n"
    "Default: 10000 sprites. --scene picks the first of the demo scenes; F1 and the top bar "
    "switch between them at runtime: sprites (definitions, animation, a ChildOf rover tree "
    "— H toggles visibility), city (synthetic 100 km2 vector map; wheel/pinch zoom reaches "
    "street level; --props: ~200k repeated tree silhouettes, as tessellated polygons or as "
    "instanced stamps), ui (widget gallery), audio (buses, music, positional sounds), saves "
    "(slots, autosave), collision (collider outlines, sliding movers, a sensor trigger), "
    "physics (rigid bodies, a box stack, a pendulum, a spring pair), tiles (chunked tile "
    "maps, autotiled walls, tile colliders, a .tmj import), pathfind (nav grid, A* walkers, "
    "route overlay), mesh3d (3D cube on an orbit camera), tweens (click coins for a def "
    "TweenDef bounce+fade; every easing loops on the panel; M toggles reduced motion). "
    "--city is shorthand for --scene city. WASD/arrows: move; RMB drag: pan; LMB drag: "
    "select; wheel/+-: zoom; R/middle: reset; Esc: menu; Q: quit. F2: stats; F4: reduced "
    "motion; M: tween reduced motion; G: language. Space: game pause; 1-5: speed; T: "
    "tactical mode (1-3: speed). Two-finger touch pans/zooms.\n"
    "--pack-web DIR: copy the mods and manifest.txt for the browser build into DIR and "
    "exit.\n"
    "--hot-reload: watch the mods directory and apply edits to defs, textures, fonts, "
    "translations and UI while running. Benchmark: 60 warmup + 300 presented frames, vsync "
    "off. Headless/smoke: 120 real-time fixed ticks by default. Input smoke requires focus "
    "and tests native capture. Capture alone exits after saving.\n"
    "Agent testing: --console-stdio reads console lines from stdin and prints a "
    "JSON result per command to stdout (commands: tick, entities, show, resources, "
    "ui.tree/activate/focus/dismiss, input.key/button/move/click/wheel/text, screenshot, "
    "pause/resume/speed/mode/step, quit); stdin EOF exits. --scenario FILE.ron runs a "
    "declarative test script (waits, input, UI activation, screenshots, expectations) and "
    "exits with the verdict; combine with --headless to run without a window (screenshots "
    "need a renderer).\n";

// The standard unsigned parse: an optional leading '+', then at least one decimal digit
// and nothing else, without overflowing 64 bits.
std::optional<std::uint64_t> parse_u64(std::string_view text) {
    // Only one sign is removed: "+5" gives 5, "++5" fails at the second plus, and a lone "+" is
    // caught as empty on the next line.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // Both builtins return true when the result does not fit. 18446744073709551615 is
        // accepted; with a last digit of 6 the multiplication still fits, but the addition
        // overflows and the text is refused.
        if (__builtin_mul_overflow(value, std::uint64_t{10}, &value) ||
            __builtin_add_overflow(value, static_cast<std::uint64_t>(c - '0'), &value)) {
            return std::nullopt;
        }
    }
    return value;
}

// Decimal floating-point text read straight into f32 (one rounding): an optional sign,
// digits with an optional point and exponent. Infinity, NaN, hexadecimal forms,
// white space and trailing text are refused; so are values beyond the f32 range.
std::optional<float> parse_f32(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    // The sign is taken off by hand because std::from_chars does not accept a leading plus.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // The cast matters, since std::isdigit is undefined for negative char values. A lone "."
    // passes this test and is refused by from_chars below.
    if (digits.empty() || !(std::isdigit(static_cast<unsigned char>(digits.front())) || digits.front() == '.')) {
        return std::nullopt;  // also refuses a second sign and the words inf and nan
    }
    float value = 0.0f;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::general);
    // The end check refuses text that was read only in part: "1.5x" stops at the x, and "0x10"
    // stops after its first zero.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return negative ? -value : value;
}

enum class Arity { Flag, Value };

// One option: its spelling, whether it takes a value, the message when the value is
// missing or refused, whether the value must be UTF-8 text, and what it sets. `set`
// returns false when it refuses the value.
struct OptionEntry {
    std::string_view name;
    Arity arity;
    // Left empty for flags, whose setters cannot refuse.
    std::string_view message;
    // False for the options that take a path, so that file names that are not UTF-8 can still be
    // given.
    bool needs_text;
    bool (*set)(DemoOptions& options, const std::string& value);
};

// The member pointer is a template argument, so each flag gets its own plain function with the
// signature the table needs. The value is ignored.
template <bool DemoOptions::*flag>
bool set_flag(DemoOptions& options, const std::string&) {
    options.*flag = true;
    return true;
}

// Accepts whatever it is given, even an empty string, and does not look at the file system. A
// repeated option replaces the earlier path.
template <std::optional<std::filesystem::path> DemoOptions::*field>
bool set_path(DemoOptions& options, const std::string& value) {
    options.*field = std::filesystem::path(value);
    return true;
}

bool set_scene(DemoOptions& options, const std::string& value) {
    const auto scene = scenes::scene_from_name(value);
    // An unknown name leaves the option as it was and makes the parser report the row's message.
    if (scene) options.scene = scene;
    return scene.has_value();
}

bool set_zoom(DemoOptions& options, const std::string& value) {
    const auto zoom = parse_f32(value);
    // Writing the test as !(x > 0) also refuses NaN, which x <= 0 would let through. Zero and
    // negative numbers fail here.
    if (!zoom || !std::isfinite(*zoom) || !(*zoom > 0.0f)) return false;
    options.zoom = zoom;
    return true;
}

bool set_props(DemoOptions& options, const std::string& value) {
    if (value == "polygons") {
        options.props_mode = static_cast<std::uint8_t>(PropsMode::Polygons);
    } else if (value == "stamps") {
        options.props_mode = static_cast<std::uint8_t>(PropsMode::Stamps);
    } else {
        return false;
    }
    return true;
}

bool set_msaa(DemoOptions& options, const std::string& value) {
    const auto msaa = parse_u64(value);
    // The empty case is tested before the value is read. The values that pass are at most 8, so
    // the narrowing cast below loses nothing.
    if (!msaa || (*msaa != 1 && *msaa != 2 && *msaa != 4 && *msaa != 8)) return false;
    options.msaa = static_cast<std::uint32_t>(*msaa);
    return true;
}

bool set_sprites(DemoOptions& options, const std::string& value) {
    const auto sprites = parse_u64(value);
    // Both bounds are included, and the option's message in the table repeats them.
    if (!sprites || *sprites < 3 || *sprites > 1'000'000) return false;
    options.sprites = *sprites;
    return true;
}

bool set_ticks(DemoOptions& options, const std::string& value) {
    const auto ticks = parse_u64(value);
    // Zero is refused, so a tick count that is present is at least 1; an option not given is an
    // empty optional, not a zero.
    if (!ticks || *ticks == 0) return false;
    options.ticks = ticks;
    return true;
}

bool set_seed(DemoOptions& options, const std::string& value) {
    const auto seed = parse_u64(value);
    if (!seed) return false;
    options.seed = *seed;
    return true;
}

// The array size must equal the number of rows. With a larger size the extra rows would have an
// empty name and a null set, and an empty argument would match them and call through the null
// pointer.
constexpr std::array<OptionEntry, 18> OPTIONS = {{
    {"--headless", Arity::Flag, "", false, set_flag<&DemoOptions::headless>},
    {"--smoke-test", Arity::Flag, "", false, set_flag<&DemoOptions::smoke_test>},
    {"--input-smoke-test", Arity::Flag, "", false, set_flag<&DemoOptions::input_smoke_test>},
    {"--benchmark", Arity::Flag, "", false, set_flag<&DemoOptions::benchmark>},
    {"--scene", Arity::Value,
     "--scene requires sprites, collision, physics, tiles, pathfind, particles, camera, tweens, city, "
     "ui, audio, saves or mesh3d",
     true, set_scene},
    {"--city", Arity::Flag, "", false, set_flag<&DemoOptions::city>},
    {"--zoom", Arity::Value, "--zoom requires a positive number", true, set_zoom},
    {"--props", Arity::Value, "--props requires polygons or stamps", true, set_props},
    {"--msaa", Arity::Value, "--msaa requires 1, 2, 4 or 8", true, set_msaa},
    {"--hot-reload", Arity::Flag, "", false, set_flag<&DemoOptions::hot_reload>},
    {"--sprites", Arity::Value, "--sprites requires an integer 3..1000000", true, set_sprites},
    {"--bindings", Arity::Value, "--bindings requires a RON file path", false, set_path<&DemoOptions::bindings>},
    {"--capture", Arity::Value, "--capture requires a PNG path", false, set_path<&DemoOptions::capture>},
    {"--ticks", Arity::Value, "--ticks requires a positive integer", true, set_ticks},
    {"--seed", Arity::Value, "--seed requires a u64 integer", true, set_seed},
    {"--pack-web", Arity::Value, "--pack-web requires an output directory", false, set_path<&DemoOptions::pack_web>},
    {"--console-stdio", Arity::Flag, "", false, set_flag<&DemoOptions::console_stdio>},
    {"--scenario", Arity::Value, "--scenario requires a RON file path", false, set_path<&DemoOptions::scenario>},
}};

// Compares the whole argument, so "--seed=5" finds nothing and ends as an unknown option. The
// pointer leads into the constant table and stays valid.
const OptionEntry* find_option(std::string_view argument) {
    for (const OptionEntry& option : OPTIONS) {
        if (option.name == argument) return &option;
    }
    return nullptr;
}

}  // namespace

std::string_view usage_text() { return USAGE; }

quillon::Expected<CommandLine, std::string> parse_args(std::span<const std::string> args) {
    DemoOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& argument = args[i];
        // An argument that is not UTF-8 is never an option, even when it begins with '-'.
        const bool text = quillon::is_valid_utf8(argument);
        // Help returns at once and drops the options read so far, but an error in an earlier
        // argument wins. A "--help" that stands where a value is expected is taken as that value.
        if (text && (argument == "-h" || argument == "--help")) return HelpRequested{};
        const OptionEntry* option = text ? find_option(argument) : nullptr;
        if (option != nullptr) {
            if (option->arity == Arity::Flag) {
                option->set(options, argument);
                continue;
            }
            if (i + 1 == args.size()) return quillon::unexpected(std::string(option->message));
            // The next argument is taken as the value even if it looks like an option: "--ticks
            // --seed 5" fails with the message for --ticks, while "--capture --headless" names a
            // file.
            const std::string& value = args[++i];
            if ((option->needs_text && !quillon::is_valid_utf8(value)) || !option->set(options, value)) {
                return quillon::unexpected(std::string(option->message));
            }
            continue;
        }
        // A lone "-" is refused here as well. An empty argument is not, and becomes the mods
        // directory.
        if (text && argument.starts_with('-')) {
            return quillon::unexpected(std::string("unknown option; use --help"));
        }
        if (options.mods_dir) {
            return quillon::unexpected(std::string("expected at most one mods directory"));
        }
        options.mods_dir = std::filesystem::path(argument);
    }
    return options;
}

// The rules are tried in order and the first that applies gives the message. The returned view
// points to a string literal, so it stays valid after the options are gone.
std::optional<std::string_view> check_mode_rules(const DemoOptions& o) {
    if (o.headless && o.smoke_test) {
        return "--smoke-test requires a native window; do not combine it with --headless";
    }
    // A tick count found here was given by the user, because the default is filled in only after
    // these checks.
    if (o.input_smoke_test &&
        (o.headless || o.smoke_test || o.ticks || o.benchmark || o.capture || o.console_stdio || o.scenario)) {
        return "--input-smoke-test runs alone in a focused native window";
    }
    if (o.console_stdio && o.benchmark) return "--console-stdio cannot be benchmarked";
    if (o.scenario && (o.capture || o.benchmark)) {
        return "--scenario cannot combine with --capture or --benchmark";
    }
    if ((o.headless && (o.capture || o.benchmark)) || (o.benchmark && (o.smoke_test || o.ticks))) {
        return "benchmark/capture require a native window; benchmark cannot use --ticks or --smoke-test";
    }
    return std::nullopt;
}

void apply_tick_default(DemoOptions& options) {
    if (options.ticks) return;
    // A plain --headless run gets 120 ticks. With --console-stdio or --scenario it gets no limit,
    // since those have their own way to end, but --smoke-test gets 120 even beside them.
    if (options.smoke_test || (options.headless && !options.console_stdio && !options.scenario)) {
        options.ticks = 120;
    }
}

// A help request passes through unchecked, so "--headless --smoke-test --help" still gives help
// and not the refusal.
quillon::Expected<CommandLine, std::string> read_command_line(std::span<const std::string> args) {
    auto parsed = parse_args(args);
    if (!parsed) return parsed;
    // The pointer leads into parsed itself, so the default set through it is part of what is
    // returned.
    if (auto* options = std::get_if<DemoOptions>(&*parsed)) {
        if (auto refusal = check_mode_rules(*options)) return quillon::unexpected(std::string(*refusal));
        apply_tick_default(*options);
    }
    return parsed;
}

}  // namespace quillon_demo
