// Weighted tables: the weight checks, running sums, the exact draw and the factory.
#include "quillon_defs/data.hpp"

#include "value_fixture.hpp"

#include <quillon_core/rng.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

using namespace quillon_defs::testing;
using quillon_defs::DefId;
using quillon_defs::DefRef;
using quillon_defs::FieldError;
using quillon_defs::data::validate_weighted_entries;
using quillon_defs::data::WeightedEntry;
using quillon_defs::data::WeightedSampler;
using quillon_defs::data::WeightedTable;
using quillon_defs::data::WeightedTableDef;
using quillon_defs::diagnostic::Diagnostic;

// The largest total a table can have; a sum one higher already counts as overflow.
constexpr std::uint64_t MAX_U64 = std::numeric_limits<std::uint64_t>::max();
// Two weights of this size add up to 2^64, one more than 64 bits can hold.
constexpr std::uint64_t TWO_63 = std::uint64_t{1} << 63;

// Builds a table whose row i has the id "t:row<i>" and the i-th weight, so the id of a picked
// value tells which row was drawn. The references carry no resolved definition, which neither the
// weight checks nor the draws need here.
WeightedTable table_of(std::vector<std::uint64_t> weights) {
    WeightedTable table;
    for (std::size_t i = 0; i < weights.size(); ++i)
        table.entries.push_back({ref(fmt::format("t:row{}", i)), weights[i]});
    return table;
}

// Hands out the given values in order and counts what was taken.
struct ScriptedGenerator {
    std::vector<std::uint64_t> values;
    // Serves as the read position and as the count of values used, which shows how many values a
    // pick discarded.
    std::size_t taken = 0;
    // at() throws once the script has run out, so a pick that takes more values than planned fails
    // the test and does not read past the end.
    std::uint64_t next_u64() { return values.at(taken++); }
};

// A total of 0 can mark the failing cases because a table that passes has at least one positive
// weight, and so a total of at least 1.
TEST(WeightedEntries, WeightChecks) {
    struct Case {
        std::vector<std::uint64_t> weights;
        std::uint64_t total;  // 0: fails with `error`
        FieldError error;
    };
    // The overflow is reported at the entry whose weight no longer fits: with 1 and 2^64 - 1 that
    // is entries[1], and the last weight plays no part. The last case adds up to exactly 2^64 - 1
    // and is still accepted.
    const Case cases[] = {
        {{}, 0, {"entries", "table needs at least one positive weight"}},
        {{0, 0, 0}, 0, {"entries", "table needs at least one positive weight"}},
        {{TWO_63, TWO_63}, 0, {"entries[1].weight", "total weight overflow"}},
        {{1, MAX_U64, 0}, 0, {"entries[1].weight", "total weight overflow"}},
        {{0, 7, 0}, 7, {}},
        {{MAX_U64 - 5, 5}, MAX_U64, {}},
    };
    for (const Case& c : cases) {
        const auto total = validate_weighted_entries(table_of(c.weights).entries);
        if (c.total != 0) {
            ASSERT_TRUE(total.has_value());
            EXPECT_EQ(*total, c.total);
        } else {
            ASSERT_FALSE(total.has_value());
            EXPECT_EQ(total.error(), c.error);
        }
    }
}

TEST(WeightedSampler, RunningSumsAndRowsOfDraws) {
    // Weights 0, 5, 0, 5 give the sums 0, 5, 5, 10. A draw belongs to the first row whose sum is
    // greater than it, so draws 0 to 4 go to row 1, draws 5 to 9 to row 3, and the rows of weight
    // 0 get none.
    const WeightedSampler sampler = WeightedSampler::from_table(table_of({0, 5, 0, 5})).value();
    EXPECT_EQ(sampler.cumulative(), (std::vector<std::uint64_t>{0, 5, 5, 10}));
    EXPECT_EQ(sampler.total(), 10u);
    ASSERT_EQ(sampler.values().size(), 4u);
    EXPECT_EQ(sampler.values()[2].id, "t:row2");
    for (std::uint64_t draw = 0; draw < 10; ++draw) EXPECT_EQ(sampler.row_for_draw(draw), draw < 5 ? 1u : 3u) << draw;

    // The sums are 3, 4, 8, 9, 14, 23, 25 and 31. Row 2, for example, covers the draws 4 to 7, as
    // many as its weight.
    const WeightedSampler many = WeightedSampler::from_table(table_of({3, 1, 4, 1, 5, 9, 2, 6})).value();
    // The first draw of the current row, which is the sum of the row before it. The loops thus go
    // through each draw below the total once and check both edges of each row.
    std::uint64_t start = 0;
    for (std::size_t row = 0; row < 8; ++row) {
        for (std::uint64_t draw = start; draw < many.cumulative()[row]; ++draw) EXPECT_EQ(many.row_for_draw(draw), row);
        start = many.cumulative()[row];
    }
    EXPECT_EQ(WeightedSampler::from_table(table_of({0, 0})).error(),
              FieldError("entries", "table needs at least one positive weight"));
}

