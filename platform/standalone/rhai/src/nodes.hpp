#pragma once
// The compiled tree. Statements and expressions are one kind of node; variables are
// resolved to frame slots while parsing; calls to the script's own functions are linked
// directly. Nodes are owned by their Program in one flat list, so destroying a tree never
// recurses.

#include "quillon_rhai/error.hpp"
#include "quillon_rhai/module.hpp"
#include "quillon_rhai/native.hpp"
#include "quillon_rhai/value.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace quillon_rhai::detail {

enum class NK : std::uint8_t {
    Constant,
    InterpString,
    ArrayLit,
    MapLit,
    Local,
    ScopeVar,
    GlobalConst,
    ModuleVar,
    ThisRef,
    FnRef,
    Unary,
    Binary,
    AndOp,
    OrOp,
    Coalesce,
    InOp,
    RangeExpr,
    Call,
    QualifiedCall,
    Chain,
    Closure,
    KeywordCall,
    Block,
    IfExpr,
    SwitchExpr,
    WhileLoop,
    DoLoop,
    ForLoop,
    TryCatch,
    Let,
    Assign,
    OpAssign,
    ReturnStmt,
    BreakStmt,
    ContinueStmt,
    ThrowStmt,
    ImportStmt,
};

enum class Op : std::uint8_t { Add, Sub, Mul, Div, Rem, Pow, Shl, Shr, BitAnd, BitOr, BitXor, Eq, Ne, Lt, Le, Gt, Ge };
enum class UnOp : std::uint8_t { Neg, Plus, NotOp };
enum class Keyword : std::uint8_t { FnCtor, Call, Curry, TypeOf, Print, Debug, IsDefVar, IsDefFn, IsShared };

std::string_view op_text(Op op);

/// Per-call-site cache of the native function that matched the argument types.
struct CallCache {
    std::uint64_t generation = 0;
    std::uint64_t signature = 0;
    const NativeFunction* function = nullptr;
};

struct Node {
    Node(NK kind, Position position) : kind(kind), position(position) {}
    virtual ~Node() = default;
    NK kind;
    /// Block-like nodes in expression position turn a pending break/continue/return into a
    /// jump signal that the enclosing statement list catches.
    bool expr_position = true;
    Position position;
};

struct ScriptFunction;
struct Program;
struct Code;

struct ConstantNode : Node {
    ConstantNode(Position p, Value v) : Node(NK::Constant, p), value(std::move(v)) {}
    Value value;
};

struct InterpStringNode : Node {
    explicit InterpStringNode(Position p) : Node(NK::InterpString, p) {}
    std::vector<Node*> parts;
};

struct ArrayLitNode : Node {
    explicit ArrayLitNode(Position p) : Node(NK::ArrayLit, p) {}
    std::vector<Node*> items;
};

struct MapLitNode : Node {
    explicit MapLitNode(Position p) : Node(NK::MapLit, p) {}
    std::vector<std::pair<ImmutableString, Node*>> entries;
};

struct LocalNode : Node {
    LocalNode(Position p, std::uint32_t slot, ImmutableString name, bool is_const)
        : Node(NK::Local, p), slot(slot), name(std::move(name)), is_const(is_const) {}
    std::uint32_t slot;
    ImmutableString name;
    bool is_const;
};

/// A name not declared by the script: a host scope variable at the top level, a pointer
/// to the script function of that name, or an error at run time.
struct ScopeVarNode : Node {
    ScopeVarNode(Position p, ImmutableString name, bool in_function)
        : Node(NK::ScopeVar, p), name(std::move(name)), in_function(in_function) {}
    ImmutableString name;
    bool in_function;
    bool names_function = false;               // a script function has this name
    const ScriptFunction* fallback = nullptr;  // ... and it is the only one
};

struct GlobalConstNode : Node {
    GlobalConstNode(Position p, ImmutableString name) : Node(NK::GlobalConst, p), name(std::move(name)) {}
    ImmutableString name;
};

struct ModuleVarNode : Node {
    ModuleVarNode(Position p) : Node(NK::ModuleVar, p) {}
    std::vector<ImmutableString> path;
    ImmutableString name;
};

struct FnRefNode : Node {
    FnRefNode(Position p, const ScriptFunction* fn) : Node(NK::FnRef, p), function(fn) {}
    const ScriptFunction* function;
};

struct UnaryNode : Node {
    UnaryNode(Position p, UnOp op, Node* operand) : Node(NK::Unary, p), op(op), operand(operand) {}
    UnOp op;
    Node* operand;
    mutable CallCache cache;
};

