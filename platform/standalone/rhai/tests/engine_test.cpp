// The host side of the engine: registering functions, types and modules, calling script
// functions, running scripts as modules, the progress callback, handlers and errors.

#include "quillon_rhai/engine.hpp"
#include "quillon_rhai/packages.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace quillon_rhai;

Engine standard_engine() {
    Engine engine;
    packages::register_standard(engine);
    return engine;
}

Value run_ok(Engine& engine, std::string_view script) {
    auto ast = engine.compile(script, "test");
    EXPECT_TRUE(ast.has_value()) << (ast ? "" : ast.error().to_string());
    if (!ast) return Value();
    auto result = engine.run(*ast);
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().to_string());
    return result ? *result : Value();
}

EvalError run_error(Engine& engine, std::string_view script) {
    auto ast = engine.compile(script, "test");
    EXPECT_TRUE(ast.has_value()) << (ast ? "" : ast.error().to_string());
    if (!ast) return {};
    auto result = engine.run(*ast);
    EXPECT_FALSE(result.has_value()) << "the script succeeded";
    return result ? EvalError{} : result.error();
}

std::string debug_of(Engine& engine, std::string_view script) { return engine.to_debug(run_ok(engine, script)); }

// ---- native functions ------------------------------------------------------------------

TEST(EngineFunctions, TakeAndReturnNativeValues) {
    Engine engine = standard_engine();
    engine.register_fn("add", [](std::int64_t a, std::int64_t b) { return a + b; });
    engine.register_fn("half", [](double x) { return x / 2; });
    engine.register_fn("greet", [](std::string_view name) { return "hello " + std::string(name); });
    engine.register_fn("sum", [](const Array& items) {
        std::int64_t total = 0;
        for (const Value& v : items) total += v.is_int() ? v.as_int() : 0;
        return total;
    });
    engine.register_fn("pair", [](Value a, Value b) { return Array({a, b}); });
    engine.register_fn("keys_of", [](const Map& m) { return static_cast<std::int64_t>(m.size()); });
    engine.register_fn("nothing", []() {});
    EXPECT_EQ(
        debug_of(engine,
                 R"([add(2, 3), half(3.0), greet("bob"), sum([1, 2, 3]), pair(1, "x"), keys_of(#{a: 1}), nothing()])"),
        R"([5, 1.5, "hello bob", 6, [1, "x"], 1, ()])");
}

TEST(EngineFunctions, OverloadsAreChosenByArgumentTypes) {
    Engine engine = standard_engine();
    engine.register_fn("kind", [](std::int64_t) { return "int"; });
    engine.register_fn("kind", [](double) { return "float"; });
    engine.register_fn("kind", [](const Value&) { return "other"; });
    EXPECT_EQ(debug_of(engine, R"([kind(1), kind(1.0), kind("s"), 2.kind()])"), R"(["int", "float", "other", "int"])");
}

TEST(EngineFunctions, MutableFirstArgumentChangesTheObjectOfAMethodCall) {
    Engine engine = standard_engine();
    engine.register_fn("grow", [](Array& items, std::int64_t n) {
        for (std::int64_t i = 0; i < n; ++i) items.push(Value(i));
        return static_cast<std::int64_t>(items.size());
    });
    // Method style passes the object by reference; function style passes a copy.
    EXPECT_EQ(debug_of(engine, "let a = [9]; let n = a.grow(2); let m = grow(a, 5); [a, n, m]"), "[[9, 0, 1], 3, 8]");
    EXPECT_EQ(debug_of(engine, "let m = #{a: [1]}; m.a.grow(1); m.a"), "[1, 0]");
}

TEST(EngineFunctions, FailuresAreCatchableErrorsCarryingTheMessage) {
    Engine engine = standard_engine();
    engine.register_fn("checked", [](std::int64_t x) -> quillon::Expected<std::int64_t, std::string> {
        if (x < 0) return quillon::unexpected(std::string("checked: negative"));
        return x;
    });
    EXPECT_EQ(debug_of(engine, "try { checked(-1) } catch (e) { e }"), R"("checked: negative")");
    const EvalError error = run_error(engine, "let x = 1;\nlet y = checked(-x);");
    EXPECT_EQ(error.kind, ErrorKind::Runtime);
    EXPECT_EQ(error.message, "checked: negative");
    ASSERT_TRUE(error.value.is_string());
    EXPECT_EQ(error.value.as_string(), "checked: negative");
    EXPECT_EQ(error.position, (Position{2, 9}));
    EXPECT_EQ(error.source, "test");
}

TEST(EngineFunctions, CallbacksIntoScriptFunctions) {
    Engine engine = standard_engine();
    engine.register_fn("apply_twice",
                       [](NativeCallContext& ctx, const FnPtr& f, Value x) -> quillon::Expected<Value, EvalError> {
                           auto once = ctx.call_fn_ptr(f, {x});
                           if (!once) return once;
                           return ctx.call_fn_ptr(f, {*once});
                       });
    EXPECT_EQ(debug_of(engine, "fn inc(x) { x + 1 } [apply_twice(Fn(\"inc\"), 1), apply_twice(|x| x * 3, 2)]"),
              "[3, 18]");
    // A host callback cannot swallow a limit: the operation limit still ends the run.
    Limits limits;
    limits.max_operations = 200;
    engine.set_limits(limits);
    const EvalError error = run_error(engine, "apply_twice(|x| { loop {} }, 1)");
    EXPECT_EQ(error.kind, ErrorKind::TooManyOperations);
}

