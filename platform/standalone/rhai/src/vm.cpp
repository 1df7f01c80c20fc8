// Runs compiled code (see code.hpp) on the current frame. Temporaries hold plain values;
// locals may be cells of captured variables, so they are read and written through
// `read_operand` and `writable_local`. Nodes left to the tree evaluator run on the same
// frame; a break, continue or return they leave behind is taken here.

#include "interp.hpp"
#include "quillon_base/utf8.hpp"
#include "value_ops.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace quillon_rhai::detail {

namespace {

/// Releases the temporaries an instruction read (see `Instr::temps`).
inline void release_temps_of(Value* slots, const Instr& in) {
    if ((in.temps & FIRST_IS_TEMP) != 0) slots[in.b].reset();
    if ((in.temps & SECOND_IS_TEMP) != 0) slots[in.c].reset();
}

/// Forgets the `count` captured variables' cells from `cell` on, which a closure's frame was
/// lent (see Interp::lend_captures): they go back without a count.
inline void forget_lent_cells(Value* cell, std::size_t count) {
    for (Value* const end = cell + count; cell != end; ++cell) cell->forget();
}

/// Moves `count` arguments from temporaries into a new frame's slots, which are () and need
/// no release. A value just computed is read by its parts, as they were stored (a read of
/// the whole 16 bytes would wait for the two stores to reach the cache instead of taking
/// their data from them).
inline void move_arguments(Value* from, std::uint32_t count, Value* to) {
    if (count == 1) {  // the most common call, without the loop's overhead
        new (to) Value(std::move(*from));
        return;
    }
    for (Value* const end = from + count; from != end; ++from, ++to) new (to) Value(std::move(*from));
}

/// `slot = value` for the slots that mostly hold no object (temporaries, numbers): only
/// objects take the assignment's general path.
[[gnu::always_inline]] inline void put(Value& slot, Value&& value) {
    if (slot.is_object()) [[unlikely]] {
        slot = std::move(value);
        return;
    }
    new (&slot) Value(std::move(value));
}
[[gnu::always_inline]] inline void put(Value& slot, const Value& value) {
    if (slot.is_object() || value.is_object()) [[unlikely]] {
        slot = value;
        return;
    }
    new (&slot) Value(value);
}

/// Stores an integer: over anything but an object (temporaries are mostly () or numbers)
/// without a release.
[[gnu::always_inline]] inline void store_int(Value& slot, std::int64_t value) {
    if (slot.is_object()) [[unlikely]]
        slot = Value(value);
    else
        new (&slot) Value(value);
}

/// `x op y` on integers, for the operators whose result can fail: false on overflow, division
/// by zero or a shift out of range (the general path reports those). `imm`: `y` is an
/// instruction's immediate, which is never 0 or -1 for `/` and `%` (see use_immediates).
template <Op op, bool imm>
[[gnu::always_inline]] inline bool int_op(std::int64_t x, std::int64_t y, std::int64_t* r) {
    if constexpr (op == Op::Add) return !__builtin_add_overflow(x, y, r);
    if constexpr (op == Op::Sub) return !__builtin_sub_overflow(x, y, r);
    if constexpr (op == Op::Mul) return !__builtin_mul_overflow(x, y, r);
    if constexpr (op == Op::Div || op == Op::Rem) {
        if (!imm && (y == 0 || (y == -1 && x == std::numeric_limits<std::int64_t>::min()))) return false;
        *r = op == Op::Div ? x / y : x % y;
        return true;
    }
    if constexpr (op == Op::Shl || op == Op::Shr) {
        if (y < 0 || y >= 64) return false;
        *r = op == Op::Shl ? static_cast<std::int64_t>(static_cast<std::uint64_t>(x) << y) : x >> y;
        return true;
    }
    if constexpr (op == Op::BitAnd) *r = x & y;
    if constexpr (op == Op::BitOr) *r = x | y;
    if constexpr (op == Op::BitXor) *r = x ^ y;
    return op == Op::BitAnd || op == Op::BitOr || op == Op::BitXor;  // `**` takes the general path
}

template <Op op>
[[gnu::always_inline]] inline bool int_holds(std::int64_t x, std::int64_t y) {
    if constexpr (op == Op::Eq) return x == y;
    if constexpr (op == Op::Ne) return x != y;
    if constexpr (op == Op::Lt) return x < y;
    if constexpr (op == Op::Le) return x <= y;
    if constexpr (op == Op::Gt) return x > y;
    return x >= y;
}

}  // namespace

inline bool Interp::int_operand(const Value* slots, std::uint32_t ref, const Instr& in, std::int64_t* out) {
    // The slot as it stands (the compiler gives the per-operator instructions no constant
    // operands but immediates): the cell of a captured variable is no integer and is looked
    // through only then.
    const Value& raw = slots[ref];
    if (raw.is_int()) [[likely]] {
        *out = raw.as_int();
        return true;
    }
    if (!raw.is_shared()) return false;
    const Value& value = cell_value(raw, in);
    if (!value.is_int()) return false;
    *out = value.as_int();
    return true;
}

template <Op op, bool imm>
inline bool Interp::binary_int(Value* slots, const Instr& in) {
    std::int64_t x = 0;
    std::int64_t y = imm ? immediate(in.d) : 0;
    if (!int_operand(slots, in.b, in, &x)) [[unlikely]]
        return false;
    if (!imm && !int_operand(slots, in.c, in, &y)) [[unlikely]]
        return false;
    if constexpr (op >= Op::Eq) {
        slots[in.a] = Value(int_holds<op>(x, y));
    } else {
        std::int64_t r = 0;
        if (!int_op<op, imm>(x, y, &r)) [[unlikely]]
            return false;
        store_int(slots[in.a], r);
    }
    return true;
}

template <Op op, bool imm>
inline bool Interp::op_assign_int(Value* slots, const Instr& in) {
    // A captured variable's cell is no integer: its assignment takes the general path.
    Value& target = slots[in.a];
    std::int64_t y = imm ? immediate(in.c) : 0;
    if (!target.is_int()) [[unlikely]]
        return false;
    if (!imm && !int_operand(slots, in.b, in, &y)) [[unlikely]]
        return false;
    std::int64_t r = 0;
    if (!int_op<op, imm>(target.as_int(), y, &r)) [[unlikely]]
        return false;
    target.set_int_in_place(r);
    return true;
}

