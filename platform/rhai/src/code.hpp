#pragma once
// Compiled code of a function body or a script's top level: instructions over the frame's
// slots. Locals keep the slots the parser gave them; temporaries follow the locals and the
// captured variables. Operators, conditions, loops, assignments, calls and postfix chains
// (their index and argument values computed by instructions, the walk itself by the chain
// walker) are instructions; every other node is run by the tree evaluator from an `eval` or
// `exec` instruction, on the same frame.

#include "nodes.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace quillon_rhai::detail {

enum class OpCode : std::uint8_t {
    load_const,    // a = constant b
    copy,          // a = operand b
    store_local,   // local a = operand b (writes into a captured variable's cell)
    binary,        // a = operand b <op> operand c
    unary,         // a = <unop> operand b
    op_assign,     // local a <op>= operand b
    jump,          // go to d
    jump_false,    // go to d unless operand a, which must be a bool
    compare_jump,  // go to d unless operand b <op> operand c
    // `binary`, `op_assign` and `compare_jump` once more for each operator, in the order of
    // Op (see binary_code and friends): the dispatch itself picks the integer path.
    binary_add,
    binary_sub,
    binary_mul,
    binary_div,
    binary_rem,
    binary_pow,
    binary_shl,
    binary_shr,
    binary_bit_and,
    binary_bit_or,
    binary_bit_xor,
    binary_eq,
    binary_ne,
    binary_lt,
    binary_le,
    binary_gt,
    binary_ge,
    op_assign_add,
    op_assign_sub,
    op_assign_mul,
    op_assign_div,
    op_assign_rem,
    op_assign_pow,
    op_assign_shl,
    op_assign_shr,
    op_assign_bit_and,
    op_assign_bit_or,
    op_assign_bit_xor,
    jump_unless_eq,
    jump_unless_ne,
    jump_unless_lt,
    jump_unless_le,
    jump_unless_gt,
    jump_unless_ge,
    logic_test,     // operand a must be a bool for && (flag 1) or || (flag 0); go to d when it decides
    logic_check,    // operand a must be a bool for && (flag 1) or || (flag 0)
    jump_not_unit,  // go to d unless operand a is ()
    call_script,    // a = script function of node (arguments in slots b .. b + c)
    call_native,    // a = native function named by node (arguments in slots b .. b + c)
    make_array,     // a = [slots b .. b + c]
    get_property,   // a = property of the object in local b (the chain node's only step), else as eval
    get_index,      // a = element c of the object in local b (the chain node's only step), else as eval
    chain,          // a = chain node read, its index and argument values in slots b .. b + c; loop d
    assign_chain,   // chain target of the assign node <op>= slot a, its index and argument values in slots b .. b + c
    eval,           // a = node evaluated by the tree evaluator; loop d
    exec,           // node run by the tree evaluator; loop d
    for_prep,       // slots a = start, a + 1 = end, a + 2 = current; go to d when empty
    for_next,       // next integer of the range in slots a..a+2 into local b (counter local c); body at d
    iter_prep,      // slots a..a+4 iterate the value in slot a (array, string or range); first item into local b
    iter_next,      // next item of the iteration in slots a..a+4 into local b (counter local c); body at d
    loop_back,      // one operation for the loop node, then go to d
    clear,          // slots a .. b become ()
    ret,            // return operand a from the function
    end,            // the body's value is operand a
};

/// The instruction of `a op b` for this operator.
constexpr OpCode binary_code(Op op) {
    return static_cast<OpCode>(static_cast<int>(OpCode::binary_add) + static_cast<int>(op));
}
/// The instruction of `local op= b` for this arithmetic or bitwise operator.
constexpr OpCode op_assign_code(Op op) {
    return op <= Op::bit_xor ? static_cast<OpCode>(static_cast<int>(OpCode::op_assign_add) + static_cast<int>(op))
                             : OpCode::op_assign;
}
/// The instruction that jumps unless the comparison `a op b` holds.
constexpr OpCode compare_jump_code(Op op) {
    return static_cast<OpCode>(static_cast<int>(OpCode::jump_unless_eq) + static_cast<int>(op) -
                               static_cast<int>(Op::eq));
}
static_assert(binary_code(Op::ge) == OpCode::binary_ge && op_assign_code(Op::bit_xor) == OpCode::op_assign_bit_xor &&
              compare_jump_code(Op::ge) == OpCode::jump_unless_ge);

/// Operands name a slot, or a constant when the top bit is set.
inline constexpr std::uint32_t constant_bit = 0x8000'0000u;
inline constexpr std::uint32_t no_slot = 0xFFFF'FFFFu;
inline constexpr std::uint32_t no_loop = 0xFFFF'FFFFu;

/// Bits of `Instr::temps`: the first or second operand is a temporary, whose value is moved
/// or released once used (a temporary left holding a copy of an array would make the next
/// change of the array copy it).
inline constexpr std::uint8_t first_is_temp = 1;
inline constexpr std::uint8_t second_is_temp = 2;

struct Instr {
    OpCode code;
    std::uint8_t flag = 0;  // the binary or unary operator, or a flag
    std::uint8_t temps = 0;
    std::uint16_t ops = 1;  // operations the instruction counts (the nodes it stands for)
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    std::uint32_t c = 0;
    std::uint32_t d = 0;
    const Node* node = nullptr;  // position of errors; the node of eval, exec and calls
};

/// Where `break` and `continue` go inside a compiled loop, and where its value goes.
struct LoopTargets {
    std::uint32_t break_target = 0;
    std::uint32_t continue_target = 0;
    std::uint32_t value_slot = no_slot;
};

struct Code {
    std::vector<Instr> instrs;
    std::vector<Value> constants;
    std::vector<LoopTargets> loops;
    /// Slots a frame running this code needs: locals, captures and temporaries.
    std::uint32_t frame_size = 0;
};

/// Compiles a function body (or the top level) whose locals and captures take `slots` slots.
std::unique_ptr<Code> compile_body(const BlockNode* body, std::uint32_t slots);

}  // namespace quillon_rhai::detail
