#pragma once
// The evaluator: walks a Program's nodes with one frame of slots per function call. Errors
// travel as C++ exceptions (EvalError) up to the engine's entry points; break, continue and
// return travel as a flow flag, or as a JumpSignal out of expression positions.

#include "code.hpp"
#include "engine_state.hpp"
#include "nodes.hpp"

#include "quillon_rhai/engine.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Forces inlining in optimised builds alone (see Interp::int_operand).
#if defined(__OPTIMIZE__)
#define QUILLON_RHAI_INLINE_WHEN_OPTIMISED [[gnu::always_inline]]
#else
#define QUILLON_RHAI_INLINE_WHEN_OPTIMISED
#endif

namespace quillon_rhai::detail {

enum class Flow : std::uint8_t { Normal, Brk, Cont, Ret };

/// Carries a pending break/continue/return out of an expression to the statement list.
struct JumpSignal {};

/// Frames of slots that never move once handed out (so `this` pointers stay valid): chunks
/// of values used as one stack, a new chunk begun when a frame does not fit the current one.
class ValueStack {
public:
    /// `count` unit values on top of the stack.
    Value* push(std::size_t count) {
        if (fits(count)) [[likely]]
            return push_fitting(count);
        return push_chunk(count);
    }
    /// Whether the current chunk has room for `count` more values.
    [[gnu::always_inline]] bool fits(std::size_t count) const {
        // As addresses, so that the test is one comparison (a frame is far smaller than the
        // address space).
        return reinterpret_cast<std::uintptr_t>(top_) + count * sizeof(Value) <= reinterpret_cast<std::uintptr_t>(end_);
    }
    /// `push` of `count` values that fit (see fits).
    [[gnu::always_inline]] Value* push_fitting(std::size_t count) {
        Value* base = top_;
        top_ = base + count;
        return base;
    }
    /// Releases the top frame, which starts at `base` and holds `count` values.
    void pop(Value* base, std::size_t count) { pop_frame(base, count); }
    /// `pop` inlined, for the instruction loop's returns.
    [[gnu::always_inline]] void pop_frame(Value* base, std::size_t count) {
        clear(base, count);
        drop_to(base);
    }
    /// Makes the `count` values from `base` on () again.
    [[gnu::always_inline]] static void clear(Value* base, std::size_t count) {
        for (Value *value = base, *end = base + count; value != end; ++value) {
            if (value->is_object()) [[unlikely]]
                value->reset();
            else
                value->forget();
        }
    }
    /// Whether releasing the top frame, which starts at `base`, goes back to the chunk below.
    bool drops_chunk(const Value* base) const { return base == begin_ && current_ > 0; }
    /// Releases the top frame, which starts at `base`, whose values are () already and
    /// which does not begin its chunk (see drops_chunk).
    void drop_within_chunk(Value* base) { top_ = base; }
    /// Releases the top frame, which starts at `base` and whose values are () already.
    [[gnu::always_inline]] void drop_to(Value* base) {
        top_ = base;
        if (top_ == begin_ && current_ > 0) [[unlikely]]
            pop_chunk();
    }

private:
    struct Chunk {
        std::unique_ptr<Value[]> values;
        std::size_t capacity = 0;
        std::size_t used = 0;  // of a chunk below the current one: its top when it was left
    };
    Value* push_chunk(std::size_t count);
    void pop_chunk();

    std::vector<Chunk> chunks_;
    std::size_t current_ = 0;
    Value* begin_ = nullptr;
    Value* top_ = nullptr;
    Value* end_ = nullptr;
};

/// Gives a frame's slots back to the stack when the call ends, however it ends.
struct SlotsGuard {
    ValueStack& stack;
    Value* base;
    std::size_t count;
    ~SlotsGuard() { stack.pop(base, count); }
};

/// A few elements on the native stack, more on the heap (arguments of one call).
template <typename T, std::size_t N>
class SmallBuffer {
public:
    explicit SmallBuffer(std::size_t count) : count_(count) {
        if (count > inline_.size()) heap_.resize(count);
    }
    T* data() { return count_ > inline_.size() ? heap_.data() : inline_.data(); }
    T& operator[](std::size_t i) { return data()[i]; }
    std::size_t size() const { return count_; }

private:
    std::array<T, N> inline_{};
    std::vector<T> heap_;
    std::size_t count_;
};

using SmallValues = SmallBuffer<Value, 6>;
using ArgPointers = SmallBuffer<Value*, 8>;
using SmallTypes = SmallBuffer<TypeKey, 8>;

struct Frame {
    Value* slots = nullptr;
    Value* this_ptr = nullptr;
    const Program* program = nullptr;
    const ScriptFunction* function = nullptr;
};

/// A script function that compiled code called and the same instruction loop runs: what
/// the loop needs to go back to the caller.
struct alignas(64) Activation {
    const Code* code;     // the caller's code
    const Instr* call;    // the caller's call instruction
    Value* result;        // the slot of the caller's frame that takes the result (the call's `a`),
                          // kept so that a return's store of its value waits on one read only
    Frame frame;          // the caller's frame
    std::size_t imports;  // imports in scope at the call (kept when the callee imports)
};
// A power of two, so that finding one is a shift.
static_assert(sizeof(Activation) == 64);

class Interp {
public:
    Interp(Engine& engine, EngineState& state);