/// Binary operators, `&&`, `||`, `??` and `in` (`negate` makes `!in`).
struct BinaryNode : Node {
    BinaryNode(NK kind, Position p, Op op, Node* lhs, Node* rhs) : Node(kind, p), op(op), lhs(lhs), rhs(rhs) {}
    Op op;
    Node* lhs;
    Node* rhs;
    bool negate = false;
    mutable CallCache cache;
};

struct RangeNode : Node {
    RangeNode(Position p, Node* start, Node* end, bool inclusive)
        : Node(NK::RangeExpr, p), start(start), end(end), inclusive(inclusive) {}
    Node* start;
    Node* end;
    bool inclusive;
};

struct CallNode : Node {
    CallNode(Position p, ImmutableString name) : Node(NK::Call, p), name(std::move(name)) {}
    ImmutableString name;
    std::vector<Node*> args;
    const ScriptFunction* script = nullptr;  // linked script function, if any
    mutable CallCache cache;
};

struct QualifiedCallNode : Node {
    QualifiedCallNode(Position p) : Node(NK::QualifiedCall, p) {}
    std::vector<ImmutableString> path;
    ImmutableString name;
    std::vector<Node*> args;
    mutable CallCache cache;
};

struct ChainStep {
    enum class Kind : std::uint8_t { Property, Index, Method };
    Kind kind = Kind::Property;
    bool safe = false;  // `?.` / `?[`
    ImmutableString name;
    Node* index = nullptr;
    std::vector<Node*> args;
    Position position;
    mutable CallCache cache;
    mutable CallCache setter_cache;
    mutable std::uint64_t mutating_generation = 0;
    mutable bool maybe_mutating = false;
    mutable bool script_resolved = false;  // `script` below is known
    mutable const ScriptFunction* script = nullptr;
    mutable std::uint32_t entry_hint = 0;  // where the property was in the last map read here
};

/// A postfix chain: root followed by properties, indexes and method calls.
struct ChainNode : Node {
    ChainNode(Position p, Node* root) : Node(NK::Chain, p), root(root) {}
    Node* root;
    std::vector<ChainStep> steps;
};

struct ClosureNode : Node {
    ClosureNode(Position p, const ScriptFunction* fn) : Node(NK::Closure, p), function(fn) {}
    const ScriptFunction* function;
    /// Slots of the enclosing frame whose variables the closure captures, in capture order.
    std::vector<std::uint32_t> captured_slots;
};

struct VisibleVar {
    ImmutableString name;
    std::uint32_t slot;
};

struct KeywordCallNode : Node {
    KeywordCallNode(Position p, Keyword which) : Node(NK::KeywordCall, p), which(which) {}
    Keyword which;
    std::vector<Node*> args;
    /// For `is_def_var` and `is_shared`: the variables visible at the call.
    std::vector<VisibleVar> visible;
    bool at_top_level = false;
};

struct BlockNode : Node {
    explicit BlockNode(Position p) : Node(NK::Block, p) {}
    std::vector<Node*> statements;
    std::uint32_t slot_begin = 0;
    std::uint32_t slot_end = 0;
    bool has_imports = false;
};

struct IfNode : Node {
    IfNode(Position p, Node* condition, Node* then_branch, Node* else_branch)
        : Node(NK::IfExpr, p), condition(condition), then_branch(then_branch), else_branch(else_branch) {}
    Node* condition;
    Node* then_branch;
    Node* else_branch;  // may be null
};

struct SwitchCase {
    std::vector<Value> values;  // for value cases
    bool is_range = false;
    std::int64_t range_start = 0;
    std::int64_t range_end = 0;
    bool inclusive = false;
    Node* condition = nullptr;
    Node* body = nullptr;
};

struct SwitchNode : Node {
    SwitchNode(Position p, Node* subject) : Node(NK::SwitchExpr, p), subject(subject) {}
    Node* subject;
    std::vector<SwitchCase> cases;   // value cases in order
    std::vector<SwitchCase> ranges;  // range cases in order
    Node* default_body = nullptr;
    /// When every value case is an integer without a condition: integer to case index.
    std::unordered_map<std::int64_t, std::uint32_t> int_table;
    bool use_int_table = false;
};

/// `while` and `loop` (no condition).
struct WhileNode : Node {
    WhileNode(Position p, Node* condition, Node* body) : Node(NK::WhileLoop, p), condition(condition), body(body) {}
    Node* condition;
    Node* body;
};

struct DoNode : Node {
    DoNode(Position p, Node* body, Node* condition, bool until)
        : Node(NK::DoLoop, p), body(body), condition(condition), until(until) {}
    Node* body;
    Node* condition;
    bool until;
};

