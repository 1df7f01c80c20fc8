/*
 * Turns the missed lookups in a localization's report into a list of keys not handed out before,
 * each with its locales. The set's size and the revision are remembered between calls, so that a
 * call with neither changed returns before it walks the set.
 */
#include "quillon_localization/miss_log.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <map>

namespace quillon_localization {

std::string MissedKey::locales_text() const { return fmt::format("{}", fmt::join(locales, ", ")); }

std::vector<MissedKey> MissLog::take_new(const Localization& l10n) {
    const auto& missing = l10n.report.missing;
    std::vector<MissedKey> fresh;
    if (missing.size() == seen_size_ && l10n.revision() == seen_revision_) return fresh;
    seen_size_ = missing.size();
    seen_revision_ = l10n.revision();
    // The set is ordered by locale, then key: gather each new key's locales first.
    std::map<std::string_view, std::vector<std::string>> by_key;
    for (const auto& [locale, key] : missing) {
        // A key is announced once: if it is missed in a further locale after that, it does not
        // come up again.
        if (!announced(key)) by_key[key].push_back(locale);
    }
    fresh.reserve(by_key.size());
    for (auto& [key, locales] : by_key) {
        announced_.emplace(key);
        fresh.push_back(MissedKey{std::string(key), std::move(locales)});
    }
    return fresh;
}

}  // namespace quillon_localization