template <Op op, bool imm>
inline int Interp::compare_int(const Value* slots, const Instr& in) {
    std::int64_t x = 0;
    std::int64_t y = imm ? immediate(in.a) : 0;
    if (!int_operand(slots, in.b, in, &x)) [[unlikely]]
        return -1;
    if (!imm && !int_operand(slots, in.c, in, &y)) [[unlikely]]
        return -1;
    return int_holds<op>(x, y) ? 1 : 0;
}

void Interp::data_race(Position position) {
    fail(ErrorKind::DataRace, "Data race: a captured variable is in use by a method call", position);
}

bool Interp::iterate_floats(const Instr& in, bool first) {
    Value* const state = frame_.slots + in.a;
    const auto floats = state[0].as_custom<FloatStepRange>();
    if (floats == nullptr) {
        const auto* node = static_cast<const ForNode*>(in.node);
        fail(ErrorKind::ForNotIterable, fmt::format("For loop expects iterable type, not {}", type_name(state[0])),
             node->iterable->position);
    }
    double x = floats->from;
    if (first) {
        if (!floats->holds(x)) return false;
        state[4] = Value(std::int64_t{0});
    } else {
        x = state[1].as_float();
        if (!floats->next(&x)) return false;
        state[4].set_int_in_place(state[4].as_int() + 1);
    }
    state[1] = Value(x);
    writable_local(in.b, in.node->position) = Value(x);
    if (in.c != NO_SLOT) writable_local(in.c, in.node->position) = Value(state[4].as_int());
    return true;
}

bool Interp::iterate(const Instr& in, bool first) {
    // Slots: the value iterated (a snapshot), the position, the end, the step, the count.
    Value* const state = frame_.slots + in.a;
    const Value& iterable = state[0];
    if (iterable.is_custom()) return iterate_floats(in, first);
    std::int64_t position = 0;
    if (first) {
        switch (iterable.type()) {
            case Type::Array: state[2] = Value(static_cast<std::int64_t>(iterable.as_array().size())); break;
            case Type::String: state[2] = Value(static_cast<std::int64_t>(iterable.as_string().size())); break;
            case Type::Range:
            case Type::RangeInclusive:
            case Type::StepRange: {
                const std::int64_t start = iterable.range_start();
                const std::int64_t end = iterable.range_end();
                const std::int64_t step = iterable.range_step();
                if (iterable.type() == Type::StepRange
                        ? !(step > 0 ? start < end : start > end)
                        : (iterable.type() == Type::Range ? start >= end : start > end)) {
                    return false;
                }
                state[1] = Value(start);
                state[2] = Value(end);
                state[3] = Value(step);
                break;
            }
            default: {
                const auto* node = static_cast<const ForNode*>(in.node);
                fail(ErrorKind::ForNotIterable,
                     fmt::format("For loop expects iterable type, not {}", type_name(iterable)),
                     node->iterable->position);
            }
        }
        if (!iterable.is_range() && iterable.type() != Type::StepRange) state[1] = Value(std::int64_t{0});
        state[4] = Value(std::int64_t{0});
    } else {
        state[4].set_int_in_place(state[4].as_int() + 1);
    }
    position = state[1].as_int();
    const std::int64_t end = state[2].as_int();
    // The loop variable is one variable: a closure that captured it sees the later values.
    Value& item = writable_local(in.b, in.node->position);
    switch (iterable.type()) {
        case Type::Array:
            if (!first) ++position;
            if (position >= end) return false;
            item = iterable.as_array()[static_cast<std::size_t>(position)];
            break;
        case Type::String: {
            if (position >= end) return false;
            auto offset = static_cast<std::size_t>(position);
            item = Value(quillon::next_utf8(iterable.as_string(), &offset));
            position = static_cast<std::int64_t>(offset);
            break;
        }
        default: {
            if (!first) {
                const std::int64_t step = state[3].as_int();
                // Stops at the end and before the integers run out.
                if (__builtin_add_overflow(position, step, &position)) return false;
                const bool inside = iterable.type() == Type::StepRange ? (step > 0 ? position < end : position > end)
                                    : iterable.type() == Type::Range   ? position < end
                                                                       : position <= end;
                if (!inside) return false;
            }
            item = Value(position);
            break;
        }
    }
    state[1].set_int_in_place(position);
    if (in.c != NO_SLOT) writable_local(in.c, in.node->position) = Value(state[4].as_int());
    return true;
}

const Instr* Interp::resume_after_jump(const Code** code, const Instr* at, std::size_t floor) {
    switch (flow_) {
        case Flow::Normal: return at + 1;
        case Flow::Ret:
            if (active_calls_ == floor) return nullptr;  // run_code's caller takes the value
            // A function the loop called returns: its value goes to the caller's slot.
            flow_ = Flow::Normal;
            {
                const Activation& caller = close_call(frame_.function->frame_size);
                *caller.result = std::move(flow_value_);
                *code = caller.code;
                return caller.call + 1;
            }
        case Flow::Brk:
        case Flow::Cont: {
            if (at->d == NO_LOOP) {
                // Cannot happen: a loop that is not compiled takes its own jumps.
                flow_ = Flow::Normal;
                return at + 1;
            }
            const Instr* const base = (*code)->instrs.data();
            const LoopTargets& loop = (*code)->loops[at->d];
            const bool is_break = flow_ == Flow::Brk;
            flow_ = Flow::Normal;
            if (is_break) {
                if (loop.value_slot != NO_SLOT) frame_.slots[loop.value_slot] = std::move(flow_value_);
                flow_value_ = Value();
                return base + loop.break_target;
            }
            return base + loop.continue_target;
        }
    }
    return at + 1;
}

const ScriptFunction* Interp::curried_or_named_callee(const FnPtr& fp, std::size_t count) const {
    const std::size_t total = fp.curry().size() + count;
    const ScriptFunction* fn = fp.function().get();
    if (fn == nullptr && frame_.program != nullptr) fn = frame_.program->find(fp.name().view(), total);
    if (fn == nullptr || fn->arity != total || fn->code == nullptr) return nullptr;
    if (fp.captures().size() != fn->num_captures) return nullptr;
    return fn;
}

