// Compiles function bodies into instructions over frame slots (see code.hpp). The compiler
// takes the nodes that make up hot code — operators, conditions, loops over integer ranges,
// assignments to locals, calls — and leaves every other node to the tree evaluator, so
// both run the same language on the same frame.

#include "code.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace quillon_rhai::detail {

namespace {

bool is_leaf(const Node* node) { return node->kind == NK::Constant || node->kind == NK::Local; }

/// An operand and the operations of the leaf it stands for, when it is one (counted by the
/// instruction that uses it).
struct Operand {
    std::uint32_t ref = 0;
    std::uint16_t ops = 0;
    bool is_temp = false;
};

std::uint8_t temps_of(const Operand& first, const Operand& second = {}) {
    return static_cast<std::uint8_t>((first.is_temp ? FIRST_IS_TEMP : 0) | (second.is_temp ? SECOND_IS_TEMP : 0));
}

class Compiler {
public:
    Compiler(std::uint32_t slots, const std::vector<std::uint32_t>& shared_slots, std::uint32_t captures)
        : locals_(slots), captures_(captures), next_temp_(slots), high_(slots), shareable_(slots, false) {
        for (std::uint32_t slot : shared_slots) {
            if (slot < slots) shareable_[slot] = true;
        }
    }

    std::unique_ptr<Code> run(const BlockNode* body) {
        code_ = std::make_unique<Code>();
        const std::uint32_t result = temp();
        statements(body, result);
        emit(Instr{OpCode::End, 0, FIRST_IS_TEMP, 0, result, 0, 0, 0, body});
        end_jumps_early();
        use_immediates();
        code_->frame_size = high_;
        code_->imports = body->has_imports;
        mark_returns();
        make_jumps_relative();
        return std::move(code_);
    }

private:
    // ---- finishing ---------------------------------------------------------------------------

    /// Makes branches end the body where they are: a jump to an `End` or `Ret` becomes a copy
    /// of it, and a copy into the value that only the `End` or `Ret` after it reads becomes
    /// that instruction on the copied operand. Each path counts the same operations.
    void end_jumps_early() {
        std::vector<Instr>& instrs = code_->instrs;
        const auto ends = [](const Instr& instr) { return instr.code == OpCode::End || instr.code == OpCode::Ret; };
        for (Instr& instr : instrs) {
            if (instr.code != OpCode::Jump || !ends(instrs[instr.d])) continue;
            const std::uint16_t ops = instr.ops;
            instr = instrs[instr.d];
            instr.ops = static_cast<std::uint16_t>(instr.ops + ops);
        }
        std::vector<bool> targets(instrs.size() + 1, false);
        for (const Instr& instr : instrs) {
            if (jumps_to_d(instr.code)) targets[instr.d] = true;
        }
        for (const LoopTargets& loop : code_->loops) {
            targets[loop.break_target] = true;
            targets[loop.continue_target] = true;
        }
        for (std::size_t i = 0; i + 1 < instrs.size(); ++i) {
            Instr& copy = instrs[i];
            const Instr& end = instrs[i + 1];
            if (copy.code != OpCode::Copy || !ends(end) || targets[i + 1] || end.a != copy.a ||
                (end.temps & FIRST_IS_TEMP) == 0) {
                continue;
            }
            const Instr fused{end.code, 0, copy.temps, static_cast<std::uint16_t>(copy.ops + end.ops), copy.b, 0,
                              0,        0, copy.node};
            copy = fused;
        }
    }

    /// Gives the per-operator instructions whose second operand is an integer constant of 32
    /// bits their form with the integer in the instruction (`**` keeps its general path), and
    /// those with any other constant operand the general instruction.
    void use_immediates() {
        const auto in_range = [](OpCode code, OpCode first, OpCode last) { return code >= first && code <= last; };
        for (Instr& instr : code_->instrs) {
            std::uint32_t operand = 0;
            std::uint32_t* field = nullptr;
            if (instr.code == OpCode::BinaryPow || instr.code == OpCode::OpAssignPow) continue;
            if (in_range(instr.code, OpCode::BinaryAdd, OpCode::BinaryGe)) {
                operand = instr.c;
                field = &instr.d;
            } else if (in_range(instr.code, OpCode::OpAssignAdd, OpCode::OpAssignBitXor)) {
                operand = instr.b;
                field = &instr.c;
            } else if (in_range(instr.code, OpCode::JumpUnlessEq, OpCode::JumpUnlessGe)) {
                operand = instr.c;
                field = &instr.a;
            } else {
                continue;
            }
            if ((operand & CONSTANT_BIT) == 0 && !reads_constant_first(instr)) continue;
            if (!reads_constant_first(instr) && fits_immediate(instr, code_->constants[operand & ~CONSTANT_BIT])) {
                *field = static_cast<std::uint32_t>(
                    static_cast<std::int32_t>(code_->constants[operand & ~CONSTANT_BIT].as_int()));
                instr.code = static_cast<OpCode>(static_cast<int>(instr.code) + IMMEDIATE_OFFSET);
                continue;
            }
            // The integer paths read slots alone: an instruction with any other constant
            // operand (a string, a float, a large integer, a constant first operand) is the
            // general one, which the integer path would have fallen back to, or which takes
            // two integers in a call.
            instr.code = general_form(instr.code);
        }
    }

