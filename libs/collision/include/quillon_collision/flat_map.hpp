#pragma once
// `FlatMap`: an ordered map kept as two parallel vectors, the keys in strictly ascending
// order and the values beside them. Look-ups are binary searches over contiguous keys,
// iteration is a walk over two arrays, and bulk rebuilds swap storage so that a map
// rebuilt every step keeps its capacity. Inserting or erasing one key in the middle moves
// the entries after it.
//
//     FlatMap<Entity, Entry> entries;
//     entries.insert_or_assign(e, Entry{});
//     for (const auto& [entity, entry] : entries) { ... }   // ascending entity order

#include <quillon_base/panic.hpp>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace quillon_collision {

template <typename K, typename V, typename Less = std::less<K>>
class FlatMap {
public:
    /// What iteration yields: the key and its value, by reference.
    template <typename Value>
    using Item = std::pair<const K&, Value&>;

    template <typename Value>
    class Iterator {
    public:
        using Map = std::conditional_t<std::is_const_v<Value>, const FlatMap, FlatMap>;
        Iterator(Map* map, std::size_t index) : map_(map), index_(index) {}
        Item<Value> operator*() const { return {map_->keys_[index_], map_->values_[index_]}; }
        Iterator& operator++() {
            ++index_;
            return *this;
        }
        friend bool operator==(const Iterator&, const Iterator&) = default;

    private:
        Map* map_;
        std::size_t index_;
    };

    /// The number of entries.
    std::size_t size() const { return keys_.size(); }
    bool empty() const { return keys_.empty(); }
    /// Removes every entry (the storage is kept).
    void clear() {
        keys_.clear();
        values_.clear();
    }
    void reserve(std::size_t count) {
        keys_.reserve(count);
        values_.reserve(count);
    }

    /// The keys in ascending order, and the values in the same order.
    std::span<const K> keys() const { return keys_; }
    std::span<V> values() { return values_; }
    std::span<const V> values() const { return values_; }

    Iterator<V> begin() { return {this, 0}; }
    Iterator<V> end() { return {this, keys_.size()}; }
    Iterator<const V> begin() const { return {this, 0}; }
    Iterator<const V> end() const { return {this, keys_.size()}; }

    /// The position of `key`, or nothing.
    std::optional<std::size_t> index_of(const K& key) const {
        const auto it = std::lower_bound(keys_.begin(), keys_.end(), key, Less{});
        if (it == keys_.end() || Less{}(key, *it)) return std::nullopt;
        return static_cast<std::size_t>(it - keys_.begin());
    }
    /// The value of `key`, or null.
    V* find(const K& key) {
        const auto index = index_of(key);
        return index ? &values_[*index] : nullptr;
    }
    const V* find(const K& key) const {
        const auto index = index_of(key);
        return index ? &values_[*index] : nullptr;
    }
    bool contains(const K& key) const { return index_of(key).has_value(); }

    /// Sets the value of `key`, inserting it in order when absent.
    V& insert_or_assign(const K& key, V value) {
        const auto it = std::lower_bound(keys_.begin(), keys_.end(), key, Less{});
        const auto index = static_cast<std::size_t>(it - keys_.begin());
        if (it != keys_.end() && !Less{}(key, *it)) {
            values_[index] = std::move(value);
        } else {
            keys_.insert(it, key);
            values_.insert(values_.begin() + static_cast<std::ptrdiff_t>(index), std::move(value));
        }
        return values_[index];
    }
    /// Removes `key`; false when absent.
    bool erase(const K& key) {
        const auto index = index_of(key);
        if (!index) return false;
        keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(*index));
        values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(*index));
        return true;
    }
    /// Removes every entry for which `remove(key, value)` is true, keeping the order of
    /// the others; returns how many went.
    template <typename Predicate>
    std::size_t erase_if(Predicate&& remove) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < keys_.size(); ++i) {
            if (remove(keys_[i], values_[i])) continue;
            if (kept != i) {
                keys_[kept] = std::move(keys_[i]);
                values_[kept] = std::move(values_[i]);
            }
            ++kept;
        }
        const std::size_t removed = keys_.size() - kept;
        keys_.resize(kept);
        values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(kept), values_.end());
        return removed;
    }
    /// Replaces the whole content with `keys` and `values` (same length, keys strictly
    /// ascending, or the program stops), handing the previous storage back through the two
    /// vectors so that their capacity can be reused.
    void swap_sorted(std::vector<K>& keys, std::vector<V>& values) {
        if (keys.size() != values.size())
            quillon::panic("FlatMap::swap_sorted: {} keys for {} values", keys.size(), values.size());
        for (std::size_t i = 1; i < keys.size(); ++i) {
            if (!Less{}(keys[i - 1], keys[i])) quillon::panic("FlatMap::swap_sorted: keys are not strictly ascending");
        }
        keys_.swap(keys);
        values_.swap(values);
    }

private:
    std::vector<K> keys_;
    std::vector<V> values_;
};

}  // namespace quillon_collision