TEST(EngineFunctions, UnknownFunctionsNameTheArgumentTypes) {
    Engine engine = standard_engine();
    engine.register_fn("only_int", [](std::int64_t x) { return x; });
    const EvalError error = run_error(engine, R"(only_int("s"))");
    EXPECT_EQ(error.kind, ErrorKind::FunctionNotFound);
    EXPECT_EQ(error.message, "Function not found: only_int (string)");
}

// ---- custom types ----------------------------------------------------------------------

struct Column {
    std::vector<double> values;
};

Engine column_engine() {
    Engine engine = standard_engine();
    engine.register_type<Column>("Column");
    engine.register_fn("column", [](std::int64_t n) {
        auto c = std::make_shared<Column>();
        for (std::int64_t i = 0; i < n; ++i) c->values.push_back(static_cast<double>(i));
        return c;
    });
    engine.register_fn("len",
                       [](const std::shared_ptr<Column>& c) { return static_cast<std::int64_t>(c->values.size()); });
    engine.register_fn("scaled", [](const std::shared_ptr<Column>& c, double k) {
        auto out = std::make_shared<Column>(*c);
        for (double& v : out->values) v *= k;
        return out;
    });
    engine.register_get("first",
                        [](const std::shared_ptr<Column>& c) { return c->values.empty() ? 0.0 : c->values[0]; });
    engine.register_indexer_get(
        [](const std::shared_ptr<Column>& c, std::int64_t i) -> quillon::Expected<double, std::string> {
            if (i < 0 || static_cast<std::size_t>(i) >= c->values.size())
                return quillon::unexpected(std::string("index out of range"));
            return c->values[static_cast<std::size_t>(i)];
        });
    return engine;
}

TEST(EngineTypes, TypeOfGivesTheRegisteredName) {
    Engine engine = column_engine();
    EXPECT_EQ(debug_of(engine, "type_of(column(2))"), R"("Column")");
    EXPECT_EQ(engine.type_name(run_ok(engine, "column(1)")), "Column");
}

TEST(EngineTypes, MethodsPropertiesAndIndexers) {
    Engine engine = column_engine();
    EXPECT_EQ(debug_of(engine, "let c = column(4).scaled(2.0); [c.len(), c.first, c[3], len(c)]"), "[4, 0.0, 6.0, 4]");
    EXPECT_EQ(debug_of(engine, "try { column(1)[5] } catch (e) { e }"), R"("index out of range")");
}

TEST(EngineTypes, CopiesShareTheObject) {
    Engine engine = column_engine();
    const Value value = run_ok(engine, "let a = column(3); let b = a; [a, b]");
    ASSERT_TRUE(value.is_array());
    const auto a = value.as_array()[0].as_custom<Column>();
    const auto b = value.as_array()[1].as_custom<Column>();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
}

TEST(EngineTypes, MissingSetterAndIndexSetterAreErrors) {
    Engine engine = column_engine();
    EXPECT_EQ(run_error(engine, "let c = column(2); c[0] = 1.0;").message,
              "Cannot modify an element of type 'Column': no index setter is registered");
    EXPECT_EQ(run_error(engine, "let c = column(2); c.first = 1.0;").message,
              "Cannot modify property 'first' of type 'Column': no setter is registered");
}

TEST(EngineTypes, ForOverAValueWithoutIteratorFails) {
    Engine engine = column_engine();
    EXPECT_EQ(run_error(engine, "for x in column(2) {}").message, "For loop expects iterable type, not Column");
}

TEST(EngineTypes, SetterWritesBackThroughChains) {
    struct Point {
        std::int64_t x = 0;
    };
    Engine engine = standard_engine();
    engine.register_type<Point>("Point");
    engine.register_fn("point", []() { return std::make_shared<Point>(); });
    engine.register_get("x", [](const std::shared_ptr<Point>& p) { return p->x; });
    engine.register_set("x", [](const std::shared_ptr<Point>& p, std::int64_t v) { p->x = v; });
    EXPECT_EQ(debug_of(engine, "let m = #{p: point()}; m.p.x = 4; m.p.x += 3; m.p.x"), "7");
}

// ---- static modules ----------------------------------------------------------------------

Engine math_engine() {
    Engine engine = standard_engine();
    auto math = std::make_shared<Module>("math");
    math->set_var("PI", Value(3.141592653589793));
    math->set_fn("sqrt", [](double x) { return std::sqrt(x); });
    math->set_fn("clamp",
                 [](std::int64_t x, std::int64_t lo, std::int64_t hi) -> quillon::Expected<std::int64_t, std::string> {
                     if (hi < lo) return quillon::unexpected(std::string("clamp: min is above max"));
                     return std::min(std::max(x, lo), hi);
                 });
    engine.register_static_module("math", math);
    return engine;
}

TEST(EngineModules, StaticModuleFunctionsAndConstantsAreQualified) {
    Engine engine = math_engine();
    EXPECT_EQ(debug_of(engine, "[math::sqrt(16.0), math::PI, math::clamp(9, 0, 5)]"), "[4.0, 3.141592653589793, 5]");
    EXPECT_EQ(run_error(engine, "sqrt(4.0)").kind, ErrorKind::FunctionNotFound);
    EXPECT_EQ(run_error(engine, "4.0.sqrt()").kind, ErrorKind::FunctionNotFound);
    EXPECT_EQ(run_error(engine, "PI").kind, ErrorKind::VariableNotFound);
    EXPECT_EQ(run_error(engine, "math::sqrt(4)").message, "Function not found: math::sqrt (i64)");
    EXPECT_EQ(debug_of(engine, "try { math::clamp(1, 5, 0) } catch (e) { e }"), R"("clamp: min is above max")");
}

