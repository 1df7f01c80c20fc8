// The bulk values: `Column`, `Ids` and `Mask` through scripts on a small world, their
// error texts, what they charge, and what works outside a call.
#include "quillon_script/values.hpp"

#include "script_fixture.hpp"

#include "quillon_script/api.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace quillon_script;
using quillon_script::testing::OneScript;
using quillon_script::testing::Position;

// `col()`: the x column of the four rows (save ids 1 to 4); `rows()`: the rows.
constexpr std::string_view HELPERS = R"(
fn rows() { world::query(["Position"]) }
fn col() { rows().column("Position", "x") }
)";

// Runs the body against four rows and returns the result, or the error, as text. The entities are
// spawned out of order on purpose: results in save id order (x = 1, -2, 3, 0) show that a query
// sorts by id and not by spawn order.
std::string evaluate(std::string_view body) {
    OneScript game(body, R"("world.read")", {}, HELPERS);
    game.spawn(3, Position{3, 0});
    game.spawn(1, Position{1, 0});
    game.spawn(4, Position{0, 0});
    game.spawn(2, Position{-2, 0});
    return game.run();
}

TEST(Values, ColumnReadsAndArithmetic) {
    struct Case {
        const char* body;
        const char* result;
    };
    // The expected values follow from x = 1, -2, 3, 0: the sum is 2 and the mean 0.5. Division by
    // zero follows floating point, giving inf, -inf, inf and NaN, and the NaN is why d[3] differs
    // from itself. A NaN bound in clamp leaves that side open, while a NaN element becomes the
    // lower bound. An empty column sums to -0.0, which only the -inf from 1.0 / sum makes visible.
    const Case cases[] = {
        {"type_of(col())", R"("Column")"},
        {"[col().len(), col().is_empty(), col()[0], col()[3]]", "[4, false, 1.0, 0.0]"},
        {"col().to_array()", "[1.0, -2.0, 3.0, 0.0]"},
        {"[col().sum(), col().min(), col().max(), col().mean()]", "[2.0, -2.0, 3.0, 0.5]"},
        {"col().add(2.0).to_array()", "[3.0, 0.0, 5.0, 2.0]"},
        {"col().sub(1).to_array()", "[0.0, -3.0, 2.0, -1.0]"},
        {"col().mul(col()).to_array()", "[1.0, 4.0, 9.0, 0.0]"},
        {"add(col(), 0.5).to_array()", "[1.5, -1.5, 3.5, 0.5]"},
        {"let d = col().div(0); [d[0] > 1e308, d[1] < -1e308, d[3] == d[3]]", "[true, true, false]"},
        {"col().div(0.0).sum() == col().div(0.0).sum()", "false"},
        {"col().clamp(-1.0, 2.0).to_array()", "[1.0, -1.0, 2.0, 0.0]"},
        {"col().clamp(0.0, 0.0).to_array()", "[0.0, 0.0, 0.0, 0.0]"},
        {"let nan = col().div(0.0)[3]; col().clamp(nan, 1.0).to_array()", "[1.0, -2.0, 1.0, 0.0]"},
        {"let nan = col().div(0.0)[3]; col().div(0.0).clamp(-5.0, 5.0).to_array()", "[5.0, -5.0, 5.0, -5.0]"},
        {"[col().gt(0.0).count(), col().ge(0).count(), col().lt(1).count(), col().le(1.0).count(), "
         "col().eq(3).count()]",
         "[2, 3, 2, 3, 1]"},
        {"col().select(col().gt(0.5)).to_array()", "[1.0, 3.0]"},
        {"col().select(col().gt(100.0)).to_array()", "[]"},
        {"1.0 / col().select(col().gt(100.0)).sum()", "-inf"},
        {"let e = col().select(col().gt(100.0)); [e.min(), e.max(), e.mean(), e.is_empty()]", "[inf, -inf, 0.0, true]"},
    };
    for (const Case& c : cases) EXPECT_EQ(evaluate(c.body), c.result) << c.body;
}

