#pragma once
// Compiled code of a function body or a script's top level: instructions over the frame's
// slots. Locals keep the slots the parser gave them; temporaries follow the locals and the
// captured variables. Operators, conditions, loops, assignments, calls and postfix chains
// (their index and argument values computed by instructions, the walk itself by the chain
// walker) are instructions; every other node is run by the tree evaluator from an `eval` or
// `exec` instruction, on the same frame.

#include "nodes.hpp"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

namespace quillon_rhai::detail {

enum class OpCode : std::uint8_t {
    LoadConst,    // a = constant b
    Copy,         // a = operand b
    StoreLocal,   // local a = operand b (writes into a captured variable's cell)
    Binary,       // a = operand b <op> operand c
    Unary,        // a = <unop> operand b
    OpAssign,     // local a <op>= operand b
    Jump,         // go to d (a jump's d is a distance: see jump_target)
    JumpFalse,    // go to d unless operand a, which must be a bool
    CompareJump,  // go to d unless operand b <op> operand c
    // `Binary`, `OpAssign` and `CompareJump` once more for each operator, in the order of
    // Op (see binary_code and friends): the dispatch itself picks the integer path. Their
    // operands are slots (a constant operand makes the instruction the general one), so the
    // integer path reads them without asking for constants.
    BinaryAdd,
    BinarySub,
    BinaryMul,
    BinaryDiv,
    BinaryRem,
    BinaryPow,
    BinaryShl,
    BinaryShr,
    BinaryBitAnd,
    BinaryBitOr,
    BinaryBitXor,
    BinaryEq,
    BinaryNe,
    BinaryLt,
    BinaryLe,
    BinaryGt,
    BinaryGe,
    OpAssignAdd,
    OpAssignSub,
    OpAssignMul,
    OpAssignDiv,
    OpAssignRem,
    OpAssignPow,
    OpAssignShl,
    OpAssignShr,
    OpAssignBitAnd,
    OpAssignBitOr,
    OpAssignBitXor,
    JumpUnlessEq,
    JumpUnlessNe,
    JumpUnlessLt,
    JumpUnlessLe,
    JumpUnlessGt,
    JumpUnlessGe,
    // The same three once more for a second operand that is an integer constant of 32 bits,
    // held in the instruction (`d` of a binary, `c` of an assignment, `a` of a jump) beside
    // the constant's own operand, which the general path reads.
    BinaryAddImm,
    BinarySubImm,
    BinaryMulImm,
    BinaryDivImm,
    BinaryRemImm,
    BinaryPowImm,
    BinaryShlImm,
    BinaryShrImm,
    BinaryBitAndImm,
    BinaryBitOrImm,
    BinaryBitXorImm,
    BinaryEqImm,
    BinaryNeImm,
    BinaryLtImm,
    BinaryLeImm,
    BinaryGtImm,
    BinaryGeImm,
    OpAssignAddImm,
    OpAssignSubImm,
    OpAssignMulImm,
    OpAssignDivImm,
    OpAssignRemImm,
    OpAssignPowImm,
    OpAssignShlImm,
    OpAssignShrImm,
    OpAssignBitAndImm,
    OpAssignBitOrImm,
    OpAssignBitXorImm,
    JumpUnlessEqImm,
    JumpUnlessNeImm,
    JumpUnlessLtImm,
    JumpUnlessLeImm,
    JumpUnlessGtImm,
    JumpUnlessGeImm,
    LogicTest,       // operand a must be a bool for && (flag 1) or || (flag 0); go to d when it decides
    LogicCheck,      // operand a must be a bool for && (flag 1) or || (flag 0)
    JumpNotUnit,     // go to d unless operand a is ()
    CallScript,      // a = script function of node (arguments in slots b .. b + c, or see LOCAL_ARGUMENT)
    CallPointer,     // a = `local.call(args)` of the Chain node (arguments as CallScript's); loop d
    CallNative,      // a = native function named by node (arguments in slots b .. b + c)
    MakeArray,       // a = [slots b .. b + c]
    GetProperty,     // a = property of the object in local b (the Chain node's only step), else as Eval
    GetIndex,        // a = element c of the object in local b (the Chain node's only step), else as Eval
    Chain,           // a = Chain node read, its index and argument values in slots b .. b + c; loop d
    AssignChain,     // Chain target of the assign node <op>= slot a, its index and argument values in slots b .. b + c
    AssignProperty,  // `local.name` (local b) of the assign node <op>= slot a
    Eval,            // a = node evaluated by the tree evaluator; loop d
    Exec,            // node run by the tree evaluator; loop d
    ForPrep,         // slots a = start, a + 1 = End, a + 2 = current; go to d when empty
    ForNext,         // next integer of the range in slots a..a+2 into local b; body at d
    ForNextCounted,  // ForNext, and the count of the integers so far into local c
    IterPrep,        // slots a..a+4 iterate the value in slot a (array, string or range); first item into local b
    IterNext,        // next item of the iteration in slots a..a+4 into local b (counter local c); body at d
    LoopBack,        // one operation for the loop node, then go to d
    Clear,           // slots a .. b become ()
    Ret,             // return operand a from the function; slots 0 .. b may hold values, c .. c + d are captures
    End,             // the body's value is operand a; otherwise as Ret
};

// Every instruction, in the order of OpCode: the instruction loop dispatches through a table
// of its handlers made from this list.
// clang-format off
#define QUILLON_RHAI_OPCODES(X) \
    X(LoadConst) X(Copy) X(StoreLocal) X(Binary) X(Unary) X(OpAssign) X(Jump) X(JumpFalse) X(CompareJump) \
    X(BinaryAdd) X(BinarySub) X(BinaryMul) X(BinaryDiv) X(BinaryRem) X(BinaryPow) X(BinaryShl) X(BinaryShr) \
    X(BinaryBitAnd) X(BinaryBitOr) X(BinaryBitXor) X(BinaryEq) X(BinaryNe) X(BinaryLt) X(BinaryLe) \
    X(BinaryGt) X(BinaryGe) X(OpAssignAdd) X(OpAssignSub) X(OpAssignMul) X(OpAssignDiv) X(OpAssignRem) \
    X(OpAssignPow) X(OpAssignShl) X(OpAssignShr) X(OpAssignBitAnd) X(OpAssignBitOr) X(OpAssignBitXor) \
    X(JumpUnlessEq) X(JumpUnlessNe) X(JumpUnlessLt) X(JumpUnlessLe) X(JumpUnlessGt) X(JumpUnlessGe) \
    X(BinaryAddImm) X(BinarySubImm) X(BinaryMulImm) X(BinaryDivImm) X(BinaryRemImm) X(BinaryPowImm) \
    X(BinaryShlImm) X(BinaryShrImm) X(BinaryBitAndImm) X(BinaryBitOrImm) X(BinaryBitXorImm) X(BinaryEqImm) \
    X(BinaryNeImm) X(BinaryLtImm) X(BinaryLeImm) X(BinaryGtImm) X(BinaryGeImm) X(OpAssignAddImm) \
    X(OpAssignSubImm) X(OpAssignMulImm) X(OpAssignDivImm) X(OpAssignRemImm) X(OpAssignPowImm) \
    X(OpAssignShlImm) X(OpAssignShrImm) X(OpAssignBitAndImm) X(OpAssignBitOrImm) X(OpAssignBitXorImm) \
    X(JumpUnlessEqImm) X(JumpUnlessNeImm) X(JumpUnlessLtImm) X(JumpUnlessLeImm) X(JumpUnlessGtImm) \
    X(JumpUnlessGeImm) X(LogicTest) X(LogicCheck) X(JumpNotUnit) X(CallScript) X(CallPointer) X(CallNative) \
    X(MakeArray) X(GetProperty) X(GetIndex) X(Chain) X(AssignChain) X(AssignProperty) X(Eval) X(Exec) \
    X(ForPrep) X(ForNext) X(ForNextCounted) X(IterPrep) X(IterNext) X(LoopBack) X(Clear) X(Ret) X(End)
// clang-format on

/// OpCode's instructions in the order of QUILLON_RHAI_OPCODES.
#define QUILLON_RHAI_OPCODE_VALUE(name) OpCode::name,
inline constexpr OpCode LISTED_OPCODES[] = {QUILLON_RHAI_OPCODES(QUILLON_RHAI_OPCODE_VALUE)};
#undef QUILLON_RHAI_OPCODE_VALUE
constexpr bool opcodes_listed_in_order() {
    for (std::size_t i = 0; i < std::size(LISTED_OPCODES); ++i) {
        if (static_cast<std::size_t>(LISTED_OPCODES[i]) != i) return false;
    }
    return std::size(LISTED_OPCODES) == static_cast<std::size_t>(OpCode::End) + 1;
}
static_assert(opcodes_listed_in_order(), "QUILLON_RHAI_OPCODES must list every OpCode in order");

/// The instruction of `a op b` for this operator.
constexpr OpCode binary_code(Op op) {
    return static_cast<OpCode>(static_cast<int>(OpCode::BinaryAdd) + static_cast<int>(op));
}
/// The instruction of `local op= b` for this arithmetic or bitwise operator.
constexpr OpCode op_assign_code(Op op) {
    return op <= Op::BitXor ? static_cast<OpCode>(static_cast<int>(OpCode::OpAssignAdd) + static_cast<int>(op))
                            : OpCode::OpAssign;
}
/// The instruction that jumps unless the comparison `a op b` holds.
constexpr OpCode compare_jump_code(Op op) {
    return static_cast<OpCode>(static_cast<int>(OpCode::JumpUnlessEq) + static_cast<int>(op) -
                               static_cast<int>(Op::Eq));
}
static_assert(binary_code(Op::Ge) == OpCode::BinaryGe && op_assign_code(Op::BitXor) == OpCode::OpAssignBitXor &&
              compare_jump_code(Op::Ge) == OpCode::JumpUnlessGe);

/// Distance from each per-operator instruction to its form with an immediate operand.
inline constexpr int IMMEDIATE_OFFSET = static_cast<int>(OpCode::BinaryAddImm) - static_cast<int>(OpCode::BinaryAdd);
static_assert(static_cast<int>(OpCode::JumpUnlessGe) + IMMEDIATE_OFFSET == static_cast<int>(OpCode::JumpUnlessGeImm));

/// The integer an immediate operand field holds.
constexpr std::int64_t immediate(std::uint32_t field) { return static_cast<std::int32_t>(field); }

/// Operands name a slot, or a constant when the top bit is set.
inline constexpr std::uint32_t CONSTANT_BIT = 0x8000'0000u;
inline constexpr std::uint32_t NO_SLOT = 0xFFFF'FFFFu;
inline constexpr std::uint32_t NO_LOOP = 0xFFFF'FFFFu;

/// Bits of `Instr::temps`: the first or second operand is a temporary, whose value is moved
/// or released once used (a temporary left holding a copy of an array would make the next
/// change of the array copy it).
inline constexpr std::uint8_t FIRST_IS_TEMP = 1;
inline constexpr std::uint8_t SECOND_IS_TEMP = 2;

/// `Instr::flag` of a `Ret` or `End` whose body imports modules, which go out of scope when
/// it returns.
inline constexpr std::uint8_t BODY_IMPORTS = 1;

/// `Instr::flag` of a `CallScript` or `CallPointer` whose one argument is a local: `c` is
/// the local, which the call copies straight into the callee's frame (`b` of a `CallPointer`
/// is the pointer's local). Such a call counts nothing before it runs (`ops` is 0): it
/// counts the local's read, then its own operation.
inline constexpr std::uint8_t LOCAL_ARGUMENT = 1;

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

/// The arguments of a `CallScript` or `CallPointer`.
constexpr std::uint32_t argument_count(const Instr& in) { return in.flag == LOCAL_ARGUMENT ? 1 : in.c; }

/// The instruction the jump `in` goes to: its `d` is the distance from it, which may be
/// negative (the compiler writes instruction numbers first, then makes them distances).
inline const Instr* jump_target(const Instr* in) { return in + static_cast<std::int32_t>(in->d); }

/// Where `break` and `continue` go inside a compiled loop, and where its value goes.
struct LoopTargets {
    std::uint32_t break_target = 0;
    std::uint32_t continue_target = 0;
    std::uint32_t value_slot = NO_SLOT;
};

struct Code {
    std::vector<Instr> instrs;
    std::vector<Value> constants;
    std::vector<LoopTargets> loops;
    /// Slots a frame running this code needs: locals, captures and temporaries.
    std::uint32_t frame_size = 0;
    /// The body imports modules, which are in scope until it ends.
    bool imports = false;
};

/// Compiles a function body (or the top level) whose locals and captures take `slots` slots,
/// of which only those in `shared_slots` may hold shared cells (see ScriptFunction). The
/// last `captures` of them are a closure's captures, whose cells a call lends the frame.
std::unique_ptr<Code> compile_body(const BlockNode* body, std::uint32_t slots,
                                   const std::vector<std::uint32_t>& shared_slots, std::uint32_t captures = 0);

}  // namespace quillon_rhai::detail
