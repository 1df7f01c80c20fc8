// The content preview over small content trees: stats, the decay formula, the weighted
// draw, and each failure in the order the preview meets it.
#include "quillon_demo/content_preview.hpp"

#include "defs_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace quillon_demo::content;
using quillon_core::rng::SimulationRng;
using quillon_demo::testing::build_defs;
using ::testing::HasSubstr;

// Builds small sets of definitions as text, runs the content preview over them and checks the
// stats, the decay, the drawn gene and the error messages. The map holds one definition per key:
// genes point to traits, traits to thoughts and modifiers, a thought to a need and the need to its
// decay formula. The content_demo entry is the text that the demo helper assembles, and the
// preview helper turns the whole map into a database and runs the preview on it. A failure test
// edits the map between these two steps, so the rest of the content stays valid.
std::map<std::string, std::string> tree(std::string demo_text) {
    return {
        {"rest_decay", "\"FormulaDef\": (expression: Multiply([Variable(\"hours\"), Constant(0.5)]))"},
        {"rest", "\"NeedDef\": (decay: \"core:rest_decay\")"},
        {"restless", "\"ThoughtDef\": (need: \"core:rest\")"},
        {"swift_trait",
         "\"TraitDef\": (thoughts: [\"core:restless\"], modifiers: [(id: \"swift\", stat: \"speed\", "
         "operation: Multiply(2))])"},
        {"swift", "\"GeneDef\": (effect: \"core:swift_trait\")"},
        {"slow_trait",
         "\"TraitDef\": (thoughts: [], modifiers: [(id: \"swift\", stat: \"speed\", operation: "
         "Add(-1), excludes: [(source: \"core:swift\", id: \"swift\")])])"},
        {"slow", "\"GeneDef\": (effect: \"core:slow_trait\")"},
        {"content_demo", "\"ContentDemoDef\": " + demo_text},
    };
}

// The arguments are pasted unquoted between the brackets, so a caller passes RON list items with
// their own quotes and commas, and an empty string gives an empty list. The hours are fixed at 8,
// so the decay formula gives 8 × 0.5 = 4 in each tree that uses this text.
std::string demo(std::string_view phenotype, std::string_view pool = "(value: \"core:swift\", weight: 1)",
                 std::string_view base = "\"speed\": 4.0") {
    return "(phenotype: [" + std::string(phenotype) + "], pool: (entries: [" + std::string(pool) + "]), base: {" +
           std::string(base) + "}, variables: {\"hours\": 8.0})";
}

// Errors of the preview are returned to the test, while a tree that fails to build is reported
// here with the builder's messages. The fixed default seed keeps the draw the same from run to
// run.
quillon::Expected<ContentPreview, quillon_defs::diagnostic::Diagnostic> preview(
    const std::map<std::string, std::string>& defs, const SimulationRng& rng = SimulationRng::seed_from_u64(42)) {
    auto built = build_defs(defs);
    EXPECT_TRUE(built.database) << built.errors;
    return build_content_preview(*built.database, rng);
}

TEST(ContentPreview, ResolvesStatsDecayAndAWeightedGene) {
    auto p = preview(tree(demo("\"core:swift\"")));
    ASSERT_TRUE(p) << p.error().to_string();
    // The base speed 4 times the swift modifier's 2.
    EXPECT_EQ(p->stats.values.at("speed"), 8.0);
    EXPECT_EQ(p->stats.applied.size(), 1u);
    EXPECT_EQ(p->rest_decay, 4.0);
    // The pool has a single entry, so the result does not depend on the seed.
    EXPECT_EQ(p->weighted_preview, "core:swift");
    EXPECT_EQ(content_preview_line(*p),
              "Content preview: speed=8, suppressed=0, rest_decay=4, weighted preview=core:swift");
}

TEST(ContentPreview, AnEmptyPhenotypeKeepsTheBaseValues) {
    // With no genes there are no modifiers, so 0.25 comes through unchanged. The fraction also
    // shows that the printed line keeps decimals, where whole values print without them.
    auto p = preview(tree(demo("", "(value: \"core:swift\", weight: 1)", "\"speed\": 0.25")));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->stats.values.at("speed"), 0.25);
    EXPECT_TRUE(p->stats.applied.empty() && p->stats.suppressed.empty());
    EXPECT_EQ(content_preview_line(*p),
              "Content preview: speed=0.25, suppressed=0, rest_decay=4, weighted preview=core:swift");
}

TEST(ContentPreview, TheDrawUsesACopyOfTheGenerator) {
    const auto defs =
        tree(demo("\"core:swift\"", "(value: \"core:swift\", weight: 1), (value: \"core:slow\", weight: 1)"));
    const SimulationRng rng = SimulationRng::seed_from_u64(7);
    // Taken before the previews run, as the reference for the position check below.
    const SimulationRng before = rng;
    auto first = preview(defs, rng);
    auto second = preview(defs, rng);
    ASSERT_TRUE(first && second);
    // A preview that advanced the caller's generator would make its second draw from a later
    // value, and the position would differ too.
    EXPECT_EQ(first->weighted_preview, second->weighted_preview);
    EXPECT_EQ(rng.word_position(), before.word_position());
    // The draw follows the generator's stream: the pick of its next value.
    SimulationRng copy = rng;
    const std::uint64_t r = copy.next_u64();
    // Two entries of weight 1 make a total of 2, so the remainder picks the entry: 0 falls on the
    // first, 1 on the second.
    EXPECT_EQ(first->weighted_preview, r % 2 == 0 ? "core:swift" : "core:slow");
}