struct ForNode : Node {
    ForNode(Position p) : Node(NK::ForLoop, p) {}
    std::uint32_t var_slot = 0;
    std::int32_t counter_slot = -1;
    Node* iterable = nullptr;
    Node* body = nullptr;
};

struct TryNode : Node {
    TryNode(Position p, Node* body, std::int32_t error_slot, Node* handler)
        : Node(NK::TryCatch, p), body(body), error_slot(error_slot), handler(handler) {}
    Node* body;
    std::int32_t error_slot;
    Node* handler;
};

struct LetNode : Node {
    LetNode(Position p, std::uint32_t slot, ImmutableString name, Node* init, bool is_const)
        : Node(NK::Let, p), slot(slot), name(std::move(name)), init(init), is_const(is_const) {}
    std::uint32_t slot;
    ImmutableString name;
    Node* init;  // may be null
    bool is_const;
    bool global_const = false;  // a top-level constant that `global::` can read
};

struct AssignNode : Node {
    AssignNode(NK kind, Position p, Node* target, Node* value, Op op)
        : Node(kind, p), target(target), value(value), op(op) {}
    Node* target;  // local, scope variable, `this` or chain of properties and indexes
    Node* value;
    Op op;  // for op_assign
    mutable CallCache cache;
};

/// `return`, `break` and `throw` with an optional value; `continue` without.
struct JumpNode : Node {
    JumpNode(NK kind, Position p, Node* value) : Node(kind, p), value(value) {}
    Node* value;
};

struct ImportNode : Node {
    ImportNode(Position p, Node* path, ImmutableString alias, bool has_alias)
        : Node(NK::ImportStmt, p), path(path), alias(std::move(alias)), has_alias(has_alias) {}
    Node* path;
    ImmutableString alias;
    bool has_alias;
};

/// True for the nodes that are blocks or end in one (`if`, `switch`, loops, `try`).
inline bool is_block_like(const Node* node) {
    switch (node->kind) {
        case NK::Block:
        case NK::IfExpr:
        case NK::SwitchExpr:
        case NK::WhileLoop:
        case NK::DoLoop:
        case NK::ForLoop:
        case NK::TryCatch: return true;
        default: return false;
    }
}

struct ScriptFunction {
    std::string name;
    ImmutableString interned_name;
    std::vector<std::string> params;
    std::uint32_t arity = 0;
    bool is_private = false;
    bool is_anonymous = false;
    Node* body = nullptr;
    std::uint32_t num_slots = 0;     // parameters and locals
    std::uint32_t num_captures = 0;  // closure captures, stored after the locals
    /// Slots that may hold shared cells: the captures, and the locals that closures made in
    /// the body capture.
    std::vector<std::uint32_t> shared_slots;
    Position position;
    Program* program = nullptr;
    std::shared_ptr<const Code> code;  // the compiled body
    std::uint32_t frame_size = 0;      // slots of a frame: locals, captures and temporaries
    /// `arity` when the body is compiled, which the instruction loop then runs, else
    /// NOT_COMPILED: one comparison tells a call both.
    std::uint32_t compiled_arity = NOT_COMPILED;
    static constexpr std::uint32_t NOT_COMPILED = 0xFFFF'FFFFu;
};

struct Export {
    std::string alias;
    std::uint32_t slot;
};

struct TopLevelVar {
    std::string name;
    std::uint32_t slot;
    bool is_const;
};

struct Program : std::enable_shared_from_this<Program> {
    std::string source;
    std::vector<std::unique_ptr<Node>> nodes;
    std::vector<std::unique_ptr<ScriptFunction>> functions;  // named first-come, then closures
    std::vector<const ScriptFunction*> named;                // named functions in definition order
    std::map<std::string, std::vector<const ScriptFunction*>, std::less<>> by_name;  // named functions
    BlockNode* main = nullptr;
    std::uint32_t main_slots = 0;
    std::vector<std::uint32_t> main_shared_slots;  // as ScriptFunction::shared_slots
    std::shared_ptr<const Code> main_code;         // the compiled top level
    std::uint32_t main_frame_size = 0;
    std::vector<TopLevelVar> top_level_vars;
    std::vector<Export> exports;

    const ScriptFunction* find(std::string_view name, std::size_t arity) const;
    bool has_name(std::string_view name) const;
    template <typename N, typename... A>
    N* make(A&&... args) {
        auto node = std::make_unique<N>(std::forward<A>(args)...);
        N* raw = node.get();
        nodes.push_back(std::move(node));
        return raw;
    }
};

}  // namespace quillon_rhai::detail
