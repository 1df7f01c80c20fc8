/*
 * Runs a parsed script by walking its node tree, or through run_code where a program or function
 * carries compiled code. run_main sets up the top-level frame and invoke sets up one per script
 * call; both take value slots from stack_, switch frame_ and put the old frame back on every exit.
 * Statements leave early through flow_ and flow_value_: a jump sets them, loops consume break and
 * continue, and invoke or run_main consumes return. A jump inside an expression also throws
 * JumpSignal, which the nearest statement list catches. Errors travel as EvalError exceptions, and
 * imports_ grows with imports and is cut back when a block or call ends.
 */
#include "interp.hpp"
#include "quillon_base/utf8.hpp"

#include "value_ops.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace quillon_rhai::detail {

// ---- ValueStack --------------------------------------------------------------------------

Value* ValueStack::push_chunk(std::size_t count) {
    // Most runs are short host calls: the first chunk is small, so that a call does not
    // pay for making and freeing a deep stack it never uses; deeper runs get big chunks.
    constexpr std::size_t FIRST_CHUNK = 256;
    constexpr std::size_t CHUNK = 4096;
    // The fill level of the chunk being left is saved here, because pop_chunk needs it to rebuild
    // top_. Slots left at its end are skipped, so one frame lies in one piece: with 250 of 256
    // slots used, a request for 10 goes to the next chunk and `used` keeps 250.
    if (!chunks_.empty()) {
        chunks_[current_].used = static_cast<std::size_t>(top_ - begin_);
        ++current_;
    }
    // Growth happens only past the last chunk. A request larger than the usual size gets a chunk
    // of exactly its own size: 5000 slots give a capacity of 5000, not 4096.
    if (current_ == chunks_.size()) {
        const std::size_t capacity = std::max(chunks_.empty() ? FIRST_CHUNK : CHUNK, count);
        chunks_.push_back(Chunk{std::make_unique<Value[]>(capacity), capacity, 0});
    } else if (chunks_[current_].capacity < count) {
        // A chunk kept from an earlier, deeper run may be too small for this frame. Nothing lives
        // in it at this point, so it can be replaced instead of adding another.
        chunks_[current_] = Chunk{std::make_unique<Value[]>(count), count, 0};
    }
    Chunk& chunk = chunks_[current_];
    begin_ = chunk.values.get();
    end_ = begin_ + chunk.capacity;
    top_ = begin_ + count;
    return begin_;
}

// Goes back to the previous chunk and restores its three pointers from the saved fill level. There
// must be a previous chunk, as current_ is decremented without a check. The chunk left behind is
// not freed, so a call that keeps crossing the boundary does not allocate each time.
void ValueStack::pop_chunk() {
    --current_;
    Chunk& chunk = chunks_[current_];
    begin_ = chunk.values.get();
    end_ = begin_ + chunk.capacity;
    top_ = begin_ + chunk.used;
}

namespace {

// Packs the argument types into one number for comparing with a CallCache: the count in the top
// four bits, then 15 bits per argument from the bottom up. Two arguments give 2 << 60, the first
// key at bit 0 and the second at bit 15. Four arguments fill the 60 lower bits, so callers must
// not pass more.
std::uint64_t signature_of(Value** args, std::size_t count) {
    std::uint64_t sig = static_cast<std::uint64_t>(count) << 60;
    for (std::size_t i = 0; i < count; ++i) sig |= static_cast<std::uint64_t>(args[i]->type_key() & 0x7FFF) << (15 * i);
    return sig;
}

// Accepts ASCII letters, digits and underscores with no digit in front: `a1` passes, `1a` and the
// empty string do not. A lone `_` is refused too.
bool is_identifier(std::string_view name) {
    if (name.empty()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !(digit && i > 0)) return false;
    }
    return name != "_";
}

}  // namespace

// ---- setup -------------------------------------------------------------------------------

Interp::Interp(Engine& engine, EngineState& state) : engine_(engine), state_(state) {
    // The function table must be rebuilt before the first lookup, since resolve_native reads it
    // through overloads() and compares caches with its generation.
    state_.prepare();
    const Limits& limits = state_.limits;
    update_operations_check();
    // Zero means no limit. Turning it into the largest number lets invoke make one comparison
    // without a special case.
    max_call_levels_ = limits.max_call_levels != 0 ? limits.max_call_levels : std::numeric_limits<std::uint64_t>::max();
    // The native stack grows down: deeper frames have smaller addresses.
    const auto base = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    // Without a configured limit the native stack may grow by 1 MiB from this frame. Scripts nest
    // native calls even without script calls, for example in long operator chains, so counting
    // call levels would not be enough.
    const std::uint64_t budget = limits.max_native_stack != 0 ? limits.max_native_stack : (1u << 20);
    // If the budget is larger than the address itself the subtraction would wrap to a huge limit,
    // so the limit becomes 0 instead.
    stack_limit_ = base > budget ? base - budget : 0;
}

// Returns a reference, so the case without a running program needs an empty string that outlives
// the call; hence the static.
const std::string& Interp::current_source() const {
    static const std::string none;
    return frame_.program != nullptr ? frame_.program->source : none;
}

// Throws and does not return; callers rely on this and go on without a return or break after it.
// The source comes from frame_, so it must be called while the frame of the failing script is
// still current.
void Interp::fail(ErrorKind kind, std::string message, Position position) {
    EvalError error;
    error.kind = kind;
    error.message = std::move(message);
    error.position = position;
    error.source = current_source();
    throw error;
}

// Builds the message from the argument types, as in `Function not found: f (a, b)` with the type
// names in place of a and b. The pointers in args must be filled in for all `count` entries.
void Interp::fail_not_found(std::string_view name, Value** args, std::size_t count, Position position) {
    std::string types;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) types += ", ";
        types += type_name(*args[i]);
    }
    fail(ErrorKind::FunctionNotFound, fmt::format("Function not found: {} ({})", name, types), position);
}

// For slots already known to be shared; read_local is the variant that tests this first. A cell
// borrowed by a running method call must not be read, as the method may be halfway through
// changing it.
Value Interp::read_shared(const Value& slot, Position position) {
    if (slot.shared_borrows() != 0) {
        fail(ErrorKind::DataRace, "Data race: a captured variable is in use by a method call", position);
    }
    return slot.flatten_ref();
}

// check_operations takes a callable that yields the position, so a caller that already has one
// wraps it here.
void Interp::on_operations(Position position) {
    check_operations([position] { return position; });
}

void Interp::fail_too_many_operations(Position position) {
    fail(ErrorKind::TooManyOperations, "Too many operations", position);
}

// Ends the script by an exception that carries the value along with it, so the value reaches
// whoever catches the error without passing through flow_value_.
void Interp::terminate(Value value, Position position) {
    EvalError error;
    error.kind = ErrorKind::Terminated;
    error.message = "Script terminated";
    error.value = std::move(value);
    error.position = position;
    error.source = current_source();
    throw error;
}

void Interp::stack_overflow(Position position) { fail(ErrorKind::StackOverflow, "Stack overflow", position); }

// ---- limits ------------------------------------------------------------------------------

