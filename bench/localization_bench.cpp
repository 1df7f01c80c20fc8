// Lookup costs of Localization::format: a hit in the current locale, a hit two chain
// locales down, a miss that is already recorded, and a message with a plural selection;
// and loading one Fluent file of nearly the largest accepted size.
//
// The same_messages benchmarks ask for the messages of peers/fluent_messages.ftl by key,
// through Localization::format, or through Localization::plain_text for the plain texts of
// 9 to 200 bytes, as the game asks for its texts; peers/fluent_bundle.mjs runs them beside
// @fluent/bundle (target bench_localization_peer). Their counters give the heap allocations
// per text besides the one a returned string may need.

#include "alloc_counter.hpp"

#include "quillon_localization/loading.hpp"
#include "quillon_localization/localization.hpp"

#include <quillon_fluent/parser.hpp>

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

namespace {

using quillon_localization::Localization;

Localization make_localization() {
    Localization l10n("de-AT", "en");
    for (const char* locale : {"de-AT", "en"}) {
        std::string ftl;
        for (int i = 0; i < 500; ++i) ftl += fmt::format("msg{} = Text number {}\n", i, i);
        if (std::string(locale) == "en") {
            ftl += "only-en = English only\n";
            ftl += "items = { $n ->\n    [one] one item\n   *[other] { $n } items\n}\n";
        }
        l10n.bundle(locale, "core").add_resource(quillon_fluent::parse_resource(ftl).resource);
        l10n.loaded_locales.insert(locale);
    }
    return l10n;
}

void BM_FormatCurrentLocale(benchmark::State& state) {
    Localization l10n = make_localization();
    for (auto _ : state) benchmark::DoNotOptimize(l10n.format("core:msg250"));
}
BENCHMARK(BM_FormatCurrentLocale);

void BM_FormatFallback(benchmark::State& state) {
    Localization l10n = make_localization();
    for (auto _ : state) benchmark::DoNotOptimize(l10n.format("core:only-en"));
}
BENCHMARK(BM_FormatFallback);

void BM_FormatRecordedMiss(benchmark::State& state) {
    Localization l10n = make_localization();
    for (auto _ : state) benchmark::DoNotOptimize(l10n.format("core:nowhere.title"));
}
BENCHMARK(BM_FormatRecordedMiss);

void BM_FormatPlural(benchmark::State& state) {
    Localization l10n = make_localization();
    quillon_fluent::Arguments args{{"n", 3}};
    for (auto _ : state) benchmark::DoNotOptimize(l10n.format("core:items", &args));
}
BENCHMARK(BM_FormatPlural);

/// How a same_messages workload asks for its texts.
enum class Ask {
    /// `Localization::format`, which returns the text as a string.
    Format,
    /// `Localization::plain_text`, which returns a view of the stored text.
    PlainText,
};

// The timed loops of same_messages, apart so that instruction counts can take them alone
// (bench/localization_instruction_counts): they ask for the keys' texts in turn.
[[gnu::noinline]] void formats_timed(benchmark::State& state, Localization& l10n,
                                     const std::array<std::string, 16>& keys, const quillon_fluent::Arguments* args) {
    std::size_t i = 0;
    for (auto _ : state) {
        quillon_localization::LocalizedText text = l10n.format(keys[i++ % keys.size()], args);
        benchmark::DoNotOptimize(text.text.data());
    }
}

[[gnu::noinline]] void plain_texts_timed(benchmark::State& state, Localization& l10n,
                                         const std::array<std::string, 16>& keys) {
    std::size_t i = 0;
    for (auto _ : state) {
        const std::optional<std::string_view> text = l10n.plain_text(keys[i++ % keys.size()]);
        benchmark::DoNotOptimize(text->data());
    }
}

/// The text of `key` as `ask` asks for it: none when a plain text was asked for and the
/// key's text is not one.
std::optional<std::string> text_of(Localization& l10n, const std::string& key, const quillon_fluent::Arguments* args,
                                   Ask ask) {
    if (ask == Ask::PlainText) {
        const std::optional<std::string_view> plain = l10n.plain_text(key);
        return plain ? std::optional<std::string>(*plain) : std::nullopt;
    }
    quillon_localization::LocalizedText text = l10n.format(key, args);
    return text.locale ? std::optional<std::string>(std::move(text.text)) : std::nullopt;
}

// The heap allocations per text asked for, counted over rounds of the keys apart from the
// timed loop (which the peer's is compared with uncounted), less the returned texts' own
// storage (a formatted text longer than the string's inline buffer; a view has none).
double allocations_per_format(Localization& l10n, const std::array<std::string, 16>& keys,
                              const quillon_fluent::Arguments* args, Ask ask) {
    constexpr std::size_t ROUNDS = 64;
    const std::size_t inline_capacity = std::string().capacity();
    std::uint64_t own_storage = 0;
    const std::uint64_t before = quillon_bench::allocations();
    for (std::size_t round = 0; round < ROUNDS; ++round) {
        for (const std::string& key : keys) {
            if (ask == Ask::PlainText) {
                benchmark::DoNotOptimize(l10n.plain_text(key)->data());
                continue;
            }
            quillon_localization::LocalizedText text = l10n.format(key, args);
            if (text.text.size() > inline_capacity) ++own_storage;
            benchmark::DoNotOptimize(text.text.data());
        }
    }
    const std::uint64_t allocations = quillon_bench::allocations() - before;
    return static_cast<double>(allocations - own_storage) / static_cast<double>(ROUNDS * keys.size());
}

// One message (or attribute) of 16 alike (`core:<name>-0` … `core:<name>-15`) asked for by
// key with the arguments, in the locale "en" with isolation marks on, like the peer. Each
// key is asked for once before the timed loop (the first number formatted builds its
// formatter). The label shows what the first one gives, so the peer can check it writes
// the same; "allocs/format" counts the allocations per text that the returned text's own
// storage does not explain.
void same_messages(benchmark::State& state, const char* name, const char* attribute,
                   quillon_fluent::Arguments arguments, Ask ask) {
    static Localization l10n = [] {
        std::ifstream in(QUILLON_FLUENT_PEER_MESSAGES);
        const std::string source{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        auto parsed = quillon_fluent::parse_resource(source);
        if (source.empty() || !parsed.errors.empty()) std::abort();
        Localization loaded("en", "en");
        loaded.bundle("en", "core").add_resource(std::move(parsed.resource));
        loaded.loaded_locales.insert("en");
        return loaded;
    }();
    std::array<std::string, 16> keys;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        keys[i] = attribute ? fmt::format("core:{}-{}.{}", name, i, attribute) : fmt::format("core:{}-{}", name, i);
    }
    const quillon_fluent::Arguments* args = arguments.empty() ? nullptr : &arguments;
    for (const std::string& key : keys) {
        if (!text_of(l10n, key, args, ask)) {
            state.SkipWithError(("no text for " + key).c_str());
            return;
        }
    }
    {
        const quillon_bench::PausedCounting paused;
        if (ask == Ask::PlainText) {
            plain_texts_timed(state, l10n, keys);
        } else {
            formats_timed(state, l10n, keys, args);
        }
    }
    state.SetLabel(*text_of(l10n, keys[0], args, ask));
    state.counters["allocs/format"] = allocations_per_format(l10n, keys, args, ask);
}
BENCHMARK_CAPTURE(same_messages, plain_message, "menu", nullptr, {}, Ask::Format);
BENCHMARK_CAPTURE(same_messages, plain_attribute, "menu", "tooltip", {}, Ask::Format);
BENCHMARK_CAPTURE(same_messages, plain_lines, "help", nullptr, {}, Ask::Format);
BENCHMARK_CAPTURE(same_messages, term_reference, "title", nullptr, {}, Ask::Format);
BENCHMARK_CAPTURE(same_messages, text_and_number, "greeting", nullptr,
                  quillon_fluent::Arguments{{"name", "Ann"}, {"hours", 12}}, Ask::Format);
BENCHMARK_CAPTURE(same_messages, plural_selection, "items", nullptr, quillon_fluent::Arguments{{"count", 5}},
                  Ask::Format);
// Plain texts of 9 to 200 bytes through the view, as the engine asks for the texts it draws.
BENCHMARK_CAPTURE(same_messages, plain_message_9, "text9", nullptr, {}, Ask::PlainText);
BENCHMARK_CAPTURE(same_messages, plain_attribute_9, "text9", "note", {}, Ask::PlainText);
BENCHMARK_CAPTURE(same_messages, plain_message_23, "text23", nullptr, {}, Ask::PlainText);
BENCHMARK_CAPTURE(same_messages, plain_attribute_23, "text23", "note", {}, Ask::PlainText);
BENCHMARK_CAPTURE(same_messages, plain_message_64, "text64", nullptr, {}, Ask::PlainText);
BENCHMARK_CAPTURE(same_messages, plain_attribute_64, "text64", "note", {}, Ask::PlainText);
BENCHMARK_CAPTURE(same_messages, plain_message_200, "text200", nullptr, {}, Ask::PlainText);
BENCHMARK_CAPTURE(same_messages, plain_attribute_200, "text200", "note", {}, Ask::PlainText);

// The floor of any format that returns its text as a std::string: a copy of a kept text
// of the given length and nothing else (31 bytes: plain_attribute's text, past the
// string's inline buffer, so the copy allocates and the string frees it).
void returned_text(benchmark::State& state) {
    const quillon_bench::PausedCounting paused;
    const std::string kept(static_cast<std::size_t>(state.range(0)), 'x');
    for (auto _ : state) {
        std::string copy = kept;
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(returned_text)->Arg(31);

/// One Fluent file held in memory at core/locales/en/core/big.ftl.
class OneFileSource final : public quillon_vfs::AssetSource {
public:
    explicit OneFileSource(std::string text) : bytes_(text.begin(), text.end()) {}

    quillon::Expected<quillon_vfs::Bytes, quillon_vfs::VfsError> read(std::string_view path) const override {
        if (path != PATH) return quillon::unexpected(missing(path));
        return bytes_;
    }
    quillon::Expected<std::vector<std::string>, quillon_vfs::VfsError> list(std::string_view prefix) const override {
        if (prefix != "core/locales") return quillon::unexpected(missing(prefix));
        return std::vector<std::string>{std::string(PATH)};
    }

private:
    static constexpr std::string_view PATH = "core/locales/en/core/big.ftl";
    static quillon_vfs::VfsError missing(std::string_view path) {
        return quillon_vfs::VfsError{
            .path = std::string(path), .kind = quillon_vfs::IoErrorKind::NotFound, .message = "not found"};
    }
    quillon_vfs::Bytes bytes_;
};

void BM_LoadLargeFile(benchmark::State& state) {
    std::string ftl;
    while (ftl.size() < quillon_localization::MAX_FLUENT_RESOURCE_BYTES - 64)
        ftl += fmt::format("message-{} = Text {}\n", ftl.size(), ftl.size());
    const OneFileSource source(ftl);
    const std::vector<quillon_localization::LocaleDir> dirs{{"core", "core/locales"}};
    for (auto _ : state) {
        auto loaded = quillon_localization::load_fluent_resources(source, dirs, "en", "en");
        if (!loaded) state.SkipWithError(loaded.error().to_string().c_str());
        benchmark::DoNotOptimize(loaded);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * ftl.size()));
}
BENCHMARK(BM_LoadLargeFile)->Unit(benchmark::kMillisecond);

}  // namespace
