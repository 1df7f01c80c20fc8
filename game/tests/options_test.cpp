/*
 * Checks how the demo's command line is read, by giving argument lists to two functions:
 * parse_args, which reads the arguments alone, and read_command_line, which also applies the mode
 * rules and the tick default. Either gives back options, a request for help or a refusal message.
 * The helpers options_of and refusal_of unwrap the wanted outcome and record a test failure for
 * another one, so many tests are tables of arguments beside an expected result. Their with_rules
 * flag picks the function, so a table about clashing modes must pass true to see the rules at
 * work.
 */
#include "quillon_demo/options.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using quillon_demo::CommandLine;
using quillon_demo::DemoOptions;
using quillon_demo::HelpRequested;
using quillon_demo::scenes::Scene;
using Args = std::vector<std::string>;

// Brackets keep empty arguments and stray spaces visible in a failure: {"--zoom", " 1"} becomes
// "[--zoom] [ 1] ".
std::string describe(const Args& args) {
    std::string text;
    for (const std::string& arg : args) text += "[" + arg + "] ";
    return text;
}

// The options read from `args`, or a test failure naming the refusal.
DemoOptions options_of(const Args& args, bool with_rules = false) {
    // The two calls must share a result type for this conditional to compile, so both readers have
    // to change together.
    auto parsed = with_rules ? quillon_demo::read_command_line(args) : quillon_demo::parse_args(args);
    if (!parsed) {
        ADD_FAILURE() << describe(args) << "refused: " << parsed.error();
        // ADD_FAILURE records the failure but does not leave the function. Default options are
        // returned so that the caller's loop goes on to its next case.
        return {};
    }
    // A successful result may still be a help request, and std::get below would throw on it. The
    // check turns that into a readable failure.
    if (!std::holds_alternative<DemoOptions>(*parsed)) {
        ADD_FAILURE() << describe(args) << "asked for help";
        return {};
    }
    return std::get<DemoOptions>(*parsed);
}

// The mirror of options_of: the refusal text, or a failure and an empty string when the arguments
// were accepted. The empty string matches none of the expected messages, so the caller's
// comparison fails as well.
std::string refusal_of(const Args& args, bool with_rules = false) {
    auto parsed = with_rules ? quillon_demo::read_command_line(args) : quillon_demo::parse_args(args);
    if (parsed) {
        ADD_FAILURE() << describe(args) << "was accepted";
        return {};
    }
    return parsed.error();
}

TEST(Options, DefaultsBeforeAnyOption) {
    const DemoOptions o = options_of({});
    // This equality shows that reading nothing changes nothing, but it would hold whatever the
    // defaults were. The lines below pin the values themselves.
    EXPECT_EQ(o, DemoOptions{});
    EXPECT_EQ(o.seed, 42u);
    EXPECT_EQ(o.sprites, 10000u);
    EXPECT_EQ(o.msaa, 0u);
    EXPECT_EQ(o.props_mode, 0u);
    // For an optional field such as ticks, false means that no value was given, not that the value
    // is zero.
    EXPECT_FALSE(o.ticks || o.mods_dir || o.capture || o.bindings || o.scenario || o.pack_web || o.zoom || o.scene);
    EXPECT_FALSE(o.headless || o.smoke_test || o.city || o.benchmark || o.input_smoke_test || o.hot_reload ||
                 o.console_stdio);
}