void Interp::check_size(const Value& value, Position position) {
    // Values that are not objects, and objects of other types, have no size to limit, so this
    // leaves before the cost of data_size.
    if (!value.is_object()) return;
    const Type type = value.type();
    if (type != Type::String && type != Type::Array && type != Type::Map && type != Type::FnPtr) return;
    const Limits& limits = state_.limits;
    const DataSize size = value.data_size();
    // A limit of 0 switches the check off, and a size equal to the limit still passes: with a
    // limit of 100, size 100 is accepted and 101 fails. The array and map checks work the same
    // way.
    if (limits.max_string_size != 0 && size.strings > limits.max_string_size) {
        fail(ErrorKind::DataTooLarge, "Length of string exceeds the maximum limit", position);
    }
    if (limits.max_array_size != 0 && size.arrays > limits.max_array_size) {
        fail(ErrorKind::DataTooLarge, "Size of array exceeds the maximum limit", position);
    }
    if (limits.max_map_size != 0 && size.maps > limits.max_map_size) {
        fail(ErrorKind::DataTooLarge, "Size of object map exceeds the maximum limit", position);
    }
    // Depth is the exception to the rule that 0 means unlimited: it falls back to 128, so nesting
    // has a bound in every configuration.
    const std::uint64_t max_depth = limits.max_data_depth != 0 ? limits.max_data_depth : 128;
    if (size.depth > max_depth) {
        fail(ErrorKind::DataTooLarge, "Nesting of arrays and object maps exceeds the maximum limit", position);
    }
}

// Takes a size rather than a value, so a caller can ask before it builds the string. Even with the
// limit set to 0, a size above 2^40 bytes is refused.
void Interp::ensure_string_size(std::uint64_t bytes, Position position) {
    const std::uint64_t max = state_.limits.max_string_size;
    if ((max != 0 && bytes > max) || bytes > (std::uint64_t{1} << 40)) {
        fail(ErrorKind::DataTooLarge, "Length of string exceeds the maximum limit", position);
    }
}

// The counterpart for element counts, with a fixed ceiling of 2^36 that holds when no limit is
// set.
void Interp::ensure_array_size(std::uint64_t count, Position position) {
    const std::uint64_t max = state_.limits.max_array_size;
    if ((max != 0 && count > max) || count > (std::uint64_t{1} << 36)) {
        fail(ErrorKind::DataTooLarge, "Size of array exceeds the maximum limit", position);
    }
}

// The counterpart for map entries, with a fixed ceiling of 2^32.
void Interp::ensure_map_size(std::uint64_t count, Position position) {
    const std::uint64_t max = state_.limits.max_map_size;
    if ((max != 0 && count > max) || count > (std::uint64_t{1} << 32)) {
        fail(ErrorKind::DataTooLarge, "Size of object map exceeds the maximum limit", position);
    }
}

// ---- entry points --------------------------------------------------------------------------

Value Interp::run_main(const Program& program, Scope* scope, std::vector<Value>* keep) {
    // The scope is kept in a member because read_scope_var and eval_assign look up host variables
    // there while the script runs.
    scope_ = scope;
    const std::size_t count = program.main_frame_size;
    Value* slots = stack_.push(count);
    SlotsGuard guard{stack_, slots, count};
    // `restore` is declared after `guard` and so is destroyed first: frame_ points at the old
    // frame again before the slots are given up. Both also run when the script throws.
    const Frame saved = frame_;
    frame_ = Frame{slots, nullptr, &program, nullptr};
    struct Restore {
        Interp& interp;
        Frame frame;
        ~Restore() { interp.frame_ = frame; }
    } restore{*this, saved};
    Value result = program.main_code ? run_code(*program.main_code) : eval_statements(program.main);
    // A `return` at top level stops the statement list and leaves its value in flow_value_. It
    // becomes the result, and flow_ must be reset or the next run on this object would stop at its
    // first statement.
    if (flow_ == Flow::Ret) {
        result = std::move(flow_value_);
        flow_ = Flow::Normal;
    }
    // Top-level variables are written back to the host's scope after a run that ended without an
    // error; an exception skips this step. A name already in the scope is updated in place
    // together with its constant flag, other names are added. flatten() stores the plain content,
    // so the scope does not hold a cell shared with a closure.
    if (scope != nullptr) {
        for (const TopLevelVar& var : program.top_level_vars) {
            Value value = slots[var.slot].flatten();
            if (Scope::Entry* entry = scope->find(var.name)) {
                entry->value = std::move(value);
                entry->is_constant = var.is_const;
            } else if (var.is_const) {
                scope->push_constant(var.name, std::move(value));
            } else {
                scope->push(var.name, std::move(value));
            }
        }
    }
    // Gives the caller the final content of the whole top-level frame, in slot order, so that
    // index i of the vector is slot i.
    if (keep != nullptr) {
        keep->clear();
        for (std::size_t i = 0; i < count; ++i) keep->push_back(slots[i].flatten());
    }
    return result;
}

// Runs a script function whose slots the caller has already filled with arguments and captures.
// The slots stay the caller's to release. A `return` inside the function is turned into a plain
// result here, so flow_ is back to normal for the calling script.
Value Interp::invoke(const ScriptFunction* fn, Value* slots, Position position, Value* this_ptr) {
    check_native_stack(position);
    // With a limit of 64, calls at levels 0 to 63 are let in and the next nested one fails. This
    // runs before `restore` exists, so a refused call does not lower a level it never raised.
    if (call_levels() >= max_call_levels_) stack_overflow(position);
    // Undoes what the call changed, on return and on error alike: the caller's frame, the level
    // count, and imports the function made beyond those present at entry.
    struct Restore {
        Interp& interp;
        Frame frame;
        std::size_t imports;
        ~Restore() {
            interp.frame_ = frame;
            --interp.call_levels_;
            if (interp.imports_.size() > imports) {
                interp.imports_.erase(interp.imports_.begin() + static_cast<std::ptrdiff_t>(imports),
                                      interp.imports_.end());
            }
        }
    } restore{*this, frame_, imports_.size()};
    frame_ = Frame{slots, this_ptr, fn->program, fn};
    ++call_levels_;
    try {
        // The tree evaluator is the fallback for functions without compiled code; in that case the
        // body has to be a BlockNode.
        Value result = fn->code ? run_code(*fn->code) : eval_statements(static_cast<const BlockNode*>(fn->body));
        if (flow_ == Flow::Ret) {
            result = std::move(flow_value_);
            flow_ = Flow::Normal;
        }
        return result;
    } catch (EvalError& error) {
        // `position` is the call site, in the caller's script; a call from the host has no
        // caller, and then `position` is the function's definition.
        const Program* at = restore.frame.program != nullptr ? restore.frame.program : fn->program;
        // Each call adds its entry while the exception passes through, so call_stack lists the
        // innermost call first. For a failure in g, called by f, the entry for g comes before the
        // one for f.
        error.call_stack.push_back(CallFrame{fn->name, at->source, position});
        throw;
    }
}

// Used where the arguments are already values. They are flattened into the new frame, so assigning
// to a parameter does not change a shared variable of the caller. Arguments beyond the frame size
// are dropped, so matching the count to the arity is up to the caller.
Value Interp::call_script(const ScriptFunction* fn, Value* args, std::size_t count, Position position,
                          Value* this_ptr) {
    const std::size_t size = fn->frame_size;
    Value* slots = stack_.push(size);
    SlotsGuard guard{stack_, slots, size};
    for (std::size_t i = 0; i < count && i < size; ++i) slots[i] = args[i].flatten();
    return invoke(fn, slots, position, this_ptr);
}

