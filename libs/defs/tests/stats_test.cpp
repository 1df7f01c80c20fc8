// Stat modifiers: the field checks, the decision pass and the application pass.
#include "quillon_defs/stats.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace quillon_defs::stats;
using quillon_defs::FieldError;

// The stat is fixed to "speed". Cases that need another stat, or an empty one, spell out the whole
// StatModifier.
StatModifier modifier(std::string id, StatOperation operation, std::int32_t priority = 0,
                      std::optional<std::string> group = std::nullopt, std::vector<ModifierKey> excludes = {}) {
    return StatModifier{std::move(id), "speed", operation, priority, std::move(group), std::move(excludes)};
}

// ASSERT macros cannot be used in a function that returns a value, so a failure is recorded and an
// empty resolution returned. A caller that then reads values.at("speed") gets an exception from
// the empty map.
StatResolution resolve_ok(const ModifierSources& sources, const StatValues& base) {
    auto resolution = resolve_stats(sources, base);
    EXPECT_TRUE(resolution.has_value()) << (resolution ? "" : resolution.error().to_string());
    return resolution.has_value() ? *resolution : StatResolution{};
}

TEST(Stats, Validate) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        StatModifier modifier;
        const char* error;  // text form; null when valid
    };
    // Only the first problem is reported. Of the three excludes, entry 0 is complete, entry 1
    // lacks its id and entry 2 lacks its source, so the error names excludes[1]. An absent group
    // is valid but an empty one is not, and a negative priority is allowed.
    const Case cases[] = {
        {modifier("x", Add{1}, -7), nullptr},
        {modifier("", Add{1}), "modifier id and stat must be nonempty"},
        {StatModifier{"x", "", Add{1}, 0, {}, {}}, "modifier id and stat must be nonempty"},
        {modifier("x", Multiply{inf}), "operation: non-finite arithmetic result"},
        {modifier("x", Set{std::nan("")}), "operation: non-finite arithmetic result"},
        {modifier("x", Add{1}, 0, ""), "exclusive_group: exclusive group is empty"},
        {modifier("x", Add{1}, 0, std::nullopt, {{"a", "b"}, {"a", ""}, {"", "b"}}),
         "excludes[1]: excluded modifier source and id must be nonempty"},
        // The checks run in order: the empty id wins over the infinite operand.
        {modifier("", Add{inf}, 0, ""), "modifier id and stat must be nonempty"},
    };
    for (const Case& c : cases) {
        const auto checked = c.modifier.validate();
        if (c.error == nullptr) {
            EXPECT_TRUE(checked.has_value()) << checked.error().to_string();
        } else {
            ASSERT_FALSE(checked.has_value()) << c.error;
            EXPECT_EQ(checked.error().to_string(), c.error);
        }
    }
}

TEST(Stats, NoModifiersKeepTheBase) {
    const StatValues base{{"hp", 3}, {"speed", 10}};
    // Having no sources at all and having sources with empty lists must give the same outcome.
    for (const ModifierSources& sources : {ModifierSources{}, ModifierSources{{"a", {}}, {"b", {}}}}) {
        const StatResolution resolution = resolve_ok(sources, base);
        EXPECT_EQ(resolution.values, base);
        EXPECT_TRUE(resolution.applied.empty());
        EXPECT_TRUE(resolution.suppressed.empty());
    }
}