    // ---- entry points ---------------------------------------------------------------------
    /// Runs a program's top-level statements in a fresh frame. When `keep` is given, the
    /// frame's slots are moved into it afterwards (for exports and the host scope).
    Value run_main(const Program& program, Scope* scope, std::vector<Value>* keep);
    /// Calls a script function with arguments (and `this` for method calls).
    Value call_script(const ScriptFunction* fn, Value* args, std::size_t count, Position position,
                      Value* this_ptr = nullptr);
    /// Calls a function pointer: its curried arguments, then `args`.
    Value call_fn_ptr(const FnPtr& fn, Value* args, std::size_t count, Position position, Value* this_ptr = nullptr);
    /// Calls the global function `name` with these arguments (natives only).
    Value call_global(std::string_view name, Value** args, std::size_t count, Position position, CallCache* cache);

    // ---- values ---------------------------------------------------------------------------
    std::string display(const Value& value);
    std::string debug_text(const Value& value);
    void format(std::string& out, const Value& value, bool debug);
    /// Builtin and registered equality (`==`).
    bool equals(const Value& a, const Value& b, Position position);
    /// Ordering for sort: negative, zero or positive; errors for incomparable values.
    int compare(const Value& a, const Value& b, Position position);
    std::string type_name(const Value& value) const { return state_.type_name(value); }

    // ---- limits ---------------------------------------------------------------------------
    /// Fails when the value passes a size limit.
    void check_size(const Value& value, Position position);
    /// Fails before a string of `bytes` bytes, an array of `count` or a map of `count` is made.
    void ensure_string_size(std::uint64_t bytes, Position position);
    void ensure_array_size(std::uint64_t count, Position position);
    void ensure_map_size(std::uint64_t count, Position position);
    /// The operations counted so far in this run.
    std::uint64_t operations() const { return operations_; }
    /// Makes the progress hook (when there is one) be asked no later than at count `at`.
    void ask_progress_by(std::uint64_t at) {
        const std::uint64_t next = std::max(at, operations_ + 1);
        if (next >= progress_next_) return;
        progress_next_ = next;
        update_operations_check();
    }
    /// Adds operations for work done in one step (bulk work of a library function).
    void charge_operations(std::uint64_t operations, Position position) {
        if (operations == 0) return;
        operations_ += operations;
        if (operations_ > operations_check_) on_operations(position);
    }

    [[noreturn]] void fail(ErrorKind kind, std::string message, Position position);
    [[noreturn]] void fail_not_found(std::string_view name, Value** args, std::size_t count, Position position);
    /// Refuses an assignment to `var`, a module's variable ("Cannot modify constant: x"),
    /// after reporting a missing module or variable as reading it would.
    [[noreturn]] void fail_module_var_assignment(const ModuleVarNode* var, Position position);
    const std::string& current_source() const;

    EngineState& state() { return state_; }
    /// Modules imported and still in scope (after a run: the top-level imports).
    const std::vector<std::pair<ImmutableString, std::shared_ptr<const Module>>>& imports() const { return imports_; }
    Engine& engine() { return engine_; }
    Position current_position() const { return current_position_; }
    /// The program whose code is running (null before a run starts).
    const Program* current_program() const { return frame_.program; }

private:
    friend class ChainWalker;

