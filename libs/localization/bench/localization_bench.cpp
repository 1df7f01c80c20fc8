// Lookup costs of Localization::format: a hit in the current locale, a hit two chain
// locales down, a miss that is already recorded, and a message with a plural selection.

#include "quillon_localization/localization.hpp"

#include <quillon_fluent/parser.hpp>

#include <benchmark/benchmark.h>

#include <fmt/format.h>

namespace {

using quillon_localization::Localization;

// Both locales get msg0 to msg499, but only-en and items exist in en alone, behind de-AT and the
// bundleless de.
Localization make_localization() {
    Localization l10n("de-AT", "en");
    for (const char* locale : {"de-AT", "en"}) {
        std::string ftl;
        for (int i = 0; i < 500; ++i) ftl += fmt::format("msg{} = Text number {}\n", i, i);
        if (std::string(locale) == "en") {
            ftl += "only-en = English only\n";
            ftl += "items = { $n ->\n    [one] one item\n   *[other] { $n } items\n}\n";
        }
        auto& by_space = l10n.bundles[locale];
        auto bundle =
            by_space.emplace("core", quillon_fluent::Bundle(quillon_fluent::LanguageIdentifier::parse(locale).value()));
        bundle.first->second.add_resource(quillon_fluent::parse_resource(ftl).resource);
        l10n.loaded_locales.insert(locale);
    }
    return l10n;
}

void BM_FormatCurrentLocale(benchmark::State& state) {
    Localization l10n = make_localization();
    // The first pass keeps this plain text from the first chain locale; later passes cost a hashed
    // search and a copy.
    for (auto _ : state) benchmark::DoNotOptimize(l10n.format("core:msg250"));
}
BENCHMARK(BM_FormatCurrentLocale);

void BM_FormatFallback(benchmark::State& state) {
    Localization l10n = make_localization();
    // Text found below the first chain locale is not kept, so each pass walks the chain and offers
    // its two misses to the report again.
    for (auto _ : state) benchmark::DoNotOptimize(l10n.format("core:only-en"));
}
BENCHMARK(BM_FormatFallback);

void BM_FormatRecordedMiss(benchmark::State& state) {
    Localization l10n = make_localization();
    // The first pass records one miss per chain locale; later passes build the same entries, which
    // the set already holds.
    for (auto _ : state) benchmark::DoNotOptimize(l10n.format("core:nowhere.title"));
}
BENCHMARK(BM_FormatRecordedMiss);

void BM_FormatPlural(benchmark::State& state) {
    Localization l10n = make_localization();
    // With n at 3 the one variant does not match, so the default variant is formatted.
    quillon_fluent::Arguments args{{"n", 3}};
    for (auto _ : state) benchmark::DoNotOptimize(l10n.format("core:items", &args));
}
BENCHMARK(BM_FormatPlural);

}  // namespace