TEST(EngineModules, GettersOfAModuleAreGlobal) {
    struct Rows {
        std::int64_t n = 3;
    };
    Engine engine = standard_engine();
    engine.register_type<Rows>("Rows");
    auto world = std::make_shared<Module>("world");
    world->set_fn("query", []() { return std::make_shared<Rows>(); });
    world->set_getter("count", [](const std::shared_ptr<Rows>& r) { return r->n; });
    engine.register_static_module("world", world);
    EXPECT_EQ(debug_of(engine, "let r = world::query(); [type_of(r), r.count]"), R"(["Rows", 3])");
}

// A module member may bear a reserved word's name: `world::spawn` names an item of the
// module, not a name of the script's own, which stays refused.
TEST(EngineModules, AMemberAfterTheModuleNameMayBeAReservedWord) {
    Engine engine = standard_engine();
    auto world = std::make_shared<Module>("world");
    world->set_fn("spawn", [](std::string_view key) { return "spawned " + std::string(key); });
    engine.register_static_module("world", world);
    EXPECT_EQ(debug_of(engine, R"(world::spawn("tree"))"), R"("spawned tree")");
    for (const char* script : {"let spawn = 1;", "fn spawn() { 1 }", "spawn(1)", "let m = #{}; m.spawn"}) {
        auto ast = engine.compile(script);
        ASSERT_FALSE(ast) << script;
        EXPECT_EQ(ast.error().message, "'spawn' is a reserved keyword") << script;
    }
}

TEST(EngineModules, ScriptModulesExportVariablesAndPublicFunctions) {
    Engine engine = standard_engine();
    auto ast = engine.compile(
        "export const SCALE = 3; let hidden = 1; export hidden as shown; fn triple(x) { x * 3 } private fn secret() { "
        "0 }",
        "lib:util");
    ASSERT_TRUE(ast);
    auto module = engine.eval_as_module(*ast);
    ASSERT_TRUE(module) << module.error().to_string();
    EXPECT_EQ((*module)->id(), "lib:util");
    ASSERT_NE((*module)->var("SCALE"), nullptr);
    EXPECT_EQ((*module)->var("SCALE")->as_int(), 3);
    EXPECT_NE((*module)->var("shown"), nullptr);
    EXPECT_EQ((*module)->var("hidden"), nullptr);
    EXPECT_NE((*module)->script_fn("triple", 1), nullptr);
    EXPECT_EQ((*module)->script_fn("secret", 0), nullptr);

    auto resolver = std::make_shared<StaticModuleResolver>();
    resolver->insert("lib:util", *module);
    engine.set_module_resolver(resolver);
    EXPECT_EQ(debug_of(engine, R"(import "lib:util" as u; [u::triple(u::SCALE), u::shown])"), "[9, 1]");
    // Functions of a module see that module's own functions, not the importer's.
    EXPECT_EQ(debug_of(engine, R"(fn triple(x) { 0 } import "lib:util" as u; u::triple(2))"), "6");
}

TEST(EngineModules, ImportsResolveOnlyThroughTheTable) {
    Engine engine = standard_engine();
    EXPECT_EQ(run_error(engine, R"(import "/etc/passwd" as p;)").message, "Module not found: /etc/passwd");
    auto resolver = std::make_shared<StaticModuleResolver>();
    engine.set_module_resolver(resolver);
    EXPECT_EQ(run_error(engine, R"(import "missing" as m;)").kind, ErrorKind::ModuleNotFound);
}

TEST(EngineModules, ModulesThatImportEachOtherFailToLoad) {
    Engine engine = standard_engine();
    auto resolver = std::make_shared<StaticModuleResolver>();
    engine.set_module_resolver(resolver);
    auto a = engine.compile(R"(import "b" as b; fn f() { b::g() })", "a");
    auto b = engine.compile(R"(import "a" as a; fn g() { 1 })", "b");
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(engine.eval_as_module(*a));
    EXPECT_FALSE(engine.eval_as_module(*b));
    // Loaded in dependency order, they work.
    auto c = engine.compile("fn g() { 41 }", "c");
    auto d = engine.compile(R"(import "c" as c; fn f() { c::g() + 1 })", "d");
    auto module_c = engine.eval_as_module(*c);
    ASSERT_TRUE(module_c);
    resolver->insert("c", *module_c);
    auto module_d = engine.eval_as_module(*d);
    ASSERT_TRUE(module_d) << module_d.error().to_string();
    resolver->insert("d", *module_d);
    EXPECT_EQ(debug_of(engine, R"(import "d" as d; d::f())"), "42");
}

// ---- compiling and calling ---------------------------------------------------------------

TEST(EngineCompile, FunctionListWithArities) {
    Engine engine = standard_engine();
    auto ast =
        engine.compile("fn run(args) { 1 } fn helper(a, b) { 2 } private fn hidden() {} fn run() {}", "base:tick");
    ASSERT_TRUE(ast);
    EXPECT_EQ(ast->source(), "base:tick");
    const std::vector<ScriptFunctionInfo> functions = ast->functions();
    ASSERT_EQ(functions.size(), 4u);
    EXPECT_EQ(functions[0].name, "run");
    EXPECT_EQ(functions[0].params, std::vector<std::string>{"args"});
    EXPECT_EQ(functions[1].params.size(), 2u);
    EXPECT_TRUE(functions[2].is_private);
    EXPECT_TRUE(ast->has_function("run", 1));
    EXPECT_TRUE(ast->has_function("run", 0));
    EXPECT_FALSE(ast->has_function("helper", 1));
}

