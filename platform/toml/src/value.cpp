/*
 * Range checks, decimal text, equality and key lookup for TOML values, with integers kept as a
 * sign flag and a 128-bit magnitude.
 */
#include "quillon_toml/value.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace quillon_toml {

bool Integer::fits_i64() const {
    constexpr auto largest = static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max());
    // The negative side reaches one further: magnitude 2^63 fits only with the sign set.
    return negative ? magnitude <= largest + 1 : magnitude <= largest;
}

bool Integer::fits_u64() const { return !negative && magnitude <= std::numeric_limits<std::uint64_t>::max(); }

std::string Integer::to_string() const {
    std::string digits;
    unsigned __int128 rest = magnitude;
    // Runs at least once so that zero yields "0"; digits come lowest first, so -12 builds up as
    // "21-" before the reversal.
    do {
        digits.push_back(static_cast<char>('0' + static_cast<int>(rest % 10)));
        rest /= 10;
    } while (rest != 0);
    if (negative && magnitude != 0) digits.push_back('-');
    std::reverse(digits.begin(), digits.end());
    return digits;
}

bool operator==(const Array& a, const Array& b) { return a.of_tables == b.of_tables && a.items == b.items; }

bool operator==(const Table& a, const Table& b) { return a.kind == b.kind && a.entries == b.entries; }

const Value* Table::find(std::string_view key) const {
    const auto it = entries.find(key);
    return it == entries.end() ? nullptr : &it->second;
}

}  // namespace quillon_toml