    /// The integer constant `value` can be the immediate of `instr`: it fits in 32 bits, and
    /// a divisor is neither 0 nor -1, which may fail (the general path reports that), so the
    /// integer path of an immediate divisor checks nothing.
    static bool fits_immediate(const Instr& instr, const Value& value) {
        if (!value.is_int() || value.as_int() < std::numeric_limits<std::int32_t>::min() ||
            value.as_int() > std::numeric_limits<std::int32_t>::max()) {
            return false;
        }
        const auto op = static_cast<Op>(instr.flag);
        return !((op == Op::Div || op == Op::Rem) && (value.as_int() == 0 || value.as_int() == -1));
    }

    /// A per-operator binary or compare-and-jump instruction whose first operand is a constant
    /// (an assignment's first operand is its local).
    static bool reads_constant_first(const Instr& instr) {
        const bool binary = instr.code >= OpCode::BinaryAdd && instr.code <= OpCode::BinaryGe;
        const bool compare = instr.code >= OpCode::JumpUnlessEq && instr.code <= OpCode::JumpUnlessGe;
        return (binary || compare) && (instr.b & CONSTANT_BIT) != 0;
    }

    /// The general instruction of a per-operator one without an immediate.
    static OpCode general_form(OpCode code) {
        if (code <= OpCode::BinaryGe) return OpCode::Binary;
        if (code <= OpCode::OpAssignBitXor) return OpCode::OpAssign;
        return OpCode::CompareJump;
    }

    /// Slots that may hold a value other than (), one bit each.
    class SlotSet {
    public:
        explicit SlotSet(std::uint32_t size) : words_((size + 63) / 64, 0) {}
        void add(std::uint32_t slot) {
            if (slot < words_.size() * 64) words_[slot / 64] |= std::uint64_t{1} << (slot % 64);
        }
        void remove(std::uint32_t slot) {
            if (slot < words_.size() * 64) words_[slot / 64] &= ~(std::uint64_t{1} << (slot % 64));
        }
        void add_range(std::uint32_t from, std::uint32_t to) {
            for (std::uint32_t slot = from; slot < to; ++slot) add(slot);
        }
        void remove_range(std::uint32_t from, std::uint32_t to) {
            for (std::uint32_t slot = from; slot < to; ++slot) remove(slot);
        }
        /// Adds the slots of `other`; true when that added any.
        bool merge(const SlotSet& other) {
            bool grew = false;
            for (std::size_t i = 0; i < words_.size(); ++i) {
                const std::uint64_t merged = words_[i] | other.words_[i];
                grew = grew || merged != words_[i];
                words_[i] = merged;
            }
            return grew;
        }
        /// One past the highest slot in the set (0 when empty).
        std::uint32_t end() const {
            for (std::size_t i = words_.size(); i-- > 0;) {
                if (words_[i] != 0) return static_cast<std::uint32_t>(i * 64 + 64 - __builtin_clzll(words_[i]));
            }
            return 0;
        }

    private:
        std::vector<std::uint64_t> words_;
    };

    /// What an instruction does to the slots that may hold values: the ones it writes join,
    /// the temporaries it moves away or clears leave (those are () afterwards on every path
    /// that goes on). Instructions that run other code on the frame may write any slot.
    void apply(const Instr& in, SlotSet& slots) const {
        const auto loop_slots = [&](std::uint32_t state) {
            slots.add_range(in.a, in.a + state);
            slots.add(in.b);
            if (in.c != NO_SLOT) slots.add(in.c);
        };
        const auto moved = [&](std::uint32_t slot) {
            if ((in.temps & FIRST_IS_TEMP) != 0 && (slot & CONSTANT_BIT) == 0) slots.remove(slot);
        };
        if (in.code >= OpCode::BinaryAdd && in.code <= OpCode::JumpUnlessGeImm) {
            const bool jumps = (in.code >= OpCode::JumpUnlessEq && in.code <= OpCode::JumpUnlessGe) ||
                               in.code >= OpCode::JumpUnlessEqImm;
            if (!jumps) slots.add(in.a);
            return;
        }
        switch (in.code) {
            case OpCode::Copy:
            case OpCode::StoreLocal:
                moved(in.b);
                slots.add(in.a);
                return;
            case OpCode::LoadConst:
            case OpCode::Binary:
            case OpCode::Unary:
            case OpCode::OpAssign: slots.add(in.a); return;
            case OpCode::CallScript:
            case OpCode::MakeArray:
                // The arguments are moved into the callee's frame or the array.
                slots.remove_range(in.b, in.b + (in.code == OpCode::CallScript ? argument_count(in) : in.c));
                slots.add(in.a);
                return;
            case OpCode::CallNative:
                slots.add(in.a);
                slots.remove_range(in.b, in.b + in.c);  // released after the call
                return;
            case OpCode::ForPrep:
            case OpCode::ForNext:
            case OpCode::ForNextCounted: loop_slots(3); return;
            case OpCode::IterPrep:
            case OpCode::IterNext: loop_slots(5); return;
            case OpCode::Clear: slots.remove_range(in.a, in.b); return;
            case OpCode::Jump:
            case OpCode::JumpFalse:
            case OpCode::CompareJump:
            case OpCode::LogicTest:
            case OpCode::LogicCheck:
            case OpCode::JumpNotUnit:
            case OpCode::LoopBack:
            case OpCode::Ret:
            case OpCode::End: return;
            default: slots.add_range(0, high_); return;  // runs_other_code
        }
    }