    /// Evaluates a node, counting one operation. The hottest kinds are handled inline.
    Value eval(const Node* node) {
        count_operation(node->position);
        switch (node->kind) {
            case NK::Constant: return static_cast<const ConstantNode*>(node)->value;
            case NK::Local: {
                const Value& slot = frame_.slots[static_cast<const LocalNode*>(node)->slot];
                if (!slot.is_shared()) [[likely]]
                    return slot;
                return read_shared(slot, node->position);
            }
            case NK::Binary: return eval_binary(static_cast<const BinaryNode*>(node));
            case NK::Call: return eval_call(static_cast<const CallNode*>(node));
            case NK::Chain: return eval_chain(static_cast<const ChainNode*>(node));
            case NK::Let: return eval_let(static_cast<const LetNode*>(node));
            case NK::Assign:
            case NK::OpAssign: return eval_assign(static_cast<const AssignNode*>(node));
            case NK::Unary: return eval_unary(static_cast<const UnaryNode*>(node));
            default: return eval_other(node);
        }
    }
    /// `x op y` for the arithmetic and bitwise operators on integers, checked: overflow,
    /// division by zero and bad shifts are errors.
    std::int64_t int_arith(Op op, std::int64_t x, std::int64_t y, Position position) {
        std::int64_t r = 0;
        switch (op) {
            case Op::Add:
                if (__builtin_add_overflow(x, y, &r)) [[unlikely]]
                    int_error(op, x, y, position);
                return r;
            case Op::Sub:
                if (__builtin_sub_overflow(x, y, &r)) [[unlikely]]
                    int_error(op, x, y, position);
                return r;
            case Op::Mul:
                if (__builtin_mul_overflow(x, y, &r)) [[unlikely]]
                    int_error(op, x, y, position);
                return r;
            case Op::Div:
                if (y == 0 || (y == -1 && x == std::numeric_limits<std::int64_t>::min())) [[unlikely]] {
                    int_error(op, x, y, position);
                }
                return x / y;
            case Op::Rem:
                if (y == 0 || (y == -1 && x == std::numeric_limits<std::int64_t>::min())) [[unlikely]] {
                    int_error(op, x, y, position);
                }
                return x % y;
            case Op::Pow: return int_power(x, y, position);
            case Op::Shl:
                if (y < 0 || y >= 64) [[unlikely]]
                    int_error(op, x, y, position);
                return static_cast<std::int64_t>(static_cast<std::uint64_t>(x) << y);
            case Op::Shr:
                if (y < 0 || y >= 64) [[unlikely]]
                    int_error(op, x, y, position);
                return x >> y;
            case Op::BitAnd: return x & y;
            case Op::BitOr: return x | y;
            case Op::BitXor: return x ^ y;
            default: return 0;
        }
    }
    /// `x op y` on integers, comparisons included.
    static bool int_compare(Op op, std::int64_t x, std::int64_t y) {
        switch (op) {
            case Op::Eq: return x == y;
            case Op::Ne: return x != y;
            case Op::Lt: return x < y;
            case Op::Le: return x <= y;
            case Op::Gt: return x > y;
            default: return x >= y;
        }
    }
    Value int_binary(Op op, std::int64_t x, std::int64_t y, Position position) {
        if (op >= Op::Eq) return Value(int_compare(op, x, y));
        return Value(int_arith(op, x, y, position));
    }
    [[noreturn, gnu::cold]] void int_error(Op op, std::int64_t x, std::int64_t y, Position position);
    std::int64_t int_power(std::int64_t x, std::int64_t y, Position position);

    /// The value of a constant or of an unshared local, read in place (not counted); null for
    /// other nodes.
    const Value* leaf(const Node* node) const {
        if (node->kind == NK::Constant) return &static_cast<const ConstantNode*>(node)->value;
        if (node->kind == NK::Local) {
            const Value& slot = frame_.slots[static_cast<const LocalNode*>(node)->slot];
            if (!slot.is_shared()) return &slot;
        }
        return nullptr;
    }
    /// `leaf`, counting the operation when it is one.
    const Value* peek_leaf(const Node* node) {
        const Value* value = leaf(node);
        if (value != nullptr) count_operation(node->position);
        return value;
    }

    /// Runs a node whose value is not needed (a statement that is not a block's last).
    void exec(const Node* node) {
        switch (node->kind) {
            case NK::Assign:
            case NK::OpAssign:
                count_operation(node->position);
                exec_assign(static_cast<const AssignNode*>(node));
                return;
            default: (void)eval(node); return;
        }
    }
    void exec_assign(const AssignNode* node);
    /// Runs a block's statements for their effects, then leaves its scope.
    void run_body(const BlockNode* block);

