#pragma once
// The reader of the definition maps keyed by a number (tile properties by tile id, rules by
// mask): like the RON reader's own map form, but the key enters the field path in decimal,
// however it was written.

#include <quillon_ron/reader.hpp>
#include <quillon_ron/schema.hpp>

#include <map>
#include <string>

namespace quillon_tilemap::detail {

template <typename K, typename V>
void read_id_map(quillon_ron::Reader& reader, std::map<K, V>& out) {
    out.clear();
    if (!reader.begin_map()) return;
    // The path refers to the segment text until the entry's value is read.
    std::string segment;
    while (reader.next_entry()) {
        K key{};
        quillon_ron::read_value(reader, key);
        if (!reader.ok()) return;
        segment = std::to_string(key);
        if (!reader.map_value(segment)) return;
        V value{};
        quillon_ron::read_value(reader, value);
        if (!reader.ok()) return;
        out.insert_or_assign(key, std::move(value));
    }
}

}  // namespace quillon_tilemap::detail