// A pick discards generator values below 2^64 mod total and takes the rest modulo the total. What
// remains is a whole multiple of the total, so each draw comes from equally many values. With a
// plain modulo the lowest draws would come up slightly more often.
TEST(WeightedSampler, PickRejectsTheBiasedZone) {
    struct Case {
        std::vector<std::uint64_t> weights;
        // May hold more values than the pick needs; the expected count in `taken` then shows that
        // the rest was left alone, as with the 9 after the accepted 1.
        std::vector<std::uint64_t> generator;
        std::size_t row;
        std::size_t taken;
    };
    // In the case with total 2^63 + 1, the values 2^63 - 2 and 5 lie in the zone and are
    // discarded, while 2^63 - 1 is the first one accepted and falls in row 0. In the last case the
    // total is 10 and the zone is 6, so 17 is accepted and gives draw 7, which is row 3.
    const Case cases[] = {
        // Total 3: the zone is 2^64 mod 3 = 1, so 0 is discarded; 4 mod 3 = 1 is row 1.
        {{1, 1, 1}, {0, 4}, 1, 2},
        {{1, 1, 1}, {1, 9}, 1, 1},
        // A power-of-two total rejects nothing.
        {{1, 3}, {0}, 0, 1},
        {{1, 3}, {MAX_U64}, 1, 1},
        // One row of weight 1 always yields it, with exactly one value per pick.
        {{1}, {MAX_U64}, 0, 1},
        // Total 2^63 + 1: the zone is 2^63 - 1.
        {{TWO_63, 1}, {TWO_63 - 2, 5, TWO_63 - 1}, 0, 3},
        {{TWO_63, 1}, {MAX_U64}, 0, 1},  // max mod total = 2^63 - 2
        {{1, TWO_63}, {TWO_63 - 1}, 1, 1},
        // Weights 0, 5, 0, 5: draws from 5 on pick row 3.
        {{0, 5, 0, 5}, {17}, 3, 1},
    };
    for (const Case& c : cases) {
        const WeightedSampler sampler = WeightedSampler::from_table(table_of(c.weights)).value();
        // Each case starts with its own generator, so `taken` counts the values of a single pick.
        ScriptedGenerator generator{c.generator};
        const DefRef& picked = sampler.pick(generator);
        EXPECT_EQ(picked.id, fmt::format("t:row{}", c.row)) << c.generator.front();
        EXPECT_EQ(generator.taken, c.taken) << c.generator.front();
    }
}

TEST(WeightedSampler, DrawsFromTheSimulationGenerator) {
    const WeightedSampler sampler = WeightedSampler::from_table(table_of({1, 2, 3})).value();
    auto rng = quillon_core::rng::SimulationRng::seed_from_u64(7);
    // The same stream handed out value by value: the picks use nothing but next_u64.
    auto copy = rng;
    ScriptedGenerator scripted;
    // 1000 more values than there are picks, as room for discarded ones.
    for (int i = 0; i < 4000; ++i) scripted.values.push_back(copy.next_u64());

    std::size_t counts[3] = {};
    for (int i = 0; i < 3000; ++i) {
        const DefRef& picked = sampler.pick(rng);
        // Compares addresses, not contents: both picks have to return a reference to the same row
        // held by the sampler.
        ASSERT_EQ(&picked, &sampler.pick(scripted));
        // The distance from the first value is the row number. This works only because pick
        // returns a reference into values(), not to a copy.
        ++counts[&picked - sampler.values().data()];
    }
    // The position counts words, and each next_u64 uses two of them. The generator therefore
    // advanced by exactly the values the scripted copy handed out.
    EXPECT_EQ(rng.word_position(), 2 * scripted.taken);
    // Weights 1 : 2 : 3 over 3000 draws (a fixed seed: the counts are always these).
    EXPECT_NEAR(double(counts[0]), 500, 60);
    // Weight 2 of a total of 6 gives a third of the 3000 draws.
    EXPECT_NEAR(double(counts[1]), 1000, 60);
    EXPECT_NEAR(double(counts[2]), 1500, 60);
}