    /// Sets `b` of each `End` and `Ret` to the slots a return must clear: the locals, and
    /// every temporary that some path to it may have left holding a value. The others are ()
    /// as the call began, or again after their value was moved away; the captures hold the
    /// cells the call lent, which a return forgets before it clears (so they count only
    /// when temporaries after them must be cleared).
    void mark_returns() {
        std::vector<Instr>& instrs = code_->instrs;
        const std::size_t size = instrs.size();
        std::vector<SlotSet> reach(size, SlotSet(high_));  // slots that may hold values on entry
        reach[0].add_range(0, locals_);
        for (bool changed = true; changed;) {
            changed = false;
            for (std::size_t i = 0; i < size; ++i) {
                const Instr& in = instrs[i];
                SlotSet out = reach[i];
                apply(in, out);
                const auto flow = [&](std::size_t to) {
                    if (to < size && reach[to].merge(out)) changed = true;
                };
                const bool ends = in.code == OpCode::Ret || in.code == OpCode::End;
                if (!ends && in.code != OpCode::Jump && in.code != OpCode::LoopBack) flow(i + 1);
                if (jumps_to_d(in.code)) {
                    flow(in.d);
                } else if (runs_other_code(in.code) && in.d != NO_LOOP) {
                    // A break or continue that other code left behind.
                    flow(code_->loops[in.d].break_target);
                    flow(code_->loops[in.d].continue_target);
                }
            }
        }
        for (std::size_t i = 0; i < size; ++i) {
            Instr& in = instrs[i];
            if (in.code != OpCode::Ret && in.code != OpCode::End) continue;
            // The value returned from a temporary is moved away first.
            if ((in.temps & FIRST_IS_TEMP) != 0 && (in.a & CONSTANT_BIT) == 0) reach[i].remove(in.a);
            const std::uint32_t first_capture = locals_ - captures_;
            reach[i].remove_range(first_capture, locals_);
            in.b = std::max(reach[i].end(), first_capture);
            in.c = first_capture;
            in.d = captures_;
            in.flag = code_->imports ? BODY_IMPORTS : 0;
        }
    }

    /// Makes the target of every jump its distance from the jump (see jump_target), which
    /// the instruction loop adds to the running instruction.
    void make_jumps_relative() {
        std::vector<Instr>& instrs = code_->instrs;
        for (std::size_t i = 0; i < instrs.size(); ++i) {
            if (jumps_to_d(instrs[i].code)) instrs[i].d -= static_cast<std::uint32_t>(i);
        }
    }

    /// Instructions that may hand the frame to the tree evaluator or the chain walker, which
    /// may leave a break or continue behind for the loop `d`.
    static bool runs_other_code(OpCode code) {
        switch (code) {
            case OpCode::GetProperty:
            case OpCode::GetIndex:
            case OpCode::Chain:
            case OpCode::CallPointer:
            case OpCode::AssignChain:
            case OpCode::AssignProperty:
            case OpCode::Eval:
            case OpCode::Exec: return true;
            default: return false;
        }
    }

    static bool jumps_to_d(OpCode code) {
        switch (code) {
            case OpCode::Jump:
            case OpCode::JumpFalse:
            case OpCode::CompareJump:
            case OpCode::JumpUnlessEq:
            case OpCode::JumpUnlessNe:
            case OpCode::JumpUnlessLt:
            case OpCode::JumpUnlessLe:
            case OpCode::JumpUnlessGt:
            case OpCode::JumpUnlessGe:
            case OpCode::JumpUnlessEqImm:
            case OpCode::JumpUnlessNeImm:
            case OpCode::JumpUnlessLtImm:
            case OpCode::JumpUnlessLeImm:
            case OpCode::JumpUnlessGtImm:
            case OpCode::JumpUnlessGeImm:
            case OpCode::LogicTest:
            case OpCode::JumpNotUnit:
            case OpCode::ForPrep:
            case OpCode::ForNext:
            case OpCode::ForNextCounted:
            case OpCode::IterPrep:
            case OpCode::IterNext:
            case OpCode::LoopBack: return true;
            default: return false;
        }
    }