// Curried values come first, then the call's own arguments: a pointer with one curried value
// called with two arguments looks for three parameters. A script function is tried first, and a
// native one is looked up if there is none or its arity differs.
Value Interp::call_fn_ptr(const FnPtr& fp, Value* args, std::size_t count, Position position, Value* this_ptr) {
    const std::vector<Value>& curry = fp.curry();
    const std::size_t total = curry.size() + count;
    const ScriptFunction* fn = fp.function().get();
    // A pointer made from a name alone is bound at the time of the call, against the running
    // program and with the total argument count. This is how one name can stand for several
    // overloads.
    if (fn == nullptr && frame_.program != nullptr) fn = frame_.program->find(fp.name().view(), total);
    if (fn != nullptr && fn->arity == total) {
        const std::size_t size = fn->frame_size;
        Value* slots = stack_.push(size);
        SlotsGuard guard{stack_, slots, size};
        std::size_t at = 0;
        for (const Value& v : curry) slots[at++] = v.flatten();
        for (std::size_t i = 0; i < count; ++i) slots[at++] = args[i].flatten();
        // Captures are copied without flatten(), unlike the arguments: the function must receive
        // the shared cell itself, or its writes would not reach the captured variable. They lie
        // directly after the ordinary slots, so with num_slots 3 the first two captures go to
        // slots 3 and 4.
        const std::vector<Value>& captures = fp.captures();
        for (std::size_t k = 0; k < captures.size() && k < fn->num_captures; ++k)
            slots[fn->num_slots + k] = captures[k];
        return invoke(fn, slots, position, this_ptr);
    }
    // Natives calling back into natives pass no script call (which checks the stack itself).
    check_native_stack(position);
    // Natives take an array of pointers to values. The pointers lead to the local copies in `all`,
    // so a native that replaces its first argument does so in the copy, and `all` must outlive the
    // call.
    SmallValues all(total);
    ArgPointers pointers(total);
    for (std::size_t i = 0; i < curry.size(); ++i) all[i] = curry[i];
    for (std::size_t i = 0; i < count; ++i) all[curry.size() + i] = args[i].flatten();
    for (std::size_t i = 0; i < total; ++i) pointers[i] = &all[i];
    // No cache is passed, because a function pointer has no call site of its own that could own
    // one.
    const NativeFunction* native = resolve_native(fp.name().view(), pointers.data(), total, nullptr);
    if (native == nullptr) fail_not_found(fp.name().view(), pointers.data(), total, position);
    return call_native(native, fp.name().view(), pointers.data(), total, position);
}

// Lookup by name and call in one step, for operations that the language expresses as a function,
// such as `contains` for the `in` operator. A null cache is allowed and means a full lookup.
Value Interp::call_global(std::string_view name, Value** args, std::size_t count, Position position, CallCache* cache) {
    const NativeFunction* native = resolve_native(name, args, count, cache);
    if (native == nullptr) fail_not_found(name, args, count, position);
    return call_native(native, name, args, count, position);
}

// Finds the native function for a name and the actual argument types, or null if none fits. The
// caller reports the error, since it knows the name to show. The answer is remembered in the call
// site's cache.
const NativeFunction* Interp::resolve_native(std::string_view name, Value** args, std::size_t count, CallCache* cache) {
    std::uint64_t sig = 0;
    if (cache != nullptr && count <= 4) {
        sig = signature_of(args, count);
        // Both parts must match: the generation changes when the function table does, and the
        // signature covers the argument types of this call. A remembered null is returned as well,
        // so a repeated miss does not search again.
        if (cache->generation == state_.generation && cache->signature == sig) return cache->function;
    }
    const NativeFunction* found = nullptr;
    if (const auto* list = state_.overloads(name)) {
        // The overload naming the most argument types exactly wins; ties go to the first.
        std::size_t best_any = count + 1;
        SmallTypes types(count);
        for (std::size_t i = 0; i < count; ++i) types[i] = args[i]->type_key();
        for (const NativeFunction* fn : *list) {
            if (fn->params.size() != count) continue;
            // `any` counts the parameters matched only as any type, so fewer is better. For two
            // integers, (int, any) scores 1 and (int, int) scores 0 and wins. Starting at count +
            // 1 lets an overload made up entirely of any-type parameters, scoring `count`, still
            // be chosen.
            const std::size_t any = matching_any_count(fn->params.data(), types.data(), count);
            if (any < best_any) {
                found = fn;
                best_any = any;
                // Nothing can score lower than 0, and a later tie would lose anyway.
                if (any == 0) break;
            }
        }
    }
    // Calls with more than four arguments are not cached, because their types do not fit into one
    // signature.
    if (cache != nullptr && count <= 4) *cache = CallCache{state_.generation, sig, found};
    return found;
}

// Common path for native functions: it runs the function, completes the position of an error, then
// charges for the work and checks sizes. The name is the one used at the call, passed along for
// the context.
Value Interp::call_native(const NativeFunction* fn, std::string_view name, Value** args, std::size_t count,
                          Position position) {
    NativeCallContext context(this, name, position);
    const Position saved = current_position_;
    current_position_ = position;
    Value result;
    try {
        result = fn->invoke(context, args, fn->state.get());
    } catch (EvalError& error) {
        // Only an error without a position gets the call's own. One that arose deeper, for example
        // in a script function called back by the native, already carries a more exact place.
        if (error.position.is_none()) {
            error.position = position;
            if (error.source.empty()) error.source = current_source();
        }
        throw;
    }
    current_position_ = saved;
    // Functions of constant cost are covered by the ordinary count of operations. The others also
    // pay by the size of their data, which otherwise would let a short script do a lot of work in
    // few operations.
    if (fn->cost != NativeFunction::Cost::Constant) charge_bulk(*fn, args, count, position);
    // A function that changes its first argument may have made it larger without returning it, so
    // the argument is checked in addition to the result.
    if (fn->mutates_first && count > 0) check_size(*args[0], position);
    check_size(result, position);
    return result;
}

// Adds up the sizes of at most the first two arguments: elements for arrays, entries for maps,
// bytes for strings. Other types count as 0. One operation is charged per 16 units, so a total of
// 15 costs nothing extra.
void Interp::charge_bulk(const NativeFunction& fn, Value** args, std::size_t count, Position position) {
    std::uint64_t elements = 0;
    // Where the cost depends on what is added, the first argument is the container being extended
    // and its present size must not count. Otherwise adding one item to a long array would be
    // charged for the whole array.
    const std::size_t first = fn.cost == NativeFunction::Cost::Added ? 1 : 0;
    for (std::size_t i = first; i < count && i < 2; ++i) {
        const Value& arg = args[i]->flatten_ref();
        if (arg.is_array())
            elements += arg.as_array().size();
        else if (arg.is_map())
            elements += arg.as_map().size();
        else if (arg.is_string())
            elements += arg.as_string().size();
    }
    // `log` is the smallest number of at least 1 with 2^log not below the element count. For 1000
    // elements it is 10, which makes 10000 units and a charge of 625 operations.
    if (fn.cost == NativeFunction::Cost::NLogN) {
        std::uint64_t log = 1;
        while ((std::uint64_t{1} << log) < elements) ++log;
        elements *= log;
    }
    charge_operations(elements / 16, position);
}

// ---- variables -----------------------------------------------------------------------------

Value Interp::read_local(const Value& slot, Position position) {
    if (slot.is_shared()) {
        if (slot.shared_borrows() != 0) {
            fail(ErrorKind::DataRace, "Data race: a captured variable is in use by a method call", position);
        }
        return slot.flatten_ref();
    }
    return slot;
}

// Returns a reference into the cell, so a write through it is seen by the frame and by the
// closures that share the cell. The borrow check comes first, since the write would change the
// value under a running method.
Value& Interp::writable_cell(Value& cell, Position position) {
    if (cell.shared_borrows() != 0) {
        fail(ErrorKind::DataRace, "Data race: a captured variable is in use by a method call", position);
    }
    return cell.flatten_mut();
}

Value Interp::fn_ptr_to(const ScriptFunction* fn) const {
    FnPtr fp(fn->interned_name);
    // The shared pointer is built from the program's ownership but points at the function inside
    // it. Holding the pointer thus keeps the whole program alive. It requires that the program
    // itself is owned by a shared_ptr, or shared_from_this throws.
    fp.set_function(std::shared_ptr<const ScriptFunction>(fn->program->shared_from_this(), fn));
    return Value(std::move(fp));
}

