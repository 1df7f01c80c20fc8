/*
 * Turns mod folders into a `ModSet` in a fixed load order, or into the first diagnostic.
 * `discover_mods` finds the folders and hands them to `order_mods`, which runs four phases: read
 * each mod into a map keyed by id, check the mods against each other while building a graph, sort
 * the graph, and compare asset paths. The phases must run in this order: the graph needs every mod
 * loaded, the sort moves the mods out of the map, and the asset check needs the final order to
 * tell which mod overrides which.
 */
#include "quillon_mods/ordering.hpp"

#include <quillon_vfs/prefixed_source.hpp>

#include "quillon_base/log.hpp"
#include "quillon_base/panic.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <utility>

namespace quillon_mods::ordering {

namespace {

using quillon::Expected;
using quillon::unexpected;

constexpr std::string_view LOG_TARGET = "quillon_mods::ordering";
// The leading slash makes a suffix match demand a folder, so a `mod.toml` lying directly in the
// mods root is not taken for a mod.
constexpr std::string_view MANIFEST_NAME = "/mod.toml";

quillon::Unexpected<Diagnostic> fail(const SourceLocation& location, std::string message) {
    return unexpected(Diagnostic(location, std::move(message)));
}

quillon::Unexpected<Diagnostic> fail_at(const SourceLocation& location, std::string_view path, std::string message) {
    return fail(location.with_path(path), std::move(message));
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::string manifest_path(std::string_view root) { return fmt::format("{}{}", root, MANIFEST_NAME); }

/// The first mod id of the manifest that is not valid, with its field path.
std::optional<std::pair<std::string, std::string>> first_invalid_id(const ModManifest& manifest) {
    if (!manifest::is_valid_mod_id(manifest.id)) return std::pair{manifest.id, std::string("id")};
    for (const auto& [id, req] : manifest.dependencies) {
        if (!manifest::is_valid_mod_id(id)) return std::pair{id, fmt::format("dependencies.{}", id)};
    }
    for (const auto& [id, req] : manifest.conflicts) {
        if (!manifest::is_valid_mod_id(id)) return std::pair{id, fmt::format("conflicts.{}", id)};
    }
    for (std::size_t i = 0; i < manifest.load_after.size(); ++i) {
        const std::string& id = manifest.load_after[i];
        if (!manifest::is_valid_mod_id(id)) return std::pair{id, fmt::format("load_after[{}]", i)};
    }
    return std::nullopt;
}

/// The ids a mod must load after when they are present: its dependency keys in
/// ascending order, then its `load_after` entries in the order written.
std::vector<std::string_view> prerequisites(const ModManifest& manifest) {
    // The views point into `manifest`, which must stay in place while they are used. An id that is
    // both a dependency and a `load_after` entry appears twice.
    std::vector<std::string_view> ids;
    ids.reserve(manifest.dependencies.size() + manifest.load_after.size());
    for (const auto& [id, req] : manifest.dependencies) ids.push_back(id);
    for (const std::string& id : manifest.load_after) ids.push_back(id);
    return ids;
}

using LoadedMap = std::map<std::string, LoadedMod, std::less<>>;

/// Phase 1: every root read into a `LoadedMod`, keyed by id.
Expected<LoadedMap, Diagnostic> load_roots(const quillon_vfs::SharedSource& source,
                                           const std::vector<std::string>& roots) {
    LoadedMap loaded;
    for (const std::string& root : roots) {
        const std::string path = manifest_path(root);
        // The id is not known yet, so the folder name stands for the mod; once the manifest is
        // read and its ids pass, `mod_at` uses the real id.
        const SourceLocation at = SourceLocation::synthetic(root, path);
        // The prefix is built only to test that the root is a usable path and is then dropped;
        // `mount_mod_assets` relies on this check.
        if (auto prefix = quillon_vfs::PrefixedSource::create(root, source); !prefix) {
            return fail(at, prefix.error().to_string());
        }
        auto text = source->read_to_string_limited(path, manifest::MAX_MANIFEST_BYTES);
        if (!text) return fail(at, text.error().to_string());
        auto manifest = manifest::read_mod_manifest(*text, at);
        if (!manifest) return unexpected(std::move(manifest).error());
        if (auto invalid = first_invalid_id(*manifest)) {
            return fail_at(at, invalid->second, fmt::format("invalid mod id '{}'", invalid->first));
        }
        const SourceLocation mod_at = SourceLocation::synthetic(manifest->id, path);
        // With roots `a` and `b` that both hold id `core`, the diagnostic names `core` in
        // `b/mod.toml` and says it was already loaded from `a/mod.toml`.
        if (const auto found = loaded.find(manifest->id); found != loaded.end()) {
            return fail_at(
                mod_at, "id",
                fmt::format("duplicate mod '{}', already loaded from {}", manifest->id, found->second.location.file));
        }
        auto files = source->list(root);
        if (!files) return fail(at, files.error().to_string());
        for (const std::string_view folder : {"defs", "patches", "assets"}) {
            const std::string where = fmt::format("{}/{}", root, folder);
            // The listing holds files, so an exact hit on `core/defs` means a file has the
            // folder's name. The binary search needs the listing sorted in byte order.
            if (std::binary_search(files->begin(), files->end(), where)) {
                return fail_at(mod_at, folder, fmt::format("expected '{}' to be a directory, found a file", folder));
            }
        }
        // Copied out first: the next line moves the manifest, and the order in which the arguments
        // are evaluated is not fixed.
        std::string id = manifest->id;
        loaded.emplace(std::move(id), LoadedMod{std::move(manifest).value(), root, mod_at, std::move(files).value()});
    }
    return loaded;
}

/// The graph of phase 2: who must load after whom.
struct Edges {
    // From a prerequisite to the mods that load after it; a set, so each pair is held once.
    std::map<std::string, std::set<std::string, std::less<>>, std::less<>> successors;
    // How many prerequisites of a mod are not placed yet; `load_order` counts it down.
    std::map<std::string, std::size_t, std::less<>> in_degree;
};

/// Phase 2: dependencies and conflicts checked, and the edges of the load order built.
Expected<Edges, Diagnostic> check_and_link(const LoadedMap& loaded) {
    Edges edges;
    // Every mod gets an entry, even with no prerequisites, because `load_order` finds its starting
    // mods by looking for zeros here.
    for (const auto& [id, mod] : loaded) edges.in_degree[id] = 0;
    for (const auto& [id, mod] : loaded) {
        for (const auto& [dependency, req] : mod.manifest.dependencies) {
            const auto found = loaded.find(dependency);
            const std::string path = fmt::format("dependencies.{}", dependency);
            if (found == loaded.end()) {
                return fail_at(mod.location, path,
                               fmt::format("mod '{}' requires missing mod '{}' ({})", id, dependency, req));
            }
            const manifest::Version& installed = found->second.manifest.version;
            if (!req.matches(installed)) {
                return fail_at(mod.location, path,
                               fmt::format("mod '{}' requires '{}' {}, installed {}", id, dependency, req, installed));
            }
        }
        for (const auto& [other, req] : mod.manifest.conflicts) {
            const auto found = loaded.find(other);
            // A conflict counts only if the other mod is present in a matching version. As each
            // mod's list is checked, it is enough for one side to declare it.
            if (found == loaded.end() || !req.matches(found->second.manifest.version)) continue;
            return fail_at(
                mod.location, fmt::format("conflicts.{}", other),
                fmt::format("mod '{}' conflicts with '{}' {} ({})", id, other, found->second.manifest.version, req));
        }
        for (const std::string_view prerequisite : prerequisites(mod.manifest)) {
            if (!loaded.contains(prerequisite)) continue;
            // Counting only new pairs matters: if `extras` names `core` in both `dependencies` and
            // `load_after`, a count of 2 would drop to 1 when `core` is placed and `extras` would
            // never be ready.
            if (edges.successors[std::string(prerequisite)].insert(id).second) ++edges.in_degree[id];
        }
    }
    return edges;
}

/// The diagnostic of the cycle that keeps the remaining mods from loading, traced from
/// the smallest remaining id along each mod's first remaining prerequisite.
Diagnostic cycle_diagnostic(const LoadedMap& remaining) {
    std::vector<std::string> path;
    std::string current = remaining.begin()->first;
    while (true) {
        // Suppose `a` needs `b`, `b` needs `c` and `c` needs `b`. The walk collects a, b, c and
        // meets `b` again, so the lead-in `a` is cut and the text is `b -> c -> b`. The finite
        // number of mods ensures such a repeat.
        const auto seen = std::find(path.begin(), path.end(), current);
        if (seen != path.end()) {
            std::vector<std::string> cycle(seen, path.end());
            cycle.push_back(current);
            return Diagnostic(remaining.at(current).location.with_path("dependencies/load_after"),
                              fmt::format("mod load-order cycle: {}", fmt::join(cycle, " -> ")));
        }
        path.push_back(current);
        const ModManifest& manifest = remaining.at(current).manifest;
        const auto ids = prerequisites(manifest);
        const auto next =
            std::find_if(ids.begin(), ids.end(), [&](std::string_view id) { return remaining.contains(id); });
        // Mods left over still have a count above zero, so at least one prerequisite must also be
        // left over.
        if (next == ids.end()) quillon::panic("mod '{}' remains without a remaining prerequisite", current);
        current = std::string(*next);
    }
}

/// Phase 3: Kahn's algorithm, the smallest ready id first. Moves the mods out of
/// `loaded` into load order; what remains forms a cycle.
Expected<std::vector<LoadedMod>, Diagnostic> load_order(LoadedMap& loaded, Edges& edges) {
    std::set<std::string, std::less<>> ready;
    for (const auto& [id, degree] : edges.in_degree) {
        if (degree == 0) ready.insert(id);
    }
    std::vector<LoadedMod> order;
    order.reserve(loaded.size());
    while (!ready.empty()) {
        // The set is sorted, so its first element is the smallest ready id. With `a` waiting for
        // `z` and `b` free, the order is b, z, a.
        const std::string id = std::move(ready.extract(ready.begin()).value());
        auto node = loaded.extract(id);
        if (node.empty()) quillon::panic("ready mod '{}' is not loaded", id);
        order.push_back(std::move(node.mapped()));
        for (const std::string& successor : edges.successors[id]) {
            const auto degree = edges.in_degree.find(successor);
            // An unsigned count at zero would wrap on the decrement, so a graph that does not add
            // up stops here.
            if (degree == edges.in_degree.end() || degree->second == 0) {
                quillon::panic("mod '{}' has no count of prerequisites left", successor);
            }
            if (--degree->second == 0) ready.insert(successor);
        }
    }
    // What is left is on a cycle or waits, directly or not, for a mod on one.
    if (!loaded.empty()) return unexpected(cycle_diagnostic(loaded));
    return order;
}

/// Phase 4: no asset path may be a file in one mod and a folder in another; files of
/// the same path in a later mod are recorded as overrides.
Expected<std::vector<AssetOverride>, Diagnostic> check_assets(const std::vector<LoadedMod>& mods) {
    // Maps each asset path to the id of the last mod seen with it.
    std::map<std::string, std::string, std::less<>> providers;
    std::vector<AssetOverride> overrides;
    for (const LoadedMod& mod : mods) {
        const std::string prefix = fmt::format("{}/assets/", mod.root);
        const std::string& id = mod.manifest.id;
        const auto conflict = [&](std::string_view rel, std::string_view other, std::string_view owner) {
            return fail_at(mod.location, "assets",
                           fmt::format("asset file/directory conflict: '{}' vs '{}' from mod '{}'", rel, other, owner));
        };
        for (const std::string& file : mod.files) {
            if (!starts_with(file, prefix)) continue;
            const std::string rel = file.substr(prefix.size());
            // Tests each parent folder: for `a/b/c.png` an earlier file named `a` or `a/b` is a
            // conflict.
            for (std::size_t slash = rel.find('/'); slash != std::string::npos; slash = rel.find('/', slash + 1)) {
                const std::string_view folder = std::string_view(rel).substr(0, slash);
                if (const auto found = providers.find(folder); found != providers.end()) {
                    return conflict(rel, found->first, found->second);
                }
            }
            // The opposite case: a new file `a/b` while an earlier mod has `a/b/c.png`. In sorted
            // order the first key not before `a/b/` is enough to tell.
            const std::string below = rel + "/";
            if (const auto inside = providers.lower_bound(below);
                inside != providers.end() && starts_with(inside->first, below)) {
                return conflict(rel, inside->first, inside->second);
            }
            auto [entry, added] = providers.try_emplace(rel, id);
            if (!added) {
                // Recorded before the owner changes. If three mods x, y and z hold the same path,
                // this gives x to y and then y to z.
                overrides.push_back(AssetOverride{rel, entry->second, id});
                entry->second = id;
            }
        }
    }
    return overrides;
}

}  // namespace

Expected<ModSet, Diagnostic> discover_mods(quillon_vfs::SharedSource source) {
    if (!source) quillon::panic("mod discovery needs a file source");
    auto listed = source->list("");
    if (!listed) return fail(SourceLocation::synthetic("<discovery>", "mod.toml"), listed.error().to_string());
    std::vector<std::string> roots;
    for (const std::string& path : *listed) {
        if (path.size() <= 8 || !path.ends_with(MANIFEST_NAME)) continue;
        std::string root = path.substr(0, path.size() - MANIFEST_NAME.size());
        // `a/b/mod.toml` leaves the root `a/b`, which is not top-level and is skipped.
        if (root.find('/') == std::string::npos) roots.push_back(std::move(root));
    }
    return order_mods(std::move(source), roots);
}

Expected<ModSet, Diagnostic> order_mods(quillon_vfs::SharedSource source, const std::vector<std::string>& roots) {
    if (!source) quillon::panic("mod discovery needs a file source");
    if (roots.empty()) {
        return fail(SourceLocation::synthetic("<discovery>", "mod.toml"),
                    "no enabled mods found; expected <mod>/mod.toml");
    }
    auto loaded = load_roots(source, roots);
    if (!loaded) return unexpected(std::move(loaded).error());
    auto edges = check_and_link(*loaded);
    if (!edges) return unexpected(std::move(edges).error());
    // Empties `loaded` as it goes, so the map is of no use after this.
    auto mods = load_order(*loaded, *edges);
    if (!mods) return unexpected(std::move(mods).error());
    auto overrides = check_assets(*mods);
    if (!overrides) return unexpected(std::move(overrides).error());
    return ModSet{std::move(mods).value(), std::move(overrides).value(), std::move(source)};
}

std::string mod_order_text(const ModSet& set) {
    std::vector<std::string_view> ids;
    ids.reserve(set.mods.size());
    for (const LoadedMod& mod : set.mods) ids.push_back(mod.manifest.id);
    return fmt::format("{}", fmt::join(ids, " -> "));
}

void log_mod_set(const ModSet& set) {
    quillon::log::info(LOG_TARGET, "Mod order: {}", mod_order_text(set));
    // Several lines can name one path, one for each step from mod to mod.
    for (const AssetOverride& entry : set.asset_overrides) {
        quillon::log::info(LOG_TARGET, "Asset override {}: {} -> {}", entry.path, entry.previous, entry.current);
    }
}

}  // namespace quillon_mods::ordering
