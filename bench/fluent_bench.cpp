// Parsing and formatting speed of the Fluent library on a resource shaped like a game's
// translation file: plain texts, placeables, plural selections, terms and attributes.

#include "quillon_fluent/bundle.hpp"
#include "quillon_fluent/parser.hpp"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

using namespace quillon_fluent;

namespace {

std::string game_resource(int groups) {
    std::string source = "-brand = Quillon\n    .gender = neuter\n";
    for (int i = 0; i < groups; ++i) {
        source += fmt::format(
            "## Screen {0}\n"
            "menu-{0}-title = Main menu of {{ -brand }}\n"
            "    .tooltip = Opens the menu\n"
            "greeting-{0} = Welcome back, {{ $name }}! You have played {{ $hours }} hours.\n"
            "items-{0} = {{ $count ->\n"
            "    [0] No items\n"
            "    [one] One item\n"
            "   *[other] {{ $count }} items\n"
            "}}\n"
            "long-{0} =\n"
            "    A longer description that spans\n"
            "    several lines of text, as help pages do.\n",
            i);
    }
    return source;
}

void parse_game_resource(benchmark::State& state) {
    const std::string source = game_resource(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        ParseResult parsed = parse_resource(source);
        benchmark::DoNotOptimize(parsed.resource.body.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
}
BENCHMARK(parse_game_resource)->Arg(10)->Arg(200);

struct Loaded {
    Bundle bundle{LanguageIdentifier::parse("en").value()};
    Loaded() {
        ParseResult parsed = parse_resource(game_resource(50));
        bundle.add_resource(std::move(parsed.resource));
    }
};

void format_message(benchmark::State& state, const char* id, Arguments arguments) {
    static const Loaded loaded;
    const ast::Pattern& pattern = *loaded.bundle.message(id)->value;
    std::vector<ResolverError> errors;
    for (auto _ : state) {
        std::string text = loaded.bundle.format_pattern(pattern, &arguments, errors);
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK_CAPTURE(format_message, plain_text, "long-7", {});
BENCHMARK_CAPTURE(format_message, term_reference, "menu-7-title", {});
BENCHMARK_CAPTURE(format_message, text_and_number, "greeting-7", Arguments{{"name", "Ann"}, {"hours", 12}});
BENCHMARK_CAPTURE(format_message, plural_selection, "items-7", Arguments{{"count", 5}});

}  // namespace