TEST(EngineCompile, ParseErrorsCarryMessageAndPosition) {
    Engine engine = standard_engine();
    auto ast = engine.compile("let x = 1;\nlet y = (x + ;", "s");
    ASSERT_FALSE(ast);
    EXPECT_EQ(ast.error().position, (Position{2, 14}));
    EXPECT_EQ(ast.error().to_string(), ast.error().message + " (line 2, position 14)");
}

TEST(EngineCompile, DisabledSymbolsFailToCompile) {
    Engine engine = standard_engine();
    engine.disable_symbol("**");
    engine.disable_symbol("**=");
    engine.disable_symbol("eval");
    EXPECT_EQ(engine.compile("2 ** 3").error().message, "'**' is disabled");
    EXPECT_EQ(engine.compile("let x = 2; x **= 3;").error().message, "'**=' is disabled");
    EXPECT_EQ(engine.compile("eval(\"1\")").error().message, "'eval' is disabled");
    EXPECT_TRUE(engine.compile("2 * 3"));
}

TEST(EngineCall, CallsAFunctionWithOneMapArgument) {
    Engine engine = standard_engine();
    auto ast = engine.compile("let calls = 10; fn run(args) { args.x * 2 + args.y.len() }", "s");
    ASSERT_TRUE(ast);
    Map args;
    args.set(ImmutableString("x"), Value(std::int64_t{20}));
    args.set(ImmutableString("y"), Value("abc"));
    auto result = engine.call_fn(*ast, "run", {Value(args)});
    ASSERT_TRUE(result) << result.error().to_string();
    EXPECT_EQ(result->as_int(), 43);
}

TEST(EngineCall, TopLevelStatementsRunFirstAndReturnOrExitDoNotStopTheCall) {
    Engine engine = standard_engine();
    std::vector<std::string> printed;
    engine.on_print([&](std::string_view text) { printed.emplace_back(text); });
    auto with_return = engine.compile(R"(print("top"); return 5; print("never"); fn run(a) { print("run"); a + 1 })");
    ASSERT_TRUE(with_return);
    auto result = engine.call_fn(*with_return, "run", {Value(std::int64_t{1})});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->as_int(), 2);
    EXPECT_EQ(printed, (std::vector<std::string>{"top", "run"}));

    auto with_exit = engine.compile(R"(exit(9); fn run(a) { a + 1 })");
    ASSERT_TRUE(with_exit);
    result = engine.call_fn(*with_exit, "run", {Value(std::int64_t{1})});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->as_int(), 2);
}

TEST(EngineCall, ExitInsideTheFunctionIsASuccess) {
    Engine engine = standard_engine();
    auto ast = engine.compile(R"(fn run(a) { if a > 0 { exit("early"); } "late" })");
    ASSERT_TRUE(ast);
    auto result = engine.call_fn(*ast, "run", {Value(std::int64_t{1})});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->as_string(), "early");
}

TEST(EngineCall, ErrorsReportTheFailingStatementInsideTheFunction) {
    Engine engine = standard_engine();
    auto ast = engine.compile("fn run(a) {\n    let x = 1;\n    x / a.zero\n}", "base:patrol");
    ASSERT_TRUE(ast);
    Map args;
    args.set(ImmutableString("zero"), Value(std::int64_t{0}));
    auto result = engine.call_fn(*ast, "run", {Value(args)});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ErrorKind::Arithmetic);
    EXPECT_EQ(result.error().position, (Position{3, 7}));
    EXPECT_EQ(result.error().source, "base:patrol");
    ASSERT_EQ(result.error().call_stack.size(), 1u);
    EXPECT_EQ(result.error().call_stack[0].function, "run");
}

TEST(EngineCall, CallStackNamesTheScriptOfEachCallSite) {
    Engine engine = standard_engine();
    auto library = engine.compile("fn boom(x) {\n    let y = 1;\n    y / x\n}", "base:lib");
    ASSERT_TRUE(library);
    auto module = engine.eval_as_module(*library);
    ASSERT_TRUE(module) << module.error().to_string();
    auto resolver = std::make_shared<StaticModuleResolver>();
    resolver->insert("base:lib", *module);
    engine.set_module_resolver(resolver);
    auto ast = engine.compile(
        "import \"base:lib\" as lib;\nfn helper(a) {\n    lib::boom(a)\n}\nfn run(args) {\n    helper(args)\n}",
        "base:user");
    ASSERT_TRUE(ast);
    auto result = engine.call_fn(*ast, "run", {Value(std::int64_t{0})});
    ASSERT_FALSE(result);
    // The error itself is where it happened, in the library.
    EXPECT_EQ(result.error().source, "base:lib");
    EXPECT_EQ(result.error().position, (Position{3, 7}));
    struct Expected {
        const char* function;
        const char* source;
        Position position;
    };
    const Expected frames[] = {
        {"boom", "base:user", {3, 5}},    // called from helper's body
        {"helper", "base:user", {6, 5}},  // called from run's body
        {"run", "base:user", {5, 4}},     // called by the host: its definition
    };
    ASSERT_EQ(result.error().call_stack.size(), std::size(frames));
    for (std::size_t i = 0; i < std::size(frames); ++i) {
        SCOPED_TRACE(frames[i].function);
        EXPECT_EQ(result.error().call_stack[i].function, frames[i].function);
        EXPECT_EQ(result.error().call_stack[i].source, frames[i].source);
        EXPECT_EQ(result.error().call_stack[i].position, frames[i].position);
    }
}

