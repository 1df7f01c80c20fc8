/*
 * Ties the parts of the script engine together: registered modules and native functions, compiled
 * scripts, variables handed in by the host, and the entry points that run code. Registration fills
 * modules and reports a change to the engine state, whose prepare() then flattens them into one
 * table of native functions by name. Running goes from compile() to an Ast and from there to a
 * fresh Interp per entry point, with errors thrown inside and handed to the host as Expected
 * values. Guard objects around each script run store its operation count and then give the cycle
 * collector a chance to work, so the order in which they are declared matters.
 */
#include "quillon_rhai/engine.hpp"

#include "engine_state.hpp"
#include "interp.hpp"
#include "parser.hpp"
#include "value_ops.hpp"

#include "quillon_base/log.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>

namespace quillon_rhai {

namespace detail {

// Numbers start at 1. Relaxed ordering is enough because callers only need distinct values and no
// other memory is published through the counter.
std::uint64_t next_generation() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

// Rebuilds the name table only when dirty. The order within a name is the engine's own functions,
// then the global functions of static modules, then global modules. The table stores raw pointers;
// the modules keep the ownership.
void EngineState::prepare() {
    if (!dirty) return;
    functions.clear();
    auto add_all = [&](const Module& module) {
        for (const auto& [name, list] : module.native_table()) {
            auto& target = functions[name];
            // set_native_fn appends, so walking the list backwards puts the latest registration
            // first: f registered as A and then B is stored as B, A.
            for (auto it = list.rbegin(); it != list.rend(); ++it) target.push_back(it->get());
        }
    };
    add_all(*own);
    // Static modules add just the functions registered with FnNamespace::Global; their other
    // functions stay out of this table.
    for (const auto& [name, module] : static_modules) {
        const auto& globals = module->global_natives();
        for (auto it = globals.rbegin(); it != globals.rend(); ++it) functions[(*it)->name].push_back(it->get());
    }
    // A global module registered later comes before an earlier one, matching the newest-first
    // order inside each module.
    for (auto it = global_modules.rbegin(); it != global_modules.rend(); ++it) add_all(**it);
    dirty = false;
}

std::string EngineState::type_name(const Value& value_in) const {
    const Value& value = value_in.flatten_ref();
    if (value.is_custom()) {
        // Tested before the registered names, so this built-in range reports StepRange even if a
        // host registers another name for its key.
        if (value.custom_key() == custom_type_key<FloatStepRange>()) return "StepRange";
        auto it = type_names.find(value.custom_key());
        return it != type_names.end() ? it->second : std::string("unregistered type");
    }
    return std::string(builtin_type_name(value.type()));
}

[[noreturn]] void raise(EvalError error) { throw error; }

namespace {

/// Runs the cycle collector once as many cells were made as were alive after the last
/// collection (at least 256), so its cost stays in proportion to the work that made them.
void collect_when_due() {
    // With 40 cells left alive the threshold is 256; with 1000 it is 1000. collect_cycles() sets
    // the created count back to zero, so counting starts afresh after each collection.
    const std::size_t due = std::max<std::size_t>(256, cells_alive_after_collection());
    if (cells_created_since_collection() >= due) collect_cycles();
}

/// Records a run's operation count when it ends, however it ends.
struct RecordOperations {
    // Both members are references, so the guard must be declared after the interpreter it reads;
    // being destroyed first, it still finds the interpreter alive.
    const Interp& interp;
    EngineState& state;
    ~RecordOperations() { state.last_operations = interp.operations(); }
};

/// Collects after an entry point of the engine has finished with its interpreter.
struct CollectAfterRun {
    // The entry point's return value is already built when this destructor runs, so its references
    // count as coming from outside and keep what it reaches alive.
    ~CollectAfterRun() { collect_when_due(); }
};

}  // namespace

}  // namespace detail

// ---- NativeCallContext -------------------------------------------------------------------

quillon::Expected<Value, EvalError> NativeCallContext::call_fn_ptr(const FnPtr& fn, std::vector<Value> args) {
    try {
        return interp_->call_fn_ptr(fn, args.data(), args.size(), position_);
    } catch (EvalError& error) {
        // Limits and terminations keep travelling: a host function cannot swallow them.
        if (!error.is_catchable()) throw;
        // Catchable errors become an ordinary result, which lets the host function handle them or
        // pass them on.
        return quillon::unexpected(std::move(error));
    }
}

std::string NativeCallContext::to_display(const Value& value) { return interp_->display(value); }
// Integer division makes small work free: 15 elements charge 0 operations, 160 charge 10.
void NativeCallContext::charge(std::uint64_t elements) { interp_->charge_operations(elements / 16, position_); }
std::uint64_t NativeCallContext::operations() const { return interp_->operations(); }
void NativeCallContext::ask_progress_by(std::uint64_t operations) { interp_->ask_progress_by(operations); }
std::string NativeCallContext::to_debug(const Value& value) { return interp_->debug_text(value); }

// ---- Module --------------------------------------------------------------------------------

void Module::set_var(std::string name, Value value) { vars_[std::move(name)] = std::move(value); }

const Value* Module::var(std::string_view name) const {
    auto it = vars_.find(name);
    return it == vars_.end() ? nullptr : &it->second;
}

// Adds an overload without replacing an earlier one. A global function sits in both lists as the
// same shared object, and set_cost relies on that identity to update both.
void Module::set_native_fn(NativeFunction fn, FnNamespace ns) {
    auto shared = std::make_shared<const NativeFunction>(std::move(fn));
    // The name is read from the stored object because fn has been moved from by now.
    natives_[shared->name].push_back(shared);
    if (ns == FnNamespace::Global) global_.push_back(shared);
}

// Applies to all overloads of the name and does nothing for an unknown name. Stored functions are
// const, so each one is replaced by a changed copy.
void Module::set_cost(std::string_view name, NativeFunction::Cost cost) {
    auto it = natives_.find(name);
    if (it == natives_.end()) return;
    for (std::shared_ptr<const NativeFunction>& fn : it->second) {
        auto changed = std::make_shared<NativeFunction>(*fn);
        changed->cost = cost;
        // Must happen before fn is overwritten below, since the old pointer is what identifies the
        // matching global entry.
        for (std::shared_ptr<const NativeFunction>& global : global_) {
            if (global == fn) global = changed;
        }
        fn = std::move(changed);
    }
}

void Module::set_sub_module(std::string name, std::shared_ptr<const Module> module) {
    sub_modules_[std::move(name)] = std::move(module);
}

const Module* Module::sub_module(std::string_view name) const {
    auto it = sub_modules_.find(name);
    return it == sub_modules_.end() ? nullptr : it->second.get();
}

// Name and arity together identify a script function: f(a) and f(a, b) coexist, while a second
// f(x) takes the place of f(a).
void Module::set_script_fn(std::shared_ptr<const detail::ScriptFunction> fn) {
    auto& list = scripts_[fn->name];
    for (auto& existing : list) {
        if (existing->arity == fn->arity) {
            existing = std::move(fn);
            return;
        }
    }
    list.push_back(std::move(fn));
}

const detail::ScriptFunction* Module::script_fn(std::string_view name, std::size_t arity) const {
    auto it = scripts_.find(name);
    if (it == scripts_.end()) return nullptr;
    for (const auto& fn : it->second) {
        if (fn->arity == arity) return fn.get();
    }
    return nullptr;
}

// Private functions are listed too, with their flag set; filtering is left to the caller.
std::vector<ScriptFunctionInfo> Module::script_functions() const {
    std::vector<ScriptFunctionInfo> out;
    for (const auto& [name, list] : scripts_) {
        for (const auto& fn : list) out.push_back(ScriptFunctionInfo{fn->name, fn->params, fn->is_private});
    }
    return out;
}

const NativeFunction* Module::find_native(std::string_view name, const TypeKey* types, std::size_t count) const {
    auto it = natives_.find(name);
    if (it == natives_.end()) return nullptr;
    // The overload naming the most argument types exactly wins; ties go to the latest.
    const NativeFunction* found = nullptr;
    // One more than the worst usable score, so an overload taking Any throughout can still win.
    // For two arguments it starts at 3: a candidate scoring 2 is accepted, and one scoring 1 then
    // replaces it.
    std::size_t best_any = count + 1;
    for (auto fn = it->second.rbegin(); fn != it->second.rend(); ++fn) {
        const NativeFunction& candidate = **fn;
        if (candidate.params.size() != count) continue;
        const std::size_t any = matching_any_count(candidate.params.data(), types, count);
        // The strict comparison, together with the newest-first walk, is what lets the latest
        // overload keep a tie.
        if (any < best_any) {
            found = &candidate;
            best_any = any;
        }
    }
    return found;
}

const std::vector<std::shared_ptr<const NativeFunction>>* Module::natives(std::string_view name) const {
    auto it = natives_.find(name);
    return it == natives_.end() ? nullptr : &it->second;
}

bool Module::empty() const { return vars_.empty() && natives_.empty() && sub_modules_.empty() && scripts_.empty(); }

void StaticModuleResolver::insert(std::string path, std::shared_ptr<const Module> module) {
    modules_[std::move(path)] = std::move(module);
}

bool StaticModuleResolver::contains(std::string_view path) const { return modules_.find(path) != modules_.end(); }

std::shared_ptr<const Module> StaticModuleResolver::resolve(std::string_view path) const {
    auto it = modules_.find(path);
    return it == modules_.end() ? nullptr : it->second;
}

// ---- Scope --------------------------------------------------------------------------------

void Scope::push(std::string name, Value value) { entries_.push_back(Entry{std::move(name), value.flatten(), false}); }

void Scope::push_constant(std::string name, Value value) {
    entries_.push_back(Entry{std::move(name), value.flatten(), true});
}

// Changes the newest entry of that name or adds a variable if there is none. Only that entry
// decides: after push x and then push_constant x, set returns false although the older x is not
// constant.
bool Scope::set(std::string_view name, Value value) {
    if (Entry* entry = find(name)) {
        if (entry->is_constant) return false;
        entry->value = value.flatten();
        return true;
    }
    push(std::string(name), std::move(value));
    return true;
}

// Searches from the back, so a later push of the same name hides the earlier entry.
const Value* Scope::get(std::string_view name) const {
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        if (it->name == name) return &it->value;
    }
    return nullptr;
}

