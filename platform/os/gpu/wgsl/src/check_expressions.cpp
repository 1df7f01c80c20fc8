// The WGSL checker's expressions: constant values and their folding, conversions and
// concretisation, operators, indexing, members, constructors and user function calls.

#include "check.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace quillon_wgsl::detail {

// Checks expressions bottom-up: check_expr dispatches on the node kind, operands are typed first,
// and the node then gets its own type and, where its operands have values, a constant value.
// Values are flat lists of doubles kept in values_ beside the tree, with folded_ marking those
// that take_folded hands on. Literals start out abstract, and materialize later rewrites an
// operand's type and value together once the context settles a concrete type. Function calls and
// uses of resource variables are also recorded on the enclosing function for the entry point
// checks.
const ConstValue* Checker::value_of(const Expr& e) {
    auto it = values_.find(&e);
    return it == values_.end() ? nullptr : &it->second;
}

// Stores a value and marks it folded. A caller that wants the flag off must clear it after this
// call, because each call sets it again.
void Checker::set_value(Expr& e, ConstValue v) {
    // The running total bounds memory: each mention of a constant array copies all its components,
    // so a short module could otherwise grow very large.
    value_components_ += v.components.size();
    if (value_components_ > MAX_VALUE_COMPONENTS)
        refuse(e.pos, fmt::format("the constant values of this module hold more than {} scalars together",
                                  MAX_VALUE_COMPONENTS));
    e.constant = true;
    values_[&e] = std::move(v);
    folded_[&e] = true;
}

// Counts scalars without padding, which is also the length of a value's component list. An array
// of 3 four-component vectors gives 12, and a struct gives the sum over its members.
std::uint32_t Checker::component_count(TypeRef t) {
    switch (t->kind) {
        case TypeKind::Vector: return t->n;
        case TypeKind::Matrix: return t->n * t->rows;
        case TypeKind::Array: return t->n * component_count(t->elem);
        case TypeKind::Struct: {
            std::uint32_t n = 0;
            for (const auto& m : t->decl->members) n += component_count(m.type);
            return n;
        }
        default: return 1;
    }
}

// Converts one component held as a double, which represents every 32-bit integer exactly. Abstract
// integers out of range are refused, floats are clamped and truncated, and i32 and u32 reinterpret
// each other's bits.
double Checker::convert_component(double v, TypeKind from, TypeKind to, Pos pos) {
    if (from == to) return v;
    switch (to) {
        case TypeKind::I32:
            if (from == TypeKind::AbstractInt && (v < -2147483648.0 || v > 2147483647.0))
                refuse(pos, fmt::format("value {} does not fit in i32", static_cast<std::int64_t>(v)));
            // The upper bound is 2^31 - 128, the largest f32 below 2^31, so 3e9 becomes 2147483520
            // and -3.9 becomes -3.
            if (from == TypeKind::F32 || from == TypeKind::AbstractFloat)
                return std::trunc(std::clamp(v, -2147483648.0, 2147483520.0));
            // Going through the 32-bit types keeps the bit pattern: 4294967295 becomes -1.
            if (from == TypeKind::U32)
                return static_cast<double>(static_cast<std::int32_t>(static_cast<std::uint32_t>(v)));
            if (from == TypeKind::Bool) return v != 0 ? 1 : 0;
            return v;
        case TypeKind::U32:
            if (from == TypeKind::AbstractInt && (v < 0 || v > 4294967295.0))
                refuse(pos, fmt::format("value {} does not fit in u32", static_cast<std::int64_t>(v)));
            // Here the upper bound is 2^32 - 256, the largest f32 below 2^32, and negative input
            // becomes 0.
            if (from == TypeKind::F32 || from == TypeKind::AbstractFloat)
                return std::trunc(std::clamp(v, 0.0, 4294967040.0));
            if (from == TypeKind::I32)
                return static_cast<double>(static_cast<std::uint32_t>(static_cast<std::int32_t>(v)));
            if (from == TypeKind::Bool) return v != 0 ? 1 : 0;
            return v;
        case TypeKind::F32: {
            // Rounds to f32 precision. A finite value that turns infinite is refused, while one
            // that was already infinite passes through.
            float f = static_cast<float>(v);
            if (std::isinf(f) && !std::isinf(v)) refuse(pos, fmt::format("value {} does not fit in f32", v));
            return static_cast<double>(f);
        }
        case TypeKind::Bool: return v != 0 ? 1 : 0;
        default: return v;
    }
}

// Covers implicit conversions only, which start from abstract types: an abstract integer can
// become a float, but an abstract float cannot become an integer, and i32 and u32 do not mix.
// Types are compared by pointer, so they must come from the shared type table.
bool Checker::convertible(TypeRef from, TypeRef to) {
    if (from == to) return true;
    if (from->kind == TypeKind::AbstractInt)
        return to->kind == TypeKind::I32 || to->kind == TypeKind::U32 || to->kind == TypeKind::F32 ||
               to->kind == TypeKind::AbstractFloat;
    if (from->kind == TypeKind::AbstractFloat) return to->kind == TypeKind::F32;
    // Vectors, matrices and arrays convert when their shapes agree and their elements convert.
    if (from->kind == to->kind && from->n == to->n && from->rows == to->rows &&
        (from->kind == TypeKind::Vector || from->kind == TypeKind::Matrix || from->kind == TypeKind::Array))
        return convertible(from->elem, to->elem);
    return false;
}

