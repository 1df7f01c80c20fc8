#pragma once
// Queries: iteration over the entities that have a set of components.
//
// A `QueryState<Terms...>` describes what to fetch and which entities qualify; it
// caches the matching archetypes and refreshes the cache incrementally (only archetypes
// created since its last use are examined), so keep it between runs, for example in a
// resource. It holds no pointer into the world and can be used with `World&` each time.
//
// Terms (each a template argument):
//   const T        read T                                   yields const T&
//   T              write T (stamps its changed tick)        yields T&
//   Mut<T>         write T on demand (stamps on write())    yields Mut<T>
//   Entity         the entity                               yields Entity
//   Ticks<T>       T's added and changed ticks              yields ComponentTicks
//   Opt<const T>   read T when present                      yields const T* (null when absent)
//   Opt<T>         write T when present (stamps)            yields T*
//   Opt<Mut<T>>    write T on demand when present           yields std::optional<Mut<T>>
//   Opt<Ticks<T>>  T's ticks when present                   yields std::optional<ComponentTicks>
//   With<T>, Without<T>        filter on presence           yields nothing
//   Added<T>, Changed<T>       filter on T's ticks          yields nothing
//   Or<Filters...>             any of the filters           yields nothing
//
// Added/Changed test a tick against a change window (SystemTicks); by default the
// running system's window, World::system_ticks(). Pass explicit ticks to test against
// a tracker's own last-run tick.
//
//     QueryState<Entity, const Velocity, Position, Without<Frozen>> movers;
//     movers.for_each(world, [](Entity e, const Velocity& v, Position& p) { p.x += v.x; });
//     for (auto [e, v, p] : movers.iter(world)) { ... }
//
// Order: archetypes in creation order, rows in stored order, so iteration order is a
// function of the world's sequence of operations. Structural changes (spawn, despawn,
// insert, remove) during iteration are not allowed: queue them as commands or collect
// entities first (debug builds panic when it happens).