    /// Evaluates a condition, which must be a bool.
    bool eval_condition(const Node* node);

    Value eval_other(const Node* node);
    Value eval_and_or(const BinaryNode* node);
    Value eval_range(const RangeNode* node);
    Value eval_array_literal(const ArrayLitNode* node);
    Value eval_map_literal(const MapLitNode* node);
    Value read_global_const(const GlobalConstNode* node);
    Value read_module_var(const ModuleVarNode* node);
    /// `return`, `break` and `continue`: sets the pending flow.
    Value eval_jump(const JumpNode* node);
    [[noreturn]] void eval_throw(const JumpNode* node);
    /// Blocks, conditionals, switches, loops and `try`: the nodes that hold statements.
    Value eval_block_like(const Node* node);
    Value eval_let(const LetNode* node);
    Value read_shared(const Value& slot, Position position);
    Value eval_block(const BlockNode* block);
    Value eval_statements(const BlockNode* block);
    Value eval_binary(const BinaryNode* node);
    Value eval_unary(const UnaryNode* node);
    /// `-v`, `+v`, `!v` for the builtin types, then registered operators.
    Value unary_op(const UnaryNode* node, Value v);
    /// Runs compiled code on the current frame (see code.hpp).
    Value run_code(const Code& code);
    /// Operand `ref` of the instruction `in` of `code` running on the frame at `slots`.
    [[gnu::always_inline]] const Value& read_operand(const Code& code, const Value* slots, std::uint32_t ref,
                                                     const Instr& in) {
        if ((ref & CONSTANT_BIT) != 0) return code.constants[ref & ~CONSTANT_BIT];
        return local_operand(slots, ref, in);
    }
    /// `read_operand` of an operand that is a slot.
    [[gnu::always_inline]] const Value& local_operand(const Value* slots, std::uint32_t slot, const Instr& in) {
        const Value& value = slots[slot];
        if (!value.is_shared()) [[likely]]
            return value;
        return cell_value(value, in);
    }
    /// What the cell of a captured variable holds, which closures read their captures through.
    [[gnu::always_inline]] const Value& cell_value(const Value& cell, const Instr& in) {
        if (cell.shared_borrows() != 0) [[unlikely]]
            data_race(in.node->position);
        return cell.flatten_ref();
    }
    [[noreturn, gnu::cold]] void data_race(Position position);
    /// The integer paths of the per-operator instructions (vm.cpp): false (or -1) when the
    /// general instruction must run instead. `imm`: the second operand is the instruction's
    /// immediate integer.
    template <Op op, bool imm>
    [[gnu::always_inline]] bool binary_int(Value* slots, const Instr& in);
    /// Operand `ref` of `in` into `out` when it is an integer, or the cell of a captured
    /// variable holding one; false otherwise. Inlined only into optimised code: unoptimised,
    /// each of its many inlined copies would take stack of its own in the instruction
    /// loop's frame, which every script call nested through other code adds again.
    QUILLON_RHAI_INLINE_WHEN_OPTIMISED bool int_operand(const Value* slots, std::uint32_t ref, const Instr& in,
                                                        std::int64_t* out);
    template <Op op, bool imm>
    [[gnu::always_inline]] bool op_assign_int(Value* slots, const Instr& in);
    template <Op op, bool imm>
    [[gnu::always_inline]] int compare_int(const Value* slots, const Instr& in);
    /// Where the loop goes on after a node the tree evaluator ran at `at` left a break,
    /// continue or return behind: the loop's target, or for a return from a function the
    /// loop called, the instruction after the call (in the caller's code, put into `code`);
    /// null when the activations are down to `floor` and run_code returns.
    const Instr* resume_after_jump(const Code** code, const Instr* at, std::size_t floor);
    // The instruction loop's long cases (vm.cpp): the general paths are calls, the hot
    // paths are inlined.
    [[noreturn, gnu::cold]] void fail_not_bool(const Value& value, const Instr& in);
    /// `a = b op c`, `a op= b` and `b op c` of any types (the general instructions).
    void binary_any(const Code& code, Value* slots, const Instr& in);
    void op_assign_any(const Code& code, Value* slots, const Instr& in);
    bool compare_any(const Code& code, Value* slots, const Instr& in);
    /// True when the left side of `&&` or `||` decides it.
    bool logic_test(const Value* slots, const Instr& in);
    /// `CallScript` of a function that the tree evaluator runs.
    void call_uncompiled(const Code& code, Value* slots, const Instr& in);
    /// `CallNative`.
    void call_native_code(Value* slots, const Instr& in);
    void make_array(Value* slots, const Instr& in);
    /// `GetProperty` and `GetIndex` on maps and arrays; false when the tree evaluator must
    /// read the chain.
    [[gnu::always_inline]] bool get_property(const Code& code, Value* slots, const Instr& in);
    [[gnu::always_inline]] bool get_index(const Code& code, Value* slots, const Instr& in);
    /// `ForPrep`: false when the range is empty. `ForNext`: false when the loop ends.
    bool for_prep(Value* slots, const Instr& in);
    template <bool counted>
    [[gnu::always_inline]] bool for_next(Value* slots, const Instr& in);
    /// The value of the `End` or `Ret` instruction `in` that ends run_code.
    Value leave_code(const Code& code, Value* slots, const Instr& in);
    /// The compiled script function a pointer call with `count` arguments runs in the
    /// instruction loop, or null when the call takes the general path. The pointer holds
    /// a cell for each of the function's captured variables, which the call lends its frame.
    [[gnu::always_inline]] const ScriptFunction* loop_callee(const FnPtr& fp, std::size_t count) const {
        // A closure or a pointer made from a function, called with all its parameters.
        if (fp.direct_arity() == count) [[likely]]
            return fp.function().get();
        return curried_or_named_callee(fp, count);
    }
    /// `loop_callee` of a pointer with curried arguments or only a name.
    const ScriptFunction* curried_or_named_callee(const FnPtr& fp, std::size_t count) const;
    /// Starts the compiled script function `fn`, which the instruction `call` of the running
    /// code calls:
    /// checks the call levels and the stack budget, pushes the function's
    /// frame and makes it the running one (see Activation). The caller puts the arguments
    /// into the frame it returns, whose slots are all (). `call_limit` is the loop's (see
    /// loop_call_limit).
    Value* open_call(const ScriptFunction* fn, const Instr* call, std::uintptr_t native_stack, std::size_t* call_limit);
    /// The part of `open_call` after the checks: pushes the activation of `call` and makes
    /// the frame at `slots` the running one.
    [[gnu::always_inline]] void enter_call(const ScriptFunction* fn, const Instr* call, Value* slots);
    /// Puts the arguments of the call `call` running on `slots` into a new frame's
    /// slots from `to` on, which are () and need no release: moved out of their temporaries,
    /// or the one local argument copied (see LOCAL_ARGUMENT).
    [[gnu::always_inline]] void pass_arguments(Value* slots, const Instr& call, bool local_argument, Value* to);
    /// Where the call instruction `call` calls (its errors and call stack entries name it).
    static Position call_position(const Instr& call);
    /// The number of activations below which a loop whose native stack is at `native_stack`
    /// may open another without passing the call levels, the stack budget or the room for
    /// activations. Between the loop's instructions the call levels and the stack budget
    /// move with the activations alone, so one comparison checks all three.
    std::size_t loop_call_limit(std::uintptr_t native_stack) const;
    /// At the loop's call limit: fails when the call levels or the stack budget are used
    /// up, else makes room for more activations; returns the new limit.
    [[gnu::cold]] std::size_t reach_call_limit(const Instr& call, std::uintptr_t native_stack);
    /// About where the caller's native stack is (a frame below it): taken once by the loop,
    /// which then needs no frame pointer of its own.
    [[gnu::noinline]] static std::uintptr_t native_stack_address();
    /// `open_call` for the pointer call `call` (`CallPointer`) to `fn` through the function
    /// pointer `pointer`, whose curried arguments (none unless `may_curry`), the call's
    /// arguments in `slots` and the captures fill the frame.
    [[gnu::always_inline]] Value* open_pointer_call(const ScriptFunction* fn, const Value& pointer, const Instr* call,
                                                    Value* slots, bool local_argument, bool may_curry,
                                                    std::uintptr_t native_stack, std::size_t* call_limit);
    /// Copies the cells of the captures of `fp`, which calls `fn`, into the frame at `frame`.
    [[gnu::always_inline]] void lend_captures(const ScriptFunction* fn, const FnPtr& fp, Value* frame);
    /// Ends the running function that compiled code called: its frame goes, its caller's is
    /// the running one again. Returns the caller's activation, whose call instruction names
    /// the slot (of `frame.slots`) that takes the function's value; it stays valid until
    /// the next call opens. Slots from `written` on are still (), the captures apart.
    const Activation& close_call(std::size_t written);
    /// `close_call` for the `Ret` or `End` instruction `ret` of the running function, whose
    /// frame is at `slots`: the instruction names the slots to clear, the captures and
    /// whether the body imports.
    [[gnu::always_inline]] const Activation& return_to_caller(const Instr& ret, Value* slots);
    [[gnu::cold]] void grow_activations();
    /// Ends every activation above `floor` after an error; `error`, when given, gets their
    /// calls in its call stack.
    void unwind_calls(std::size_t floor, EvalError* error);
    /// The first or next item of a compiled `for` over a value; false when there is none.
    bool iterate(const Instr& in, bool first);
    /// `iterate` over a float step range.
    bool iterate_floats(const Instr& in, bool first);
    /// Stores the next integer of a loop into its variable, of the frame at `slots` (into
    /// the cell of a captured one).
    void store_loop_int(Value* slots, std::uint32_t slot, std::int64_t value, const Instr& in) {
        Value& target = slots[slot];
        if (target.is_int()) [[likely]]
            target.set_int_in_place(value);
        else
            writable_local(slot, in.node->position) = Value(value);
    }
    Value eval_call(const CallNode* node);
    Value eval_qualified_call(const QualifiedCallNode* node);
    Value eval_keyword(const KeywordCallNode* node);
    /// `fp` with `args` bound after its curried arguments.
    Value curried(FnPtr fp, const Value* args, std::size_t count, Position position);
    Value eval_closure(const ClosureNode* node);
    Value eval_if(const IfNode* node);
    Value eval_switch(const SwitchNode* node);
    Value eval_while(const WhileNode* node);
    Value eval_do(const DoNode* node);
    Value eval_for(const ForNode* node);
    Value eval_try(const TryNode* node);
    Value eval_assign(const AssignNode* node);
    Value eval_import(const ImportNode* node);
    Value eval_chain(const ChainNode* node);
    /// `chain = rhs` or `chain op= rhs`; `step_values`, when given, are its index and argument
    /// values, computed already by compiled code.
    void assign_chain(const AssignNode* node, Value rhs, Value* step_values = nullptr);
    /// `local.name = rhs` or `local.name op= rhs` on a map that has the property, in place;
    /// false (and `rhs` untouched) when the chain walker must do it.
    bool assign_property(const AssignNode* node, Value& object, Value& rhs);
    /// A chain read whose index and argument values compiled code computed already.
    Value eval_chain_values(const ChainNode* node, Value* step_values);
    Value eval_in(const BinaryNode* node);
    Value eval_interp_string(const InterpStringNode* node);

