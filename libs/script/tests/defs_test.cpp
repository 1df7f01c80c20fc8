// Reading "ScriptDef" components: every field, the trigger forms, and the diagnostics of
// texts the reader refuses.
#include "quillon_script/defs.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace quillon_script::defs;
using quillon_defs::database::ComponentEntry;
using quillon_defs::diagnostic::SourceLocation;
using quillon_defs::registry::DefFactory;

ComponentEntry entry(std::string text) {
    ComponentEntry e;
    e.text = std::move(text);
    e.location = SourceLocation{"base", "base/defs/patrol.ron", "components.ScriptDef", 3, 5};
    return e;
}

// The definition read from `text`, or the diagnostic's text.
quillon::Expected<ScriptDef, std::string> read_script_def(std::string text) {
    // Two failures end up as text here: a refused definition gives its full diagnostic, and a
    // built value of another type gives a fixed message. The tests can then compare errors as
    // plain strings.
    auto built = DefFactory<ScriptDef>::build(entry(std::move(text)), {});
    if (!built) return quillon::unexpected(built.error().to_string());
    auto value = std::move(*built).into_any().take<ScriptDef>();
    if (!value) return quillon::unexpected(std::string("built another type"));
    return std::move(*value);
}

TEST(ScriptDef, OnlySourceAndTriggerTakeTheDefaults) {
    // The text is an unnamed struct, which the reader takes like `ScriptDef(...)`. Only `source`
    // and `trigger` must be written; the other fields get the values checked below.
    const ScriptDef def = read_script_def(R"((source: "scripts/a.rhai", trigger: Tick(EveryTick)))").value();
    EXPECT_EQ(def.source, "scripts/a.rhai");
    EXPECT_EQ(def.trigger, ScriptTrigger(Tick{EveryTick{}}));
    EXPECT_EQ(def.priority, 0);
    EXPECT_TRUE(def.permissions.empty());
    EXPECT_EQ(def.budget, std::nullopt);
    EXPECT_EQ(def.state_version, 1u);
}

TEST(ScriptDef, EveryFieldAndEveryTrigger) {
    // Uses forms that the defaults test leaves out: the struct's name, fields in another order, a
    // trailing comma, and `Every` with its key before its ticks. Fields are matched by name, so
    // the trigger still reads as Every{30, "patrol"}.
    const ScriptDef full = read_script_def(R"(ScriptDef(
        trigger: Tick(Every(key: "patrol", ticks: 30)), source: "s.rhai", priority: -5,
        permissions: ["ui", "world.write", "ui"], budget: Some((operations: 10000000)), state_version: 4,
    ))")
                               .value();
    EXPECT_EQ(full.trigger, ScriptTrigger(Tick{Every{30, "patrol"}}));
    EXPECT_EQ(full.priority, -5);
    // The repeated "ui" survives and the order is untouched, so whoever needs a set must build it
    // from this list.
    EXPECT_EQ(full.permissions, (std::vector<std::string>{"ui", "world.write", "ui"})) << "kept as written";
    EXPECT_EQ(full.budget, (BudgetDef{10'000'000}));
    EXPECT_EQ(full.state_version, 4u);

    struct Case {
        const char* trigger;
        ScriptTrigger expected;
    };
    // Each trigger is spliced into a minimal definition in the loop below. A tick interval of 0 is
    // read like any other number, so code that divides by `ticks` can't rely on the reader to rule
    // it out.
    const Case cases[] = {
        {"Tick(EveryTick)", Tick{EveryTick{}}},
        {"Tick(Every(ticks: 0, key: \"k\"))", Tick{Every{0, "k"}}},
        {"Tick(Hourly)", Tick{Hourly{}}},
        {"Tick(Daily)", Tick{Daily{}}},
        {"Event(\"base:hit\")", Event{"base:hit"}},
        {"Formula", Formula{}},
        {"UiAction(\"buy\")", UiAction{"buy"}},
        {"Library", Library{}},
        {"Hook(SceneLoaded)", Hook{HookTrigger::SceneLoaded}},
        {"Hook(BeforeSave)", Hook{HookTrigger::BeforeSave}},
        {"Hook(AfterLoad)", Hook{HookTrigger::AfterLoad}},
        {"Hook(ModsReloaded)", Hook{HookTrigger::ModsReloaded}},
    };
    for (const Case& c : cases) {
        auto def = read_script_def(std::string(R"((source: "a", trigger: )") + c.trigger + ")");
        ASSERT_TRUE(def) << c.trigger << ": " << def.error();
        EXPECT_EQ(def->trigger, c.expected) << c.trigger;
    }
    // Pins the number behind BeforeSave, so moving that enumerator fails here even though the
    // names still read correctly.
    EXPECT_EQ(
        static_cast<int>(std::get<Hook>(read_script_def(R"((source: "a", trigger: Hook(BeforeSave)))")->trigger).hook),
        1);
    // A written `None` means the same as leaving the budget out.
    EXPECT_EQ(read_script_def(R"((source: "a", trigger: Formula, budget: None))")->budget, std::nullopt);
    EXPECT_EQ(read_script_def(R"((source: "a", trigger: Formula, budget: Some(BudgetDef(operations: 0))))")->budget,
              (BudgetDef{0}))
        << "zero reads; the loader refuses it";
    // Comments and whitespace may follow the value; other text there is refused, as the last row
    // of the next test shows.
    EXPECT_EQ(read_script_def("(source: \"a\", trigger: Formula) // after\n/* and */ ")->trigger,
              ScriptTrigger(Formula{}));
}

