// Fuzz target: arbitrary bytes as a script, compiled and run with tight limits. Compiling,
// running, calling its functions and running it as a module must end in a result or an
// error: never a crash, a hang, a leak or unbounded memory. Each script runs twice, on the
// instructions and on the tree evaluator alone, and both must give the same outcome.

#include "quillon_rhai/engine.hpp"
#include "quillon_rhai/packages.hpp"

#include "engine_state.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace {

struct Counter {
    std::int64_t value = 0;
};

quillon_rhai::Engine make_engine() {
    using namespace quillon_rhai;
    Engine engine;
    packages::register_standard(engine);
    Limits limits;
    limits.max_operations = 20000;
    limits.max_call_levels = 16;
    limits.max_expr_depth = 32;
    limits.max_function_expr_depth = 16;
    limits.max_functions = 32;
    limits.max_modules = 4;
    limits.max_string_size = 1024;
    limits.max_array_size = 256;
    limits.max_map_size = 64;
    engine.set_limits(limits);
    // A host budget below the operation limit, asked every 1,000 operations.
    engine.set_progress_hook([](std::uint64_t operations) {
        ProgressReply reply;
        if (operations >= 15000) reply.stop = Value("budget");
        reply.next = std::min<std::uint64_t>(15000, operations + 1000);
        return reply;
    });
    engine.on_print([](std::string_view) {});
    engine.on_debug([](std::string_view, std::string_view, Position) {});

    engine.register_type<Counter>("Counter");
    engine.register_fn("counter", []() { return std::make_shared<Counter>(); });
    engine.register_fn("bump", [](std::shared_ptr<Counter> c, std::int64_t by) {
        c->value += by;
        return c->value;
    });
    engine.register_get("value", [](std::shared_ptr<Counter> c) { return c->value; });
    engine.register_indexer_get([](std::shared_ptr<Counter> c, std::int64_t i) { return c->value + i; });

    auto math = std::make_shared<Module>("math");
    math->set_var("PI", Value(3.141592653589793));
    math->set_fn("twice", [](std::int64_t x) -> quillon::Expected<std::int64_t, std::string> {
        std::int64_t r = 0;
        if (__builtin_mul_overflow(x, 2, &r)) return quillon::unexpected(std::string("twice: overflow"));
        return r;
    });
    engine.register_static_module("math", math);

    auto resolver = std::make_shared<StaticModuleResolver>();
    auto library = engine.compile(
        "export const K = 7; fn inc(x) { x + 1 } fn rec(n) { if n > 0 { rec(n - 1) } else { 0 } }", "lib");
    if (library) {
        auto module = engine.eval_as_module(*library);
        if (module) resolver->insert("lib", *module);
    }
    engine.set_module_resolver(resolver);
    return engine;
}

/// What a run gave: the result's debug text, or the error's kind, message and position.
std::string outcome(quillon_rhai::Engine& engine,
                    const quillon::Expected<quillon_rhai::Value, quillon_rhai::EvalError>& result, bool* comparable) {
    using quillon_rhai::ErrorKind;
    if (result) return engine.to_debug(*result);
    const quillon_rhai::EvalError& error = result.error();
    // The two evaluators count operations and use the native stack a little differently.
    if (error.kind == ErrorKind::TooManyOperations || error.kind == ErrorKind::StackOverflow ||
        error.kind == ErrorKind::Terminated) {
        *comparable = false;
    }
    return fmt::format("error {} {} {}:{}", static_cast<int>(error.kind), error.message, error.position.line,
                       error.position.column);
}

/// Compiles and runs the script, calls its functions and runs it as a module.
std::string run_all(quillon_rhai::Engine& engine, std::string_view script, bool* comparable) {
    auto ast = engine.compile(script, "fuzz");
    if (!ast) return "parse error " + ast.error().to_string();
    std::string out = outcome(engine, engine.run(*ast), comparable);
    for (const quillon_rhai::ScriptFunctionInfo& fn : ast->functions()) {
        std::vector<quillon_rhai::Value> args(fn.params.size(), quillon_rhai::Value(std::int64_t{3}));
        quillon_rhai::CallFnOptions options;
        options.eval_ast = false;
        out += "\n" + outcome(engine, engine.call_fn(*ast, fn.name, std::move(args), options), comparable);
    }
    auto module = engine.eval_as_module(*ast);
    out += module ? "\nmodule" : "\nmodule error " + module.error().message;
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static quillon_rhai::Engine compiled = make_engine();
    static quillon_rhai::Engine tree = [] {
        quillon_rhai::Engine engine = make_engine();
        engine.state().compile = false;
        return engine;
    }();
    const std::string_view script(reinterpret_cast<const char*>(data), size);
    bool comparable = true;
    const std::string a = run_all(compiled, script, &comparable);
    const std::string b = run_all(tree, script, &comparable);
    // The instructions and the tree evaluator run one language: they must agree.
    if (comparable && a != b) {
        std::fprintf(stderr, "compiled and tree evaluation differ:\n--- compiled\n%s\n--- tree\n%s\n", a.c_str(),
                     b.c_str());
        std::abort();
    }
    return 0;
}
