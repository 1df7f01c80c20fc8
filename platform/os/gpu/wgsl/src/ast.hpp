#pragma once
// The WGSL syntax tree, its types and the facts the checker attaches to it.

#include "quillon_wgsl/module.hpp"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace quillon_wgsl::detail {

struct Pos {
    std::uint32_t line = 1;
    std::uint32_t column = 1;
};

/// Thrown inside the front end and turned into a `Diagnostic` at its edge.
struct Refusal {
    Pos pos;
    std::string message;
};
[[noreturn]] void refuse(Pos pos, std::string message);

/// The GLSL name of a WGSL name: `prefix`, `_` and the name (`v_x`, `f_main`), or, for a
/// name that starts with `_` or holds `__` (names GLSL reserves), `prefix`, `x` and the
/// name with each `_` written `_0` (`_a` becomes `vx_0a`, `a__b` `vxa_0_0b`). Distinct
/// names under one prefix keep distinct GLSL names.
std::string glsl_name(std::string_view prefix, std::string_view name);

// ---- types ----------------------------------------------------------------------------

enum class TypeKind : std::uint8_t {
    Void,
    Bool,
    AbstractInt,
    AbstractFloat,
    I32,
    U32,
    F32,
    Vector,
    Matrix,
    Array,
    Struct,
    Texture2d,
    TextureDepth2d,
    Sampler,
    SamplerComparison,
};

struct StructDecl;

struct Type {
    TypeKind kind = TypeKind::Void;
    const Type* elem = nullptr;  ///< vector/matrix component scalar, array element, texture T
    std::uint32_t n = 0;         ///< vector size, matrix columns, array length
    std::uint32_t rows = 0;      ///< matrix rows
    const StructDecl* decl = nullptr;
};
using TypeRef = const Type*;

/// Interns types so that equal types are the same pointer.
class TypeTable {
public:
    TypeRef void_type();
    TypeRef scalar(TypeKind kind);
    TypeRef vector(TypeRef elem, std::uint32_t n);
    TypeRef matrix(TypeRef elem, std::uint32_t columns, std::uint32_t rows);
    TypeRef array(TypeRef elem, std::uint32_t n);
    TypeRef structure(const StructDecl* decl);
    TypeRef texture(TypeKind kind, TypeRef sampled);

private:
    TypeRef intern(const Type& type);
    std::deque<Type> types_;
};

bool is_scalar(TypeRef t);
bool is_abstract(TypeRef t);        ///< contains an abstract scalar
bool is_integer_scalar(TypeRef t);  ///< i32, u32, abstract int
bool is_float_scalar(TypeRef t);    ///< f32, abstract float
bool is_numeric_scalar(TypeRef t);
TypeRef scalar_of(TypeRef t);  ///< the scalar of a scalar, vector or matrix
bool is_host_shareable(TypeRef t);
bool is_handle(TypeRef t);  ///< a texture or sampler
std::string type_name(TypeRef t);

/// Byte size and alignment of a type in the uniform address space.
struct Layout {
    std::uint64_t size = 0;
    std::uint64_t align = 0;
};

// ---- expressions ----------------------------------------------------------------------

enum class ExprKind : std::uint8_t { Literal, Ident, Unary, Binary, Call, Index, Member };

enum class Op : std::uint8_t {
    Add,
    Sub,
    Mul,
    Div,
    Mod,
    And,
    Or,
    Xor,
    Shl,
    Shr,
    LogicalAnd,
    LogicalOr,
    Eq,
    Ne,
    Lt,
    Le,
    Gt,
    Ge,
    Neg,
    Not,
    BitNot,
};
const char* op_text(Op op);

struct VarDecl;
struct FunctionDecl;

/// What a call expression calls, once resolved.
enum class CallKind : std::uint8_t { Unresolved, Construct, Convert, Function, Builtin, Bitcast };

struct TypeExpr;

