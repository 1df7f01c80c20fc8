// Script loading: every check with its message, the module scan, libraries, entry
// functions, triggers, the grant policy, run order and budgets.
#include "quillon_script/scripts.hpp"

#include "script_fixture.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quillon_script;
using quillon_script::scripts::scan_module_names;
using quillon_script::testing::ScriptGame;
using Texts = std::vector<std::string>;

// The smallest source that passes the entry check: a public `run` with one parameter. It names no
// module, so it loads without permissions.
constexpr std::string_view RUN = "fn run(args) { }";
// Ends without a comma, so tests append further fields as ", priority: 5" and the like.
constexpr std::string_view HOOK = "trigger: Hook(SceneLoaded)";

// The text goes into the list as it stands, so callers pass the names already quoted: R"("ui",
// "audio")" becomes permissions: ["ui", "audio"].
std::string with_permissions(std::string_view permissions) {
    return std::string(HOOK) + ", permissions: [" + std::string(permissions) + "]";
}

// The errors of loading one script "base:s" of `source` with `fields` in a mod requesting everything.
Texts errors_of(std::string_view fields, std::string_view source) {
    ScriptGame game;
    // The event is defined here so that a source or trigger naming base:hit does not fail for a
    // missing EventDef, which would hide the error a test is after.
    game.mod("base").event("base:hit").script("base:s", fields, source);
    return game.load_errors();
}

TEST(ScriptLoading, NothingToLoad) {
    ScriptGame game;
    // A definition without components: the database builds with one entry, but that entry has no
    // ScriptDef to load.
    game.mod("base").def("base:thing", "");
    auto loaded = game.load();
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->scripts.empty());
    EXPECT_TRUE(loaded->index.empty());
    EXPECT_TRUE(loaded->notices.empty());
    EXPECT_TRUE(loaded->event_defs->empty());
    // Engine, bridges and event definitions are set even when there are no scripts, so the result
    // of an empty load can be used like that of a full one.
    ASSERT_NE(loaded->engine, nullptr);
    ASSERT_NE(loaded->bridges, nullptr);
    EXPECT_TRUE(loaded->bridges->bridges.empty());
}

TEST(ScriptLoading, TheScriptApiVersion) {
    // Only the major number decides. A plus sign directly before it and spaces around it are
    // accepted, and what follows the dot need not be a number ("1.x").
    for (const char* ok : {"1", "1.4.2", "1.x", "+1", " 1 "}) {
        ScriptGame game;
        game.mod("base", quillon_script::testing::all_permissions(), std::string(ok)).script("base:s", HOOK, RUN);
        EXPECT_EQ(game.load_errors(), Texts{}) << ok;
    }
    // Range operators are not understood, and "1a" fails although it begins with 1. The empty
    // string counts as a declared version and is an error, unlike a mod that declares none.
    for (const char* wrong : {"2", "0.9", "^1", "=1", "-1", "", "+ 1", "1a"}) {
        ScriptGame game;
        game.mod("base", quillon_script::testing::all_permissions(), std::string(wrong)).script("base:s", HOOK, RUN);
        EXPECT_EQ(game.load_errors(),
                  Texts{fmt::format("script 'base:s': mod needs script API '{}', this engine implements 1", wrong)})
            << wrong;
    }
}

// A mod without `script_api` loads its scripts, each with a notice; a budget above the limit
// is cut to it, also with a notice. Neither fails the load.
TEST(ScriptLoading, NoScriptApiAndABudgetAboveTheLimitAreNoticed) {
    ScriptGame game;
    game.mod("base", quillon_script::testing::all_permissions(), std::nullopt)
        .script("base:s", HOOK, RUN)
        .mod("other")
        .script("other:big", std::string(HOOK) + ", budget: Some((operations: 5000001))", RUN)
        .script("other:most", std::string(HOOK) + ", budget: Some((operations: 5000000))", RUN);
    auto loaded = game.load();
    ASSERT_TRUE(loaded);
    Texts notices;
    for (const auto& notice : loaded->notices) notices.push_back(notice.to_string());
    EXPECT_EQ(
        notices,
        (Texts{"script 'base:s': mod.toml of 'base' declares no script_api; the script is loaded for script API 1",
               "script 'other:big': budget of 5000001 operations is above the limit of 5000000; the limit is "
               "used"}));
    EXPECT_EQ(loaded->scripts.size(), 3u);
    EXPECT_EQ(loaded->find("other:big")->operations, 5'000'000u);
    EXPECT_EQ(loaded->find("other:most")->operations, 5'000'000u);
}

