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

/// Filter: the entity has T.
template <typename T>
struct With {};
/// Filter: the entity lacks T.
template <typename T>
struct Without {};
/// Filter: T was added after the window's last run.
template <typename T>
struct Added {};
/// Filter: T was changed (or added) after the window's last run.
template <typename T>
struct Changed {};
/// Filter: at least one of the filters holds.
template <typename... Filters>
struct Or {};
/// Fetch T only where present.
template <typename T>
struct Opt {};
/// Fetch T's change ticks.
template <typename T>
struct Ticks {};

/// Write access that stamps the changed tick only when written through.
template <typename T>
class Mut {
public:
    Mut(T* value, Tick* added, Tick* changed, Tick now) : value_(value), added_(added), changed_(changed), now_(now) {}

    /// The value, for reading (no stamp).
    const T& get() const { return *value_; }
    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_; }
    /// The value, for writing: stamps the changed tick.
    T& write() {
        *changed_ = now_;
        return *value_;
    }
    /// Replaces the value (stamps).
    void set(T value) { write() = std::move(value); }
    /// Replaces the value only when it differs (a NaN never equals); true when written.
    bool set_if_neq(const T& value) {
        if (*value_ == value) return false;
        write() = value;
        return true;
    }
    /// Stamps the changed tick without writing.
    void stamp_changed() { *changed_ = now_; }
    /// The value's added and changed ticks.
    ComponentTicks ticks() const { return {*added_, *changed_}; }

private:
    T* value_;
    Tick* added_;
    Tick* changed_;
    Tick now_;
};