TEST(Values, IdsAndMasks) {
    struct Case {
        const char* body;
        const char* result;
    };
    // col().gt(0.0) is true for rows 1 and 3. Its negation therefore counts 2, adding "below 2"
    // leaves row 1 alone, and joining "below 0" brings in row 2 for a count of 3. The selection by
    // lt(1.0) keeps x = -2 and 0, which are ids 2 and 4.
    const Case cases[] = {
        {"let r = rows(); [type_of(r), type_of(r.ids), r.len(), r.ids.len(), r.ids[0], r.ids[3]]",
         R"(["Rows", "Ids", 4, 4, 1, 4])"},
        {"rows().ids.to_array()", "[1, 2, 3, 4]"},
        {"rows().ids.select(col().lt(1.0)).to_array()", "[2, 4]"},
        {"let m = col().gt(0.0); [type_of(m), m.len(), m.count(), m.any(), m.all()]", R"(["Mask", 4, 2, true, false])"},
        {"let m = col().gt(0.0); [m.not().count(), m.and(col().lt(2.0)).count(), m.or(col().lt(0.0)).count()]",
         "[2, 1, 3]"},
        {"let m = col().gt(100.0).not(); [m.all(), col().gt(100.0).any()]", "[true, false]"},
        {"let e = rows().ids.select(col().gt(100.0)); [e.len(), e.is_empty()]", "[0, true]"},
        {"let s = 0; for id in rows().ids.to_array() { s += id; } s", "10"},
    };
    for (const Case& c : cases) EXPECT_EQ(evaluate(c.body), c.result) << c.body;
}

TEST(Values, ErrorTexts) {
    struct Case {
        const char* body;
        const char* error;
    };
    // Valid indexes here are 0 to 3, and a negative index is an error, not a count from the end.
    // In the length errors the receiver's length comes first: 4 rows against the 2 with a positive
    // x.
    const Case cases[] = {
        {"col()[4]", "column index 4 is out of range"},
        {"col()[-1]", "column index -1 is out of range"},
        {"rows().ids[4]", "ids index 4 is out of range"},
        {"col().add(col().select(col().gt(0.0)))", "add: lengths differ (4 and 2)"},
        {"col().select(col().gt(0.0).and(col().select(col().gt(0.0)).gt(0.0)))", "and: lengths differ (4 and 2)"},
        {"rows().ids.select(col().select(col().gt(0.0)).gt(0.0))", "select: lengths differ (4 and 2)"},
        {"col().clamp(1.0, 0.0)", "clamp: min is above max"},
    };
    for (const Case& c : cases) {
        const std::string result = evaluate(c.body);
        // A substring search, because the message is wrapped in further text. The wrapped error
        // must still fit on one line.
        EXPECT_NE(result.find(c.error), std::string::npos) << c.body << " gave " << result;
        EXPECT_EQ(result.find("\n"), std::string::npos);
    }
    // Only the listed kinds are registered: no operators, no other methods, no integer bounds.
    for (const char* body : {"col() + 1.0", "col().ne(1.0)", "col().clamp(0, 1)", "col().gt(col())",
                             "for x in rows().ids { }", "let i = rows().ids; i[0] = 5;", "rows()[0]"}) {
        const std::string result = evaluate(body);
        // rfind with position 0 can match only at the start, so this asks whether the result
        // begins with "error: ".
        EXPECT_EQ(result.rfind("error: ", 0), 0u) << body << " gave " << result;
    }
}

TEST(Values, CreatingValuesChargesTheirLength) {
    ScriptLimits limits;
    limits.max_values_per_call = 12;  // query 4, column 4, one creating operation 4
    {
        // The add brings the total to exactly 12 and still succeeds, so the limit is inclusive.
        // Asking for the length adds nothing to it.
        OneScript game("let c = col(); c.add(1.0).len()", R"("world.read")", limits, HELPERS);
        for (std::uint64_t id = 1; id <= 4; ++id) game.spawn(id, Position{});
        EXPECT_EQ(game.run(), "4");
    }
    {
        // c.gt would be the fourth charge of 4 and goes past 12. Catching that error gives no
        // allowance back, so the second attempt fails with the same text, and the script can still
        // return both messages.
        OneScript game(
            "let c = col(); let d = c.add(1.0); try { c.gt(0.0) } catch (e) { try { col().select(c.gt(1.0)) } catch "
            "(f) { [e, f] } }",
            R"("world.read")", limits, HELPERS);
        for (std::uint64_t id = 1; id <= 4; ++id) game.spawn(id, Position{});
        EXPECT_EQ(game.run(), R"(["too much data created by one call", "too much data created by one call"])")
            << "once past the limit, every later charge fails";
    }
}

