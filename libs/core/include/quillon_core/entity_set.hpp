#pragma once
// `EntitySet`: a set of live entities for the per-run bookkeeping of systems that walk
// the world (visited entities, ancestors met on a walk).
//
// One bit per slot index, plus the list of slots set since the last `clear`: inserts and
// lookups are O(1) without hashing, `clear` costs the number of members, and the bits
// of 100,000 slots take 12.5 KB, so they stay in cache however the entities are spread.
// Memory grows with the highest slot index seen and is kept, so a steady-state run
// allocates nothing.
//
// The set tells entities apart by slot index only. That is exact for live entities,
// which never share a slot; a despawned entity and the one that reuses its slot count as
// the same member.

#include "quillon_ecs/entity.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillon_core {

class EntitySet {
public:
    /// Empties the set.
    void clear() {
        for (std::uint32_t index : members_) words_[index / 64] = 0;
        members_.clear();
    }

    /// Number of members.
    std::size_t size() const { return members_.size(); }
    bool empty() const { return members_.empty(); }

    /// True when `entity` is a member.
    bool contains(quillon_ecs::Entity entity) const {
        const std::uint32_t index = entity.index();
        const std::size_t word = index / 64;
        return word < words_.size() && (words_[word] >> (index % 64) & 1u) != 0;
    }

    /// Adds `entity`; false when it was already a member.
    bool insert(quillon_ecs::Entity entity) {
        const std::uint32_t index = entity.index();
        const std::size_t word = index / 64;
        if (word >= words_.size()) words_.resize(word + 1);
        const std::uint64_t bit = std::uint64_t{1} << (index % 64);
        if (words_[word] & bit) return false;
        words_[word] |= bit;
        members_.push_back(index);
        return true;
    }

private:
    std::vector<std::uint64_t> words_;
    std::vector<std::uint32_t> members_;
};

}  // namespace quillon_core
