#pragma once
// The checker of a parsed WGSL module: name resolution, type checking, constant folding
// and the facts pipelines need. One class, defined across the files named for its parts:
// check.cpp (the run, module index, scopes, statements, functions), check_types.cpp
// (types and layout), check_expressions.cpp (constants, conversions, expressions, calls),
// check_builtins.cpp (built-in functions), check_entry_points.cpp (globals, entry points
// and bindings).

#include "ast.hpp"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quillon_wgsl::detail {

struct FunctionContext {
    FunctionDecl* function = nullptr;
    int loop_depth = 0;
};

class Checker {
public:
    explicit Checker(ModuleData& m) : m_(m), t_(m.types) {}

    void run();

private:
    // ---- module index -------------------------------------------------------------

    void declare(const std::string& name, Pos pos);

    static bool builtin_type_name(std::string_view n);

    void index_module();

    // ---- types ----------------------------------------------------------------------

    TypeRef f32() { return t_.scalar(TypeKind::F32); }
    TypeRef i32() { return t_.scalar(TypeKind::I32); }
    TypeRef u32() { return t_.scalar(TypeKind::U32); }
    TypeRef boolean() { return t_.scalar(TypeKind::Bool); }
    TypeRef abstract_int() { return t_.scalar(TypeKind::AbstractInt); }
    TypeRef abstract_float() { return t_.scalar(TypeKind::AbstractFloat); }

    void resolve_alias(AliasDecl& a);

    /// Shorthand types (vec2f, mat4x4f) and parameterless predeclared types.
    TypeRef shorthand(std::string_view n);

    static bool matrix_name(std::string_view n, std::uint32_t& c, std::uint32_t& r);

    TypeRef resolve_type(TypeExpr& te);

    static bool constructible(TypeRef t);

    Layout layout_of(TypeRef t, Pos pos);

    void check_struct(StructDecl& s);

    /// Uniform buffers need 16-byte aligned arrays and nested structs. Matrices of two rows
    /// are refused: WGSL packs their columns 8 bytes apart, GLSL's std140 layout 16.
    void check_uniform_layout(TypeRef t, Pos pos);

    // ---- globals ------------------------------------------------------------------

    void check_global(VarDecl& g);

    // ---- scopes -------------------------------------------------------------------

    struct Scope {
        std::vector<std::unordered_map<std::string, VarDecl*>> levels;
        FunctionContext* fn = nullptr;
        std::unordered_map<std::string, int>* name_counts = nullptr;
    };

    VarDecl* lookup_local(const Scope& s, const std::string& name);

    void declare_local(Scope& s, VarDecl& v);

    // ---- constants ----------------------------------------------------------------

    std::unordered_map<const Expr*, ConstValue> values_;

    const ConstValue* value_of(const Expr& e);

    void set_value(Expr& e, ConstValue v);

    std::unordered_map<const Expr*, bool> folded_;

    static std::uint32_t component_count(TypeRef t);

    /// Most scalars one type may hold, so that no constant of it is too large to build.
    static constexpr std::uint64_t MAX_TYPE_COMPONENTS = std::uint64_t{1} << 20;
    /// Most scalars the constant values of one module may hold together (32 MiB of them).
    static constexpr std::uint64_t MAX_VALUE_COMPONENTS = std::uint64_t{1} << 22;
    std::uint64_t value_components_ = 0;

    /// `array<elem, n>`, refused at `pos` when it would hold too many scalars.
    TypeRef array_type(TypeRef elem, std::uint32_t n, Pos pos);

    /// Converts a scalar component to `kind`, checking ranges of integer targets.
    double convert_component(double v, TypeKind from, TypeKind to, Pos pos);

    // ---- conversions --------------------------------------------------------------

    /// True when a value of `from` converts automatically to `to`.
    bool convertible(TypeRef from, TypeRef to);

    TypeRef with_scalar(TypeRef t, TypeRef scalar);

    TypeRef innermost_scalar(TypeRef t);

    /// The concrete type an abstract type becomes by default (i32, f32).
    TypeRef default_concrete(TypeRef t);

    /// Converts `e` to `target` (which it must convert to), folding abstract constants.
    void materialize(Expr& e, TypeRef target);

    void materialize_default(Expr& e) { materialize(e, default_concrete(e.type)); }

    /// The type both operands convert to, or null.
    TypeRef common_type(TypeRef a, TypeRef b);

    // ---- depth --------------------------------------------------------------------

    /// Bounds the checker's recursion. Expressions and types recurse within a declaration
    /// (the parser bounds that) and into the declarations they name: an alias naming a
    /// later alias, a struct holding a later struct, a constant reading a later constant.
    /// A long chain of those is refused instead of exhausting the stack.
    struct DepthGuard {
        DepthGuard(Checker& checker, Pos pos);
        ~DepthGuard() { --checker.depth_; }
        DepthGuard(const DepthGuard&) = delete;
        DepthGuard& operator=(const DepthGuard&) = delete;
        Checker& checker;
    };
    static constexpr int MAX_CHECK_DEPTH = 1024;
    int depth_ = 0;

    // ---- expressions --------------------------------------------------------------