// Rebuilds the type with another scalar at the bottom and the same shape. Structs have no single
// scalar and must not be passed in, as the default branch would return the bare scalar.
TypeRef Checker::with_scalar(TypeRef t, TypeRef scalar) {
    switch (t->kind) {
        case TypeKind::Vector: return t_.vector(scalar, t->n);
        case TypeKind::Matrix: return t_.matrix(scalar, t->n, t->rows);
        case TypeKind::Array: return t_.array(with_scalar(t->elem, scalar), t->n);
        default: return scalar;
    }
}

TypeRef Checker::innermost_scalar(TypeRef t) {
    while (t->kind == TypeKind::Array) t = t->elem;
    return scalar_of(t);
}

// Picks the type an abstract expression gets when nothing else decides: abstract integers become
// i32 and the rest f32, with the shape kept.
TypeRef Checker::default_concrete(TypeRef t) {
    if (!is_abstract(t)) return t;
    TypeRef s = innermost_scalar(t);
    return with_scalar(t, s->kind == TypeKind::AbstractInt ? i32() : f32());
}

// Gives an expression its final type by implicit conversion and converts its value to match. Only
// this node changes: in 1 + 2 materialized to f32, the sum becomes 3.0 while both literals stay
// abstract.
void Checker::materialize(Expr& e, TypeRef target) {
    if (e.type == target) return;
    if (!convertible(e.type, target))
        refuse(e.pos, fmt::format("expected {}, found {}", type_name(target), type_name(e.type)));
    if (const ConstValue* v = value_of(e)) {
        ConstValue c = *v;
        // Both kinds are read before e.type is overwritten below, since the conversion depends on
        // the old type.
        TypeKind from = innermost_scalar(e.type)->kind, to = innermost_scalar(target)->kind;
        for (double& x : c.components) x = convert_component(x, from, to, e.pos);
        c.type = target;
        // Writes the map directly, so the component total does not grow and the folded_ flag keeps
        // the setting it was given earlier.
        values_[&e] = std::move(c);
    } else if (is_abstract(e.type)) {
        refuse(e.pos, fmt::format("cannot convert this {} expression", type_name(e.type)));
    }
    e.type = target;
}

// Finds the one of the two types that the other converts to, such as f32 for an abstract integer
// and an f32. It returns null for pairs like i32 and u32, and callers must test for that.
TypeRef Checker::common_type(TypeRef a, TypeRef b) {
    if (a == b) return a;
    if (convertible(a, b)) return b;
    if (convertible(b, a)) return a;
    return nullptr;
}

// The depth counter is shared by nested expressions and by chains of constants that check one
// another, so it bounds the whole recursion and not just one expression.
Checker::DepthGuard::DepthGuard(Checker& c, Pos pos) : checker(c) {
    if (++checker.depth_ > MAX_CHECK_DEPTH)
        refuse(pos, fmt::format("declarations refer to one another too deeply (more than {} levels)", MAX_CHECK_DEPTH));
}

TypeRef Checker::array_type(TypeRef elem, std::uint32_t n, Pos pos) {
    TypeRef t = t_.array(elem, n);
    // The product is taken in 64 bits because 65536 elements of 65536 scalars would wrap to 0 in
    // 32 bits and pass the limit.
    if (std::uint64_t{n} * component_count(elem) > MAX_TYPE_COMPONENTS)
        refuse(pos, fmt::format("{} holds more than {} scalars", type_name(t), MAX_TYPE_COMPONENTS));
    return t;
}

// Callers may rely on e.type being set on return. A node should be checked once, since
// check_member appends to the swizzle list and a second pass would double it.
TypeRef Checker::check_expr(Expr& e, Scope& s) {
    DepthGuard guard(*this, e.pos);
    switch (e.kind) {
        case ExprKind::Literal: check_literal(e); break;
        case ExprKind::Ident: check_ident(e, s); break;
        case ExprKind::Unary: check_unary(e, s); break;
        case ExprKind::Binary: check_binary(e, s); break;
        case ExprKind::Call: check_call(e, s); break;
        case ExprKind::Index: check_index(e, s); break;
        case ExprKind::Member: check_member(e, s); break;
    }
    return e.type;
}

void Checker::check_literal(Expr& e) {
    e.type = t_.scalar(e.literal_kind);
    ConstValue v{e.type, {}};
    if (e.literal_kind == TypeKind::Bool)
        v.components = {e.boolean ? 1.0 : 0.0};
    else if (e.literal_kind == TypeKind::F32)
        v.components = {static_cast<double>(static_cast<float>(e.number))};
    else if (e.literal_kind == TypeKind::AbstractFloat)
        v.components = {e.number};
    else
        v.components = {static_cast<double>(e.integer)};
    set_value(e, std::move(v));
}

// Records resources on the function whose body is being checked, once each in order of first use.
// Constants are skipped because they occupy no binding.
void Checker::use_global(const VarDecl* g, Scope& s) {
    if (s.fn && s.fn->function && g->kind != VarKind::GlobalConst) {
        auto& used = s.fn->function->globals_used;
        if (std::find(used.begin(), used.end(), g) == used.end()) used.push_back(g);
    }
}

