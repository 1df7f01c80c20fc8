/*
 * Drives the two propagation functions over small entity trees and checks the world matrices and
 * visibility flags they leave behind. Local components flow down ChildOf links: a run finds dirty
 * entities, picks the topmost as starting points and writes GlobalTransform2d or
 * InheritedVisibility below them. Tests edit a local component or a link, run again, then compare
 * values and changed ticks, since an equal result must not be stamped. The PropagationWatch
 * resource shows which entities a run listed and visited. A run has to come before the computed
 * components are read, because the run is what inserts them.
 */
#include "quillon_core/hierarchy.hpp"

#include "quillon_ecs/ecs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string_view>
#include <vector>

namespace {

using quillon_core::hierarchy::DirtyClass;
using quillon_core::hierarchy::propagate_transforms2d;
using quillon_core::hierarchy::propagate_visibility2d;
using quillon_core::hierarchy::PropagationWatch;
using quillon_core::transform::GlobalTransform2d;
using quillon_core::transform::InheritedVisibility;
using quillon_core::transform::Transform2d;
using quillon_core::transform::Visibility;
using quillon_ecs::ChildOf;
using quillon_ecs::Entity;
using quillon_ecs::Tick;
using quillon_ecs::World;

// Leaves rotation and scale at their defaults, which give the linear part 1, 0, 0, 1, so expected
// positions are plain sums along the chain.
Transform2d at(float x, float y) { return Transform2d{.translation = {x, y}}; }

// Runs the propagations as a schedule would: each as a system run with its own window.
class Propagation : public testing::Test {
protected:
    // Each kind keeps its own last-run tick. With one shared tick, running transforms would move
    // the window past edits that visibility has not read yet.
    void run_transforms() { world.run_system(propagate_transforms2d, transforms_last); }
    void run_visibility() { world.run_system(propagate_visibility2d, visibility_last); }
    // Entities spawned before the first run carry that run's own tick, which the next run
    // takes again; two runs leave nothing pending, so later runs see only the test's edits.
    void settle() {
        for (int i = 0; i < 2; ++i) {
            run_transforms();
            run_visibility();
        }
    }

    // The link goes in with a second insert after the spawn. The parent is not checked, which lets
    // a test link to an entity that is already despawned.
    Entity spawn(Transform2d t, std::optional<Entity> parent = std::nullopt) {
        Entity e = world.spawn(t);
        if (parent) world.insert(e, ChildOf(*parent));
        return e;
    }
    Entity spawn_vis(Visibility v, std::optional<Entity> parent = std::nullopt) {
        Entity e = world.spawn(v);
        if (parent) world.insert(e, ChildOf(*parent));
        return e;
    }
    // EXPECT_NE does not stop the test, so a missing component is reported as a failure and a
    // default value is returned instead of following a null pointer.
    GlobalTransform2d global(Entity e) const {
        const GlobalTransform2d* g = world.get<GlobalTransform2d>(e);
        EXPECT_NE(g, nullptr);
        return g ? *g : GlobalTransform2d{};
    }
    // A missing component yields false, yet EXPECT_FALSE(visible(e)) cannot pass quietly because
    // of it: the null check has already recorded a failure.
    bool visible(Entity e) const {
        const InheritedVisibility* v = world.get<InheritedVisibility>(e);
        EXPECT_NE(v, nullptr);
        return v && v->visible;
    }
    // Reads the tick of the last stamped write to T. The entity must already hold T, so for
    // computed components a run has to come first.
    template <typename T>
    Tick changed(Entity e) const {
        return world.component_ticks<T>(e)->changed;
    }

