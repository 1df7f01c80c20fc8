#pragma once
// A minimal sparse-set entity-component store, the yardstick of bench_ecs_reference.
//
// One sparse set per component type: a paged sparse array maps an entity's index to a
// position in two packed arrays (the entities and their values) and keeps, beside the
// position, the version of the entity that holds it, so that `contains` and `try_get`
// check an entity with the one entry they read, as the sparse-set libraries do (their
// entry is the packed entity identifier itself); removal moves the last element into the
// hole. The registry keeps the entity slots (index and version, a free
// list) and one pool per component type, found by a dense per-type index. A view walks
// the packed entities of its first pool and looks the others up through their sparse
// arrays. This is the structure the sparse-set ECS libraries use, reduced to what the
// benchmarks run: no signals, no groups, no sorting.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

namespace sparse_set_reference {

/// Index in the low 32 bits, version in the high 32 bits.
struct Entity {
    std::uint32_t index = 0;
    std::uint32_t version = 0;
    friend bool operator==(Entity, Entity) = default;
};

class PoolBase {
public:
    virtual ~PoolBase() = default;
    /// Removes the entity's value when it has one.
    virtual void remove_if_present(Entity entity) = 0;
};

/// The sparse set of one component type.
template <typename T>
class Pool final : public PoolBase {
public:
    static constexpr std::uint32_t PAGE_SIZE = 4096;
    static constexpr std::uint32_t NO_POSITION = UINT32_MAX;

    /// Whether the entity (this version of it) has a value: one sparse entry read.
    bool contains(Entity entity) const {
        const SparseEntry* entry = find(entity.index);
        return entry != nullptr && entry->position != NO_POSITION && entry->version == entity.version;
    }

    /// The value of an entity that has one (unchecked, as the libraries' `get`).
    T& get(Entity entity) { return values_[sparse_[entity.index / PAGE_SIZE][entity.index % PAGE_SIZE].position]; }

    /// The entity's value, or null when it is dead or has none (checked as `contains`
    /// is, as the libraries' `try_get`).
    T* try_get(Entity entity) {
        const SparseEntry* entry = find(entity.index);
        if (entry == nullptr || entry->position == NO_POSITION || entry->version != entity.version) return nullptr;
        return &values_[entry->position];
    }

    /// `try_get` checked against the packed entity array instead of the sparse entry: a
    /// control that reads one line more per get (the form this store had before).
    T* try_get_by_packed_entity(Entity entity) {
        const SparseEntry* entry = find(entity.index);
        if (entry == nullptr || entry->position == NO_POSITION || entities_[entry->position] != entity) return nullptr;
        return &values_[entry->position];
    }

    template <typename... Args>
    T& emplace(Entity entity, Args&&... args) {
        slot(entity.index) = {static_cast<std::uint32_t>(entities_.size()), entity.version};
        entities_.push_back(entity);
        return values_.emplace_back(std::forward<Args>(args)...);
    }

    /// Removes the value of an entity that has one.
    void remove(Entity entity) { erase(sparse_[entity.index / PAGE_SIZE][entity.index % PAGE_SIZE]); }

    void remove_if_present(Entity entity) override {
        const std::uint32_t page = entity.index / PAGE_SIZE;
        if (page >= sparse_.size() || !sparse_[page]) return;
        SparseEntry& entry = sparse_[page][entity.index % PAGE_SIZE];
        if (entry.position != NO_POSITION && entry.version == entity.version) erase(entry);
    }

    std::size_t size() const { return entities_.size(); }
    const Entity* entities() const { return entities_.data(); }
    T* values() { return values_.data(); }

private:
    /// Where an entity index's value is, and the version of the entity it belongs to.
    struct SparseEntry {
        std::uint32_t position = NO_POSITION;
        std::uint32_t version = 0;
    };

    const SparseEntry* find(std::uint32_t index) const {
        const std::uint32_t page = index / PAGE_SIZE;
        if (page >= sparse_.size() || !sparse_[page]) return nullptr;
        return &sparse_[page][index % PAGE_SIZE];
    }

