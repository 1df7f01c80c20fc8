#pragma once
// The mod manifest: the `mod.toml` at the top of every mod folder, read into a
// `ModManifest` or into one diagnostic that points at the offending key or value.
//
//     id = "extras"
//     version = "1.2.0"
//     load_after = ["music"]
//     [dependencies]
//     core = "^1.0"
//     [permissions]
//     request = ["ui", "events.emit"]

#include <quillon_defs/diagnostic.hpp>
#include <quillon_semver/version_req.hpp>

#include "quillon_base/expected.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_mods::manifest {

/// The largest `mod.toml` read (1 MiB); a larger one is refused before it is read, with
/// the VFS error "file of {} bytes is larger than the limit of {} bytes".
inline constexpr std::uint64_t MAX_MANIFEST_BYTES = std::uint64_t{1} << 20;

/// A semantic version (Semantic Versioning 2.0.0).
using Version = quillon_semver::Version;
/// A version requirement: up to 32 comparators that must all hold.
using VersionReq = quillon_semver::VersionReq;

using quillon_defs::diagnostic::Diagnostic;
using quillon_defs::diagnostic::SourceLocation;

/// The script permissions a mod asks for.
struct ManifestPermissions {
    /// Permission names in the order written; duplicates are kept and nothing is checked.
    std::vector<std::string> request;

    friend bool operator==(const ManifestPermissions&, const ManifestPermissions&) = default;
};

/// One mod's manifest.
struct ModManifest {
    /// The mod's identity (its syntax is checked by the mod loading, see `is_valid_mod_id`).
    std::string id;
    /// The mod's own version.
    Version version;
    /// Mods this mod needs, each in the versions the requirement accepts; ids in byte order.
    std::map<std::string, VersionReq, std::less<>> dependencies;
    /// Mods that must load before this one when they are present, in the order written.
    std::vector<std::string> load_after;
    /// Mods, in the versions the requirement accepts, this mod cannot be loaded with.
    std::map<std::string, VersionReq, std::less<>> conflicts;
    /// The script permissions asked for.
    ManifestPermissions permissions;
    /// The script interface version the mod's scripts expect, exactly as written.
    std::optional<std::string> script_api;

    friend bool operator==(const ModManifest&, const ModManifest&) = default;
};

/// Whether `id` is a mod id: not empty, only ASCII letters, digits, "_", "." and "-".
bool is_valid_mod_id(std::string_view id);

/// Reads the whole text of one `mod.toml` (a leading byte-order mark is skipped and not
/// counted in columns). `location` is the manifest's: mod = the folder name, file =
/// "<folder>/mod.toml". Keys are read in ascending byte order, so the first error
/// reported is the one under the smallest key. A failure is one diagnostic at `location`
/// with the key path of the failing value ("dependencies.base", "load_after[1]") and the
/// line and column of the offending key or value; syntax errors and a missing `id` or
/// `version` leave the path empty.
quillon::Expected<ModManifest, Diagnostic> read_mod_manifest(std::string_view text, const SourceLocation& location);

}  // namespace quillon_mods::manifest