void Checker::check_ident(Expr& e, Scope& s) {
    // Locals are looked up first, so they shadow globals of the same name.
    if (VarDecl* local = lookup_local(s, e.name)) {
        e.var = local;
        e.type = local->type;
        if (local->kind == VarKind::Const && local->value) set_value(e, *local->value);
        return;
    }
    if (auto it = globals_.find(e.name); it != globals_.end()) {
        VarDecl* g = it->second;
        // Checks the global on demand, which lets an expression name a constant declared further
        // down the module.
        check_global(*g);
        e.var = g;
        e.type = g->type;
        if (g->kind == VarKind::GlobalConst) {
            ConstValue v = *g->value;
            set_value(e, std::move(v));
            // A concrete constant can be referred to by name, so its value is not marked folded.
            // An abstract one is marked, so that the value stands in for the name.
            folded_[&e] = is_abstract(g->type);
        }
        use_global(g, s);
        return;
    }
    // The remaining tests only choose a clearer message, for a name that exists but is not a
    // value.
    if (functions_.contains(e.name)) refuse(e.pos, fmt::format("function '{}' used as a value", e.name));
    if (structs_.contains(e.name) || aliases_.contains(e.name) || shorthand(e.name))
        refuse(e.pos, fmt::format("type '{}' used as a value", e.name));
    refuse(e.pos, fmt::format("unknown identifier '{}'", e.name));
}

// Types the operand, applies the operator's own type rule and folds component by component. The
// result has the operand's type, so the copied value needs no new type.
void Checker::check_unary(Expr& e, Scope& s) {
    TypeRef t = check_expr(*e.lhs, s);
    TypeRef sc = scalar_of(t);
    bool vec_or_scalar = is_scalar(t) || t->kind == TypeKind::Vector;
    switch (e.op) {
        case Op::Neg:
            if (!vec_or_scalar ||
                !(is_float_scalar(sc) || sc->kind == TypeKind::I32 || sc->kind == TypeKind::AbstractInt))
                refuse(e.pos, fmt::format("cannot negate {}", type_name(t)));
            break;
        case Op::Not:
            if (!vec_or_scalar || sc->kind != TypeKind::Bool)
                refuse(e.pos, fmt::format("'!' needs bool, not {}", type_name(t)));
            break;
        default:
            if (!vec_or_scalar || !is_integer_scalar(sc))
                refuse(e.pos, fmt::format("'~' needs an integer, not {}", type_name(t)));
            break;
    }
    e.type = t;
    if (const ConstValue* v = value_of(*e.lhs)) {
        ConstValue r = *v;
        for (double& x : r.components) {
            if (e.op == Op::Neg) {
                x = -x;
                // The result is passed as an abstract integer because an i32 to i32 conversion
                // returns early without a range check. Negating -2147483648 gives 2147483648,
                // which is refused.
                if (sc->kind == TypeKind::I32) x = convert_component(x, TypeKind::AbstractInt, TypeKind::I32, e.pos);
            } else if (e.op == Op::Not) {
                x = x != 0 ? 0 : 1;
            } else if (sc->kind == TypeKind::U32) {
                // The complement is taken in 32 bits, so ~0 is 4294967295. In 64 bits it would
                // come out as -1.
                x = static_cast<double>(~static_cast<std::uint32_t>(x));
            } else {
                x = static_cast<double>(~static_cast<std::int64_t>(x));
            }
        }
        set_value(e, std::move(r));
    }
}

bool Checker::is_comparison(Op op) {
    return op == Op::Eq || op == Op::Ne || op == Op::Lt || op == Op::Le || op == Op::Gt || op == Op::Ge;
}

void Checker::binary_refuse(const Expr& e, TypeRef a, TypeRef b) {
    refuse(e.pos,
           fmt::format("operator '{}' cannot be applied to {} and {}", op_text(e.op), type_name(a), type_name(b)));
}