TEST(ScriptLoading, PermissionNames) {
    {
        ScriptGame game;
        // The scripts ask for nothing themselves; the unknown name in the mod's own request is
        // enough to fail each of them.
        game.mod("base", {"ui", "sound"}).script("base:a", HOOK, RUN).script("base:b", HOOK, RUN);
        EXPECT_EQ(game.load_errors(), (Texts{"script 'base:a': mod.toml requests the unknown permission 'sound'",
                                             "script 'base:b': mod.toml requests the unknown permission 'sound'"}))
            << "once for every script of the mod";
    }
    EXPECT_EQ(errors_of(with_permissions(R"("ui", "World.read")"), RUN),
              Texts{"script 'base:s': unknown permission 'World.read'"});
    ScriptGame game;
    // Neither 'audio' nor 'world.write' is requested by the mod, but a single error is expected.
    // It names world.write, which comes first in permission order though second in the script's
    // list.
    game.mod("base", {"ui"}).script("base:s", with_permissions(R"("audio", "world.write", "ui")"), RUN);
    EXPECT_EQ(game.load_errors(),
              Texts{"script 'base:s': permission 'world.write' is not requested in mod.toml of 'base'"});
    ScriptGame off;
    // The definitions of `other` are in the database while the mod is missing from the list given
    // to the loader, so the script is found and then refused.
    off.mod("base").disabled_mod("other").script("other:s", HOOK, RUN);
    EXPECT_EQ(off.load_errors(), Texts{"script 'other:s': mod 'other' is not enabled"});
}

TEST(ScriptLoading, SourcePaths) {
    for (const char* bad : {"", "/scripts/a.rhai", "scripts\\a.rhai", "scripts//a.rhai", "scripts/", "./a.rhai",
                            "scripts/../a.rhai", "."}) {
        ScriptGame game;
        // Built with def() because script() derives the path from the definition's name. The
        // backslash is doubled since the path stands inside a quoted string of the definition
        // file; the expected message shows it once.
        game.mod("base").def("base:s", std::string("\"ScriptDef\": (source: \"") +
                                           (std::string(bad) == "scripts\\a.rhai" ? "scripts\\\\a.rhai" : bad) +
                                           "\", trigger: Library)");
        EXPECT_EQ(game.load_errors(), Texts{fmt::format("script 'base:s': invalid script path '{}'", bad)}) << bad;
    }
    ScriptGame plain;
    // The file extension is not checked. The Library trigger lets the source do without a `run`
    // function.
    plain.mod("base").def("base:s", R"("ScriptDef": (source: "scripts/tick.txt", trigger: Library))");
    plain.file("base/scripts/tick.txt", "fn f() { 1 }");
    EXPECT_EQ(plain.load_errors(), Texts{});
    // Dots inside a name are fine; it is whole segments of "." or ".." that the list above
    // refuses.
    EXPECT_TRUE(scripts::is_valid_script_path("a/b.c/d"));
}

