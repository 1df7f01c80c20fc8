// The content definitions: genes, traits with their modifiers, thoughts, needs and the
// content demo, read and resolved by their factories.
#include "quillon_demo/content_defs.hpp"

#include "defs_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace quillon_demo::content;
using quillon_demo::testing::build_defs;
using ::testing::HasSubstr;

// A consistent content tree: formula <- need <- thought <- trait <- gene.
std::map<std::string, std::string> content_tree() {
    // Each key becomes a def of the `core` mod, so "rest" is referred to as core:rest. The tree is
    // returned by value, and a test replaces or adds a single entry to get a database with exactly
    // one thing changed.
    return {
        {"rest_decay", "\"FormulaDef\": (expression: Constant(2))"},
        {"rest", "\"NeedDef\": (decay: \"core:rest_decay\")"},
        {"restless", "\"ThoughtDef\": (need: \"core:rest\")"},
        {"swift_trait",
         "\"TraitDef\": (thoughts: [\"core:restless\"], modifiers: [(id: \"swift\", stat: \"speed\", "
         "operation: Multiply(1.25))])"},
        {"swift", "\"GeneDef\": (effect: \"core:swift_trait\")"},
    };
}

// Resolves one component of a def into its typed form. The result has two layers, a failure to
// resolve and an absent component; either one fails the test without ending it and yields T{}, so
// callers check sizes before indexing. The database must have been built and the key must exist,
// since both are dereferenced.
template <typename T>
T built(const quillon_demo::testing::Built& b, std::string_view key, std::string_view name) {
    auto value = quillon_defs::database::resolve_def_component<T>(*b.database, *b.database->find(key), name);
    EXPECT_TRUE(value && value->has_value());
    return value && value->has_value() ? **value : T{};
}

TEST(ContentDefs, AConsistentTreeResolvesEveryReference) {
    auto tree = build_defs(content_tree());
    ASSERT_TRUE(tree.database) << tree.errors;
    const auto& db = *tree.database;
    // A resolved reference equals what find returns for the id it names, so it points at the
    // database's own entry.
    EXPECT_EQ(built<NeedDef>(tree, "core:rest", "NeedDef").decay.resolved, db.find("core:rest_decay"));
    EXPECT_EQ(built<ThoughtDef>(tree, "core:restless", "ThoughtDef").need.resolved, db.find("core:rest"));
    EXPECT_EQ(built<GeneDef>(tree, "core:swift", "GeneDef").effect.resolved, db.find("core:swift_trait"));
    const TraitDef trait = built<TraitDef>(tree, "core:swift_trait", "TraitDef");
    ASSERT_EQ(trait.thoughts.size(), 1u);
    EXPECT_EQ(trait.thoughts[0].resolved, db.find("core:restless"));
    ASSERT_EQ(trait.modifiers.size(), 1u);
    EXPECT_EQ(trait.modifiers[0].operation, quillon_defs::stats::StatOperation(quillon_defs::stats::Multiply{1.25}));
    // Priority and group are not written in the tree, so these are the defaults: 0 and no group.
    EXPECT_EQ(trait.modifiers[0].priority, 0);
    EXPECT_FALSE(trait.modifiers[0].exclusive_group);
}