// Splits into four families with their own shape rules: logical operators, shifts, matrix
// arithmetic and component-wise operators. Operands are materialized before folding, so
// fold_binary sees both in their final types.
void Checker::check_binary(Expr& e, Scope& s) {
    TypeRef a = check_expr(*e.lhs, s);
    TypeRef b = check_expr(*e.rhs, s);
    const Op op = e.op;
    auto vec_or_scalar = [](TypeRef t) { return is_scalar(t) || t->kind == TypeKind::Vector; };

    if (op == Op::LogicalAnd || op == Op::LogicalOr) {
        if (a->kind != TypeKind::Bool || b->kind != TypeKind::Bool) binary_refuse(e, a, b);
        e.type = boolean();
    } else if (op == Op::Shl || op == Op::Shr) {
        if (!vec_or_scalar(a) || !is_integer_scalar(scalar_of(a))) binary_refuse(e, a, b);
        // Either both sides are scalars or both are vectors of the same width; a scalar count is
        // not spread over a vector.
        if (a->kind == TypeKind::Vector || b->kind == TypeKind::Vector) {
            if (a->kind != b->kind || a->n != b->n) binary_refuse(e, a, b);
        }
        // A concrete count means the left side cannot stay abstract, so in 1 << n with n of type
        // u32 the 1 becomes i32.
        if (is_abstract(a) && !is_abstract(b)) materialize(*e.lhs, default_concrete(a));
        // A concrete left side needs a u32 count of the same shape. A literal count converts, but
        // an i32 variable is refused.
        TypeRef shift_type = with_scalar(e.lhs->type, u32());
        if (is_abstract(e.lhs->type) && is_abstract(b)) shift_type = b;
        if (!convertible(b, shift_type) && !(is_abstract(e.lhs->type) && is_integer_scalar(scalar_of(b))))
            binary_refuse(e, a, b);
        if (!is_abstract(e.lhs->type)) materialize(*e.rhs, shift_type);
        e.type = e.lhs->type;
    } else if (a->kind == TypeKind::Matrix || b->kind == TypeKind::Matrix) {
        if (is_abstract(a)) materialize(*e.lhs, default_concrete(a));
        if (is_abstract(b)) materialize(*e.rhs, default_concrete(b));
        // materialize may have replaced the operand types, so the local copies are read again
        // before shapes are compared.
        a = e.lhs->type;
        b = e.rhs->type;
        if (op == Op::Add || op == Op::Sub) {
            if (a != b) binary_refuse(e, a, b);
            e.type = a;
        } else if (op == Op::Mul) {
            if (a->kind == TypeKind::Matrix && b->kind == TypeKind::Matrix) {
                // In these types n is the number of columns and rows the height of each. A
                // 3-column, 4-row matrix times a 2-column, 3-row one gives 2 columns and 4 rows.
                if (a->n != b->rows) binary_refuse(e, a, b);
                e.type = t_.matrix(f32(), b->n, a->rows);
            } else if (a->kind == TypeKind::Matrix && b->kind == TypeKind::Vector) {
                // A vector on the right must match the column count and the result has the row
                // count; for a vector on the left it is the other way round.
                if (b->elem != f32() || b->n != a->n) binary_refuse(e, a, b);
                e.type = t_.vector(f32(), a->rows);
            } else if (a->kind == TypeKind::Vector && b->kind == TypeKind::Matrix) {
                if (a->elem != f32() || a->n != b->rows) binary_refuse(e, a, b);
                e.type = t_.vector(f32(), b->n);
            } else if (a->kind == TypeKind::Matrix && b == f32()) {
                e.type = a;
            } else if (b->kind == TypeKind::Matrix && a == f32()) {
                e.type = b;
            } else {
                binary_refuse(e, a, b);
            }
        } else {
            binary_refuse(e, a, b);
        }
        // Matrix results return before fold_binary, so they carry no constant value.
        return;
    } else {
        if (!vec_or_scalar(a) || !vec_or_scalar(b)) binary_refuse(e, a, b);
        // Vector-scalar arithmetic splats the scalar; comparisons and bit ops need equal shapes.
        bool mixed = (a->kind == TypeKind::Vector) != (b->kind == TypeKind::Vector);
        if (mixed && !(op == Op::Add || op == Op::Sub || op == Op::Mul || op == Op::Div || op == Op::Mod))
            binary_refuse(e, a, b);
        if (a->kind == TypeKind::Vector && b->kind == TypeKind::Vector && a->n != b->n) binary_refuse(e, a, b);
        TypeRef sa = scalar_of(a), sb = scalar_of(b);
        // Only the scalars are unified, and each side keeps its own shape. For a vec3 of f32 times
        // 2, the common scalar is f32 and the 2 becomes 2.0.
        TypeRef sc = common_type(sa, sb);
        if (!sc) binary_refuse(e, a, b);
        materialize(*e.lhs, with_scalar(a, sc));
        materialize(*e.rhs, with_scalar(b, sc));
        // Taken from the operands after materializing, so the result has the common scalar, and
        // from the vector side when a scalar is mixed in.
        TypeRef shape = a->kind == TypeKind::Vector ? e.lhs->type : e.rhs->type;
        if (op == Op::Add || op == Op::Sub || op == Op::Mul || op == Op::Div || op == Op::Mod) {
            if (!is_numeric_scalar(sc)) binary_refuse(e, a, b);
            e.type = shape;
        } else if (op == Op::And || op == Op::Or || op == Op::Xor) {
            if (!(is_integer_scalar(sc) || (sc->kind == TypeKind::Bool && op != Op::Xor))) binary_refuse(e, a, b);
            if (sc->kind == TypeKind::Bool && shape->kind == TypeKind::Vector)
                refuse(e.pos, fmt::format("operator '{}' on bool vectors is not supported", op_text(op)));
            e.type = shape;
        } else if (is_comparison(op)) {
            if (sc->kind == TypeKind::Bool && op != Op::Eq && op != Op::Ne) binary_refuse(e, a, b);
            // Comparing vectors gives a bool for each component, not a single bool.
            e.type = shape->kind == TypeKind::Vector ? t_.vector(boolean(), shape->n) : boolean();
        }
    }
    fold_binary(e);
}