namespace detail {

template <typename T>
concept PlainComponent = !std::is_reference_v<T> && !std::is_const_v<T> && !std::is_same_v<T, Entity>;

struct ComponentState {
    ComponentId id = INVALID_COMPONENT;
    template <typename T>
    void resolve(const World& world) {
        if (id == INVALID_COMPONENT) {
            if (auto found = world.find_component_id<T>()) id = *found;
        }
    }
};

inline Column* column_of(Archetype& archetype, ComponentId id) { return archetype.column_ptr(id); }

// Shape of every term's traits:
//   State; resolve(world, state); matches(archetype, state) -> bool;
//   Fetch; fetch(archetype, state, ticks) -> Fetch; row_filter; keep(fetch, row) -> bool;
//   yields; Item; item(fetch, row) -> Item; writes.
// TermTraits<Term> is ColumnTerm<Term> for terms on table components (and the entity),
// SparseTerm<Term> for terms on sparse-set components.
template <typename Term>
struct TermTraits;
template <typename Term>
struct ColumnTerm;

// Terms on component T that need T present; they yield from T's column.
template <typename T>
struct ComponentTerm {
    using State = ComponentState;
    static constexpr bool row_filter = false, yields = true;
    static void resolve(const World& w, State& s) { s.template resolve<T>(w); }
    static bool matches(const Archetype& a, const State& s) { return s.id != INVALID_COMPONENT && a.has(s.id); }
    template <typename Fetch>
    static bool keep(const Fetch&, std::size_t) {
        return true;
    }
};

// Terms on component T that match with or without it; `column` is null when absent.
template <typename T>
struct OptionalTerm : ComponentTerm<T> {
    static bool matches(const Archetype&, const ComponentState&) { return true; }
    static Column* column(Archetype& a, const ComponentState& s) {
        return s.id == INVALID_COMPONENT ? nullptr : column_of(a, s.id);
    }
};

// T: write.
template <PlainComponent T>
struct ColumnTerm<T> : ComponentTerm<T> {
    struct Fetch {
        T* data;
        Tick* changed;
        Tick now;
    };
    static constexpr bool writes = true;
    using Item = T&;
    static Fetch fetch(Archetype& a, const ComponentState& s, SystemTicks t) {
        return from_column(column_of(a, s.id), t);
    }
    static Fetch from_column(Column* c, SystemTicks t) {
        return {reinterpret_cast<T*>(c->data()), c->changed(), t.this_run};
    }
    static Item item(Fetch& f, std::size_t row) {
        f.changed[row] = f.now;
        return f.data[row];
    }
    // A loop without row filters visits every row: it stamps the column once, a pending
    // stamp of all its rows (Column::stamp_all), and hands out the values without
    // writing a tick per row.
    static Fetch fetch_stamping_all(Archetype& a, const ComponentState& s, SystemTicks t) {
        return stamp_all(a, column_of(a, s.id), t);
    }
    static Fetch stamp_all(Archetype& a, Column* c, SystemTicks t) {
        c->stamp_all(a.size(), t.this_run);
        a.stamps_pending = true;
        return {reinterpret_cast<T*>(c->data()), nullptr, t.this_run};
    }
    static Item item_stamped(Fetch& f, std::size_t row) { return f.data[row]; }
};

// const T: read.
template <PlainComponent T>
struct ColumnTerm<const T> : ComponentTerm<T> {
    struct Fetch {
        const T* data;
    };
    static constexpr bool writes = false;
    using Item = const T&;
    static Fetch fetch(Archetype& a, const ComponentState& s, SystemTicks t) {
        return from_column(column_of(a, s.id), t);
    }
    static Fetch from_column(Column* c, SystemTicks) { return {reinterpret_cast<const T*>(c->data())}; }
    static Item item(Fetch& f, std::size_t row) { return f.data[row]; }
};

// Mut<T>: write on demand.
template <PlainComponent T>
struct ColumnTerm<Mut<T>> : ComponentTerm<T> {
    struct Fetch {
        T* data;
        Tick* added;
        Tick* changed;
        Tick now;
    };
    static constexpr bool writes = true;
    using Item = Mut<T>;
    static Fetch fetch(Archetype& a, const ComponentState& s, SystemTicks t) {
        return from_column(column_of(a, s.id), t);
    }
    static Fetch from_column(Column* c, SystemTicks t) {
        return {reinterpret_cast<T*>(c->data()), c->added(), c->changed(), t.this_run};
    }
    static Item item(Fetch& f, std::size_t row) { return Mut<T>(f.data + row, f.added + row, f.changed + row, f.now); }
};

// Entity.
template <>
struct ColumnTerm<Entity> {
    struct State {};
    struct Fetch {
        const Entity* entities;
    };
    static constexpr bool row_filter = false, yields = true, writes = false;
    using Item = Entity;
    static void resolve(const World&, State&) {}
    static bool matches(const Archetype&, const State&) { return true; }
    static Fetch fetch(Archetype& a, const State&, SystemTicks) { return {a.entities()}; }
    static bool keep(const Fetch&, std::size_t) { return true; }
    static Item item(Fetch& f, std::size_t row) { return f.entities[row]; }
};

struct TickColumns {
    const Tick* added;
    const Tick* changed;
};

// Ticks<T>.
template <PlainComponent T>
struct ColumnTerm<Ticks<T>> : ComponentTerm<T> {
    using Fetch = TickColumns;
    static constexpr bool writes = false;
    using Item = ComponentTicks;
    static Fetch fetch(Archetype& a, const ComponentState& s, SystemTicks t) {
        return from_column(column_of(a, s.id), t);
    }
    static Fetch from_column(Column* c, SystemTicks) { return {c->added(), c->changed()}; }
    static Item item(Fetch& f, std::size_t row) { return {f.added[row], f.changed[row]}; }
};

// Opt<const T>, Opt<T>, Opt<Ticks<T>>.
template <PlainComponent T>
struct ColumnTerm<Opt<const T>> : OptionalTerm<T> {
    struct Fetch {
        const T* data;
    };
    static constexpr bool writes = false;
    using Item = const T*;
    static Fetch fetch(Archetype& a, const ComponentState& s, SystemTicks t) {
        return from_column(OptionalTerm<T>::column(a, s), t);
    }
    static Fetch from_column(Column* c, SystemTicks) { return {c ? reinterpret_cast<const T*>(c->data()) : nullptr}; }
    static Item item(Fetch& f, std::size_t row) { return f.data ? f.data + row : nullptr; }
};

template <PlainComponent T>
struct ColumnTerm<Opt<T>> : OptionalTerm<T> {
    using Fetch = typename ColumnTerm<T>::Fetch;
    static constexpr bool writes = true;
    using Item = T*;
    static Fetch fetch(Archetype& a, const ComponentState& s, SystemTicks t) {
        return from_column(OptionalTerm<T>::column(a, s), t);
    }
    static Fetch from_column(Column* c, SystemTicks t) {
        if (!c) return {nullptr, nullptr, t.this_run};
        return {reinterpret_cast<T*>(c->data()), c->changed(), t.this_run};
    }
    static Item item(Fetch& f, std::size_t row) { return f.data ? &ColumnTerm<T>::item(f, row) : nullptr; }
    static Fetch fetch_stamping_all(Archetype& a, const ComponentState& s, SystemTicks t) {
        Column* c = OptionalTerm<T>::column(a, s);
        return c ? ColumnTerm<T>::stamp_all(a, c, t) : Fetch{nullptr, nullptr, t.this_run};
    }
    static Item item_stamped(Fetch& f, std::size_t row) { return f.data ? f.data + row : nullptr; }
};

// Opt<Mut<T>>: write on demand when present.
template <PlainComponent T>
struct ColumnTerm<Opt<Mut<T>>> : OptionalTerm<T> {
    using Fetch = typename ColumnTerm<Mut<T>>::Fetch;
    static constexpr bool writes = true;
    using Item = std::optional<Mut<T>>;
    static Fetch fetch(Archetype& a, const ComponentState& s, SystemTicks t) {
        return from_column(OptionalTerm<T>::column(a, s), t);
    }
    static Fetch from_column(Column* c, SystemTicks t) {
        if (!c) return {nullptr, nullptr, nullptr, t.this_run};
        return {reinterpret_cast<T*>(c->data()), c->added(), c->changed(), t.this_run};
    }
    static Item item(Fetch& f, std::size_t row) {
        if (!f.data) return std::nullopt;
        return ColumnTerm<Mut<T>>::item(f, row);
    }
};

template <PlainComponent T>
struct ColumnTerm<Opt<Ticks<T>>> : OptionalTerm<T> {
    using Fetch = TickColumns;
    static constexpr bool writes = false;
    using Item = std::optional<ComponentTicks>;
    static Fetch fetch(Archetype& a, const ComponentState& s, SystemTicks t) {
        return from_column(OptionalTerm<T>::column(a, s), t);
    }
    static Fetch from_column(Column* c, SystemTicks) {
        if (!c) return {nullptr, nullptr};
        return {c->added(), c->changed()};
    }
    static Item item(Fetch& f, std::size_t row) {
        if (!f.added) return std::nullopt;
        return ComponentTicks{f.added[row], f.changed[row]};
    }
};

// Filters.
struct NoFetch {};

template <PlainComponent T>
struct ColumnTerm<With<T>> : ComponentTerm<T> {
    using Fetch = NoFetch;
    static constexpr bool yields = false, writes = false;
    static Fetch fetch(Archetype&, const ComponentState&, SystemTicks) { return {}; }
    static Fetch from_column(Column*, SystemTicks) { return {}; }
};

template <PlainComponent T>
struct ColumnTerm<Without<T>> : ColumnTerm<With<T>> {
    static bool matches(const Archetype& a, const ComponentState& s) {
        return s.id == INVALID_COMPONENT || !a.has(s.id);
    }
};

template <PlainComponent T, bool UseAdded>
struct TickFilter : ComponentTerm<T> {
    // t is newer than last_run seen from this_run exactly when this_run - t (wrapping) is
    // below min(this_run - last_run, MAX_CHANGE_AGE): one subtraction and one compare per row.
    struct Fetch {
        const Tick* ticks;
        std::uint32_t this_run;
        std::uint32_t window;
    };
    static constexpr bool row_filter = true, yields = false, writes = false;
    static Fetch fetch(Archetype& a, const ComponentState& s, SystemTicks t) {
        return from_column(column_of(a, s.id), t);
    }
    static Fetch from_column(Column* c, SystemTicks t) {
        std::uint32_t window = t.this_run.ticks_since(t.last_run);
        if (window > MAX_CHANGE_AGE) window = MAX_CHANGE_AGE;
        return {UseAdded ? c->added() : c->changed(), t.this_run.get(), window};
    }
    static bool keep(const Fetch& f, std::size_t row) { return f.this_run - f.ticks[row].get() < f.window; }
};

template <PlainComponent T>
struct ColumnTerm<Added<T>> : TickFilter<T, true> {};
template <PlainComponent T>
struct ColumnTerm<Changed<T>> : TickFilter<T, false> {};

template <typename... Filters>
struct ColumnTerm<Or<Filters...>> {
    static_assert(sizeof...(Filters) > 0);
    static_assert((!TermTraits<Filters>::yields && ...), "Or takes filters only");
    using State = std::tuple<typename TermTraits<Filters>::State...>;
    using Fetch = std::tuple<std::pair<bool, typename TermTraits<Filters>::Fetch>...>;
    // Without a part that filters rows, every row of a matching archetype is kept.
    static constexpr bool row_filter = (TermTraits<Filters>::row_filter || ...), yields = false, writes = false;
    static void resolve(const World& w, State& s) {
        std::apply([&](auto&... parts) { resolve_each<Filters...>(w, parts...); }, s);
    }
    static bool matches(const Archetype& a, const State& s) {
        return matches_any(a, s, std::index_sequence_for<Filters...>{});
    }
    static Fetch fetch(Archetype& a, const State& s, SystemTicks t) {
        return fetch_each(a, s, t, std::index_sequence_for<Filters...>{});
    }
    static bool keep(const Fetch& f, std::size_t row) {
        return keep_any(f, row, std::index_sequence_for<Filters...>{});
    }

private:
    template <typename... Fs, typename... Parts>
    static void resolve_each(const World& w, Parts&... parts) {
        (TermTraits<Fs>::resolve(w, parts), ...);
    }
    template <std::size_t... I>
    static bool matches_any(const Archetype& a, const State& s, std::index_sequence<I...>) {
        return (TermTraits<Filters>::matches(a, std::get<I>(s)) || ...);
    }
    template <std::size_t... I>
    static Fetch fetch_each(Archetype& a, const State& s, SystemTicks t, std::index_sequence<I...>) {
        return Fetch{fetch_one<Filters>(a, std::get<I>(s), t)...};
    }
    template <typename F>
    static std::pair<bool, typename TermTraits<F>::Fetch> fetch_one(Archetype& a,
                                                                    const typename TermTraits<F>::State& s,
                                                                    SystemTicks t) {
        if (!TermTraits<F>::matches(a, s)) return {false, {}};
        return {true, TermTraits<F>::fetch(a, s, t)};
    }
    template <std::size_t... I>
    static bool keep_any(const Fetch& f, std::size_t row, std::index_sequence<I...>) {
        return ((std::get<I>(f).first && TermTraits<Filters>::keep(std::get<I>(f).second, row)) || ...);
    }
};

// ---- terms on sparse-set components

// What the queries need of the world's sparse sets.
struct QueryAccess {
    static SparseSet* sparse_set(const World& world, ComponentId id) { return world.sparse_set(id); }
};

// The component a term is about, or void (Entity, Or).
template <typename Term>
struct TermComponent {
    using type = void;
};
template <PlainComponent T>
struct TermComponent<T> {
    using type = T;
};
template <typename T>
struct TermComponent<const T> : TermComponent<T> {};
template <typename T>
struct TermComponent<Mut<T>> : TermComponent<T> {};
template <typename T>
struct TermComponent<Ticks<T>> : TermComponent<T> {};
template <typename T>
struct TermComponent<Opt<T>> : TermComponent<T> {};
template <typename T>
struct TermComponent<With<T>> : TermComponent<T> {};
template <typename T>
struct TermComponent<Without<T>> : TermComponent<T> {};
template <typename T>
struct TermComponent<Added<T>> : TermComponent<T> {};
template <typename T>
struct TermComponent<Changed<T>> : TermComponent<T> {};
template <typename... Filters>
struct TermComponent<Or<Filters...>> {
    using type = void;
};

template <typename Term>
inline constexpr bool IS_SPARSE_TERM = [] {
    using C = typename TermComponent<Term>::type;
    if constexpr (std::is_void_v<C>) {
        return false;
    } else {
        return IS_SPARSE_COMPONENT<C>;
    }
}();

// The item type of a term's traits, void for filters.
template <typename Traits, typename = void>
struct ItemOf {
    using type = void;
};
template <typename Traits>
struct ItemOf<Traits, std::void_t<typename Traits::Item>> {
    using type = typename Traits::Item;
};

struct SparseState {
    ComponentId id = INVALID_COMPONENT;
    SparseSet* set = nullptr;
    template <typename T>
    void resolve(const World& world) {
        if (set) return;
        if (auto found = world.find_component_id<T>()) {
            id = *found;
            set = QueryAccess::sparse_set(world, id);
        }
    }
};

// Any archetype can hold entities with a sparse-set component, so every term on one
// matches every archetype and tests its rows one by one, finding each entity's row in
// the set. `Column` is the term's table form, which then reads the set's column.
template <typename Term>
struct SparseTerm {
    using T = typename TermComponent<Term>::type;
    using Table = ColumnTerm<Term>;
    using State = SparseState;
    using Item = typename ItemOf<Table>::type;
    struct Fetch {
        typename Table::Fetch values;
        const SparseSet* set = nullptr;
        const Entity* entities = nullptr;
        std::uint32_t row_of(std::size_t row) const { return set ? set->row_of(entities[row]) : SparseSet::NO_ROW; }
    };
    static constexpr bool row_filter = true, yields = Table::yields, writes = Table::writes;
    static void resolve(const World& w, State& s) { s.template resolve<T>(w); }
    static bool matches(const Archetype&, const State&) { return true; }
    static Fetch fetch(Archetype& a, const State& s, SystemTicks t) {
        if (!s.set) return {{}, nullptr, a.entities()};
        return {Table::from_column(&s.set->column(), t), s.set, a.entities()};
    }
    static bool keep(const Fetch& f, std::size_t row) {
        const std::uint32_t at = f.row_of(row);
        if constexpr (Table::row_filter) {
            return at != SparseSet::NO_ROW && Table::keep(f.values, at);
        } else {
            return at != SparseSet::NO_ROW;
        }
    }
    static Item item(Fetch& f, std::size_t row) { return Table::item(f.values, f.row_of(row)); }
};

// Without<T>: keeps the rows whose entity has no value in the set.
template <typename T>
struct SparseTerm<Without<T>> : SparseTerm<With<T>> {
    using Base = SparseTerm<With<T>>;
    static bool keep(const typename Base::Fetch& f, std::size_t row) { return f.row_of(row) == SparseSet::NO_ROW; }
};

// Opt<X>: keeps every row, yields the absent item where the entity has no value.
template <typename X>
struct SparseTerm<Opt<X>> : SparseTerm<X> {
    using Table = ColumnTerm<Opt<X>>;
    using Item = typename Table::Item;
    struct Fetch {
        typename Table::Fetch values;
        typename Table::Fetch absent;
        const SparseSet* set = nullptr;
        const Entity* entities = nullptr;
    };
    static constexpr bool row_filter = false, yields = true, writes = Table::writes;
    static Fetch fetch(Archetype& a, const SparseState& s, SystemTicks t) {
        typename Table::Fetch absent = Table::from_column(nullptr, t);
        return {s.set ? Table::from_column(&s.set->column(), t) : absent, absent, s.set, a.entities()};
    }
    static bool keep(const Fetch&, std::size_t) { return true; }
    static Item item(Fetch& f, std::size_t row) {
        const std::uint32_t at = f.set ? f.set->row_of(f.entities[row]) : SparseSet::NO_ROW;
        return at == SparseSet::NO_ROW ? Table::item(f.absent, 0) : Table::item(f.values, at);
    }
};

template <typename Term>
struct TermTraits : std::conditional_t<IS_SPARSE_TERM<Term>, SparseTerm<Term>, ColumnTerm<Term>> {};

// Whether a loop without row filters stamps Term's column once instead of every row: a
// write term on a table component that no other term of the query (`Terms`) reads, since
// another term's fetch would read the ticks the stamp leaves pending.
template <typename Term, typename... Terms>
inline constexpr bool STAMPS_ALL = [] {
    if constexpr (requires { TermTraits<Term>::fetch_stamping_all; }) {
        using C = typename TermComponent<Term>::type;
        return ((std::is_same_v<typename TermComponent<Terms>::type, C> ? 1 : 0) + ...) == 1;
    } else {
        return false;
    }
}();

// `StampedAll`: the term's column was stamped as a whole (STAMPS_ALL), fetch without
// stamping.
template <typename Term, bool StampedAll>
auto item_tuple(typename TermTraits<Term>::Fetch& fetch, std::size_t row) {
    if constexpr (!TermTraits<Term>::yields) {
        return std::tuple<>();
    } else if constexpr (StampedAll) {
        return std::tuple<typename TermTraits<Term>::Item>(TermTraits<Term>::item_stamped(fetch, row));
    } else {
        return std::tuple<typename TermTraits<Term>::Item>(TermTraits<Term>::item(fetch, row));
    }
}

template <typename Term>
using ItemTupleOf = decltype(item_tuple<Term, false>(std::declval<typename TermTraits<Term>::Fetch&>(), 0));

}  // namespace detail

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
        const detail::EntityMeta& meta = world.entities_[entity.index()];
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
        const detail::EntityMeta& meta = w.entities_[entity.index()];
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
    template <std::size_t... I>
    static Item items(Fetches& f, std::size_t row, std::index_sequence<I...>) {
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
    template <std::size_t... I>
    static Item items_stamped_all(Fetches& f, std::size_t row, std::index_sequence<I...>) {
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