void Interp::grow_activations() {
    const std::size_t capacity = std::max<std::size_t>(16, activations_capacity_ * 2);
    auto grown = std::make_unique<Activation[]>(capacity);
    std::copy(activations_.get(), activations_.get() + active_calls_, grown.get());
    activations_ = std::move(grown);
    activations_capacity_ = capacity;
}

std::uintptr_t Interp::native_stack_address() { return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)); }

std::size_t Interp::loop_call_limit(std::uintptr_t native_stack) const {
    const std::size_t room = activations_capacity_;
    const std::uint64_t used = call_levels();
    const std::uint64_t levels = max_call_levels_ > used ? max_call_levels_ - used : 0;
    const std::uintptr_t lowest = stack_limit();
    const std::uintptr_t stack = native_stack > lowest ? (native_stack - lowest) / CALL_STACK_COST : 0;
    return std::min({room, active_calls_ + std::min<std::uint64_t>(levels, room),
                     active_calls_ + std::min<std::uintptr_t>(stack, room)});
}

Position Interp::call_position(const Instr& call) {
    return call.code == OpCode::CallPointer ? static_cast<const ChainNode*>(call.node)->steps[0].position
                                            : call.node->position;
}

std::size_t Interp::reach_call_limit(const Instr& call, std::uintptr_t native_stack) {
    if (call_levels() >= max_call_levels_) stack_overflow(call_position(call));
    if (native_stack < stack_limit() + CALL_STACK_COST) stack_overflow(call_position(call));
    grow_activations();
    return loop_call_limit(native_stack);
}

[[gnu::always_inline]] inline Value* Interp::open_call(const ScriptFunction* fn, const Instr* call,
                                                       std::uintptr_t native_stack, std::size_t* call_limit) {
    if (active_calls_ >= *call_limit) [[unlikely]]
        *call_limit = reach_call_limit(*call, native_stack);
    Value* slots = stack_.push(fn->frame_size);
    enter_call(fn, call, slots);
    return slots;
}

[[gnu::always_inline]] inline void Interp::enter_call(const ScriptFunction* fn, const Instr* call, Value* slots) {
    Activation& caller = activations_[active_calls_++];
    // Read only now, so that nothing is kept for it over the calls before.
    caller.code = running_code_;
    caller.call = call;
    caller.result = frame_.slots + call->a;
    caller.frame = frame_;
    if (fn->code->imports) caller.imports = imports_.size();
    frame_ = Frame{slots, nullptr, fn->program, fn};
}

[[gnu::always_inline]] inline void Interp::pass_arguments(Value* slots, const Instr& call, bool local_argument,
                                                          Value* to) {
    if (local_argument) {
        new (to) Value(local_operand(slots, call.c, call));
        return;
    }
    move_arguments(slots + call.b, call.c, to);
}

[[gnu::always_inline]] inline const Activation& Interp::close_call(std::size_t written) {
    const Activation& caller = activations_[--active_calls_];
    // Only pointer calls to closures have captures (named functions capture nothing): their
    // cells were lent by the pointer and go back without a count (see open_pointer_call).
    // Read once: the clearing's stores of bytes could otherwise be taken to change them.
    const ScriptFunction* const fn = frame_.function;
    Value* const slots = frame_.slots;
    if (const std::uint32_t captures = fn->num_captures; captures != 0) {
        // Forgotten first, so that the clearing below sees () in their place.
        forget_lent_cells(slots + fn->num_slots, captures);
    }
    stack_.pop_frame(slots, written);
    if (fn->code->imports && imports_.size() > caller.imports) {
        imports_.erase(imports_.begin() + static_cast<std::ptrdiff_t>(caller.imports), imports_.end());
    }
    frame_ = caller.frame;
    return caller;
}

[[gnu::always_inline]] inline const Activation& Interp::return_to_caller(const Instr& ret, Value* slots) {
    const Activation& caller = activations_[--active_calls_];
    // The captures' cells were lent (see close_call).
    if (ret.d != 0) forget_lent_cells(slots + ret.c, ret.d);
    stack_.pop_frame(slots, ret.b);
    if (ret.flag == BODY_IMPORTS && imports_.size() > caller.imports) [[unlikely]] {
        imports_.erase(imports_.begin() + static_cast<std::ptrdiff_t>(caller.imports), imports_.end());
    }
    frame_ = caller.frame;
    return caller;
}

void Interp::unwind_calls(std::size_t floor, EvalError* error) {
    while (active_calls_ > floor) {
        if (error != nullptr) {
            // The position is the call site, in the caller's script.
            const Activation& caller = activations_[active_calls_ - 1];
            const Program* at = caller.frame.program != nullptr ? caller.frame.program : frame_.program;
            error->call_stack.push_back(CallFrame{frame_.function->name, at->source, call_position(*caller.call)});
        }
        close_call(frame_.function->frame_size);
    }
}

bool Interp::assign_property(const AssignNode* node, Value& object, Value& rhs) {
    // Shared cells, custom types and missing properties take the chain walker.
    if (!object.is_map()) return false;
    const ChainStep& step = static_cast<const ChainNode*>(node->target)->steps[0];
    bool stored_data = false;
    const bool found = object.map_mut().update(step.name, step.entry_hint, [&](Value& target) {
        if (node->kind == NK::Assign)
            target = std::move(rhs);
        else if (target.is_int() && rhs.is_int())
            target.set_int_in_place(int_arith(node->op, target.as_int(), rhs.as_int(), node->position));
        else
            op_assign(target, node->op, std::move(rhs), node->position, &node->cache);
        stored_data = target.is_object();
    });
    if (!found) return false;
    // A number, bool or character in place of another value cannot make the map larger.
    if (stored_data) check_size(object, node->position);
    return true;
}

// ---- the instruction loop's helpers --------------------------------------------------------
// The long cases of the loop, by instruction. Those on hot paths are inlined into the loop;
// the general paths (other types, errors, nodes left to the tree evaluator) are calls.

void Interp::fail_not_bool(const Value& value, const Instr& in) {
    fail(ErrorKind::MismatchedType, fmt::format("Data type incorrect: {} (expecting bool)", type_name(value)),
         in.node->position);
}