// Evaluates the operator on each pair of components and brings the result back into the operand
// type. It does nothing unless both operands have values.
void Checker::fold_binary(Expr& e) {
    const ConstValue* va = value_of(*e.lhs);
    const ConstValue* vb = value_of(*e.rhs);
    if (!va || !vb) return;
    if (e.type->kind == TypeKind::Matrix) return;
    // Uses the left operand's kind because a comparison has type bool, which would hide whether
    // its operands were integers.
    TypeKind k = innermost_scalar(e.lhs->type)->kind;
    std::size_t n = std::max(va->components.size(), vb->components.size());
    ConstValue r{e.type, {}};
    for (std::size_t i = 0; i < n; ++i) {
        // A one-component operand is reused for each position, which spreads a scalar over a
        // vector.
        double x = va->components[va->components.size() == 1 ? 0 : i];
        double y = vb->components[vb->components.size() == 1 ? 0 : i];
        bool integer = k == TypeKind::I32 || k == TypeKind::U32 || k == TypeKind::AbstractInt;
        double v = 0;
        switch (e.op) {
            case Op::Add: v = x + y; break;
            case Op::Sub: v = x - y; break;
            case Op::Mul: v = x * y; break;
            case Op::Div:
                if (integer) {
                    if (y == 0) refuse(e.pos, "integer division by zero in a constant expression");
                    // Integer division drops the fraction toward zero, so -7 / 2 is -3.
                    v = std::trunc(x / y);
                } else {
                    v = x / y;
                }
                break;
            case Op::Mod:
                if (integer && y == 0) refuse(e.pos, "integer remainder by zero in a constant expression");
                // Both forms follow the truncating division, so the sign is that of the left side:
                // -7 % 3 is -1, and 5.5 % 2.0 is 1.5.
                v = integer ? std::fmod(x, y) : x - y * std::trunc(x / y);
                break;
            case Op::And:
                v = k == TypeKind::Bool
                        ? (x != 0 && y != 0)
                        : static_cast<double>(static_cast<std::int64_t>(x) & static_cast<std::int64_t>(y));
                break;
            case Op::Or:
                v = k == TypeKind::Bool
                        ? (x != 0 || y != 0)
                        : static_cast<double>(static_cast<std::int64_t>(x) | static_cast<std::int64_t>(y));
                break;
            case Op::Xor: v = static_cast<double>(static_cast<std::int64_t>(x) ^ static_cast<std::int64_t>(y)); break;
            case Op::Shl:
                // Only the low five bits of the count are used, so a shift by 33 moves one place.
                v = static_cast<double>(static_cast<std::int64_t>(x) << (static_cast<std::int64_t>(y) & 31));
                break;
            case Op::Shr:
                // The 64-bit value already carries the right sign: an i32 of -8 shifted by 1 gives
                // -4, while u32 values are not negative and shift in zeros.
                v = static_cast<double>(static_cast<std::int64_t>(x) >> (static_cast<std::int64_t>(y) & 31));
                break;
            case Op::LogicalAnd: v = (x != 0 && y != 0); break;
            case Op::LogicalOr: v = (x != 0 || y != 0); break;
            case Op::Eq: v = x == y; break;
            case Op::Ne: v = x != y; break;
            case Op::Lt: v = x < y; break;
            case Op::Le: v = x <= y; break;
            case Op::Gt: v = x > y; break;
            case Op::Ge: v = x >= y; break;
            default: break;
        }
        // Comparisons and logical operators already gave 0 or 1. For the rest, u32 and i32 wrap,
        // so 1 - 2 in u32 is 4294967295, and f32 is rounded after each operation. Abstract results
        // are not narrowed here.
        if (!is_comparison(e.op) && e.op != Op::LogicalAnd && e.op != Op::LogicalOr) {
            if (k == TypeKind::U32)
                v = static_cast<double>(static_cast<std::uint32_t>(static_cast<std::int64_t>(v)));
            else if (k == TypeKind::I32)
                v = static_cast<double>(static_cast<std::int32_t>(static_cast<std::int64_t>(v)));
            else if (k == TypeKind::F32)
                v = static_cast<double>(static_cast<float>(v));
        }
        r.components.push_back(v);
    }
    set_value(e, std::move(r));
}

// Accepts vectors, matrices and arrays, where indexing a matrix gives a column. A constant index
// is checked against the bounds here; an index known only at run time is not.
void Checker::check_index(Expr& e, Scope& s) {
    TypeRef base = check_expr(*e.lhs, s);
    TypeRef it = check_expr(*e.rhs, s);
    if (!is_integer_scalar(it)) refuse(e.rhs->pos, fmt::format("an index must be an integer, not {}", type_name(it)));
    const ConstValue* iv = value_of(*e.rhs);
    // An index without a value means the element is picked at run time, so an abstract base must
    // become concrete first: array(1, 2, 3)[i] holds i32.
    if (!iv && is_abstract(base)) {
        materialize_default(*e.lhs);
        base = e.lhs->type;
    }
    // A negative index goes to i32 so that -1 gets the bounds message below and not one about
    // fitting in u32. The pointer iv stays usable because materialize assigns into the same map
    // entry.
    if (is_abstract(it)) materialize(*e.rhs, iv && iv->components[0] < 0 ? i32() : u32());
    std::uint32_t count = 0;
    if (base->kind == TypeKind::Vector) {
        e.type = base->elem;
        count = base->n;
    } else if (base->kind == TypeKind::Matrix) {
        e.type = t_.vector(base->elem, base->rows);
        count = base->n;
    } else if (base->kind == TypeKind::Array) {
        e.type = base->elem;
        count = base->n;
    } else {
        refuse(e.pos, fmt::format("{} cannot be indexed", type_name(base)));
    }
    if (iv) {
        double i = iv->components[0];
        if (i < 0 || i >= count)
            refuse(e.rhs->pos, fmt::format("index {} is out of bounds for {}", i, type_name(base)));
        if (const ConstValue* bv = value_of(*e.lhs)) {
            std::uint32_t per = component_count(e.type);
            ConstValue r{e.type, {}};
            // Components lie element after element, so index 2 of a matrix with 4 rows takes
            // positions 8 to 11.
            auto first = bv->components.begin() + static_cast<std::ptrdiff_t>(per * static_cast<std::uint32_t>(i));
            r.components.assign(first, first + per);
            set_value(e, std::move(r));
            // The flag is settled while the type may still be abstract. A concrete element is left
            // as written, and an abstract one is replaced by its value.
            folded_[&e] = is_abstract(e.type);
        }
    }
}