    World world;
    Tick transforms_last{0};
    Tick visibility_last{0};
};

TEST_F(Propagation, RootAndChildReceiveTheirWorldMatrices) {
    const Entity root = spawn({.translation = {10, 0}, .rotation = 0, .scale = {2, 2}});
    const Entity child = spawn(at(1, 0), root);
    run_transforms();
    // The first four numbers are the linear part and the last two the translation.
    EXPECT_EQ(global(root), (GlobalTransform2d{2, 0, 0, 2, 10, 0}));
    // The parent's scale applies to the child's offset: 10 + 2 * 1 = 12. The child's own scale is
    // the default, so the linear part stays at 2.
    EXPECT_EQ(global(child), (GlobalTransform2d{2, 0, 0, 2, 12, 0}));
}

TEST_F(Propagation, RotatedParentPlacesTheChildAndAddsItsRotation) {
    const float quarter = std::bit_cast<float>(0x3fc90fdbu);  // pi/2 in f32
    const Entity parent = spawn({.rotation = quarter});
    const Entity child = spawn({.translation = {1, 0}, .rotation = quarter}, parent);
    run_transforms();
    const GlobalTransform2d g = global(child);
    // Exact comparison works because the child's offset (1, 0) picks out the parent's x axis,
    // which is (cos, sin) of the same float.
    EXPECT_EQ(g.tx, std::cos(quarter));
    EXPECT_EQ(g.ty, std::sin(quarter));
    // The float nearest to pi/2 is not pi/2 itself, so its cosine is a tiny nonzero number and
    // needs a tolerance.
    EXPECT_NEAR(g.tx, 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(g.ty, 1.0f);
    // Two quarter turns: the x axis points to -x.
    EXPECT_FLOAT_EQ(g.a, -1.0f);
    EXPECT_NEAR(g.b, 0.0f, 1e-6f);
}

// Stamps are what later readers use to detect changes, so a run may walk over entities freely but
// must write only where the value differs.
TEST_F(Propagation, UnchangedValuesAreNotStamped) {
    const Entity root = spawn(at(1, 2));
    const Entity child = spawn(at(3, 4), root);
    run_transforms();
    const Tick root_tick = changed<GlobalTransform2d>(root);
    const Tick child_tick = changed<GlobalTransform2d>(child);

    // The spawned entities still carry the first run's tick, so this run may take them again; the
    // stamps must hold even then.
    run_transforms();  // nothing changed
    EXPECT_EQ(changed<GlobalTransform2d>(root), root_tick);
    EXPECT_EQ(changed<GlobalTransform2d>(child), child_tick);

    // Touching the root walks the subtree, but equal results are left alone; -0 equals 0.
    world.get_mut<Transform2d>(root)->rotation = -0.0f;
    run_transforms();
    EXPECT_EQ(changed<GlobalTransform2d>(root), root_tick);
    EXPECT_EQ(changed<GlobalTransform2d>(child), child_tick);
    // Both entities were recomputed. Without this check the unchanged stamps could also mean that
    // the walk never reached them.
    EXPECT_EQ(world.get_resource<PropagationWatch>()->transforms.visited.size(), 2u);

    // A real move stamps exactly the moved values.
    const Entity bystander = spawn(at(9, 9));
    // Gives the bystander its computed component, so that there is a tick to compare after the
    // move.
    run_transforms();
    const Tick bystander_tick = changed<GlobalTransform2d>(bystander);
    world.get_mut<Transform2d>(root)->translation.x = 5;
    run_transforms();
    EXPECT_NE(changed<GlobalTransform2d>(root), root_tick);
    EXPECT_NE(changed<GlobalTransform2d>(child), child_tick);
    EXPECT_EQ(changed<GlobalTransform2d>(bystander), bystander_tick);
    // The root moved from 1 to 5 and the child sits 3 further: 5 + 3 = 8.
    EXPECT_EQ(global(child).tx, 8.0f);
}

// Neither the transform nor the link of the lowest entity is edited here, so it can only become
// right by being recomputed together with the entity above it.
TEST_F(Propagation, ReparentingRecomputesTheSubtreeFromTheNewParent) {
    const Entity first = spawn(at(100, 0));
    const Entity second = spawn(at(0, 200));
    const Entity moved = spawn(at(1, 1), first);
    const Entity below = spawn(at(0, 1), moved);
    run_transforms();
    // 100 from the first parent, 1 from the moved entity and 0 of its own.
    EXPECT_EQ(global(below).tx, 101.0f);

    // Inserting ChildOf again replaces the old link. The new sums are (0 + 1, 200 + 1) and, one
    // level down, (1, 202), with nothing left of the first parent's 100.
    world.insert(moved, ChildOf(second));
    run_transforms();
    EXPECT_EQ(global(moved), (GlobalTransform2d{1, 0, 0, 1, 1, 201}));
    EXPECT_EQ(global(below), (GlobalTransform2d{1, 0, 0, 1, 1, 202}));

    // Losing the link leaves no ChildOf component to carry a changed tick, so the run has to learn
    // of it from the removal. The moved entity then falls back to its own (1, 1).
    quillon_ecs::remove_parent(world, moved);
    run_transforms();
    EXPECT_EQ(global(moved), (GlobalTransform2d{1, 0, 0, 1, 1, 1}));
    EXPECT_EQ(global(below), (GlobalTransform2d{1, 0, 0, 1, 1, 2}));
}

TEST_F(Propagation, RemovingTheLocalComponentRemovesTheComputedOneAndFreesTheChildren) {
    const Entity root = spawn(at(50, 0));
    const Entity child = spawn(at(1, 0), root);
    // Clears the spawn changes first, so that the removal below is the one thing pending.
    // Otherwise the child could be recomputed merely because it was still dirty from its spawn.
    settle();
    world.remove<Transform2d>(root);
    run_transforms();
    EXPECT_FALSE(world.has<GlobalTransform2d>(root));
    // The child keeps its link to the root, but a parent without a local component gives no base:
    // x is 1 rather than 50 + 1 = 51.
    EXPECT_EQ(global(child), (GlobalTransform2d{1, 0, 0, 1, 1, 0}));

    // A computed component given by hand to an entity without a local one is removed.
    const Entity stray = world.spawn(GlobalTransform2d{});
    const Entity stray_vis = world.spawn(InheritedVisibility{});
    run_transforms();
    run_visibility();
    EXPECT_FALSE(world.has<GlobalTransform2d>(stray));
    EXPECT_FALSE(world.has<InheritedVisibility>(stray_vis));
}

TEST_F(Propagation, AnEntityWithoutTheLocalComponentCutsThePropagation) {
    const Entity top = spawn(at(10, 0));
    // Linked into the middle of the chain without a Transform2d, so it gets no matrix and passes
    // none on.
    const Entity gap = world.spawn();
    world.insert(gap, ChildOf(top));
    const Entity below = spawn(at(1, 0), gap);
    run_transforms();
    EXPECT_FALSE(world.has<GlobalTransform2d>(gap));
    // The entity below the gap counts as a root: 1, not 10 + 1 = 11.
    EXPECT_EQ(global(below).tx, 1.0f);

    world.get_mut<Transform2d>(top)->translation.x = 20;
    const Tick below_tick = changed<GlobalTransform2d>(below);
    run_transforms();
    // Moving the top must not reach past the gap, so neither the stamp nor the value below it
    // changes.
    EXPECT_EQ(changed<GlobalTransform2d>(below), below_tick);
    EXPECT_EQ(global(below).tx, 1.0f);
}

TEST_F(Propagation, ALinkToADespawnedEntityCountsAsNoParent) {
    const Entity gone = spawn(at(70, 0));
    world.despawn(gone);
    // The parent is already gone when the link is inserted. Were its old position still used, x
    // would be 71 instead of 1.
    const Entity orphan = spawn(at(1, 0), gone);
    run_transforms();
    EXPECT_EQ(global(orphan), (GlobalTransform2d{1, 0, 0, 1, 1, 0}));
}

TEST_F(Propagation, ParentCyclesEndAndComputeEveryReachedEntityAsARoot) {
    const Entity a = spawn(at(1, 0));
    const Entity b = spawn(at(0, 2), a);
    // Closes the loop: each of the two is now the other's parent, so climbing the links finds no
    // top and the run needs another way to end.
    world.insert(a, ChildOf(b));
    const Entity hanging = spawn(at(3, 3), a);
    const Entity outside = spawn(at(4, 0));
    const Entity under_outside = spawn(at(0, 5), outside);
    run_transforms();
    EXPECT_EQ(global(a), (GlobalTransform2d{1, 0, 0, 1, 1, 0}));
    EXPECT_EQ(global(b), (GlobalTransform2d{1, 0, 0, 1, 0, 2}));
    // This entity is not part of the loop but is reached through it, and is computed as a root
    // too: (3, 3) rather than (4, 3).
    EXPECT_EQ(global(hanging), (GlobalTransform2d{1, 0, 0, 1, 3, 3}));
    // An ordinary tree in the same world still composes as usual: (4, 0) plus (0, 5).
    EXPECT_EQ(global(under_outside), (GlobalTransform2d{1, 0, 0, 1, 4, 5}));

    // The same holds for visibility: in a cycle only an entity's own Hidden counts.
    const Entity p = spawn_vis(Visibility::Hidden);
    const Entity q = spawn_vis(Visibility::Inherited, p);
    world.insert(p, ChildOf(q));
    run_visibility();
    EXPECT_FALSE(visible(p));
    // Visible although its parent is Hidden, because links within a cycle pass nothing down.
    EXPECT_TRUE(visible(q));
}

// NaN compares unequal to itself, so the test for an unchanged value never holds and the matrix is
// written and stamped again each time the walk arrives.
TEST_F(Propagation, NanIsRewrittenOnEveryRunThatReachesIt) {
    const Entity root = spawn(at(0, 0));
    const Entity broken = spawn({.rotation = std::numeric_limits<float>::quiet_NaN()}, root);
    const Entity fine = spawn(at(1, 1), root);
    run_transforms();
    EXPECT_TRUE(std::isnan(global(broken).a));
    const Tick broken_tick = changed<GlobalTransform2d>(broken);
    const Tick fine_tick = changed<GlobalTransform2d>(fine);

    // Marks the root as changed without altering its value, which makes the run walk down to both
    // children.
    world.stamp_changed<Transform2d>(root);
    run_transforms();
    EXPECT_NE(changed<GlobalTransform2d>(broken), broken_tick);
    // The sibling was recomputed to an equal matrix, so the same walk leaves its stamp alone.
    EXPECT_EQ(changed<GlobalTransform2d>(fine), fine_tick);
}

TEST_F(Propagation, AChangeStampedWithThePreviousRunsTickIsTakenAgain) {
    const Entity e = spawn(at(1, 0));
    Tick system_last{0};
    // One system run that propagates and then moves the entity: the move carries the
    // same tick as the propagation's run.
    world.run_system(
        [&](World& w) {
            propagate_transforms2d(w);
            w.get_mut<Transform2d>(e)->translation.x = 2;
        },
        system_last);
    // The move came after the propagation inside the same system, so the computed value still
    // shows the old position.
    EXPECT_EQ(global(e).tx, 1.0f);
    // The next run has to pick the move up even though its tick is no newer than that of the run
    // before; a strictly-newer test would lose it.
    run_transforms();
    EXPECT_EQ(global(e).tx, 2.0f);
}

TEST_F(Propagation, AChainOfDirtyEntitiesIsPropagatedOnceFromItsTop) {
    // Later spawns have smaller identifiers, so the child comes first in the dirty list.
    const Entity grandparent = spawn(at(1, 0));
    const Entity parent = spawn(at(10, 0), grandparent);
    const Entity child = spawn(at(100, 0), parent);
    // These guard the premise. If identifiers grew with spawn order, the top would come first in
    // the list and the test would no longer cover a child listed before its ancestors.
    ASSERT_LT(child, parent);
    ASSERT_LT(parent, grandparent);
    run_transforms();
    for (Entity e : {grandparent, parent, child}) world.get_mut<Transform2d>(e)->translation.y += 1;
    run_transforms();
    const auto& state = world.get_resource<PropagationWatch>()->transforms;
    // dirty and classes run in parallel, so an entity's position in one is the index of its class
    // in the other. An entity that is not in the list gives nullopt.
    auto class_of = [&](Entity e) -> std::optional<DirtyClass> {
        const auto found = std::find(state.dirty.begin(), state.dirty.end(), e);
        if (found == state.dirty.end()) return std::nullopt;
        return state.classes[static_cast<std::size_t>(found - state.dirty.begin())];
    };
    EXPECT_EQ(class_of(grandparent), DirtyClass::Start);
    // Covered entities are dirty themselves but lie below another dirty one, whose walk reaches
    // them.
    EXPECT_EQ(class_of(parent), DirtyClass::Covered);
    EXPECT_EQ(class_of(child), DirtyClass::Covered);
    // Starting a walk at each dirty entity would visit 3 + 2 + 1 = 6; three visits show that one
    // walk did the work.
    EXPECT_EQ(state.visited.size(), 3u);
    // x is 1 + 10 + 100 = 111, and y is 3 because each of the three levels was raised by 1.
    EXPECT_EQ(global(child), (GlobalTransform2d{1, 0, 0, 1, 111, 3}));
}

// The walk starts at the child and takes the parent's stored matrix as its base, without
// recomputing the parent: 10 + 5 = 15. The single visit and the sibling's old stamp confirm it.
TEST_F(Propagation, ADirtyChildOfACleanParentStartsFromTheParentsValue) {
    const Entity parent = spawn(at(10, 0));
    const Entity child = spawn(at(1, 0), parent);
    const Entity sibling = spawn(at(2, 0), parent);
    settle();
    world.get_mut<Transform2d>(child)->translation.x = 5;
    const Tick sibling_tick = changed<GlobalTransform2d>(sibling);
    run_transforms();
    EXPECT_EQ(global(child).tx, 15.0f);
    EXPECT_EQ(changed<GlobalTransform2d>(sibling), sibling_tick);
    EXPECT_EQ(world.get_resource<PropagationWatch>()->transforms.visited.size(), 1u);
}

// The world matrix recomputed from scratch: the local matrices up the chain of parents
// that have the local component, composed from the top.
GlobalTransform2d global_from_scratch(const World& world, Entity e) {
    std::vector<const Transform2d*> chain;
    // Climbs until an entity has no local component or no link. The links must be free of cycles,
    // or the climb would not end.
    for (std::optional<Entity> x = e; x;) {
        const Transform2d* local = world.get<Transform2d>(*x);
        if (!local) break;
        chain.push_back(local);
        const ChildOf* link = world.get<ChildOf>(*x);
        x = link ? std::optional<Entity>(link->parent) : std::nullopt;
    }
    GlobalTransform2d value = GlobalTransform2d::identity();
    // The chain was collected from the entity upwards, so it is read backwards. Composing from the
    // top repeats the order of the propagation, which matters because the caller compares floats
    // exactly.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        value = quillon_core::transform::compose(value, quillon_core::transform::local_matrix(**it));
    }
    return value;
}

// Carries no data. Inserting it moves an entity to another archetype, so the order of the inserts
// sets the order in which entities are stored.
struct Tagged {
    static constexpr std::string_view type_path = "test::Tagged";
};

// The dirty list comes in the entities' stored order, archetype by archetype, followed by
// the removal records; whatever that order, the run takes it in ascending order without
// duplicates and starts each chain at its top.
TEST(PropagationOrder, DirtyEntitiesInAnyStoredOrderArePropagatedFromTheirTops) {
    constexpr int CHAINS = 40;
    // The order in which the chains enter the tagged archetypes, which stores them so.
    struct Case {
        const char* name;
        std::vector<int> order;
    };
    std::vector<Case> cases = {{"spawn order", {}}, {"reverse spawn order", {}}, {"stretches", {}}, {"shuffled", {}}};
    for (int i = 0; i < CHAINS; ++i) {
        cases[0].order.push_back(i);
        cases[1].order.push_back(CHAINS - 1 - i);
        const int block = i / 5;  // blocks of five, alternately forwards and backwards
        // In odd blocks the index is mirrored: i = 5 gives 1 * 5 + 4 - 0 = 9 and i = 9 gives 5, so
        // the second block reads 9, 8, 7, 6, 5.
        cases[2].order.push_back(block % 2 == 0 ? i : block * 5 + 4 - i % 5);
        cases[3].order.push_back(i);
    }
    // The fixed seed makes a failing order come up again on the next run.
    std::mt19937 shuffle(3);
    std::shuffle(cases[3].order.begin(), cases[3].order.end(), shuffle);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World world;
        Tick last{0};
        std::vector<std::vector<Entity>> chains;
        for (int i = 0; i < CHAINS; ++i) {
            const Entity root = world.spawn(Transform2d{.translation = {float(i), 0}, .rotation = 0.5f});
            // Rotation above and unequal scale here make the result depend on the order of
            // composition, so a wrong base or order shows in the matrix.
            const Entity middle = world.spawn(Transform2d{.translation = {1, 2}, .scale = {2, 3}}, ChildOf(root));
            const Entity leaf = world.spawn(Transform2d{.translation = {0, 1}, .rotation = -0.25f}, ChildOf(middle));
            chains.push_back({root, middle, leaf});
        }
        for (int i : c.order) {
            for (Entity e : chains[static_cast<std::size_t>(i)]) world.insert(e, Tagged{});
        }
        // Two runs for the reason given at settle(): spawn changes must not mix with the edits
        // below.
        for (int i = 0; i < 2; ++i) world.run_system(propagate_transforms2d, last);

        for (const auto& chain : chains) {
            for (Entity e : chain) world.get_mut<Transform2d>(e)->translation.x += 1;
        }
        // This entity is now reported twice, once as changed and once through the removed link,
        // and has to end up in the list once.
        quillon_ecs::remove_parent(world, chains[0][1]);  // a removed link, its entity moved too
        world.remove<Transform2d>(chains[1][0]);          // frees its child, which moved too
        world.run_system(propagate_transforms2d, last);

        const auto& state = world.get_resource<PropagationWatch>()->transforms;
        // Looks for a neighbouring pair whose left entity is not smaller than the right one.
        // Finding none proves both the ascending order and the absence of duplicates.
        EXPECT_EQ(std::adjacent_find(state.dirty.begin(), state.dirty.end(), std::greater_equal<>{}),
                  state.dirty.end());
        // 40 chains of 3 make 120 entities, less the one root that lost its Transform2d: 119. The
        // equal visit count rules out repeated walks.
        EXPECT_EQ(state.dirty.size(), std::size_t{3 * CHAINS - 1});
        EXPECT_EQ(state.visited.size(), std::size_t{3 * CHAINS - 1});
        EXPECT_FALSE(world.has<GlobalTransform2d>(chains[1][0]));
        for (const auto& chain : chains) {
            for (Entity e : chain) {
                if (!world.has<Transform2d>(e)) continue;
                const GlobalTransform2d* value = world.get<GlobalTransform2d>(e);
                ASSERT_NE(value, nullptr) << fmt::format("{}", e);
                EXPECT_EQ(*value, global_from_scratch(world, e)) << fmt::format("{}", e);
            }
        }
    }
}

