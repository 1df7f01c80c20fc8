// The WGSL checker's types: aliases, shorthands, type expressions, struct layout and the
// uniform address space's layout rules.

#include "check.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace quillon_wgsl::detail {

// Turns the type expressions of a parsed WGSL module into TypeRef values and gives structs their
// byte layout. resolve_type is the centre: it calls resolve_alias for aliases and check_struct for
// structs, and both call it back for the types they are made of. Results are stored on the AST
// nodes, so a later visit returns at once, and a checking flag raised during a visit turns a cycle
// into a refusal instead of endless recursion. check_uniform_layout reads the member offsets that
// check_struct stored, so structs must be checked before it runs.
void Checker::resolve_alias(AliasDecl& a) {
    if (a.type) return;
    if (a.checking) refuse(a.pos, fmt::format("alias '{}' refers to itself", a.name));
    a.checking = true;
    a.type = resolve_type(*a.type_expr);
    a.checking = false;
}

// Returns null when the name is no shorthand, which lets resolve_type go on to its other cases.
// Sizes are read from the digits in the name: "vec3f" gives three f32 components, "mat4x3f" four
// columns of three rows.
TypeRef Checker::shorthand(std::string_view n) {
    if (n == "bool") return boolean();
    if (n == "i32") return i32();
    if (n == "u32") return u32();
    if (n == "f32") return f32();
    if (n.size() == 5 && n.starts_with("vec") && n[3] >= '2' && n[3] <= '4') {
        std::uint32_t size = static_cast<std::uint32_t>(n[3] - '0');
        if (n[4] == 'f') return t_.vector(f32(), size);
        if (n[4] == 'i') return t_.vector(i32(), size);
        if (n[4] == 'u') return t_.vector(u32(), size);
    }
    if (n.size() == 7 && n.starts_with("mat") && n[4] == 'x' && n[6] == 'f') {
        // Subtracting before the range test is harmless: a character below '0' wraps to a huge
        // unsigned value and fails the upper bound.
        std::uint32_t c = static_cast<std::uint32_t>(n[3] - '0'), r = static_cast<std::uint32_t>(n[5] - '0');
        if (c >= 2 && c <= 4 && r >= 2 && r <= 4) return t_.matrix(f32(), c, r);
    }
    if (n == "sampler") return t_.scalar(TypeKind::Sampler);
    if (n == "sampler_comparison") return t_.scalar(TypeKind::SamplerComparison);
    if (n == "texture_depth_2d") return t_.scalar(TypeKind::TextureDepth2d);
    return nullptr;
}

// Matches bare names such as "mat4x3", whose component type is a template parameter. c and r are
// written even when the range test then fails, so they mean something only after a true result.
bool Checker::matrix_name(std::string_view n, std::uint32_t& c, std::uint32_t& r) {
    if (n.size() != 6 || !n.starts_with("mat") || n[4] != 'x') return false;
    c = static_cast<std::uint32_t>(n[3] - '0');
    r = static_cast<std::uint32_t>(n[5] - '0');
    return c >= 2 && c <= 4 && r >= 2 && r <= 4;
}

