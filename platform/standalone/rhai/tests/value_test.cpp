// Values: sharing and copy-on-write, the sizes kept for the limits, maps, UTF-8 text, flat
// destruction and the cycle collector.

#include "quillon_rhai/value.hpp"
#include "quillon_rhai/engine.hpp"
#include "quillon_rhai/packages.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace quillon_rhai;

TEST(Value, SmallValuesAreInline) {
    // Pins the size at 16 bytes, so a member that makes Value grow fails here. An integer fits
    // inside the Value itself, while even a one-character string is held as a separate object.
    EXPECT_EQ(sizeof(Value), 16u);
    EXPECT_FALSE(Value(std::int64_t{1}).is_object());
    EXPECT_TRUE(Value("s").is_object());
}

TEST(Value, ArraysAreCopiedOnWrite) {
    Value a(Array({Value(std::int64_t{1}), Value(std::int64_t{2})}));
    Value b = a;
    // At this point a and b share one array, so array_mut() must give b its own copy before the
    // push. That is why a still has 2 elements while b has 3.
    b.array_mut().push(Value(std::int64_t{3}));
    EXPECT_EQ(a.as_array().size(), 2u);
    EXPECT_EQ(b.as_array().size(), 3u);
    // A value held by nothing else is changed in place.
    const Array* before = &b.as_array();
    b.array_mut().push(Value(std::int64_t{4}));
    EXPECT_EQ(&b.as_array(), before);
}

TEST(Value, SharedStringsAreNotChangedInPlace) {
    Value a("text");
    EXPECT_NE(a.unique_string(), nullptr);
    // The copy shares the string rather than duplicating it, so neither holder may get a pointer
    // for writing, not even the original.
    Value b = a;
    EXPECT_EQ(a.unique_string(), nullptr);
    EXPECT_EQ(b.unique_string(), nullptr);
}

TEST(Value, ContainersKeepTheSizesOfWhatTheyHold) {
    Array inner({Value("abcd"), Value(std::int64_t{1})});
    Array outer;
    outer.push(Value(inner));
    outer.push(Value("xy"));
    Value value(outer);
    DataSize size = value.data_size();
    // Sizes are totals over all levels: 2 outer plus 2 inner elements make 4, and "abcd" plus "xy"
    // make 6 string bytes.
    EXPECT_EQ(size.arrays, 4u);
    EXPECT_EQ(size.strings, 6u);
    EXPECT_EQ(size.depth, 2u);
    // The change happens inside a nested array, so update() has to refresh the outer totals once
    // the callback has run: one more element gives 5, and two more bytes give 8.
    value.array_mut().update(0, [](Value& v) { v.array_mut().push(Value("zz")); });
    size = value.data_size();
    EXPECT_EQ(size.arrays, 5u);
    EXPECT_EQ(size.strings, 8u);
    // Dropping the inner array takes away its own slot, its 3 elements and its 6 string bytes,
    // which leaves just "xy".
    value.array_mut().remove(0);
    size = value.data_size();
    EXPECT_EQ(size.arrays, 1u);
    EXPECT_EQ(size.strings, 2u);

    Map map;
    map.set(ImmutableString("a"), Value(Array({Value("q")})));
    map.update(ImmutableString("a"), false, [](Value& v) { v.array_mut().push(Value("rr")); });
    EXPECT_EQ(map.data_size().arrays, 2u);
    // "q" and "rr" give 3; the key "a" adds nothing to the string total.
    EXPECT_EQ(map.data_size().strings, 3u);
    EXPECT_EQ(map.data_size().maps, 1u);
    map.remove("a");
    EXPECT_EQ(map.data_size().arrays, 0u);
}

std::string key(int i) { return fmt::format("k{}", i); }

