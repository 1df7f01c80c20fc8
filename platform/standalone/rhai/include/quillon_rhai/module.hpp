#pragma once
// Modules: named sets of functions, variables (constants) and sub-modules. Host modules are
// built in C++ and registered under a name (`math::sqrt(2.0)`); script modules come from
// running a compiled script as a module (its exported variables and non-private functions).
// Library packages are modules too, registered into the engine's global namespace.

#include "quillon_base/string_hash.hpp"
#include "quillon_rhai/native.hpp"
#include "quillon_rhai/value.hpp"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quillon_rhai {

namespace detail {
struct ScriptFunction;
}

/// Where a module function is visible: only qualified (`math::sin`), or also globally
/// (property getters and indexers of the module's types, operators).
enum class FnNamespace : std::uint8_t { Internal, Global };

/// A script function as the host sees it.
struct ScriptFunctionInfo {
    std::string name;
    std::vector<std::string> params;
    bool is_private = false;
};

class Module {
public:
    Module() = default;
    explicit Module(std::string id) : id_(std::move(id)) {}

    /// The module's id (for a script module, the name it was loaded under).
    const std::string& id() const { return id_; }
    void set_id(std::string id) { id_ = std::move(id); }

    /// Sets a variable or constant that scripts read as `module::name`.
    void set_var(std::string name, Value value);
    /// The variable `name`, or null.
    const Value* var(std::string_view name) const;
    /// All variables by name.
    const std::map<std::string, Value, std::less<>>& vars() const { return vars_; }

    /// Adds a native function.
    void set_native_fn(NativeFunction fn, FnNamespace ns = FnNamespace::Internal);
    /// Adds a C++ callable as function `name` (see native.hpp for the parameter types).
    template <typename F>
    void set_fn(std::string name, F&& callable, FnNamespace ns = FnNamespace::Internal) {
        set_native_fn(make_native_function(std::move(name), std::forward<F>(callable)), ns);
    }
    /// Sets how the work of every native function called `name` grows with its arguments;
    /// the engine charges that many operations after each call.
    void set_cost(std::string_view name, NativeFunction::Cost cost);
    /// Adds a property getter for the type of the callable's parameter (global namespace).
    template <typename F>
    void set_getter(std::string_view property, F&& callable) {
        set_fn(getter_name(property), std::forward<F>(callable), FnNamespace::Global);
    }
    /// Adds an index getter (global namespace).
    template <typename F>
    void set_indexer_get(F&& callable) {
        set_fn(std::string(INDEX_GETTER_NAME), std::forward<F>(callable), FnNamespace::Global);
    }

    /// Adds a sub-module, reached as `module::sub::item`.
    void set_sub_module(std::string name, std::shared_ptr<const Module> module);
    /// The sub-module `name`, or null.
    const Module* sub_module(std::string_view name) const;
    /// All sub-modules by name (for a script module: the modules it imported).
    const std::map<std::string, std::shared_ptr<const Module>, std::less<>>& sub_modules() const {
        return sub_modules_;
    }

    /// Adds a script function (what running a script as a module does).
    void set_script_fn(std::shared_ptr<const detail::ScriptFunction> fn);
    /// The script function `name` taking `arity` parameters, or null.
    const detail::ScriptFunction* script_fn(std::string_view name, std::size_t arity) const;
    /// The module's script functions.
    std::vector<ScriptFunctionInfo> script_functions() const;

    /// The native function `name` whose parameters accept the argument types, or null.
    const NativeFunction* find_native(std::string_view name, const TypeKey* types, std::size_t count) const;
    /// All native functions of a name, in registration order.
    const std::vector<std::shared_ptr<const NativeFunction>>* natives(std::string_view name) const;
    /// Native functions in the global namespace, in registration order.
    const std::vector<std::shared_ptr<const NativeFunction>>& global_natives() const { return global_; }
    /// Native functions by name, each list in registration order.
    const auto& native_table() const { return natives_; }
    /// True when the module has no functions, variables or sub-modules.
    bool empty() const;

private:
    std::string id_;
    std::map<std::string, Value, std::less<>> vars_;
    std::unordered_map<std::string, std::vector<std::shared_ptr<const NativeFunction>>, quillon::StringHash,
                       std::equal_to<>>
        natives_;
    std::vector<std::shared_ptr<const NativeFunction>> global_;
    std::map<std::string, std::shared_ptr<const Module>, std::less<>> sub_modules_;
    std::map<std::string, std::vector<std::shared_ptr<const detail::ScriptFunction>>, std::less<>> scripts_;
};

/// Finds the module an `import` path names.
class ModuleResolver {
public:
    virtual ~ModuleResolver() = default;
    /// The module for `path`, or null when there is none.
    virtual std::shared_ptr<const Module> resolve(std::string_view path) const = 0;
};

/// A fixed table from path to module; no file is ever read.
class StaticModuleResolver : public ModuleResolver {
public:
    void insert(std::string path, std::shared_ptr<const Module> module);
    bool contains(std::string_view path) const;
    std::shared_ptr<const Module> resolve(std::string_view path) const override;
    std::size_t size() const { return modules_.size(); }

private:
    std::map<std::string, std::shared_ptr<const Module>, std::less<>> modules_;
};

}  // namespace quillon_rhai
