#include "quillon_core/hierarchy.hpp"

#include "quillon_ecs/world.hpp"

#include <quillon_base/panic.hpp>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>

namespace quillon_core::hierarchy {
namespace {

using quillon_ecs::ChildOf;
using quillon_ecs::Children;
using quillon_ecs::ComponentTicks;
using quillon_ecs::Entity;
using quillon_ecs::Tick;
using quillon_ecs::World;
using transform::GlobalTransform2d;
using transform::InheritedVisibility;
using transform::Transform2d;
using transform::Visibility;

// Beyond this many runs a full sort costs less than merging them (k runs take about
// log2(k) merge passes over the list).
constexpr std::size_t MAX_MERGED_RUNS = 16;

// Turns `list` into ascending runs in place, reversing the descending ones, and returns
// their number; stops and returns more than `limit` once it has seen that many. Equal
// neighbours belong to either kind of run.
std::size_t make_ascending_runs(std::vector<Entity>& list, std::size_t limit) {
    std::size_t runs = 0;
    for (auto at = list.begin(); at != list.end() && runs <= limit; ++runs) {
        const auto ascending_end = std::is_sorted_until(at, list.end());
        const auto descending_end = std::is_sorted_until(at, list.end(), std::greater<>{});
        if (descending_end > ascending_end) {
            std::reverse(at, descending_end);
            at = descending_end;
        } else {
            at = ascending_end;
        }
    }
    return runs;
}

// Merges the ascending runs of `list` two by two through `scratch`; returns the number of
// merged runs.
std::size_t merge_run_pairs(std::vector<Entity>& list, std::vector<Entity>& scratch) {
    scratch.clear();
    scratch.reserve(list.size());
    std::size_t merged = 0;
    for (auto at = list.begin(); at != list.end(); ++merged) {
        const auto middle = std::is_sorted_until(at, list.end());
        const auto end = std::is_sorted_until(middle, list.end());
        std::merge(at, middle, middle, end, std::back_inserter(scratch));
        at = end;
    }
    list.swap(scratch);
    return merged;
}

// Sorts `list` in ascending order without duplicates; `scratch` is the merge buffer. The
// lists come from query walks and removal records: a few stretches, each in stored order,
// which is often ascending or descending entity order (rows are appended as entities are
// spawned or moved by an insert, and later spawns have smaller identifiers). Such a list
// costs a linear pass per doubling of its runs, one pass when it is in either order; any
// other list is sorted.
void sort_unique(std::vector<Entity>& list, std::vector<Entity>& scratch) {
    std::size_t runs = make_ascending_runs(list, MAX_MERGED_RUNS);
    if (runs > MAX_MERGED_RUNS) {
        std::sort(list.begin(), list.end());
    } else {
        while (runs > 1) runs = merge_run_pairs(list, scratch);
    }
    list.erase(std::unique(list.begin(), list.end()), list.end());
}

// What differs between the two kinds: the components and how a node's value follows
// from its parent's value and its local component.
struct TransformKind {
    using Local = Transform2d;
    using Computed = GlobalTransform2d;
    static Computed neutral() { return GlobalTransform2d::identity(); }
    static Computed value(const Computed& parent, const Local& local, bool cyclic) {
        return transform::compose(cyclic ? GlobalTransform2d::identity() : parent, transform::local_matrix(local));
    }
};

struct VisibilityKind {
    using Local = Visibility;
    using Computed = InheritedVisibility;
    static Computed neutral() { return InheritedVisibility{true}; }
    static Computed value(const Computed& parent, Local local, bool cyclic) {
        return InheritedVisibility{(parent.visible || cyclic) && local != Visibility::Hidden};
    }
};

// One run of one kind over the world, with that kind's persistent state.
template <typename Kind>
class Propagation {
public:
    using Local = typename Kind::Local;
    using Computed = typename Kind::Computed;
    using State = PropagationState<Local, Computed>;

    Propagation(World& world, State& state) : world_(world), s_(state), now_(world.change_tick()) {}

    void run() {
        collect_dirty();
        remove_orphans();
        sort_unique(s_.dirty, s_.merged);
        s_.classes.assign(s_.dirty.size(), std::nullopt);
        s_.visited.clear();
        for (std::size_t at = 0; at < s_.dirty.size(); ++at) {
            const Entity e = s_.dirty[at];
            if (s_.visited.contains(e)) continue;
            switch (classify(at)) {
                case DirtyClass::Covered: break;
                case DirtyClass::Cyclic: traverse(e, Kind::neutral(), true); break;
                case DirtyClass::Start: traverse(e, start_value(e), false); break;
            }
        }
        s_.last_tick = now_;
    }

private:
    // A change stamped with the previous run's own tick is taken again.
    bool counts_as_changed(Tick tick) const { return tick == s_.last_tick || tick.is_newer_than(s_.last_tick, now_); }

    bool has_local(Entity e) const { return world_.get<Local>(e) != nullptr; }

