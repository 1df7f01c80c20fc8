#pragma once
// The engine: compiles scripts and runs them. It starts empty — no library packages, no
// modules — and the host adds what scripts may use: packages (see packages.hpp), global
// functions, custom types with their properties and indexers, static modules and a module
// resolver. Limits bound every run; the progress callback sees the running operation count
// and may end a run with a value that scripts cannot catch.
//
//     quillon_rhai::Engine engine;
//     quillon_rhai::packages::register_standard(engine);
//     engine.register_fn("double_it", [](std::int64_t x) { return x * 2; });
//     auto ast = engine.compile("fn run(args) { double_it(args.n) }", "demo:script");
//     auto result = engine.call_fn(*ast, "run", {quillon_rhai::Value(map)});
//
// An engine and everything it runs belong to one thread at a time.

#include "quillon_rhai/ast.hpp"
#include "quillon_rhai/error.hpp"
#include "quillon_rhai/module.hpp"
#include "quillon_rhai/native.hpp"
#include "quillon_rhai/scope.hpp"
#include "quillon_rhai/value.hpp"

#include "quillon_base/expected.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_rhai {

namespace detail {
struct EngineState;
}

/// Limits of compiling and running. For the counts, 0 means no limit.
struct Limits {
    /// Operations of one run (one per evaluated statement or expression node).
    std::uint64_t max_operations = 0;
    /// Nesting of script function calls.
    std::uint64_t max_call_levels = 64;
    /// Expression nesting at the top level, checked while compiling.
    std::uint64_t max_expr_depth = 64;
    /// Expression nesting inside function bodies, checked while compiling.
    std::uint64_t max_function_expr_depth = 32;
    /// Named functions one script may define.
    std::uint64_t max_functions = 0;
    /// Modules one run may import.
    std::uint64_t max_modules = 0;
    /// Bytes of one string (and of the strings inside one array or map together).
    std::uint64_t max_string_size = 0;
    /// Elements of one array, nested arrays included.
    std::uint64_t max_array_size = 0;
    /// Entries of one object map, nested maps included.
    std::uint64_t max_map_size = 0;
    /// How deeply arrays and maps may nest inside each other (0 means the default, 128).
    std::uint64_t max_data_depth = 128;
    /// Native stack, in bytes, that compiling and running may use below the entry point;
    /// 0 means the default of 1 MiB. Guards the process stack whatever the other limits are.
    std::uint64_t max_native_stack = 1 << 20;
};

/// How `call_fn` runs.
struct CallFnOptions {
    /// Run the script's top-level statements before calling the function.
    bool eval_ast = true;
    /// Variables for the top-level statements (an empty scope when null).
    Scope* scope = nullptr;
};

/// Receives the text of `print`.
using PrintHandler = std::function<void(std::string_view text)>;
/// Receives the text of `debug`, the script's source name and the position of the call.
using DebugHandler = std::function<void(std::string_view text, std::string_view source, Position position)>;
/// What a progress hook answers.
struct ProgressReply {
    /// A value ends the run with an uncatchable termination carrying it.
    std::optional<Value> stop;
    /// The operation count at which to ask the hook again; a count not past the current one
    /// means the next counted operation.
    std::uint64_t next = 0;
};
/// Asked with the run's operation count at its first counted operation, then each time the
/// count reaches the one the hook named. A budget that must stop a script at exactly
/// operation N names N; asking rarely is what keeps a watched run as fast as an unwatched one.
using ProgressHook = std::function<ProgressReply(std::uint64_t operations)>;

class Engine {
public:
    /// An engine with no packages, functions or modules.
    Engine();
    ~Engine();
    Engine(Engine&&) noexcept;
    Engine& operator=(Engine&&) noexcept;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // ---- what scripts can use -----------------------------------------------------------

    /// Adds a module whose functions are visible globally (packages are such modules).
    /// Modules registered later take precedence over earlier ones.
    void register_global_module(std::shared_ptr<const Module> module);
    /// Adds a module scripts reach as `name::item` without importing it.
    void register_static_module(std::string name, std::shared_ptr<const Module> module);
    /// Sets what `import` statements resolve against (none by default: every import fails).
    void set_module_resolver(std::shared_ptr<const ModuleResolver> resolver);

