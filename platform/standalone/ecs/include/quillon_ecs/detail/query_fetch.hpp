#pragma once
// How each query term matches archetypes and fetches its items: the machinery behind
// `QueryState` (query.hpp), not an interface of its own.

#include "quillon_ecs/query_terms.hpp"
#include "quillon_ecs/world.hpp"

#include <concepts>
#include <cstddef>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace quillon_ecs {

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
        ComponentTicks* ticks;
        Tick now;
    };
    static constexpr bool writes = true;
    using Item = T&;
    static Fetch fetch(Archetype& a, const ComponentState& s, SystemTicks t) {
        return from_column(column_of(a, s.id), t);
    }
    static Fetch from_column(Column* c, SystemTicks t) {
        return {reinterpret_cast<T*>(c->data()), c->tick_rows(), t.this_run};
    }
    static void stamp_row(Fetch& f, std::size_t row) { f.ticks[row].changed = f.now; }
    static Item item(Fetch& f, std::size_t row) {
        stamp_row(f, row);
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
        a.note_stamps_pending();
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
        ComponentTicks* ticks;
        Tick now;
    };
    static constexpr bool writes = true;
    using Item = Mut<T>;
    static Fetch fetch(Archetype& a, const ComponentState& s, SystemTicks t) {
        return from_column(column_of(a, s.id), t);
    }
    static Fetch from_column(Column* c, SystemTicks t) {
        return {reinterpret_cast<T*>(c->data()), c->tick_rows(), t.this_run};
    }
    static Item item(Fetch& f, std::size_t row) {
        return Mut<T>(f.data + row, &f.ticks[row].added, &f.ticks[row].changed, f.now);
    }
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
    const ComponentTicks* ticks;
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
    static Fetch from_column(Column* c, SystemTicks) { return {c->tick_rows()}; }
    static Item item(Fetch& f, std::size_t row) { return f.ticks[row]; }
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
        return {reinterpret_cast<T*>(c->data()), c->tick_rows(), t.this_run};
    }
    static void stamp_row(Fetch& f, std::size_t row) {
        if (f.data) ColumnTerm<T>::stamp_row(f, row);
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
        if (!c) return {nullptr, nullptr, t.this_run};
        return {reinterpret_cast<T*>(c->data()), c->tick_rows(), t.this_run};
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
        if (!c) return {nullptr};
        return {c->tick_rows()};
    }
    static Item item(Fetch& f, std::size_t row) {
        if (!f.ticks) return std::nullopt;
        return f.ticks[row];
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
        const ComponentTicks* ticks;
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
        return {UseAdded ? c->added_tick_rows() : c->tick_rows(), t.this_run.get(), window};
    }
    static bool keep(const Fetch& f, std::size_t row) {
        const Tick tick = UseAdded ? f.ticks[row].added : f.ticks[row].changed;
        return f.this_run - tick.get() < f.window;
    }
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
    static void stamp_row(Fetch& f, std::size_t row) {
        if constexpr (requires(typename Table::Fetch & values) { Table::stamp_row(values, row); }) {
            const std::uint32_t at = f.row_of(row);
            if (at != SparseSet::NO_ROW) Table::stamp_row(f.values, at);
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
    static std::uint32_t row_of(const Fetch& f, std::size_t row) {
        return f.set ? f.set->row_of(f.entities[row]) : SparseSet::NO_ROW;
    }
    static void stamp_row(Fetch& f, std::size_t row) {
        if constexpr (requires(typename Table::Fetch & values) { Table::stamp_row(values, row); }) {
            const std::uint32_t at = row_of(f, row);
            if (at != SparseSet::NO_ROW) Table::stamp_row(f.values, at);
        }
    }
    static Item item(Fetch& f, std::size_t row) {
        const std::uint32_t at = row_of(f, row);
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

// Stamps the changed tick of `row` for a term that stamps each row it hands out (a write
// term whose column was not stamped as a whole, see STAMPS_ALL); nothing for any other.
template <typename Term, bool StampedAll>
void stamp_row(typename TermTraits<Term>::Fetch& fetch, std::size_t row) {
    if constexpr (!StampedAll && requires { TermTraits<Term>::stamp_row(fetch, row); }) {
        TermTraits<Term>::stamp_row(fetch, row);
    }
}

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

}  // namespace quillon_ecs