// Resolves a struct member to its index and type, or a vector swizzle to component positions. The
// struct path returns without a value, so a member of a constant struct is not folded.
void Checker::check_member(Expr& e, Scope& s) {
    TypeRef base = check_expr(*e.lhs, s);
    if (base->kind == TypeKind::Struct) {
        if (auto it = base->decl->member_index.find(e.name); it != base->decl->member_index.end()) {
            e.field = static_cast<std::int32_t>(it->second);
            e.type = base->decl->members[it->second].type;
            return;
        }
        refuse(e.pos, fmt::format("struct '{}' has no member '{}'", base->decl->name, e.name));
    }
    if (base->kind != TypeKind::Vector) refuse(e.pos, fmt::format("{} has no member '{}'", type_name(base), e.name));
    static const std::string_view xyzw = "xyzw", rgba = "rgba";
    // The first letter picks the letter set for the whole swizzle, so mixing as in .xg is refused.
    // A first letter from neither set falls to rgba and fails in the loop.
    bool use_xyzw = xyzw.find(e.name[0]) != std::string_view::npos;
    std::string_view set = use_xyzw ? xyzw : rgba;
    if (e.name.size() > 4) refuse(e.pos, fmt::format("invalid swizzle '{}'", e.name));
    for (char c : e.name) {
        auto p = set.find(c);
        // Letters beyond the vector's width are refused, such as .z on two components. Repeats
        // like .xx are allowed.
        if (p == std::string_view::npos || p >= base->n)
            refuse(e.pos, fmt::format("invalid swizzle '{}' of {}", e.name, type_name(base)));
        e.swizzle.push_back(static_cast<std::uint8_t>(p));
    }
    // One letter gives the scalar itself, not a one-component vector.
    e.type = e.swizzle.size() == 1 ? base->elem : t_.vector(base->elem, static_cast<std::uint32_t>(e.swizzle.size()));
    if (const ConstValue* bv = value_of(*e.lhs)) {
        ConstValue r{e.type, {}};
        for (auto c : e.swizzle) r.components.push_back(bv->components[c]);
        set_value(e, std::move(r));
        folded_[&e] = is_abstract(e.type);
    }
}

// Decides whether a call names a type. It returns the type if known, or null with generic set when
// the component type must be inferred; null with generic empty means the call is not a
// constructor.
TypeRef Checker::call_target_type(Expr& e, std::string& generic) {
    if (e.call_type) {
        if (e.call_type->name == "bitcast") return nullptr;
        return resolve_type(*e.call_type);
    }
    const std::string& n = e.name;
    if (n == "vec2" || n == "vec3" || n == "vec4" || n == "array") {
        generic = n;
        return nullptr;
    }
    std::uint32_t c, r;
    if (matrix_name(n, c, r)) {
        generic = n;
        return nullptr;
    }
    if (TypeRef t = shorthand(n)) return t;
    if (structs_.contains(n) || aliases_.contains(n)) {
        // A bare name is wrapped in a small type expression so that aliases and structs go through
        // the same resolve_type as written types.
        TypeExpr te;
        te.pos = e.pos;
        te.name = n;
        return resolve_type(te);
    }
    return nullptr;
}

void Checker::check_call(Expr& e, Scope& s) {
    // Arguments come first because the constructor, bitcast and function checks all read their
    // types.
    for (auto& a : e.args) check_expr(*a, s);
    if (e.call_type && e.call_type->name == "bitcast") return check_bitcast(e);
    std::string generic;
    TypeRef target = call_target_type(e, generic);
    if (target || !generic.empty()) return check_construct(e, target, generic);
    // Types are tried before functions and functions before built-ins, so a function declared in
    // the module hides a built-in of the same name.
    if (auto it = functions_.find(e.name); it != functions_.end()) return check_user_call(e, *it->second, s);
    if (lookup_local(s, e.name) || globals_.contains(e.name))
        refuse(e.pos, fmt::format("'{}' is not a function", e.name));
    check_builtin(e, s);
}