// Each refused text, with the diagnostic's location and path.
TEST(ScriptDef, RefusedTextsNameTheField) {
    struct Case {
        const char* text;
        const char* diagnostic;
    };
    // The columns show where reading stopped. A missing field is reported at the closing
    // parenthesis: in `(source: "a")` that has offset 12, hence 5 + 12 = 17. An unknown or
    // repeated field is reported at its name, and a number out of range at its first character.
    // The path includes an unknown or missing field, but stops at the struct for a repeated one.
    // 2147483648 is one past the largest signed 32-bit integer, and -1 is below the range of
    // `state_version`.
    const Case cases[] = {
        {R"((source: "a"))",
         "[mod base] base/defs/patrol.ron:3:17 (components.ScriptDef.trigger): Unexpected missing field named "
         "`trigger` in `ScriptDef`"},
        {R"((trigger: Formula))",
         "[mod base] base/defs/patrol.ron:3:22 (components.ScriptDef.source): Unexpected missing field named "
         "`source` in `ScriptDef`"},
        {R"((source: "a", trigger: Formula, prority: 1))",
         "[mod base] base/defs/patrol.ron:3:37 (components.ScriptDef.prority): Unexpected field named `prority` in "
         "`ScriptDef`, expected one of `source`, `trigger`, `priority`, `permissions`, `budget`, or `state_version` "
         "instead"},
        {R"((source: "a", trigger: Formula, budget: (operations: 5)))",
         "[mod base] base/defs/patrol.ron:3:45 (components.ScriptDef.budget): Expected option"},
        {R"((source: "a", trigger: Formula, budget: Some((operations: 5, limit: 2))))",
         "[mod base] base/defs/patrol.ron:3:66 (components.ScriptDef.budget.limit): Unexpected field named `limit` in "
         "`BudgetDef`, expected `operations` instead"},
        {R"((source: "a", trigger: Formula, priority: 2147483648))",
         "[mod base] base/defs/patrol.ron:3:47 (components.ScriptDef.priority): Integer is out of bounds"},
        {R"((source: "a", trigger: Formula, state_version: -1))",
         "[mod base] base/defs/patrol.ron:3:52 (components.ScriptDef.state_version): Integer is out of bounds"},
        {R"((source: "a", trigger: EveryTick))",
         "[mod base] base/defs/patrol.ron:3:28 (components.ScriptDef.trigger): Unexpected variant named `EveryTick` "
         "in enum `ScriptTrigger`, expected one of `Tick`, `Event`, `Formula`, `UiAction`, `Library`, or `Hook` "
         "instead"},
        {R"((source: "a", trigger: Tick(Every(ticks: 3))))",
         "[mod base] base/defs/patrol.ron:3:47 (components.ScriptDef.trigger.Every.key): Unexpected missing field "
         "named `key` in `Every`"},
        {R"((source: "a", trigger: Tick(Every(ticks: 3, key: "k", phase: 1))))",
         "[mod base] base/defs/patrol.ron:3:59 (components.ScriptDef.trigger.Every.phase): Unexpected field named "
         "`phase` in `Every`, expected either `ticks` or `key` instead"},
        {R"((source: "a", trigger: Event))",
         "[mod base] base/defs/patrol.ron:3:33 (components.ScriptDef.trigger): "
         "Expected opening `(`"},
        {R"((source: "a", trigger: Formula, permissions: ["ui", 3]))",
         "[mod base] base/defs/patrol.ron:3:57 (components.ScriptDef.permissions[1]): Expected string"},
        {R"((source: "a", source: "b", trigger: Formula))",
         "[mod base] base/defs/patrol.ron:3:19 (components.ScriptDef): Unexpected duplicate field named "
         "`source` in `ScriptDef`"},
        {R"(EventDef(source: "a", trigger: Formula))",
         "[mod base] base/defs/patrol.ron:3:5 (components.ScriptDef): Expected struct `ScriptDef` but found "
         "`EventDef`"},
        {R"((source: "a", trigger: Formula) x)",
         "[mod base] base/defs/patrol.ron:3:37 (components.ScriptDef): Non-whitespace trailing characters"},
    };
    for (const Case& c : cases) {
        auto def = read_script_def(c.text);
        // The error may be read only when there is one, so an accepted text ends the test here.
        ASSERT_FALSE(def) << c.text;
        EXPECT_EQ(def.error(), c.diagnostic) << c.text;
    }
}

TEST(ScriptDef, HookNames) {
    // The returned names match the variants as written inside `Hook(...)` in a definition.
    EXPECT_EQ(hook_name(HookTrigger::SceneLoaded), "SceneLoaded");
    EXPECT_EQ(hook_name(HookTrigger::BeforeSave), "BeforeSave");
    EXPECT_EQ(hook_name(HookTrigger::AfterLoad), "AfterLoad");
    EXPECT_EQ(hook_name(HookTrigger::ModsReloaded), "ModsReloaded");
}

}  // namespace