    // ---- emitting -------------------------------------------------------------------------

    std::uint32_t emit(const Instr& instr) {
        code_->instrs.push_back(instr);
        return static_cast<std::uint32_t>(code_->instrs.size() - 1);
    }
    std::uint32_t here() const { return static_cast<std::uint32_t>(code_->instrs.size()); }
    void patch(std::uint32_t at, std::uint32_t target) { code_->instrs[at].d = target; }

    std::uint32_t temp() {
        const std::uint32_t slot = next_temp_++;
        high_ = std::max(high_, next_temp_);
        return slot;
    }
    std::uint32_t constant(const Value& value) {
        code_->constants.push_back(value);
        return static_cast<std::uint32_t>(code_->constants.size() - 1) | CONSTANT_BIT;
    }
    std::uint32_t current_loop() const { return loops_.empty() ? NO_LOOP : loops_.back(); }

    void load_unit(std::uint32_t dest, const Node* node, std::uint16_t ops = 0) {
        if (dest == NO_SLOT) return;
        emit(Instr{OpCode::LoadConst, 0, 0, ops, dest, constant(Value()) & ~CONSTANT_BIT, 0, 0, node});
    }

    /// Leaves the node to the tree evaluator.
    void fallback(const Node* node, std::uint32_t dest) {
        if (dest == NO_SLOT)
            emit(Instr{OpCode::Exec, 0, 0, 0, 0, 0, 0, current_loop(), node});
        else
            emit(Instr{OpCode::Eval, 0, 0, 0, dest, 0, 0, current_loop(), node});
    }

    // ---- operands ---------------------------------------------------------------------------

    /// Where the node's value can be read: a constant, the local itself, or a temporary the
    /// value is computed into. `snapshot` copies a local first (its value must be taken now).
    Operand operand(const Node* node, bool snapshot = false) {
        if (node->kind == NK::Constant) {
            return Operand{constant(static_cast<const ConstantNode*>(node)->value), 1, false};
        }
        if (node->kind == NK::Local && !snapshot) return Operand{static_cast<const LocalNode*>(node)->slot, 1, false};
        const std::uint32_t slot = temp();
        expr(node, slot);
        return Operand{slot, 0, true};
    }

    /// The two operands of a binary node in evaluation order. The left one is read in place
    /// only when the right one is a leaf, which cannot change it.
    std::pair<Operand, Operand> operands(const BinaryNode* node) {
        const Operand a = operand(node->lhs, !is_leaf(node->rhs));
        const Operand b = operand(node->rhs);
        return {a, b};
    }

    // ---- expressions -------------------------------------------------------------------------

    /// Compiles `node`, leaving its value in `dest` (no_slot when it is not needed).
    void expr(const Node* node, std::uint32_t dest) {
        // Deep trees are left to the tree evaluator, whose recursion is guarded.
        if (depth_ > 200) {
            fallback(node, dest);
            return;
        }
        ++depth_;
        const std::uint32_t mark = next_temp_;
        compile(node, dest);
        next_temp_ = mark;
        --depth_;
    }