TEST_F(Propagation, ChildrenAreVisitedInListOrder) {
    const Entity root = spawn(at(0, 0));
    const Entity c1 = spawn(at(1, 0));
    const Entity c2 = spawn(at(2, 0));
    const Entity c3 = spawn(at(3, 0));
    for (Entity c : {c2, c3, c1}) world.insert(c, ChildOf(root));  // list order c2, c3, c1
    run_transforms();
    // New computed components are stored in the order the traversal inserted them.
    quillon_ecs::QueryState<Entity, quillon_ecs::With<GlobalTransform2d>, quillon_ecs::With<ChildOf>> inserted;
    std::vector<Entity> order;
    // The ChildOf filter leaves the root out. Ascending identifiers would give c3, c2, c1, so the
    // expected order can come only from the child list.
    inserted.for_each(world, [&](Entity e) { order.push_back(e); });
    EXPECT_EQ(order, (std::vector<Entity>{c2, c3, c1}));
}

TEST_F(Propagation, VisibilityFollowsTheChainOfHiddenAncestors) {
    struct Case {
        Visibility parent;
        Visibility child;
        bool parent_visible;
        bool child_visible;
    };
    // The third row shows that Visible does not override a hidden parent, and the fourth that
    // hiding a child leaves its parent alone.
    const Case cases[] = {
        {Visibility::Inherited, Visibility::Inherited, true, true},
        {Visibility::Hidden, Visibility::Inherited, false, false},
        {Visibility::Hidden, Visibility::Visible, false, false},
        {Visibility::Visible, Visibility::Hidden, true, false},
        {Visibility::Inherited, Visibility::Visible, true, true},
    };
    for (const Case& c : cases) {
        const Entity parent = spawn_vis(c.parent);
        const Entity child = spawn_vis(c.child, parent);
        // Never hides itself, so it must end up the same as its parent in each row.
        const Entity grandchild = spawn_vis(Visibility::Visible, child);
        run_visibility();
        EXPECT_EQ(visible(parent), c.parent_visible);
        EXPECT_EQ(visible(child), c.child_visible);
        EXPECT_EQ(visible(grandchild), c.child_visible);
    }
}

