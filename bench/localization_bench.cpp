// Lookup costs of Localization::format: a hit in the current locale, a hit two chain
// locales down, a miss that is already recorded, and a message with a plural selection;
// and loading one Fluent file of nearly the largest accepted size.

#include "quillon_localization/loading.hpp"
#include "quillon_localization/localization.hpp"

#include <quillon_fluent/parser.hpp>

#include <benchmark/benchmark.h>

#include <fmt/format.h>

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
