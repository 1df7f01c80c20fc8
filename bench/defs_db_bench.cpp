// Building the definition database: 10,000 definitions in 100 mods (one definition per
// file, 100 files per mod) with 1,000 patch documents, each patching a definition of
// another mod, so that patches overlap and conflicts are recorded.
//
// Every definition carries a scene and a curve, every fifth one a parent, every tenth a
// formula that uses the formula of the definition before it, and every twentieth a child
// list. The build runs once over an in-memory file source (the build alone) and once over
// a directory of real files (reading included).
#include "quillon_defs/data.hpp"
#include "quillon_defs/database.hpp"
#include "quillon_defs/expression.hpp"
#include "quillon_defs/registry.hpp"
#include "quillon_defs/scene.hpp"
#include "quillon_defs/values/curve.hpp"

#include <quillon_vfs/dir_source.hpp>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace {

using namespace quillon_defs;

// Times whole builds of a definition database from generated text. tree() makes that text once, as
// a map from path to contents plus the folders of each mod, and both benchmarks start from that
// same copy. Each benchmark first puts the files behind an AssetSource, one in a map and the other
// in a temporary directory, then hands it to run_build, which holds the timed loop. The paths, ids
// and component names in the text have to agree with the folder lists and with the names
// registered in engine_registry().
constexpr int MOD_COUNT = 100;
constexpr int DEFS_PER_MOD = 100;
constexpr int PATCH_COUNT = 1000;

// A file source over texts in memory.
class MemorySource final : public quillon_vfs::AssetSource {
public:
    // Sorted order is what list() relies on; the transparent comparator lets read() look up a
    // string_view without building a string first.
    std::map<std::string, std::string, std::less<>> files;

    quillon::Expected<quillon_vfs::Bytes, quillon_vfs::VfsError> read(std::string_view path) const override {
        const auto found = files.find(path);
        if (found == files.end()) {
            return quillon::unexpected(
                quillon_vfs::VfsError::with_message(path, quillon_vfs::IoErrorKind::NotFound, "not found"));
        }
        // Copies the text on each read, so that copy is part of the in-memory timing.
        return quillon_vfs::Bytes(found->second.begin(), found->second.end());
    }

    quillon::Expected<std::vector<std::string>, quillon_vfs::VfsError> list(std::string_view prefix) const override {
        std::vector<std::string> paths;
        // The slash keeps similarly named folders out: for "mod001/defs", a key such as
        // "mod001/defs_old/a.ron" does not match.
        const std::string folder = std::string(prefix) + "/";
        // Keys that share a prefix stand together in a sorted map, so the walk can stop at the
        // first key outside the folder. Files in deeper folders are included, and the paths come
        // out in ascending order.
        for (auto it = files.lower_bound(folder); it != files.end() && it->first.starts_with(folder); ++it) {
            paths.push_back(it->first);
        }
        // The map holds no directories, so an empty folder cannot be told from an absent one; both
        // are reported as NotFound.
        if (paths.empty()) {
            return quillon::unexpected(
                quillon_vfs::VfsError::with_message(prefix, quillon_vfs::IoErrorKind::NotFound, "not found"));
        }
        return paths;
    }
};

std::string mod_name(int mod) { return fmt::format("mod{:03}", mod); }
// def_id(7, 7) gives "mod007:thing007". References and patch targets are built here too, so they
// match the ids by construction.
std::string def_id(int mod, int def) { return fmt::format("{}:thing{:03}", mod_name(mod), def); }

// The optional parts depend on `def` alone, and references stay inside the mod. For example,
// thing009 gets thing008 as its parent and a curve formula, thing010 gets a formula that uses
// thing009's, and thing020 gets such a formula as well as the children thing021 and thing022.
std::string definition(int mod, int def) {
    std::string text = fmt::format("ParsedDef(\n    id: \"{}\",\n", def_id(mod, def));
    // The parent has def % 5 == 3 and so no parent of its own: inheritance is one level deep.
    if (def % 5 == 4) text += fmt::format("    parent: Some(\"{}\"),\n", def_id(mod, def - 1));
    // Appended without fmt::format, where a lone brace would have to be doubled.
    text += "    components: {\n";
    text += fmt::format(
        "        \"SceneDef\": SceneDef(entities: [\"{0}\", \"{0}\"], music: Some(\"song{1}\"), music_fade: 0.5,\n"
        "            input_contexts: [(name: \"gameplay\"), (name: \"menu\", modal: true)]),\n",
        def_id(mod, def), def);
    text += fmt::format(
        "        \"CurveDef\": CurveDef(points: [(x: 0, y: {}), (x: 1, y: 2), (x: 2, y: 4), (x: 3, y: 8)]),\n", def);
    if (def % 10 == 9) {
        text += fmt::format(
            "        \"FormulaDef\": FormulaDef(expression: Add([Variable(\"level\"), Constant(2), "
            "Curve(curve: \"{}\", input: Variable(\"x\"))])),\n",
            def_id(mod, def));
    }
    // thing000 is left out because it has no predecessor to refer to.
    if (def % 10 == 0 && def > 0) {
        text += fmt::format("        \"FormulaDef\": (expression: Multiply([Formula(\"{}\"), Constant(3)])),\n",
                            def_id(mod, def - 1));
    }
    text += "    },\n";
    // The last match is thing080, whose children 81 and 82 still exist; another DEFS_PER_MOD could
    // make these ids run past the end.
    if (def % 20 == 0)
        text += fmt::format("    children: [\"{}\", \"{}\"],\n", def_id(mod, def + 1), def_id(mod, def + 2));
    return text + ")\n";
}