TEST(Options, EveryOptionSetsItsField) {
    struct Case {
        Args args;
        // Edits a default DemoOptions into the expected one. Since whole structs are compared, an
        // option that also disturbed some other field would fail its case.
        std::function<void(DemoOptions&)> expect;
    };
    // The bytes 0xff and 0xfe cannot occur in UTF-8, so a reader that decoded or repaired the text
    // would change this path.
    const std::string raw_path = "caps/\xff\xfe.png";  // paths keep raw bytes
    // Numbers may carry a leading plus or leading zeros: "+8" reads as 8 and "0003" as 3. An
    // option that takes a path swallows the next argument whatever it looks like, so "--capture
    // --help" names a file and asks for no help. The limits are tried from inside: 3 and 1000000
    // sprites, and 18446744073709551615, the largest 64-bit value, for ticks and seed.
    const std::vector<Case> cases = {
        {{"--headless"}, [](DemoOptions& o) { o.headless = true; }},
        {{"--smoke-test"}, [](DemoOptions& o) { o.smoke_test = true; }},
        {{"--input-smoke-test"}, [](DemoOptions& o) { o.input_smoke_test = true; }},
        {{"--benchmark"}, [](DemoOptions& o) { o.benchmark = true; }},
        {{"--city"}, [](DemoOptions& o) { o.city = true; }},
        {{"--hot-reload"}, [](DemoOptions& o) { o.hot_reload = true; }},
        {{"--console-stdio"}, [](DemoOptions& o) { o.console_stdio = true; }},
        {{"--scene", "sprites"}, [](DemoOptions& o) { o.scene = Scene::Sprites; }},
        {{"--scene", "camera"}, [](DemoOptions& o) { o.scene = Scene::Camera; }},
        {{"--scene", "tweens"}, [](DemoOptions& o) { o.scene = Scene::Tweens; }},
        {{"--scene", "mesh3d"}, [](DemoOptions& o) { o.scene = Scene::Mesh3d; }},
        {{"--zoom", "1e-3"}, [](DemoOptions& o) { o.zoom = 0.001f; }},
        {{"--zoom", "+2.5"}, [](DemoOptions& o) { o.zoom = 2.5f; }},
        {{"--zoom", ".5"}, [](DemoOptions& o) { o.zoom = 0.5f; }},
        {{"--zoom", "3E2"}, [](DemoOptions& o) { o.zoom = 300.0f; }},
        {{"--props", "polygons"}, [](DemoOptions& o) { o.props_mode = 1; }},
        {{"--props", "stamps"}, [](DemoOptions& o) { o.props_mode = 2; }},
        {{"--msaa", "1"}, [](DemoOptions& o) { o.msaa = 1; }},
        {{"--msaa", "2"}, [](DemoOptions& o) { o.msaa = 2; }},
        {{"--msaa", "4"}, [](DemoOptions& o) { o.msaa = 4; }},
        {{"--msaa", "+8"}, [](DemoOptions& o) { o.msaa = 8; }},
        {{"--sprites", "3"}, [](DemoOptions& o) { o.sprites = 3; }},
        {{"--sprites", "1000000"}, [](DemoOptions& o) { o.sprites = 1000000; }},
        {{"--sprites", "0003"}, [](DemoOptions& o) { o.sprites = 3; }},
        {{"--ticks", "1"}, [](DemoOptions& o) { o.ticks = 1; }},
        {{"--ticks", "18446744073709551615"},
         [](DemoOptions& o) { o.ticks = std::numeric_limits<std::uint64_t>::max(); }},
        {{"--seed", "+7"}, [](DemoOptions& o) { o.seed = 7; }},
        {{"--seed", "0"}, [](DemoOptions& o) { o.seed = 0; }},
        {{"--seed", "18446744073709551615"},
         [](DemoOptions& o) { o.seed = std::numeric_limits<std::uint64_t>::max(); }},
        {{"--bindings", "user.ron"}, [](DemoOptions& o) { o.bindings = "user.ron"; }},
        {{"--capture", "-frame.png"}, [](DemoOptions& o) { o.capture = "-frame.png"; }},
        {{"--capture", "--help"}, [](DemoOptions& o) { o.capture = "--help"; }},
        {{"--capture", raw_path}, [&](DemoOptions& o) { o.capture = raw_path; }},
        {{"--pack-web", "out/web"}, [](DemoOptions& o) { o.pack_web = "out/web"; }},
        {{"--scenario", "--headless"}, [](DemoOptions& o) { o.scenario = "--headless"; }},
        {{"mods"}, [](DemoOptions& o) { o.mods_dir = "mods"; }},
        {{"--seed", "5", "../my mods"},
         [](DemoOptions& o) {
             // An argument that follows a finished option and its value is positional again, so
             // two fields change here.
             o.seed = 5;
             o.mods_dir = "../my mods";
         }},
        // Not UTF-8: the mods directory, even when it begins with a dash.
        {{"-\xff"}, [](DemoOptions& o) { o.mods_dir = "-\xff"; }},
        {{"--headless\xc0\xaf"}, [](DemoOptions& o) { o.mods_dir = "--headless\xc0\xaf"; }},
    };
    for (const Case& c : cases) {
        // Starts afresh for each case, so that an edit from one row cannot leak into the next.
        DemoOptions expected;
        c.expect(expected);
        EXPECT_EQ(options_of(c.args), expected) << describe(c.args);
    }
    // Path equality works on path elements and would overlook, for instance, a doubled separator.
    // Comparing the native string checks the bytes themselves.
    EXPECT_EQ(options_of({"--capture", raw_path}).capture->native(), raw_path);
}