    void compile(const Node* node, std::uint32_t dest) {
        switch (node->kind) {
            case NK::Constant:
                if (dest != NO_SLOT) {
                    const std::uint32_t k = constant(static_cast<const ConstantNode*>(node)->value);
                    emit(Instr{OpCode::LoadConst, 0, 0, 1, dest, k & ~CONSTANT_BIT, 0, 0, node});
                }
                return;
            case NK::Local:
                if (dest != NO_SLOT)
                    emit(Instr{OpCode::Copy, 0, 0, 1, dest, static_cast<const LocalNode*>(node)->slot, 0, 0, node});
                return;
            case NK::Binary: {
                const auto* n = static_cast<const BinaryNode*>(node);
                if (n->op == Op::Pow) break;  // the power operator keeps its tree path
                const auto [a, b] = operands(n);
                const std::uint32_t target = dest != NO_SLOT ? dest : temp();  // errors still happen
                emit(Instr{binary_code(n->op), static_cast<std::uint8_t>(n->op), temps_of(a, b),
                           static_cast<std::uint16_t>(1 + a.ops + b.ops), target, a.ref, b.ref, 0, node});
                return;
            }
            case NK::Unary: {
                const auto* n = static_cast<const UnaryNode*>(node);
                const Operand a = operand(n->operand);
                const std::uint32_t target = dest != NO_SLOT ? dest : temp();
                emit(Instr{OpCode::Unary, static_cast<std::uint8_t>(n->op), temps_of(a),
                           static_cast<std::uint16_t>(1 + a.ops), target, a.ref, 0, 0, node});
                return;
            }
            case NK::AndOp:
            case NK::OrOp: {
                const auto* n = static_cast<const BinaryNode*>(node);
                const std::uint8_t is_and = node->kind == NK::AndOp ? 1 : 0;
                const std::uint32_t target = dest != NO_SLOT ? dest : temp();
                expr(n->lhs, target);
                const std::uint32_t test = emit(Instr{OpCode::LogicTest, is_and, 0, 1, target, 0, 0, 0, node});
                expr(n->rhs, target);
                emit(Instr{OpCode::LogicCheck, is_and, 0, 0, target, 0, 0, 0, node});
                patch(test, here());
                return;
            }
            case NK::Coalesce: {
                const auto* n = static_cast<const BinaryNode*>(node);
                const std::uint32_t target = dest != NO_SLOT ? dest : temp();
                expr(n->lhs, target);
                const std::uint32_t test = emit(Instr{OpCode::JumpNotUnit, 0, 0, 1, target, 0, 0, 0, node});
                expr(n->rhs, target);
                patch(test, here());
                return;
            }
            case NK::Call: {
                const auto* n = static_cast<const CallNode*>(node);
                const auto count = static_cast<std::uint32_t>(n->args.size());
                const std::uint32_t base = next_temp_;
                for (std::uint32_t i = 0; i < count; ++i) temp();
                const std::uint32_t target = dest != NO_SLOT ? dest : temp();
                if (n->script != nullptr && count == 1 && n->args[0]->kind == NK::Local) {
                    emit(local_argument_call(OpCode::CallScript, target, base, n->args[0], 0, node));
                    return;
                }
                for (std::uint32_t i = 0; i < count; ++i) expr(n->args[i], base + i);
                emit(Instr{n->script != nullptr ? OpCode::CallScript : OpCode::CallNative, 0, 0, 1, target, base, count,
                           0, node});
                return;
            }
            case NK::ArrayLit: {
                const auto* n = static_cast<const ArrayLitNode*>(node);
                const auto count = static_cast<std::uint32_t>(n->items.size());
                const std::uint32_t base = next_temp_;
                for (std::uint32_t i = 0; i < count; ++i) temp();
                for (std::uint32_t i = 0; i < count; ++i) expr(n->items[i], base + i);
                const std::uint32_t target = dest != NO_SLOT ? dest : temp();
                emit(Instr{OpCode::MakeArray, 0, 0, 1, target, base, count, 0, node});
                return;
            }
            case NK::Chain: {
                // `local.name` and `local[leaf]` are read in place (through the chain walker
                // when the object is not a plain map or array); other chains get their index
                // and argument values computed here and walk in the chain walker.
                const auto* n = static_cast<const ChainNode*>(node);
                const std::uint32_t target = dest != NO_SLOT ? dest : temp();
                if (n->root->kind == NK::Local && n->steps.size() == 1) {
                    const ChainStep& step = n->steps[0];
                    const std::uint32_t object = static_cast<const LocalNode*>(n->root)->slot;
                    if (step.kind == ChainStep::Kind::Property) {
                        emit(Instr{OpCode::GetProperty, 0, 0, 2, target, object, 0, current_loop(), node});
                        return;
                    }
                    if (step.kind == ChainStep::Kind::Index && is_leaf(step.index)) {
                        const Operand index = operand(step.index);
                        emit(Instr{OpCode::GetIndex, 0, 0, static_cast<std::uint16_t>(2 + index.ops), target, object,
                                   index.ref, current_loop(), node});
                        return;
                    }
                }
                if (is_pointer_call(n) && n->steps[0].args.size() == 1 && n->steps[0].args[0]->kind == NK::Local) {
                    // `b` is the pointer's local.
                    emit(local_argument_call(OpCode::CallPointer, target, static_cast<const LocalNode*>(n->root)->slot,
                                             n->steps[0].args[0], current_loop(), node));
                    return;
                }
                const auto [base, count] = step_values(n);
                emit(Instr{is_pointer_call(n) ? OpCode::CallPointer : OpCode::Chain, 0, 0, 1, target, base, count,
                           current_loop(), node});
                return;
            }
            case NK::Block: {
                const auto* n = static_cast<const BlockNode*>(node);
                if (n->has_imports) break;  // imports end with their block: the tree evaluator scopes them
                block(n, dest);
                return;
            }
            case NK::IfExpr: compile_if(static_cast<const IfNode*>(node), dest); return;
            case NK::WhileLoop: compile_while(static_cast<const WhileNode*>(node), dest); return;
            case NK::DoLoop: compile_do(static_cast<const DoNode*>(node), dest); return;
            case NK::ForLoop: {
                const auto* n = static_cast<const ForNode*>(node);
                if (n->iterable->kind == NK::RangeExpr)
                    compile_for_range(n, dest);
                else
                    compile_for_each(n, dest);
                return;
            }
            case NK::Let: {
                const auto* n = static_cast<const LetNode*>(node);
                if (n->global_const) break;  // `global::` needs the tree evaluator's table
                if (n->init == nullptr) {
                    load_unit(n->slot, node, 1);
                } else if (is_block_like(n->init)) {
                    // A block may reuse this slot for its own locals and clear it at its end.
                    const std::uint32_t value = temp();
                    expr(n->init, value);
                    emit(Instr{OpCode::Copy, 0, FIRST_IS_TEMP, 1, n->slot, value, 0, 0, node});
                } else {
                    expr(n->init, n->slot);
                    code_->instrs.back().ops += 1;
                }
                load_unit(dest, node);
                return;
            }
            case NK::Assign:
            case NK::OpAssign: {
                const auto* n = static_cast<const AssignNode*>(node);
                if (n->target->kind == NK::Chain) {
                    // The value first, then the chain's index and argument values, as the tree does.
                    const std::uint32_t value = temp();
                    expr(n->value, value);
                    const auto* chain = static_cast<const ChainNode*>(n->target);
                    if (chain->root->kind == NK::Local && chain->steps.size() == 1 &&
                        chain->steps[0].kind == ChainStep::Kind::Property) {
                        const std::uint32_t object = static_cast<const LocalNode*>(chain->root)->slot;
                        emit(Instr{OpCode::AssignProperty, 0, 0, 1, value, object, 0, current_loop(), node});
                        load_unit(dest, node);
                        return;
                    }
                    const auto [base, count] = step_values(static_cast<const ChainNode*>(n->target));
                    emit(Instr{OpCode::AssignChain, 0, 0, 1, value, base, count, current_loop(), node});
                    load_unit(dest, node);
                    return;
                }
                if (n->target->kind != NK::Local) break;
                const std::uint32_t slot = static_cast<const LocalNode*>(n->target)->slot;
                if (node->kind == NK::Assign && !shareable_[slot] && writes_dest_last(n->value)) {
                    // A variable no closure captures is never a shared cell: the value is
                    // computed straight into it.
                    expr(n->value, slot);
                    code_->instrs.back().ops += 1;
                    load_unit(dest, node);
                    return;
                }
                const Operand value = operand(n->value);
                const auto ops = static_cast<std::uint16_t>(1 + value.ops);
                if (node->kind == NK::Assign) {
                    emit(Instr{OpCode::StoreLocal, 0, temps_of(value), ops, slot, value.ref, 0, 0, node});
                } else {
                    emit(Instr{op_assign_code(n->op), static_cast<std::uint8_t>(n->op), temps_of(value), ops, slot,
                               value.ref, 0, 0, node});
                }
                load_unit(dest, node);
                return;
            }
            case NK::ReturnStmt: {
                const auto* n = static_cast<const JumpNode*>(node);
                const Operand value = n->value != nullptr ? operand(n->value) : Operand{constant(Value()), 0, false};
                emit(Instr{OpCode::Ret, 0, temps_of(value), static_cast<std::uint16_t>(1 + value.ops), value.ref, 0, 0,
                           0, node});
                return;
            }
            case NK::BreakStmt: {
                const std::uint32_t loop = current_loop();
                if (loop == NO_LOOP) break;
                const auto* n = static_cast<const JumpNode*>(node);
                const std::uint32_t value_slot = code_->loops[loop].value_slot;
                if (n->value != nullptr)
                    expr(n->value, value_slot);
                else if (value_slot != NO_SLOT)
                    load_unit(value_slot, node);
                breaks_.push_back({loop, emit(Instr{OpCode::Jump, 0, 0, 1, 0, 0, 0, 0, node})});
                return;
            }
            case NK::ContinueStmt: {
                const std::uint32_t loop = current_loop();
                if (loop == NO_LOOP) break;
                continues_.push_back({loop, emit(Instr{OpCode::Jump, 0, 0, 1, 0, 0, 0, 0, node})});
                return;
            }
            default: break;
        }
        fallback(node, dest);
    }

