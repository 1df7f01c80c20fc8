#pragma once
// Which missing translations a game has already announced: formatting only records misses
// in the resource's report; a game that wants one warning per missing key asks the log
// for the keys it has not announced yet.
//
//     MissLog log;
//     for (const MissedKey& miss : log.take_new(l10n))
//         quillon::log::warn("my_game", "translation '{}' is missing in {}", miss.key, miss.locales_text());

#include "quillon_localization/localization.hpp"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_localization {

/// A key the report holds as missing.
struct MissedKey {
    std::string key;
    /// The locales that lacked it, in tag order.
    std::vector<std::string> locales;

    /// The locales joined with ", ".
    std::string locales_text() const;
    friend bool operator==(const MissedKey&, const MissedKey&) = default;
};

/// The keys already announced (a resource of the game).
class MissLog {
public:
    static constexpr std::string_view type_path = "quillon_localization::MissLog";

    /// The keys of `l10n`'s missing set not announced before, in key order, each with the
    /// locales recorded for it so far; from now on they count as announced. Reads the
    /// report only when its size or the resource's revision changed since the last call.
    std::vector<MissedKey> take_new(const Localization& l10n);

    /// True once `key` was returned by `take_new`.
    bool announced(std::string_view key) const { return announced_.find(key) != announced_.end(); }

private:
    std::set<std::string, std::less<>> announced_;
    std::size_t seen_size_ = 0;
    std::uint64_t seen_revision_ = 0;
};

}  // namespace quillon_localization