void Interp::binary_any(const Code& code, Value* slots, const Instr& in) {
    const Value& x = read_operand(code, slots, in.b, in);
    const Value& y = read_operand(code, slots, in.c, in);
    const auto op = static_cast<Op>(in.flag);
    if (x.is_int() && y.is_int()) {
        // `**`, or an integer error, which int_arith reports.
        if (op >= Op::Eq)
            slots[in.a] = Value(int_compare(op, x.as_int(), y.as_int()));
        else
            store_int(slots[in.a], int_arith(op, x.as_int(), y.as_int(), in.node->position));
        return;
    }
    const auto* node = static_cast<const BinaryNode*>(in.node);
    slots[in.a] = binary_op(op, x, y, node->position, &node->cache);
    release_temps_of(slots, in);
}

void Interp::op_assign_any(const Code& code, Value* slots, const Instr& in) {
    const Value& value = read_operand(code, slots, in.b, in);
    Value& target = writable_local(in.a, in.node->position);
    const auto op = static_cast<Op>(in.flag);
    if (target.is_int() && value.is_int()) {
        target.set_int_in_place(int_arith(op, target.as_int(), value.as_int(), in.node->position));
        return;
    }
    const auto* node = static_cast<const AssignNode*>(in.node);
    op_assign(target, op, value, node->position, &node->cache);
    release_temps_of(slots, in);
}

bool Interp::compare_any(const Code& code, Value* slots, const Instr& in) {
    const Value& x = read_operand(code, slots, in.b, in);
    const Value& y = read_operand(code, slots, in.c, in);
    const auto op = static_cast<Op>(in.flag);
    if (x.is_int() && y.is_int()) return int_compare(op, x.as_int(), y.as_int());
    const auto* node = static_cast<const BinaryNode*>(in.node);
    const Value result = binary_op(op, x, y, node->position, &node->cache);
    if (!result.is_bool()) fail_not_bool(result, in);
    release_temps_of(slots, in);
    return result.as_bool();
}

bool Interp::logic_test(const Value* slots, const Instr& in) {
    const Value& value = slots[in.a];
    if (!value.is_bool()) [[unlikely]] {
        fail(ErrorKind::MismatchedType, fmt::format("{} operator expects boolean operands", in.flag != 0 ? "&&" : "||"),
             in.node->position);
    }
    // `false && …` and `true || …` are decided by their left side.
    return in.code == OpCode::LogicTest && value.as_bool() != (in.flag != 0);
}

void Interp::call_uncompiled(const Code& code, Value* slots, const Instr& in) {
    const auto* node = static_cast<const CallNode*>(in.node);
    const ScriptFunction* fn = node->script;
    const std::size_t size = fn->frame_size;
    Value* frame = stack_.push(size);
    SlotsGuard guard{stack_, frame, size};
    if (in.flag == LOCAL_ARGUMENT)
        frame[0] = read_operand(code, slots, in.c, in);
    else
        for (std::uint32_t i = 0; i < in.c; ++i) frame[i] = std::move(slots[in.b + i]);
    slots[in.a] = invoke(fn, frame, node->position, nullptr);
}

inline Value* Interp::open_pointer_call(const ScriptFunction* fn, const Value& pointer, const Instr* call, Value* slots,
                                        bool local_argument, bool may_curry, std::uintptr_t native_stack,
                                        std::size_t* call_limit) {
    Value* frame = open_call(fn, call, native_stack, call_limit);
    // Read only now, so that nothing is kept for it over the calls that open_call may make.
    const FnPtr& fp = pointer.as_fn_ptr();
    // The frame's slots are () and need no release.
    Value* at = frame;
    if (may_curry && !fp.curry().empty()) [[unlikely]] {
        for (const Value& v : fp.curry()) new (at++) Value(v.flatten_ref());
    }
    pass_arguments(slots, *call, local_argument, at);
    lend_captures(fn, fp, frame);
    return frame;
}

[[gnu::always_inline]] inline void Interp::lend_captures(const ScriptFunction* fn, const FnPtr& fp, Value* frame) {
    // The captured variables' cells are lent: the pointer, which the caller's local holds,
    // keeps them alive for the call, and close_call takes them back uncounted.
    const Value* capture = fp.captures().data();
    for (Value *cell = frame + fn->num_slots, *const end = cell + fn->num_captures; cell != end; ++cell, ++capture) {
        std::memcpy(static_cast<void*>(cell), capture, sizeof(Value));
    }
}

void Interp::call_native_code(Value* slots, const Instr& in) {
    const auto* call = static_cast<const CallNode*>(in.node);
    ArgPointers pointers(in.c);
    for (std::uint32_t i = 0; i < in.c; ++i) pointers[i] = &slots[in.b + i];
    const NativeFunction* native = resolve_native(call->name.view(), pointers.data(), in.c, &call->cache);
    if (native == nullptr) fail_not_found(call->name.view(), pointers.data(), in.c, call->position);
    slots[in.a] = call_native(native, call->name.view(), pointers.data(), in.c, call->position);
    for (std::uint32_t i = 0; i < in.c; ++i) slots[in.b + i].reset();
}

void Interp::make_array(Value* slots, const Instr& in) {
    Array array;
    array.reserve(in.c);
    for (std::uint32_t i = 0; i < in.c; ++i) array.push(std::move(slots[in.b + i]));
    Value out(std::move(array));
    check_size(out, in.node->position);
    slots[in.a] = std::move(out);
}

inline bool Interp::get_property(const Code& code, Value* slots, const Instr& in) {
    const Value& object = read_operand(code, slots, in.b, in);
    if (!object.is_map()) return false;
    const ChainStep& step = static_cast<const ChainNode*>(in.node)->steps[0];
    if (const Value* found = object.as_map().find(step.name, step.entry_hint)) {
        put(slots[in.a], *found);
        return true;
    }
    if (state_.fail_on_missing_property) return false;
    slots[in.a].reset();
    return true;
}

inline bool Interp::get_index(const Code& code, Value* slots, const Instr& in) {
    const Value& object = read_operand(code, slots, in.b, in);
    const Value& index = read_operand(code, slots, in.c, in);
    if (object.is_array() && index.is_int()) {
        const Array& array = object.as_array();
        const auto size = static_cast<std::int64_t>(array.size());
        const std::int64_t at = index.as_int() < 0 ? index.as_int() + size : index.as_int();
        if (at < 0 || at >= size) return false;
        put(slots[in.a], array[static_cast<std::size_t>(at)]);
        return true;
    }
    if (!object.is_map() || !index.is_string()) return false;
    const Value* found = object.as_map().find(index.as_string());
    if (found != nullptr)
        slots[in.a] = *found;
    else
        slots[in.a].reset();
    return true;
}