TEST(ContentPreview, AGeneListedTwiceCountsOnceAndExclusionsSuppress) {
    auto twice = preview(tree(demo("\"core:swift\", \"core:swift\"")));
    ASSERT_TRUE(twice) << twice.error().to_string();
    // Applying the modifier once per listing would give 4 × 2 × 2 = 16.
    EXPECT_EQ(twice->stats.values.at("speed"), 8.0);
    // Two genes whose modifiers share an id: accepted; the slow one excludes the swift one.
    auto both = preview(tree(demo("\"core:swift\", \"core:slow\"")));
    ASSERT_TRUE(both) << both.error().to_string();
    // The exclusion names its target by gene and modifier id, not by trait. Both modifiers are
    // called "swift", so the gene is what tells them apart.
    EXPECT_EQ(both->stats.suppressed.size(), 1u);
}

TEST(ContentPreview, FailuresComeInTheOrderOfTheSteps) {
    struct Case {
        std::map<std::string, std::string> defs;
        // A part of the expected message, so a case can leave out the file position.
        std::string error;
    };
    // The map is taken by value, so each edit works on its own copy and calls can be nested.
    auto without = [](std::string_view key, std::map<std::string, std::string> defs) {
        defs.erase(std::string(key));
        return defs;
    };
    // Adds the key or replaces its text. In the nested cases below the inner call adds the gene
    // and the outer one the trait it names.
    auto with = [](std::string_view key, std::string value, std::map<std::string, std::string> defs) {
        defs[std::string(key)] = std::move(value);
        return defs;
    };
    // In order: no content_demo at all, one without its component, a modifier that excludes
    // itself, two modifiers with one id in the same gene, and a base that has "power" but not the
    // "speed" that swift changes.
    const Case cases[] = {
        {without("content_demo", tree(demo(""))), "[mod core] <demo>:1:1: missing core:content_demo"},
        {with("content_demo", "", tree(demo(""))), "content_demo.ron:1:6 (id): required demo component missing"},
        {with("self_trait",
              "\"TraitDef\": (thoughts: [], modifiers: [(id: \"me\", stat: \"speed\", operation: Add(1), excludes: "
              "[(source: \"core:self\", id: \"me\")])])",
              with("self", "\"GeneDef\": (effect: \"core:self_trait\")", tree(demo("\"core:self\"")))),
         "(components.ContentDemoDef.phenotype): modifiers[0].excludes: modifier cannot exclude itself"},
        {with("dup_trait",
              "\"TraitDef\": (thoughts: [], modifiers: [(id: \"a\", stat: \"speed\", operation: Add(1)), (id: \"a\", "
              "stat: \"speed\", operation: Add(2))])",
              with("dup", "\"GeneDef\": (effect: \"core:dup_trait\")", tree(demo("\"core:dup\"")))),
         "(components.ContentDemoDef.phenotype): modifiers[1].id: duplicate modifier id within source"},
        {tree(demo("\"core:swift\"", "(value: \"core:swift\", weight: 1)", "\"power\": 1.0")),
         "(components.ContentDemoDef.base): core:swift / swift: unknown base stat 'speed'"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        auto p = preview(cases[i].defs);
        // Stops on an unexpected success, since the next line reads the error. The index tells
        // which case failed.
        ASSERT_FALSE(p) << i;
        EXPECT_THAT(p.error().to_string(), HasSubstr(cases[i].error)) << i;
    }
}

TEST(ContentPreview, MissingRestAndABrokenFormulaPointAtTheContentDemo) {
    auto defs = tree(demo(""));
    // The thought needs core:rest and swift_trait lists the thought, so both references go along
    // with the need. The tree must still build for the preview itself to report what is missing.
    defs.erase("restless");
    defs.erase("rest");
    defs["swift_trait"] = "\"TraitDef\": (thoughts: [], modifiers: [])";
    auto no_rest = preview(defs);
    ASSERT_FALSE(no_rest);
    EXPECT_THAT(no_rest.error().to_string(), HasSubstr("content_demo.ron:"));
    EXPECT_THAT(no_rest.error().to_string(), HasSubstr("(components.ContentDemoDef): missing core:rest"));

    // The base can stay empty because no gene is listed to modify a stat. That leaves the
    // formula's "hours" as the one value that cannot be found.
    auto no_hours = tree(
        "(phenotype: [], pool: (entries: [(value: \"core:swift\", weight: 1)]), base: {}, "
        "variables: {})");
    auto missing_variable = preview(no_hours);
    ASSERT_FALSE(missing_variable);
    EXPECT_THAT(missing_variable.error().to_string(), HasSubstr("(components.ContentDemoDef.variables): "));
}

}  // namespace