// Resolves a name that is not a local slot. The host's scope comes first, but only for top-level
// code: functions do not see it. If that gives nothing and the name belongs to a function, the
// result is a pointer to it, bound directly where a fallback is known and by name otherwise.
Value Interp::read_scope_var(const ScopeVarNode* node) {
    if (!node->in_function && scope_ != nullptr) {
        if (Scope::Entry* entry = scope_->find(node->name.view())) return entry->value.flatten();
    }
    if (node->names_function) {
        if (node->fallback != nullptr) return fn_ptr_to(node->fallback);
        return Value(FnPtr(node->name));
    }
    fail(ErrorKind::VariableNotFound, fmt::format("Variable not found: {}", node->name.view()), node->position);
}

// The path must have at least one part. The first part is searched among imports and then static
// modules, the rest among sub-modules. The result is a borrowed pointer, valid while the import
// entry or the engine's static module stays in place.
const Module* Interp::find_module(const std::vector<ImmutableString>& path, Position position) {
    const std::string_view first = path.front().view();
    const Module* module = nullptr;
    // Going backwards makes the latest import of a name hide earlier ones, including those of
    // outer blocks.
    for (std::size_t i = imports_.size(); i-- > 0;) {
        if (imports_[i].first.view() == first) {
            module = imports_[i].second.get();
            break;
        }
    }
    if (module == nullptr) {
        auto it = state_.static_modules.find(first);
        if (it != state_.static_modules.end()) module = it->second.get();
    }
    if (module == nullptr) fail(ErrorKind::ModuleNotFound, fmt::format("Module not found: {}", first), position);
    for (std::size_t i = 1; i < path.size(); ++i) {
        const Module* sub = module->sub_module(path[i].view());
        if (sub == nullptr) {
            std::string name;
            // The message names the path up to and including the part that was missing: for
            // a::b::c with no b inside a, it says a::b.
            for (std::size_t j = 0; j <= i; ++j) name += (j > 0 ? "::" : "") + std::string(path[j].view());
            fail(ErrorKind::ModuleNotFound, fmt::format("Module not found: {}", name), position);
        }
        module = sub;
    }
    return module;
}

// ---- the dispatcher --------------------------------------------------------------------------

Value Interp::eval_let(const LetNode* let) {
    Value value = let->init != nullptr ? eval(let->init) : Value();
    // Functions cannot reach the top-level frame, so a constant they may read as global::NAME is
    // copied to globals_, where read_global_const finds it.
    if (let->global_const) globals_.emplace_back(let->name, value);
    // The slot itself is overwritten, without going through writable_local. If it held a cell
    // shared with a closure, the closure keeps the old cell and this `let` starts a new variable.
    frame_.slots[let->slot] = std::move(value);
    return Value();
}

// Second stage of the dispatch: expressions and jumps are handled here, blocks and loops go on to
// eval_block_like.
Value Interp::eval_other(const Node* node) {
    // Chains of `&&`, `||`, `??` and `in` nest as deeply as they are long.
    check_native_stack(node->position);
    switch (node->kind) {
        case NK::AndOp:
        case NK::OrOp: return eval_and_or(static_cast<const BinaryNode*>(node));
        case NK::Coalesce: {
            const auto* n = static_cast<const BinaryNode*>(node);
            Value lhs = eval(n->lhs);
            // The right side is evaluated only when the left one is unit. Values such as false or
            // 0 are kept.
            if (!lhs.is_unit()) return lhs;
            return eval(n->rhs);
        }
        case NK::InOp: return eval_in(static_cast<const BinaryNode*>(node));
        case NK::RangeExpr: return eval_range(static_cast<const RangeNode*>(node));
        case NK::InterpString: return eval_interp_string(static_cast<const InterpStringNode*>(node));
        case NK::ArrayLit: return eval_array_literal(static_cast<const ArrayLitNode*>(node));
        case NK::MapLit: return eval_map_literal(static_cast<const MapLitNode*>(node));
        case NK::ScopeVar: return read_scope_var(static_cast<const ScopeVarNode*>(node));
        case NK::GlobalConst: return read_global_const(static_cast<const GlobalConstNode*>(node));
        case NK::ModuleVar: return read_module_var(static_cast<const ModuleVarNode*>(node));
        case NK::ThisRef:
            if (frame_.this_ptr == nullptr) fail(ErrorKind::UnboundThis, "'this' is not bound", node->position);
            return frame_.this_ptr->flatten();
        case NK::FnRef: return fn_ptr_to(static_cast<const FnRefNode*>(node)->function);
        case NK::QualifiedCall: return eval_qualified_call(static_cast<const QualifiedCallNode*>(node));
        case NK::Closure: return eval_closure(static_cast<const ClosureNode*>(node));
        case NK::KeywordCall: return eval_keyword(static_cast<const KeywordCallNode*>(node));
        case NK::ReturnStmt:
        case NK::BreakStmt:
        case NK::ContinueStmt: return eval_jump(static_cast<const JumpNode*>(node));
        // eval_throw leaves by exception, so control does not run on into the import case.
        case NK::ThrowStmt: eval_throw(static_cast<const JumpNode*>(node));
        case NK::ImportStmt: return eval_import(static_cast<const ImportNode*>(node));
        default: return eval_block_like(node);
    }
}

Value Interp::eval_and_or(const BinaryNode* node) {
    const bool is_and = node->kind == NK::AndOp;
    const auto expect_bool = [&](const Value& operand) {
        if (!operand.is_bool()) {
            fail(ErrorKind::MismatchedType, fmt::format("{} operator expects boolean operands", is_and ? "&&" : "||"),
                 node->position);
        }
    };
    const Value lhs = eval(node->lhs);
    expect_bool(lhs);
    // One test serves both operators. `false && x` gives false != true and `true || x` gives true
    // != false, so both return the left value without evaluating x. In the other two cases the
    // right side decides the result.
    if (lhs.as_bool() != is_and) return lhs;
    Value rhs = eval(node->rhs);
    expect_bool(rhs);
    return rhs;
}

Value Interp::eval_range(const RangeNode* node) {
    Value start = eval(node->start);
    Value end = eval(node->end);
    if (!start.is_int() || !end.is_int()) {
        // Operands of the wrong type are reported as a missing function for the range operator, so
        // the message shows both types. Both sides have been evaluated by then.
        Value* args[] = {&start, &end};
        fail_not_found(node->inclusive ? "..=" : "..", args, 2, node->position);
    }
    return Value::range(start.as_int(), end.as_int(), node->inclusive);
}

Value Interp::eval_array_literal(const ArrayLitNode* node) {
    Array array;
    array.reserve(node->items.size());
    for (const Node* item : node->items) array.push(eval(item));
    Value out(std::move(array));
    // The size is checked once after all items are in place, because nested arrays and maps count
    // along with the literal's own items.
    check_size(out, node->position);
    return out;
}

Value Interp::eval_map_literal(const MapLitNode* node) {
    Map map;
    for (const auto& [key, item] : node->entries) map.set(key, eval(item));
    Value out(std::move(map));
    check_size(out, node->position);
    return out;
}

// Searches from the newest entry back, so when a name was stored more than once the latest value
// is returned.
Value Interp::read_global_const(const GlobalConstNode* node) {
    for (std::size_t i = globals_.size(); i-- > 0;) {
        if (globals_[i].first == node->name) return globals_[i].second;
    }
    fail(ErrorKind::VariableNotFound, fmt::format("Variable not found: global::{}", node->name.view()), node->position);
}

Value Interp::read_module_var(const ModuleVarNode* node) {
    const Module* module = find_module(node->path, node->position);
    if (const Value* value = module->var(node->name.view())) return *value;
    std::string path;
    for (const ImmutableString& part : node->path) path += std::string(part.view()) + "::";
    fail(ErrorKind::VariableNotFound, fmt::format("Variable not found: {}{}", path, node->name.view()), node->position);
}