    /// Nodes compiled to instructions that read all they need before their last instruction,
    /// which writes the value (so that the destination may be a variable they read).
    static bool writes_dest_last(const Node* node) {
        switch (node->kind) {
            case NK::Constant:
            case NK::Local:
            case NK::Unary:
            case NK::Call:
            case NK::ArrayLit:
            case NK::Chain: return true;
            case NK::Binary: return static_cast<const BinaryNode*>(node)->op != Op::Pow;
            default: return false;
        }
    }

    /// A call whose one argument is the local `arg`, which the call reads itself (see
    /// LOCAL_ARGUMENT) and counts, as a copy of it would be, before the call's own operation.
    static Instr local_argument_call(OpCode code, std::uint32_t target, std::uint32_t b, const Node* arg,
                                     std::uint32_t loop, const Node* node) {
        return Instr{code, LOCAL_ARGUMENT, 0, 0, target, b, static_cast<const LocalNode*>(arg)->slot, loop, node};
    }

    /// `local.call(args)`: when the local holds a pointer to a compiled script function, the
    /// call runs in the instruction loop.
    static bool is_pointer_call(const ChainNode* n) {
        return n->root->kind == NK::Local && n->steps.size() == 1 && n->steps[0].kind == ChainStep::Kind::Method &&
               n->steps[0].name.view() == "call";
    }