#include "quillon_ecs/detail/query_fetch.hpp"
#include "quillon_ecs/query_terms.hpp"
#include "quillon_ecs/world.hpp"

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace quillon_ecs {

/// The entities that have a set of components, and what to fetch of each (see above).
template <typename... Terms>
class QueryState {
    static_assert(sizeof...(Terms) > 0, "a query needs at least one term");

public:
    /// What one matching entity yields: a tuple of the fetching terms' items.
    using Item = decltype(std::tuple_cat(std::declval<detail::ItemTupleOf<Terms>>()...));
    /// True when no term writes, so the query also works on a const world.
    static constexpr bool read_only = (!detail::TermTraits<Terms>::writes && ...);

    QueryState() = default;

    /// Brings the archetype cache up to date with `world` (done by every operation).
    void update(const World& world) {
        if (world.id() != world_id_) {
            *this = QueryState();
            world_id_ = world.id();
        }
        std::apply([&](auto&... states) { resolve_all(world, states...); }, states_);
        const auto& archetypes = world.archetypes_;
        for (; seen_ < archetypes.size(); ++seen_) {
            const detail::Archetype& a = *archetypes[seen_];
            bool match = matches(a, std::index_sequence_for<Terms...>{});
            matches_by_archetype_.push_back(match);
            if (match) matched_.push_back(static_cast<detail::ArchetypeId>(seen_));
        }
    }

    /// Calls `f(items...)` for every matching entity, with the world's change window.
    template <typename F>
    void for_each(World& world, F&& f) {
        for_each(world, world.system_ticks(), std::forward<F>(f));
    }
    /// As above, testing Added/Changed against `ticks`.
    template <typename F>
    void for_each(World& world, SystemTicks ticks, F&& f) {
        run(world, ticks, f, std::index_sequence_for<Terms...>{});
    }
    /// Read-only queries on a const world.
    template <typename F>
    requires read_only void for_each(const World& world, F&& f) {
        for_each(const_cast<World&>(world), world.system_ticks(), std::forward<F>(f));
    }

    /// The items of `entity` when it matches (including Added/Changed), else nothing.
    std::optional<Item> get(World& world, Entity entity) { return get(world, entity, world.system_ticks()); }
    /// As above with explicit change window.
    std::optional<Item> get(World& world, Entity entity, SystemTicks ticks) {
        update(world);
        if (!world.contains(entity)) return std::nullopt;
        const detail::EntityMeta& meta = world.slot_falling_to(entity);
        if (!matches_by_archetype_[meta.archetype]) return std::nullopt;
        detail::Archetype& a = *world.archetypes_[meta.archetype];
        auto fetches = make_fetches(a, ticks, std::index_sequence_for<Terms...>{});
        if (!keep(fetches, meta.row, std::index_sequence_for<Terms...>{})) return std::nullopt;
        return items(fetches, meta.row, std::index_sequence_for<Terms...>{});
    }
    /// Read-only get on a const world.
    std::optional<Item> get(const World& world, Entity entity) requires read_only {
        return get(const_cast<World&>(world), entity);
    }

    /// True when `entity` matches (Added/Changed tested with the world's window).
    bool contains(const World& world, Entity entity) {
        World& w = const_cast<World&>(world);
        update(w);
        if (!w.contains(entity)) return false;
        const detail::EntityMeta& meta = w.slot_falling_to(entity);
        if (!matches_by_archetype_[meta.archetype]) return false;
        if constexpr (ROW_FILTER) {
            auto fetches =
                make_fetches(*w.archetypes_[meta.archetype], w.system_ticks(), std::index_sequence_for<Terms...>{});
            return keep(fetches, meta.row, std::index_sequence_for<Terms...>{});
        }
        return true;
    }

    /// Number of matching entities (Added/Changed tested with the world's window).
    std::size_t count(const World& world) {
        World& w = const_cast<World&>(world);
        update(w);
        std::size_t total = 0;
        if constexpr (ROW_FILTER) {
            for (detail::ArchetypeId id : matched_) {
                detail::Archetype& a = *w.archetypes_[id];
                auto fetches = make_fetches(a, w.system_ticks(), std::index_sequence_for<Terms...>{});
                for (std::size_t row = 0; row < a.size(); ++row)
                    total += keep(fetches, row, std::index_sequence_for<Terms...>{});
            }
        } else {
            for (detail::ArchetypeId id : matched_) total += w.archetypes_[id]->size();
        }
        return total;
    }

    /// Despawns every matching entity as world.despawn_many() of the entities the query
    /// lists, in its order, does, and returns how many it despawned. Without a row filter,
    /// when every archetype it matches despawns plainly (no hooks, observers or children),
    /// they go at once in the query's order, without a list.
    std::size_t despawn_matching(World& world) requires std::same_as<Item, std::tuple<Entity>> {
        update(world);
        if constexpr (!ROW_FILTER) {
            const auto plainly = [&](detail::ArchetypeId id) { return world.despawns_plainly(*world.archetypes_[id]); };
            if (std::all_of(matched_.begin(), matched_.end(), plainly)) {
                std::size_t despawned = 0;
                for (detail::ArchetypeId id : matched_) {
                    detail::Archetype& archetype = *world.archetypes_[id];
                    if (archetype.size() == 0) continue;
                    despawned += archetype.size();
                    world.despawn_all_rows(archetype);
                }
                return despawned;
            }
        }
        std::vector<Entity> listed;
        listed.reserve(count(world));
        for_each(world, [&](Entity entity) { listed.push_back(entity); });
        return world.despawn_many(listed);
    }

    /// Range over the matching entities' items, for range-for loops.
    class Iterator;
    struct Range {
        Iterator it;
        Iterator begin() const { return it; }
        std::default_sentinel_t end() const { return {}; }
    };
    /// Iterates with the world's change window.
    Range iter(World& world) { return iter(world, world.system_ticks()); }
    /// Iterates with an explicit change window.
    Range iter(World& world, SystemTicks ticks) {
        update(world);
        return Range{Iterator(this, &world, ticks)};
    }

    class Iterator {
    public:
        using value_type = Item;
        using difference_type = std::ptrdiff_t;
        Iterator() = default;
        Item operator*() const { return query_->items(fetches_, row_, std::index_sequence_for<Terms...>{}); }
        Iterator& operator++() {
            ++row_;
            settle();
            return *this;
        }
        void operator++(int) { ++*this; }
        friend bool operator==(const Iterator& it, std::default_sentinel_t) { return it.query_ == nullptr; }

    private:
        friend class QueryState;
        Iterator(QueryState* query, World* world, SystemTicks ticks) : query_(query), world_(world), ticks_(ticks) {
            enter(0);
            settle();
        }
        void enter(std::size_t index) {
            archetype_index_ = index;
            row_ = 0;
            size_ = 0;
            if (index < query_->matched_.size()) {
                detail::Archetype& a = QueryState::archetype_of(*world_, query_->matched_[index]);
                size_ = a.size();
                fetches_ = query_->make_fetches(a, ticks_, std::index_sequence_for<Terms...>{});
            }
        }
        // Moves to the next row that passes the row filters, or ends.
        void settle() {
            while (true) {
                if (archetype_index_ >= query_->matched_.size()) {
                    query_ = nullptr;
                    return;
                }
                if (row_ >= size_) {
                    enter(archetype_index_ + 1);
                    continue;
                }
                if (query_->keep(fetches_, row_, std::index_sequence_for<Terms...>{})) return;
                ++row_;
            }
        }
        QueryState* query_ = nullptr;
        World* world_ = nullptr;
        SystemTicks ticks_{};
        std::size_t archetype_index_ = 0;
        std::size_t row_ = 0;
        std::size_t size_ = 0;
        mutable std::tuple<typename detail::TermTraits<Terms>::Fetch...> fetches_{};
    };

private:
    static constexpr bool ROW_FILTER = (detail::TermTraits<Terms>::row_filter || ...);
    static detail::Archetype& archetype_of(World& world, detail::ArchetypeId id) { return *world.archetypes_[id]; }
    using Fetches = std::tuple<typename detail::TermTraits<Terms>::Fetch...>;

    template <typename... States>
    static void resolve_all(const World& world, States&... states) {
        (detail::TermTraits<Terms>::resolve(world, states), ...);
    }
    template <std::size_t... I>
    bool matches(const detail::Archetype& a, std::index_sequence<I...>) const {
        return (detail::TermTraits<Terms>::matches(a, std::get<I>(states_)) && ...);
    }
    template <std::size_t... I>
    Fetches make_fetches(detail::Archetype& a, SystemTicks ticks, std::index_sequence<I...>) const {
        return Fetches{detail::TermTraits<Terms>::fetch(a, std::get<I>(states_), ticks)...};
    }
    template <std::size_t... I>
    static bool keep(const Fetches& f, std::size_t row, std::index_sequence<I...>) {
        if constexpr (ROW_FILTER) {
            return (detail::TermTraits<Terms>::keep(std::get<I>(f), row) && ...);
        } else {
            (void)f;
            (void)row;
            return true;
        }
    }
    // The terms that write stamp the row before any item is made, so that a term reading
    // the same ticks sees them stamped whatever the order of the terms (the order in which
    // a compiler evaluates the items is its own).
    template <std::size_t... I>
    static Item items(Fetches& f, std::size_t row, std::index_sequence<I...>) {
        (detail::stamp_row<Terms, false>(std::get<I>(f), row), ...);
        return std::tuple_cat(detail::item_tuple<Terms, false>(std::get<I>(f), row)...);
    }
    // The fetches of a loop over every row of `a`: the columns of STAMPS_ALL terms are
    // stamped once, here.
    template <std::size_t... I>
    Fetches make_fetches_stamping_all(detail::Archetype& a, SystemTicks ticks, std::index_sequence<I...>) const {
        return Fetches{fetch_for_every_row<Terms>(a, std::get<I>(states_), ticks)...};
    }
    template <typename Term>
    static typename detail::TermTraits<Term>::Fetch fetch_for_every_row(
        detail::Archetype& a, const typename detail::TermTraits<Term>::State& s, SystemTicks ticks) {
        if constexpr (detail::STAMPS_ALL<Term, Terms...>) {
            return detail::TermTraits<Term>::fetch_stamping_all(a, s, ticks);
        } else {
            return detail::TermTraits<Term>::fetch(a, s, ticks);
        }
    }
    // As items, the columns of STAMPS_ALL terms already stamped.
    template <std::size_t... I>
    static Item items_stamped_all(Fetches& f, std::size_t row, std::index_sequence<I...>) {
        (detail::stamp_row<Terms, detail::STAMPS_ALL<Terms, Terms...>>(std::get<I>(f), row), ...);
        return std::tuple_cat(detail::item_tuple<Terms, detail::STAMPS_ALL<Terms, Terms...>>(std::get<I>(f), row)...);
    }
    template <typename F, std::size_t... I>
    void run(World& world, SystemTicks ticks, F& f, std::index_sequence<I...> seq) {
        update(world);
        const std::uint64_t version = world.structure_version_;
        for (detail::ArchetypeId id : matched_) {
            detail::Archetype& a = *world.archetypes_[id];
            const std::size_t n = a.size();
            if (n == 0) continue;
            if constexpr (ROW_FILTER) {
                Fetches fetches = make_fetches(a, ticks, seq);
                for (std::size_t row = 0; row < n; ++row) {
                    if (!keep(fetches, row, seq)) continue;
                    std::apply(f, items(fetches, row, seq));
                    check_structure(world, version);
                }
            } else {
                Fetches fetches = make_fetches_stamping_all(a, ticks, seq);
                for (std::size_t row = 0; row < n; ++row) {
                    std::apply(f, items_stamped_all(fetches, row, seq));
                    check_structure(world, version);
                }
            }
        }
    }
    // Debug builds panic when a query's callback changed the world's structure.
    static void check_structure([[maybe_unused]] const World& world, [[maybe_unused]] std::uint64_t version) {
#ifndef NDEBUG
        if (world.structure_version_ != version) {
            quillon::panic("the world changed structurally while a query was iterating it");
        }
#endif
    }

    std::uint64_t world_id_ = 0;
    std::size_t seen_ = 0;
    std::tuple<typename detail::TermTraits<Terms>::State...> states_{};
    std::vector<detail::ArchetypeId> matched_;
    std::vector<bool> matches_by_archetype_;
};

}  // namespace quillon_ecs
