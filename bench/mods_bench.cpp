// Reading a typical manifest, and ordering a few hundred mods held in memory.

#include "quillon_mods/manifest.hpp"
#include "quillon_mods/ordering.hpp"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <map>

namespace {

using namespace quillon_mods;

// The plain keys must stand before the first `[table]` header, since TOML gives every key after a
// header to that table.
constexpr std::string_view MANIFEST =
    "id = \"extras\"\n"
    "version = \"1.2.3\"\n"
    "load_after = [\"music\", \"maps\"]\n"
    "script_api = \"1\"\n"
    "[dependencies]\ncore = \"^1.0\"\nui = \">=0.4, <0.6\"\n"
    "[conflicts]\noldlib = \"<2\"\n"
    "[permissions]\nrequest = [\"ui\", \"events.emit\", \"world.read\"]\n";

void BM_ReadManifest(benchmark::State& state) {
    // Made once outside the loop, so only reading the manifest is timed.
    const auto at = manifest::SourceLocation::synthetic("extras", "extras/mod.toml");
    for (auto _ : state) benchmark::DoNotOptimize(manifest::read_mod_manifest(MANIFEST, at));
}
BENCHMARK(BM_ReadManifest);

/// Files held in memory, listed and read like a mods directory.
class MemorySource final : public quillon_vfs::AssetSource {
public:
    quillon::Expected<quillon_vfs::Bytes, quillon_vfs::VfsError> read(std::string_view path) const override {
        const auto found = files.find(path);
        if (found == files.end()) {
            return quillon::unexpected(
                quillon_vfs::VfsError::with_message(path, quillon_vfs::IoErrorKind::NotFound, "not found"));
        }
        return quillon_vfs::Bytes(found->second.begin(), found->second.end());
    }
    quillon::Expected<std::vector<std::string>, quillon_vfs::VfsError> list(std::string_view prefix) const override {
        std::vector<std::string> names;
        // The added slash keeps the match to whole directory names: `mod0001` becomes `mod0001/`
        // and can't match `mod00010/mod.toml`. An empty prefix lists everything.
        const std::string below = prefix.empty() ? "" : std::string(prefix) + "/";
        // The map is sorted, so all paths below the prefix lie side by side and the walk can stop
        // at the first that differs. Full paths at any depth are returned.
        for (auto it = files.lower_bound(below); it != files.end() && it->first.starts_with(below); ++it) {
            names.push_back(it->first);
        }
        return names;
    }
    std::map<std::string, std::string, std::less<>> files;
};

// Each mod depends on the one before it and loads after the one at half its number: mod 5 needs
// `mod0004` and follows `mod0002`. Mod 0 has neither, so the chain has a start and no cycle.
void BM_DiscoverChainOfMods(benchmark::State& state) {
    auto source = std::make_shared<MemorySource>();
    const int count = static_cast<int>(state.range(0));
    for (int i = 0; i < count; ++i) {
        std::string text = fmt::format("id = \"mod{:04}\"\nversion = \"1.0.{}\"\n", i, i);
        if (i > 0)
            text += fmt::format("load_after = [\"mod{:04}\"]\n[dependencies]\nmod{:04} = \"^1\"\n", i / 2, i - 1);
        source->files.emplace(fmt::format("mod{:04}/mod.toml", i), text);
        for (int f = 0; f < 10; ++f) {
            source->files.emplace(fmt::format("mod{:04}/assets/shared/file{}.png", i, f), "x");
        }
    }
    // Run once untimed, so a failure is reported here; the timed loop doesn't look at its results.
    if (auto checked = ordering::discover_mods(source); !checked) {
        state.SkipWithError(checked.error().to_string().c_str());
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(ordering::discover_mods(source));
    state.SetItemsProcessed(state.iterations() * count);
}
// Each count is four times the last, which shows how the time grows with the length of the chain.
BENCHMARK(BM_DiscoverChainOfMods)->Arg(25)->Arg(100)->Arg(400)->Arg(1600);

}  // namespace
