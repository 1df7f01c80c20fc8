#pragma once
// `LoadReport`: what a load did — the mods that differ between the save and the running
// game, the records it kept because it could not apply them, and counts.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillon_save {

/// A mod as (mod id, mod version).
using ModVersion = std::pair<std::string, std::string>;

/// A mod in both lists whose version differs.
struct ChangedMod {
    std::string id;
    std::string saved_version;
    std::string current_version;
    friend bool operator==(const ChangedMod&, const ChangedMod&) = default;
};

/// A record that a load kept instead of applying it.
struct UnknownNote {
    /// The save id of the entity that held it, or none for a resource record.
    std::optional<std::uint64_t> entity;
    /// The record's save name.
    std::string name;
    /// Why it was not applied.
    std::string reason;
    friend bool operator==(const UnknownNote&, const UnknownNote&) = default;
};

/// The outcome of a load.
struct LoadReport {
    /// Mods listed in the save but not loaded now, in the save's order.
    std::vector<std::string> missing_mods;
    /// Mods loaded now but not listed in the save, in the current order.
    std::vector<std::string> added_mods;
    /// Mods in both lists whose versions differ, in the save's order.
    std::vector<ChangedMod> changed_mods;
    /// Component records kept as `Unknown`, in load order.
    std::vector<UnknownNote> unknown_components;
    /// Resource records kept in `UnknownResources`, in load order.
    std::vector<UnknownNote> unknown_resources;
    /// Number of save files applied.
    std::uint64_t files = 0;
    /// Number of saved entities restored.
    std::uint64_t entities = 0;
    /// Number of records decoded after at least one migration step.
    std::uint64_t migrated = 0;
    /// The schema of the last file's header.
    std::uint32_t schema = 0;
    friend bool operator==(const LoadReport&, const LoadReport&) = default;
};

/// Fills the mod lists of `report`: for each saved mod, in order, the first current mod
/// with the same id; none makes it missing, another version makes it changed. Then each
/// current mod whose id the save does not list is added, in current order.
void diff_mods(const std::vector<ModVersion>& saved, const std::vector<ModVersion>& current, LoadReport& report);

}  // namespace quillon_save