Scope::Entry* Scope::find(std::string_view name) {
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        if (it->name == name) return &*it;
    }
    return nullptr;
}

// ---- Ast -----------------------------------------------------------------------------------

Ast::Ast() : program_(std::make_shared<detail::Program>()) {
    // A default Ast gets a complete empty program, main block and compiled code included, so
    // running it needs no special case.
    program_->main = program_->make<detail::BlockNode>(Position{1, 1});
    program_->main->expr_position = false;
    program_->main_code = detail::compile_body(program_->main, 0, {});
    program_->main_frame_size = program_->main_code->frame_size;
}

Ast::Ast(std::shared_ptr<detail::Program> program) : program_(std::move(program)) {}

const std::string& Ast::source() const { return program_->source; }
// Writes into the shared Program, so other holders of the same program see the new name as well.
void Ast::set_source(std::string source) { program_->source = std::move(source); }

std::vector<ScriptFunctionInfo> Ast::functions() const {
    std::vector<ScriptFunctionInfo> out;
    for (const detail::ScriptFunction* fn : program_->named) {
        out.push_back(ScriptFunctionInfo{fn->name, fn->params, fn->is_private});
    }
    return out;
}

// Private functions count here, so a true result does not mean that call_fn will accept the name.
bool Ast::has_function(std::string_view name, std::size_t arity) const {
    return program_->find(name, arity) != nullptr;
}

