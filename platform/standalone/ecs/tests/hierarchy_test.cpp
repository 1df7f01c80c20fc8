/*
 * Checks that the child lists on parents stay in step with the ChildOf links on children. The
 * tests change links by spawning, inserting, removing, cloning, despawning or queued commands,
 * then read the parent's Children to see the result. Despawning walks the same lists down to all
 * descendants, so cycles, reused slots and holes in a list matter there too.
 */
#include "quillon_ecs/hierarchy.hpp"

#include "quillon_ecs/commands.hpp"
#include "test_types.hpp"

#include <gtest/gtest.h>

namespace quillon_ecs {
namespace {

using namespace test;

std::vector<Entity> children_of(const World& world, Entity parent) {
    // A parent without children has no list component at all, so a missing one reads as empty.
    const Children* list = world.get<Children>(parent);
    return list ? list->to_vector() : std::vector<Entity>{};
}

TEST(Hierarchy, ListFollowsInsertReplaceAndRemoveOfLinks) {
    World world;
    Entity p = world.spawn();
    Entity q = world.spawn();
    Entity a = world.spawn(ChildOf(p));
    Entity b = world.spawn();
    set_parent(world, b, p);
    Entity c = world.spawn(ChildOf(p));
    EXPECT_EQ(children_of(world, p), (std::vector<Entity>{a, b, c}));

    world.insert(b, ChildOf(q));  // re-parent
    EXPECT_EQ(children_of(world, p), (std::vector<Entity>{a, c}));
    EXPECT_EQ(children_of(world, q), std::vector<Entity>{b});
    EXPECT_EQ(parent_of(world, b), q);

    world.insert(a, ChildOf(p));  // same parent again: moves to the end
    EXPECT_EQ(children_of(world, p), (std::vector<Entity>{c, a}));

    EXPECT_TRUE(remove_parent(world, b));
    EXPECT_FALSE(world.has<Children>(q)) << "the last child leaving removes the list";
    EXPECT_FALSE(parent_of(world, b).has_value());
}

TEST(Hierarchy, DespawnedChildLeavesItsParentsList) {
    World world;
    Entity p = world.spawn();
    Entity a = world.spawn(ChildOf(p));
    Entity b = world.spawn(ChildOf(p));
    world.despawn(a);
    EXPECT_EQ(children_of(world, p), std::vector<Entity>{b});
    EXPECT_TRUE(world.contains(p));
}

TEST(Hierarchy, DespawnTakesAllDescendants) {
    World world;
    Entity root = world.spawn();
    Entity a = world.spawn(ChildOf(root));
    Entity a1 = world.spawn(ChildOf(a));
    Entity a2 = world.spawn(ChildOf(a));
    Entity b = world.spawn(ChildOf(root));
    Entity other = world.spawn();
    // Depth first: a's children come before a's sibling b.
    EXPECT_EQ(descendants(world, root), (std::vector<Entity>{a, a1, a2, b}));
    // Read once before the despawn so that the cursor is registered and the removals that follow
    // are kept for it.
    Cursor removed;
    (void)world.read_removed<ChildOf>(removed);
    world.despawn(root);
    for (Entity e : {root, a, a1, a2, b}) EXPECT_FALSE(world.contains(e));
    EXPECT_TRUE(world.contains(other));
    EXPECT_EQ(world.entity_count(), 1u);
    // root is missing here because it had no ChildOf to lose.
    EXPECT_EQ(world.read_removed<ChildOf>(removed), (std::vector<Entity>{a, a1, a2, b})) << "parents before children";
}

TEST(Hierarchy, CyclesAndSelfParentingAreSafe) {
    World world;
    Entity self = world.spawn();
    world.insert(self, ChildOf(self));
    // The list does hold the entity itself, but the walk for descendants leaves out its starting
    // point.
    EXPECT_EQ(children_of(world, self), std::vector<Entity>{self});
    EXPECT_TRUE(descendants(world, self).empty());

    Entity x = world.spawn();
    Entity y = world.spawn(ChildOf(x));
    Entity z = world.spawn(ChildOf(y));
    world.insert(x, ChildOf(z));  // x -> z -> y -> x
    // The walk goes x, y, z and stops on meeting x again.
    EXPECT_EQ(descendants(world, x), (std::vector<Entity>{y, z}));

    world.insert(self, ChildOf(x));  // self leaves its own list
    EXPECT_FALSE(world.has<Children>(self));
    EXPECT_EQ(children_of(world, x), (std::vector<Entity>{y, self}));

    // y's list leads to z, z's to x, and x's to self, so all four entities go and each only once,
    // although x also lists y.
    world.despawn(y);  // takes z, x (through the cycle) and self
    EXPECT_EQ(world.entity_count(), 0u);
}

TEST(Hierarchy, LinkToDeadParentPutsChildInNoList) {
    World world;
    Entity dead = world.spawn();
    world.despawn(dead);
    Entity reused = world.spawn();
    // The case needs the same slot in use again, so that dead and reused differ only in
    // generation.
    ASSERT_EQ(reused.index(), dead.index());
    Entity child = world.spawn(ChildOf(dead));
    EXPECT_EQ(parent_of(world, child), dead);
    EXPECT_FALSE(world.has<Children>(reused)) << "the slot's new occupant is not the parent";
    world.remove<ChildOf>(child);  // nothing to unlink
    EXPECT_TRUE(world.contains(reused));
}

TEST(Hierarchy, ManyChildrenLeavingKeepsOrderAndSlots) {
    // Removing children leaves holes that are compacted from time to time; every later
    // removal must still find the right child.
    World world;
    Entity p = world.spawn();
    std::vector<Entity> kids;
    for (int i = 0; i < 200; ++i) kids.push_back(world.spawn(ChildOf(p), Health{i}));
    std::vector<Entity> expected;
    for (int i = 0; i < 200; ++i) {
        // Keeps children 3, 7, ... 199, which is 50 of 200, with three removals between
        // neighbours.
        if (i % 4 == 3) {
            expected.push_back(kids[i]);
        } else {
            world.despawn(kids[i]);
        }
    }
    EXPECT_EQ(children_of(world, p), expected);
    // The size must count the remaining children and not the holes.
    EXPECT_EQ(world.get<Children>(p)->size(), expected.size());
    // Each removal relies on the child's place in the list still being right after compaction; the
    // last one takes the list away.
    for (Entity e : expected) world.remove<ChildOf>(e);
    EXPECT_FALSE(world.has<Children>(p));
}

TEST(Hierarchy, ChildrenCannotBeCopiedButLinksAre) {
    World world;
    Entity p = world.spawn();
    Entity a = world.spawn(ChildOf(p), Health{3});
    Entity copy = world.clone_entity(a);
    // The clone carries its own ChildOf(p), so it is linked at the end of p's list like a new
    // child.
    EXPECT_EQ(children_of(world, p), (std::vector<Entity>{a, copy}));
    Entity parent_copy = world.clone_entity(p);
    // a and copy still name p as their parent, so a copied list would claim children that do not
    // point back.
    EXPECT_FALSE(world.has<Children>(parent_copy));
}

TEST(Hierarchy, CommandsSetParent) {
    World world;
    Entity p = world.spawn();
    Commands commands = world.commands();
    Entity child = commands.spawn().set_parent(p).id();
    // The child's id is available before this, but its link to p is looked for only after the
    // flush.
    world.flush_commands();
    EXPECT_EQ(children_of(world, p), std::vector<Entity>{child});
}

}  // namespace
}  // namespace quillon_ecs