// The order of the tests matters. Shorthands come first, so "texture_depth_2d" is accepted before
// the "texture_" prefix refuses the remaining names, and built-in names win over structs and
// aliases. te.resolved is set last, so a refused expression is never cached.
TypeRef Checker::resolve_type(TypeExpr& te) {
    if (te.resolved) return te.resolved;
    DepthGuard guard(*this, te.pos);
    const std::string& n = te.name;
    TypeRef result = nullptr;
    std::uint32_t c = 0, r = 0;
    if (TypeRef s = shorthand(n)) {
        if (!te.params.empty()) refuse(te.pos, fmt::format("type '{}' takes no template parameters", n));
        result = s;
    } else if (n == "f16" || (n.size() == 5 && n.starts_with("vec") && n[4] == 'h') ||
               (n.size() == 7 && n.starts_with("mat") && n[6] == 'h')) {
        refuse(te.pos, "f16 types are not supported");
    } else if (n == "vec2" || n == "vec3" || n == "vec4") {
        if (te.params.size() != 1) refuse(te.pos, fmt::format("'{}' needs a component type", n));
        TypeRef e = resolve_type(*te.params[0]);
        if (!is_scalar(e) || is_abstract(e))
            refuse(te.params[0]->pos, fmt::format("vector components must be scalars, not {}", type_name(e)));
        result = t_.vector(e, static_cast<std::uint32_t>(n[3] - '0'));
    } else if (matrix_name(n, c, r)) {
        if (te.params.size() != 1) refuse(te.pos, fmt::format("'{}' needs a component type", n));
        TypeRef e = resolve_type(*te.params[0]);
        if (e->kind != TypeKind::F32)
            refuse(te.params[0]->pos, fmt::format("matrix components must be f32, not {}", type_name(e)));
        result = t_.matrix(e, c, r);
    } else if (n == "array") {
        if (te.params.size() != 1) refuse(te.pos, "'array' needs an element type");
        if (!te.size) refuse(te.pos, "runtime-sized arrays are not supported");
        TypeRef e = resolve_type(*te.params[0]);
        if (!constructible(e)) refuse(te.params[0]->pos, fmt::format("arrays of {} are not supported", type_name(e)));
        // With an empty scope the length expression cannot name anything local to a function.
        Scope empty;
        check_expr(*te.size, empty);
        if (!te.size->constant || !is_integer_scalar(te.size->type) || !value_of(*te.size))
            refuse(te.size->pos, "an array length must be a constant integer expression");
        double len = value_of(*te.size)->components[0];
        // The range is tested on the double, before the cast to 32 bits, so a zero or negative
        // length cannot wrap into a large one.
        if (len < 1 || len > 65536) refuse(te.size->pos, fmt::format("array length {} is out of range", len));
        result = array_type(e, static_cast<std::uint32_t>(len), te.pos);
    } else if (n == "texture_2d") {
        if (te.params.size() != 1) refuse(te.pos, "'texture_2d' needs a sampled type");
        TypeRef e = resolve_type(*te.params[0]);
        if (e->kind != TypeKind::F32 && e->kind != TypeKind::I32 && e->kind != TypeKind::U32)
            refuse(te.params[0]->pos, "texture_2d's sampled type must be f32, i32 or u32");
        result = t_.texture(TypeKind::Texture2d, e);
    } else if (n.starts_with("texture_")) {
        refuse(te.pos, fmt::format("texture type '{}' is not supported", n));
    } else if (n == "ptr") {
        refuse(te.pos, "pointers are not supported");
    } else if (n == "atomic") {
        refuse(te.pos, "atomic types are not supported");
    } else if (auto it = structs_.find(n); it != structs_.end()) {
        // Checks the struct first so that its members and layout are filled in before the type is
        // used. A struct that contains itself comes back through here while its checking flag is
        // still up.
        check_struct(*it->second);
        result = t_.structure(it->second);
    } else if (auto ia = aliases_.find(n); ia != aliases_.end()) {
        resolve_alias(*ia->second);
        result = ia->second->type;
    } else {
        refuse(te.pos, fmt::format("unknown type '{}'", n));
    }
    // Tested after the chain so that it covers both a struct's own name and an alias that leads to
    // a struct.
    if (!te.params.empty() && result && (result->kind == TypeKind::Struct))
        refuse(te.pos, fmt::format("type '{}' takes no template parameters", n));
    te.resolved = result;
    return result;
}

bool Checker::constructible(TypeRef t) {
    switch (t->kind) {
        case TypeKind::Bool:
        case TypeKind::I32:
        case TypeKind::U32:
        case TypeKind::F32:
        case TypeKind::Vector:
        case TypeKind::Matrix:
        case TypeKind::Array:
        case TypeKind::Struct: return true;
        default: return false;
    }
}

// Size and alignment in bytes. A three-component vector has size 12 but alignment 16, so a
// following f32 may sit in its last 4 bytes. Bool and handle types have no layout and are refused.
Layout Checker::layout_of(TypeRef t, Pos pos) {
    switch (t->kind) {
        case TypeKind::I32:
        case TypeKind::U32:
        case TypeKind::F32: return {4, 4};
        case TypeKind::Vector: return {4ull * t->n, t->n == 2 ? 8ull : 16ull};
        case TypeKind::Matrix: {
            // A column of three rows takes as much room as one of four: mat3x3f is 3 * 16 = 48
            // bytes, mat3x2f is 3 * 8 = 24.
            std::uint64_t col_align = t->rows == 2 ? 8 : 16;
            return {col_align * t->n, col_align};
        }
        case TypeKind::Array: {
            Layout e = layout_of(t->elem, pos);
            // The stride is the element size rounded up to its alignment. For vec3f that is (12 +
            // 15) / 16 * 16 = 16, so array<vec3f, 4> takes 64 bytes.
            std::uint64_t stride = (e.size + e.align - 1) / e.align * e.align;
            return {stride * t->n, e.align};
        }
        case TypeKind::Struct: return t->decl->layout;
        default: refuse(pos, fmt::format("{} has no memory layout", type_name(t)));
    }
}