TEST_F(Propagation, ShowingARootRevealsItsSubtreeExceptBelowAHiddenDescendant) {
    const Entity root = spawn_vis(Visibility::Hidden);
    const Entity shown = spawn_vis(Visibility::Inherited, root);
    const Entity hidden = spawn_vis(Visibility::Hidden, root);
    const Entity below_hidden = spawn_vis(Visibility::Visible, hidden);
    run_visibility();
    EXPECT_FALSE(visible(shown));
    const Tick below_tick = changed<InheritedVisibility>(below_hidden);

    *world.get_mut<Visibility>(root) = Visibility::Inherited;
    run_visibility();
    EXPECT_TRUE(visible(root));
    EXPECT_TRUE(visible(shown));
    EXPECT_FALSE(visible(hidden));
    EXPECT_FALSE(visible(below_hidden));
    // Hidden before and after because of the entity in between, so there is no new value to stamp.
    EXPECT_EQ(changed<InheritedVisibility>(below_hidden), below_tick);
}

TEST_F(Propagation, RemovingVisibilityFromAMiddleEntityFreesItsChildren) {
    const Entity root = spawn_vis(Visibility::Hidden);
    const Entity middle = spawn_vis(Visibility::Inherited, root);
    const Entity leaf = spawn_vis(Visibility::Inherited, middle);
    // Leaves the removal below as the only pending change.
    settle();
    EXPECT_FALSE(visible(leaf));
    world.remove<Visibility>(middle);
    run_visibility();
    EXPECT_FALSE(world.has<InheritedVisibility>(middle));
    // The link to the middle entity remains, but without Visibility there it no longer passes on
    // the root's Hidden.
    EXPECT_TRUE(visible(leaf));
}