TEST(Options, EveryRefusalHasItsMessage) {
    // Spelled out in full instead of being built from the scene list, so a new scene must be added
    // here by hand. The test after this one compares the message with USER_ORDER.
    const std::string scene =
        "--scene requires sprites, collision, physics, tiles, pathfind, particles, camera, tweens, city, ui, audio, "
        "saves or mesh3d";
    const std::string zoom = "--zoom requires a positive number";
    const std::string props = "--props requires polygons or stamps";
    const std::string msaa = "--msaa requires 1, 2, 4 or 8";
    const std::string sprites = "--sprites requires an integer 3..1000000";
    const std::string ticks = "--ticks requires a positive integer";
    const std::string seed = "--seed requires a u64 integer";
    const std::string unknown = "unknown option; use --help";
    struct Case {
        Args args;
        std::string message;
    };
    // A missing value gets the same message as a bad one. Several rows sit just past a limit: 1e39
    // is above the largest float, 1e-60 is too small for a float and becomes zero, and
    // 18446744073709551616 is 2^64, one more than a u64 holds. Zero is refused for ticks, though
    // the seed accepts it. Other rows hold forms that common number readers let through, such as a
    // leading space, trailing letters or hexadecimal.
    const std::vector<Case> cases = {
        {{"--scene"}, scene},
        {{"--scene", "Sprites"}, scene},
        {{"--scene", ""}, scene},
        {{"--scene", "city "}, scene},
        {{"--scene", "\xffsprites"}, scene},
        {{"--zoom"}, zoom},
        {{"--zoom", "0"}, zoom},
        {{"--zoom", "-0"}, zoom},
        {{"--zoom", "-1"}, zoom},
        {{"--zoom", "inf"}, zoom},
        {{"--zoom", "nan"}, zoom},
        {{"--zoom", "1e39"}, zoom},
        {{"--zoom", "1e-60"}, zoom},
        {{"--zoom", ""}, zoom},
        {{"--zoom", " 1"}, zoom},
        {{"--zoom", "1x"}, zoom},
        {{"--zoom", "0x1p3"}, zoom},
        {{"--zoom", "+-1"}, zoom},
        {{"--zoom", "2\xff"}, zoom},
        {{"--props"}, props},
        {{"--props", "Polygons"}, props},
        {{"--props", "trees"}, props},
        {{"--props", "stamps\xff"}, props},
        {{"--msaa"}, msaa},
        {{"--msaa", "0"}, msaa},
        {{"--msaa", "3"}, msaa},
        {{"--msaa", "16"}, msaa},
        {{"--msaa", "4294967300"}, msaa},  // 4 modulo 2^32
        {{"--msaa", "4\xff"}, msaa},
        {{"--sprites"}, sprites},
        {{"--sprites", "2"}, sprites},
        {{"--sprites", "1000001"}, sprites},
        {{"--sprites", "-5"}, sprites},
        {{"--sprites", "1e4"}, sprites},
        {{"--sprites", "\xff"}, sprites},
        {{"--ticks"}, ticks},
        {{"--ticks", "0"}, ticks},
        {{"--ticks", "-1"}, ticks},
        {{"--ticks", "+"}, ticks},
        {{"--ticks", "18446744073709551616"}, ticks},
        {{"--ticks", "5\xff"}, ticks},
        {{"--seed"}, seed},
        {{"--seed", "-1"}, seed},
        {{"--seed", ""}, seed},
        {{"--seed", "+"}, seed},
        {{"--seed", "-"}, seed},
        {{"--seed", "++7"}, seed},
        {{"--seed", " 7"}, seed},
        {{"--seed", "7 "}, seed},
        {{"--seed", "0x10"}, seed},
        {{"--seed", "18446744073709551616"}, seed},
        {{"--seed", "99999999999999999999"}, seed},
        {{"--seed", "\xef\xbc\x97"}, seed},  // a full-width digit seven
        {{"--seed", "7\xff"}, seed},
        {{"--bindings"}, "--bindings requires a RON file path"},
        {{"--capture"}, "--capture requires a PNG path"},
        {{"--pack-web"}, "--pack-web requires an output directory"},
        {{"--scenario"}, "--scenario requires a RON file path"},
        {{"--Headless"}, unknown},
        {{"-"}, unknown},
        {{"--"}, unknown},
        {{"-x"}, unknown},
        {{"--seed=7"}, unknown},
        {{"--help=yes"}, unknown},
        {{"mods", "more"}, "expected at most one mods directory"},
        {{"\xff", "\xfe"}, "expected at most one mods directory"},
    };
    // Read without the mode rules, so a message here can come only from reading the arguments.
    for (const Case& c : cases) EXPECT_EQ(refusal_of(c.args), c.message) << describe(c.args);
}