TEST(ContentDefs, FactoriesReportTheirFirstFailureAtItsField) {
    struct Case {
        const char* def;
        std::string components;
        std::string error;
    };
    // The expected text begins with the path of the field, down to the list index. Several cases
    // hold two mistakes to pin the order: an unknown thought is reported before the empty modifier
    // id, the empty id before the infinite operand, and excludes[1] before excludes[2].
    // Expectations that end after the colon leave the parser's wording open.
    const Case cases[] = {
        {"rest", "\"NeedDef\": (decay: \"core:restless\")",
         "(components.NeedDef.decay): def 'core:restless' requires component 'FormulaDef'"},
        {"restless", "\"ThoughtDef\": (need: \"core:nope\")", "(components.ThoughtDef.need): unknown def 'core:nope'"},
        {"restless", "\"ThoughtDef\": (need: \"rest\")",
         "(components.ThoughtDef.need): expected a def reference in 'mod:name' form"},
        {"restless", "\"ThoughtDef\": NeedDef(need: \"core:rest\")", "(components.ThoughtDef): "},
        {"restless", "\"ThoughtDef\": (need: \"core:rest\", need: \"core:rest\")", "(components.ThoughtDef): "},
        {"swift", "\"GeneDef\": (effect: \"core:restless\")",
         "(components.GeneDef.effect): def 'core:restless' requires component 'TraitDef'"},
        {"swift", "\"GeneDef\": (effects: \"core:swift_trait\")", "(components.GeneDef.effects): "},
        {"swift_trait", "\"TraitDef\": (thoughts: [\"core:restless\", \"core:nope\"], modifiers: [])",
         "(components.TraitDef.thoughts[1]): unknown def 'core:nope'"},
        {"swift_trait",
         "\"TraitDef\": (thoughts: [\"core:nope\"], modifiers: [(id: \"\", stat: \"s\", operation: Add(1))])",
         "(components.TraitDef.thoughts[0]): unknown def 'core:nope'"},
        {"swift_trait", "\"TraitDef\": (thoughts: [], modifiers: [(id: \"\", stat: \"s\", operation: Add(inf))])",
         "(components.TraitDef.modifiers[0].): modifier id and stat must be nonempty"},
        {"swift_trait",
         "\"TraitDef\": (thoughts: [], modifiers: [(id: \"a\", stat: \"s\", operation: Add(1)), (id: \"b\", stat: "
         "\"s\", operation: Set(2)), (id: \"c\", stat: \"s\", operation: Max(inf))])",
         "(components.TraitDef.modifiers[2].operation): non-finite arithmetic result"},
        {"swift_trait",
         "\"TraitDef\": (thoughts: [], modifiers: [(id: \"a\", stat: \"s\", operation: Add(1), exclusive_group: "
         "Some(\"\"))])",
         "(components.TraitDef.modifiers[0].exclusive_group): exclusive group is empty"},
        {"swift_trait",
         "\"TraitDef\": (thoughts: [], modifiers: [(id: \"a\", stat: \"s\", operation: Add(1), excludes: [(source: "
         "\"x\", id: \"y\"), (source: \"\", id: \"y\"), (source: \"x\", id: \"\")])])",
         "(components.TraitDef.modifiers[0].excludes[1]): excluded modifier source and id must be nonempty"},
        {"swift_trait", "\"TraitDef\": (thoughts: [])", "(components.TraitDef.modifiers): "},
        {"swift_trait", "\"TraitDef\": (thoughts: [], modifiers: [(id: \"a\", stat: \"s\", operation: add(1))])",
         "(components.TraitDef.modifiers[0].operation): "},
    };
    for (const Case& c : cases) {
        // A new copy for each case. Everything but the replaced def is consistent, so the failure
        // can only come from there.
        auto tree = content_tree();
        tree[c.def] = c.components;
        auto b = build_defs(tree);
        ASSERT_FALSE(b.database) << c.components;
        EXPECT_THAT(b.errors, HasSubstr(c.error)) << c.components;
    }
}

TEST(ContentDefs, ModifierNotationDefaultsAndAcceptedForms) {
    auto tree = content_tree();
    // Struct names may be written or left out, fields may stand in any order, and None or an empty
    // list equals leaving the field out. Both modifiers are on the same stat, and the second
    // excludes a modifier by its source and id.
    tree["swift_trait"] =
        "\"TraitDef\": TraitDef(modifiers: [StatModifier(stat: \"speed\", id: \"a\", operation: Add(2), priority: -3, "
        "exclusive_group: None, excludes: []), (id: \"b\", stat: \"speed\", operation: Min(7), exclusive_group: "
        "Some(\"g\"), excludes: [ModifierKey(source: \"core:swift\", id: \"b\")])], thoughts: [\"core:restless\", "
        "\"core:restless\"])";
    auto b = build_defs(tree);
    ASSERT_TRUE(b.database) << b.errors;
    const TraitDef trait = built<TraitDef>(b, "core:swift_trait", "TraitDef");
    EXPECT_EQ(trait.thoughts.size(), 2u);  // duplicates kept
    ASSERT_EQ(trait.modifiers.size(), 2u);
    EXPECT_EQ(trait.modifiers[0].operation, quillon_defs::stats::StatOperation(quillon_defs::stats::Add{2.0}));
    // Priorities may be negative.
    EXPECT_EQ(trait.modifiers[0].priority, -3);
    EXPECT_EQ(trait.modifiers[1].exclusive_group, "g");
    ASSERT_EQ(trait.modifiers[1].excludes.size(), 1u);
    EXPECT_EQ(trait.modifiers[1].excludes[0].source, "core:swift");
}