bool Interp::for_prep(Value* slots, const Instr& in) {
    Value& start = slots[in.a];
    Value& end = slots[in.a + 1];
    if (!start.is_int() || !end.is_int()) {
        Value* args[] = {&start, &end};
        fail_not_found(in.flag != 0 ? "..=" : "..", args, 2, in.node->position);
    }
    // The end becomes inclusive, so the loop never steps past the last integer.
    const std::int64_t first = start.as_int();
    std::int64_t last = end.as_int();
    if (in.flag == 0) {
        if (first >= last) return false;
        --last;
    } else if (first > last) {
        return false;
    }
    end = Value(last);
    slots[in.a + 2] = Value(first);
    slots[in.b] = Value(first);
    if (in.c != NO_SLOT) slots[in.c] = Value(std::int64_t{0});
    return true;
}

template <bool counted>
inline bool Interp::for_next(Value* slots, const Instr& in) {
    Value& current = slots[in.a + 2];
    const std::int64_t at = current.as_int();
    if (at == slots[in.a + 1].as_int()) return false;
    current.set_int_in_place(at + 1);
    store_loop_int(slots, in.b, at + 1, in);
    if constexpr (counted) {
        const auto index = static_cast<std::uint64_t>(at + 1) - static_cast<std::uint64_t>(slots[in.a].as_int());
        store_loop_int(slots, in.c, static_cast<std::int64_t>(index), in);
    }
    return true;
}

Value Interp::leave_code(const Code& code, Value* slots, const Instr& in) {
    Value value = (in.temps & FIRST_IS_TEMP) != 0 ? std::move(slots[in.a]) : read_operand(code, slots, in.a, in);
    if (in.code == OpCode::End) return value;
    flow_value_ = std::move(value);
    flow_ = Flow::Ret;
    return Value();
}

// ---- the instruction loop -------------------------------------------------------------------