// A call's frame gives back what it holds however the call ends: here the array a `for`
// loop walks, which holds the host's object, at a return inside the loop of a function that
// compiled code called, through a pointer, from the tree evaluator, on an error, and at each
// level of a recursion; then the object in the caller's slot that a return replaces, in
// the callee's locals, in a closure's captured variable (which the call only lends) and in
// an argument copied for a pointer the loop does not call itself. `held()` counts the
// object's holders while the run goes on: the host's and the one `token` keeps.
TEST(EngineCall, EveryWayOutOfACallReleasesTheFrame) {
    struct Token {};
    struct Case {
        const char* script;
        const char* result;
    };
    const Case cases[] = {
        {"fn f(p) { for x in [p, p] { if type_of(x) == \"Token\" { return 1; } } 0 } [f(token()) + f(token()), held()]",
         "[2, 2]"},
        {"fn f(p) { let r = loop { break [p, p]; }; if r.len() == 2 { return 2; } 0 } [f(token()), held()]", "[2, 2]"},
        {"fn walk(p, n) { for x in [p] { if n == 0 { return 0; } return walk(x, n - 1) + 1; } } "
         "[walk(token(), 40), held()]",
         "[40, 2]"},
        {"let f = |p| { for x in [p] { return 1; } 0 }; [f.call(token()) + f.call(token()), held()]", "[2, 2]"},
        {"fn g(p) { switch 1 { 1 => { for x in [p] { return 3; } } } 0 } fn h(p) { g(p) } [h(token()), held()]",
         "[3, 2]"},
        {"fn e(p) { for x in [p] { throw 5; } } fn outer(p) { e(p) } [try { outer(token()) } catch { 4 }, held()]",
         "[4, 2]"},
        {"let r = token(); let one = 1; let f = |x| x + 1; r = f.call(one); [r, held()]", "[2, 2]"},
        {"fn id(x) { x } let r = token(); let n = 5; r = id(n); [r, held()]", "[5, 2]"},
        {"let f = |p| { let q = p; 1 }; let t = token(); let n = 0; for i in 0..3 { n += f.call(t); } t = (); "
         "[n, held()]",
         "[3, 2]"},
        {"let t = token(); let f = |x| type_of(t).len() + x; let one = 1; let n = 0; "
         "for i in 0..3 { n += f.call(one); } [n, held()]",
         "[18, 3]"},
        {"let g = Fn(\"to_string\"); let t = token(); let k = \"\"; for i in 0..3 { k = g.call(t); } t = (); "
         "[k, held()]",
         "[\"Token\", 2]"},
    };
    for (const Case& c : cases) {
        const auto token = std::make_shared<Token>();
        Engine engine = standard_engine();
        engine.register_type<Token>("Token");
        engine.register_fn("token", [token]() { return token; });
        engine.register_fn("held", [watched = std::weak_ptr<Token>(token)]() {
            return static_cast<std::int64_t>(watched.use_count());
        });
        EXPECT_EQ(debug_of(engine, c.script), c.result) << c.script;
    }
}

TEST(EngineCall, MissingOrPrivateFunctionsAreNotCalled) {
    Engine engine = standard_engine();
    auto ast = engine.compile("private fn run(a) { 1 } fn other(a, b) { 2 }");
    ASSERT_TRUE(ast);
    EXPECT_EQ(engine.call_fn(*ast, "run", {Value()}).error().kind, ErrorKind::FunctionNotFound);
    EXPECT_EQ(engine.call_fn(*ast, "other", {Value()}).error().kind, ErrorKind::FunctionNotFound);
}

TEST(EngineCall, GlobalConstantsAreVisibleInTheCalledFunction) {
    Engine engine = standard_engine();
    auto ast = engine.compile("const LIMIT = 4; fn run(a) { a.min(global::LIMIT) }");
    ASSERT_TRUE(ast);
    EXPECT_EQ(engine.call_fn(*ast, "run", {Value(std::int64_t{9})})->as_int(), 4);
}

TEST(EngineScope, HostVariablesAndTopLevelDeclarations) {
    Engine engine = standard_engine();
    Scope scope;
    scope.push("speed", Value(std::int64_t{3}));
    scope.push_constant("LIMIT", Value(std::int64_t{10}));
    auto ast = engine.compile("speed *= 2; let result = speed + LIMIT; result");
    ASSERT_TRUE(ast);
    auto value = engine.run(*ast, &scope);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->as_int(), 16);
    EXPECT_EQ(scope.get("speed")->as_int(), 6);
    EXPECT_EQ(scope.get("result")->as_int(), 16);
    auto change_constant = engine.compile("LIMIT = 1;");
    ASSERT_TRUE(change_constant);
    EXPECT_EQ(engine.run(*change_constant, &scope).error().kind, ErrorKind::AssignmentToConstant);
}

// ---- progress, termination and limits ------------------------------------------------------

TEST(EngineProgress, SeesTheRunningCountAndEndsTheRunWithAValue) {
    Engine engine = standard_engine();
    std::vector<std::uint64_t> seen;
    // Asked at every operation: each time it names the next count.
    engine.set_progress_hook([&](std::uint64_t operations) {
        seen.push_back(operations);
        ProgressReply reply{std::nullopt, operations + 1};
        if (operations > 100) reply.stop = Value("operation budget exceeded");
        return reply;
    });
    const EvalError error = run_error(engine, "try { loop { } } catch { 1 }");
    EXPECT_EQ(error.kind, ErrorKind::Terminated);
    ASSERT_TRUE(error.value.is_string());
    EXPECT_EQ(error.value.as_string(), "operation budget exceeded");
    EXPECT_FALSE(error.is_catchable());
    ASSERT_EQ(seen.size(), 101u);
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], i + 1);
}