Value Interp::eval_jump(const JumpNode* node) {
    if (node->kind == NK::ContinueStmt) {
        flow_ = Flow::Cont;
    } else {
        // The value is evaluated before flow_ is set. With flow_ already set, statement lists run
        // while computing the value would stop after their first statement.
        Value value = node->value != nullptr ? eval(node->value) : Value();
        flow_value_ = std::move(value);
        flow_ = node->kind == NK::ReturnStmt ? Flow::Ret : Flow::Brk;
    }
    // Inside an expression (`x ?? break`) the jump leaves the expression at once.
    if (node->expr_position) throw JumpSignal{};
    return Value();
}

// A thrown string becomes the message as it is, unit gives a general text, and other values are
// appended in displayed form. The value itself is kept in the error as well, because a script's
// catch block receives it unchanged through error_value.
void Interp::eval_throw(const JumpNode* node) {
    Value value = node->value != nullptr ? eval(node->value) : Value();
    EvalError error;
    error.kind = ErrorKind::Runtime;
    error.message = value.is_unit()     ? std::string("Runtime error")
                    : value.is_string() ? std::string(value.as_string())
                                        : "Runtime error: " + display(value);
    error.value = std::move(value);
    error.position = node->position;
    error.source = current_source();
    throw error;
}

// Handles the nodes that contain statements. Loops have consumed their own break and continue by
// the time they return, but a block or an `if` can still have any jump pending.
Value Interp::eval_block_like(const Node* node) {
    Value result;
    switch (node->kind) {
        case NK::Block: result = eval_block(static_cast<const BlockNode*>(node)); break;
        case NK::IfExpr: result = eval_if(static_cast<const IfNode*>(node)); break;
        case NK::SwitchExpr: result = eval_switch(static_cast<const SwitchNode*>(node)); break;
        case NK::WhileLoop: result = eval_while(static_cast<const WhileNode*>(node)); break;
        case NK::DoLoop: result = eval_do(static_cast<const DoNode*>(node)); break;
        case NK::ForLoop: result = eval_for(static_cast<const ForNode*>(node)); break;
        case NK::TryCatch: result = eval_try(static_cast<const TryNode*>(node)); break;
        default: fail(ErrorKind::Runtime, "Unknown node", node->position);
    }
    // A pending jump leaves an expression position as a JumpSignal.
    if (flow_ != Flow::Normal && node->expr_position) throw JumpSignal{};
    return result;
}

// The value of a block is that of its last statement. The list stops as soon as a jump is pending
// and leaves flow_ set, so the enclosing loop or call can act on it.
Value Interp::eval_statements(const BlockNode* block) {
    Value last;
    try {
        for (const Node* statement : block->statements) {
            last = eval(statement);
            if (flow_ != Flow::Normal) break;
        }
    } catch (const JumpSignal&) {
        // A jump left an expression: the statement it was in has no value.
        last = Value();
    }
    return last;
}

Value Interp::eval_block(const BlockNode* block) {
    const std::size_t imports = imports_.size();
    Value last = eval_statements(block);
    // Clearing the slots releases the block's values at its end and lets the next pass start
    // afresh. A closure that captured one of them holds its own reference to the cell and is not
    // affected. An error skips this cleanup, and eval_try or invoke then removes leftover imports.
    for (std::uint32_t i = block->slot_begin; i < block->slot_end; ++i) frame_.slots[i] = Value();
    if (block->has_imports && imports_.size() > imports) {
        imports_.erase(imports_.begin() + static_cast<std::ptrdiff_t>(imports), imports_.end());
    }
    return last;
}

// ---- control flow ------------------------------------------------------------------------------

bool Interp::eval_condition(const Node* node) {
    if (node->kind == NK::Binary) {
        // Comparisons of integers are decided without making a value.
        const auto* binary = static_cast<const BinaryNode*>(node);
        // The shortcut relies on the order of the Op enumeration: the comparison operators must
        // stand at Eq or after it, since int_compare receives whatever passes this test.
        if (binary->op >= Op::Eq) {
            const Value* b = leaf(binary->rhs);
            const Value* a = b != nullptr ? leaf(binary->lhs) : nullptr;
            if (a != nullptr && a->is_int() && b->is_int()) {
                // The shortcut bypasses eval, so the two operands and the comparison are counted
                // by hand. Otherwise a loop over such a condition would reach the operation limit
                // later than its work warrants.
                operations_ += 2;  // the leaves
                count_operation(node->position);
                return int_compare(binary->op, a->as_int(), b->as_int());
            }
        }
    }
    const Value condition = eval(node);
    if (!condition.is_bool()) [[unlikely]] {
        fail(ErrorKind::MismatchedType, fmt::format("Data type incorrect: {} (expecting bool)", type_name(condition)),
             node->position);
    }
    return condition.as_bool();
}

Value Interp::eval_if(const IfNode* node) {
    const Node* branch = eval_condition(node->condition) ? node->then_branch : node->else_branch;
    return branch != nullptr ? eval(branch) : Value();
}

// The variant of eval_block for loop bodies, which have no use for the last statement's value. A
// JumpSignal needs no action, as flow_ already says what loop_body has to do. Slots and imports
// are cleared after each pass.
void Interp::run_body(const BlockNode* block) {
    const std::size_t imports = imports_.size();
    try {
        for (const Node* statement : block->statements) {
            exec(statement);
            if (flow_ != Flow::Normal) break;
        }
    } catch (const JumpSignal&) {}
    for (std::uint32_t i = block->slot_begin; i < block->slot_end; ++i) frame_.slots[i] = Value();
    if (block->has_imports && imports_.size() > imports) {
        imports_.erase(imports_.begin() + static_cast<std::ptrdiff_t>(imports), imports_.end());
    }
}

// Assignment as a statement, with a quick path for local variables. Other targets go through
// eval_assign.
void Interp::exec_assign(const AssignNode* node) {
    if (node->target->kind != NK::Local) {
        eval_assign(node);
        return;
    }
    Value computed;
    // A simple operand is used where it lies, without copying it first; null means the value has
    // to be computed.
    const Value* value = peek_leaf(node->value);
    if (value == nullptr) {
        computed = eval(node->value);
        value = &computed;
    }
    // The target is found after the value: evaluating it may have made the variable shared.
    Value& target = writable_local(static_cast<const LocalNode*>(node->target)->slot, node->position);
    if (node->kind == NK::Assign) {
        // Only the value computed here may be moved from. Otherwise `value` points at a variable
        // or constant that must keep its content, as in `a = b`.
        target = value == &computed ? std::move(computed) : *value;
    } else if (target.is_int() && value->is_int()) [[likely]] {
        target = int_binary(node->op, target.as_int(), value->as_int(), node->position);
    } else {
        op_assign(target, node->op, *value, node->position, &node->cache);
    }
}

// Runs one pass and tells the loop whether to go on. `continue` is cleared and counts as going on.
// `break` ends the loop and hands its value to *result. `return` also ends the loop but leaves
// flow_ and flow_value_ untouched for the enclosing call.
bool Interp::loop_body(const BlockNode* body, Value* result) {
    run_body(body);
    if (flow_ == Flow::Normal) [[likely]]
        return true;
    switch (flow_) {
        case Flow::Normal: return true;
        case Flow::Cont: flow_ = Flow::Normal; return true;
        case Flow::Brk:
            flow_ = Flow::Normal;
            *result = std::move(flow_value_);
            flow_value_ = Value();
            return false;
        case Flow::Ret: return false;
    }
    return false;
}