    TypeRef check_expr(Expr& e, Scope& s);

    void check_literal(Expr& e);

    void use_global(const VarDecl* g, Scope& s);

    void check_ident(Expr& e, Scope& s);

    void check_unary(Expr& e, Scope& s);

    static bool is_comparison(Op op);

    void binary_refuse(const Expr& e, TypeRef a, TypeRef b);

    void check_binary(Expr& e, Scope& s);

    void fold_binary(Expr& e);

    void check_index(Expr& e, Scope& s);

    void check_member(Expr& e, Scope& s);

    // ---- calls ----------------------------------------------------------------------

    /// The type a call's name constructs, or null when the name is no type.
    TypeRef call_target_type(Expr& e, std::string& generic);

    void check_call(Expr& e, Scope& s);

    void check_bitcast(Expr& e);

    void check_construct(Expr& e, TypeRef target, const std::string& generic);

    void fold_conversion(Expr& e);

    void check_user_call(Expr& e, FunctionDecl& f, Scope& s);

    // Built-in functions, grouped by how their arguments are typed.
    enum class Sig : std::uint8_t {
        FloatSame,      // T float scalar/vector, all args T → T
        NumericSame,    // T numeric scalar/vector → T
        SignedSame,     // T f32 or i32 → T
        FloatToScalar,  // T float → f32 (length, distance)
        VectorFloat,    // T float vector → T (normalize, reflect, faceForward)
        Dot,            // vecN<T> × vecN<T> → T
        Cross,
        Mix,  // (T, T, T | f32) → T
        Refract,
        Select,
        AllAny,
        Determinant,
        Transpose,
        Unpack2x16Float,
        Pack2x16Float,
        Unpack4x8Unorm,
        Pack4x8Unorm,
        Unpack2x16Unorm,
        Pack2x16Unorm,
        IntegerSame,   // T i32/u32 scalar/vector → T (the bit functions)
        ExtractBits,   // (T, u32, u32) → T
        InsertBits,    // (T, T, u32, u32) → T
        Ldexp,         // (T float, i32 of T's shape) → T
        Pack4xI8,      // vec4<i32> → u32
        Pack4xU8,      // vec4<u32> → u32
        Unpack4xI8,    // u32 → vec4<i32>
        Unpack4xU8,    // u32 → vec4<u32>
        Dot4I8Packed,  // (u32, u32) → i32
        Dot4U8Packed,  // (u32, u32) → u32
        TextureSample,
        TextureSampleLevel,
        TextureSampleBias,
        TextureSampleGrad,
        TextureSampleCompare,
        TextureSampleCompareLevel,
        TextureDimensions,
        TextureLoad,
    };

    struct BuiltinInfo {
        Sig sig;
        int arity;
        bool fragment_only = false;
    };

    const BuiltinInfo* builtin_info(const std::string& name);

    /// Unifies arguments into one type, defaulting abstract ones; `float_only` prefers f32.
    TypeRef unify(Expr& e, std::size_t first, std::size_t count, bool float_only);

    void require(Expr& e, bool ok, TypeRef t);

    /// Argument `i` of a texture built-in, which must name a texture or sampler of one of
    /// `kinds`; a module-scope one is noted as used by the function.
    const VarDecl* resource_arg(Expr& e, std::size_t i, std::initializer_list<TypeKind> kinds, std::string_view what,
                                Scope& s);

    void check_builtin(Expr& e, Scope& s);

    // ---- statements ---------------------------------------------------------------

    bool is_reference(Expr& e, std::string& why);

    void check_assign_target(Expr& e, Scope& s);

    void check_decl(VarDecl& v, Scope& s);

    /// True when the statement returns on every path.
    bool check_stmt(Stmt& st, Scope& s);

    static bool contains_break(const Stmt& st);

    /// Types a binary operation whose operands are already checked (compound assignment).
    void check_binary_types_only(Expr& e);

    void check_condition(Expr& e, Scope& s, std::string_view what);

    // ---- functions ----------------------------------------------------------------

    void check_io_type(TypeRef t, const IoAttrs& io, Pos pos, ShaderStageKind stage, bool input, std::string_view what);

    void check_function_signature(FunctionDecl& f);

    void check_function_body(FunctionDecl& f);

    void order_functions();

    // ---- entry points and bindings ----------------------------------------------------

    void collect_io(TypeRef t, const IoAttrs& io, std::vector<EntryIo>& out);

    static bool has_builtin(TypeRef t, const IoAttrs& io, Builtin b);

    void build_entry_point(FunctionDecl& f);

    void build_bindings();

    ModuleData& m_;
    TypeTable& t_;
    std::set<std::string> module_names_;
    std::map<std::string, StructDecl*> structs_;
    std::map<std::string, AliasDecl*> aliases_;
    std::map<std::string, VarDecl*> globals_;
    std::map<std::string, FunctionDecl*> functions_;
    std::set<const VarDecl*> checking_globals_;

public:
    /// Folded values of abstract constant expressions, for the translators.
    std::unordered_map<const Expr*, ConstValue> take_folded();
};

}  // namespace quillon_wgsl::detail