    /// Registers a C++ callable as global function `name` (see native.hpp). Functions
    /// registered on the engine take precedence over those of global modules.
    template <typename F>
    void register_fn(std::string name, F&& callable) {
        register_native(make_native_function(std::move(name), std::forward<F>(callable)));
    }
    void register_native(NativeFunction fn);
    /// Registers custom type T under the name `type_of` gives its values.
    template <typename T>
    void register_type(std::string name) {
        register_type_name(custom_type_key<T>(), std::move(name));
    }
    void register_type_name(TypeKey key, std::string name);
    /// Registers a getter: `value.property` calls `callable(value)`.
    template <typename F>
    void register_get(std::string_view property, F&& callable) {
        register_fn(getter_name(property), std::forward<F>(callable));
    }
    /// Registers a setter: `value.property = x` calls `callable(value, x)`.
    template <typename F>
    void register_set(std::string_view property, F&& callable) {
        register_fn(setter_name(property), std::forward<F>(callable));
    }
    /// Registers an index getter: `value[index]` calls `callable(value, index)`.
    template <typename F>
    void register_indexer_get(F&& callable) {
        register_fn(std::string(INDEX_GETTER_NAME), std::forward<F>(callable));
    }
    /// Registers an index setter: `value[index] = x` calls `callable(value, index, x)`.
    template <typename F>
    void register_indexer_set(F&& callable) {
        register_fn(std::string(INDEX_SETTER_NAME), std::forward<F>(callable));
    }

    // ---- language options and limits ---------------------------------------------------

    /// Disables a keyword or operator (such as "**", "**=", "eval"): scripts that use it
    /// fail to compile.
    void disable_symbol(std::string symbol);
    void set_limits(const Limits& limits);
    const Limits& limits() const;
    /// When on, reading a property that an object map lacks is an error instead of `()`.
    void set_fail_on_invalid_map_property(bool fail);
    bool fail_on_invalid_map_property() const;

    void on_print(PrintHandler handler);
    void on_debug(DebugHandler handler);
    /// Calls `hook` at the operation counts it names (see ProgressHook); null removes it.
    void set_progress_hook(ProgressHook hook);

    // ---- compiling and running ---------------------------------------------------------

    /// Compiles a script; `source_name` is what its errors report as their source.
    quillon::Expected<Ast, ParseError> compile(std::string_view script, std::string source_name = {}) const;
    /// Runs a compiled script's top-level statements; the value is the last statement's
    /// (or a top-level `return`'s, or `exit`'s).
    quillon::Expected<Value, EvalError> run(const Ast& ast, Scope* scope = nullptr);
    /// Compiles and runs a script; a compile failure is an error of kind `parsing`.
    quillon::Expected<Value, EvalError> eval(std::string_view script);
    /// Calls the script function `name` taking `args.size()` parameters. An `exit` inside
    /// it is a success with the exit value.
    quillon::Expected<Value, EvalError> call_fn(const Ast& ast, std::string_view name, std::vector<Value> args,
                                                CallFnOptions options = {});
    /// Runs a script as a module: the result holds its exported variables, its non-private
    /// functions and the modules it imported.
    quillon::Expected<std::shared_ptr<Module>, EvalError> eval_as_module(const Ast& ast);
    /// The operations the latest `run`, `eval`, `call_fn` or `eval_as_module` counted,
    /// whether it succeeded or failed (a host's account of what a call cost).
    std::uint64_t last_run_operations() const;

    // ---- values ------------------------------------------------------------------------

    /// The name `type_of` gives the value (a custom type's registered name).
    std::string type_name(const Value& value) const;
    /// Display text of a value (what `print` and string concatenation use).
    std::string to_display(const Value& value);
    /// Debug text of a value (what `debug` uses).
    std::string to_debug(const Value& value);

    detail::EngineState& state() { return *state_; }
    const detail::EngineState& state() const { return *state_; }

private:
    std::unique_ptr<detail::EngineState> state_;
};

}  // namespace quillon_rhai