// ---- Engine --------------------------------------------------------------------------------

Engine::Engine() : state_(std::make_unique<detail::EngineState>()) {
    state_->print = [](std::string_view text) { quillon::log::info("quillon_rhai::print", "{}", text); };
    state_->debug = [](std::string_view text, std::string_view source, Position position) {
        quillon::log::debug("quillon_rhai::debug", "{} @ {}:{}:{}", text, source, position.line, position.column);
    };
}

Engine::~Engine() = default;
Engine::Engine(Engine&&) noexcept = default;
Engine& Engine::operator=(Engine&&) noexcept = default;

void Engine::register_global_module(std::shared_ptr<const Module> module) {
    state_->global_modules.push_back(std::move(module));
    state_->changed();
}

void Engine::register_static_module(std::string name, std::shared_ptr<const Module> module) {
    // A second module under the same name replaces the first.
    state_->static_modules[std::move(name)] = std::move(module);
    state_->changed();
}

void Engine::set_module_resolver(std::shared_ptr<const ModuleResolver> resolver) {
    // No changed() here, because the resolver contributes nothing to the function table.
    state_->resolver = std::move(resolver);
}

void Engine::register_native(NativeFunction fn) {
    state_->own->set_native_fn(std::move(fn));
    state_->changed();
}

void Engine::register_type_name(TypeKey key, std::string name) { state_->type_names[key] = std::move(name); }