namespace {

/// The operations from `count` to `check`, at most 2^63 - 1 (0 past the check), which the
/// instruction loop counts down in a signed register.
inline std::int64_t operations_before(std::uint64_t check, std::uint64_t count) {
    if (check <= count) return 0;
    return static_cast<std::int64_t>(
        std::min<std::uint64_t>(check - count, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
}

}  // namespace

Value Interp::run_code(const Code& entry) {
    // Script functions that this code calls run in this loop too, each on its own frame
    // (see Activation): `code`, `slots` and `pc` are those of the running one, and
    // the activations above `floor` are the calls this loop runs.
    // The running code is kept in the interpreter, not in the loop's registers, which its
    // handlers need more: the loop reads it only for constants, calls and returns.
    struct RunningCode {
        const Code*& running;
        const Code* const outer;
        ~RunningCode() { running = outer; }
    } running_code{running_code_, running_code_};
    running_code_ = &entry;
    Value* slots = frame_.slots;
    const Instr* pc = entry.instrs.data();
    const std::size_t floor = active_calls_;
    // The loop's own native stack frame stays where it is, whatever the script calls.
    const std::uintptr_t native_stack = native_stack_address();
    std::size_t call_limit = loop_call_limit(native_stack);
    // The operation count lives in a register while the loop runs, as the operations `left`
    // until it passes `check` (operations_check_, or nearer when that is more than 2^63
    // away): `operations_` is written before anything that may count or read it (other
    // code, callbacks, the progress hook) and read back afterwards. A count that takes
    // `left` below 0 passes the check. Counts only grow, so on an error the larger one is
    // right.
    std::uint64_t check = 0;
    std::int64_t left = 0;
    // The instruction that last left the loop for other code, where a break, continue or
    // return thrown out of that code resumes: kept apart from `pc`, which then needs no copy
    // in memory for the handler below.
    const Instr* out_pc = pc;
#define QUILLON_RHAI_LEAVE() (out_pc = pc, operations_ = check - static_cast<std::uint64_t>(left))
#define QUILLON_RHAI_ENTER() \
    (left = operations_before(operations_check_, operations_), check = operations_ + static_cast<std::uint64_t>(left))
    QUILLON_RHAI_ENTER();
// Past the check at `node`: fails at the limit or asks the progress hook, which leaves the
// count within the check again.
#define QUILLON_RHAI_CHECK(node) \
    (QUILLON_RHAI_LEAVE(), check_operations([at = (node)] { return at->position; }), QUILLON_RHAI_ENTER())
// Counts one operation of `node`.
#define QUILLON_RHAI_COUNT(node)      \
    do {                              \
        if (--left < 0) [[unlikely]]  \
            QUILLON_RHAI_CHECK(node); \
    } while (false)
// Makes the compiler take every value from memory again (it emits nothing): a general path
// that reads what it needs again leaves the fast path before it nothing to keep for it,
// which would otherwise keep those values on the native stack on the way.
#define QUILLON_RHAI_FORGET_REGISTERS() asm volatile("" ::: "memory")
// Runs `call`, which may count operations, run other code or throw.
#define QUILLON_RHAI_OUT(call) (QUILLON_RHAI_LEAVE(), call, QUILLON_RHAI_ENTER())
    // One handler per instruction, reached through this table. Each handler ends in a jump
    // of its own to the next instruction's handler (QUILLON_RHAI_NEXT), so that every
    // handler's indirect jump is predicted on its own; `pc` is the running instruction.
#define QUILLON_RHAI_HANDLER(name) &&op_##name,
    static const void* const DISPATCH[] = {QUILLON_RHAI_OPCODES(QUILLON_RHAI_HANDLER)};
#undef QUILLON_RHAI_HANDLER
// Counts the operations of the instruction at `pc` and runs it. An instruction that passes
// the check takes the shared path to check_operations, which leaves the count within the
// check again, so an instruction that counts nothing never calls it.
#define QUILLON_RHAI_NEXT()                                 \
    do {                                                    \
        if ((left -= pc->ops) < 0) [[unlikely]]             \
            goto count_check;                               \
        goto* DISPATCH[static_cast<std::size_t>(pc->code)]; \
    } while (false)
    while (true) {
        try {
            while (true) {
                QUILLON_RHAI_NEXT();
            count_check:
                QUILLON_RHAI_CHECK(pc->node);
                goto* DISPATCH[static_cast<std::size_t>(pc->code)];
// One case per operator: the integer path inline, anything else (other types, and the
// integer errors, which the general path reports) through the general instruction.
#define QUILLON_RHAI_BINARY(name)                                                   \
    op_Binary##name : if (binary_int<Op::name, false>(slots, *pc)) [[likely]] {     \
        ++pc;                                                                       \
        QUILLON_RHAI_NEXT();                                                        \
    }                                                                               \
    goto any_binary;                                                                \
    op_Binary##name##Imm : if (binary_int<Op::name, true>(slots, *pc)) [[likely]] { \
        ++pc;                                                                       \
        QUILLON_RHAI_NEXT();                                                        \
    }                                                                               \
    goto any_binary;
#define QUILLON_RHAI_OP_ASSIGN(name)                                                     \
    op_OpAssign##name : if (op_assign_int<Op::name, false>(slots, *pc)) [[likely]] {     \
        ++pc;                                                                            \
        QUILLON_RHAI_NEXT();                                                             \
    }                                                                                    \
    goto any_op_assign;                                                                  \
    op_OpAssign##name##Imm : if (op_assign_int<Op::name, true>(slots, *pc)) [[likely]] { \
        ++pc;                                                                            \
        QUILLON_RHAI_NEXT();                                                             \
    }                                                                                    \
    goto any_op_assign;
// Each way on has a dispatch of its own: neither jumps back to a shared one.
#define QUILLON_RHAI_BRANCH(taken) \
    do {                           \
        if (taken) {               \
            pc = jump_target(pc);  \
            QUILLON_RHAI_NEXT();   \
        }                          \
        ++pc;                      \
        QUILLON_RHAI_NEXT();       \
    } while (false)
#define QUILLON_RHAI_COMPARE_JUMP(name)                                                                                \
    op_JumpUnless##name : if (const int holds = compare_int<Op::name, false>(slots, *pc); holds >= 0) [[likely]] {     \
        QUILLON_RHAI_BRANCH(holds == 0);                                                                               \
    }                                                                                                                  \
    goto any_compare_jump;                                                                                             \
    op_JumpUnless##name##Imm : if (const int holds = compare_int<Op::name, true>(slots, *pc); holds >= 0) [[likely]] { \
        QUILLON_RHAI_BRANCH(holds == 0);                                                                               \
    }                                                                                                                  \
    goto any_compare_jump;
                goto* DISPATCH[static_cast<std::size_t>(pc->code)];
                {
                    QUILLON_RHAI_BINARY(Add)
                    QUILLON_RHAI_BINARY(Sub)
                    QUILLON_RHAI_BINARY(Mul)
                    QUILLON_RHAI_BINARY(Div)
                    QUILLON_RHAI_BINARY(Rem)
                    QUILLON_RHAI_BINARY(Shl)
                    QUILLON_RHAI_BINARY(Shr)
                    QUILLON_RHAI_BINARY(BitAnd)
                    QUILLON_RHAI_BINARY(BitOr)
                    QUILLON_RHAI_BINARY(BitXor)
                    QUILLON_RHAI_BINARY(Eq)
                    QUILLON_RHAI_BINARY(Ne)
                    QUILLON_RHAI_BINARY(Lt)
                    QUILLON_RHAI_BINARY(Le)
                    QUILLON_RHAI_BINARY(Gt)
                    QUILLON_RHAI_BINARY(Ge)
                    QUILLON_RHAI_OP_ASSIGN(Add)
                    QUILLON_RHAI_OP_ASSIGN(Sub)
                    QUILLON_RHAI_OP_ASSIGN(Mul)
                    QUILLON_RHAI_OP_ASSIGN(Div)
                    QUILLON_RHAI_OP_ASSIGN(Rem)
                    QUILLON_RHAI_OP_ASSIGN(Shl)
                    QUILLON_RHAI_OP_ASSIGN(Shr)
                    QUILLON_RHAI_OP_ASSIGN(BitAnd)
                    QUILLON_RHAI_OP_ASSIGN(BitOr)
                    QUILLON_RHAI_OP_ASSIGN(BitXor)
                    QUILLON_RHAI_COMPARE_JUMP(Eq)
                    QUILLON_RHAI_COMPARE_JUMP(Ne)
                    QUILLON_RHAI_COMPARE_JUMP(Lt)
                    QUILLON_RHAI_COMPARE_JUMP(Le)
                    QUILLON_RHAI_COMPARE_JUMP(Gt)
                    QUILLON_RHAI_COMPARE_JUMP(Ge)
#undef QUILLON_RHAI_BINARY
#undef QUILLON_RHAI_OP_ASSIGN
#undef QUILLON_RHAI_COMPARE_JUMP
                op_LoadConst:
                    put(slots[pc->a], running_code_->constants[pc->b]);
                    ++pc;
                    QUILLON_RHAI_NEXT();
                op_Copy:
                    if ((pc->temps & FIRST_IS_TEMP) != 0)
                        put(slots[pc->a], std::move(slots[pc->b]));
                    else
                        put(slots[pc->a], read_operand(*running_code_, slots, pc->b, *pc));
                    ++pc;
                    QUILLON_RHAI_NEXT();
                op_StoreLocal : {
                    Value& target = writable_local(pc->a, pc->node->position);
                    if ((pc->temps & FIRST_IS_TEMP) != 0)
                        put(target, std::move(slots[pc->b]));
                    else
                        put(target, read_operand(*running_code_, slots, pc->b, *pc));
                    ++pc;
                    QUILLON_RHAI_NEXT();
                }
                op_BinaryPow:
                op_BinaryPowImm:
                op_Binary:
                any_binary:
                    QUILLON_RHAI_OUT(binary_any(*running_code_, slots, *pc));
                    ++pc;
                    QUILLON_RHAI_NEXT();
                op_Unary:
                    QUILLON_RHAI_OUT(slots[pc->a] = unary_op(static_cast<const UnaryNode*>(pc->node),
                                                             read_operand(*running_code_, slots, pc->b, *pc)));
                    release_temps_of(slots, *pc);
                    ++pc;
                    QUILLON_RHAI_NEXT();
                op_OpAssignPow:
                op_OpAssignPowImm:
                op_OpAssign:
                any_op_assign:
                    QUILLON_RHAI_OUT(op_assign_any(*running_code_, slots, *pc));
                    ++pc;
                    QUILLON_RHAI_NEXT();
                op_Jump:
                    pc = jump_target(pc);
                    QUILLON_RHAI_NEXT();
                op_JumpFalse : {
                    const Value& value = read_operand(*running_code_, slots, pc->a, *pc);
                    if (!value.is_bool()) [[unlikely]]
                        fail_not_bool(value, *pc);
                    const bool taken = !value.as_bool();
                    // The condition's own temporary, not one of the instruction it goes on to.
                    if ((pc->temps & FIRST_IS_TEMP) != 0) slots[pc->a].reset();
                    pc = taken ? jump_target(pc) : pc + 1;
                    QUILLON_RHAI_NEXT();
                }
                op_CompareJump:
                any_compare_jump : {
                    bool holds = false;
                    QUILLON_RHAI_OUT(holds = compare_any(*running_code_, slots, *pc));
                    pc = holds ? pc + 1 : jump_target(pc);
                    QUILLON_RHAI_NEXT();
                }
                op_LogicTest:
                op_LogicCheck:
                    pc = logic_test(slots, *pc) ? jump_target(pc) : pc + 1;
                    QUILLON_RHAI_NEXT();
                op_JumpNotUnit:
                    pc = slots[pc->a].is_unit() ? pc + 1 : jump_target(pc);
                    QUILLON_RHAI_NEXT();
                op_CallScript : {
                    if (pc->flag == LOCAL_ARGUMENT) {
                        QUILLON_RHAI_COUNT(static_cast<const CallNode*>(pc->node)->args[0]);
                        QUILLON_RHAI_COUNT(pc->node);
                    }
                    const ScriptFunction* fn = static_cast<const CallNode*>(pc->node)->script;
                    if (fn->code == nullptr) [[unlikely]] {
                        QUILLON_RHAI_OUT(call_uncompiled(*running_code_, slots, *pc));
                        ++pc;
                        QUILLON_RHAI_NEXT();
                    }
                    Value* frame = open_call(fn, pc, native_stack, &call_limit);
                    pass_arguments(slots, *pc, pc->flag == LOCAL_ARGUMENT, frame);
                    running_code_ = fn->code.get();
                    pc = running_code_->instrs.data();
                    slots = frame;
                    QUILLON_RHAI_NEXT();
                }
                op_CallPointer:
                    // The local argument's read and the call count first, then the pointer's
                    // read, as the chain walker counts it: for a local argument and a pointer
                    // that the loop calls as it is, the three at once while the check is far,
                    // on a path that asks nothing more about the argument or the pointer.
                    // Below the call limit and with room on the stack's chunk, the call makes
                    // no call of its own, so that it keeps nothing for one; else it takes the
                    // general path.
                    if (pc->flag == LOCAL_ARGUMENT && left >= 3) [[likely]] {
                        const Value& pointer = slots[pc->b];
                        if (pointer.is_fn_ptr() && pointer.as_fn_ptr().direct_arity() == 1 &&
                            active_calls_ < call_limit) [[likely]] {
                            const FnPtr& fp = pointer.as_fn_ptr();
                            const ScriptFunction* fn = fp.function().get();
                            if (stack_.fits(fn->frame_size)) [[likely]] {
                                left -= 3;
                                Value* const frame = stack_.push_fitting(fn->frame_size);
                                enter_call(fn, pc, frame);
                                // The local keeps the pointer alive: nothing the call runs can
                                // reach it.
                                pass_arguments(slots, *pc, true, frame);
                                lend_captures(fn, fp, frame);
                                running_code_ = fn->code.get();
                                pc = running_code_->instrs.data();
                                slots = frame;
                                QUILLON_RHAI_NEXT();
                            }
                        }
                    }
                    goto any_pointer_call;
                any_pointer_call : {
                    // Read again from memory, so that the path above keeps nothing for this one.
                    QUILLON_RHAI_FORGET_REGISTERS();
                    const auto* chain = static_cast<const ChainNode*>(pc->node);
                    const bool local_argument = pc->flag == LOCAL_ARGUMENT;
                    const Value& pointer =
                        slots[local_argument ? pc->b : static_cast<const LocalNode*>(chain->root)->slot];
                    if (local_argument) {
                        QUILLON_RHAI_COUNT(chain->steps[0].args[0]);
                        QUILLON_RHAI_COUNT(chain);
                    }
                    const ScriptFunction* fn =
                        pointer.is_fn_ptr() ? loop_callee(pointer.as_fn_ptr(), argument_count(*pc)) : nullptr;
                    if (fn == nullptr) [[unlikely]]
                        goto general_pointer_call;
                    QUILLON_RHAI_COUNT(chain->root);
                    slots = open_pointer_call(fn, pointer, pc, slots, local_argument, true, native_stack, &call_limit);
                    running_code_ = fn->code.get();
                    pc = running_code_->instrs.data();
                    QUILLON_RHAI_NEXT();
                }
                op_CallNative:
                    QUILLON_RHAI_OUT(call_native_code(slots, *pc));
                    ++pc;
                    QUILLON_RHAI_NEXT();
                op_MakeArray:
                    make_array(slots, *pc);
                    ++pc;
                    QUILLON_RHAI_NEXT();
                op_GetProperty:
                    if (!get_property(*running_code_, slots, *pc)) QUILLON_RHAI_OUT(slots[pc->a] = eval(pc->node));
                    ++pc;
                    QUILLON_RHAI_NEXT();
                op_GetIndex:
                    if (!get_index(*running_code_, slots, *pc)) QUILLON_RHAI_OUT(slots[pc->a] = eval(pc->node));
                    ++pc;
                    QUILLON_RHAI_NEXT();
                general_pointer_call:
                    // The chain walker takes the arguments from the temporaries, or the one local
                    // argument from a copy of it.
                    if (pc->flag != LOCAL_ARGUMENT) goto any_chain;
                    {
                        Value argument(local_operand(slots, pc->c, *pc));
                        QUILLON_RHAI_OUT(slots[pc->a] =
                                             eval_chain_values(static_cast<const ChainNode*>(pc->node), &argument));
                    }
                    if (flow_ != Flow::Normal) goto jump_taken;
                    ++pc;
                    QUILLON_RHAI_NEXT();
                op_Chain:
                any_chain:
                    QUILLON_RHAI_OUT(slots[pc->a] =
                                         eval_chain_values(static_cast<const ChainNode*>(pc->node), slots + pc->b));
                    if (flow_ != Flow::Normal) goto jump_taken;
                    ++pc;
                    QUILLON_RHAI_NEXT();
                op_AssignProperty : {
                    const auto* node = static_cast<const AssignNode*>(pc->node);
                    QUILLON_RHAI_LEAVE();
                    if (!assign_property(node, slots[pc->b], slots[pc->a])) [[unlikely]]
                        assign_chain(node, std::move(slots[pc->a]));
                    QUILLON_RHAI_ENTER();
                    ++pc;
                    QUILLON_RHAI_NEXT();
                }
                op_AssignChain:
                    QUILLON_RHAI_OUT(
                        assign_chain(static_cast<const AssignNode*>(pc->node), std::move(slots[pc->a]), slots + pc->b));
                    ++pc;
                    QUILLON_RHAI_NEXT();
                op_Eval:
                    QUILLON_RHAI_OUT(slots[pc->a] = eval(pc->node));
                    if (flow_ != Flow::Normal) goto jump_taken;
                    ++pc;
                    QUILLON_RHAI_NEXT();
                op_Exec:
                    QUILLON_RHAI_OUT(exec(pc->node));
                    if (flow_ != Flow::Normal) goto jump_taken;
                    ++pc;
                    QUILLON_RHAI_NEXT();
                op_ForPrep:
                    pc = for_prep(slots, *pc) ? pc + 1 : jump_target(pc);
                    QUILLON_RHAI_NEXT();
                op_ForNext:
                    QUILLON_RHAI_BRANCH(for_next<false>(slots, *pc));
                op_ForNextCounted:
                    QUILLON_RHAI_BRANCH(for_next<true>(slots, *pc));
                op_IterPrep:
                    pc = iterate(*pc, true) ? pc + 1 : jump_target(pc);
                    QUILLON_RHAI_NEXT();
                op_IterNext:
                    pc = iterate(*pc, false) ? jump_target(pc) : pc + 1;
                    QUILLON_RHAI_NEXT();
                op_LoopBack:
                    pc = jump_target(pc);
                    QUILLON_RHAI_NEXT();
                op_Clear:
                    for (std::uint32_t i = pc->a; i < pc->b; ++i) slots[i].reset();
                    ++pc;
                    QUILLON_RHAI_NEXT();
                op_Ret:
                op_End:
                    if (active_calls_ == floor) {
                        QUILLON_RHAI_LEAVE();
                        return leave_code(*running_code_, slots, *pc);
                    }
                    // A function the loop called returns: the value goes to the caller's
                    // slot, and the caller goes on after the call. Inline as long as nothing
                    // needs a release (a call): the caller's slot holds no object, the slots
                    // cleared hold none, the stack keeps its chunk and the body imported
                    // nothing. Else the general return below does the rest (or all) of it.
                    {
                        const Activation& caller = activations_[active_calls_ - 1];
                        Value& target = *caller.result;
                        if (target.is_object()) [[unlikely]]
                            goto return_generally;
                        if ((pc->temps & FIRST_IS_TEMP) != 0) [[likely]]
                            new (&target) Value(std::move(slots[pc->a]));  // by its parts (see move_arguments)
                        else
                            new (&target) Value(read_operand(*running_code_, slots, pc->a, *pc));
                        if (pc->d != 0) forget_lent_cells(slots + pc->c, pc->d);  // see close_call
                        for (Value *value = slots, *const end = slots + pc->b; value != end; ++value) {
                            if (value->is_object()) [[unlikely]]
                                goto release_and_return;
                            value->forget();
                        }
                        if (pc->flag == BODY_IMPORTS || stack_.drops_chunk(slots)) [[unlikely]]
                            goto release_and_return;
                        stack_.drop_within_chunk(slots);
                        --active_calls_;
                        frame_ = caller.frame;
                        running_code_ = caller.code;
                        pc = caller.call + 1;
                        slots = caller.frame.slots;
                        QUILLON_RHAI_NEXT();
                    }
                return_generally : {
                    QUILLON_RHAI_FORGET_REGISTERS();
                    const Activation& caller = activations_[active_calls_ - 1];
                    Value& target = *caller.result;
                    if ((pc->temps & FIRST_IS_TEMP) != 0)
                        put(target, std::move(slots[pc->a]));
                    else
                        put(target, read_operand(*running_code_, slots, pc->a, *pc));
                }
                release_and_return : {
                    // The value is in the caller's slot; what the frame still holds goes.
                    QUILLON_RHAI_FORGET_REGISTERS();
                    const Activation& caller = return_to_caller(*pc, slots);
                    running_code_ = caller.code;
                    pc = caller.call + 1;
                    slots = caller.frame.slots;
                    QUILLON_RHAI_NEXT();
                }
                }
            jump_taken:
                // A node the tree evaluator ran left a break, continue or return behind.
                pc = resume_after_jump(&running_code_, pc, floor);
                if (pc == nullptr) return Value();  // the caller takes the value
                slots = frame_.slots;
            }
        } catch (const JumpSignal&) {
            // A break, continue or return left an expression the tree evaluator ran.
            QUILLON_RHAI_ENTER();
            pc = resume_after_jump(&running_code_, out_pc, floor);
            if (pc == nullptr) return Value();
            slots = frame_.slots;
        } catch (EvalError& error) {
            operations_ = std::max(operations_, check - static_cast<std::uint64_t>(left));
            unwind_calls(floor, &error);
            throw;
        } catch (...) {
            operations_ = std::max(operations_, check - static_cast<std::uint64_t>(left));
            unwind_calls(floor, nullptr);
            throw;
        }
    }
}

#undef QUILLON_RHAI_LEAVE
#undef QUILLON_RHAI_ENTER
#undef QUILLON_RHAI_OUT
#undef QUILLON_RHAI_FORGET_REGISTERS
#undef QUILLON_RHAI_BRANCH
#undef QUILLON_RHAI_CHECK
#undef QUILLON_RHAI_COUNT
#undef QUILLON_RHAI_NEXT

}  // namespace quillon_rhai::detail