void Checker::check_bitcast(Expr& e) {
    if (e.call_type->params.size() != 1) refuse(e.pos, "bitcast needs one target type");
    TypeRef target = resolve_type(*e.call_type->params[0]);
    if (e.args.size() != 1) refuse(e.pos, "bitcast takes one argument");
    Expr& a = *e.args[0];
    // Bits can only be reinterpreted in a concrete type, so an abstract argument takes its
    // default, i32 or f32, whatever the target is.
    if (is_abstract(a.type)) materialize_default(a);
    auto numeric32 = [](TypeRef t) {
        TypeRef sc = scalar_of(t);
        return (is_scalar(t) || t->kind == TypeKind::Vector) &&
               (sc->kind == TypeKind::F32 || sc->kind == TypeKind::I32 || sc->kind == TypeKind::U32);
    };
    if (!numeric32(target) || !numeric32(a.type) ||
        (target->kind == TypeKind::Vector) != (a.type->kind == TypeKind::Vector) ||
        (target->kind == TypeKind::Vector && target->n != a.type->n))
        refuse(e.pos, fmt::format("cannot bitcast {} to {}", type_name(a.type), type_name(target)));
    e.call_kind = CallKind::Bitcast;
    e.construct_type = target;
    e.type = target;
}

// Settles the target type, inferring it when generic is set, then handles in turn the empty call,
// scalar conversion, same-shape conversion, splat and building from parts. Arguments are
// materialized to the target's element or member types, and the result is folded if they all have
// values.
void Checker::check_construct(Expr& e, TypeRef target, const std::string& generic) {
    auto& args = e.args;
    e.call_kind = CallKind::Construct;
    if (!generic.empty()) {
        // Infer the component type from the arguments.
        if (args.empty()) refuse(e.pos, fmt::format("'{}' without a component type needs arguments", generic));
        if (generic == "array") {
            TypeRef elem = args[0]->type;
            for (auto& a : args) {
                // The element type widens as arguments are read: array(1, 2.5) moves from abstract
                // integer to abstract float. The earlier elements are converted later, in the
                // array branch.
                TypeRef c = common_type(elem, a->type);
                if (!c)
                    refuse(a->pos, fmt::format("array elements of types {} and {} do not match", type_name(elem),
                                               type_name(a->type)));
                elem = c;
            }
            if (!constructible(elem) && !is_abstract(elem))
                refuse(e.pos, fmt::format("arrays of {} are not supported", type_name(elem)));
            target = array_type(elem, static_cast<std::uint32_t>(args.size()), e.pos);
        } else {
            TypeRef elem = nullptr;
            for (auto& a : args) {
                TypeRef sc = scalar_of(a->type);
                if (!is_scalar(a->type) && a->type->kind != TypeKind::Vector && a->type->kind != TypeKind::Matrix)
                    refuse(a->pos, fmt::format("cannot build '{}' from {}", generic, type_name(a->type)));
                // Only scalars are compared, so vectors and scalars can be mixed. An i32 beside a
                // u32 has no common type and is refused.
                elem = elem ? common_type(elem, sc) : sc;
                if (!elem) refuse(a->pos, fmt::format("components of '{}' have mismatched types", generic));
            }
            std::uint32_t c, r;
            if (matrix_name(generic, c, r)) {
                if (!is_float_scalar(elem))
                    refuse(e.pos, fmt::format("matrix components must be floats, not {}", type_name(elem)));
                target = t_.matrix(elem, c, r);
            } else {
                // The size is the digit at the end of the name, so vec3 gives 3.
                target = t_.vector(elem, static_cast<std::uint32_t>(generic[3] - '0'));
            }
        }
    }
    e.construct_type = target;
    e.type = target;
    if (!constructible(target) && !is_abstract(target))
        refuse(e.pos, fmt::format("{} cannot be constructed", type_name(target)));
    if (args.empty()) {
        // An empty call is the zero value, with a 0 for each scalar in the type. The flag is
        // cleared so that the constructor stays as written.
        ConstValue zero{target, std::vector<double>(component_count(target), 0.0)};
        set_value(e, std::move(zero));
        folded_[&e] = false;
        return;
    }
    if (is_scalar(target)) {
        if (args.size() != 1 || !is_scalar(args[0]->type))
            refuse(e.pos, fmt::format("{}() takes one scalar", type_name(target)));
        e.call_kind = CallKind::Convert;
        // Converting straight to the target matters for range: u32(4000000000) would be refused if
        // the argument became i32 first. When no implicit conversion exists, as in i32(2.5), the
        // argument takes its default type and fold_conversion does the rest.
        if (is_abstract(args[0]->type) && convertible(args[0]->type, target))
            materialize(*args[0], target);
        else if (is_abstract(args[0]->type))
            materialize_default(*args[0]);
        fold_conversion(e);
        return;
    }
    if (target->kind == TypeKind::Vector || target->kind == TypeKind::Matrix) {
        TypeRef elem = target->elem;
        std::uint32_t want = target->kind == TypeKind::Vector ? target->n : target->n * target->rows;
        // One argument of the same shape converts it.
        if (args.size() == 1 && args[0]->type->kind == target->kind && args[0]->type->n == target->n &&
            args[0]->type->rows == target->rows) {
            if (convertible(args[0]->type, target))
                materialize(*args[0], target);
            else if (is_abstract(args[0]->type))
                materialize_default(*args[0]);
            e.call_kind = CallKind::Convert;
            fold_conversion(e);
            return;
        }
        if (target->kind == TypeKind::Vector && args.size() == 1 && is_scalar(args[0]->type)) {
            materialize(*args[0], elem);  // splat
        } else {
            std::uint32_t total = 0;
            for (auto& a : args) {
                TypeRef at = a->type;
                if (target->kind == TypeKind::Matrix) {
                    if (!(is_scalar(at) || (at->kind == TypeKind::Vector && at->n == target->rows)))
                        refuse(a->pos, fmt::format("{} cannot be built from {}", type_name(target), type_name(at)));
                } else if (!is_scalar(at) && at->kind != TypeKind::Vector) {
                    refuse(a->pos, fmt::format("{} cannot be built from {}", type_name(target), type_name(at)));
                }
                // Parts convert implicitly only, so an i32 variable cannot fill an f32 vector
                // without its own conversion.
                materialize(*a, with_scalar(at, elem));
                total += component_count(at);
            }
            // Parts are counted in scalars, so a four-component vector can take a two-component
            // vector and two scalars.
            if (total != want)
                refuse(e.pos, fmt::format("{} needs {} components, got {}", type_name(target), want, total));
        }
    } else if (target->kind == TypeKind::Array) {
        if (args.size() != target->n)
            refuse(e.pos, fmt::format("{} needs {} elements, got {}", type_name(target), target->n, args.size()));
        // Inferred arrays pass through here too, which brings each element to the common type
        // found above.
        for (auto& a : args) materialize(*a, target->elem);
    } else if (target->kind == TypeKind::Struct) {
        const auto& members = target->decl->members;
        if (args.size() != members.size())
            refuse(e.pos,
                   fmt::format("struct '{}' needs {} values, got {}", target->decl->name, members.size(), args.size()));
        for (std::size_t i = 0; i < args.size(); ++i) materialize(*args[i], members[i].type);
    }
    // Fold constructors of constants.
    ConstValue r{target, {}};
    for (auto& a : args) {
        const ConstValue* v = value_of(*a);
        // One argument without a value ends the folding, and the call is left typed but not
        // constant.
        if (!v) return;
        r.components.insert(r.components.end(), v->components.begin(), v->components.end());
    }
    // A single component for a vector can only come from the splat case, so it is repeated to the
    // full width.
    if (r.components.size() == 1 && target->kind == TypeKind::Vector) r.components.assign(target->n, r.components[0]);
    set_value(e, std::move(r));
    folded_[&e] = is_abstract(target);
}

