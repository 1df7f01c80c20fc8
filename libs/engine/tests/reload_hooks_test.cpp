/*
 * Exercises the hook lists that a reload runs against a World: prepare, apply, finish and a single
 * respawn hook, all kept in the ReloadHooks resource. Small factories build hooks that write their
 * name into a shared vector, so a test can compare the exact order of calls. The runners take the
 * resource out of the World while hooks run and put it back afterwards, which is why several tests
 * look at the resource both from inside a hook and after the run.
 */
#include "quillon/reload_hooks.hpp"

#include <quillon_base/panic.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillon::reload {
namespace {

using quillon_ecs::World;

/// A world with empty `ReloadHooks`.
World world_with_hooks() {
    World world;
    world.insert_resource(ReloadHooks{});
    return world;
}

// The hook keeps a reference to `calls`, so the vector must outlive every run of the hook; the
// name is copied into it.
PlainHook record(std::vector<std::string>& calls, std::string name) {
    return [&calls, name](World&, const ReloadedContent&) { calls.push_back(name); };
}

// The name is recorded before the failure is returned, so a refusing hook still shows up in
// `calls`.
PrepareHook prepare(std::vector<std::string>& calls, std::string name, bool fail) {
    return [&calls, name, fail](World&, const ReloadedContent&) -> PrepareResult {
        calls.push_back(name);
        if (fail) return quillon::unexpected(quillon::make_error<quillon::MessageError>(name + " refused"));
        return {};
    };
}

TEST(ReloadHooksTest, WithoutHooksEveryStepPasses) {
    World world = world_with_hooks();
    const ReloadedContent content;
    EXPECT_TRUE(run_prepare_hooks(world, content).has_value());
    EXPECT_TRUE(run_apply_hooks(world, content));
    EXPECT_TRUE(run_finish_hooks(world, content));
    // Zero means the resource is there but no respawn hook is set; a World without the resource
    // gives nullopt instead.
    EXPECT_EQ(run_respawn_hook(world, content), std::optional<std::size_t>(0));
    EXPECT_TRUE(world.contains_resource<ReloadHooks>());
}

TEST(ReloadHooksTest, ListsRunInTheOrderAddedAndRepeatsRunAgain) {
    std::vector<std::string> calls;
    World world = world_with_hooks();
    // Added twice below from the same object: the list does not merge equal hooks, so it runs
    // twice.
    PlainHook twice = record(calls, "apply twice");
    world.resource_mut<ReloadHooks>()
        .add_apply_hook(record(calls, "apply 1"))
        .add_finish_hook(record(calls, "finish 1"))
        .add_apply_hook(twice)
        .add_apply_hook(twice)
        .add_prepare_hook(prepare(calls, "prepare 1", false))
        .add_finish_hook(record(calls, "finish 2"));
    const ReloadedContent content;
    ASSERT_TRUE(run_prepare_hooks(world, content).has_value());
    EXPECT_TRUE(run_apply_hooks(world, content));
    EXPECT_TRUE(run_finish_hooks(world, content));
    // Hooks were added in mixed order, yet each runner walks its own list: adding order counts
    // only within one step.
    EXPECT_EQ(calls,
              (std::vector<std::string>{"prepare 1", "apply 1", "apply twice", "apply twice", "finish 1", "finish 2"}));
    // Hooks stay in place: a second reload runs them again.
    calls.clear();
    EXPECT_TRUE(run_apply_hooks(world, content));
    // Three calls: "apply 1" once and "apply twice" two times.
    EXPECT_EQ(calls.size(), 3u);
}

TEST(ReloadHooksTest, TheFirstPrepareErrorStopsTheRest) {
    std::vector<std::string> calls;
    World world = world_with_hooks();
    world.resource_mut<ReloadHooks>()
        .add_prepare_hook(prepare(calls, "first", false))
        .add_prepare_hook(prepare(calls, "second", true))
        .add_prepare_hook(prepare(calls, "third", true));
    PrepareResult result = run_prepare_hooks(world, ReloadedContent{});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error()->display(), "second refused");
    // "third" would refuse as well, but it is not reached after "second" fails.
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
    // The resource must be back in the World on the error path too, or the next reload would find
    // no hooks.
    EXPECT_TRUE(world.contains_resource<ReloadHooks>());
}