struct Expr {
    ExprKind kind = ExprKind::Literal;
    Pos pos;
    TypeRef type = nullptr;  ///< after checking (concrete, except inside abstract constants)

    // Literal
    double number = 0.0;
    std::int64_t integer = 0;
    bool boolean = false;
    TypeKind literal_kind = TypeKind::AbstractInt;

    // Ident and Call and Member
    std::string name;
    const VarDecl* var = nullptr;

    Op op = Op::Add;
    std::unique_ptr<Expr> lhs;  ///< unary operand, index base, member base
    std::unique_ptr<Expr> rhs;  ///< binary right operand, index

    // Call
    std::unique_ptr<TypeExpr> call_type;  ///< `vec2<f32>(…)`, `array<T, N>(…)`, `bitcast<T>`
    std::vector<std::unique_ptr<Expr>> args;
    CallKind call_kind = CallKind::Unresolved;
    const FunctionDecl* function = nullptr;
    TypeRef construct_type = nullptr;

    // Member
    std::int32_t field = -1;            ///< struct field index, or -1 for a swizzle
    std::vector<std::uint8_t> swizzle;  ///< component indices

    // Set when the expression is a constant expression (abstract ones are folded).
    bool constant = false;

    /// Height of the expression's tree (1 for a leaf); the parser bounds it.
    std::uint32_t height = 1;
};
using ExprPtr = std::unique_ptr<Expr>;

/// A type as written in the source.
struct TypeExpr {
    Pos pos;
    std::string name;
    std::vector<std::unique_ptr<TypeExpr>> params;
    ExprPtr size;  ///< array length
    TypeRef resolved = nullptr;
};
using TypeExprPtr = std::unique_ptr<TypeExpr>;

// ---- declarations -----------------------------------------------------------------

struct Attribute {
    Pos pos;
    std::string name;
    std::vector<ExprPtr> args;
    std::vector<std::string> words;  ///< identifier arguments (builtin names, interpolation)
};

enum class Builtin : std::uint8_t {
    None,
    Position,
    VertexIndex,
    InstanceIndex,
    FrontFacing,
    FragDepth,
};

/// IO facts of a parameter, a struct member or a return value.
struct IoAttrs {
    std::optional<std::uint32_t> location;
    Builtin builtin = Builtin::None;
    bool flat = false;
    bool centroid = false;
    bool invariant = false;  ///< `@invariant` (on `@builtin(position)` only)
};

enum class VarKind : std::uint8_t { Const, Let, Var, Param, GlobalConst, Uniform, Handle };

/// A compile-time value: components of a scalar, vector, matrix (column-major) or array.
struct ConstValue {
    TypeRef type = nullptr;
    std::vector<double> components;
};

struct VarDecl {
    Pos pos;
    VarKind kind = VarKind::Let;
    std::string name;
    TypeExprPtr type_expr;
    ExprPtr init;
    TypeRef type = nullptr;
    IoAttrs io;  ///< parameters of entry points
    std::uint32_t group = 0;
    std::uint32_t binding = 0;
    std::string glsl_name;
    std::optional<ConstValue> value;  ///< global constants
    std::uint32_t index = 0;          ///< declaration order among globals
};

struct StructMember {
    Pos pos;
    std::string name;
    TypeExprPtr type_expr;
    TypeRef type = nullptr;
    IoAttrs io;
    std::uint64_t offset = 0;
};

struct StructDecl {
    Pos pos;
    std::string name;
    std::vector<StructMember> members;
    /// Each member's position in `members`, by name: a struct of many members is read
    /// and accessed in linear time.
    std::unordered_map<std::string, std::uint32_t> member_index;
    Layout layout;
    bool checked = false;
    bool checking = false;
};

enum class StmtKind : std::uint8_t {
    Block,
    Decl,
    Assign,
    Increment,
    Decrement,
    Call,
    If,
    For,
    While,
    Loop,
    Break,
    Continue,
    Return,
    Discard,
    Phony,
};