void Checker::check_struct(StructDecl& s) {
    if (s.checked) return;
    if (s.checking) refuse(s.pos, fmt::format("struct '{}' contains itself", s.name));
    s.checking = true;
    std::uint64_t offset = 0, align = 1;
    bool layout_ok = true;
    for (auto& mbr : s.members) {
        mbr.type = resolve_type(*mbr.type_expr);
        if (!constructible(mbr.type))
            refuse(mbr.pos, fmt::format("struct member '{}' cannot have type {}", mbr.name, type_name(mbr.type)));
        // Such a member leaves the whole struct without a layout, but the loop goes on so that the
        // remaining members still get their types resolved and checked.
        if (!is_host_shareable(mbr.type)) {
            layout_ok = false;
            continue;
        }
        Layout l = layout_of(mbr.type, mbr.pos);
        // Each member starts at the next multiple of its alignment. For f32, vec3f, f32 the
        // offsets are 0, 16 and 28; the end is 32, already a multiple of the struct's alignment
        // 16.
        offset = (offset + l.align - 1) / l.align * l.align;
        mbr.offset = offset;
        offset += l.size;
        align = std::max(align, l.align);
    }
    std::uint64_t components = 0;
    for (const auto& mbr : s.members) components += component_count(mbr.type);
    if (components > MAX_TYPE_COMPONENTS)
        refuse(s.pos, fmt::format("struct '{}' holds more than {} scalars", s.name, MAX_TYPE_COMPONENTS));
    if (layout_ok) s.layout = {(offset + align - 1) / align * align, align};
    s.checking = false;
    s.checked = true;
    // Added only after the members are resolved, so a nested struct stands before the one that
    // holds it. The GLSL output declares structs in this order.
    m_.struct_order.push_back(&s);
}

// Refuses types whose WGSL offsets would differ from GLSL's std140 block layout, so one buffer can
// serve both. It descends through array elements and struct members.
void Checker::check_uniform_layout(TypeRef t, Pos pos) {
    if (t->kind == TypeKind::Matrix && t->rows == 2) {
        refuse(pos, fmt::format("{} in a uniform buffer is not supported (its columns are 8 bytes apart, 16 in GLSL)",
                                type_name(t)));
    } else if (t->kind == TypeKind::Array) {
        Layout e = layout_of(t->elem, pos);
        std::uint64_t stride = (e.size + e.align - 1) / e.align * e.align;
        // An f32 element has stride 4 and a vec2f 8, so both are refused; vec3f and vec4f have
        // stride 16 and pass.
        if (stride % 16 != 0)
            refuse(pos,
                   fmt::format("{} in a uniform buffer needs an element stride that is a multiple of 16 (it is {})",
                               type_name(t), stride));
        check_uniform_layout(t->elem, pos);
    } else if (t->kind == TypeKind::Struct) {
        const auto& members = t->decl->members;
        for (std::size_t i = 0; i < members.size(); ++i) {
            const auto& mbr = members[i];
            if (mbr.type->kind == TypeKind::Struct || mbr.type->kind == TypeKind::Array) {
                if (mbr.offset % 16 != 0)
                    refuse(mbr.pos, fmt::format("member '{}' must start at a multiple of 16 bytes in a uniform buffer",
                                                mbr.name));
            }
            if (i > 0 && members[i - 1].type->kind == TypeKind::Struct) {
                Layout prev = layout_of(members[i - 1].type, mbr.pos);
                // The gap after a struct must at least pad it to a multiple of 16. After an 8-byte
                // struct at offset 0, a member at offset 8 leaves a gap of 0, less than the 8
                // needed, and is refused; at offset 16 it passes.
                if ((mbr.offset - members[i - 1].offset - prev.size) < (16 - prev.size % 16) % 16)
                    refuse(mbr.pos,
                           fmt::format("member '{}' follows a struct too closely for a uniform buffer", mbr.name));
            }
            check_uniform_layout(mbr.type, mbr.pos);
        }
    }
}

}  // namespace quillon_wgsl::detail