TEST(Value, MapsFindEveryKeyAfterRemovals) {
    Map map;
    for (int i = 0; i < 500; ++i) map.set(ImmutableString(key(i)), Value(std::int64_t{i}));
    // Removes 0, 3, ... 498, which is 167 keys, so 333 of the 500 remain. The lookups below check
    // that removals neither hide a remaining key nor leave a removed one findable.
    for (int i = 0; i < 500; i += 3) EXPECT_TRUE(map.remove(key(i)).has_value());
    EXPECT_FALSE(map.remove("k0").has_value());
    for (int i = 0; i < 500; ++i) {
        const Value* found = map.find(key(i));
        if (i % 3 == 0) {
            EXPECT_EQ(found, nullptr) << i;
        } else {
            ASSERT_NE(found, nullptr) << i;
            EXPECT_EQ(found->as_int(), i);
        }
    }
    EXPECT_EQ(map.size(), 333u);
    const std::vector<const Map::Entry*> sorted = map.sorted();
    // The order is that of the text, not of the numbers: "k10" comes before "k2". The strict
    // comparison also rules out duplicates.
    for (std::size_t i = 1; i < sorted.size(); ++i) EXPECT_LT(sorted[i - 1]->key.view(), sorted[i]->key.view());
}

TEST(Value, DeeplyNestedValuesAreFreedWithoutRecursion) {
    Value chain;
    // Each pass wraps the previous value in a one-element array, so the last chain is 300000
    // levels deep.
    for (int i = 0; i < 300000; ++i) chain = Value(Array({chain}));
    chain = Value();  // would overflow the stack if freeing recursed
    SUCCEED();
}

// ---- cycles ---------------------------------------------------------------------------------

Engine cycle_engine() {
    Engine engine;
    packages::register_standard(engine);
    return engine;
}

TEST(Cycles, ValuesKeepingThemselvesAliveAreCollected) {
    Engine engine = cycle_engine();
    // The closure captures obj and is then stored in obj, so the two keep each other alive and
    // reference counts alone never reach zero.
    auto ast = engine.compile("let obj = #{x: 1}; obj.handler = || obj.x; obj.handler.call()");
    ASSERT_TRUE(ast);
    // Collecting first gives a baseline without garbage left by earlier work; after 2000 runs the
    // count must return to exactly this number.
    detail::collect_cycles();
    const std::size_t alive = detail::cells_alive_after_collection();
    for (int i = 0; i < 2000; ++i) ASSERT_TRUE(engine.run(*ast));
    detail::collect_cycles();
    EXPECT_EQ(detail::cells_alive_after_collection(), alive);
}

TEST(Cycles, CyclesHeldByTheHostStayAlive) {
    Engine engine = cycle_engine();
    auto ast = engine.compile("let obj = #{x: 5}; obj.get = || obj.x; obj");
    ASSERT_TRUE(ast);
    auto held = engine.run(*ast);
    ASSERT_TRUE(held && held->is_map());
    // The cycle is still reachable through held, so nothing may be collected.
    EXPECT_EQ(detail::collect_cycles(), 0u);
    Scope scope;
    scope.push("held", *held);
    auto use = engine.compile("held.x = 7; held.get.call()");
    ASSERT_TRUE(use);
    auto result = engine.run(*use, &scope);
    ASSERT_TRUE(result) << result.error().to_string();
    // The closure reads the captured variable, which the copy in the scope does not change.
    EXPECT_EQ(result->as_int(), 5);
    // Both held and the copy in the scope reach the cycle, so both must be released before the
    // collector can reclaim it.
    held = Value();
    scope.clear();
    EXPECT_EQ(detail::collect_cycles(), 1u);
}

TEST(Cycles, SharedVariablesInUseAreNotTouched) {
    Engine engine = cycle_engine();
    // The closure add changes the same total that the last line reads, while each c captures its
    // own i. The range leaves out 600, so the sum is 599 * 600 / 2 = 179700; a captured variable
    // cleared too early would spoil it.
    auto ast = engine.compile(R"(
        let total = 0;
        let add = |n| total += n;
        for i in 0..600 { let c = || i; add.call(c.call()); }
        total
    )");
    ASSERT_TRUE(ast);
    auto result = engine.run(*ast);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->as_int(), 179700);
}

}  // namespace