Value Interp::eval_while(const WhileNode* node) {
    Value result;
    while (true) {
        // Counting each pass, even with an empty body, means an endless loop still runs into the
        // operation limit.
        count_operation(node->position);
        // A missing condition means a loop that ends only by a jump or an error. The result is
        // unit unless `break` supplies a value.
        if (node->condition != nullptr) {
            if (!eval_condition(node->condition)) break;
        }
        if (!loop_body(static_cast<const BlockNode*>(node->body), &result)) break;
    }
    return result;
}

Value Interp::eval_do(const DoNode* node) {
    Value result;
    while (true) {
        count_operation(node->position);
        if (!loop_body(static_cast<const BlockNode*>(node->body), &result)) break;
        // `until` is the condition value that ends the loop: true for a loop that runs until
        // something holds, false for one that runs while it holds. After `continue` the condition
        // is evaluated as well, because loop_body returns true for it.
        if (eval_condition(node->condition) == node->until) break;
    }
    return result;
}

Value Interp::eval_for(const ForNode* node) {
    Value result;
    Value* const slots = frame_.slots;
    const std::uint32_t var = node->var_slot;
    const std::int32_t counter = node->counter_slot;
    // A destructor does the clearing because the loop can also be left by an exception.
    struct ClearVars {
        Value* slots;
        std::uint32_t var;
        std::int32_t counter;
        ~ClearVars() {
            slots[var] = Value();
            if (counter >= 0) slots[counter] = Value();
        }
    } clear{slots, var, counter};
    std::int64_t index = 0;
    // The loop variable is one variable: a closure that captured it sees the later values.
    auto step = [&](Value item) {
        count_operation(node->position);
        writable_local(var, node->position) = std::move(item);
        if (counter >= 0) writable_local(static_cast<std::uint32_t>(counter), node->position) = Value(index);
        ++index;
        return loop_body(static_cast<const BlockNode*>(node->body), &result);
    };
    auto int_range = [&](std::int64_t start, std::int64_t end, bool inclusive) {
        if (inclusive) {
            if (start > end) return;
        } else {
            if (start >= end) return;
            // An exclusive range is turned into an inclusive one: 0..3 becomes 0 to 2. The test
            // above has shown start < end, so the decrement cannot overflow.
            --end;
        }
        const auto* body = static_cast<const BlockNode*>(node->body);
        // The end is compared after the body and before the increment. A range that ends at the
        // largest integer therefore stops there instead of overflowing `i`.
        for (std::int64_t i = start;; ++i) {
            count_operation(node->position);
            writable_local(var, node->position) = Value(i);
            if (counter >= 0) {
                // The counter is the distance from the start: for start -5 and i -3 it is 2. The
                // subtraction is done unsigned because a range from far below zero to far above it
                // would overflow a signed one.
                writable_local(static_cast<std::uint32_t>(counter), node->position) =
                    Value(static_cast<std::int64_t>(static_cast<std::uint64_t>(i) - static_cast<std::uint64_t>(start)));
            }
            if (!loop_body(body, &result) || i == end) return;
        }
    };
    // A range written in the loop header is run directly from its two bounds, without first making
    // a range value.
    if (node->iterable->kind == NK::RangeExpr) {
        const auto* range = static_cast<const RangeNode*>(node->iterable);
        Value start = eval(range->start);
        Value end = eval(range->end);
        if (!start.is_int() || !end.is_int()) {
            Value* args[] = {&start, &end};
            fail_not_found(range->inclusive ? "..=" : "..", args, 2, range->position);
        }
        int_range(start.as_int(), end.as_int(), range->inclusive);
        return result;
    }
    // Holding the iterable for the whole loop keeps the array reference and the string view below
    // valid while the body assigns to other variables.
    const Value iterable = eval(node->iterable);
    switch (iterable.type()) {
        case Type::Range:
        case Type::RangeInclusive:
            int_range(iterable.range_start(), iterable.range_end(), iterable.type() == Type::RangeInclusive);
            break;
        case Type::StepRange: {
            const std::int64_t end = iterable.range_end();
            const std::int64_t stride = iterable.range_step();
            std::int64_t i = iterable.range_start();
            // The direction of the stride decides the comparison. From 10 to 0 with stride -4 the
            // passes see 10, 6 and 2; the next value, -2, ends the loop.
            while (stride > 0 ? i < end : i > end) {
                if (!step(Value(i))) break;
                // A step beyond the integer range ends the loop, where a wrapped value could start
                // it over from the other end.
                if (__builtin_add_overflow(i, stride, &i)) break;
            }
            break;
        }
        case Type::Array: {
            const Array& array = iterable.as_array();
            for (std::size_t i = 0; i < array.size(); ++i) {
                if (!step(array[i])) break;
            }
            break;
        }
        case Type::String: {
            const std::string_view text = iterable.as_string();
            std::size_t offset = 0;
            while (offset < text.size()) {
                // next_utf8 moves the offset past the character it returns, so a pass covers one
                // character, which may take several bytes.
                if (!step(Value(quillon::next_utf8(text, &offset)))) break;
            }
            break;
        }
        default: {
            const auto floats = iterable.as_custom<FloatStepRange>();
            if (floats == nullptr) {
                fail(ErrorKind::ForNotIterable,
                     fmt::format("For loop expects iterable type, not {}", type_name(iterable)),
                     node->iterable->position);
            }
            double x = floats->from;
            // The start is tested before the first pass, as the range can be empty. After that,
            // next() advances x and says whether there is another pass; it is not called once the
            // body has ended the loop.
            if (floats->holds(x)) {
                while (step(Value(x)) && floats->next(&x)) {}
            }
        }
    }
    return result;
}

// Single values are tried first, then ranges, then the default body. The first case that matches
// and whose condition holds is the one evaluated.
Value Interp::eval_switch(const SwitchNode* node) {
    const Value subject = eval(node->subject);
    auto condition_holds = [&](const SwitchCase& c) {
        if (c.condition == nullptr) return true;
        return eval_condition(c.condition);
    };
    // The table leads straight to a case body without testing a condition, so whoever fills it
    // must leave conditional cases to the list. A miss, or a subject that is not an integer, goes
    // on to the ranges and the default.
    if (node->use_int_table) {
        if (subject.is_int()) {
            auto it = node->int_table.find(subject.as_int());
            if (it != node->int_table.end()) return eval(node->cases[it->second].body);
        }
    } else {
        for (const SwitchCase& c : node->cases) {
            bool matched = false;
            for (const Value& v : c.values) {
                if (values_identical(subject, v)) {
                    matched = true;
                    break;
                }
            }
            // A matching case whose condition is false does not end the search; a later case with
            // the same value can still be taken.
            if (matched && condition_holds(c)) return eval(c.body);
        }
    }
    if (subject.is_int() || subject.is_float()) {
        for (const SwitchCase& c : node->ranges) {
            if (range_contains(subject, c.range_start, c.range_end, c.inclusive) && condition_holds(c))
                return eval(c.body);
        }
    }
    return node->default_body != nullptr ? eval(node->default_body) : Value();
}

// What a catch block sees. A thrown value comes back as it was thrown; an error raised by the
// engine becomes a map with the message and, where known, source, line and column, the last under
// the key `position`.
Value Interp::error_value(const EvalError& error) {
    if (error.kind == ErrorKind::Runtime) return error.value;
    Map map;
    map.set(ImmutableString("message"), Value(error.message));
    if (!error.source.empty()) map.set(ImmutableString("source"), Value(error.source));
    if (!error.position.is_none()) {
        map.set(ImmutableString("line"), Value(static_cast<std::int64_t>(error.position.line)));
        map.set(ImmutableString("position"), Value(static_cast<std::int64_t>(error.position.column)));
    }
    return Value(std::move(map));
}

