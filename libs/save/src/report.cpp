/*
 * Compares the mods named in a save with the current ones by id, and appends each difference to
 * the report as missing, changed or added, in list order.
 */
#include "quillon_save/report.hpp"

#include <algorithm>

namespace quillon_save {

void diff_mods(const std::vector<ModVersion>& saved, const std::vector<ModVersion>& current, LoadReport& report) {
    const auto same_id = [](const std::string& id) { return [&id](const ModVersion& mod) { return mod.first == id; }; };
    for (const auto& [id, version] : saved) {
        const auto match = std::find_if(current.begin(), current.end(), same_id(id));
        if (match == current.end()) {
            report.missing_mods.push_back(id);
        } else if (match->second != version) {
            report.changed_mods.push_back(ChangedMod{id, version, match->second});
        }
    }
    // Versions were compared above, so only ids the save lacks remain to be found.
    for (const auto& [id, version] : current) {
        if (std::none_of(saved.begin(), saved.end(), same_id(id))) report.added_mods.push_back(id);
    }
}

}  // namespace quillon_save
