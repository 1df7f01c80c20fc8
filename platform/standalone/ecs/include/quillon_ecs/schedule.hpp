#pragma once
// Schedules: named systems in a deterministic order, with sets, ordering constraints
// and run conditions, run one at a time on the calling thread.
//
// A system is a name and a `void(World&)` function with exclusive access to the world
// (so any system can also be called as a plain operation). System sets are values of
// enumerations. Systems and sets are placed and ordered with configuration builders:
//
//     schedule.configure_sets(sets(UpdateSet::Early, UpdateSet::Main, UpdateSet::Late).chain());
//     schedule.configure_sets(sets(Sim::Movement, Sim::Physics).run_if(condition("fixed_sim_running", f)));
//     schedule.add_systems(system("advance_timers", advance_timers).in_set(Sim::PreLogic));
//     schedule.add_systems(chain(system("a", a), system("b", b)).in_set(UpdateSet::Main));
//     schedule.add_systems(systems(system("x", x), system("y", y)).run_if(condition("paused", paused)));
//
// Order: a topological sort of the constraints that is stable in insertion order: among
// the systems whose predecessors have all run, the one added first runs next. The
// order is therefore a function of the calls made. A cycle panics with its members.
//
// Run conditions are `bool(World&)` functions, themselves run as systems (with their
// own change window). A condition on one system is tested right before that system. A
// condition given to a group (a group of systems, or a group of sets in one
// configure_sets call) is shared by the group: it is evaluated once per schedule pass,
// when the first system of the group is about to run, and its answer holds for every
// system of the group in that pass. Conditions of enclosing sets are tested before a
// system's own; the first false one skips the system.
//
// Deferred commands are applied after every system run that queued them and at the end
// of the pass. Ambiguity declarations are accepted and have no effect (one thread).

#include "quillon_ecs/tick.hpp"
#include "quillon_ecs/type_path.hpp"

#include <quillon_base/format.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace quillon_ecs {

class World;

/// A system's body.
using SystemFn = std::function<void(World&)>;
/// A run condition's body.
using ConditionFn = std::function<bool(World&)>;

namespace detail {
template <typename T>
std::string label_text(const T& value) {
    if constexpr (fmt::is_formattable<T>::value) {
        return fmt::format("{}", value);
    } else if constexpr (HasTypePath<T>) {
        return type_path<T>();
    } else if constexpr (std::is_enum_v<T>) {
        return fmt::format("{}", static_cast<std::int64_t>(value));
    } else {
        return "<label>";
    }
}
enum class AnonymousSet : std::int64_t {};
}  // namespace detail

/// A system set: one value of an enumeration. Sets of different enumerations are
/// different even when their values are equal.
class SystemSet {
public:
    template <typename E>
    requires std::is_enum_v<E> SystemSet(E value)  // NOLINT: implicit on purpose, sets are written as plain enum values
        : type_(type_id<E>()), value_(static_cast<std::int64_t>(value)), name_(&name_of<E>) {}

    /// The enumeration's identity.
    TypeId type() const { return type_; }
    /// The value as a number.
    std::int64_t value() const { return value_; }
    /// Printable name (the enumeration's formatter when it has one, else its number).
    std::string name() const { return name_(value_); }

    friend bool operator==(const SystemSet& a, const SystemSet& b) {
        return a.type_ == b.type_ && a.value_ == b.value_;
    }

private:
    template <typename E>
    static std::string name_of(std::int64_t value) {
        if constexpr (std::is_same_v<E, detail::AnonymousSet>) {
            return fmt::format("group#{}", value);
        } else {
            return detail::label_text(static_cast<E>(value));
        }
    }
    TypeId type_;
    std::int64_t value_;
    std::string (*name_)(std::int64_t);
};

/// A schedule's label: any value with equality (an enumeration value such as the core
/// schedules, or a struct carrying values such as an enter label for one state value).
/// Labels are equal when their types and values are equal. Hashing uses std::hash when
/// the type has one; printing uses the type's fmt formatter when it has one.
class ScheduleLabel {
public:
    template <typename L>
    requires(!std::is_same_v<std::decay_t<L>, ScheduleLabel> && std::equality_comparable<std::decay_t<L>>)
        ScheduleLabel(L&& value)  // NOLINT: implicit on purpose
        : model_(std::make_shared<Model<std::decay_t<L>>>(std::forward<L>(value))) {}