    /// Computes the index and argument values of a chain, in order, into consecutive
    /// temporaries: their first slot and count.
    std::pair<std::uint32_t, std::uint32_t> step_values(const ChainNode* n) {
        std::uint32_t count = 0;
        for (const ChainStep& step : n->steps) {
            if (step.kind == ChainStep::Kind::Index)
                count += 1;
            else if (step.kind == ChainStep::Kind::Method)
                count += static_cast<std::uint32_t>(step.args.size());
        }
        const std::uint32_t base = next_temp_;
        for (std::uint32_t i = 0; i < count; ++i) temp();
        std::uint32_t at = base;
        for (const ChainStep& step : n->steps) {
            if (step.kind == ChainStep::Kind::Index)
                expr(step.index, at++);
            else if (step.kind == ChainStep::Kind::Method) {
                for (const Node* arg : step.args) expr(arg, at++);
            }
        }
        return {base, count};
    }

    // ---- blocks and control flow -------------------------------------------------------------

    void statements(const BlockNode* block, std::uint32_t dest) {
        const std::vector<Node*>& list = block->statements;
        if (list.empty()) load_unit(dest, block);
        for (std::size_t i = 0; i < list.size(); ++i) expr(list[i], i + 1 == list.size() ? dest : NO_SLOT);
    }

    void block(const BlockNode* n, std::uint32_t dest) {
        const bool clears = n->slot_end > n->slot_begin;
        // The block's own locals are cleared at its end: a value meant for a local of the
        // enclosing scope waits in a temporary until then.
        const bool via_temp = clears && dest != NO_SLOT && dest < locals_;
        const std::uint32_t target = via_temp ? temp() : dest;
        statements(n, target);
        if (clears) emit(Instr{OpCode::Clear, 0, 0, 0, n->slot_begin, n->slot_end, 0, 0, n});
        if (via_temp) emit(Instr{OpCode::Copy, 0, FIRST_IS_TEMP, 0, dest, target, 0, 0, n});
    }

    /// Jumps to the returned instructions when the condition is false.
    void condition(const Node* node, std::vector<std::uint32_t>& false_jumps) {
        if (node->kind == NK::Binary) {
            const auto* n = static_cast<const BinaryNode*>(node);
            if (n->op >= Op::Eq) {
                const auto [a, b] = operands(n);
                false_jumps.push_back(
                    emit(Instr{compare_jump_code(n->op), static_cast<std::uint8_t>(n->op), temps_of(a, b),
                               static_cast<std::uint16_t>(1 + a.ops + b.ops), 0, a.ref, b.ref, 0, node}));
                return;
            }
        }
        const Operand value = operand(node);
        false_jumps.push_back(emit(Instr{OpCode::JumpFalse, 0, temps_of(value), value.ops, value.ref, 0, 0, 0, node}));
    }

    void compile_if(const IfNode* n, std::uint32_t dest) {
        std::vector<std::uint32_t> to_else;
        {
            const std::uint32_t mark = next_temp_;
            condition(n->condition, to_else);
            next_temp_ = mark;
        }
        code_->instrs.back().ops += 1;  // the `if` itself
        expr(n->then_branch, dest);
        if (n->else_branch == nullptr && dest == NO_SLOT) {
            for (std::uint32_t at : to_else) patch(at, here());
            return;
        }
        const std::uint32_t skip = emit(Instr{OpCode::Jump, 0, 0, 0, 0, 0, 0, 0, n});
        for (std::uint32_t at : to_else) patch(at, here());
        if (n->else_branch != nullptr)
            expr(n->else_branch, dest);
        else
            load_unit(dest, n);
        patch(skip, here());
    }

    /// Starts a loop whose value (from `break value`) goes to `dest`.
    std::uint32_t open_loop(std::uint32_t dest) {
        code_->loops.push_back(LoopTargets{0, 0, dest});
        const auto loop = static_cast<std::uint32_t>(code_->loops.size() - 1);
        loops_.push_back(loop);
        return loop;
    }

    void close_loop(std::uint32_t loop, std::uint32_t continue_target, std::uint32_t break_target) {
        loops_.pop_back();
        code_->loops[loop].continue_target = continue_target;
        code_->loops[loop].break_target = break_target;
        for (const auto& [owner, at] : breaks_) {
            if (owner == loop) patch(at, break_target);
        }
        for (const auto& [owner, at] : continues_) {
            if (owner == loop) patch(at, continue_target);
        }
    }

    void loop_body(const Node* body) {
        const auto* n = static_cast<const BlockNode*>(body);
        statements(n, NO_SLOT);
        if (n->slot_end > n->slot_begin) emit(Instr{OpCode::Clear, 0, 0, 0, n->slot_begin, n->slot_end, 0, 0, n});
    }