// The refusal of a scene name lists every scene, in the order the scenes are cycled.
TEST(Options, TheSceneRefusalNamesEverySceneInOrder) {
    // Any name that is no scene would do; it is there to obtain the list.
    const std::string message = refusal_of({"--scene", "nowhere"});
    std::size_t after = 0;
    for (const Scene scene : quillon_demo::scenes::USER_ORDER) {
        const std::string_view name = quillon_demo::scenes::scene_name(scene);
        // The leading space stops a short name from matching inside a word, as "ui" would inside
        // "requires". Searching from `after` checks the order as well as the presence.
        const std::size_t at = message.find(" " + std::string(name), after);
        // Must stop the test: going on with npos would make the next starting position
        // meaningless.
        ASSERT_NE(at, std::string::npos) << name << " missing after position " << after << " of: " << message;
        // Moves past the space and the name. If "sprites" is found with its space at 16, the next
        // search starts at 16 + 7 + 1 = 24, on the comma behind it.
        after = at + name.size() + 1;
    }
}

TEST(Options, TheFirstRefusalWins) {
    struct Case {
        Args args;
        std::string message;
    };
    // Rows come in pairs with the same mistakes in swapped order, which shows that arguments are
    // judged from left to right. A refusal also beats a help request standing after it, as in "-
    // -h".
    const std::vector<Case> cases = {
        {{"--seed", "x", "--msaa", "3"}, "--seed requires a u64 integer"},
        {{"--msaa", "3", "--seed", "x"}, "--msaa requires 1, 2, 4 or 8"},
        {{"--bogus", "a", "b"}, "unknown option; use --help"},
        {{"a", "b", "--bogus"}, "expected at most one mods directory"},
        {{"--seed", "x", "--help"}, "--seed requires a u64 integer"},
        {{"-", "-h"}, "unknown option; use --help"},
        // A refused argument ends the reading before the mode rules are looked at.
        {{"--headless", "--smoke-test", "--ticks", "0"}, "--ticks requires a positive integer"},
    };
    // The mode rules must be switched on here; without them the last row would say nothing about
    // which refusal comes first.
    for (const Case& c : cases) EXPECT_EQ(refusal_of(c.args, true), c.message) << describe(c.args);
}

