/*
 * Checks in which order a schedule runs its systems, when conditions hold them back and which
 * changes they see. Most tests let systems append their names to a shared Trace and compare the
 * list after one or more runs. Systems and sets are configured first, and the ordering constraints
 * take effect when the schedule is run. The later tests keep schedules in the Schedules resource,
 * from which the world runs them by label. Systems capture test locals by reference, so those
 * locals must live as long as the schedule is run.
 */
#include "quillon_ecs/schedule.hpp"

#include "log_capture.hpp"
#include "quillon_ecs/commands.hpp"
#include "quillon_ecs/query.hpp"
#include "test_types.hpp"

#include <gtest/gtest.h>

namespace quillon_ecs {
namespace {

using namespace test;

enum class Stage { Early, Main, Late };
// Shares the name Main with Stage and has the number 0 like Stage::Early, so mixing up sets by
// name or by number would upset the expected orders.
enum class Other { Main };

// Startup has the same numeric value as Stage::Early, which the label equality test at the end
// relies on.
enum class Core { Startup, Update };

// A label carrying values, like an "enter this state value" label.
struct OnEnter {
    int state;
    // Labels are told apart by this comparison, so OnEnter{1} and OnEnter{2} name different
    // schedules.
    friend bool operator==(const OnEnter&, const OnEnter&) = default;
};

// Records the order in which systems run.
struct Trace {
    std::vector<std::string> runs;
    // The returned function keeps a pointer to this Trace, which must therefore neither move nor
    // die before the last run. The name is copied because the parameter is gone by then.
    SystemFn record(std::string name) {
        return [this, name](World&) { runs.push_back(name); };
    }
};

TEST(Schedule, UnconstrainedSystemsRunInInsertionOrder) {
    World world;
    Trace trace;
    Schedule schedule(Core::Update);
    schedule.add_systems(system("c", trace.record("c")));
    // Grouping with systems() adds no ordering between its members. The names are added out of
    // alphabetical order, so that sorting by name would be noticed.
    schedule.add_systems(systems(system("a", trace.record("a")), system("b", trace.record("b"))));
    schedule.run(world);
    schedule.run(world);
    EXPECT_EQ(trace.runs, (std::vector<std::string>{"c", "a", "b", "c", "a", "b"}));
}

TEST(Schedule, ChainedSetsOrderTheirSystemsWhateverTheInsertionOrder) {
    World world;
    Trace trace;
    Schedule schedule(Core::Update);
    schedule.configure_sets(sets(Stage::Early, Stage::Main, Stage::Late).chain());
    schedule.add_systems(system("late", trace.record("late")).in_set(Stage::Late));
    schedule.add_systems(system("main1", trace.record("main1")).in_set(Stage::Main));
    schedule.add_systems(system("free", trace.record("free")));
    schedule.add_systems(system("early", trace.record("early")).in_set(Stage::Early));
    schedule.add_systems(system("main2", trace.record("main2")).in_set(Stage::Main));
    // Bound only to come after Stage::Main, so it becomes ready together with "late"; "late" goes
    // first because it was added earlier.
    schedule.add_systems(system("other", trace.record("other")).in_set(Other::Main).after(Stage::Main));
    schedule.run(world);
    // "free" has no constraint: among the systems ready at the start it was added first.
    EXPECT_EQ(trace.runs, (std::vector<std::string>{"free", "early", "main1", "main2", "late", "other"}));
    // After a run, system_names() lists the systems in execution order, not in the order they were
    // added.
    EXPECT_EQ(schedule.system_names(), trace.runs);
}

TEST(Schedule, ChainsBeforeAfterAndNestedSets) {
    World world;
    Trace trace;
    Schedule schedule(Core::Update);
    // "nested" names only Other::Main, so it has to inherit the rule that Stage::Main follows
    // Stage::Early through this nesting.
    schedule.configure_sets(sets(Other::Main).in_set(Stage::Main));
    schedule.configure_sets(sets(Stage::Main).after(Stage::Early));
    schedule.add_systems(system("nested", trace.record("nested")).in_set(Other::Main));
    // The group at the end of the chain is one link: z1 and z2 both wait for y but not for each
    // other.
    schedule.add_systems(chain(system("x", trace.record("x")), system("y", trace.record("y")),
                               systems(system("z1", trace.record("z1")), system("z2", trace.record("z2")))));
    schedule.add_systems(system("first", trace.record("first")).before(SystemName{"x"}).in_set(Stage::Early));
    // Once z1 has run, both z2 and this system are ready, and z2 wins because it was added first.
    schedule.add_systems(system("last", trace.record("last")).after(SystemName{"z1"}).after(Stage::Main));
    schedule.run(world);
    EXPECT_EQ(trace.runs, (std::vector<std::string>{"first", "nested", "x", "y", "z1", "z2", "last"}));
}

TEST(Schedule, OrderingCyclePanicsWithItsMembers) {
    World world;
    Schedule schedule(Core::Update);
    schedule.configure_sets(sets(Stage::Early, Stage::Late).chain());
    // The chain puts Early before Late, and "a" is in Late yet must precede Early. No system
    // belongs to Early, so the cycle is found only if an empty set still carries ordering.
    schedule.add_systems(system("a", [](World&) {}).in_set(Stage::Late).before(Stage::Early));
    try {
        // Adding the contradictory constraints is expected to succeed; the panic belongs to the
        // run. It is caught by hand because the message has to be examined too.
        schedule.run(world);
        FAIL() << "no panic";
    } catch (const quillon::Panic& p) {
        std::string message = p.what();
        EXPECT_NE(message.find("ordering cycle"), std::string::npos) << message;
        EXPECT_NE(message.find("system 'a'"), std::string::npos) << message;
    }
}

TEST(Schedule, ConditionOnOneSystemGuardsOnlyIt) {
    World world;
    Trace trace;
    bool allow = false;
    Schedule schedule(Core::Update);
    schedule.add_systems(
        system("guarded", trace.record("guarded")).run_if(condition("allow", [&](World&) { return allow; })));
    schedule.add_systems(system("always", trace.record("always")));
    schedule.run(world);
    allow = true;
    schedule.run(world);
    EXPECT_EQ(trace.runs, (std::vector<std::string>{"always", "guarded", "always"}));
}

TEST(Schedule, SharedConditionOfASetGroupIsEvaluatedOncePerPassAtItsFirstSystem) {
    World world;
    Trace trace;
    int evaluations = 0;
    bool allow = true;
    Schedule schedule(Core::Update);
    schedule.configure_sets(sets(Stage::Early, Stage::Main, Stage::Late).chain());
    schedule.configure_sets(sets(Stage::Main, Stage::Late).run_if(condition("gate", [&](World&) {
        ++evaluations;
        // The condition records itself as well, so the trace shows that it is evaluated after
        // "early", right before the first system it guards, and not at the start of the pass.
        trace.runs.push_back("gate");
        return allow;
    })));
    schedule.add_systems(system("early", trace.record("early")).in_set(Stage::Early));
    schedule.add_systems(system("main", [&](World&) {
                             trace.runs.push_back("main");
                             allow = false;  // does not affect the rest of this pass
                         }).in_set(Stage::Main));
    schedule.add_systems(system("late", trace.record("late")).in_set(Stage::Late));
    schedule.run(world);
    schedule.run(world);
    // In the first pass the result true is kept, so "late" runs although "main" has cleared the
    // flag. The second pass evaluates again, gets false and skips both systems.
    EXPECT_EQ(trace.runs, (std::vector<std::string>{"early", "gate", "main", "late", "early", "gate"}));
    EXPECT_EQ(evaluations, 2);
}

TEST(Schedule, GroupConditionIsSharedByTheGroup) {
    World world;
    Trace trace;
    int evaluations = 0;
    Schedule schedule(Core::Update);
    schedule.add_systems(
        systems(system("a", trace.record("a")), system("b", trace.record("b"))).run_if(condition("once", [&](World&) {
            ++evaluations;
            return true;
        })));
    schedule.run(world);
    EXPECT_EQ(trace.runs, (std::vector<std::string>{"a", "b"}));
    // Two systems share the condition, so an evaluation for each of them would give 2.
    EXPECT_EQ(evaluations, 1);
}

TEST(Schedule, CommandsApplyBeforeTheNextSystem) {
    World world;
    std::size_t seen = 0;
    Schedule schedule(Core::Update);
    // The spawn is only queued by the first system. If the queue were applied at the end of the
    // run instead, the second system would count 0 entities.
    schedule.add_systems(chain(system("spawn", [](World& w) { w.commands().spawn(Health{}); }),
                               system("count", [&](World& w) { seen = w.entity_count(); })));
    schedule.run(world);
    EXPECT_EQ(seen, 1u);
}

TEST(Schedule, SystemsSeeEachChangeOnceAcrossRuns) {
    World world;
    Entity e = world.spawn(Health{});
    std::vector<int> changes;
    QueryState<Entity, Changed<Health>> changed;
    Schedule schedule(Core::Update);
    schedule.add_systems(system("watch", [&](World& w) {
        int n = 0;
        // No window is passed, so the Changed filter must use that of the running system, which
        // starts at its previous run.
        changed.for_each(w, [&](Entity) { ++n; });
        changes.push_back(n);
    }));
    schedule.run(world);  // sees the spawn
    schedule.run(world);  // nothing
    world.get_mut<Health>(e)->value = 1;
    schedule.run(world);  // sees the write
    for (int i = 0; i < 50; ++i) schedule.run(world);
    world.get_mut<Health>(e)->value = 2;
    // Two writes between runs still give one visit, because the query counts matching entities and
    // not writes.
    world.get_mut<Health>(e)->value = 3;
    schedule.run(world);
    // Three runs, then 50 idle ones, then the last make 54. Exactly three of them report a change:
    // after the spawn, after the first write and after the pair of writes.
    EXPECT_EQ(changes.size(), 54u);
    EXPECT_EQ(std::count(changes.begin(), changes.end(), 1), 3);
    EXPECT_EQ(changes[0], 1);
    EXPECT_EQ(changes[2], 1);
    EXPECT_EQ(changes.back(), 1);
}

TEST(Schedule, RemovalReaderSeesEachRemovalOnceHoweverOftenItRuns) {
    // Like a fixed-step schedule: some frames run it zero times, others several times.
    World world;
    // Remembers how far the removals have been read. It lives outside the system so that the
    // position carries over from one run to the next.
    Cursor cursor;
    std::vector<std::vector<Entity>> reads;
    Schedule fixed(Core::Update);
    fixed.add_systems(system("read_removed", [&](World& w) { reads.push_back(w.read_removed<Health>(cursor)); }));
    std::vector<Entity> entities;
    for (int i = 0; i < 6; ++i) entities.push_back(world.spawn(Health{i}));

    fixed.run(world);                   // frame 1: one run, nothing removed yet
    world.remove<Health>(entities[0]);  // frame 2: zero runs
    world.despawn(entities[1]);         // frame 3: zero runs
    world.remove<Health>(entities[2]);  // frame 4: three runs
    fixed.run(world);
    world.despawn(entities[3]);
    fixed.run(world);
    fixed.run(world);
    // A despawn counts as a removal of Health just like remove does. The second run catches up on
    // the three pending removals in the order they happened, and the last run finds nothing left.
    // Entities 4 and 5 keep their Health and must not appear.
    EXPECT_EQ(reads,
              (std::vector<std::vector<Entity>>{{}, {entities[0], entities[1], entities[2]}, {entities[3]}, {}}));
}

TEST(Schedule, ConditionSeesResourceChangesSinceItLastRan) {
    World world;
    world.insert_resource(Score{});
    Trace trace;
    Schedule schedule(Core::Update);
    schedule.add_systems(system("react", trace.record("react")).run_if(condition("score changed", [](World& w) {
        return w.is_resource_changed<Score>();
    })));
    schedule.run(world);  // first run: the resource is new
    schedule.run(world);
    // Mutable access to the resource marks it as changed, so the third run reacts; the second had
    // nothing new since the condition was last evaluated.
    world.resource_mut<Score>().points = 1;
    schedule.run(world);
    EXPECT_EQ(trace.runs, (std::vector<std::string>{"react", "react"}));
}

TEST(Schedules, RunByLabelTakesOutRunsAndPutsBack) {
    World world;
    Trace trace;
    Schedules& schedules = world.init_resource<Schedules>();
    schedules.entry(OnEnter{1}).add_systems(system("enter1", [&](World& w) {
        trace.runs.push_back("enter1");
        EXPECT_FALSE(w.resource<Schedules>().contains(OnEnter{1})) << "taken out while it runs";
    }));
    schedules.entry(OnEnter{2}).add_systems(system("enter2", trace.record("enter2")));
    EXPECT_TRUE(world.run_schedule(OnEnter{1}));
    EXPECT_TRUE(world.run_schedule(OnEnter{2}));
    // Running a label without a schedule returns false and does not panic.
    EXPECT_FALSE(world.run_schedule(OnEnter{3}));
    EXPECT_FALSE(world.run_schedule(Core::Update));
    EXPECT_TRUE(world.resource<Schedules>().contains(OnEnter{1}));
    EXPECT_EQ(trace.runs, (std::vector<std::string>{"enter1", "enter2"}));
}

TEST(Schedules, ScheduleInsertedWhileItRanIsOverwrittenWithWarning) {
    LogCapture log;
    World world;
    Trace trace;
    world.init_resource<Schedules>().entry(Core::Update).add_systems(system("original", [&](World& w) {
        trace.runs.push_back("original");
        Schedule intruder(Core::Update);
        intruder.add_systems(system("intruder", trace.record("intruder")));
        // The label is free at this moment because the running schedule has been taken out. When
        // the original is put back it replaces this one, so "intruder" never gets to run.
        w.resource_mut<Schedules>().insert(std::move(intruder));
    }));
    world.run_schedule(Core::Update);
    world.run_schedule(Core::Update);
    EXPECT_EQ(trace.runs, (std::vector<std::string>{"original", "original"}));
    // The original inserts a new intruder in both runs, so there is one warning for each.
    ASSERT_EQ(log.lines.size(), 2u);
    // rfind with start position 0 can match only at the beginning, which makes this a prefix test.
    EXPECT_EQ(log.lines[0].rfind("WARN quillon_ecs schedule ", 0), 0u) << log.lines[0];
}

TEST(Schedules, KeptSchedulesHaveTheirTicksClamped) {
    World world;
    Entity e = world.spawn(Health{});
    bool enabled = true;
    // Starts at -1 so that a system that never ran cannot be mistaken for one that counted 0.
    int seen = -1;
    QueryState<Entity, Changed<Health>> changed;
    world.init_resource<Schedules>().entry(Core::Update).add_systems(system("watch", [&](World& w) {
                                                                         seen = static_cast<int>(changed.count(w));
                                                                     }).run_if(condition("enabled", [&](World&) {
        return enabled;
    })));
    world.run_schedule(Core::Update);
    EXPECT_EQ(seen, 1);
    enabled = false;
    world.run_schedule(Core::Update);
    // The system does not run for a full turn of the clock; the write comes 100 ticks
    // before its next run, when an unclamped last-run tick would look only 50 ticks old.
    world.skip_change_ticks((1ull << 32) - 50);
    world.get_mut<Health>(e)->value = 1;
    world.skip_change_ticks(100);
    enabled = true;
    world.run_schedule(Core::Update);
    EXPECT_EQ(seen, 1) << "the write is newer than the system's last run";
    world.run_schedule(Core::Update);
    EXPECT_EQ(seen, 0);
}

TEST(ScheduleLabel, EqualityNeedsTypeAndValue) {
    EXPECT_EQ(ScheduleLabel(OnEnter{1}), ScheduleLabel(OnEnter{1}));
    EXPECT_FALSE(ScheduleLabel(OnEnter{1}) == ScheduleLabel(OnEnter{2}));
    EXPECT_FALSE(ScheduleLabel(Core::Startup) == ScheduleLabel(Stage::Early)) << "same numeric value, other type";
    EXPECT_EQ(ScheduleLabel(OnEnter{4}).value<OnEnter>()->state, 4);
    // Asking for a type other than the stored one gives a null pointer, so callers must check the
    // result before using it.
    EXPECT_EQ(ScheduleLabel(OnEnter{4}).value<Core>(), nullptr);
}

}  // namespace
}  // namespace quillon_ecs
