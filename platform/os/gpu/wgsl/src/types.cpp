// WGSL types: interning, classification, names and uniform layout.

#include "ast.hpp"

#include <fmt/format.h>

namespace quillon_wgsl::detail {

// Linear search over the stored types, so equal types share one address and callers can compare
// types by pointer. Building vec4<f32> twice first gets the same f32 pointer from scalar(), then
// finds the Vector entry with that elem and n = 4. Callers keep these addresses, so types_ must
// not move its elements when it grows.
TypeRef TypeTable::intern(const Type& type) {
    for (const Type& t : types_) {
        // elem and decl are compared by address, which works for elem because element types come
        // from this table too. A new field in Type must join this test, or types that differ in it
        // would merge.
        if (t.kind == type.kind && t.elem == type.elem && t.n == type.n && t.rows == type.rows && t.decl == type.decl)
            return &t;
    }
    types_.push_back(type);
    return &types_.back();
}

TypeRef TypeTable::void_type() { return intern(Type{TypeKind::Void}); }
TypeRef TypeTable::scalar(TypeKind kind) { return intern(Type{kind}); }
TypeRef TypeTable::vector(TypeRef elem, std::uint32_t n) { return intern(Type{TypeKind::Vector, elem, n}); }
// The column count goes in n, the slot a vector uses for its width: 2 columns and 3 rows are
// stored as n = 2, rows = 3 and printed as mat2x3.
TypeRef TypeTable::matrix(TypeRef elem, std::uint32_t columns, std::uint32_t rows) {
    return intern(Type{TypeKind::Matrix, elem, columns, rows});
}
TypeRef TypeTable::array(TypeRef elem, std::uint32_t n) { return intern(Type{TypeKind::Array, elem, n}); }
// A struct's identity is its declaration's address, not its name or members. The declaration must
// outlive the type, since is_host_shareable and type_name read through decl.
TypeRef TypeTable::structure(const StructDecl* decl) { return intern(Type{TypeKind::Struct, nullptr, 0, 0, decl}); }
TypeRef TypeTable::texture(TypeKind kind, TypeRef sampled) { return intern(Type{kind, sampled}); }

bool is_scalar(TypeRef t) {
    switch (t->kind) {
        case TypeKind::Bool:
        case TypeKind::AbstractInt:
        case TypeKind::AbstractFloat:
        case TypeKind::I32:
        case TypeKind::U32:
        case TypeKind::F32: return true;
        default: return false;
    }
}

// Composites are as abstract as their innermost element: an array of vec2 of abstract-float
// recurses twice and gives true. Structs end in the default, without a look at their members.
bool is_abstract(TypeRef t) {
    switch (t->kind) {
        case TypeKind::AbstractInt:
        case TypeKind::AbstractFloat: return true;
        case TypeKind::Vector:
        case TypeKind::Matrix:
        case TypeKind::Array: return is_abstract(t->elem);
        default: return false;
    }
}

bool is_integer_scalar(TypeRef t) {
    return t->kind == TypeKind::I32 || t->kind == TypeKind::U32 || t->kind == TypeKind::AbstractInt;
}
bool is_float_scalar(TypeRef t) { return t->kind == TypeKind::F32 || t->kind == TypeKind::AbstractFloat; }
// Bool is left out here although is_scalar accepts it.
bool is_numeric_scalar(TypeRef t) { return is_integer_scalar(t) || is_float_scalar(t); }

// Unwraps one level, and vectors and matrices alone: an array comes back unchanged.
TypeRef scalar_of(TypeRef t) {
    if (t->kind == TypeKind::Vector || t->kind == TypeKind::Matrix) return t->elem;
    return t;
}

bool is_handle(TypeRef t) {
    return t->kind == TypeKind::Texture2d || t->kind == TypeKind::TextureDepth2d || t->kind == TypeKind::Sampler ||
           t->kind == TypeKind::SamplerComparison;
}

// Bool, abstract, void and handle types fall to the default, and one such type nested anywhere
// makes the whole composite false. A struct with no members gives true.
bool is_host_shareable(TypeRef t) {
    switch (t->kind) {
        case TypeKind::I32:
        case TypeKind::U32:
        case TypeKind::F32: return true;
        case TypeKind::Vector:
        case TypeKind::Matrix:
        case TypeKind::Array: return is_host_shareable(t->elem);
        case TypeKind::Struct:
            for (const auto& m : t->decl->members)
                if (!is_host_shareable(m.type)) return false;
            return true;
        default: return false;
    }
}

std::string type_name(TypeRef t) {
    switch (t->kind) {
        case TypeKind::Void: return "void";
        case TypeKind::Bool: return "bool";
        case TypeKind::AbstractInt: return "abstract-int";
        case TypeKind::AbstractFloat: return "abstract-float";
        case TypeKind::I32: return "i32";
        case TypeKind::U32: return "u32";
        case TypeKind::F32: return "f32";
        case TypeKind::Vector: return fmt::format("vec{}<{}>", t->n, type_name(t->elem));
        case TypeKind::Matrix: return fmt::format("mat{}x{}<{}>", t->n, t->rows, type_name(t->elem));
        case TypeKind::Array: return fmt::format("array<{}, {}>", type_name(t->elem), t->n);
        case TypeKind::Struct: return t->decl->name;
        case TypeKind::Texture2d: return fmt::format("texture_2d<{}>", type_name(t->elem));
        case TypeKind::TextureDepth2d: return "texture_depth_2d";
        case TypeKind::Sampler: return "sampler";
        case TypeKind::SamplerComparison: return "sampler_comparison";
    }
    // The switch has no default, so a compiler's switch warning can point out a new TypeKind that
    // has no name yet.
    return "?";
}

// Returns string literals, so the caller frees nothing. Sub and Neg share the same text, so an Op
// can't be recovered from it.
const char* op_text(Op op) {
    switch (op) {
        case Op::Add: return "+";
        case Op::Sub: return "-";
        case Op::Mul: return "*";
        case Op::Div: return "/";
        case Op::Mod: return "%";
        case Op::And: return "&";
        case Op::Or: return "|";
        case Op::Xor: return "^";
        case Op::Shl: return "<<";
        case Op::Shr: return ">>";
        case Op::LogicalAnd: return "&&";
        case Op::LogicalOr: return "||";
        case Op::Eq: return "==";
        case Op::Ne: return "!=";
        case Op::Lt: return "<";
        case Op::Le: return "<=";
        case Op::Gt: return ">";
        case Op::Ge: return ">=";
        case Op::Neg: return "-";
        case Op::Not: return "!";
        case Op::BitNot: return "~";
    }
    return "?";
}

}  // namespace quillon_wgsl::detail