    /// Runs a loop body; returns false when the loop must stop (break or return).
    bool loop_body(const BlockNode* body, Value* result);

    Value read_local(const Value& slot, Position position);
    /// A local to write: the slot, or the cell of a captured variable (not while a method
    /// call holds it).
    Value& writable_local(std::uint32_t slot, Position position) {
        Value& value = frame_.slots[slot];
        if (!value.is_shared()) [[likely]]
            return value;
        return writable_cell(value, position);
    }
    Value& writable_cell(Value& cell, Position position);
    Value read_scope_var(const ScopeVarNode* node);
    Value fn_ptr_to(const ScriptFunction* fn) const;
    const Module* find_module(const std::vector<ImmutableString>& path, Position position);

    /// `a op b` for the builtin types, then registered operators.
    Value binary_op(Op op, const Value& a, const Value& b, Position position, CallCache* cache);
    /// `target op= rhs` in place.
    void op_assign(Value& target, Op op, Value rhs, Position position, CallCache* cache);

    Value invoke(const ScriptFunction* fn, Value* slots, Position position, Value* this_ptr);
    const NativeFunction* resolve_native(std::string_view name, Value** args, std::size_t count, CallCache* cache);
    /// Charges the operations of a library function's bulk work (see NativeFunction::cost).
    void charge_bulk(const NativeFunction& fn, Value** args, std::size_t count, Position position);
    Value call_native(const NativeFunction* fn, std::string_view name, Value** args, std::size_t count,
                      Position position);
    /// A method call `object.name(args)`; `mutable_object` says whether it may change `object`
    /// in place, `const_origin` whether the object belongs to a constant.
    Value call_method(const ChainStep& step, Value& object, Value* args, std::size_t count, bool mutable_object,
                      bool const_origin);
    bool method_may_mutate(const ChainStep& step);
    Value error_value(const EvalError& error);

