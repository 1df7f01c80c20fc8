#pragma once
// A map held as one array sorted by key: the save system's tables have one entry per
// saved entity and are filled in key order, so entries append at once, a lookup is a
// binary search, and there is no allocation per entry.

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <stdexcept>
#include <utility>
#include <vector>

namespace quillon_save {

template <typename Key, typename Value>
class FlatMap {
public:
    using Entry = std::pair<Key, Value>;

    FlatMap() = default;
    /// The map of `entries`; of two entries with one key the later one stays.
    FlatMap(std::initializer_list<Entry> entries) {
        for (const Entry& entry : entries) insert_or_assign(entry.first, entry.second);
    }

    /// Makes room for `count` entries.
    void reserve(std::size_t count) { entries_.reserve(count); }
    /// Sets the value of `key`; keys given in ascending order are appended at once.
    void insert_or_assign(const Key& key, Value value) {
        if (entries_.empty() || entries_.back().first < key) {
            entries_.emplace_back(key, std::move(value));
            return;
        }
        const auto at = lower_bound(entries_, key);
        if (at != entries_.end() && at->first == key) {
            at->second = std::move(value);
        } else {
            entries_.emplace(at, key, std::move(value));
        }
    }
    /// The value of `key`, or null.
    const Value* find(const Key& key) const {
        const auto at = lower_bound(entries_, key);
        return at != entries_.end() && at->first == key ? &at->second : nullptr;
    }
    /// True when `key` has a value.
    bool contains(const Key& key) const { return find(key) != nullptr; }
    /// The value of `key`; throws std::out_of_range when it has none.
    const Value& at(const Key& key) const {
        const Value* value = find(key);
        if (value == nullptr) throw std::out_of_range("FlatMap::at: no such key");
        return *value;
    }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    /// The entries in ascending key order.
    typename std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
    typename std::vector<Entry>::const_iterator end() const { return entries_.end(); }

    friend bool operator==(const FlatMap&, const FlatMap&) = default;

private:
    template <typename Entries>
    static auto lower_bound(Entries& entries, const Key& key) {
        return std::lower_bound(entries.begin(), entries.end(), key,
                                [](const Entry& entry, const Key& k) { return entry.first < k; });
    }

    std::vector<Entry> entries_;
};

}  // namespace quillon_save