// The set value and the added entity carry the patch number, so two patches of one definition
// differ there, while the merged fields are the same in each patch. The paths need a CurveDef and
// a SceneDef in the target, which definition() writes for every `def`.
std::string patch_document(int patch, int target_mod, int target_def) {
    return fmt::format(
        "PatchDocument(\n    target: \"{}\",\n    operations: [\n"
        "        set(path: \"/components/CurveDef/points/1/y\", value: {}),\n"
        "        merge(path: \"/components/SceneDef\", value: (music_fade: 1.5, pauses_below: true)),\n"
        "        add(path: \"/components/SceneDef/entities/-\", value: \"extra{}\"),\n"
        "    ],\n)\n",
        def_id(target_mod, target_def), patch, patch);
}

struct Tree {
    std::map<std::string, std::string> files;
    std::vector<database::ModFolder> def_folders;
    std::vector<database::ModFolder> patch_folders;
};

const Tree& tree() {
    // Generated on the first call and kept until the program ends, so callers may hold the
    // reference.
    static const Tree generated = [] {
        Tree t;
        for (int mod = 0; mod < MOD_COUNT; ++mod) {
            const std::string name = mod_name(mod);
            t.def_folders.push_back({name, name + "/defs"});
            t.patch_folders.push_back({name, name + "/patches"});
            for (int def = 0; def < DEFS_PER_MOD; ++def) {
                // The path must begin with the folder pushed above, or listing that folder would
                // not find the file.
                t.files.emplace(fmt::format("{}/defs/thing{:03}.ron", name, def), definition(mod, def));
            }
        }
        // Patches of mod m target the definitions of mod m + 1; one patch in fifty aims at
        // the one definition mod007:thing007, which many mods then patch in turn.
        for (int patch = 0; patch < PATCH_COUNT; ++patch) {
            const int mod = patch % MOD_COUNT;
            const int target_mod = (mod + 1) % MOD_COUNT;
            const bool hot = patch % 50 == 0;
            // Patch 234 belongs to mod034 and targets mod035:thing018, since 234 / 100 * 9 is 18.
            // Outside the hot patches, each patch gets a definition of its own: the ten rounds
            // over the mods step through 0, 9, 18 up to 81, which never meets the hot 7.
            const int target_def = hot ? 7 : (patch / MOD_COUNT) * 9 % DEFS_PER_MOD;
            t.files.emplace(fmt::format("{}/patches/p{:04}.ron", mod_name(mod), patch),
                            patch_document(patch, hot ? 7 : target_mod, target_def));
        }
        return t;
    }();
    return generated;
}

registry::ComponentRegistry engine_registry() {
    registry::ComponentRegistry registry;
    // A failed registration ends the program, so no timing is taken with an incomplete registry.
    const auto check = [](const quillon::Expected<void, std::string>& done) {
        if (!done) std::abort();
    };
    check(registry::register_def_type<values::CurveDef>(registry, "CurveDef"));
    check(registry::register_def_type<expression::FormulaDef>(registry, "FormulaDef"));
    check(registry::declare_graph<expression::FormulaDef>(registry, "formulas", expression::formula_graph_edges));
    check(registry::register_def_type<data::WeightedTableDef>(registry, "WeightedTableDef"));
    check(registry::register_def_type<scene::SceneDef>(registry, "SceneDef"));
    return registry;
}

void run_build(benchmark::State& state, const quillon_vfs::AssetSource& source) {
    // Fetched before the loop, so that generating the text is never timed.
    const Tree& t = tree();
    std::size_t conflicts = 0;
    for (auto _ : state) {
        // The registry is made anew for each build, so its registrations are timed along with the
        // build, as is the destruction of the result at the end of the pass.
        auto built = database::build_def_database(source, t.def_folders, t.patch_folders, engine_registry());
        if (!built) {
            state.SkipWithError(built.error().front().to_string().c_str());
            return;
        }
        // Overwritten by each build; the counter shows the last one's conflicts, not a total.
        conflicts = built->conflicts.size();
        benchmark::DoNotOptimize(built->defs.data());
    }
    state.counters["defs"] = MOD_COUNT * DEFS_PER_MOD;
    state.counters["patches"] = PATCH_COUNT;
    state.counters["conflicts"] = static_cast<double>(conflicts);
}

void BM_BuildFromMemory(benchmark::State& state) {
    MemorySource source;
    for (const auto& [path, text] : tree().files) source.files.emplace(path, text);
    run_build(state, source);
}
BENCHMARK(BM_BuildFromMemory)->Unit(benchmark::kMillisecond);

void BM_BuildFromFiles(benchmark::State& state) {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillon-defs-bench-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs the writable buffer, and `pattern`
    // is the real path only after this call.
    if (::mkdtemp(pattern.data()) == nullptr) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    const std::filesystem::path root = pattern;
    for (const auto& [path, text] : tree().files) {
        const std::filesystem::path file = root / path;
        std::filesystem::create_directories(file.parent_path());
        // The temporary stream is closed at the end of the statement, so each file is fully
        // written before the build reads it.
        std::ofstream(file, std::ios::binary) << text;
    }
    auto source = quillon_vfs::DirSource::create(root);
    if (source) run_build(state, **source);
    // Reached after a failed build too, because run_build reports the error through `state` and
    // returns normally.
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_BuildFromFiles)->Unit(benchmark::kMillisecond);

}  // namespace