// Computes an explicit conversion such as i32(x). The call's type must be set and its argument
// materialized first, as both ends of the conversion are read from them.
void Checker::fold_conversion(Expr& e) {
    const ConstValue* v = value_of(*e.args[0]);
    if (!v) return;
    ConstValue r = *v;
    TypeKind from = innermost_scalar(e.args[0]->type)->kind, to = innermost_scalar(e.type)->kind;
    for (double& x : r.components) {
        if ((from == TypeKind::F32 || from == TypeKind::AbstractFloat) &&
            (to == TypeKind::I32 || to == TypeKind::U32)) {
            // Explicit float to integer conversion clamps and truncates without refusing, so
            // i32(2.5) gives 2.
            x = convert_component(x, TypeKind::F32, to, e.pos);
        } else if (from == TypeKind::I32 && to == TypeKind::U32) {
            x = static_cast<double>(static_cast<std::uint32_t>(static_cast<std::int32_t>(x)));
        } else if (from == TypeKind::U32 && to == TypeKind::I32) {
            x = static_cast<double>(static_cast<std::int32_t>(static_cast<std::uint32_t>(x)));
        } else {
            x = convert_component(x, from, to, e.pos);
        }
    }
    // The value was copied from the argument and still has its type, so it must be replaced before
    // storing.
    r.type = e.type;
    set_value(e, std::move(r));
    // Cleared so that take_folded leaves the conversion out, while the value is still there for
    // enclosing constant expressions.
    folded_[&e] = false;
}

// The callee's parameter and return types must already be resolved. A call gets no constant value,
// so a constant's initializer that depends on one is refused in check_global.
void Checker::check_user_call(Expr& e, FunctionDecl& f, Scope& s) {
    if (f.stage != ShaderStageKind::None) refuse(e.pos, fmt::format("entry point '{}' cannot be called", f.name));
    if (e.args.size() != f.params.size())
        refuse(e.pos, fmt::format("function '{}' takes {} arguments, got {}", f.name, f.params.size(), e.args.size()));
    for (std::size_t i = 0; i < e.args.size(); ++i) materialize(*e.args[i], f.params[i]->type);
    e.call_kind = CallKind::Function;
    e.function = &f;
    e.type = f.return_type;
    // Callees are recorded once each on the calling function. Outside a function body there is no
    // caller to record them on.
    if (s.fn && s.fn->function) {
        auto& callees = s.fn->function->callees;
        if (std::find(callees.begin(), callees.end(), &f) == callees.end()) callees.push_back(&f);
    }
}

}  // namespace quillon_wgsl::detail
