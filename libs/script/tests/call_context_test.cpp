// The call context's shared steps: the budget hook, the two charges, the change queue and
// the checks, each with its fixed message.
#include "quillon_script/call_context.hpp"

#include "raised.hpp"

#include <quillon_rhai/packages.hpp>

#include <gtest/gtest.h>

namespace {

using namespace quillon_script;
using quillon_rhai::Engine;
using quillon_rhai::ErrorKind;
using quillon_rhai::NativeCallContext;
using quillon_rhai::Value;

using quillon_script::testing::raised;

// An engine watched by the budget hook of `context`, with `bulk(n)` charging n elements.
Engine budget_engine(const std::shared_ptr<SharedCallContext>& context) {
    // The hook and `bulk` share one context, so what a script charges through `bulk` counts
    // against the budget that its hook enforces.
    Engine engine;
    quillon_rhai::packages::register_standard(engine);
    engine.set_progress_hook(budget_hook(context));
    engine.register_fn("bulk", [context](NativeCallContext& native, std::int64_t n) {
        charge_operations(*context, native, static_cast<std::uint64_t>(n));
    });
    return engine;
}

// The budget hook stops a script where a hook asked at every operation would: at the first
// count past the budget, at the same place.
TEST(CallContext, TheBudgetIsExact) {
    // None of these loops ends by itself, so only the budget can stop them. They spend operations
    // in different ways: an assignment, a recursive call (f(5) descends to f(0) and gives 5) and
    // array methods, with the array emptied once it holds more than 50 elements.
    const char* scripts[] = {
        "let s = 0; loop { s += 1; }",
        "fn f(n) { if n == 0 { 0 } else { 1 + f(n - 1) } } let t = 0; loop { t += f(5); }",
        "let a = []; loop { a.push(1); if a.len() > 50 { a = []; } }",
    };
    for (const char* script : scripts) {
        for (const std::uint64_t budget : {1ull, 2ull, 17ull, 1000ull, 4321ull}) {
            auto context = std::make_shared<SharedCallContext>();
            context->budget = budget;
            Engine engine = budget_engine(context);
            auto ast = engine.compile(script);
            ASSERT_TRUE(ast);
            auto watched = engine.run(*ast);
            ASSERT_FALSE(watched) << script;
            EXPECT_EQ(watched.error().kind, ErrorKind::Terminated);
            EXPECT_EQ(watched.error().value.as_string(), "operation budget exceeded");

            // The reference engine runs the same script with a hook that asks to be called again
            // at count + 1, so it can't skip past the stopping point. With a budget of 17 it stops
            // at count 18.
            std::uint64_t stopped_at = 0;
            Engine every;
            quillon_rhai::packages::register_standard(every);
            every.set_progress_hook([&](std::uint64_t count) {
                // Asked at every operation.
                quillon_rhai::ProgressReply reply{std::nullopt, count + 1};
                if (count > budget) {
                    stopped_at = count;
                    reply.stop = Value("stop");
                }
                return reply;
            });
            auto reference = every.run(*every.compile(script));
            ASSERT_FALSE(reference);
            // Equal counts alone could hide a stop at another place in the script, so the
            // positions are compared as well.
            EXPECT_EQ(context->operations.load(), stopped_at) << script << " with " << budget;
            EXPECT_EQ(watched.error().position, reference.error().position) << script << " with " << budget;
        }
    }
}

TEST(CallContext, BudgetChargesCountOnePerSixteenAndStayCharged) {
    auto context = std::make_shared<SharedCallContext>();
    context->budget = 1'000'000;
    Engine engine = budget_engine(context);
    struct Case {
        std::int64_t elements;
        std::uint64_t charged;
    };
    // The charge is the element count divided by 16, rounded down: 15 / 16 gives 0 and 100 / 16
    // gives 6. The counter is reset before each case so that only that case's charge is seen.
    for (const Case c : {Case{15, 0}, Case{16, 1}, Case{100, 6}, Case{0, 0}}) {
        context->charged = 0;
        ASSERT_TRUE(engine.eval("bulk(" + std::to_string(c.elements) + ")"));
        EXPECT_EQ(context->charged.load(), c.charged) << c.elements;
    }

    // Past the budget the charge fails (a script may catch that), and the charge stays, so
    // the next operation ends the script for good.
    context->budget = 40;
    context->charged = 0;
    // 1600 elements charge 1600 / 16 = 100 operations, more than the whole budget of 40. The
    // script catches that failure, yet it never gets to return `seen`.
    auto caught = engine.eval("let seen = try { bulk(16 * 100) } catch (e) { e }; seen");
    ASSERT_FALSE(caught);
    EXPECT_EQ(caught.error().kind, ErrorKind::Terminated);
    EXPECT_EQ(caught.error().value.as_string(), "operation budget exceeded");
    EXPECT_EQ(context->charged.load(), 100u);

    // Clears the 100 left from the run above, which alone would put this script past its budget of
    // 40.
    context->charged = 0;
    auto message = engine.eval("try { bulk(16 * 100) } catch (e) { e }");
    ASSERT_FALSE(message) << "the catch block's own operation is past the budget";

    // A charge that fits moves the hook's next look earlier: the script stops exactly when
    // operations plus charges pass the budget.
    const auto stop_count = [&](std::uint64_t budget, std::int64_t elements) {
        context->budget = budget;
        context->charged = 0;
        auto spent = engine.eval("bulk(" + std::to_string(elements) + "); let s = 0; loop { s += 1; }");
        EXPECT_FALSE(spent);
        return context->operations.load();
    };
    // 2400 elements charge 150, which leaves 200 - 150 = 50 operations, the same as a budget of 50
    // with no charge. Both scripts have the same shape, so their counts must match exactly.
    EXPECT_EQ(stop_count(200, 16 * 150), stop_count(50, 0));
}

TEST(CallContext, TheDataChargeFailsPastTheLimitAndAfterwards) {
    CallContext call;
    call.max_values = 10;
    charge_data(call, 4);
    charge_data(call, 6);
    EXPECT_EQ(call.values_created, 10u) << "exactly at the limit passes";
    EXPECT_EQ(raised([&] { charge_data(call, 1); }), "too much data created by one call");
    // The total stays past the limit after the failed charge, so even adding 0 fails; catching the
    // first error doesn't let a caller go on creating data.
    EXPECT_EQ(raised([&] { charge_data(call, 0); }), "too much data created by one call")
        << "and so does every later one";
    // A plain sum would wrap: 2^64 - 2 plus 5 comes out as 3 and would look like a small total.
    // The charge stops at the maximum instead, which equals the limit and so passes.
    call.values_created = std::numeric_limits<std::uint64_t>::max() - 1;
    call.max_values = std::numeric_limits<std::uint64_t>::max();
    charge_data(call, 5);
    EXPECT_EQ(call.values_created, std::numeric_limits<std::uint64_t>::max()) << "saturates";
}

TEST(CallContext, TheChangeQueueHoldsItsLimit) {
    CallContext call;
    call.max_world_changes = 2;
    // The refused change would add 100, so a final 2 shows that both kept changes ran once and the
    // third didn't run.
    int applied = 0;
    queue_world_change(call, WorldChange([&](quillon_ecs::World&) { ++applied; }));
    queue_world_change(call, WorldChange([&](quillon_ecs::World&) { ++applied; }));
    EXPECT_EQ(raised([&] { queue_world_change(call, WorldChange([&](quillon_ecs::World&) { applied += 100; })); }),
              "too many world changes in one call");
    ASSERT_EQ(call.world_changes.size(), 2u);
    quillon_ecs::World world;
    for (WorldChange& change : call.world_changes) std::move(change).apply(world);
    EXPECT_EQ(applied, 2);
}

TEST(CallContext, TheChecksAndTheirMessages) {
    SharedCallContext context;
    EXPECT_EQ(raised([&] { lock_call(context); }), "no script call is running");
    context.current.emplace();
    CallContext& call = *context.current;
    {
        // The lock gives access to the context's own call, not a copy, and its block ends before
        // the checks below use `call` directly.
        CallLock locked = lock_call(context);
        EXPECT_EQ(&*locked, &call);
    }

    EXPECT_EQ(raised([&] { require_world_read(call); }), "this script does not hold the permission 'world.read'");
    EXPECT_EQ(raised([&] { require_permission(call, Permission::WorldWrite); }),
              "this script does not hold the permission 'world.write'");
    EXPECT_EQ(raised([&] { require_permission(call, Permission::Ui); }),
              "this script does not hold the permission 'ui'");
    call.permissions.insert(Permission::WorldWrite);
    EXPECT_EQ(raised([&] { require_world_read(call); }), "nothing raised") << "writing includes reading";
    // Starts again from an empty set: with world.write still in it, the last check would pass
    // instead of showing that reading doesn't include writing.
    call.permissions = PermissionSet();
    call.permissions.insert(Permission::WorldRead);
    EXPECT_EQ(raised([&] { require_permission(call, Permission::WorldWrite); }),
              "this script does not hold the permission 'world.write'");
    EXPECT_EQ(raised([&] { require_not_formula(call, "rng"); }), "nothing raised");
    call.formula = true;
    EXPECT_EQ(raised([&] { require_not_formula(call, "rng"); }), "a formula script cannot use 'rng::'");
}

}  // namespace
