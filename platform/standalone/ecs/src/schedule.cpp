/*
 * Collects systems, sets and run conditions, turns their ordering rules into one linear sequence
 * and runs it against a world. The builders only record settings; add_systems and configure_sets
 * move them into the Graph and mark it dirty. The next run or system_names call then rebuilds the
 * order and each system's list of conditions. A run walks that order, asks each condition at most
 * once and skips the systems whose conditions fail. Systems and conditions keep their own last_run
 * tick between runs, and these ticks are clamped from time to time as the world's tick advances.
 */
#include "quillon_ecs/schedule.hpp"

#include "quillon_ecs/world.hpp"

#include <quillon_base/panic.hpp>

#include <algorithm>
#include <atomic>
#include <set>

namespace quillon_ecs {

// ------------------------------------------------------------------ builders

SystemConfigs system(std::string name, SystemFn fn) {
    SystemConfigs configs;
    configs.leaf_ = SystemConfigs::Leaf{std::move(name), std::move(fn)};
    return configs;
}

// The setters take and return an rvalue, so they chain directly on the temporary that system()
// returns; a named object has to be passed through std::move first.
SystemConfigs&& SystemConfigs::in_set(SystemSet set) && {
    sets_.push_back(set);
    return std::move(*this);
}
SystemConfigs&& SystemConfigs::before(SystemSet target) && {
    before_.emplace_back(target);
    return std::move(*this);
}
SystemConfigs&& SystemConfigs::before(SystemName target) && {
    before_.emplace_back(std::move(target));
    return std::move(*this);
}
SystemConfigs&& SystemConfigs::after(SystemSet target) && {
    after_.emplace_back(target);
    return std::move(*this);
}
SystemConfigs&& SystemConfigs::after(SystemName target) && {
    after_.emplace_back(std::move(target));
    return std::move(*this);
}
SystemConfigs&& SystemConfigs::run_if(Condition condition) && {
    conditions_.push_back(std::move(condition));
    return std::move(*this);
}
SystemConfigs&& SystemConfigs::chain() && {
    chained_ = true;
    return std::move(*this);
}
SystemConfigs&& SystemConfigs::ambiguous_with(SystemSet) && { return std::move(*this); }
SystemConfigs&& SystemConfigs::ambiguous_with_all() && { return std::move(*this); }

SetConfigs&& SetConfigs::in_set(SystemSet parent) && {
    parents_.push_back(parent);
    return std::move(*this);
}
SetConfigs&& SetConfigs::before(SystemSet target) && {
    before_.push_back(target);
    return std::move(*this);
}
SetConfigs&& SetConfigs::after(SystemSet target) && {
    after_.push_back(target);
    return std::move(*this);
}
SetConfigs&& SetConfigs::run_if(Condition condition) && {
    conditions_.push_back(std::move(condition));
    return std::move(*this);
}
SetConfigs&& SetConfigs::chain() && {
    chained_ = true;
    return std::move(*this);
}
SetConfigs&& SetConfigs::ambiguous_with(SystemSet) && { return std::move(*this); }

// ------------------------------------------------------------------ graph

namespace {
// One counter serves all schedules, so no two groups get the same number until it wraps. Relaxed
// order is enough, as only the uniqueness of the number matters.
std::int64_t next_anonymous_set() {
    static std::atomic<std::int64_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

// The slots, set_lookup and chain_edges hold what was declared and only ever grow. The order,
// effective_conditions and cache are derived from them by build() and are out of date while dirty
// is set. Systems, sets and conditions refer to one another by index, since their vectors may
// reallocate.
struct Schedule::Graph {
    using Target = std::variant<SystemSet, SystemName>;

    struct SystemSlot {
        std::string name;
        SystemFn fn;
        Tick last_run;
        bool initialized = false;
        std::vector<std::uint32_t> sets;
        std::vector<Target> before;
        std::vector<Target> after;
        std::vector<std::uint32_t> conditions;
    };
    struct SetSlot {
        SystemSet set;
        std::vector<std::uint32_t> parents;
        std::vector<Target> before;
        std::vector<Target> after;
        std::vector<std::uint32_t> conditions;
    };
    // Conditions have their own slots, so one can be shared by several sets and still have a
    // single last_run and a single answer per run.
    struct ConditionSlot {
        std::string name;
        ConditionFn fn;
        Tick last_run;
        bool initialized = false;
    };
    // A member of a chain: a system or a set (a group's anonymous set).
    struct NodeRef {
        bool is_set;
        std::uint32_t index;
    };

    std::vector<SystemSlot> systems;
    std::vector<SetSlot> sets;
    std::vector<ConditionSlot> conditions;
    std::map<std::pair<std::uint32_t, std::int64_t>, std::uint32_t> set_lookup;
    std::vector<std::pair<NodeRef, NodeRef>> chain_edges;

    bool dirty = true;
    std::vector<std::uint32_t> order;
    std::vector<std::vector<std::uint32_t>> effective_conditions;
    // One answer per condition for the current run: -1 not asked yet, 0 false, 1 true.
    std::vector<std::int8_t> cache;
    Tick last_check;

    // Returns the slot of the set and creates an empty one on first mention, so a set can be named
    // as a target or parent before it is configured. Creating one may reallocate sets, which
    // invalidates references into it but not indices.
    std::uint32_t set_index(const SystemSet& set) {
        auto key = std::make_pair(set.type().index(), set.value());
        auto found = set_lookup.find(key);
        if (found != set_lookup.end()) return found->second;
        std::uint32_t index = static_cast<std::uint32_t>(sets.size());
        sets.push_back(SetSlot{set, {}, {}, {}, {}});
        set_lookup.emplace(key, index);
        return index;
    }

    std::uint32_t add_condition(Condition condition) {
        conditions.push_back(ConditionSlot{std::move(condition.name), std::move(condition.fn), Tick(), false});
        return static_cast<std::uint32_t>(conditions.size() - 1);
    }

    // Consumes configs and returns the node that stands for it: the system itself for a leaf, or a
    // new anonymous set for a group. Groups nest through recursion, and each member is then tied
    // to the group's set by its index.
    NodeRef add(SystemConfigs& configs) {
        dirty = true;
        if (configs.leaf_) {
            SystemSlot slot;
            slot.name = std::move(configs.leaf_->name);
            slot.fn = std::move(configs.leaf_->fn);
            for (const SystemSet& set : configs.sets_) slot.sets.push_back(set_index(set));
            slot.before = std::move(configs.before_);
            slot.after = std::move(configs.after_);
            for (Condition& c : configs.conditions_) slot.conditions.push_back(add_condition(std::move(c)));
            systems.push_back(std::move(slot));
            return NodeRef{false, static_cast<std::uint32_t>(systems.size() - 1)};
        }
        // A group is an anonymous set: its placement, order and shared conditions apply to
        // all its members at once.
        SystemSet group(static_cast<detail::AnonymousSet>(next_anonymous_set()));
        std::uint32_t index = set_index(group);
        for (const SystemSet& parent : configs.sets_) {
            // Look up the parent first: set_index may reallocate sets, so sets[index] is only
            // indexed afterwards.
            std::uint32_t p = set_index(parent);
            sets[index].parents.push_back(p);
        }
        sets[index].before = std::move(configs.before_);
        sets[index].after = std::move(configs.after_);
        for (Condition& c : configs.conditions_) {
            std::uint32_t id = add_condition(std::move(c));
            sets[index].conditions.push_back(id);
        }
        std::vector<NodeRef> members;
        for (SystemConfigs& member : configs.members_) {
            NodeRef ref = add(member);
            if (ref.is_set) {
                sets[ref.index].parents.push_back(index);
            } else {
                systems[ref.index].sets.push_back(index);
            }
            members.push_back(ref);
        }
        if (configs.chained_) {
            // Only neighbours are linked: members a, b, c give a before b and b before c, and a
            // before c follows. A member that is a group counts as one unit, with all its systems
            // inside that step.
            for (std::size_t i = 1; i < members.size(); ++i) chain_edges.emplace_back(members[i - 1], members[i]);
        }
        return NodeRef{true, index};
    }

    // Applies the same settings to every listed set. Repeated calls for one set add to its earlier
    // settings and do not replace them.
    void configure(SetConfigs& configs) {
        dirty = true;
        std::vector<std::uint32_t> listed;
        for (const SystemSet& set : configs.sets_) listed.push_back(set_index(set));
        // Each condition is stored once and its index given to all listed sets, so they share one
        // answer within a run.
        std::vector<std::uint32_t> shared;
        for (Condition& c : configs.conditions_) shared.push_back(add_condition(std::move(c)));
        for (std::uint32_t index : listed) {
            for (const SystemSet& parent : configs.parents_) {
                std::uint32_t p = set_index(parent);
                sets[index].parents.push_back(p);
            }
            for (const SystemSet& target : configs.before_) sets[index].before.emplace_back(target);
            for (const SystemSet& target : configs.after_) sets[index].after.emplace_back(target);
            for (std::uint32_t c : shared) sets[index].conditions.push_back(c);
        }
        if (configs.chained_) {
            for (std::size_t i = 1; i < listed.size(); ++i) {
                chain_edges.emplace_back(NodeRef{true, listed[i - 1]}, NodeRef{true, listed[i]});
            }
        }
    }

    // Node numbering of the sort: systems first, then a start and an end node per set.
    std::uint32_t system_count() const { return static_cast<std::uint32_t>(systems.size()); }
    // With 3 systems, set 1 starts at node 3 + 2 * 1 = 5 and ends at node 6; node_name gets back
    // to the set with (6 - 3) / 2 = 1.
    std::uint32_t set_start(std::uint32_t set) const { return system_count() + 2 * set; }
    std::uint32_t set_end(std::uint32_t set) const { return system_count() + 2 * set + 1; }
    std::uint32_t start_of(NodeRef ref) const { return ref.is_set ? set_start(ref.index) : ref.index; }
    std::uint32_t end_of(NodeRef ref) const { return ref.is_set ? set_end(ref.index) : ref.index; }

    std::string node_name(std::uint32_t node) const {
        if (node < system_count()) return "system '" + systems[node].name + "'";
        return "set " + sets[(node - system_count()) / 2].set.name();
    }

    // The nodes a target stands for, as (start, end) pairs.
    std::vector<NodeRef> resolve(const Target& target) {
        if (const SystemSet* set = std::get_if<SystemSet>(&target)) return {NodeRef{true, set_index(*set)}};
        std::vector<NodeRef> out;
        const std::string& name = std::get<SystemName>(target).name;
        // A name stands for every system that carries it. If none does, the result is empty and
        // the rule adds no edge.
        for (std::uint32_t i = 0; i < systems.size(); ++i) {
            if (systems[i].name == name) out.push_back(NodeRef{false, i});
        }
        return out;
    }

    void build(const ScheduleLabel& label) {
        // Resolving targets may create sets, so collect order edges before sizing the graph.
        std::vector<std::pair<NodeRef, NodeRef>> order_edges;
        auto add_order = [&](NodeRef self, const std::vector<Target>& before, const std::vector<Target>& after) {
            for (const Target& t : before) {
                for (NodeRef other : resolve(t)) order_edges.emplace_back(self, other);
            }
            for (const Target& t : after) {
                for (NodeRef other : resolve(t)) order_edges.emplace_back(other, self);
            }
        };
        for (std::uint32_t i = 0; i < systems.size(); ++i)
            add_order(NodeRef{false, i}, systems[i].before, systems[i].after);
        for (std::uint32_t k = 0; k < sets.size(); ++k) add_order(NodeRef{true, k}, sets[k].before, sets[k].after);

        const std::uint32_t node_count = system_count() + 2 * static_cast<std::uint32_t>(sets.size());
        std::vector<std::vector<std::uint32_t>> out(node_count);
        std::vector<std::uint32_t> indegree(node_count, 0);
        // Repeated edges are harmless: each one raises the indegree once and lowers it once when
        // its source is emitted.
        auto edge = [&](std::uint32_t from, std::uint32_t to) {
            out[from].push_back(to);
            ++indegree[to];
        };
        for (std::uint32_t k = 0; k < sets.size(); ++k) {
            // Start leads to end even in a set without members, so an order that passes through an
            // empty set still holds: with a before S and S before b, a runs before b.
            edge(set_start(k), set_end(k));
            for (std::uint32_t p : sets[k].parents) {
                // A child set opens after its parent has opened and closes before the parent
                // closes, so whatever is ordered around the parent is ordered around the child's
                // systems too.
                edge(set_start(p), set_start(k));
                edge(set_end(k), set_end(p));
            }
        }
        for (std::uint32_t i = 0; i < systems.size(); ++i) {
            for (std::uint32_t k : systems[i].sets) {
                edge(set_start(k), i);
                edge(i, set_end(k));
            }
        }
        // A set comes before something when its end does, and after something when its start does;
        // for a system both are the same node.
        for (auto& [a, b] : chain_edges) edge(end_of(a), start_of(b));
        for (auto& [a, b] : order_edges) edge(end_of(a), start_of(b));

        // Kahn's algorithm; set nodes go first as soon as they are ready, and among ready
        // systems the one added first runs first.
        std::set<std::pair<int, std::uint32_t>> ready;
        // If system 0 is in set S and system 1 is in no set, the start of S must go first: it
        // makes system 0 ready, which then wins over system 1 by its lower index. Were set nodes
        // not preferred, system 1 would run first merely because system 0 was still waiting for S.
        auto priority = [&](std::uint32_t node) { return std::make_pair(node < system_count() ? 1 : 0, node); };
        for (std::uint32_t n = 0; n < node_count; ++n) {
            if (indegree[n] == 0) ready.insert(priority(n));
        }
        order.clear();
        std::uint32_t emitted = 0;
        while (!ready.empty()) {
            std::uint32_t n = ready.begin()->second;
            ready.erase(ready.begin());
            ++emitted;
            if (n < system_count()) order.push_back(n);
            for (std::uint32_t m : out[n]) {
                if (--indegree[m] == 0) ready.insert(priority(m));
            }
        }
        // Nodes on a cycle, and those behind one, never reach indegree 0 and so are never emitted.
        if (emitted != node_count) report_cycle(label, out, indegree);

        effective_conditions.assign(systems.size(), {});
        for (std::uint32_t i = 0; i < systems.size(); ++i) {
            // Enclosing sets, innermost first, each once; their conditions outermost first.
            std::vector<std::uint32_t> chain;
            std::vector<bool> seen(sets.size(), false);
            std::vector<std::uint32_t> frontier = systems[i].sets;
            while (!frontier.empty()) {
                std::vector<std::uint32_t> next;
                for (std::uint32_t k : frontier) {
                    // A set can be reached along several paths, for instance when two enclosing
                    // sets share a parent.
                    if (seen[k]) continue;
                    seen[k] = true;
                    chain.push_back(k);
                    next.insert(next.end(), sets[k].parents.begin(), sets[k].parents.end());
                }
                frontier = std::move(next);
            }
            std::vector<std::uint32_t>& list = effective_conditions[i];
            // For a system in group G inside set S, the list holds the conditions of S, then those
            // of G, then the system's own. Since run() stops at the first false answer, a failing
            // outer set keeps the inner conditions from being asked for this system.
            for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
                for (std::uint32_t c : sets[*it].conditions) {
                    // Sets configured together share condition indices, so the same one can turn
                    // up through two of them.
                    if (std::find(list.begin(), list.end(), c) == list.end()) list.push_back(c);
                }
            }
            // These need no duplicate check: add() made each of them for this system alone.
            for (std::uint32_t c : systems[i].conditions) list.push_back(c);
        }
        cache.assign(conditions.size(), -1);
        dirty = false;
    }

    [[noreturn]] void report_cycle(const ScheduleLabel& label, const std::vector<std::vector<std::uint32_t>>& out,
                                   const std::vector<std::uint32_t>& indegree) const {
        // Every node left has a predecessor left, so walking predecessors must repeat a node.
        std::vector<std::vector<std::uint32_t>> in(out.size());
        // Keeps only edges between nodes that the sort could not emit, since those still have a
        // positive indegree.
        for (std::uint32_t n = 0; n < out.size(); ++n) {
            for (std::uint32_t m : out[n]) {
                if (indegree[n] > 0 && indegree[m] > 0) in[m].push_back(n);
            }
        }
        std::uint32_t start = 0;
        while (indegree[start] == 0) ++start;
        std::vector<std::uint32_t> path;
        std::vector<int> position(out.size(), -1);
        std::uint32_t n = start;
        while (position[n] < 0) {
            position[n] = static_cast<int>(path.size());
            path.push_back(n);
            n = in[n].front();
        }
        // The walk may enter the cycle from outside, so the steps before the first visit to the
        // repeated node are cut off.
        std::vector<std::uint32_t> cycle(path.begin() + position[n], path.end());
        // The walk went from each node to a predecessor; reversing it gives the order in which the
        // edges point.
        std::reverse(cycle.begin(), cycle.end());
        std::string text;
        std::string previous;
        for (std::uint32_t node : cycle) {
            std::string name = node_name(node);
            // The start and end nodes of a set have the same name, so a pass straight through a
            // set is printed once.
            if (name == previous) continue;
            if (!text.empty()) text += " -> ";
            text += name;
            previous = name;
        }
        quillon::panic("schedule {} has an ordering cycle: {} -> {}", label.name(), text, node_name(cycle.front()));
    }

    // The first time, last_run is set MAX_CHANGE_AGE ticks back, so that the condition looks at
    // changes made long before it was first asked. Later calls go on from the tick kept in the
    // slot.
    bool evaluate(World& world, std::uint32_t index) {
        ConditionSlot& c = conditions[index];
        if (!c.initialized) {
            c.last_run = world.change_tick().minus(MAX_CHANGE_AGE);
            c.initialized = true;
        }
        return world.run_condition(c.fn, c.last_run);
    }
};

// ------------------------------------------------------------------ schedule

Schedule::Schedule(ScheduleLabel label) : label_(std::move(label)), graph_(std::make_unique<Graph>()) {}
Schedule::Schedule(Schedule&&) noexcept = default;
Schedule& Schedule::operator=(Schedule&&) noexcept = default;
Schedule::~Schedule() = default;

Schedule& Schedule::add_systems(SystemConfigs configs) {
    graph_->add(configs);
    return *this;
}

Schedule& Schedule::configure_sets(SetConfigs configs) {
    graph_->configure(configs);
    return *this;
}

// Does nothing unless something was added or configured since the last build, so run() can call it
// every time.
void Schedule::build() {
    if (graph_->dirty) graph_->build(label_);
}

void Schedule::run(World& world) {
    Graph& g = *graph_;
    build();
    // Answers hold for one run only. They are asked for lazily, just before the first system that
    // needs them, so a condition sees what earlier systems in this run have done, but its answer
    // does not change for later ones.
    std::fill(g.cache.begin(), g.cache.end(), std::int8_t{-1});
    for (std::uint32_t index : g.order) {
        bool run = true;
        for (std::uint32_t c : g.effective_conditions[index]) {
            std::int8_t& answer = g.cache[c];
            if (answer < 0) answer = g.evaluate(world, c) ? 1 : 0;
            if (answer == 0) {
                run = false;
                break;
            }
        }
        if (!run) continue;
        Graph::SystemSlot& slot = g.systems[index];
        // Set when the system first gets to run, not when it is added, so its view reaches back
        // MAX_CHANGE_AGE ticks from that moment even if its conditions held it back for many runs.
        if (!slot.initialized) {
            slot.last_run = world.change_tick().minus(MAX_CHANGE_AGE);
            slot.initialized = true;
        }
        world.run_system(slot.fn, slot.last_run);
    }
    world.flush_commands();
    const Tick now = world.change_tick();
    // A system whose conditions keep failing does not reach run_system, so its last_run stands
    // still while the world's tick moves on. Clamping at intervals limits how old such a tick can
    // get; doing it on every run would walk all the slots for little gain.
    if (now.ticks_since(g.last_check) >= CHECK_TICK_THRESHOLD) {
        check_change_ticks(now);
        g.last_check = now;
    }
    world.check_change_ticks();
}

// Lists the names in run order, not in the order of adding, and may therefore trigger a build.
// Systems held back by conditions are included.
std::vector<std::string> Schedule::system_names() {
    build();
    std::vector<std::string> names;
    for (std::uint32_t index : graph_->order) names.push_back(graph_->systems[index].name);
    return names;
}

std::size_t Schedule::system_count() const { return graph_->systems.size(); }

void Schedule::check_change_ticks(Tick now) {
    for (auto& slot : graph_->systems) slot.last_run.clamp_to(now);
    for (auto& slot : graph_->conditions) slot.last_run.clamp_to(now);
}

// ------------------------------------------------------------------ schedules

const Schedule* Schedules::find(const ScheduleLabel& label) const {
    for (const Schedule& schedule : schedules_) {
        if (schedule.label() == label) return &schedule;
    }
    return nullptr;
}

// Adds an empty schedule for the label if there is none yet.
Schedule& Schedules::entry(const ScheduleLabel& label) {
    if (Schedule* found = get(label)) return *found;
    schedules_.emplace_back(label);
    return schedules_.back();
}

// Keeps at most one schedule per label: one with the same label is replaced in place, keeping its
// position in labels(), and handed back to the caller. Without a match the schedule is appended
// and the result is empty.
std::optional<Schedule> Schedules::insert(Schedule schedule) {
    if (Schedule* found = get(schedule.label())) {
        std::optional<Schedule> old(std::move(*found));
        *found = std::move(schedule);
        return old;
    }
    schedules_.push_back(std::move(schedule));
    return std::nullopt;
}

std::optional<Schedule> Schedules::remove(const ScheduleLabel& label) {
    for (auto it = schedules_.begin(); it != schedules_.end(); ++it) {
        if (it->label() == label) {
            std::optional<Schedule> out(std::move(*it));
            // The erase invalidates the iterator, so the schedule is moved out first and the loop
            // ends here.
            schedules_.erase(it);
            return out;
        }
    }
    return std::nullopt;
}

std::vector<ScheduleLabel> Schedules::labels() const {
    std::vector<ScheduleLabel> out;
    for (const Schedule& schedule : schedules_) out.push_back(schedule.label());
    return out;
}

void Schedules::check_change_ticks(Tick now) {
    for (Schedule& schedule : schedules_) schedule.check_change_ticks(now);
}

}  // namespace quillon_ecs