// A bulk read charges one operation per 16 elements on top of what the script counts.
TEST(Values, BulkReadsChargeTheBudget) {
    // Returns the operations one call used. With 160 rows, a bulk read at one operation per 16
    // elements costs 10.
    const auto operations = [](std::string_view body) {
        OneScript game(body, R"("world.read")", {}, HELPERS);
        for (std::uint64_t id = 1; id <= 160; ++id) game.spawn(id, Position{});
        return game.call();
    };
    // The baseline builds the same column and then calls len(), so the cost of the query and of
    // the column cancels out in the comparisons below.
    const std::uint64_t length = operations("let c = col(); c.len()");
    EXPECT_EQ(operations("let c = col(); c.sum()"), length + 10);
    EXPECT_EQ(operations("let c = col(); c.to_array()"), length + 10);
    EXPECT_EQ(operations("let m = col().gt(0.0); m.not()"), operations("let m = col().gt(0.0); m.count()"))
        << "creating operations charge data, not operations";
}

// Outside a call the free and bulk-read functions work; creating ones do not.
TEST(Values, OutsideACall) {
    // The context is made by hand and no script call is started on it. It gets its own budget so
    // that the bulk reads below have something to charge.
    auto context = std::make_shared<SharedCallContext>();
    context->budget = 1'000'000;
    quillon_rhai::Engine engine = api::register_script_api(ScriptLimits{}, context);
    values::Column column{std::make_shared<const std::vector<double>>(std::vector<double>{1, 2, 3})};
    values::Ids ids{std::make_shared<const std::vector<std::uint64_t>>(std::vector<std::uint64_t>{7, 8, 9})};
    // Each script gets a fresh scope in which c and i are ready-made values. They have to be built
    // in C++ because no world or query is involved here.
    const auto run = [&](std::string_view script) {
        quillon_rhai::Scope scope;
        scope.push("c", quillon_rhai::Value::custom(std::make_shared<values::Column>(column)));
        scope.push("i", quillon_rhai::Value::custom(std::make_shared<values::Ids>(ids)));
        auto ast = engine.compile(script);
        EXPECT_TRUE(ast);
        auto result = engine.run(*ast, &scope);
        return result ? engine.to_debug(*result) : "error: " + result.error().message;
    };
    EXPECT_EQ(run("[c.len(), c.is_empty(), c[1], c.sum(), c.min(), c.max(), c.mean(), c.to_array(), i[2], "
                  "i.to_array()]"),
              "[3, false, 2.0, 6.0, 1.0, 3.0, 2.0, [1.0, 2.0, 3.0], 9, [7, 8, 9]]");
    // These four build a new value, and its length has to be charged to a running call. Without
    // one they stop with an error.
    for (const char* creating : {"c.add(1.0)", "c.gt(1.0)", "c.clamp(0.0, 1.0)", "c.select(c.gt(0.0))"}) {
        EXPECT_EQ(run(creating), "error: no script call is running") << creating;
    }
    // The inner call is evaluated first, and no select takes an array, so the lookup error appears
    // before add is reached.
    EXPECT_EQ(run("c.add(c.select([]))"), "error: Function not found: select (Column, array)");
    // With valid bounds the same method reports the missing call, as the loop above shows.
    // Reversed bounds must give their own message even here.
    EXPECT_EQ(run("c.clamp(1.0, 0.0)"), "error: clamp: min is above max") << "the bounds check comes first";
}

}  // namespace