// Returns the body's value if nothing fails. A JumpSignal is not an EvalError and passes through,
// so a jump out of the body still works.
Value Interp::eval_try(const TryNode* node) {
    const std::size_t imports = imports_.size();
    const std::uint64_t levels = call_levels_;
    std::optional<EvalError> caught;
    try {
        return eval(node->body);
    } catch (EvalError& error) {
        if (!error.is_catchable()) throw;
        // The error is moved out so that the handler runs after the C++ catch clause has ended. An
        // error thrown by the handler then travels on like any other.
        caught = std::move(error);
    }
    // The failing body may have stopped anywhere, so pending jumps, call levels and imports are
    // put back to their state at entry before the handler runs.
    flow_ = Flow::Normal;
    flow_value_ = Value();
    call_levels_ = levels;
    if (imports_.size() > imports)
        imports_.erase(imports_.begin() + static_cast<std::ptrdiff_t>(imports), imports_.end());
    // A negative slot stands for a handler that names no error variable.
    if (node->error_slot >= 0) frame_.slots[node->error_slot] = error_value(*caught);
    caught.reset();
    return eval(node->handler);
}

Value Interp::eval_import(const ImportNode* node) {
    const Value path = eval(node->path);
    if (!path.is_string()) {
        fail(ErrorKind::MismatchedType, fmt::format("Data type incorrect: {} (expecting string)", type_name(path)),
             node->path->position);
    }
    const std::uint64_t max = state_.limits.max_modules;
    // The limit is tested before the resolver is asked. Executed imports are counted, not distinct
    // modules: with a limit of 3 the fourth import fails even if it repeats a path.
    if (max != 0 && modules_loaded_ >= max)
        fail(ErrorKind::TooManyModules, "Too many modules imported", node->position);
    std::shared_ptr<const Module> module = state_.resolver ? state_.resolver->resolve(path.as_string()) : nullptr;
    if (!module)
        fail(ErrorKind::ModuleNotFound, fmt::format("Module not found: {}", path.as_string()), node->path->position);
    ++modules_loaded_;
    // Without an alias the module is still loaded and counted, but no name for it is added.
    if (node->has_alias) imports_.emplace_back(node->alias, std::move(module));
    return Value();
}

// ---- assignment --------------------------------------------------------------------------------

void Interp::fail_module_var_assignment(const ModuleVarNode* var, Position position) {
    // A module's variables are read-only; a missing module or variable is reported first.
    (void)eval(var);
    fail(ErrorKind::AssignmentToConstant, fmt::format("Cannot modify constant: {}", var->name.view()), position);
}

// The value is evaluated before the target is looked up, for every kind of target. The result is
// unit, so an assignment yields nothing to use further.
Value Interp::eval_assign(const AssignNode* node) {
    Value value = eval(node->value);
    const bool is_op = node->kind == NK::OpAssign;
    if (node->target->kind == NK::Local) {
        // The target is found after the value: evaluating it may have made the variable shared.
        Value& target = writable_local(static_cast<const LocalNode*>(node->target)->slot, node->position);
        if (!is_op) {
            target = std::move(value);
        } else if (target.is_int() && value.is_int()) [[likely]] {
            target = int_binary(node->op, target.as_int(), value.as_int(), node->position);
        } else {
            op_assign(target, node->op, std::move(value), node->position, &node->cache);
        }
        return Value();
    }
    // The value is moved into the target, so apply may run once at most per assignment.
    auto apply = [&](Value& target) {
        if (is_op)
            op_assign(target, node->op, std::move(value), node->position, &node->cache);
        else
            target = std::move(value);
    };
    switch (node->target->kind) {
        case NK::Local: apply(writable_local(static_cast<const LocalNode*>(node->target)->slot, node->position)); break;
        case NK::ScopeVar: {
            const auto* var = static_cast<const ScopeVarNode*>(node->target);
            // As in reading, functions have no access to the host's scope, so a name there is
            // reported as not found instead of being changed.
            Scope::Entry* entry = (!var->in_function && scope_ != nullptr) ? scope_->find(var->name.view()) : nullptr;
            if (entry == nullptr) {
                fail(ErrorKind::VariableNotFound, fmt::format("Variable not found: {}", var->name.view()),
                     var->position);
            }
            if (entry->is_constant) {
                fail(ErrorKind::AssignmentToConstant, fmt::format("Cannot modify constant: {}", var->name.view()),
                     node->position);
            }
            apply(entry->value.flatten_mut());
            break;
        }
        case NK::ThisRef:
            if (frame_.this_ptr == nullptr) fail(ErrorKind::UnboundThis, "'this' is not bound", node->target->position);
            apply(frame_.this_ptr->flatten_mut());
            break;
        case NK::Chain: assign_chain(node, std::move(value)); break;
        // This call ends in an exception on every path, so the case needs no break.
        case NK::ModuleVar: fail_module_var_assignment(static_cast<const ModuleVarNode*>(node->target), node->position);
        default: fail(ErrorKind::Runtime, "Expression cannot be assigned to", node->position);
    }
    return Value();
}

// ---- calls ---------------------------------------------------------------------------------------

Value Interp::eval_call(const CallNode* node) {
    const std::size_t count = node->args.size();
    // A script function already bound to the node needs no lookup, and its arguments are evaluated
    // straight into the new frame. frame_ is still the caller's during this, so argument
    // expressions see the caller's variables. The frame must have at least `count` slots.
    if (const ScriptFunction* fn = node->script) {
        const std::size_t size = fn->frame_size;
        Value* slots = stack_.push(size);
        SlotsGuard guard{stack_, slots, size};
        for (std::size_t i = 0; i < count; ++i) slots[i] = eval(node->args[i]);
        return invoke(fn, slots, node->position, nullptr);
    }
    // For a native the arguments are temporaries of this call, so a function that changes its
    // first argument changes the temporary and not the caller's variable.
    SmallValues values(count);
    ArgPointers pointers(count);
    for (std::size_t i = 0; i < count; ++i) {
        values[i] = eval(node->args[i]);
        pointers[i] = &values[i];
    }
    const NativeFunction* native = resolve_native(node->name.view(), pointers.data(), count, &node->cache);
    if (native == nullptr) fail_not_found(node->name.view(), pointers.data(), count, node->position);
    return call_native(native, node->name.view(), pointers.data(), count, node->position);
}

Value Interp::eval_qualified_call(const QualifiedCallNode* node) {
    // The module is looked up first, so an unknown module is reported before an argument has had
    // any effect.
    const Module* module = find_module(node->path, node->position);
    const std::size_t count = node->args.size();
    SmallValues values(count);
    ArgPointers pointers(count);
    for (std::size_t i = 0; i < count; ++i) {
        values[i] = eval(node->args[i]);
        pointers[i] = &values[i];
    }
    if (const ScriptFunction* fn = module->script_fn(node->name.view(), count)) {
        // The function sees the modules its own script imported.
        const std::size_t mark = imports_.size();
        // The sub-modules are added as if just imported, so find_module meets them before the
        // caller's imports of the same name. They are taken off again when the call ends, also by
        // an error.
        for (const auto& [alias, sub] : module->sub_modules()) imports_.emplace_back(ImmutableString(alias), sub);
        struct PopImports {
            std::vector<std::pair<ImmutableString, std::shared_ptr<const Module>>>& imports;
            std::size_t mark;
            ~PopImports() { imports.resize(mark); }
        } pop{imports_, mark};
        return call_script(fn, values.data(), count, node->position);
    }
    std::vector<TypeKey> types(count);
    for (std::size_t i = 0; i < count; ++i) types[i] = values[i].type_key();
    // The lookup stays inside this module; the engine's global functions are not considered. Only
    // the error message uses the full path, as in a::b::f.
    const NativeFunction* native = module->find_native(node->name.view(), types.data(), count);
    if (native == nullptr) {
        std::string name;
        for (const ImmutableString& part : node->path) name += std::string(part.view()) + "::";
        name += node->name.view();
        fail_not_found(name, pointers.data(), count, node->position);
    }
    return call_native(native, node->name.view(), pointers.data(), count, node->position);
}