// Read by compile(), so an Ast compiled earlier is not affected.
void Engine::disable_symbol(std::string symbol) { state_->disabled.insert(std::move(symbol)); }
void Engine::set_limits(const Limits& limits) { state_->limits = limits; }
const Limits& Engine::limits() const { return state_->limits; }
void Engine::set_fail_on_invalid_map_property(bool fail) { state_->fail_on_missing_property = fail; }
bool Engine::fail_on_invalid_map_property() const { return state_->fail_on_missing_property; }
void Engine::on_print(PrintHandler handler) { state_->print = std::move(handler); }
void Engine::on_debug(DebugHandler handler) { state_->debug = std::move(handler); }
void Engine::set_progress_hook(ProgressHook hook) { state_->progress = std::move(hook); }

quillon::Expected<Ast, ParseError> Engine::compile(std::string_view script, std::string source_name) const {
    detail::ParseSettings settings;
    settings.limits = state_->limits;
    settings.disabled = &state_->disabled;
    settings.compile = state_->compile;
    auto program = detail::parse_program(script, std::move(source_name), settings);
    if (!program) return quillon::unexpected(std::move(program).error());
    return Ast(std::move(program).value());
}

quillon::Expected<Value, EvalError> Engine::run(const Ast& ast, Scope* scope) {
    // Declaration order sets the cleanup order: record stores the count while interp exists,
    // interp then drops its values, and only after that does collect look for garbage.
    const detail::CollectAfterRun collect;
    detail::Interp interp(*this, *state_);
    const detail::RecordOperations record{interp, *state_};
    try {
        return interp.run_main(*ast.program(), scope, nullptr);
    } catch (EvalError& error) {
        // A script that ends through exit has succeeded, and the value given to exit becomes the
        // result.
        if (error.kind == ErrorKind::Exit) return std::move(error.value);
        return quillon::unexpected(std::move(error));
    }
}

quillon::Expected<Value, EvalError> Engine::eval(std::string_view script) {
    auto ast = compile(script);
    if (!ast) {
        EvalError error;
        error.kind = ErrorKind::Parsing;
        error.message = ast.error().message;
        error.position = ast.error().position;
        // No run takes place after a parse error, so the count is cleared here; otherwise it would
        // still show the previous run.
        state_->last_operations = 0;
        return quillon::unexpected(std::move(error));
    }
    return run(*ast);
}