TEST(Stats, ApplicationOrder) {
    struct Case {
        ModifierSources sources;
        double speed;
        std::vector<AppliedModifier> applied;
    };
    // Each applied entry records the value before and after its step, so the after of one is the
    // before of the next. Swapping the operations between sources makes the tie-break visible: (10
    // + 5) * 2 is 30, but 10 * 2 + 5 is 25. With priorities -1, 3 and 9 the value runs 10, 20, 25
    // and then 1, whatever the order in the list. Min{4} lowers 10 to 4, and Max{6} then raises it
    // to 6.
    const Case cases[] = {
        // Lower priority first.
        {{{"a", {modifier("x", Add{5}, 0)}}, {"b", {modifier("y", Multiply{2}, 1)}}},
         30,
         {{{"a", "x"}, "speed", 10, 15}, {{"b", "y"}, "speed", 15, 30}}},
        // Equal priorities by key.
        {{{"a", {modifier("x", Add{5})}}, {"b", {modifier("y", Multiply{2})}}},
         30,
         {{{"a", "x"}, "speed", 10, 15}, {{"b", "y"}, "speed", 15, 30}}},
        {{{"a", {modifier("x", Multiply{2})}}, {"b", {modifier("y", Add{5})}}},
         25,
         {{{"a", "x"}, "speed", 10, 20}, {{"b", "y"}, "speed", 20, 25}}},
        // The highest-priority Set acts last and overrides the rest.
        {{{"a", {modifier("set", Set{1}, 9), modifier("x", Add{5}, 3)}}, {"b", {modifier("y", Multiply{2}, -1)}}},
         1,
         {{{"b", "y"}, "speed", 10, 20}, {{"a", "x"}, "speed", 20, 25}, {{"a", "set"}, "speed", 25, 1}}},
        // Min and Max keep the number when the other side is not one.
        {{{"a", {modifier("lo", Min{4}, 0), modifier("hi", Max{6}, 1)}}},
         6,
         {{{"a", "lo"}, "speed", 10, 4}, {{"a", "hi"}, "speed", 4, 6}}},
    };
    for (const Case& c : cases) {
        const StatResolution resolution = resolve_ok(c.sources, {{"speed", 10}, {"hp", 1}});
        EXPECT_EQ(resolution.values.at("speed"), c.speed);
        // No modifier names hp, so it must pass through unchanged.
        EXPECT_EQ(resolution.values.at("hp"), 1);
        EXPECT_EQ(resolution.applied, c.applied);
    }
    // Called directly, because the resolution works on finite numbers and would not bring a NaN
    // this far. One call has the NaN as operand, the other as current value.
    EXPECT_EQ(apply_operation(Min{std::nan("")}, 3.0), 3.0);
    EXPECT_EQ(apply_operation(Max{2.0}, std::nan("")), 2.0);
}

// Acceptance is decided from the highest priority down, the reverse of the order in which the
// accepted modifiers are applied. A candidate is refused if an accepted modifier excludes it, if
// it excludes an accepted one itself, or if an accepted one holds its group for the same stat.
TEST(Stats, Suppression) {
    struct Case {
        const char* name;
        ModifierSources sources;
        std::vector<SuppressedModifier> suppressed;
        // Counts the modifiers that took effect. Together with the suppressed list it accounts for
        // each modifier in the case.
        std::size_t applied;
    };
    // In the last case p (5) is accepted and excludes q (3). Since q never takes effect, its own
    // exclusion of r is void and r (1) is accepted, which makes two applied. In the case of z,
    // both b and a are accepted and excluded by z. The reason names m/a, the smaller key, although
    // b has the higher priority and is listed first.
    const Case cases[] = {
        {"group: higher priority wins",
         {{"a", {modifier("low", Add{1}, 1, "g"), modifier("high", Add{2}, 5, "g")}}},
         {{{"a", "low"}, ExclusiveGroup{{"a", "high"}}}},
         1},
        {"group is scoped to its stat",
         {{"a", {modifier("s", Add{1}, 0, "g"), StatModifier{"h", "hp", Add{1}, 0, "g", {}}}}},
         {},
         2},
        {"p excludes q",
         {{"m", {modifier("p", Add{1}, 5, std::nullopt, {{"m", "q"}}), modifier("q", Add{1}, 1)}}},
         {{{"m", "q"}, Excluded{{"m", "p"}}}},
         1},
        {"q excludes p: p was accepted first",
         {{"m", {modifier("p", Add{1}, 5), modifier("q", Add{1}, 1, std::nullopt, {{"m", "p"}})}}},
         {{{"m", "q"}, Excluded{{"m", "p"}}}},
         1},
        {"excluded wins over group",
         {{"m", {modifier("p", Add{1}, 5, "g", {{"m", "q"}}), modifier("q", Add{1}, 1, "g")}}},
         {{{"m", "q"}, Excluded{{"m", "p"}}}},
         1},
        {"the smaller of two accepted excluded keys",
         {{"m",
           {modifier("b", Add{1}, 5), modifier("a", Add{1}, 4),
            modifier("z", Add{1}, 1, std::nullopt, {{"m", "b"}, {"m", "a"}})}}},
         {{{"m", "z"}, Excluded{{"m", "a"}}}},
         2},
        {"a suppressed modifier's excludes do not count",
         {{"m",
           {modifier("p", Add{1}, 5, std::nullopt, {{"m", "q"}}), modifier("q", Add{1}, 3, std::nullopt, {{"m", "r"}}),
            modifier("r", Add{1}, 1)}}},
         {{{"m", "q"}, Excluded{{"m", "p"}}}},
         2},
    };
    for (const Case& c : cases) {
        const StatResolution resolution = resolve_ok(c.sources, {{"speed", 10}, {"hp", 1}});
        EXPECT_EQ(resolution.suppressed, c.suppressed) << c.name;
        EXPECT_EQ(resolution.applied.size(), c.applied) << c.name;
    }
}