struct Stmt {
    StmtKind kind = StmtKind::Block;
    Pos pos;
    std::vector<std::unique_ptr<Stmt>> body;  ///< block statements / loop body
    std::unique_ptr<VarDecl> decl;
    ExprPtr lhs;                        ///< assignment target, call expression
    ExprPtr rhs;                        ///< assigned value, condition, returned value
    std::optional<Op> assign_op;        ///< compound assignment operator
    std::unique_ptr<Stmt> init;         ///< for
    std::unique_ptr<Stmt> update;       ///< for
    std::unique_ptr<Stmt> else_branch;  ///< if: a Block or an If
};
using StmtPtr = std::unique_ptr<Stmt>;

enum class ShaderStageKind : std::uint8_t { None, Vertex, Fragment };

struct FunctionDecl {
    Pos pos;
    std::string name;
    ShaderStageKind stage = ShaderStageKind::None;
    std::vector<std::unique_ptr<VarDecl>> params;
    TypeExprPtr return_type_expr;
    TypeRef return_type = nullptr;
    IoAttrs return_io;
    StmtPtr body;
    std::string glsl_name;
    // Filled by the checker.
    std::vector<const FunctionDecl*> callees;
    std::vector<const VarDecl*> globals_used;
    bool uses_derivatives_or_implicit_sampling = false;
    Pos implicit_sampling_pos;
    bool uses_discard = false;
    Pos discard_pos;
    bool checked = false;
};

/// Walks the functions `root` calls, directly or not, depth first and without recursion
/// (a chain of calls may be as long as the module): `done(f)` runs for each function not
/// yet in `seen` once every function it calls is done, so callees come before callers.
/// A call back into a function whose walk is still open is recursion: `cycle(f)` runs
/// for that function (and must not return).
template <typename Done, typename Cycle>
void walk_calls(const FunctionDecl* root, std::set<const FunctionDecl*>& seen, Done&& done, Cycle&& cycle) {
    if (!seen.insert(root).second) return;
    struct Open {
        const FunctionDecl* function;
        std::size_t next = 0;
    };
    std::vector<Open> open{{root}};
    std::set<const FunctionDecl*> active{root};
    while (!open.empty()) {
        Open& top = open.back();
        if (top.next < top.function->callees.size()) {
            const FunctionDecl* callee = top.function->callees[top.next++];
            if (active.contains(callee)) cycle(callee);
            if (!seen.insert(callee).second) continue;
            active.insert(callee);
            open.push_back({callee});
            continue;
        }
        const FunctionDecl* finished = top.function;
        open.pop_back();
        active.erase(finished);
        done(finished);
    }
}

struct AliasDecl {
    Pos pos;
    std::string name;
    TypeExprPtr type_expr;
    TypeRef type = nullptr;
    bool checking = false;
};

}  // namespace quillon_wgsl::detail

namespace quillon_wgsl::detail {

/// Everything the parser and the checker produce.
struct ModuleData {
    TypeTable types;
    std::vector<std::unique_ptr<StructDecl>> structs;
    std::vector<std::unique_ptr<VarDecl>> globals;  ///< consts and resources, source order
    std::vector<std::unique_ptr<FunctionDecl>> functions;
    std::vector<std::unique_ptr<AliasDecl>> aliases;
    std::vector<EntryPoint> entry_points;
    std::vector<ResourceBinding> bindings;
    /// Structs, constants and functions in an order where each follows what it uses.
    std::vector<const StructDecl*> struct_order;
    std::vector<const VarDecl*> const_order;
    std::vector<const FunctionDecl*> function_order;
    /// Values of the constant expressions the translators print as literals.
    std::unordered_map<const Expr*, ConstValue> folded;
};

/// Parses the source into `module` (declarations only; nothing is resolved yet).
void parse_module(std::string_view source, ModuleData& module);
/// Resolves names, checks types and fills the facts of `module`.
void check_module(ModuleData& module);

}  // namespace quillon_wgsl::detail