    // Moves the last value into the hole `entry` points at, and empties `entry`.
    void erase(SparseEntry& entry) {
        const std::uint32_t hole = entry.position;
        const std::uint32_t last = static_cast<std::uint32_t>(entities_.size() - 1);
        if (hole != last) {
            const Entity moved = entities_[last];
            entities_[hole] = moved;
            values_[hole] = std::move(values_[last]);
            sparse_[moved.index / PAGE_SIZE][moved.index % PAGE_SIZE].position = hole;
        }
        entities_.pop_back();
        values_.pop_back();
        entry.position = NO_POSITION;
    }

    SparseEntry& slot(std::uint32_t index) {
        const std::uint32_t page = index / PAGE_SIZE;
        if (page >= sparse_.size()) sparse_.resize(page + 1);
        if (!sparse_[page]) sparse_[page] = std::make_unique<SparseEntry[]>(PAGE_SIZE);
        return sparse_[page][index % PAGE_SIZE];
    }

    std::vector<std::unique_ptr<SparseEntry[]>> sparse_;
    std::vector<Entity> entities_;
    std::vector<T> values_;
};

namespace detail {
inline std::uint32_t next_type_index() {
    static std::uint32_t counter = 0;
    return counter++;
}
template <typename T>
std::uint32_t type_index() {
    static const std::uint32_t index = next_type_index();
    return index;
}
}  // namespace detail

class Registry {
public:
    Entity create() {
        if (!free_.empty()) {
            const std::uint32_t index = free_.back();
            free_.pop_back();
            return {index, versions_[index]};
        }
        versions_.push_back(0);
        return {static_cast<std::uint32_t>(versions_.size() - 1), 0};
    }

    /// Removes every component of the entity (asking each pool) and frees its slot.
    void destroy(Entity entity) {
        for (auto& pool : pools_) {
            if (pool) pool->remove_if_present(entity);
        }
        ++versions_[entity.index];
        free_.push_back(entity.index);
    }

    bool valid(Entity entity) const {
        return entity.index < versions_.size() && versions_[entity.index] == entity.version;
    }

    template <typename T>
    Pool<T>& storage() {
        const std::uint32_t index = detail::type_index<T>();
        if (index >= pools_.size()) pools_.resize(index + 1);
        if (!pools_[index]) pools_[index] = std::make_unique<Pool<T>>();
        return static_cast<Pool<T>&>(*pools_[index]);
    }

    template <typename T, typename... Args>
    T& emplace(Entity entity, Args&&... args) {
        return storage<T>().emplace(entity, std::forward<Args>(args)...);
    }
    template <typename T>
    void remove(Entity entity) {
        storage<T>().remove_if_present(entity);
    }
    /// The value of an entity that has one (unchecked).
    template <typename T>
    T& get(Entity entity) {
        return storage<T>().get(entity);
    }

    /// Calls `f(Entity, First&, Rest&...)` for every entity that has all the types,
    /// walking First's packed array.
    template <typename First, typename... Rest, typename F>
    void view(F&& f) {
        Pool<First>& lead = storage<First>();
        auto others = std::tuple<Pool<Rest>&...>(storage<Rest>()...);
        const Entity* entities = lead.entities();
        First* values = lead.values();
        const std::size_t n = lead.size();
        for (std::size_t i = 0; i < n; ++i) {
            const Entity entity = entities[i];
            const bool all = std::apply([&](auto&... pools) { return (pools.contains(entity) && ...); }, others);
            if (!all) continue;
            std::apply([&](auto&... pools) { f(entity, values[i], pools.get(entity)...); }, others);
        }
    }

private:
    std::vector<std::uint32_t> versions_;
    std::vector<std::uint32_t> free_;
    std::vector<std::unique_ptr<PoolBase>> pools_;
};

}  // namespace sparse_set_reference