TEST(EngineProgress, EachRunCountsFromZero) {
    Engine engine = standard_engine();
    std::uint64_t last = 0;
    engine.set_progress_hook([&](std::uint64_t operations) {
        last = operations;
        return ProgressReply{std::nullopt, operations + 1};
    });
    auto ast = engine.compile("let x = 1 + 2;");
    ASSERT_TRUE(ast);
    ASSERT_TRUE(engine.run(*ast));
    const std::uint64_t first = last;
    ASSERT_TRUE(engine.run(*ast));
    EXPECT_EQ(last, first);
}

// A hook asked only at the counts it names stops a script exactly where one asked at every
// operation does, and where the operation limit does: same count, same position.
TEST(EngineProgress, AHookAskedRarelyStopsExactlyWhereEveryOperationWould) {
    const char* scripts[] = {
        "let s = 0; for i in 0..1000 { s += i * 2; } s",
        "fn fib(n) { if n < 2 { n } else { fib(n - 1) + fib(n - 2) } } fib(12)",
        "let f = |x| x + 1; let s = 0; for i in 0..200 { s = f.call(s); } s",
        "let p = #{x: 0}; let i = 0; while i < 300 { p.x += 2; i += 1; switch i % 3 { 0 => p.x -= 1, _ => () } } p.x",
        "let a = []; for i in 0..100 { a.push(i); a.sort(); } try { throw 1 } catch { } a.len()",
    };
    for (const char* script : scripts) {
        Engine engine = standard_engine();
        auto ast = engine.compile(script);
        ASSERT_TRUE(ast) << script;
        for (std::uint64_t budget = 1; budget < 2000; budget += 7) {
            std::uint64_t every_stop = 0;
            engine.set_progress_hook([&](std::uint64_t operations) {
                ProgressReply reply{std::nullopt, operations + 1};
                if (operations >= budget) {
                    every_stop = operations;
                    reply.stop = Value("stop");
                }
                return reply;
            });
            auto every = engine.run(*ast);

            std::uint64_t hook_stop = 0;
            std::size_t asked = 0;
            engine.set_progress_hook([&](std::uint64_t operations) {
                ++asked;
                ProgressReply reply;
                if (operations >= budget) {
                    hook_stop = operations;
                    reply.stop = Value("stop");
                }
                reply.next = budget;
                return reply;
            });
            auto hooked = engine.run(*ast);
            engine.set_progress_hook(nullptr);

            Limits limits;
            limits.max_operations = budget - 1;
            engine.set_limits(limits);
            auto limited = engine.run(*ast);
            engine.set_limits(Limits{});

            ASSERT_EQ(every.has_value(), hooked.has_value()) << script << " at " << budget;
            if (every.has_value()) {
                EXPECT_EQ(engine.to_debug(*every), engine.to_debug(*hooked));
                continue;
            }
            EXPECT_EQ(every_stop, hook_stop) << script << " at " << budget;
            EXPECT_LE(asked, 2u) << script << " at " << budget;
            EXPECT_EQ(every.error().kind, ErrorKind::Terminated);
            EXPECT_EQ(hooked.error().kind, ErrorKind::Terminated);
            EXPECT_EQ(every.error().position, hooked.error().position) << script << " at " << budget;
            if (budget > 1) {
                ASSERT_FALSE(limited.has_value()) << script << " at " << budget;
                EXPECT_EQ(limited.error().kind, ErrorKind::TooManyOperations);
                EXPECT_EQ(limited.error().position, every.error().position) << script << " at " << budget;
            }
        }
    }
}