TEST(ContentDefs, ContentDemoChecksPhenotypeThenWeightsThenPool) {
    // The largest 64-bit weight, as text. Alone or beside a weight of 0 the total still fits; one
    // more overflows it, and the error names the entry that went over, entries[1].
    const std::string max = std::to_string(std::numeric_limits<std::uint64_t>::max());
    struct Case {
        std::string text;
        std::string error;  // empty: builds
    };
    // The order of the checks shows where two mistakes meet. An unknown phenotype gene is reported
    // although the pool is empty as well, and a weight overflow at entry 1 although the value of
    // entry 0 is unknown. The unknown field Base comes before both, because the structure is read
    // before the contents are checked.
    const Case cases[] = {
        {"(phenotype: [], pool: (entries: [(value: \"core:swift\", weight: 1)]), base: {}, variables: {})", ""},
        {"(phenotype: [], pool: (entries: [(value: \"core:swift\", weight: " + max +
             "), (value: \"core:swift\", weight: 0)]), base: {}, variables: {})",
         ""},
        {"(phenotype: [], pool: (entries: [(value: \"core:swift\", weight: " + max +
             "), (value: \"core:swift\", weight: 1)]), base: {}, variables: {})",
         "(components.ContentDemoDef.pool.entries[1].weight): total weight overflow"},
        {"(phenotype: [], pool: (entries: [(value: \"core:swift\", weight: 0)]), base: {}, variables: {})",
         "(components.ContentDemoDef.pool.entries): table needs at least one positive weight"},
        {"(phenotype: [], pool: (entries: []), base: {}, variables: {})",
         "(components.ContentDemoDef.pool.entries): table needs at least one positive weight"},
        {"(phenotype: [\"core:nope\"], pool: (entries: []), base: {}, variables: {})",
         "(components.ContentDemoDef.phenotype[0]): unknown def 'core:nope'"},
        {"(phenotype: [\"core:swift\", \"core:rest\"], pool: (entries: []), base: {}, variables: {})",
         "(components.ContentDemoDef.phenotype[1]): def 'core:rest' requires component 'GeneDef'"},
        {"(phenotype: [], pool: (entries: [(value: \"core:nope\", weight: 1), (value: \"core:swift\", weight: " + max +
             ")]), base: {}, variables: {})",
         "(components.ContentDemoDef.pool.entries[1].weight): total weight overflow"},
        {"(phenotype: [], pool: (entries: [(value: \"core:swift\", weight: 1), (value: \"core:rest\", weight: 1)]), "
         "base: {}, variables: {})",
         "(components.ContentDemoDef.pool.entries[1].value): def 'core:rest' requires component 'GeneDef'"},
        {"(phenotype: [], pool: (entries: []), base: {}, variables: {}, Base: {})", "(components.ContentDemoDef.Base)"},
        {"(phenotype: [], base: {}, variables: {})", "(components.ContentDemoDef.pool): "},
    };
    for (const Case& c : cases) {
        auto tree = content_tree();
        tree["content_demo"] = "\"ContentDemoDef\": " + c.text;
        auto b = build_defs(tree);
        // An empty expectation means the def must build; otherwise the error text has to contain
        // the expected part.
        if (c.error.empty()) {
            EXPECT_TRUE(b.database) << c.text << ": " << b.errors;
        } else {
            ASSERT_FALSE(b.database) << c.text;
            EXPECT_THAT(b.errors, HasSubstr(c.error)) << c.text;
        }
    }
}

// Repeating a key within a map is accepted and the later value wins, unlike repeating a field of a
// struct, which the ThoughtDef case above rejects.
TEST(ContentDefs, ARepeatedBaseKeyKeepsTheLastValue) {
    auto tree = content_tree();
    tree["content_demo"] =
        "\"ContentDemoDef\": (phenotype: [\"core:swift\"], pool: (entries: [(value: \"core:swift\", weight: 1)]), "
        "base: {\"speed\": 1.0, \"speed\": 2.0}, variables: {})";
    auto b = build_defs(tree);
    ASSERT_TRUE(b.database) << b.errors;
    const ContentDemoDef demo = built<ContentDemoDef>(b, "core:content_demo", "ContentDemoDef");
    EXPECT_EQ(demo.base.at("speed"), 2.0);
    ASSERT_EQ(demo.phenotype.size(), 1u);
    // The same gene is reached through the phenotype and through the pool, and both references
    // resolve to the one database entry.
    EXPECT_EQ(demo.phenotype[0].resolved, b.database->find("core:swift"));
    EXPECT_EQ(demo.pool.entries[0].value.resolved, b.database->find("core:swift"));
}

}  // namespace