TEST_F(Propagation, TheTwoKindsReadChangesAndRemovalsIndependently) {
    const Entity parent = world.spawn(at(10, 0), Visibility::Hidden);
    const Entity child = world.spawn(at(1, 0), Visibility::Inherited);
    world.insert(child, ChildOf(parent));
    run_transforms();
    run_visibility();
    EXPECT_FALSE(visible(child));

    // Both kinds need this one removal record: transforms to drop the parent's 10, visibility to
    // drop its Hidden.
    quillon_ecs::remove_parent(world, child);
    *world.get_mut<Visibility>(parent) = Visibility::Hidden;
    run_transforms();  // consumes only its own cursor and tick
    run_transforms();
    run_visibility();
    EXPECT_EQ(global(child).tx, 1.0f);
    // Two transform runs have gone by since the link was removed. If they used up the record for
    // both kinds, the child would still be hidden here.
    EXPECT_TRUE(visible(child));
}

TEST_F(Propagation, WorksAsAPlainOperationOutsideSystems) {
    const Entity root = spawn(at(3, 0));
    const Entity child = spawn(at(1, 0), root);
    // Called directly, with no run_system and no last-run tick from the fixture. The second call
    // must still notice the edit made between the two: 6 + 1 = 7.
    propagate_transforms2d(world);
    EXPECT_EQ(global(child).tx, 4.0f);
    world.get_mut<Transform2d>(root)->translation.x = 6;
    propagate_transforms2d(world);
    EXPECT_EQ(global(child).tx, 7.0f);
}

}  // namespace