TEST(ReloadHooksTest, ALaterRespawnHookReplacesTheEarlierOne) {
    std::vector<std::string> calls;
    World world = world_with_hooks();
    world.resource_mut<ReloadHooks>()
        .set_respawn_hook([&](World&, const ReloadedContent&) {
            calls.push_back("first");
            return std::size_t{1};
        })
        .set_respawn_hook([&](World&, const ReloadedContent&) {
            calls.push_back("second");
            return std::size_t{7};
        });
    // The result is the hook's own return value, 7 from the second hook; the first is neither
    // called nor added to the sum.
    EXPECT_EQ(run_respawn_hook(world, ReloadedContent{}), std::optional<std::size_t>(7));
    EXPECT_EQ(calls, std::vector<std::string>{"second"});
}

TEST(ReloadHooksTest, WithoutTheResourceNothingRuns) {
    World world;
    const ReloadedContent content;
    // Only the prepare step panics without the resource. The later steps report its absence
    // through their return values, false or nullopt.
    try {
        (void)run_prepare_hooks(world, content);
        ADD_FAILURE() << "expected a panic";
    } catch (const quillon::Panic& panic) {
        EXPECT_STREQ(panic.what(), "Resource does not exist: quillon::reload::ReloadHooks");
    }
    EXPECT_FALSE(run_apply_hooks(world, content));
    EXPECT_FALSE(run_finish_hooks(world, content));
    EXPECT_EQ(run_respawn_hook(world, content), std::nullopt);
}

TEST(ReloadHooksTest, HooksSeeTheContentAndAWorldWithoutTheirResource) {
    World world = world_with_hooks();
    ReloadedContent content;
    content.mods.mods.resize(3);
    std::vector<bool> saw_hooks;
    std::vector<std::size_t> saw_mods;
    // Shared by all four hooks, so each entry in the two vectors stands for one step that ran.
    auto look = [&](World& w, const ReloadedContent& c) {
        saw_hooks.push_back(w.contains_resource<ReloadHooks>());
        saw_mods.push_back(c.mods.mods.size());
    };
    world.resource_mut<ReloadHooks>()
        .add_prepare_hook([&](World& w, const ReloadedContent& c) -> PrepareResult {
            look(w, c);
            return {};
        })
        .add_apply_hook(look)
        .add_finish_hook(look)
        .set_respawn_hook([&](World& w, const ReloadedContent& c) {
            look(w, c);
            return std::size_t{0};
        });
    ASSERT_TRUE(run_prepare_hooks(world, content).has_value());
    run_apply_hooks(world, content);
    run_respawn_hook(world, content);
    run_finish_hooks(world, content);
    // One false per step: none of the hooks can reach ReloadHooks through the World while it runs.
    EXPECT_EQ(saw_hooks, (std::vector<bool>{false, false, false, false}));
    EXPECT_EQ(saw_mods, (std::vector<std::size_t>{3, 3, 3, 3}));
}

TEST(ReloadHooksTest, HooksInsertedByAHookAreOverwrittenOnReturn) {
    std::vector<std::string> calls;
    World world = world_with_hooks();
    // The insert succeeds because the resource is out of the World at that moment; putting the
    // original back then replaces `other`.
    world.resource_mut<ReloadHooks>().add_apply_hook([&](World& w, const ReloadedContent&) {
        ReloadHooks other;
        other.add_apply_hook(record(calls, "inserted"));
        w.insert_resource(std::move(other));
    });
    ASSERT_TRUE(run_apply_hooks(world, ReloadedContent{}));
    EXPECT_EQ(world.resource<ReloadHooks>().apply.size(), 1u);  // the original, put back
    ASSERT_TRUE(run_apply_hooks(world, ReloadedContent{}));
    // Had the inserted hooks survived the first run, the second would have recorded "inserted".
    EXPECT_TRUE(calls.empty());
}

}  // namespace
}  // namespace quillon::reload