quillon::Expected<Value, EvalError> Engine::call_fn(const Ast& ast, std::string_view name, std::vector<Value> args,
                                                    CallFnOptions options) {
    const detail::CollectAfterRun collect;
    const detail::Program& program = *ast.program();
    // Looked up before any statement runs, so an unknown or private function is reported without
    // side effects from the top level.
    const detail::ScriptFunction* fn = program.find(name, args.size());
    detail::Interp interp(*this, *state_);
    const detail::RecordOperations record{interp, *state_};
    if (fn == nullptr || fn->is_private) {
        std::string types;
        for (std::size_t i = 0; i < args.size(); ++i) types += (i > 0 ? ", " : "") + state_->type_name(args[i]);
        EvalError error;
        error.kind = ErrorKind::FunctionNotFound;
        error.message = fmt::format("Function not found: {} ({})", name, types);
        error.source = program.source;
        return quillon::unexpected(std::move(error));
    }
    // The top level runs in the same interpreter as the call that follows. An error other than
    // exit ends the whole call here.
    if (options.eval_ast) {
        try {
            interp.run_main(program, options.scope, nullptr);
        } catch (EvalError& error) {
            // `exit` at the top level ends the statements; the function is still called.
            if (error.kind != ErrorKind::Exit) return quillon::unexpected(std::move(error));
        }
    }
    try {
        return interp.call_script(fn, args.data(), args.size(), fn->position);
    } catch (EvalError& error) {
        if (error.kind == ErrorKind::Exit) return std::move(error.value);
        return quillon::unexpected(std::move(error));
    }
}

quillon::Expected<std::shared_ptr<Module>, EvalError> Engine::eval_as_module(const Ast& ast) {
    const detail::CollectAfterRun collect;
    const std::shared_ptr<detail::Program>& program = ast.program();
    detail::Interp interp(*this, *state_);
    const detail::RecordOperations record{interp, *state_};
    std::vector<Value> slots;
    try {
        interp.run_main(*program, nullptr, &slots);
    } catch (EvalError& error) {
        // Unlike in run(), exit gets no special treatment: it comes back as an error and no module
        // is made.
        return quillon::unexpected(std::move(error));
    }
    auto module = std::make_shared<Module>(program->source);
    for (const detail::Export& entry : program->exports) {
        // slots was filled by run_main with the top-level variables; an export whose slot lies
        // beyond its end is left out.
        if (entry.slot < slots.size()) module->set_var(entry.alias, slots[entry.slot]);
    }
    for (const detail::ScriptFunction* fn : program->named) {
        // The aliasing constructor points at one function but shares ownership of the whole
        // Program, so the function stays valid after the Ast is gone.
        if (!fn->is_private) module->set_script_fn(std::shared_ptr<const detail::ScriptFunction>(program, fn));
    }
    // Modules the script imported become sub-modules under their aliases.
    for (const auto& [alias, imported] : interp.imports()) module->set_sub_module(std::string(alias.view()), imported);
    return module;
}

std::uint64_t Engine::last_run_operations() const { return state_->last_operations; }

std::string Engine::type_name(const Value& value) const { return state_->type_name(value); }

// Producing the text can raise a script error, in which case the type name is returned instead. No
// RecordOperations guard is used, so last_run_operations() keeps the value of the last real run.
std::string Engine::to_display(const Value& value) {
    detail::Interp interp(*this, *state_);
    try {
        return interp.display(value);
    } catch (EvalError&) {
        return state_->type_name(value);
    }
}

std::string Engine::to_debug(const Value& value) {
    detail::Interp interp(*this, *state_);
    try {
        return interp.debug_text(value);
    } catch (EvalError&) {
        return state_->type_name(value);
    }
}

}  // namespace quillon_rhai