    void collect_dirty() {
        s_.dirty.clear();
        s_.main_query.for_each(world_, [&](Entity e, ComponentTicks local, std::optional<ComponentTicks> link) {
            if (counts_as_changed(local.changed) || (link && counts_as_changed(link->changed))) s_.dirty.push_back(e);
        });

        s_.removed.clear();
        world_.template read_removed<ChildOf>(s_.removed_parent_cursor, s_.removed);
        for (Entity e : s_.removed) {
            if (has_local(e)) s_.dirty.push_back(e);
        }

        // Children of an entity that lost its local component now start from neutral.
        s_.removed.clear();
        world_.template read_removed<Local>(s_.removed_local_cursor, s_.removed);
        for (Entity e : s_.removed) {
            const Children* children = world_.get<Children>(e);
            if (!children) continue;
            for (Entity child : *children) {
                if (has_local(child)) s_.dirty.push_back(child);
            }
        }
    }

    void remove_orphans() {
        s_.removed.clear();
        s_.orphan_query.for_each(world_, [&](Entity e) { s_.removed.push_back(e); });
        sort_unique(s_.removed, s_.merged);
        for (Entity e : s_.removed) {
            if (!world_.template remove<Computed>(e)) {
                quillon::panic("propagation: entity {} vanished while its {} was being removed", e,
                               quillon_ecs::type_path<Computed>());
            }
        }
    }

    // The parent of `x` when the upward walk may go on to it: `x` has a parent link, the
    // parent is alive and has the local component.
    std::optional<Entity> walkable_parent(Entity x) const {
        const ChildOf* link = world_.get<ChildOf>(x);
        if (!link || !has_local(link->parent)) return std::nullopt;
        return link->parent;
    }

    // Position of `e` in the sorted dirty list, if it is dirty.
    std::optional<std::uint32_t> dirty_position(Entity e) const {
        const auto found = std::lower_bound(s_.dirty.begin(), s_.dirty.end(), e);
        if (found == s_.dirty.end() || *found != e) return std::nullopt;
        return static_cast<std::uint32_t>(found - s_.dirty.begin());
    }

    // Gives `cls` to the dirty entity at `at` and to every entity of the chain.
    DirtyClass store(DirtyClass cls, std::size_t at) {
        for (std::uint32_t c : s_.chain) s_.classes[c] = cls;
        s_.classes[at] = cls;
        return cls;
    }

    // Classifies the dirty entity at position `at`, walking up through its ancestors;
    // dirty ancestors met on the way are classified too.
    DirtyClass classify(std::size_t at) {
        if (s_.classes[at]) return *s_.classes[at];
        const Entity e = s_.dirty[at];
        s_.ancestors.clear();
        s_.chain.clear();
        s_.ancestors.insert(e);
        for (Entity x = e;;) {
            const std::optional<Entity> parent = walkable_parent(x);
            if (!parent) break;
            const Entity p = *parent;
            if (!s_.ancestors.insert(p)) return store(DirtyClass::Cyclic, at);
            if (const std::optional<std::uint32_t> position = dirty_position(p)) {
                if (const std::optional<DirtyClass> known = s_.classes[*position]) {
                    return store(*known == DirtyClass::Cyclic ? DirtyClass::Cyclic : DirtyClass::Covered, at);
                }
                s_.chain.push_back(*position);
            }
            x = p;
        }
        if (s_.chain.empty()) return store(DirtyClass::Start, at);
        // The topmost dirty ancestor starts the traversal that covers the rest.
        store(DirtyClass::Covered, at);
        s_.classes[s_.chain.back()] = DirtyClass::Start;
        return DirtyClass::Covered;
    }

    // The parent's computed value when the parent is alive and has both components.
    Computed start_value(Entity e) const {
        if (const std::optional<Entity> parent = walkable_parent(e)) {
            if (const Computed* value = world_.get<Computed>(*parent)) return *value;
        }
        return Kind::neutral();
    }

    // Depth-first, pre-order, children in list order.
    void traverse(Entity root, Computed start, bool cyclic) {
        s_.stack.clear();
        s_.stack.emplace_back(root, start);
        while (!s_.stack.empty()) {
            const auto [n, parent_value] = s_.stack.back();
            s_.stack.pop_back();
            if (!s_.visited.insert(n)) continue;
            auto node = s_.node_query.get(world_, n);
            if (!node) continue;  // dead, or without the local component
            auto [local, stored, children] = *node;
            const Computed value = Kind::value(parent_value, local, cyclic);
            if (stored) {
                if (!(*stored == value)) *world_.get_mut<Computed>(n) = value;
            } else {
                world_.insert(n, value);
                children = world_.get<Children>(n);  // the insert moved the entity
            }
            if (children) {
                const std::size_t first = s_.stack.size();
                for (Entity child : *children) s_.stack.emplace_back(child, value);
                std::reverse(s_.stack.begin() + static_cast<std::ptrdiff_t>(first), s_.stack.end());
            }
        }
    }

    World& world_;
    State& s_;
    Tick now_;
};

template <typename Kind, typename Member>
void propagate(World& world, Member member) {
    world.init_resource<PropagationWatch>();
    world.resource_scope<PropagationWatch>(
        [member](World& w, PropagationWatch& watch) { Propagation<Kind>(w, watch.*member).run(); });
}

}  // namespace

void propagate_transforms2d(World& world) { propagate<TransformKind>(world, &PropagationWatch::transforms); }

void propagate_visibility2d(World& world) { propagate<VisibilityKind>(world, &PropagationWatch::visibility); }

}  // namespace quillon_core::hierarchy