Value Interp::eval_closure(const ClosureNode* node) {
    const ScriptFunction* fn = node->function;
    FnPtr fp(fn->interned_name);
    fp.set_function(std::shared_ptr<const ScriptFunction>(fn->program->shared_from_this(), fn));
    std::vector<Value> captures;
    captures.reserve(node->captured_slots.size());
    for (std::uint32_t slot : node->captured_slots) {
        Value& variable = frame_.slots[slot];
        // The variable's own slot is turned into a shared cell, so the frame and the closure refer
        // to the same content and see each other's writes. A second closure over the same variable
        // finds it shared already and joins the existing cell. The captures must keep the order of
        // captured_slots, as call_fn_ptr places them by position.
        if (!variable.is_shared()) variable = Value::make_shared(std::move(variable));
        captures.push_back(variable);
    }
    fp.set_captures(std::move(captures));
    return Value(std::move(fp));
}

// The pointer is taken by value, so the one the script holds does not gain the extra arguments.
// The check afterwards is needed because curried values count towards the size of the result.
Value Interp::curried(FnPtr fp, const Value* args, std::size_t count, Position position) {
    for (std::size_t i = 0; i < count; ++i) fp.add_curry(args[i]);
    Value out(std::move(fp));
    check_size(out, position);
    return out;
}

Value Interp::eval_keyword(const KeywordCallNode* node) {
    const std::size_t count = node->args.size();
    SmallValues values(count);
    ArgPointers pointers(count);
    // Evaluation is left to the individual cases, because is_shared has to look at a variable's
    // slot and not at its value.
    auto evaluate = [&]() {
        for (std::size_t i = 0; i < count; ++i) {
            values[i] = eval(node->args[i]);
            pointers[i] = &values[i];
        }
    };
    // Reads the pointers, so evaluate() must have run before. It ends in an exception, and the
    // cases below rely on that when they go on to use values[0].
    auto wrong = [&](std::string_view name) { fail_not_found(name, pointers.data(), count, node->position); };
    switch (node->which) {
        case Keyword::IsShared: {
            if (count != 1) {
                evaluate();
                wrong("is_shared");
            }
            const Node* arg = node->args[0];
            if (arg->kind == NK::Local)
                return Value(frame_.slots[static_cast<const LocalNode*>(arg)->slot].is_shared());
            // Anything but a local variable yields a plain value and is not shared. It is still
            // evaluated for its effects and errors.
            eval(arg);
            return Value(false);
        }
        case Keyword::FnCtor: {
            evaluate();
            if (count != 1 || !values[0].is_string()) wrong("Fn");
            const std::string_view name = values[0].as_string();
            if (!is_identifier(name)) {
                fail(ErrorKind::FunctionNotFound, fmt::format("Invalid function name: '{}'", name), node->position);
            }
            FnPtr fp(values[0].as_immutable_string());
            if (frame_.program != nullptr) {
                const ScriptFunction* only = nullptr;
                int matches = 0;
                // A name does not tell the arity, so the pointer is bound at once only if exactly
                // one function has it. With both f(a) and f(a, b) present the pointer keeps just
                // the name, and call_fn_ptr chooses by the number of arguments.
                for (const ScriptFunction* fn : frame_.program->named) {
                    if (fn->name == name) {
                        only = fn;
                        ++matches;
                    }
                }
                if (matches == 1) return fn_ptr_to(only);
            }
            return Value(std::move(fp));
        }
        case Keyword::Call: {
            evaluate();
            if (count < 1 || !values[0].is_fn_ptr()) wrong("call");
            const FnPtr fp = values[0].as_fn_ptr();
            return call_fn_ptr(fp, values.data() + 1, count - 1, node->position);
        }
        case Keyword::Curry: {
            evaluate();
            if (count < 1 || !values[0].is_fn_ptr()) wrong("curry");
            return curried(values[0].as_fn_ptr(), values.data() + 1, count - 1, node->position);
        }
        case Keyword::TypeOf:
            evaluate();
            if (count != 1) wrong("type_of");
            return Value(type_name(values[0]));
        case Keyword::Print: {
            evaluate();
            if (count != 1) wrong("print");
            const std::string text = display(values[0]);
            // The handler is optional. Without one the text is dropped, but the argument has been
            // evaluated all the same.
            if (state_.print) state_.print(text);
            return Value();
        }
        case Keyword::Debug: {
            evaluate();
            if (count != 1) wrong("debug");
            const std::string text = debug_text(values[0]);
            if (state_.debug) state_.debug(text, current_source(), node->position);
            return Value();
        }
        case Keyword::IsDefVar: {
            evaluate();
            if (count != 1 || !values[0].is_string()) wrong("is_def_var");
            const std::string_view name = values[0].as_string();
            // Local variables exist at run time only as slots, so their names come from the list
            // stored in the node. The host's scope is asked in addition at top level, where its
            // variables can be read.
            for (const VisibleVar& var : node->visible) {
                if (var.name.view() == name) return Value(true);
            }
            return Value(node->at_top_level && scope_ != nullptr && scope_->contains(name));
        }
        case Keyword::IsDefFn: {
            evaluate();
            if (count != 2 || !values[0].is_string() || !values[1].is_int()) wrong("is_def_fn");
            const std::int64_t arity = values[1].as_int();
            // A negative number has to be refused before the cast, which would turn -1 into a huge
            // arity. The search covers the program's script functions; natives are not reported as
            // defined.
            if (arity < 0 || frame_.program == nullptr) return Value(false);
            return Value(frame_.program->find(values[0].as_string(), static_cast<std::size_t>(arity)) != nullptr);
        }
    }
    return Value();
}

Value Interp::eval_in(const BinaryNode* node) {
    Value needle = eval(node->lhs);
    bool found = false;
    // A range written on the right side is tested directly, with no range value and no function
    // call. Anything else goes to `contains`, with the container as first argument and the needle
    // as second.
    if (node->rhs->kind == NK::RangeExpr) {
        const auto* range = static_cast<const RangeNode*>(node->rhs);
        Value start = eval(range->start);
        Value end = eval(range->end);
        if (!start.is_int() || !end.is_int()) {
            Value* args[] = {&start, &end};
            fail_not_found(range->inclusive ? "..=" : "..", args, 2, range->position);
        }
        if (!needle.is_int() && !needle.is_float()) {
            // This range value is built only for the error message, which lists the argument types
            // as a call to `contains` would have them.
            Value haystack = Value::range(start.as_int(), end.as_int(), range->inclusive);
            Value* args[] = {&haystack, &needle};
            fail_not_found("contains", args, 2, node->position);
        }
        found = range_contains(needle, start.as_int(), end.as_int(), range->inclusive);
    } else {
        Value haystack = eval(node->rhs);
        Value* args[] = {&haystack, &needle};
        const Value result = call_global("contains", args, 2, node->position, &node->cache);
        if (!result.is_bool()) {
            fail(ErrorKind::MismatchedType, fmt::format("Data type incorrect: {} (expecting bool)", type_name(result)),
                 node->position);
        }
        found = result.as_bool();
    }
    // `negate` flips the answer: for a negated test, found true gives true != true, which is
    // false.
    return Value(found != node->negate);
}

Value Interp::eval_interp_string(const InterpStringNode* node) {
    std::string text;
    for (const Node* part : node->parts) {
        const Value value = eval(part);
        if (value.is_string())
            text += value.as_string();
        else
            format(text, value, false);
        // Checked after each part rather than at the end, so a string that grows past the limit
        // stops before the remaining parts are evaluated.
        ensure_string_size(text.size(), node->position);
    }
    return Value(std::move(text));
}

}  // namespace quillon_rhai::detail