    void count_operation(Position position) {
        if (++operations_ > operations_check_) on_operations(position);
    }
    /// Past the operation limit: fails; at the count the progress hook named: asks it. Then
    /// sets the next count to look at (as update_operations_check does).
    void on_operations(Position position);
    /// `on_operations` inlined, for the instruction loop (a hook may be asked at every
    /// operation); `where()` gives the position, which only a failure needs.
    template <typename Where>
    [[gnu::always_inline]] void check_operations(Where where) {
        const std::uint64_t max = state_.limits.max_operations;
        if (max != 0 && operations_ > max) [[unlikely]]
            fail_too_many_operations(where());
        const ProgressHook& hook = state_.progress;
        if (!hook) {
            operations_check_ = next_check(max, false);
            return;
        }
        if (operations_ >= progress_next_) {
            ProgressReply reply = hook(operations_);
            if (reply.stop.has_value()) [[unlikely]]
                terminate(std::move(*reply.stop), where());
            progress_next_ = std::max(reply.next, operations_ + 1);
        }
        operations_check_ = next_check(max, true);
    }
    [[noreturn, gnu::cold]] void fail_too_many_operations(Position position);
    /// Ends the run as the progress hook asked, with its value.
    [[noreturn, gnu::cold]] void terminate(Value value, Position position);
    /// `operations_check_` from the limit and the count the progress hook named.
    void update_operations_check() {
        operations_check_ = next_check(state_.limits.max_operations, static_cast<bool>(state_.progress));
    }
    /// The count past which on_operations must run: the operation limit `max` (0 for none)
    /// or, with a hook, the count before the one it named.
    std::uint64_t next_check(std::uint64_t max, bool hooked) const {
        const std::uint64_t check = max != 0 ? max : std::numeric_limits<std::uint64_t>::max();
        return hooked ? std::min(check, progress_next_ - 1) : check;
    }
    /// Fails before the native stack passes its budget.
    void check_native_stack(Position position) {
        if (reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) < stack_limit()) [[unlikely]] {
            stack_overflow(position);
        }
    }
    /// Nesting of script calls: those of the tree evaluator and the host, and the instruction
    /// loop's activations, which are counted by their number alone.
    std::uint64_t call_levels() const { return call_levels_ + active_calls_; }
    /// The lowest native stack address a frame may take: each of the loop's activations
    /// raises it by CALL_STACK_COST.
    std::uintptr_t stack_limit() const { return stack_limit_ + active_calls_ * CALL_STACK_COST; }
    [[noreturn, gnu::cold]] void stack_overflow(Position position);
    /// What one script call that the instruction loop runs counts against the native stack
    /// budget: it takes no native stack, but recursion without a call level limit must end.
    static constexpr std::uintptr_t CALL_STACK_COST = 512;

    Engine& engine_;
    EngineState& state_;
    std::uint64_t operations_ = 0;
    std::uint64_t operations_check_ = 0;  // on_operations runs once operations_ passes it
    std::uint64_t progress_next_ = 1;     // the count at which the progress hook asks to be called
    std::uint64_t call_levels_ = 0;       // calls of the tree evaluator and the host (see call_levels)
    std::uint64_t max_call_levels_ = 0;   // the limit, or the largest count when there is none
    std::uint64_t modules_loaded_ = 0;
    Flow flow_ = Flow::Normal;
    Value flow_value_;
    Frame frame_;
    const Code* running_code_ = nullptr;  // the code the innermost instruction loop runs
    ValueStack stack_;
    std::unique_ptr<Activation[]> activations_;  // the first `active_calls_` are in use
    std::size_t active_calls_ = 0;
    std::size_t activations_capacity_ = 0;
    Scope* scope_ = nullptr;
    std::vector<std::pair<ImmutableString, std::shared_ptr<const Module>>> imports_;
    std::vector<std::pair<ImmutableString, Value>> globals_;
    std::uintptr_t stack_limit_ = 0;  // below the activations' share (see stack_limit)
    Position current_position_;
};

}  // namespace quillon_rhai::detail
