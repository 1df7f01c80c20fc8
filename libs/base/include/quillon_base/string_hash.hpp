#pragma once
// `StringHash`: the hash of unordered containers keyed by strings that are also searched
// with string views, without making a string for the search:
//
//     std::unordered_map<std::string, Entry, quillon::StringHash, std::equal_to<>> entries;
//     entries.find(std::string_view(address));

#include <cstddef>
#include <functional>
#include <string_view>

namespace quillon {

struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

}  // namespace quillon