    void compile_while(const WhileNode* n, std::uint32_t dest) {
        load_unit(dest, n);
        const std::uint32_t loop = open_loop(dest);
        const std::uint32_t top = here();
        std::vector<std::uint32_t> exits;
        if (n->condition != nullptr) {
            const std::uint32_t mark = next_temp_;
            condition(n->condition, exits);
            next_temp_ = mark;
        }
        loop_body(n->body);
        const std::uint32_t next = emit(Instr{OpCode::LoopBack, 0, 0, 1, 0, 0, 0, top, n});
        const std::uint32_t end = here();
        for (std::uint32_t at : exits) patch(at, end);
        close_loop(loop, next, end);
    }

    void compile_do(const DoNode* n, std::uint32_t dest) {
        load_unit(dest, n);
        const std::uint32_t loop = open_loop(dest);
        const std::uint32_t top = here();
        loop_body(n->body);
        const std::uint32_t next = here();
        std::vector<std::uint32_t> stop;
        const std::uint32_t mark = next_temp_;
        condition(n->condition, stop);
        next_temp_ = mark;
        if (n->until) {
            // `until c`: the loop goes on while c is false.
            const std::uint32_t leave = emit(Instr{OpCode::Jump, 0, 0, 0, 0, 0, 0, 0, n});
            const std::uint32_t again = emit(Instr{OpCode::LoopBack, 0, 0, 1, 0, 0, 0, top, n});
            for (std::uint32_t at : stop) patch(at, again);
            const std::uint32_t end = here();
            patch(leave, end);
            close_loop(loop, next, end);
            return;
        }
        emit(Instr{OpCode::LoopBack, 0, 0, 1, 0, 0, 0, top, n});
        const std::uint32_t end = here();
        for (std::uint32_t at : stop) patch(at, end);
        close_loop(loop, next, end);
    }

    void compile_for_range(const ForNode* n, std::uint32_t dest) {
        load_unit(dest, n);
        const auto* range = static_cast<const RangeNode*>(n->iterable);
        const std::uint32_t base = temp();
        temp();
        temp();
        expr(range->start, base);
        expr(range->end, base + 1);
        const std::uint32_t counter = n->counter_slot >= 0 ? static_cast<std::uint32_t>(n->counter_slot) : NO_SLOT;
        const std::uint32_t prep = emit(Instr{OpCode::ForPrep, range->inclusive ? std::uint8_t{1} : std::uint8_t{0}, 0,
                                              2, base, n->var_slot, counter, 0, range});
        const std::uint32_t loop = open_loop(dest);
        const std::uint32_t body = here();
        loop_body(n->body);
        const std::uint32_t next = emit(Instr{counter != NO_SLOT ? OpCode::ForNextCounted : OpCode::ForNext, 0, 0, 1,
                                              base, n->var_slot, counter, body, n});
        const std::uint32_t end = emit(Instr{OpCode::Clear, 0, 0, 0, n->var_slot, n->var_slot + 1, 0, 0, n});
        if (counter != NO_SLOT) emit(Instr{OpCode::Clear, 0, 0, 0, counter, counter + 1, 0, 0, n});
        patch(prep, end);
        close_loop(loop, next, end);
    }

    /// `for x in value`: arrays (a snapshot), strings, ranges and stepped ranges.
    void compile_for_each(const ForNode* n, std::uint32_t dest) {
        load_unit(dest, n);
        const std::uint32_t base = temp();
        for (int i = 0; i < 4; ++i) temp();
        expr(n->iterable, base);
        const std::uint32_t counter = n->counter_slot >= 0 ? static_cast<std::uint32_t>(n->counter_slot) : NO_SLOT;
        const std::uint32_t prep = emit(Instr{OpCode::IterPrep, 0, 0, 1, base, n->var_slot, counter, 0, n});
        const std::uint32_t loop = open_loop(dest);
        const std::uint32_t body = here();
        loop_body(n->body);
        const std::uint32_t next = emit(Instr{OpCode::IterNext, 0, 0, 1, base, n->var_slot, counter, body, n});
        const std::uint32_t end = emit(Instr{OpCode::Clear, 0, 0, 0, base, base + 5, 0, 0, n});
        emit(Instr{OpCode::Clear, 0, 0, 0, n->var_slot, n->var_slot + 1, 0, 0, n});
        if (counter != NO_SLOT) emit(Instr{OpCode::Clear, 0, 0, 0, counter, counter + 1, 0, 0, n});
        patch(prep, end);
        close_loop(loop, next, end);
    }

    std::unique_ptr<Code> code_;
    std::uint32_t locals_;
    std::uint32_t captures_;  // how many of the last locals are captures (see compile_body)
    std::uint32_t next_temp_;
    std::uint32_t high_;
    int depth_ = 0;
    std::vector<bool> shareable_;  // slots that may hold shared cells (see compile_body)
    std::vector<std::uint32_t> loops_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> breaks_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> continues_;
};

}  // namespace

std::unique_ptr<Code> compile_body(const BlockNode* body, std::uint32_t slots,
                                   const std::vector<std::uint32_t>& shared_slots, std::uint32_t captures) {
    Compiler compiler(slots, shared_slots, captures);
    return compiler.run(body);
}

}  // namespace quillon_rhai::detail