TEST(Stats, Errors) {
    const double huge = std::numeric_limits<double>::max();
    struct Case {
        ModifierSources sources;
        StatValues base;
        const char* error;
    };
    // Base values are checked even without modifiers, and such an error is labelled with the stat.
    // Modifier errors are labelled "source / id". With two unknown stats at equal priority the
    // smaller key is named, so a / x is reported although b is written first. In the last case
    // huge * huge overflows to infinity at x, and the error names that step, not the later y.
    const Case cases[] = {
        {{}, {{"a", 1}, {"speed", std::numeric_limits<double>::infinity()}}, "speed: non-finite arithmetic result"},
        {{{"b", {modifier("y", Add{1})}}, {"a", {modifier("x", Add{1})}}}, {}, "a / x: unknown base stat 'speed'"},
        {{{"a", {StatModifier{"x", "mana", Add{1}, 0, {}, {}}}}}, {{"speed", 1}}, "a / x: unknown base stat 'mana'"},
        {{{"a", {modifier("x", Multiply{huge}, 0), modifier("y", Multiply{4}, 1)}}},
         {{"speed", huge}},
         "a / x: non-finite arithmetic result"},
    };
    for (const Case& c : cases) {
        const auto resolution = resolve_stats(c.sources, c.base);
        ASSERT_FALSE(resolution.has_value()) << c.error;
        EXPECT_EQ(resolution.error().to_string(), c.error);
    }
}

// Fields may come in any order. id, stat and operation are required, while priority defaults to 0
// and the group and the excludes to none.
TEST(Stats, ModifierNotation) {
    struct Case {
        const char* text;
        std::optional<StatModifier> expected;  // none: refused
    };
    // Operation names are case-sensitive and need their operand, so add(1) and a bare Add are
    // refused. The priority 2147483648 is one more than a 32-bit signed integer can hold. An
    // exclude needs both its parts. They are matched by name, so (id: "w", source: "v") becomes
    // the key {"v", "w"}.
    const Case cases[] = {
        {"(id: \"a\", stat: \"speed\", operation: Add(1))", StatModifier{"a", "speed", Add{1.0}, 0, {}, {}}},
        {"StatModifier(operation: Set(-2.5), stat: \"s\", id: \"b\", priority: -4, exclusive_group: None, excludes: "
         "[])",
         StatModifier{"b", "s", Set{-2.5}, -4, {}, {}}},
        {"(id: \"c\", stat: \"s\", operation: Max(3), exclusive_group: Some(\"g\"), excludes: [ModifierKey(source: "
         "\"x\", id: \"y\"), (id: \"w\", source: \"v\")])",
         StatModifier{"c", "s", Max{3.0}, 0, "g", {{"x", "y"}, {"v", "w"}}}},
        {"(id: \"a\", stat: \"s\", operation: add(1))", std::nullopt},
        {"(id: \"a\", stat: \"s\", operation: Add)", std::nullopt},
        {"(id: \"a\", stat: \"s\")", std::nullopt},
        {"(id: \"a\", stat: \"s\", operation: Add(1), priority: 2147483648)", std::nullopt},
        {"(id: \"a\", stat: \"s\", operation: Add(1), excludes: [(source: \"x\")])", std::nullopt},
        {"Modifier(id: \"a\", stat: \"s\", operation: Add(1))", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto read = quillon_ron::read<StatModifier>(c.text);
        EXPECT_EQ(read.has_value(), c.expected.has_value()) << c.text;
        // The previous check does not end the test on a mismatch, so both sides are tested before
        // they are dereferenced.
        if (read && c.expected) {
            EXPECT_EQ(*read, *c.expected) << c.text;
        }
    }
    // A non-finite operand reads; the validation refuses it.
    const auto infinite = quillon_ron::read<StatModifier>("(id: \"a\", stat: \"s\", operation: Min(inf))");
    // Reading and validation are separate steps. Code that reads a modifier must still call
    // validate before relying on a finite operand.
    ASSERT_TRUE(infinite);
    EXPECT_EQ(infinite->validate().error().to_string(), "operation: non-finite arithmetic result");
}

}  // namespace
