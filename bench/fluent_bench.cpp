// Parsing and formatting speed of the Fluent library on a resource shaped like a game's
// translation file: plain texts, placeables, plural selections, terms and attributes.
// The same_messages benchmarks format the messages of peers/fluent_messages.ftl, which
// peers/fluent_bundle.mjs formats with @fluent/bundle for the side-by-side figures
// (target bench_fluent_peer).

#include "quillon_fluent/bundle.hpp"
#include "quillon_fluent/parser.hpp"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>

using namespace quillon_fluent;

namespace {

// Times two stages of the library separately: turning Fluent source into a resource, and turning a
// loaded pattern into text. The source built here feeds the parse benchmark directly and, parsed
// once with 50 groups, fills the bundle that format_message reads; same_messages loads its own
// bundle from a file. Both formatting benchmarks keep their bundle in a function-local static, so
// loading runs once, ahead of the timed loop, and their captures share it. In the template,
// doubled braces come out of fmt as the single braces of a placeable, while {0} becomes the group
// number.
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
        // A new result is built and destroyed in each iteration, so freeing the parsed resource
        // counts towards the time as well.
        ParseResult parsed = parse_resource(source);
        benchmark::DoNotOptimize(parsed.resource.body.data());
    }
    // Total bytes over all iterations give a throughput, which makes the 10-group and 200-group
    // runs comparable although their sources differ in size.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
}
BENCHMARK(parse_game_resource)->Arg(10)->Arg(200);

// The member initialiser creates the English bundle before the constructor body runs, so it is
// ready when the resource is moved in.
struct Loaded {
    Bundle bundle{LanguageIdentifier::parse("en").value()};
    Loaded() {
        ParseResult parsed = parse_resource(game_resource(50));
        bundle.add_resource(std::move(parsed.resource));
    }
};

// The pattern is looked up once before the loop, so only formatting is timed. The id must name a
// message that has a value, because both are dereferenced unchecked; the ids ending in 7 qualify,
// as the groups run from 0 to 49.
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
// A count of 5 matches neither [0] nor the English category one, so the default variant is taken
// and the text is "5 items".
BENCHMARK_CAPTURE(format_message, plural_selection, "items-7", Arguments{{"count", 5}});

// One message (or attribute) of 16 alike (`<name>-0` … `<name>-15`), each looked up by
// its identifier and formatted, as a program asks for its texts; the view and buffer
// form of formatting, which builds no string for a plain text. The label shows what the
// first one formats to, so the peer can check it writes the same.
void same_messages(benchmark::State& state, const char* name, const char* attribute, Arguments arguments) {
    static const Bundle bundle = [] {
        std::ifstream in(QUILLON_FLUENT_PEER_MESSAGES);
        const std::string source{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ParseResult parsed = parse_resource(source);
        // An unreadable file leaves the source empty. Stopping here, and on any parse error, keeps
        // the benchmarks from running on an incomplete set of messages.
        if (source.empty() || !parsed.errors.empty()) std::abort();
        Bundle loaded(LanguageIdentifier::parse("en").value());
        loaded.add_resource(std::move(parsed.resource));
        return loaded;
    }();
    std::array<std::string, 16> ids;
    // The identifiers are composed ahead of the loop, so building these strings is not part of the
    // measured lookup.
    for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = fmt::format("{}-{}", name, i);
    // A null attribute selects the message's own value; otherwise the attributes are searched in
    // order by name. Null comes back when there is no match, and the callers dereference the
    // result, so each registered name needs all 16 entries with that value or attribute.
    const auto pattern_of = [&](const ast::Message& message) -> const ast::Pattern* {
        if (!attribute) return message.value ? &*message.value : nullptr;
        for (const ast::Attribute& candidate : message.attributes)
            if (candidate.id.name == attribute) return &candidate.value;
        return nullptr;
    };
    std::vector<ResolverError> errors;
    std::string buffer;
    std::size_t bytes = 0;
    std::size_t i = 0;
    for (auto _ : state) {
        // The index wraps after 15, so iteration 16 asks for the first identifier again.
        const ast::Message* message = bundle.message(ids[i++ % ids.size()]);
        const std::string_view text = bundle.format_pattern(*pattern_of(*message), &arguments, errors, buffer);
        bytes += text.size();
        benchmark::DoNotOptimize(text.data());
    }
    // Errors gathered over the whole loop are checked once here, which keeps the check out of the
    // timing and reports the first one.
    if (!errors.empty()) state.SkipWithError(errors.front().to_string().c_str());
    state.SetLabel(
        std::string(bundle.format_pattern(*pattern_of(*bundle.message(ids[0])), &arguments, errors, buffer)));
    state.counters["bytes/format"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}
BENCHMARK_CAPTURE(same_messages, plain_message, "menu", nullptr, {});
BENCHMARK_CAPTURE(same_messages, plain_attribute, "menu", "tooltip", {});
BENCHMARK_CAPTURE(same_messages, plain_lines, "help", nullptr, {});
BENCHMARK_CAPTURE(same_messages, term_reference, "title", nullptr, {});
BENCHMARK_CAPTURE(same_messages, text_and_number, "greeting", nullptr, Arguments{{"name", "Ann"}, {"hours", 12}});
BENCHMARK_CAPTURE(same_messages, plural_selection, "items", nullptr, Arguments{{"count", 5}});
BENCHMARK_CAPTURE(same_messages, plain_message_9, "text9", nullptr, {});
BENCHMARK_CAPTURE(same_messages, plain_attribute_9, "text9", "note", {});
BENCHMARK_CAPTURE(same_messages, plain_message_23, "text23", nullptr, {});
BENCHMARK_CAPTURE(same_messages, plain_attribute_23, "text23", "note", {});
BENCHMARK_CAPTURE(same_messages, plain_message_64, "text64", nullptr, {});
BENCHMARK_CAPTURE(same_messages, plain_attribute_64, "text64", "note", {});
BENCHMARK_CAPTURE(same_messages, plain_message_200, "text200", nullptr, {});
BENCHMARK_CAPTURE(same_messages, plain_attribute_200, "text200", "note", {});

}  // namespace