    /// Printable name.
    std::string name() const { return model_->name(); }
    /// The label value's type.
    TypeId type() const { return model_->type; }
    /// Hash of type and value.
    std::size_t hash() const { return model_->hash; }
    /// The label's value when it is an L, else null.
    template <typename L>
    const L* value() const {
        return model_->type == type_id<L>() ? &static_cast<const Model<L>*>(model_.get())->value : nullptr;
    }

    friend bool operator==(const ScheduleLabel& a, const ScheduleLabel& b) {
        return a.model_->type == b.model_->type && a.model_->hash == b.model_->hash && a.model_->equals(*b.model_);
    }

private:
    struct ModelBase {
        virtual ~ModelBase() = default;
        virtual bool equals(const ModelBase& other) const = 0;
        virtual std::string name() const = 0;
        TypeId type;
        std::size_t hash = 0;
    };
    template <typename L>
    struct Model final : ModelBase {
        explicit Model(L v) : value(std::move(v)) {
            type = type_id<L>();
            hash = std::hash<std::uint32_t>{}(type.index());
            if constexpr (requires { std::hash<L>{}(value); }) hash = hash * 31 + std::hash<L>{}(value);
        }
        bool equals(const ModelBase& other) const override {
            return value == static_cast<const Model<L>&>(other).value;
        }
        std::string name() const override { return detail::label_text(value); }
        L value;
    };
    std::shared_ptr<const ModelBase> model_;
};

/// A named run condition.
struct Condition {
    std::string name;
    ConditionFn fn;
};

/// Makes a run condition.
inline Condition condition(std::string name, ConditionFn fn) { return Condition{std::move(name), std::move(fn)}; }

/// Names a system as an ordering target (every system of that name).
struct SystemName {
    std::string name;
};

/// Placement of one system or a group of systems; built with system(), systems() and
/// chain() and refined with the methods below.
class SystemConfigs {
public:
    /// Puts the system(s) into `set`.
    SystemConfigs&& in_set(SystemSet set) &&;
    /// Runs the system(s) before every system of `target`.
    SystemConfigs&& before(SystemSet target) &&;
    SystemConfigs&& before(SystemName target) &&;
    /// Runs the system(s) after every system of `target`.
    SystemConfigs&& after(SystemSet target) &&;
    SystemConfigs&& after(SystemName target) &&;
    /// Adds a run condition: on one system it guards that system; on a group it is
    /// shared (one evaluation per pass, see the header comment).
    SystemConfigs&& run_if(Condition condition) &&;
    /// Orders the group's members one after another, in the given order.
    SystemConfigs&& chain() &&;
    /// Declares that order relative to `set` does not matter (accepted, no effect).
    SystemConfigs&& ambiguous_with(SystemSet set) &&;
    /// Declares that order relative to anything does not matter (accepted, no effect).
    SystemConfigs&& ambiguous_with_all() &&;

private:
    friend class Schedule;
    friend SystemConfigs system(std::string name, SystemFn fn);
    template <typename... C>
    friend SystemConfigs systems(C&&... members);

    using Target = std::variant<SystemSet, SystemName>;
    struct Leaf {
        std::string name;
        SystemFn fn;
    };
    std::optional<Leaf> leaf_;
    std::vector<SystemConfigs> members_;
    bool chained_ = false;
    std::vector<SystemSet> sets_;
    std::vector<Target> before_;
    std::vector<Target> after_;
    std::vector<Condition> conditions_;
};

/// One named system.
SystemConfigs system(std::string name, SystemFn fn);

/// A group of systems (each a SystemConfigs), unordered among themselves.
template <typename... C>
SystemConfigs systems(C&&... members) {
    SystemConfigs group;
    (group.members_.push_back(SystemConfigs(std::forward<C>(members))), ...);
    return group;
}