TEST(Options, HelpEndsTheReadingAtOnce) {
    // Help wins over whatever follows it, even over arguments that would be refused, such as a
    // second "--seed x". What stands before it has to be readable.
    const std::vector<Args> cases = {
        {"--help"},
        {"-h"},
        {"--headless", "--help"},
        {"--help", "--bogus", "a", "b"},
        {"--seed", "7", "-h", "--seed", "x"},
        {"--headless", "--smoke-test", "--help"},  // before any mode rule
    };
    for (const Args& args : cases) {
        auto parsed = quillon_demo::read_command_line(args);
        // The error text is evaluated only if the assertion fails. The assertion must end the test
        // then, because the next line dereferences the result.
        ASSERT_TRUE(parsed) << describe(args) << parsed.error();
        EXPECT_TRUE(std::holds_alternative<HelpRequested>(*parsed)) << describe(args);
    }
}

TEST(Options, GivenTwiceAnOptionKeepsItsLastValue) {
    // Both values of a pair differ from the default and from each other where it matters, so
    // keeping the first one would show. The pairs are interleaved, so a repeated option must also
    // leave the others alone. Repeating a plain flag is harmless.
    const DemoOptions o =
        options_of({"--seed",  "1",      "--scene",   "ui",    "--capture",  "a.png",     "--zoom",  "2",
                    "--props", "stamps", "--msaa",    "2",     "--sprites",  "5",         "--seed",  "2",
                    "--scene", "audio",  "--capture", "b.png", "--zoom",     "3",         "--props", "polygons",
                    "--msaa",  "8",      "--sprites", "6",     "--headless", "--headless"});
    EXPECT_EQ(o.seed, 2u);
    EXPECT_EQ(o.scene, Scene::Audio);
    EXPECT_EQ(o.capture, std::filesystem::path("b.png"));
    EXPECT_EQ(o.zoom, 3.0f);
    // "polygons" replaces the earlier "stamps", so the mode goes from 2 back to 1.
    EXPECT_EQ(o.props_mode, 1u);
    EXPECT_EQ(o.msaa, 8u);
    EXPECT_EQ(o.sprites, 6u);
    EXPECT_TRUE(o.headless);
}

TEST(Options, ModeRulesApplyInTheirOrder) {
    const std::string rule1 = "--smoke-test requires a native window; do not combine it with --headless";
    const std::string rule2 = "--input-smoke-test runs alone in a focused native window";
    const std::string rule3 = "--console-stdio cannot be benchmarked";
    const std::string rule4 = "--scenario cannot combine with --capture or --benchmark";
    const std::string rule5 = "benchmark/capture require a native window; benchmark cannot use --ticks or --smoke-test";
    struct Case {
        Args args;
        std::string message;
    };
    // Rows that break several rules at once fix the order of the checks. The second row breaks
    // rules 1, 2 and 5 and must report rule 1; console, benchmark, scenario and headless together
    // break rules 3, 4 and 5 and must report rule 3. Moving a check in the reader changes these
    // answers.
    const std::vector<Case> cases = {
        {{"--headless", "--smoke-test"}, rule1},
        {{"--headless", "--smoke-test", "--input-smoke-test", "--benchmark", "--capture", "c.png"}, rule1},
        {{"--input-smoke-test", "--headless"}, rule2},
        {{"--input-smoke-test", "--smoke-test"}, rule2},
        {{"--input-smoke-test", "--ticks", "5"}, rule2},
        {{"--input-smoke-test", "--benchmark", "--console-stdio"}, rule2},
        {{"--input-smoke-test", "--capture", "c.png"}, rule2},
        {{"--input-smoke-test", "--console-stdio"}, rule2},
        {{"--input-smoke-test", "--scenario", "s.ron"}, rule2},
        {{"--console-stdio", "--benchmark"}, rule3},
        {{"--console-stdio", "--benchmark", "--scenario", "s.ron", "--headless"}, rule3},
        {{"--scenario", "s.ron", "--capture", "c.png"}, rule4},
        {{"--scenario", "s.ron", "--benchmark", "--headless"}, rule4},
        {{"--headless", "--capture", "c.png"}, rule5},
        {{"--headless", "--benchmark"}, rule5},
        {{"--benchmark", "--smoke-test"}, rule5},
        {{"--benchmark", "--ticks", "5"}, rule5},
    };
    for (const Case& c : cases) EXPECT_EQ(refusal_of(c.args, true), c.message) << describe(c.args);
}

