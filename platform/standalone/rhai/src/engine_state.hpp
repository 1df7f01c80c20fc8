#pragma once
// What an engine holds: options, limits, handlers, modules and the merged table of global
// native functions that call sites look up (and cache against `generation`).

#include "quillon_base/string_hash.hpp"
#include "quillon_rhai/engine.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace quillon_rhai::detail {

/// A fresh number for a changed function table (unique across engines).
std::uint64_t next_generation();

struct EngineState {
    Limits limits;
    std::set<std::string, std::less<>> disabled;
    PrintHandler print;
    DebugHandler debug;
    ProgressHook progress;
    bool fail_on_missing_property = false;
    /// Compile scripts to instructions (off only to compare with the tree evaluator).
    bool compile = true;
    /// What the latest top-level run counted (see Engine::last_run_operations).
    std::uint64_t last_operations = 0;

    std::shared_ptr<Module> own = std::make_shared<Module>();
    std::vector<std::shared_ptr<const Module>> global_modules;
    std::map<std::string, std::shared_ptr<const Module>, std::less<>> static_modules;
    std::shared_ptr<const ModuleResolver> resolver;
    std::unordered_map<TypeKey, std::string> type_names;

    /// Name to overloads in lookup order: the engine's own functions, then the global
    /// namespace of static modules, then global modules, latest registered first.
    std::unordered_map<std::string, std::vector<const NativeFunction*>, quillon::StringHash, std::equal_to<>> functions;
    std::uint64_t generation = next_generation();
    bool dirty = true;

    void changed() {
        dirty = true;
        generation = next_generation();
    }
    /// Rebuilds `functions` when something changed.
    void prepare();
    const std::vector<const NativeFunction*>* overloads(std::string_view name) const {
        auto it = functions.find(name);
        return it == functions.end() ? nullptr : &it->second;
    }
    std::string type_name(const Value& value) const;
};

}  // namespace quillon_rhai::detail