/// A group of systems run in the given order.
template <typename... C>
SystemConfigs chain(C&&... members) {
    return systems(std::forward<C>(members)...).chain();
}

/// Configuration of one or several sets, applied by Schedule::configure_sets.
class SetConfigs {
public:
    explicit SetConfigs(std::vector<SystemSet> sets) : sets_(std::move(sets)) {}
    /// Nests the set(s) inside `parent`.
    SetConfigs&& in_set(SystemSet parent) &&;
    /// Runs the set(s) before `target`.
    SetConfigs&& before(SystemSet target) &&;
    /// Runs the set(s) after `target`.
    SetConfigs&& after(SystemSet target) &&;
    /// One run condition shared by all the sets listed: evaluated once per pass, when the
    /// first system of any of them is about to run.
    SetConfigs&& run_if(Condition condition) &&;
    /// Orders the listed sets one after another.
    SetConfigs&& chain() &&;
    /// Accepted, no effect.
    SetConfigs&& ambiguous_with(SystemSet set) &&;

private:
    friend class Schedule;
    std::vector<SystemSet> sets_;
    std::vector<SystemSet> parents_;
    std::vector<SystemSet> before_;
    std::vector<SystemSet> after_;
    std::vector<Condition> conditions_;
    bool chained_ = false;
};

/// Configuration of the given sets.
template <typename... S>
SetConfigs sets(S... members) {
    return SetConfigs(std::vector<SystemSet>{SystemSet(members)...});
}

class Schedule {
public:
    /// An empty schedule with `label`.
    explicit Schedule(ScheduleLabel label);
    Schedule(Schedule&&) noexcept;
    Schedule& operator=(Schedule&&) noexcept;
    ~Schedule();

    /// The schedule's label.
    const ScheduleLabel& label() const { return label_; }

    /// Adds systems with their placement.
    Schedule& add_systems(SystemConfigs configs);
    /// Configures sets (membership, order, shared conditions).
    Schedule& configure_sets(SetConfigs configs);

    /// Runs every system once in order (see the header comment), then applies commands.
    void run(World& world);

    /// Sorts the systems now (run does it when something was added); panics on a cycle.
    void build();

    /// The systems' names in run order.
    std::vector<std::string> system_names();
    /// Number of systems.
    std::size_t system_count() const;

    /// Clamps the stored last-run ticks of systems and conditions (done by run and by
    /// World::check_change_ticks for schedules kept in the world).
    void check_change_ticks(Tick now);

private:
    struct Graph;
    ScheduleLabel label_;
    std::unique_ptr<Graph> graph_;
};

/// The world's collection of schedules by label (a resource).
class Schedules {
public:
    static constexpr std::string_view type_path = "quillon_ecs::Schedules";

    Schedules() = default;
    Schedules(Schedules&&) noexcept = default;
    Schedules& operator=(Schedules&&) noexcept = default;
    Schedules(const Schedules&) = delete;
    Schedules& operator=(const Schedules&) = delete;

    /// True when a schedule with `label` is kept.
    bool contains(const ScheduleLabel& label) const { return find(label) != nullptr; }
    /// The schedule of `label`, or null.
    Schedule* get(const ScheduleLabel& label) { return const_cast<Schedule*>(find(label)); }
    const Schedule* get(const ScheduleLabel& label) const { return find(label); }
    /// The schedule of `label`, created empty when missing.
    Schedule& entry(const ScheduleLabel& label);
    /// Stores `schedule` under its label; returns the one it replaced.
    std::optional<Schedule> insert(Schedule schedule);
    /// Takes the schedule of `label` out.
    std::optional<Schedule> remove(const ScheduleLabel& label);
    /// Number of schedules.
    std::size_t size() const { return schedules_.size(); }
    /// The labels, in insertion order.
    std::vector<ScheduleLabel> labels() const;
    /// Clamps the ticks of every schedule.
    void check_change_ticks(Tick now);

private:
    const Schedule* find(const ScheduleLabel& label) const;
    std::vector<Schedule> schedules_;
};

}  // namespace quillon_ecs