TEST(Options, CombinationsThatNoRuleRefuses) {
    // Near misses of the rules above: a capture may join a benchmark or a smoke test, and a
    // scenario may run headless, since the rules forbid other pairs.
    const std::vector<Args> cases = {
        {"--input-smoke-test", "--hot-reload", "--seed", "3", "--msaa", "4", "--city", "--zoom", "2", "--props",
         "stamps", "--sprites", "10", "--bindings", "b.ron", "--pack-web", "out"},
        {"--benchmark", "--capture", "c.png", "--city"},
        {"--smoke-test", "--capture", "c.png", "--console-stdio"},
        {"--headless", "--console-stdio", "--scenario", "s.ron", "--ticks", "9"},
        {"--zoom", "2", "--props", "polygons"},  // without --city
        {"--pack-web", "out", "--headless", "--scenario", "s.ron"},
    };
    // The options are not looked at; options_of itself records a failure if the arguments are
    // refused.
    for (const Args& args : cases) options_of(args, true);
}

TEST(Options, TickDefaultFollowsTheRunMode) {
    struct Case {
        Args args;
        // No value means that the tick count stays unset, which is a different result from zero.
        std::optional<std::uint64_t> ticks;
    };
    // Headless and smoke-test runs get 120 ticks unless a count is given. Console input or a
    // scenario removes that default from a headless run, but a smoke test keeps its 120 even with
    // the console. The other modes shown get no default.
    const std::vector<Case> cases = {
        {{}, std::nullopt},
        {{"--headless"}, 120},
        {{"--smoke-test"}, 120},
        {{"--smoke-test", "--console-stdio"}, 120},
        {{"--headless", "--ticks", "5"}, 5},
        {{"--smoke-test", "--ticks", "7"}, 7},
        {{"--headless", "--console-stdio"}, std::nullopt},
        {{"--headless", "--scenario", "s.ron"}, std::nullopt},
        {{"--benchmark"}, std::nullopt},
        {{"--input-smoke-test"}, std::nullopt},
        {{"--capture", "c.png"}, std::nullopt},
        {{"--console-stdio", "--ticks", "3"}, 3},
    };
    for (const Case& c : cases) EXPECT_EQ(options_of(c.args, true).ticks, c.ticks) << describe(c.args);
    // Reading alone leaves the default to the mode rules.
    EXPECT_EQ(options_of({"--headless"}).ticks, std::nullopt);
}

TEST(Options, UsageTextIsFiveLines) {
    const std::string_view usage = quillon_demo::usage_text();
    // Calling back() on an empty view is undefined, so the test must stop here if there is no
    // text.
    ASSERT_FALSE(usage.empty());
    EXPECT_EQ(usage.back(), '\n');
    // Counts line ends, which equals the number of lines because the text was just seen to end
    // with one.
    EXPECT_EQ(std::count(usage.begin(), usage.end(), '\n'), 5);
    EXPECT_TRUE(usage.starts_with("quillon_demo [--headless | --smoke-test | --input-smoke-test | --benchmark] "));
    // The bytes beyond ASCII are written as escapes, so the check does not depend on how the
    // compiler reads this source.
    EXPECT_NE(usage.find("a ChildOf rover tree \xe2\x80\x94 H toggles visibility"), std::string_view::npos);
    // The line breaks on both sides demand that this sentence fills a line of its own, with
    // nothing before or after it.
    EXPECT_NE(usage.find("\n--pack-web DIR: copy the mods and manifest.txt for the browser build into DIR and exit.\n"),
              std::string_view::npos);
}

}  // namespace