TEST(ScriptLoading, SourceFiles) {
    ScriptGame missing;
    missing.mod("base").def("base:s", R"("ScriptDef": (source: "scripts/none.rhai", trigger: Library))");
    EXPECT_EQ(missing.load_errors(), Texts{"script 'base:s': VFS 'base/scripts/none.rhai': file not found"});

    // Ends in an open line comment, so any number of 'x' after it still parses and only the size
    // can fail. The size passed to `sized` must not be below head.size(), or the unsigned
    // subtraction wraps.
    const std::string head = "fn run(args) { }\n//";
    const auto sized = [&](std::size_t size) {
        ScriptGame game;
        game.mod("base").script("base:s", HOOK, head + std::string(size - head.size(), 'x'));
        return game.load_errors();
    };
    // The limit is inclusive: 262,144 bytes load, one more does not.
    EXPECT_EQ(sized(262'144), Texts{});
    EXPECT_EQ(sized(262'145), Texts{"script 'base:s': base/scripts/s.rhai is larger than 262144 bytes"});

    ScriptGame binary;
    // 0xC3 starts a two-byte UTF-8 sequence, but 0x28 is no continuation byte.
    binary.mod("base").script("base:s", HOOK, "fn run(args) { \"\xc3\x28\" }");
    EXPECT_EQ(binary.load_errors(), Texts{"script 'base:s': base/scripts/s.rhai is not valid UTF-8"});

    const Texts parse = errors_of(HOOK, "fn run(args) {\n  let = 1;\n}");
    ASSERT_EQ(parse.size(), 1u);
    EXPECT_TRUE(parse[0].starts_with("script 'base:s' (2:7): base/scripts/s.rhai: ")) << parse[0];
}

TEST(ScriptLoading, ModulesNeedTheirPermissions) {
    // Either world permission opens the whole module to this check. With neither, the error names
    // world.read, as the third case shows.
    EXPECT_EQ(errors_of(with_permissions(R"("world.write")"), "fn run(a) { world::exists(1) }"), Texts{});
    EXPECT_EQ(errors_of(with_permissions(R"("world.read")"), "fn run(a) { world::exists(1) }"), Texts{});
    EXPECT_EQ(errors_of(with_permissions(R"("ui")"), "fn run(a) { audio::play(); world::exists(1); ui::open(\"x\") }"),
              (Texts{"script 'base:s': uses 'audio::' without the permission 'audio'",
                     "script 'base:s': uses 'world::' without the permission 'world.read'"}));
    // Module and permission names can differ: text:: needs 'localization'. The errors come sorted
    // by module name, so events:: precedes text:: although the source uses it second.
    EXPECT_EQ(errors_of(HOOK, "fn run(a) { text::get(\"k\"); events::emit(\"base:hit\", #{}) }"),
              (Texts{"script 'base:s': uses 'events::' without the permission 'events.emit'",
                     "script 'base:s': uses 'text::' without the permission 'localization'"}));
    // These three modules need no permission.
    EXPECT_EQ(errors_of(HOOK, "fn run(a) { [rng::next_f64(), math::sqrt(2.0), time::tick()] }"), Texts{});
    // Names inside comments, strings and character literals are no uses.
    EXPECT_EQ(errors_of(HOOK, R"(
        // world::get(1, "x")
        /* outer /* world:: nested */ ui::open */
        fn run(a) { let s = "world::get"; let t = `ui::${1}`; let c = ':'; let q = '\''; s + t + c + q }
    )"),
              Texts{});
}

TEST(ScriptLoading, ModuleNameScan) {
    struct Case {
        const char* source;
        Texts names;
    };
    // The expected names are sorted by bytes and listed once, so "world" used twice appears once,
    // after "rng". A name must touch its "::" ("x ::" does not count), while a space after it is
    // allowed. Each part of a path that is followed by "::" counts, so a::b::c gives a and b. A
    // digit cannot start a name, hence "x" from "9x::". Comments nest: c:: is still inside the
    // outer one.
    const Case cases[] = {
        {"a::b::c()", {"a", "b"}},
        {"x ::y(); z:: w", {"z"}},
        {"world::get(); world::set(); rng::range()", {"rng", "world"}},
        {"_a1::f(); über::f(); 9x::f()", {"_a1", "x", "über"}},
        {"\"a::\" b::f() 'c' d::f() '\\'' e::f()", {"b", "d", "e"}},
        {"/* a:: /* b:: */ c:: */ d::x // e::\nf::y", {"d", "f"}},
        {"\"unterminated world::", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(scan_module_names(c.source), c.names) << c.source;
}

TEST(ScriptLoading, FormulaScripts) {
    EXPECT_EQ(errors_of("trigger: Formula", "fn value(x) { state::get() }"),
              Texts{"script 'base:s': a formula script cannot use 'state::'"});
    // Listing the permissions does not help: the ban on these modules holds for any formula. Each
    // module gives one error, sorted by name and not in order of use.
    EXPECT_EQ(
        errors_of(
            "trigger: Formula, permissions: [\"world.read\", \"ui\", \"events.emit\"]",
            "fn value(x) { ui::open(\"a\"); world::exists(1); rng::next_f64(); events::emit(\"base:hit\", #{}) }"),
        (Texts{"script 'base:s': a formula script cannot use 'events::'",
               "script 'base:s': a formula script cannot use 'rng::'",
               "script 'base:s': a formula script cannot use 'ui::'",
               "script 'base:s': a formula script cannot use 'world::'"}));
    // A formula's entry function is `value`, so a valid `run` does not count.
    EXPECT_EQ(errors_of("trigger: Formula", "fn run(x) { x }"),
              Texts{"script 'base:s': the script has no function 'value' with one parameter"});
    EXPECT_EQ(errors_of("trigger: Formula", "fn value(x) { math::sqrt(x) }"), Texts{});
}

TEST(ScriptLoading, EntryFunctionsAndTriggers) {
    EXPECT_EQ(errors_of(HOOK, "fn run(a, b) { }"),
              Texts{"script 'base:s': the script has no function 'run' with one parameter"});
    // A private function is not accepted as an entry, even with the right name and parameter
    // count.
    EXPECT_EQ(errors_of(HOOK, "private fn run(a) { }"),
              Texts{"script 'base:s': the script has no function 'run' with one parameter"});
    EXPECT_EQ(errors_of("trigger: Event(\"base:nope\")", RUN),
              Texts{"script 'base:s': the event 'base:nope' has no EventDef"});
    EXPECT_EQ(errors_of("trigger: Event(\"base:hit\")", RUN), Texts{});
    // Three independent mistakes in one script: the checks go on after the first, so a mod's
    // author sees them together.
    EXPECT_EQ(errors_of("trigger: Tick(Every(ticks: 0, key: \"k\")), budget: Some((operations: 0))", "fn walk() { }"),
              (Texts{"script 'base:s': Every needs ticks above 0", "script 'base:s': budget operations must be above 0",
                     "script 'base:s': the script has no function 'run' with one parameter"}));
    EXPECT_EQ(errors_of("trigger: Library", "fn helper() { 1 }"), Texts{}) << "a library needs no entry function";
}

TEST(ScriptLoading, LibrariesLoadInAnyOrderButNotInACircle) {
    ScriptGame game;
    // base:a sorts before the base:b it imports, so loading libraries simply in id order would
    // fail here; each import has to be resolved before the library that uses it.
    game.mod("base")
        .script("base:a", "trigger: Library", R"(import "base:b" as b; fn twice() { b::one() * 2 })")
        .script("base:b", "trigger: Library", "fn one() { 1 }")
        .script("base:s", HOOK, R"(import "base:a" as a; fn run(args) { a::twice() })");
    auto loaded = game.load();
    ASSERT_TRUE(loaded) << (loaded ? "" : loaded.error()[0].to_string());
    EXPECT_EQ(loaded->scripts.size(), 3u) << "libraries stay in the list";

    ScriptGame circle;
    // Each library waits for the other, so neither can load and each gets its own error. Column 8
    // is where the quoted path begins, after the seven characters of "import ".
    circle.mod("base")
        .script("base:x", "trigger: Library", R"(import "base:y" as y; fn f() { 1 })")
        .script("base:y", "trigger: Library", R"(import "base:x" as x; fn g() { 2 })");
    const Texts errors = circle.load_errors();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_TRUE(errors[0].starts_with("script 'base:x' (1:8): ")) << errors[0];
    EXPECT_NE(errors[0].find("base:y"), std::string::npos) << errors[0];
    EXPECT_TRUE(errors[1].starts_with("script 'base:y' (1:8): ")) << errors[1];
}

TEST(ScriptLoading, RefusedPermissionsLeaveTheScriptOutWithANotice) {
    ScriptGame game;
    game.mod("base")
        .script("base:a", with_permissions(R"("audio", "ui", "world.read")"), RUN)
        .script("base:b", HOOK, RUN);
    // Grants world.read alone. Base:a also wants audio and ui, and a partial grant leaves out the
    // whole script. The notice lists the refused ones in permission order, "ui, audio", not as the
    // script wrote them. Base:b asks for nothing and stays.
    auto loaded = game.load({}, [](std::string_view mod, Permission p) {
        EXPECT_EQ(mod, "base");
        return p == Permission::WorldRead;
    });
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->notices.size(), 1u);
    EXPECT_EQ(loaded->notices[0].to_string(), "script 'base:a': not loaded: permission not granted (ui, audio)");
    ASSERT_EQ(loaded->scripts.size(), 1u);
    EXPECT_EQ(loaded->scripts[0].def_id, "base:b");
}

TEST(ScriptLoading, RunOrderIndexAndBudgets) {
    ScriptGame game;
    game.mod("early").mod("late");
    // The scripts are added out of run order on purpose, so the expected list below can only come
    // from sorting.
    game.script("late:z", HOOK, RUN)
        .script("early:y", HOOK, RUN)
        .script("late:first", std::string(HOOK) + ", priority: -5", RUN)
        .script("early:b", std::string(HOOK) + ", budget: Some((operations: 10000000))", RUN)
        .script("early:ab", std::string(HOOK) + ", budget: Some((operations: 500))", RUN)
        .script("early:a", with_permissions(R"("ui", "world.write")"), RUN)
        .script("late:high", std::string(HOOK) + ", priority: 5", RUN);
    auto loaded = game.load();
    ASSERT_TRUE(loaded);
    Texts order;
    for (const auto& script : loaded->scripts) {
        EXPECT_EQ(loaded->index.at(script.def_id), script.index);
        // find gives a pointer to the element in `scripts` itself, so the pointer holds only while
        // that vector is left unchanged.
        EXPECT_EQ(loaded->find(script.def_id), &script);
        EXPECT_EQ(script.program.source(), script.def_id);
        EXPECT_EQ(script.entry, "run");
        order.push_back(script.def_id);
    }
    // Priority decides first, lowest value first: -5, then the five scripts with none, then 5.
    // Among equals, the scripts of `early` run before late:z, and within a mod the id decides: a,
    // ab, b, y.
    EXPECT_EQ(order, (Texts{"late:first", "early:a", "early:ab", "early:b", "early:y", "late:z", "late:high"}));
    // Without a budget a script gets 200,000 operations. A request of 10,000,000 is cut to
    // 5,000,000, and one of 500 is kept as written.
    EXPECT_EQ(loaded->find("early:a")->operations, 200'000u);
    EXPECT_EQ(loaded->find("early:b")->operations, 5'000'000u);
    EXPECT_EQ(loaded->find("early:ab")->operations, 500u);
    EXPECT_EQ(loaded->find("early:a")->permissions.names(), "world.write, ui");
    EXPECT_EQ(loaded->find("early:a")->mod_id, "early");
    EXPECT_EQ(loaded->find("nope:x"), nullptr);
}

TEST(ScriptLoading, EveryErrorOfEveryScriptSorted) {
    ScriptGame game;
    // Added as z, a, m but reported as a, m, z. The two errors of base:z stay separate entries,
    // and the faultless base:ok adds none, though the load as a whole still fails.
    game.mod("base")
        .script("base:z", "trigger: Event(\"base:none\")", "fn other() { }")
        .script("base:a", "trigger: Formula", "fn value(x) { state::get() }")
        .script("base:m", with_permissions(R"("nope")"), RUN)
        .script("base:ok", HOOK, RUN);
    EXPECT_EQ(game.load_errors(), (Texts{"script 'base:a': a formula script cannot use 'state::'",
                                         "script 'base:m': unknown permission 'nope'",
                                         "script 'base:z': the event 'base:none' has no EventDef",
                                         "script 'base:z': the script has no function 'run' with one parameter"}));
}

}  // namespace