// Calls the factory directly on component texts, without a database build around it.
TEST(WeightedTableDefFactory, TextsAndTheirDiagnostics) {
    TestDefs defs;
    register_value_types(defs.registry);
    // The two definitions are the ones the texts may refer to; t:x and t:zzz are left out on
    // purpose. finish() has to follow the last add.
    defs.add("t:sword", {}).add("t:curve", {{"CurveDef", "(points: [(x: 0, y: 0), (x: 1, y: 1)])"}}).finish();
    struct Case {
        const char* text;
        std::optional<Diagnostic> expected;
    };
    const Case cases[] = {
        {R"(WeightedTableDef(table: WeightedTable(entries: [WeightedEntry(value: "t:sword", weight: 3), (weight: 0, value: "t:curve")])))",
         {}},
        {R"((table: (entries: [(value: "t:sword", weight: 0)])))",
         located("components.WeightedTableDef.table.entries", 3, 5, "table needs at least one positive weight")},
        {R"((table: (entries: [])))",
         located("components.WeightedTableDef.table.entries", 3, 5, "table needs at least one positive weight")},
        {R"((table: (entries: [(value: "t:sword", weight: 9223372036854775808), (value: "t:x", weight: 9223372036854775808)])))",
         located("components.WeightedTableDef.table.entries[1].weight", 3, 5, "total weight overflow")},
        // Rows before the failing one resolve; the weights are checked before any reference.
        {R"((table: (entries: [(value: "t:sword", weight: 1), (value: "t:zzz", weight: 1)])))",
         located("components.WeightedTableDef.table.entries[1].value", 3, 5, "unknown def 't:zzz'")},
        {R"((table: (entries: [(value: "t:sword", weight: -1)])))",
         located("components.WeightedTableDef.table.entries[0].weight", 3, 51, "Integer is out of bounds")},
        {R"((table: (entries: [(value: "t:sword", weight: 2.5)])))",
         located("components.WeightedTableDef.table.entries[0].weight", 3, 51, "Expected integer")},
        {R"((table: (entries: [(value: "sword", weight: 1)])))",
         located("components.WeightedTableDef.table.entries[0].value", 3, 32,
                 "expected a def reference in 'mod:name' form")},
        {R"((table: (entries: [(value: "t:sword")])))",
         located("components.WeightedTableDef.table.entries[0].weight", 3, 41,
                 "Unexpected missing field named `weight` in `WeightedEntry`")},
        {R"((table: Table(entries: [])))",
         located("components.WeightedTableDef.table", 3, 13, "Expected struct `WeightedTable` but found `Table`")},
    };
    for (const Case& c : cases) {
        const auto built = quillon_defs::registry::DefFactory<WeightedTableDef>::build(
            entry_of("WeightedTableDef", c.text), defs.context());
        // A case without an expected diagnostic has to build. The error in the message is
        // evaluated only when the check fails, so it is not read from a good result.
        if (!c.expected) {
            EXPECT_TRUE(built.has_value()) << c.text << ": " << built.error().to_string();
            continue;
        }
        ASSERT_FALSE(built.has_value()) << c.text;
        EXPECT_EQ(built.error(), *c.expected) << c.text;
    }

    // Weight failure and unknown reference together: the weights are reported.
    const auto both = quillon_defs::registry::DefFactory<WeightedTableDef>::build(
        entry_of("WeightedTableDef", R"((table: (entries: [(value: "t:zzz", weight: 0)])))"), defs.context());
    ASSERT_FALSE(both.has_value());
    EXPECT_EQ(both.error().message, "table needs at least one positive weight");
}

// The table is added before the definitions it refers to. That works because the references are
// looked up in the build, after finish().
TEST(WeightedTableDefFactory, ResolvesEveryRow) {
    TestDefs defs;
    register_value_types(defs.registry);
    defs.add("t:table",
             {{"WeightedTableDef", R"((table: (entries: [(value: "t:b", weight: 2), (value: "t:a", weight: 3)])))"}})
        .add("t:a", {})
        .add("t:b", {})
        .finish();
    auto built = defs.build("t:table", "WeightedTableDef");
    ASSERT_TRUE(built.has_value());
    // The built component gives up its value: into_any() and take() move it out, so `built` must
    // not be used afterwards.
    const WeightedTableDef table = std::move(*built).into_any().take<WeightedTableDef>().value();
    // The comparison covers the resolved ids as well as the texts, and the rows stay in the order
    // written, with t:b first.
    EXPECT_EQ(table.table.entries,
              (std::vector<WeightedEntry>{{ref("t:b", defs.id("t:b")), 2}, {ref("t:a", defs.id("t:a")), 3}}));
}

}  // namespace