TEST(EngineProgress, AHookIsAskedAtTheCountsItNames) {
    Engine engine = standard_engine();
    std::vector<std::uint64_t> asked;
    engine.set_progress_hook([&](std::uint64_t operations) {
        asked.push_back(operations);
        return ProgressReply{std::nullopt, operations + 10'000};
    });
    const Value result = run_ok(engine, "let s = 0; for i in 0..100000 { s += i; } s");
    EXPECT_EQ(result.as_int(), 4'999'950'000);
    ASSERT_GE(asked.size(), 10u);
    EXPECT_LE(asked[0], 3u);  // the first counted instruction
    for (std::size_t i = 1; i < asked.size(); ++i) {
        EXPECT_GE(asked[i], asked[i - 1] + 10'000);
        EXPECT_LT(asked[i], asked[i - 1] + 10'004);  // an instruction counts up to a few operations
    }
}

// A host function sees the running count, and can make the hook look again sooner: a host
// that charges a budget apart from the count stops the script where the charge says.
TEST(EngineProgress, HostFunctionsReadTheCountAndAskTheHookAgain) {
    Engine engine = standard_engine();
    std::uint64_t last_asked = 0;
    bool over_budget = false;
    engine.set_progress_hook([&](std::uint64_t operations) {
        last_asked = operations;
        ProgressReply reply;
        if (over_budget) reply.stop = Value("spent");
        reply.next = 1'000'000'000;  // far away: only a host function brings it closer
        return reply;
    });
    std::vector<std::uint64_t> seen;
    engine.register_fn("count_now", [&](NativeCallContext& context) {
        seen.push_back(context.operations());
        return static_cast<std::int64_t>(context.operations());
    });
    engine.register_fn("spend", [&](NativeCallContext& context) {
        over_budget = true;
        context.ask_progress_by(0);  // at the next operation
    });
    auto ast = engine.compile("let a = count_now(); let b = 0; for i in 0..50 { b += i; } let c = count_now(); [a, c]");
    ASSERT_TRUE(ast);
    auto counts = engine.run(*ast);
    ASSERT_TRUE(counts) << counts.error().to_string();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_GT(seen[1], seen[0] + 50);
    EXPECT_GT(engine.last_run_operations(), seen[1]);  // `let c` and the array after the call
    EXPECT_LE(last_asked, 3u);                         // asked once, at the first operation

    auto spending = engine.compile("let x = 1; spend(); let y = 2; loop { y += 1; }");
    ASSERT_TRUE(spending);
    auto stopped = engine.run(*spending);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().kind, ErrorKind::Terminated);
    // Stopped in `let y = 2`, the first statement after the call, not in the loop.
    EXPECT_EQ(stopped.error().position.line, 1u);
    EXPECT_GE(stopped.error().position.column, 21u);
    EXPECT_LT(stopped.error().position.column, 31u);

    // Asked by a count: the hook looks there (not sooner), and a later count than the one
    // the hook named changes nothing.
    std::vector<std::uint64_t> asked;
    engine.set_progress_hook([&](std::uint64_t operations) {
        asked.push_back(operations);
        return ProgressReply{std::nullopt, 1'000'000'000};
    });
    engine.register_fn("look_at", [](NativeCallContext& context, std::int64_t at) {
        context.ask_progress_by(static_cast<std::uint64_t>(at));
    });
    auto looking = engine.compile("look_at(500); look_at(2000000000); let s = 0; for i in 0..1000 { s += i; } s");
    ASSERT_TRUE(looking);
    ASSERT_TRUE(engine.run(*looking));
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_LE(asked[0], 3u);
    EXPECT_GE(asked[1], 500u);
    EXPECT_LT(asked[1], 504u);
}

// The script host charges scripts by the operation count, so the count of a script is part
// of the interface: these are the counts of each kind of compiled code and of the tree
// evaluator's nodes, to the operation, for runs that succeed and runs that fail, and how
// often a hook that names the next count each time is asked.
TEST(EngineProgress, EachKindOfCodeCountsTheSameOperations) {
    struct Case {
        const char* script;
        const char* result;  // the value, or the error
        std::uint64_t operations;
        std::uint64_t asked;  // by a hook that names the next count each time
    };
    const Case cases[] = {
        {"let s = 0; for i in 0..10 { for j in 0..10 { s += (i ^ j) & 7; } } s", "338", 757, 445},
        {"fn fib(n) { if n < 2 { n } else { fib(n - 1) + fib(n - 2) } } fib(10)", "55", 1591, 708},
        {"let step = 3; let f = |x| x + step; let s = 0; for i in 0..20 { s = f.call(s) % 7; } s", "4", 211, 128},
        {"fn g(x) { x * 2 } let v = 3; let s = 0; for i in 0..10 { s += g(v) + g(i); } let f = Fn(\"g\"); s + "
         "f.call(v)",
         "156", 149, 104},
        {"let a = [1]; let f = |x| { x.push(2); x.len() }; let k = |p, q| p + q; let h = k.curry(1); let n = 0; "
         "for i in 0..10 { n += f.call(a) + h.call(i); } [n, a]",
         "[75, [1]]", 180, 156},
        {"let p = #{x: 0, vx: 3, hits: 0}; for i in 0..30 { p.x += p.vx; if p.x > 10 { p.x -= 10; p.hits += 1; } } p",
         R"(#{"hits": 8, "vx": 3, "x": 10})", 312, 191},
        {"let a = []; for i in 0..20 { a.push(i * 7 % 5); } a.sort(); let s = 0; for x in a { s += x; } s + a[3]", "40",
         222, 132},
        {"let m = #{}; for i in 0..10 { m[\"k\" + i] = i; } let s = \"\"; for c in \"abc\" { s += c; } s + m.len()",
         R"("abc10")", 83, 58},
        {"let i = 0; let n = 0; while i < 10 { i += 1; if i % 3 == 0 { continue; } n += i; } do { n -= 1 } until n < "
         "5; n",
         "4", 342, 162},
        {"let r = loop { let x = 5; if x > 1 && x < 9 || false { break x * 2; } }; r", "10", 17, 10},
        {"fn f(x) { switch x { 0 => 1, 1 | 2 => 2, 3..6 => 3, _ => 4 } } let s = 0; for i in 0..8 { s += f(i); } s",
         "22", 63, 61},
        {"fn g(x) { if x > 3 { throw x; } x } let s = 0; for i in 0..6 { s += try { g(i) } catch (e) { -e }; } s", "-3",
         81, 61},
        {"let t = `a${1 + 2}b`; let c = |a, b| a * b; let k = c.curry(3); [t, k.call(4), Fn(\"abs\").call(-2)]",
         R"(["a3b", 12, 2])", 25, 22},
        {"fn h(x) { x.len() } let a = [1, 2, 3]; a.map(|v| v * 2).filter(|v| v > 2).reduce(|s, v| s + v, 0) + h(a)",
         "13", 40, 23},
        {"fn deep(n) { if n == 0 { let a = [1]; a[5] } else { deep(n - 1) } } deep(6)",
         "Array index 5 out of bounds: only 1 element in array (line 1, position 40)", 63, 27},
        {"let x = 0; for i in 0..100 { x += 1; if i == 50 { x = \"s\" - 1; } } x",
         "Function not found: - (string, i64) (line 1, position 59)", 366, 157},
    };
    for (const Case& c : cases) {
        Engine engine = standard_engine();
        auto ast = engine.compile(c.script);
        ASSERT_TRUE(ast) << c.script;
        auto result = engine.run(*ast);
        EXPECT_EQ(result ? engine.to_debug(*result) : result.error().to_string(), c.result) << c.script;
        EXPECT_EQ(engine.last_run_operations(), c.operations) << c.script;

        // A hook that names the next count each time is asked at every instruction that
        // counts, which may count a few operations at once.
        std::uint64_t asked = 0;
        std::uint64_t last = 0;
        bool rising = true;
        engine.set_progress_hook([&](std::uint64_t operations) {
            ++asked;
            rising = rising && operations > last;
            last = operations;
            return ProgressReply{std::nullopt, operations + 1};
        });
        result = engine.run(*ast);
        EXPECT_EQ(result ? engine.to_debug(*result) : result.error().to_string(), c.result) << c.script;
        EXPECT_EQ(asked, c.asked) << c.script;
        EXPECT_EQ(last, c.operations) << c.script;
        EXPECT_TRUE(rising) << c.script;
    }
}

// The count of the latest run is kept for the host, for successes and failures alike, and
// a call counts its script's top-level statements too.
TEST(EngineProgress, TheLatestRunsCountIsKept) {
    Engine engine = standard_engine();
    std::uint64_t last = 0;
    engine.set_progress_hook([&](std::uint64_t operations) {
        last = operations;
        return ProgressReply{std::nullopt, operations + 1};
    });
    auto ast = engine.compile("let s = 0; for i in 0..20 { s += i; }\nfn run(x) { if x > 0 { throw \"no\" } x }");
    ASSERT_TRUE(ast);
    ASSERT_TRUE(engine.run(*ast));
    const std::uint64_t top_level = engine.last_run_operations();
    EXPECT_EQ(top_level, last);
    EXPECT_GT(top_level, 20u);

    ASSERT_TRUE(engine.call_fn(*ast, "run", {Value(std::int64_t{0})}));
    EXPECT_EQ(engine.last_run_operations(), last);
    EXPECT_GT(engine.last_run_operations(), top_level);
    ASSERT_FALSE(engine.call_fn(*ast, "run", {Value(std::int64_t{1})}));
    EXPECT_EQ(engine.last_run_operations(), last);

    CallFnOptions options;
    options.eval_ast = false;
    ASSERT_TRUE(engine.call_fn(*ast, "run", {Value(std::int64_t{0})}, options));
    EXPECT_LT(engine.last_run_operations(), top_level);
    ASSERT_FALSE(engine.eval("let x = ;"));
    EXPECT_EQ(engine.last_run_operations(), 0u);
}

TEST(EngineLimits, OperationLimitErrorIsNotCatchable) {
    Engine engine = standard_engine();
    Limits limits;
    limits.max_operations = 1000;
    engine.set_limits(limits);
    const EvalError error = run_error(engine, "let i = 0; try { while true { i += 1; } } catch { 0 }");
    EXPECT_EQ(error.kind, ErrorKind::TooManyOperations);
    EXPECT_FALSE(error.is_catchable());
}

TEST(EngineLimits, MissingPropertyOptionOnlyAffectsPropertyReads) {
    Engine engine = standard_engine();
    EXPECT_EQ(debug_of(engine, "#{a: 1}.b"), "()");
    engine.set_fail_on_invalid_map_property(true);
    const EvalError error = run_error(engine, "let m = #{a: 1};\nm.b");
    EXPECT_EQ(error.kind, ErrorKind::PropertyNotFound);
    EXPECT_EQ(error.position, (Position{2, 3}));
    EXPECT_EQ(debug_of(engine, R"(let m = #{a: 1}; [m["b"], m.get("b"), m?.a])"), "[(), (), 1]");
}

TEST(EngineLimits, DeepNestingNeverOverflowsTheNativeStack) {
    Engine engine = standard_engine();
    Limits limits;
    limits.max_expr_depth = 0;
    limits.max_function_expr_depth = 0;
    limits.max_call_levels = 0;
    engine.set_limits(limits);
    const std::string nested = std::string(200000, '(') + "1" + std::string(200000, ')');
    auto ast = engine.compile(nested);
    ASSERT_FALSE(ast);
    EXPECT_EQ(ast.error().message, "Expression exceeds maximum complexity");
    std::string chain = "1";
    for (int i = 0; i < 200000; ++i) chain += " + 1";
    EXPECT_EQ(run_error(engine, chain).kind, ErrorKind::StackOverflow);
    EXPECT_EQ(run_error(engine, "fn f(n) { f(n + 1) } f(0)").kind, ErrorKind::StackOverflow);
}

// ---- handlers and values -------------------------------------------------------------------

TEST(EngineHandlers, PrintAndDebugGoToTheHandlers) {
    Engine engine = standard_engine();
    std::vector<std::string> lines;
    engine.on_print([&](std::string_view text) { lines.push_back("print " + std::string(text)); });
    engine.on_debug([&](std::string_view text, std::string_view source, Position p) {
        lines.push_back(fmt::format("debug {} {} {}:{}", text, source, p.line, p.column));
    });
    run_ok(engine, "print(\"a\" + 1);\ndebug(\"b\");");
    EXPECT_EQ(lines, (std::vector<std::string>{"print a1", "debug \"b\" test 2:1"}));
}

TEST(EngineHandlers, SilentHandlersPrintNothing) {
    Engine engine = standard_engine();
    engine.on_print([](std::string_view) {});
    engine.on_debug([](std::string_view, std::string_view, Position) {});
    EXPECT_EQ(debug_of(engine, "print(1); debug(2); 3"), "3");
}

TEST(EngineValues, ThrownValuesKeepTheirValue) {
    Engine engine = standard_engine();
    const EvalError error = run_error(engine, "throw #{code: 7};");
    EXPECT_EQ(error.kind, ErrorKind::Runtime);
    ASSERT_TRUE(error.value.is_map());
    EXPECT_EQ(error.value.as_map().find("code")->as_int(), 7);
    EXPECT_TRUE(error.is_catchable());
}

}  // namespace
