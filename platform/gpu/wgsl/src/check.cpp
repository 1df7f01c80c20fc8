// Name resolution and type checking of a parsed WGSL module, constant folding of its
// constant expressions, and the facts pipelines need (entry points, bindings).

#include "ast.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <unordered_map>

namespace quillon_gpu::wgsl::detail {

namespace {

// State that lives as long as the check of one function body. Statements reach it through
// Scope::fn, and scopes made for module-level constant expressions leave that pointer null, so
// code that reads it outside a body must test it first.
struct FunctionContext {
    FunctionDecl* function = nullptr;
    // Raised only while a loop's body is being checked and lowered right after, so zero means that
    // a break or continue here has no loop to act on.
    int loop_depth = 0;
};

// Walks the parsed module once and writes its findings back into the tree: types, call kinds,
// output names, callees and used globals. Constant values are kept beside the tree, in maps keyed
// by node address. Errors go through refuse(), and the code relies on that call not returning:
// layout_of(), for one, has no return value after it. One instance serves one module, because the
// name tables and the caches are not reset.
class Checker {
public:
    explicit Checker(ModuleData& m) : m_(m), t_(m.types) {}

    // The order of the passes matters. Names are indexed first so that declarations may refer to
    // later ones. Signatures are finished before any body, since a call reads its callee's
    // parameter and return types. Bodies fill in callees and globals_used, which the function
    // ordering and the entry points then read.
    void run() {
        index_module();
        for (auto& a : m_.aliases) resolve_alias(*a);
        for (auto& s : m_.structs) check_struct(*s);
        for (auto& g : m_.globals) check_global(*g);
        for (auto& f : m_.functions) check_function_signature(*f);
        for (auto& f : m_.functions) check_function_body(*f);
        order_functions();
        for (auto& f : m_.functions)
            if (f->stage != ShaderStageKind::None) build_entry_point(*f);
        build_bindings();
    }

private:
    // ---- module index -------------------------------------------------------------

    void declare(const std::string& name, Pos pos) {
        if (builtin_type_name(name))
            refuse(pos, fmt::format("'{}' is a predeclared type and cannot be redeclared", name));
        // Structs, aliases, globals and functions share this one set, so a function named like a
        // struct is refused too. Because of that, the order in which the separate name maps are
        // searched later cannot change the meaning of a name.
        if (!module_names_.insert(name).second) refuse(pos, fmt::format("'{}' is declared twice", name));
    }

    static bool builtin_type_name(std::string_view n) {
        static const std::set<std::string, std::less<>> names = {
            "bool", "i32", "u32", "f32", "f16", "vec2", "vec3", "vec4", "vec2f", "vec3f", "vec4f", "vec2i",
            "vec3i", "vec4i", "vec2u", "vec3u", "vec4u", "mat2x2", "mat2x3", "mat2x4", "mat3x2", "mat3x3",
            "mat3x4", "mat4x2", "mat4x3", "mat4x4", "array", "sampler", "sampler_comparison",
            "texture_2d", "texture_depth_2d"};
        return names.contains(n);
    }

    // The maps keep raw pointers to nodes that the module owns through its smart pointers. They
    // stay usable only while those nodes stay alive, so no pass may drop or replace a declaration
    // after this point.
    void index_module() {
        for (auto& s : m_.structs) {
            declare(s->name, s->pos);
            structs_[s->name] = s.get();
        }
        for (auto& a : m_.aliases) {
            declare(a->name, a->pos);
            aliases_[a->name] = a.get();
        }
        for (auto& g : m_.globals) {
            declare(g->name, g->pos);
            globals_[g->name] = g.get();
            // The prefix keeps the kinds apart in the generated code: a constant `size` becomes
            // `c_size`, a uniform `size` would be `g_size`, a function `f_size` and a local
            // `v_size`. A local can therefore shadow a global without the two output names
            // meeting.
            g->glsl_name = (g->kind == VarKind::GlobalConst ? "c_" : "g_") + g->name;
        }
        for (auto& f : m_.functions) {
            declare(f->name, f->pos);
            functions_[f->name] = f.get();
            f->glsl_name = "f_" + f->name;
        }
    }

    // ---- types ----------------------------------------------------------------------

    TypeRef f32() { return t_.scalar(TypeKind::F32); }
    // Much of the checker compares types by pointer, as in `b == f32()`. That relies on the type
    // table handing out the same TypeRef for the same type, so types must be obtained from it and
    // not built by hand.
    TypeRef i32() { return t_.scalar(TypeKind::I32); }
    TypeRef u32() { return t_.scalar(TypeKind::U32); }
    TypeRef boolean() { return t_.scalar(TypeKind::Bool); }
    TypeRef abstract_int() { return t_.scalar(TypeKind::AbstractInt); }
    TypeRef abstract_float() { return t_.scalar(TypeKind::AbstractFloat); }

    // Works on demand, since resolve_type() calls it for each alias it meets, and the early return
    // makes repeated calls cheap. With `alias A = B; alias B = A;`, resolving A starts B, which
    // comes back to A while its checking flag is still set, and that is refused instead of
    // recursing forever.
    void resolve_alias(AliasDecl& a) {
        if (a.type) return;
        if (a.checking) refuse(a.pos, fmt::format("alias '{}' refers to itself", a.name));
        a.checking = true;
        a.type = resolve_type(*a.type_expr);
        a.checking = false;
    }

    /// Shorthand types (vec2f, mat4x4f) and parameterless predeclared types.
    TypeRef shorthand(std::string_view n) {
        if (n == "bool") return boolean();
        if (n == "i32") return i32();
        if (n == "u32") return u32();
        if (n == "f32") return f32();
        // The digit is tested before it is used, so `vec5f` falls through. For `vec3f` the size is
        // '3' - '0' = 3 and the last letter picks the component type. A name such as `vec2h`
        // matches none of the letters and ends as null, which lets resolve_type() give its own
        // message about f16.
        if (n.size() == 5 && n.starts_with("vec") && n[3] >= '2' && n[3] <= '4') {
            std::uint32_t size = static_cast<std::uint32_t>(n[3] - '0');
            if (n[4] == 'f') return t_.vector(f32(), size);
            if (n[4] == 'i') return t_.vector(i32(), size);
            if (n[4] == 'u') return t_.vector(u32(), size);
        }
        if (n.size() == 7 && n.starts_with("mat") && n[4] == 'x' && n[6] == 'f') {
            // The first digit is the number of columns and the second the number of rows:
            // `mat4x3f` has 4 columns of 3 rows. A character below '0' wraps to a huge unsigned
            // value, so the range test on the next line rejects it as well.
            std::uint32_t c = static_cast<std::uint32_t>(n[3] - '0'), r = static_cast<std::uint32_t>(n[5] - '0');
            if (c >= 2 && c <= 4 && r >= 2 && r <= 4) return t_.matrix(f32(), c, r);
        }
        if (n == "sampler") return t_.scalar(TypeKind::Sampler);
        if (n == "sampler_comparison") return t_.scalar(TypeKind::SamplerComparison);
        if (n == "texture_depth_2d") return t_.scalar(TypeKind::TextureDepth2d);
        // Null only means that the name is no shorthand. Callers use this as a test and go on to
        // other kinds of names.
        return nullptr;
    }

    // Recognises the generic six-letter form, such as `mat3x2`, and splits it into columns and
    // rows. The outputs may already be overwritten when the result is false, because the range is
    // tested last, so callers must use them only after a true result.
    static bool matrix_name(std::string_view n, std::uint32_t& c, std::uint32_t& r) {
        if (n.size() != 6 || !n.starts_with("mat") || n[4] != 'x') return false;
        c = static_cast<std::uint32_t>(n[3] - '0');
        r = static_cast<std::uint32_t>(n[5] - '0');
        return c >= 2 && c <= 4 && r >= 2 && r <= 4;
    }

    TypeRef resolve_type(TypeExpr& te) {
        // The result is cached in the type expression, so a type that is reached from several
        // places is resolved once. The branches below run from predeclared names to structs and
        // aliases, with the refusals of known but unsupported types in between, so that those get
        // a clearer message than an unknown type.
        if (te.resolved) return te.resolved;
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
            // The component may itself be an alias, since it goes through resolve_type() like any
            // other type. Only the resulting type has to be a scalar, so `vec3<Real>` works when
            // `Real` is an alias of f32.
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
            // A scope without levels or a function: local lookups find nothing, so a length can
            // name module constants only. Evaluating it may trigger check_global() for a constant
            // declared further down.
            Scope empty;
            check_expr(*te.size, empty);
            if (!te.size->constant || !is_integer_scalar(te.size->type) || !value_of(*te.size))
                refuse(te.size->pos, "an array length must be a constant integer expression");
            double len = value_of(*te.size)->components[0];
            // The range is tested on the double before the cast below, because converting a
            // negative or too large double to an unsigned integer is undefined. Lengths from 1 to
            // 65536 pass.
            if (len < 1 || len > 65536) refuse(te.size->pos, fmt::format("array length {} is out of range", len));
            result = t_.array(e, static_cast<std::uint32_t>(len));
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
            // The struct must be complete before its type is used, as layouts and component counts
            // read its members. This call is also how a struct that contains itself, directly or
            // through an array, arrives back at check_struct() and is caught.
            check_struct(*it->second);
            result = t_.structure(it->second);
        } else if (auto ia = aliases_.find(n); ia != aliases_.end()) {
            resolve_alias(*ia->second);
            result = ia->second->type;
        } else {
            refuse(te.pos, fmt::format("unknown type '{}'", n));
        }
        if (!te.params.empty() && result && (result->kind == TypeKind::Struct))
            refuse(te.pos, fmt::format("type '{}' takes no template parameters", n));
        te.resolved = result;
        return result;
    }

    // Looks at the outermost kind only. Abstract scalars, void, textures and samplers give false,
    // while a vector of abstract components gives true. Callers that also want to accept abstract
    // scalars add an is_abstract() test of their own.
    static bool constructible(TypeRef t) {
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

    // Gives size and alignment in bytes, in that order. Struct layouts are read, not computed, so
    // check_struct() must have run for them. Types without a place in memory here, such as bool
    // and textures, are refused, so callers filter with is_host_shareable() first.
    Layout layout_of(TypeRef t, Pos pos) {
        switch (t->kind) {
            case TypeKind::I32:
            case TypeKind::U32:
            case TypeKind::F32: return {4, 4};
            // A three-component vector takes 12 bytes but aligns to 16, so a following f32 can sit
            // in its last four bytes.
            case TypeKind::Vector: return {4ull * t->n, t->n == 2 ? 8ull : 16ull};
            case TypeKind::Matrix: {
                // Each column is padded to its own alignment: a matrix of 3 columns and 3 rows
                // takes 3 * 16 = 48 bytes, and one of 3 columns and 2 rows takes 3 * 8 = 24.
                std::uint64_t col_align = t->rows == 2 ? 8 : 16;
                return {col_align * t->n, col_align};
            }
            case TypeKind::Array: {
                Layout e = layout_of(t->elem, pos);
                // Rounds the element size up to its alignment. For vec3<f32> this is (12 + 15) /
                // 16 * 16 = 16, so an array of four takes 64 bytes, not 48.
                std::uint64_t stride = (e.size + e.align - 1) / e.align * e.align;
                return {stride * t->n, e.align};
            }
            case TypeKind::Struct: return t->decl->layout;
            default: refuse(pos, fmt::format("{} has no memory layout", type_name(t)));
        }
    }

    // Places the members one after another, each at the next multiple of its alignment. For an f32
    // followed by a vec3<f32>, the first sits at 0 and ends at 4, the second moves up to 16 and
    // ends at 28, and the struct takes 32 bytes with alignment 16. The checking flag catches
    // structs that contain themselves.
    void check_struct(StructDecl& s) {
        if (s.checked) return;
        if (s.checking) refuse(s.pos, fmt::format("struct '{}' contains itself", s.name));
        s.checking = true;
        std::uint64_t offset = 0, align = 1;
        bool layout_ok = true;
        for (auto& mbr : s.members) {
            mbr.type = resolve_type(*mbr.type_expr);
            if (!constructible(mbr.type))
                refuse(mbr.pos, fmt::format("struct member '{}' cannot have type {}", mbr.name, type_name(mbr.type)));
            if (!is_host_shareable(mbr.type)) {
                // A member that cannot be shared with the host leaves the struct without a layout
                // but still valid for use inside shader code. The loop goes on, since the later
                // members still need their types resolved.
                layout_ok = false;
                continue;
            }
            Layout l = layout_of(mbr.type, mbr.pos);
            offset = (offset + l.align - 1) / l.align * l.align;
            mbr.offset = offset;
            offset += l.size;
            align = std::max(align, l.align);
        }
        if (layout_ok) s.layout = {(offset + align - 1) / align * align, align};
        s.checking = false;
        s.checked = true;
        // Appended only after the members are resolved, and resolving them completes nested
        // structs first. The list therefore holds each struct after the structs it contains,
        // whatever the order in the source.
        m_.struct_order.push_back(&s);
    }

    /// Uniform buffers need 16-byte aligned arrays and nested structs. Matrices of two rows
    /// are refused: WGSL packs their columns 8 bytes apart, GLSL's std140 layout 16.
    void check_uniform_layout(TypeRef t, Pos pos) {
        if (t->kind == TypeKind::Matrix && t->rows == 2) {
            refuse(pos, fmt::format("{} in a uniform buffer is not supported (its columns are 8 bytes apart, 16 in GLSL)",
                                    type_name(t)));
        } else if (t->kind == TypeKind::Array) {
            Layout e = layout_of(t->elem, pos);
            std::uint64_t stride = (e.size + e.align - 1) / e.align * e.align;
            // An array of f32 has a stride of 4 and is refused, while an array of vec3<f32> or
            // vec4<f32> has a stride of 16 and passes. The element type is then checked in turn,
            // which covers arrays of structs.
            if (stride % 16 != 0)
                refuse(pos, fmt::format("{} in a uniform buffer needs an element stride that is a multiple of 16 (it is {})",
                                        type_name(t), stride));
            check_uniform_layout(t->elem, pos);
        } else if (t->kind == TypeKind::Struct) {
            const auto& members = t->decl->members;
            for (std::size_t i = 0; i < members.size(); ++i) {
                const auto& mbr = members[i];
                if (mbr.type->kind == TypeKind::Struct || mbr.type->kind == TypeKind::Array) {
                    // Only nested structs and arrays have this rule. A struct of two f32 values
                    // placed after a single f32 would start at offset 4 and is refused, even
                    // though its own alignment is satisfied.
                    if (mbr.offset % 16 != 0)
                        refuse(mbr.pos, fmt::format("member '{}' must start at a multiple of 16 bytes in a uniform buffer",
                                                    mbr.name));
                }
                if (i > 0 && members[i - 1].type->kind == TypeKind::Struct) {
                    Layout prev = layout_of(members[i - 1].type, mbr.pos);
                    // The left side is the gap between the end of the struct and this member; the
                    // right side is the padding that would round the struct up to 16. For a struct
                    // of 24 bytes it is (16 - 8) % 16 = 8, so a member right behind it is refused.
                    // For one of 32 bytes it is 0 and no gap is needed.
                    if ((mbr.offset - members[i - 1].offset - prev.size) < (16 - prev.size % 16) % 16)
                        refuse(mbr.pos, fmt::format("member '{}' follows a struct too closely for a uniform buffer", mbr.name));
                }
                check_uniform_layout(mbr.type, mbr.pos);
            }
        }
    }

    // ---- globals ------------------------------------------------------------------

    void check_global(VarDecl& g) {
        // A set type marks the global as done. The main pass visits each global, but check_ident()
        // may get here first when a constant uses another that is declared later, so the call has
        // to be repeatable.
        if (g.type) return;
        if (g.kind == VarKind::GlobalConst) {
            // The type stays null until the constant is finished, so a constant met again in
            // between is in this set. With `const a = b; const b = a;`, evaluating a leads to b
            // and back to a, which is refused here.
            if (checking_globals_.contains(&g)) refuse(g.pos, fmt::format("constant '{}' refers to itself", g.name));
            checking_globals_.insert(&g);
            Scope empty;
            check_expr(*g.init, empty);
            if (!g.init->constant || !value_of(*g.init))
                refuse(g.init->pos, fmt::format("the initializer of constant '{}' is not a constant expression", g.name));
            TypeRef type = g.init->type;
            if (g.type_expr) {
                type = resolve_type(*g.type_expr);
                materialize(*g.init, type);
            } else if (is_abstract(type) && (type->kind == TypeKind::Array || type->kind == TypeKind::Matrix)) {
                // An untyped array or matrix constant settles on i32 or f32 components. Untyped
                // scalars and vectors keep their abstract type, so `const N = 4;` can later serve
                // as an i32, a u32 or an f32 at each place of use.
                type = default_concrete(type);
                materialize(*g.init, type);
            }
            g.type = type;
            // Copied after the conversions above, so the stored value already has the declared
            // type and its rounding. Later uses read this copy and do not evaluate the initializer
            // again.
            g.value = *value_of(*g.init);
            checking_globals_.erase(&g);
            // Appended on completion, and the constants an initializer uses are completed while it
            // is being checked. The list is thus in an order in which each constant comes after
            // those it needs.
            m_.const_order.push_back(&g);
            return;
        }
        g.type = resolve_type(*g.type_expr);
        if (g.kind == VarKind::Uniform) {
            if (!is_host_shareable(g.type) || !constructible(g.type))
                refuse(g.pos, fmt::format("uniform variable '{}' cannot have type {}", g.name, type_name(g.type)));
            // Needs the type to be host-shareable, which was tested just above: the layout code
            // refuses any other type with a less specific message.
            check_uniform_layout(g.type, g.pos);
        } else {
            // Without an address space, only textures and samplers may stand at module scope.
            // Anything else, such as a plain f32, is refused with a hint at the form that would
            // work.
            switch (g.type->kind) {
                case TypeKind::Texture2d:
                case TypeKind::TextureDepth2d:
                case TypeKind::Sampler:
                case TypeKind::SamplerComparison: break;
                default:
                    refuse(g.pos, fmt::format("module-scope variable '{}' of type {} needs an address space ('var<uniform>')",
                                              g.name, type_name(g.type)));
            }
        }
    }

    // ---- scopes -------------------------------------------------------------------

    struct Scope {
        // Block levels, innermost last. Entering a block pushes a map and leaving it pops the map,
        // which ends the lifetime of the names declared there. Module-level constant expressions
        // use an empty list.
        std::vector<std::unordered_map<std::string, VarDecl*>> levels;
        // Null outside function bodies. In that case, use_global() and check_user_call() record
        // nothing.
        FunctionContext* fn = nullptr;
        // Shared by all levels of one function and not reduced when a level is popped. Variables
        // of the same name in two sibling blocks therefore get different output names too.
        std::unordered_map<std::string, int>* name_counts = nullptr;
    };

    // Searches from the innermost level outwards, so the nearest declaration wins. Null tells the
    // caller to look among the module's names.
    VarDecl* lookup_local(const Scope& s, const std::string& name) {
        for (auto it = s.levels.rbegin(); it != s.levels.rend(); ++it) {
            auto f = it->find(name);
            if (f != it->end()) return f->second;
        }
        return nullptr;
    }

    // Needs at least one open level and a counter map, which check_function_body() sets up. Only
    // the innermost level is tested for a clash, so a nested block may shadow a name from outside
    // it.
    void declare_local(Scope& s, VarDecl& v) {
        if (s.levels.back().contains(v.name))
            refuse(v.pos, fmt::format("'{}' is already declared in this scope", v.name));
        s.levels.back()[v.name] = &v;
        // The n-th redeclaration of a name becomes "v<n>_name": the digits end at the first
        // underscore, so no other WGSL name (say `a_1` beside a shadowed `a`) can map to it.
        int& count = (*s.name_counts)[v.name];
        // The first `i` of a function becomes `v_i`, the second `v1_i` and the third `v2_i`, in
        // the order in which the declarations are checked.
        v.glsl_name = count == 0 ? "v_" + v.name : fmt::format("v{}_{}", count, v.name);
        ++count;
    }

    // ---- constants ----------------------------------------------------------------

    std::unordered_map<const Expr*, ConstValue> values_;

    // Null when the expression has no known value. The pointer leads into the map and survives
    // later insertions, because an unordered_map does not move its elements, so callers may hold
    // it while other nodes are evaluated. If the same node is then converted, the pointer shows
    // the converted value.
    const ConstValue* value_of(const Expr& e) {
        auto it = values_.find(&e);
        return it == values_.end() ? nullptr : &it->second;
    }

    // Also marks the value to be handed out by take_folded(). Callers that do not want this clear
    // the mark afterwards, so their assignment to folded_ has to follow this call and not precede
    // it.
    void set_value(Expr& e, ConstValue v) {
        e.constant = true;
        values_[&e] = std::move(v);
        folded_[&e] = true;
    }

    // Tells for each known value whether take_folded() passes it on. A false entry still has a
    // value in values_ that enclosing constant expressions can use.
    std::unordered_map<const Expr*, bool> folded_;

    // Constants are stored as one flat list of doubles, and this gives its length for a type. A
    // matrix of 3 columns and 2 rows has 6, an array of two vec3 has 6, and a struct has the sum
    // over its members. The flattening order is that of construction, so a matrix lies column
    // after column.
    static std::uint32_t component_count(TypeRef t) {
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

    /// Converts a scalar component to `kind`, checking ranges of integer targets.
    double convert_component(double v, TypeKind from, TypeKind to, Pos pos) {
        if (from == to) return v;
        switch (to) {
            case TypeKind::I32:
                // Only abstract integers can be out of range here, as the value was not bound to
                // 32 bits before. `i32(3000000000)` is refused and does not wrap.
                if (from == TypeKind::AbstractInt && (v < -2147483648.0 || v > 2147483647.0))
                    refuse(pos, fmt::format("value {} does not fit in i32", static_cast<std::int64_t>(v)));
                // Clamps first and then drops the fraction. The upper limit is the largest f32
                // below 2^31, so 5e9 gives 2147483520 and -3.7 gives -3. Clamping also keeps the
                // later casts to integers within range.
                if (from == TypeKind::F32 || from == TypeKind::AbstractFloat)
                    return std::trunc(std::clamp(v, -2147483648.0, 2147483520.0));
                // Keeps the 32 bits and reads them as signed: 4294967295 becomes -1. Going through
                // the 32-bit unsigned type first matters, because a direct conversion of that
                // double to a signed 32-bit integer would be undefined.
                if (from == TypeKind::U32) return static_cast<double>(static_cast<std::int32_t>(static_cast<std::uint32_t>(v)));
                if (from == TypeKind::Bool) return v != 0 ? 1 : 0;
                return v;
            case TypeKind::U32:
                if (from == TypeKind::AbstractInt && (v < 0 || v > 4294967295.0))
                    refuse(pos, fmt::format("value {} does not fit in u32", static_cast<std::int64_t>(v)));
                // The same as for i32, with 0 as the lower limit and the largest f32 below 2^32 as
                // the upper one: -2.5 gives 0.
                if (from == TypeKind::F32 || from == TypeKind::AbstractFloat)
                    return std::trunc(std::clamp(v, 0.0, 4294967040.0));
                // The reverse reading of the same bits, so -1 becomes 4294967295.
                if (from == TypeKind::I32) return static_cast<double>(static_cast<std::uint32_t>(static_cast<std::int32_t>(v)));
                if (from == TypeKind::Bool) return v != 0 ? 1 : 0;
                return v;
            case TypeKind::F32: {
                // Rounds to single precision now, so that folding sees the value an f32 would
                // hold. A finite value that becomes infinite, such as 1e40, is refused, while one
                // that was already infinite passes.
                float f = static_cast<float>(v);
                if (std::isinf(f) && !std::isinf(v)) refuse(pos, fmt::format("value {} does not fit in f32", v));
                return static_cast<double>(f);
            }
            case TypeKind::Bool: return v != 0 ? 1 : 0;
            default: return v;
        }
    }

    // ---- conversions --------------------------------------------------------------

    /// True when a value of `from` converts automatically to `to`.
    bool convertible(TypeRef from, TypeRef to) {
        // Conversion goes one way, from abstract to concrete types and from abstract integers to
        // abstract floats. An i32 never becomes a u32 or f32 by itself, and 1.5 never becomes an
        // i32; those need an explicit constructor.
        if (from == to) return true;
        if (from->kind == TypeKind::AbstractInt)
            return to->kind == TypeKind::I32 || to->kind == TypeKind::U32 || to->kind == TypeKind::F32 ||
                   to->kind == TypeKind::AbstractFloat;
        if (from->kind == TypeKind::AbstractFloat) return to->kind == TypeKind::F32;
        // Composite types must agree in kind and size, and then their elements decide, level by
        // level. A scalar does not convert to a vector here; the places that allow a splat handle
        // it themselves.
        if (from->kind == to->kind && from->n == to->n && from->rows == to->rows &&
            (from->kind == TypeKind::Vector || from->kind == TypeKind::Matrix || from->kind == TypeKind::Array))
            return convertible(from->elem, to->elem);
        return false;
    }

    // Replaces the innermost scalar and keeps the shape. An array of two vec3 with abstract
    // components becomes an array of two vec3<f32> when given f32. For anything that is not a
    // vector, matrix or array, the result is simply the new scalar.
    TypeRef with_scalar(TypeRef t, TypeRef scalar) {
        switch (t->kind) {
            case TypeKind::Vector: return t_.vector(scalar, t->n);
            case TypeKind::Matrix: return t_.matrix(scalar, t->n, t->rows);
            case TypeKind::Array: return t_.array(with_scalar(t->elem, scalar), t->n);
            default: return scalar;
        }
    }

    TypeRef innermost_scalar(TypeRef t) {
        while (t->kind == TypeKind::Array) t = t->elem;
        return scalar_of(t);
    }

    /// The concrete type an abstract type becomes by default (i32, f32).
    TypeRef default_concrete(TypeRef t) {
        if (!is_abstract(t)) return t;
        TypeRef s = innermost_scalar(t);
        return with_scalar(t, s->kind == TypeKind::AbstractInt ? i32() : f32());
    }

    /// Converts `e` to `target` (which it must convert to), folding abstract constants.
    void materialize(Expr& e, TypeRef target) {
        // Converts the node itself and not its operands. For a folded expression such as `1 + 2`
        // used as f32, the sum node gets type f32 and the value 3, while the two literals keep
        // their abstract types; consumers must therefore use the folded value of the whole.
        if (e.type == target) return;
        if (!convertible(e.type, target))
            refuse(e.pos, fmt::format("expected {}, found {}", type_name(target), type_name(e.type)));
        if (const ConstValue* v = value_of(e)) {
            ConstValue c = *v;
            TypeKind from = innermost_scalar(e.type)->kind, to = innermost_scalar(target)->kind;
            for (double& x : c.components) x = convert_component(x, from, to, e.pos);
            c.type = target;
            values_[&e] = std::move(c);
        } else if (is_abstract(e.type)) {
            // An abstract type has no form at run time, so an abstract expression can only be
            // converted by converting its value. Without a value there is nothing to convert.
            refuse(e.pos, fmt::format("cannot convert this {} expression", type_name(e.type)));
        }
        e.type = target;
    }

    // Changes nothing for expressions that are already concrete, since their default type is their
    // own.
    void materialize_default(Expr& e) { materialize(e, default_concrete(e.type)); }

    /// The type both operands convert to, or null.
    TypeRef common_type(TypeRef a, TypeRef b) {
        // One operand has to convert to the other's type as it stands. An abstract integer and an
        // f32 give f32, and an abstract integer and an abstract float give the float, but i32 with
        // u32 gives null because neither converts.
        if (a == b) return a;
        if (convertible(a, b)) return b;
        if (convertible(b, a)) return a;
        return nullptr;
    }

    // ---- expressions --------------------------------------------------------------

    TypeRef check_expr(Expr& e, Scope& s) {
        // Checks the operands first and then the node, leaving the type in the node and any
        // constant value in values_. A node should pass through here once: check_member(), for
        // example, appends to the swizzle and would double it on a second visit.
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

    void check_literal(Expr& e) {
        e.type = t_.scalar(e.literal_kind);
        ConstValue v{e.type, {}};
        // Values of all scalar kinds are held as doubles, which represent each i32, u32 and f32
        // exactly. Booleans are 1 or 0, and an f32 literal is first rounded to single precision.
        if (e.literal_kind == TypeKind::Bool) v.components = {e.boolean ? 1.0 : 0.0};
        else if (e.literal_kind == TypeKind::F32) v.components = {static_cast<double>(static_cast<float>(e.number))};
        else if (e.literal_kind == TypeKind::AbstractFloat) v.components = {e.number};
        else v.components = {static_cast<double>(e.integer)};
        set_value(e, std::move(v));
    }

    void use_global(const VarDecl* g, Scope& s) {
        // Notes the uniforms, textures and samplers that a function touches, each once, for the
        // slot check in build_entry_point(). Constants take no binding and are left out.
        if (s.fn && s.fn->function && g->kind != VarKind::GlobalConst) {
            auto& used = s.fn->function->globals_used;
            if (std::find(used.begin(), used.end(), g) == used.end()) used.push_back(g);
        }
    }

    void check_ident(Expr& e, Scope& s) {
        // Locals come first, so they shadow module names. A local `const` passes its stored value
        // on to this use, which is what lets it appear in further constant expressions.
        if (VarDecl* local = lookup_local(s, e.name)) {
            e.var = local;
            e.type = local->type;
            if (local->kind == VarKind::Const && local->value) set_value(e, *local->value);
            return;
        }
        if (auto it = globals_.find(e.name); it != globals_.end()) {
            VarDecl* g = it->second;
            // The global may be declared further down and not be checked yet, and its type and
            // value are needed on the next lines.
            check_global(*g);
            e.var = g;
            e.type = g->type;
            if (g->kind == VarKind::GlobalConst) {
                ConstValue v = *g->value;
                set_value(e, std::move(v));
                // Undoes part of set_value(): a constant of a concrete type can still take part in
                // folding, but its uses are not handed out as folded values. Uses of an abstract
                // one are, since such a type cannot be declared in the output.
                folded_[&e] = is_abstract(g->type);
            }
            use_global(g, s);
            return;
        }
        if (functions_.contains(e.name)) refuse(e.pos, fmt::format("function '{}' used as a value", e.name));
        if (structs_.contains(e.name) || aliases_.contains(e.name) || shorthand(e.name))
            refuse(e.pos, fmt::format("type '{}' used as a value", e.name));
        refuse(e.pos, fmt::format("unknown identifier '{}'", e.name));
    }

    void check_unary(Expr& e, Scope& s) {
        TypeRef t = check_expr(*e.lhs, s);
        TypeRef sc = scalar_of(t);
        bool vec_or_scalar = is_scalar(t) || t->kind == TypeKind::Vector;
        switch (e.op) {
            case Op::Neg:
                // Unsigned integers are left out, so `-x` is refused for a u32 while abstract
                // integers are allowed and checked when they become concrete.
                if (!vec_or_scalar || !(is_float_scalar(sc) || sc->kind == TypeKind::I32 || sc->kind == TypeKind::AbstractInt))
                    refuse(e.pos, fmt::format("cannot negate {}", type_name(t)));
                break;
            case Op::Not:
                if (!vec_or_scalar || sc->kind != TypeKind::Bool) refuse(e.pos, fmt::format("'!' needs bool, not {}", type_name(t)));
                break;
            default:
                if (!vec_or_scalar || !is_integer_scalar(sc)) refuse(e.pos, fmt::format("'~' needs an integer, not {}", type_name(t)));
                break;
        }
        e.type = t;
        if (const ConstValue* v = value_of(*e.lhs)) {
            ConstValue r = *v;
            for (double& x : r.components) {
                if (e.op == Op::Neg) {
                    x = -x;
                    // Passing the result through the abstract-integer range check catches the one
                    // i32 without a positive counterpart: negating -2147483648 gives 2147483648,
                    // which is refused.
                    if (sc->kind == TypeKind::I32) x = convert_component(x, TypeKind::AbstractInt, TypeKind::I32, e.pos);
                } else if (e.op == Op::Not) {
                    x = x != 0 ? 0 : 1;
                } else if (sc->kind == TypeKind::U32) {
                    // Has to be done in 32 bits. ~0 as a u32 is 4294967295, whereas the 64-bit
                    // form below would give -1. For signed values both widths agree: ~5 is -6.
                    x = static_cast<double>(~static_cast<std::uint32_t>(x));
                } else {
                    x = static_cast<double>(~static_cast<std::int64_t>(x));
                }
            }
            set_value(e, std::move(r));
        }
    }

    static bool is_comparison(Op op) {
        return op == Op::Eq || op == Op::Ne || op == Op::Lt || op == Op::Le || op == Op::Gt || op == Op::Ge;
    }

    void binary_refuse(const Expr& e, TypeRef a, TypeRef b) {
        refuse(e.pos, fmt::format("operator '{}' cannot be applied to {} and {}", op_text(e.op), type_name(a), type_name(b)));
    }

    void check_binary(Expr& e, Scope& s) {
        // These are the operand types before any conversion. materialize() changes the type in the
        // nodes but not these copies, so the code below reads the node again where it needs the
        // converted type.
        TypeRef a = check_expr(*e.lhs, s);
        TypeRef b = check_expr(*e.rhs, s);
        const Op op = e.op;
        auto vec_or_scalar = [](TypeRef t) { return is_scalar(t) || t->kind == TypeKind::Vector; };

        if (op == Op::LogicalAnd || op == Op::LogicalOr) {
            if (a->kind != TypeKind::Bool || b->kind != TypeKind::Bool) binary_refuse(e, a, b);
            e.type = boolean();
        } else if (op == Op::Shl || op == Op::Shr) {
            if (!vec_or_scalar(a) || !is_integer_scalar(scalar_of(a))) binary_refuse(e, a, b);
            if (a->kind == TypeKind::Vector || b->kind == TypeKind::Vector) {
                if (a->kind != b->kind || a->n != b->n) binary_refuse(e, a, b);
            }
            // A shift by a run-time amount cannot stay abstract, so in `1 << n` with n of type u32
            // the 1 becomes an i32.
            if (is_abstract(a) && !is_abstract(b)) materialize(*e.lhs, default_concrete(a));
            // A shift count must be unsigned and have the shape of the left side. In `x << 2` with
            // x an i32, the wanted type is u32 and the literal converts to it, while a count that
            // is already an i32 does not convert and is refused.
            TypeRef shift_type = with_scalar(e.lhs->type, u32());
            if (is_abstract(e.lhs->type) && is_abstract(b)) shift_type = b;
            if (!convertible(b, shift_type) && !(is_abstract(e.lhs->type) && is_integer_scalar(scalar_of(b))))
                binary_refuse(e, a, b);
            if (!is_abstract(e.lhs->type)) materialize(*e.rhs, shift_type);
            e.type = e.lhs->type;
        } else if (a->kind == TypeKind::Matrix || b->kind == TypeKind::Matrix) {
            // Abstract operands take their default types here so that the tests below compare
            // concrete types, and both copies are read again afterwards.
            if (is_abstract(a)) materialize(*e.lhs, default_concrete(a));
            if (is_abstract(b)) materialize(*e.rhs, default_concrete(b));
            a = e.lhs->type;
            b = e.rhs->type;
            if (op == Op::Add || op == Op::Sub) {
                if (a != b) binary_refuse(e, a, b);
                e.type = a;
            } else if (op == Op::Mul) {
                if (a->kind == TypeKind::Matrix && b->kind == TypeKind::Matrix) {
                    // The columns of the left matrix must match the rows of the right one. A
                    // matrix of 4 columns and 3 rows times one of 2 columns and 4 rows gives 2
                    // columns and 3 rows.
                    if (a->n != b->rows) binary_refuse(e, a, b);
                    e.type = t_.matrix(f32(), b->n, a->rows);
                } else if (a->kind == TypeKind::Matrix && b->kind == TypeKind::Vector) {
                    if (b->elem != f32() || b->n != a->n) binary_refuse(e, a, b);
                    // A vector on the right needs one component per column and yields one per row:
                    // mat4x3 times a vec4 gives a vec3. On the left it is the other way round, and
                    // a vec3 times the same matrix gives a vec4.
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
            // Returns before fold_binary(), so a product or sum that involves a matrix has no
            // known value and cannot be used where a constant expression is required.
            return;
        } else {
            if (!vec_or_scalar(a) || !vec_or_scalar(b)) binary_refuse(e, a, b);
            // Vector-scalar arithmetic splats the scalar; comparisons and bit ops need equal shapes.
            bool mixed = (a->kind == TypeKind::Vector) != (b->kind == TypeKind::Vector);
            if (mixed && !(op == Op::Add || op == Op::Sub || op == Op::Mul || op == Op::Div || op == Op::Mod))
                binary_refuse(e, a, b);
            if (a->kind == TypeKind::Vector && b->kind == TypeKind::Vector && a->n != b->n) binary_refuse(e, a, b);
            TypeRef sa = scalar_of(a), sb = scalar_of(b);
            // Only the scalars are unified and each operand keeps its shape. In `v * 2` with v a
            // vec3<f32>, the literal becomes an f32 but stays a scalar, and the result takes its
            // shape from the vector.
            TypeRef sc = common_type(sa, sb);
            if (!sc) binary_refuse(e, a, b);
            materialize(*e.lhs, with_scalar(a, sc));
            materialize(*e.rhs, with_scalar(b, sc));
            TypeRef shape = a->kind == TypeKind::Vector ? e.lhs->type : e.rhs->type;
            if (op == Op::Add || op == Op::Sub || op == Op::Mul || op == Op::Div || op == Op::Mod) {
                if (!is_numeric_scalar(sc)) binary_refuse(e, a, b);
                e.type = shape;
            } else if (op == Op::And || op == Op::Or || op == Op::Xor) {
                // `&` and `|` also accept two plain booleans, but `^` does not. Bool vectors pass
                // this test for `&` and `|` and are then refused by the next one.
                if (!(is_integer_scalar(sc) || (sc->kind == TypeKind::Bool && op != Op::Xor))) binary_refuse(e, a, b);
                if (sc->kind == TypeKind::Bool && shape->kind == TypeKind::Vector)
                    refuse(e.pos, fmt::format("operator '{}' on bool vectors is not supported", op_text(op)));
                e.type = shape;
            } else if (is_comparison(op)) {
                if (sc->kind == TypeKind::Bool && op != Op::Eq && op != Op::Ne) binary_refuse(e, a, b);
                // Comparing vectors gives one bool per component, so `a < b` on vec3 operands has
                // type vec3<bool> and cannot be used directly as a condition.
                e.type = shape->kind == TypeKind::Vector ? t_.vector(boolean(), shape->n) : boolean();
            }
        }
        // Has to come last, because the operands' values must already be converted to the common
        // type.
        fold_binary(e);
    }

    // Computes the result component by component when both operands have known values, and does
    // nothing otherwise. It expects both sides to be converted already, because the left operand's
    // scalar kind decides how the arithmetic behaves.
    void fold_binary(Expr& e) {
        const ConstValue* va = value_of(*e.lhs);
        const ConstValue* vb = value_of(*e.rhs);
        if (!va || !vb) return;
        if (e.type->kind == TypeKind::Matrix) return;
        TypeKind k = innermost_scalar(e.lhs->type)->kind;
        std::size_t n = std::max(va->components.size(), vb->components.size());
        ConstValue r{e.type, {}};
        for (std::size_t i = 0; i < n; ++i) {
            // A single component is used for all positions, which carries out the splat. For
            // `vec3(1, 2, 3) * 2`, n is 3 and the right side is read at index 0 each time, giving
            // 2, 4 and 6.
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
                        // Integer division rounds towards zero, so -7 / 2 gives -3. Both values
                        // are doubles here, so the fraction has to be removed explicitly.
                        v = std::trunc(x / y);
                    } else {
                        v = x / y;
                    }
                    break;
                case Op::Mod:
                    if (integer && y == 0) refuse(e.pos, "integer remainder by zero in a constant expression");
                    // The remainder takes the sign of the left side in both forms. For -7.5 % 2.0
                    // the quotient -3.75 is cut to -3, leaving -7.5 + 6 = -1.5.
                    v = integer ? std::fmod(x, y) : x - y * std::trunc(x / y);
                    break;
                case Op::And: v = k == TypeKind::Bool ? (x != 0 && y != 0) : static_cast<double>(static_cast<std::int64_t>(x) & static_cast<std::int64_t>(y)); break;
                case Op::Or: v = k == TypeKind::Bool ? (x != 0 || y != 0) : static_cast<double>(static_cast<std::int64_t>(x) | static_cast<std::int64_t>(y)); break;
                case Op::Xor: v = static_cast<double>(static_cast<std::int64_t>(x) ^ static_cast<std::int64_t>(y)); break;
                // Only the low five bits of the count are used, which keeps the shift between 0
                // and 31; a count of 33 acts like 1.
                case Op::Shl: v = static_cast<double>(static_cast<std::int64_t>(x) << (static_cast<std::int64_t>(y) & 31)); break;
                case Op::Shr: v = static_cast<double>(static_cast<std::int64_t>(x) >> (static_cast<std::int64_t>(y) & 31)); break;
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
            if (!is_comparison(e.op) && e.op != Op::LogicalAnd && e.op != Op::LogicalOr) {
                // Brings the result back to the range of its type. For u32, 0 - 1 wraps to
                // 4294967295; for i32, 2147483647 + 1 wraps to -2147483648; and f32 results are
                // rounded after each operation. Abstract results keep the full double. Comparisons
                // and logical operators are skipped because they already hold 0 or 1.
                if (k == TypeKind::U32) v = static_cast<double>(static_cast<std::uint32_t>(static_cast<std::int64_t>(v)));
                else if (k == TypeKind::I32) v = static_cast<double>(static_cast<std::int32_t>(static_cast<std::int64_t>(v)));
                else if (k == TypeKind::F32) v = static_cast<double>(static_cast<float>(v));
            }
            r.components.push_back(v);
        }
        set_value(e, std::move(r));
    }

    void check_index(Expr& e, Scope& s) {
        TypeRef base = check_expr(*e.lhs, s);
        TypeRef it = check_expr(*e.rhs, s);
        if (!is_integer_scalar(it)) refuse(e.rhs->pos, fmt::format("an index must be an integer, not {}", type_name(it)));
        // Fetched before the conversions below and still valid after them, since converting the
        // index updates the same map entry.
        const ConstValue* iv = value_of(*e.rhs);
        // With an index known only at run time, the base has to exist at run time too. `array(1,
        // 2, 3)[i]` therefore becomes an array of i32, and the result an i32, before the element
        // type is taken.
        if (!iv && is_abstract(base)) {
            materialize_default(*e.lhs);
            base = e.lhs->type;
        }
        // A negative constant goes to i32 on purpose. As a u32 it would be refused as not fitting
        // the type, and the bounds message below would not be reached.
        if (is_abstract(it)) materialize(*e.rhs, iv && iv->components[0] < 0 ? i32() : u32());
        std::uint32_t count = 0;
        if (base->kind == TypeKind::Vector) {
            e.type = base->elem;
            count = base->n;
        } else if (base->kind == TypeKind::Matrix) {
            // Indexing a matrix selects a column, so the result has as many components as the
            // matrix has rows, and the bound is the number of columns.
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
            // Only constant indices can be tested here; for others no check is made at this point.
            if (i < 0 || i >= count) refuse(e.rhs->pos, fmt::format("index {} is out of bounds for {}", i, type_name(base)));
            if (const ConstValue* bv = value_of(*e.lhs)) {
                std::uint32_t per = component_count(e.type);
                ConstValue r{e.type, {}};
                // Constants are flat lists, so element i starts at i times the element's component
                // count. For column 1 of a constant matrix with 3 rows, this copies components 3
                // to 5.
                auto first = bv->components.begin() + static_cast<std::ptrdiff_t>(per * static_cast<std::uint32_t>(i));
                r.components.assign(first, first + per);
                set_value(e, std::move(r));
                folded_[&e] = is_abstract(e.type);
            }
        }
    }

    void check_member(Expr& e, Scope& s) {
        TypeRef base = check_expr(*e.lhs, s);
        if (base->kind == TypeKind::Struct) {
            const auto& members = base->decl->members;
            for (std::size_t i = 0; i < members.size(); ++i) {
                if (members[i].name == e.name) {
                    // The field index also tells a struct access from a swizzle: is_reference()
                    // takes a negative field to mean a swizzle. No value is set on this path, so a
                    // member of a constant struct is not itself a constant expression.
                    e.field = static_cast<std::int32_t>(i);
                    e.type = members[i].type;
                    return;
                }
            }
            refuse(e.pos, fmt::format("struct '{}' has no member '{}'", base->decl->name, e.name));
        }
        if (base->kind != TypeKind::Vector) refuse(e.pos, fmt::format("{} has no member '{}'", type_name(base), e.name));
        static const std::string_view xyzw = "xyzw", rgba = "rgba";
        // The first letter decides which naming set applies to the whole swizzle. A mix such as
        // `xg` then fails, because g is not found in the chosen set.
        bool use_xyzw = xyzw.find(e.name[0]) != std::string_view::npos;
        std::string_view set = use_xyzw ? xyzw : rgba;
        if (e.name.size() > 4) refuse(e.pos, fmt::format("invalid swizzle '{}'", e.name));
        for (char c : e.name) {
            auto p = set.find(c);
            // The position also has to exist in the vector: `.z` is position 2 and is refused on a
            // vec2.
            if (p == std::string_view::npos || p >= base->n)
                refuse(e.pos, fmt::format("invalid swizzle '{}' of {}", e.name, type_name(base)));
            e.swizzle.push_back(static_cast<std::uint8_t>(p));
        }
        // One letter gives the scalar itself and not a vector of one. For `.zx` the stored
        // positions are 2 and 0, and a constant base yields its third component followed by its
        // first.
        e.type = e.swizzle.size() == 1 ? base->elem : t_.vector(base->elem, static_cast<std::uint32_t>(e.swizzle.size()));
        if (const ConstValue* bv = value_of(*e.lhs)) {
            ConstValue r{e.type, {}};
            for (auto c : e.swizzle) r.components.push_back(bv->components[c]);
            set_value(e, std::move(r));
            folded_[&e] = is_abstract(e.type);
        }
    }

    // ---- calls ----------------------------------------------------------------------

    /// The type a call's name constructs, or null when the name is no type.
    TypeRef call_target_type(Expr& e, std::string& generic) {
        // Has three outcomes: a full type, as for `vec3f` or a struct name; a null result with
        // `generic` filled in, as for a bare `vec3`, whose component type must be inferred from
        // the arguments; or null with `generic` empty, which means that the call is a bitcast or
        // that its name is no type.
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
            // A temporary type expression lets struct and alias names go through the ordinary
            // resolution. Its cached result is dropped with it, while the struct or alias itself
            // remembers that it was resolved.
            TypeExpr te;
            te.pos = e.pos;
            te.name = n;
            return resolve_type(te);
        }
        return nullptr;
    }

    void check_call(Expr& e, Scope& s) {
        // The arguments come first because the kind of call and any inferred type depend on their
        // types. They may still be abstract here; each kind of call converts them as it needs.
        for (auto& a : e.args) check_expr(*a, s);
        if (e.call_type && e.call_type->name == "bitcast") return check_bitcast(e);
        std::string generic;
        TypeRef target = call_target_type(e, generic);
        if (target || !generic.empty()) return check_construct(e, target, generic);
        // User functions are looked up before the built-in table, so a module function with the
        // name of a built-in one hides it.
        if (auto it = functions_.find(e.name); it != functions_.end()) return check_user_call(e, *it->second, s);
        if (lookup_local(s, e.name) || globals_.contains(e.name))
            refuse(e.pos, fmt::format("'{}' is not a function", e.name));
        check_builtin(e, s);
    }

    void check_bitcast(Expr& e) {
        if (e.call_type->params.size() != 1) refuse(e.pos, "bitcast needs one target type");
        TypeRef target = resolve_type(*e.call_type->params[0]);
        if (e.args.size() != 1) refuse(e.pos, "bitcast takes one argument");
        Expr& a = *e.args[0];
        // The bits to be reinterpreted depend on the concrete type, so an abstract argument
        // becomes an i32 or f32 first: bitcast<u32>(1.0) reads the bits of an f32.
        if (is_abstract(a.type)) materialize_default(a);
        auto numeric32 = [](TypeRef t) {
            TypeRef sc = scalar_of(t);
            return (is_scalar(t) || t->kind == TypeKind::Vector) &&
                   (sc->kind == TypeKind::F32 || sc->kind == TypeKind::I32 || sc->kind == TypeKind::U32);
        };
        // Both sides must be 32-bit numbers in the same shape, such as vec2<u32> and vec2<f32>,
        // because each component is reinterpreted alone. The result is given no value, so a
        // bitcast is not a constant expression.
        if (!numeric32(target) || !numeric32(a.type) || (target->kind == TypeKind::Vector) != (a.type->kind == TypeKind::Vector) ||
            (target->kind == TypeKind::Vector && target->n != a.type->n))
            refuse(e.pos, fmt::format("cannot bitcast {} to {}", type_name(a.type), type_name(target)));
        e.call_kind = CallKind::Bitcast;
        e.construct_type = target;
        e.type = target;
    }

    void check_construct(Expr& e, TypeRef target, const std::string& generic) {
        auto& args = e.args;
        e.call_kind = CallKind::Construct;
        if (!generic.empty()) {
            // Infer the component type from the arguments.
            if (args.empty()) refuse(e.pos, fmt::format("'{}' without a component type needs arguments", generic));
            if (generic == "array") {
                TypeRef elem = args[0]->type;
                // Widens the element type step by step. For `array(1, 2.5)` it starts as an
                // abstract integer and becomes an abstract float at the second argument. The
                // elements are converted further down, once the final type is known.
                for (auto& a : args) {
                    TypeRef c = common_type(elem, a->type);
                    if (!c) refuse(a->pos, fmt::format("array elements of types {} and {} do not match", type_name(elem), type_name(a->type)));
                    elem = c;
                }
                if (!constructible(elem) && !is_abstract(elem)) refuse(e.pos, fmt::format("arrays of {} are not supported", type_name(elem)));
                target = t_.array(elem, static_cast<std::uint32_t>(args.size()));
            } else {
                TypeRef elem = nullptr;
                // Vectors and matrices contribute their component type, so `vec4(v, 1)` with v a
                // vec3<f32> infers f32. For `vec3(1, 2u, 3)` the type goes from abstract integer
                // to u32 and stays there.
                for (auto& a : args) {
                    TypeRef sc = scalar_of(a->type);
                    if (!is_scalar(a->type) && a->type->kind != TypeKind::Vector && a->type->kind != TypeKind::Matrix)
                        refuse(a->pos, fmt::format("cannot build '{}' from {}", generic, type_name(a->type)));
                    elem = elem ? common_type(elem, sc) : sc;
                    if (!elem) refuse(a->pos, fmt::format("components of '{}' have mismatched types", generic));
                }
                std::uint32_t c, r;
                if (matrix_name(generic, c, r)) {
                    if (!is_float_scalar(elem)) refuse(e.pos, fmt::format("matrix components must be floats, not {}", type_name(elem)));
                    target = t_.matrix(elem, c, r);
                } else {
                    target = t_.vector(elem, static_cast<std::uint32_t>(generic[3] - '0'));
                }
            }
        }
        e.construct_type = target;
        e.type = target;
        if (!constructible(target) && !is_abstract(target))
            refuse(e.pos, fmt::format("{} cannot be constructed", type_name(target)));
        if (args.empty()) {
            // A constructor without arguments is the zero value: `vec3f()` gets three zeros. The
            // value is available to constant folding but is not marked to be handed out.
            ConstValue zero{target, std::vector<double>(component_count(target), 0.0)};
            set_value(e, std::move(zero));
            folded_[&e] = false;
            return;
        }
        if (is_scalar(target)) {
            if (args.size() != 1 || !is_scalar(args[0]->type))
                refuse(e.pos, fmt::format("{}() takes one scalar", type_name(target)));
            e.call_kind = CallKind::Convert;
            // An abstract argument goes straight to the target where it can. For `u32(3000000000)`
            // this matters: going through the default i32 first would refuse a value that fits in
            // u32. `i32(2.7)` cannot convert directly, so the argument becomes an f32 and
            // fold_conversion() cuts it to 2.
            if (is_abstract(args[0]->type) && convertible(args[0]->type, target)) materialize(*args[0], target);
            else if (is_abstract(args[0]->type)) materialize_default(*args[0]);
            fold_conversion(e);
            return;
        }
        if (target->kind == TypeKind::Vector || target->kind == TypeKind::Matrix) {
            TypeRef elem = target->elem;
            std::uint32_t want = target->kind == TypeKind::Vector ? target->n : target->n * target->rows;
            // One argument of the same shape converts it.
            if (args.size() == 1 && args[0]->type->kind == target->kind && args[0]->type->n == target->n &&
                args[0]->type->rows == target->rows) {
                // The same choice as for scalars, here for a whole vector or matrix. This is the
                // path on which `vec3<f32>(v)` accepts a concrete vec3<i32>; arguments that are
                // combined below are not converted between concrete types.
                if (convertible(args[0]->type, target)) materialize(*args[0], target);
                else if (is_abstract(args[0]->type)) materialize_default(*args[0]);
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
                        // Matrices accept scalars or whole columns. For a matrix with 3 rows, a
                        // vec2 is refused at once, even if the total number of components would
                        // come out right.
                        if (!(is_scalar(at) || (at->kind == TypeKind::Vector && at->n == target->rows)))
                            refuse(a->pos, fmt::format("{} cannot be built from {}", type_name(target), type_name(at)));
                    } else if (!is_scalar(at) && at->kind != TypeKind::Vector) {
                        refuse(a->pos, fmt::format("{} cannot be built from {}", type_name(target), type_name(at)));
                    }
                    // Each part keeps its own shape and takes the target's component type. Only
                    // abstract parts can change here, so `vec2<f32>(i, 0)` with i an i32 is
                    // refused and needs an explicit f32(i).
                    materialize(*a, with_scalar(at, elem));
                    total += component_count(at);
                }
                // The total has to match exactly: `vec4f(v.xy, 0, 1)` counts 2 + 1 + 1 = 4.
                if (total != want)
                    refuse(e.pos, fmt::format("{} needs {} components, got {}", type_name(target), want, total));
            }
        } else if (target->kind == TypeKind::Array) {
            if (args.size() != target->n)
                refuse(e.pos, fmt::format("{} needs {} elements, got {}", type_name(target), target->n, args.size()));
            for (auto& a : args) materialize(*a, target->elem);
        } else if (target->kind == TypeKind::Struct) {
            const auto& members = target->decl->members;
            if (args.size() != members.size())
                refuse(e.pos, fmt::format("struct '{}' needs {} values, got {}", target->decl->name, members.size(), args.size()));
            // Values are matched to members by position, in the order of declaration.
            for (std::size_t i = 0; i < args.size(); ++i) materialize(*args[i], members[i].type);
        }
        // Fold constructors of constants.
        ConstValue r{target, {}};
        // Joins the arguments' flat component lists in order, which yields the layout described at
        // component_count(). A single argument without a known value ends the folding, and the
        // expression stays non-constant.
        for (auto& a : args) {
            const ConstValue* v = value_of(*a);
            if (!v) return;
            r.components.insert(r.components.end(), v->components.begin(), v->components.end());
        }
        // A vector has at least two components, so a list of one can only come from a splat and is
        // repeated to the full size.
        if (r.components.size() == 1 && target->kind == TypeKind::Vector)
            r.components.assign(target->n, r.components[0]);
        set_value(e, std::move(r));
        folded_[&e] = is_abstract(target);
    }

    // Computes an explicit conversion of a known value. Unlike materialize(), it also goes between
    // concrete types: i32(2.9) gives 2, and u32 of an i32 holding -1 gives 4294967295. The result
    // is kept for further folding but not marked to be handed out.
    void fold_conversion(Expr& e) {
        const ConstValue* v = value_of(*e.args[0]);
        if (!v) return;
        ConstValue r = *v;
        TypeKind from = innermost_scalar(e.args[0]->type)->kind, to = innermost_scalar(e.type)->kind;
        for (double& x : r.components) {
            if ((from == TypeKind::F32 || from == TypeKind::AbstractFloat) && (to == TypeKind::I32 || to == TypeKind::U32)) {
                x = convert_component(x, TypeKind::F32, to, e.pos);
            } else if (from == TypeKind::I32 && to == TypeKind::U32) {
                x = static_cast<double>(static_cast<std::uint32_t>(static_cast<std::int32_t>(x)));
            } else if (from == TypeKind::U32 && to == TypeKind::I32) {
                x = static_cast<double>(static_cast<std::int32_t>(static_cast<std::uint32_t>(x)));
            } else {
                x = convert_component(x, from, to, e.pos);
            }
        }
        r.type = e.type;
        set_value(e, std::move(r));
        folded_[&e] = false;
    }

    void check_user_call(Expr& e, FunctionDecl& f, Scope& s) {
        if (f.stage != ShaderStageKind::None) refuse(e.pos, fmt::format("entry point '{}' cannot be called", f.name));
        if (e.args.size() != f.params.size())
            refuse(e.pos, fmt::format("function '{}' takes {} arguments, got {}", f.name, f.params.size(), e.args.size()));
        // The parameter types were set in the signature pass, so the callee's body need not have
        // been checked yet and may stand later in the module.
        for (std::size_t i = 0; i < e.args.size(); ++i) materialize(*e.args[i], f.params[i]->type);
        e.call_kind = CallKind::Function;
        e.function = &f;
        e.type = f.return_type;
        if (s.fn && s.fn->function) {
            // Each callee is listed once per caller. order_functions() and reachable() follow
            // these lists, so a call that was not recorded here would escape both the recursion
            // check and the stage checks.
            auto& callees = s.fn->function->callees;
            if (std::find(callees.begin(), callees.end(), &f) == callees.end()) callees.push_back(&f);
        }
    }

    // Built-in functions, grouped by how their arguments are typed.
    enum class Sig : std::uint8_t {
        FloatSame,      // T float scalar/vector, all args T → T
        NumericSame,    // T numeric scalar/vector → T
        SignedSame,     // T f32 or i32 → T
        FloatToScalar,  // T float → f32 (length, distance)
        VectorFloat,    // T float vector → T (normalize, reflect, faceForward)
        Dot,            // vecN<T> × vecN<T> → T
        Cross,
        Mix,            // (T, T, T | f32) → T
        Refract,
        // (T, T, bool or vecN<bool>) → T, with the condition as the last argument.
        Select,
        AllAny,
        Determinant,
        Transpose,
        Unpack2x16Float, Pack2x16Float, Unpack4x8Unorm, Pack4x8Unorm, Unpack2x16Unorm, Pack2x16Unorm,
        TextureSample, TextureSampleLevel, TextureSampleBias, TextureSampleGrad, TextureSampleCompare,
        TextureSampleCompareLevel, TextureDimensions, TextureLoad,
    };

    struct BuiltinInfo {
        Sig sig;
        // A negative number means that the count varies and is tested in the function's own case.
        int arity;
        // Such a call is recorded in the calling function and not refused on the spot. Whether it
        // is valid depends on the entry points that reach the function, which is known only after
        // all bodies are checked.
        bool fragment_only = false;
    };

    // The table is built on first use and shared by all checkers. Null means that the name is not
    // in it, not that the name is wrong: check_builtin() then separates known but unsupported
    // names from unknown ones.
    const BuiltinInfo* builtin_info(const std::string& name) {
        static const std::map<std::string, BuiltinInfo, std::less<>> table = {
            {"acos", {Sig::FloatSame, 1}}, {"asin", {Sig::FloatSame, 1}}, {"atan", {Sig::FloatSame, 1}},
            {"atan2", {Sig::FloatSame, 2}}, {"ceil", {Sig::FloatSame, 1}}, {"cos", {Sig::FloatSame, 1}},
            {"cosh", {Sig::FloatSame, 1}}, {"degrees", {Sig::FloatSame, 1}}, {"exp", {Sig::FloatSame, 1}},
            {"exp2", {Sig::FloatSame, 1}}, {"floor", {Sig::FloatSame, 1}}, {"fract", {Sig::FloatSame, 1}},
            {"inverseSqrt", {Sig::FloatSame, 1}}, {"log", {Sig::FloatSame, 1}}, {"log2", {Sig::FloatSame, 1}},
            {"radians", {Sig::FloatSame, 1}}, {"round", {Sig::FloatSame, 1}}, {"saturate", {Sig::FloatSame, 1}},
            {"sin", {Sig::FloatSame, 1}}, {"sinh", {Sig::FloatSame, 1}}, {"sqrt", {Sig::FloatSame, 1}},
            {"tan", {Sig::FloatSame, 1}}, {"tanh", {Sig::FloatSame, 1}}, {"trunc", {Sig::FloatSame, 1}},
            {"pow", {Sig::FloatSame, 2}}, {"step", {Sig::FloatSame, 2}}, {"smoothstep", {Sig::FloatSame, 3}},
            {"fma", {Sig::FloatSame, 3}}, {"dpdx", {Sig::FloatSame, 1, true}}, {"dpdy", {Sig::FloatSame, 1, true}},
            {"fwidth", {Sig::FloatSame, 1, true}},
            {"abs", {Sig::NumericSame, 1}}, {"max", {Sig::NumericSame, 2}}, {"min", {Sig::NumericSame, 2}},
            {"clamp", {Sig::NumericSame, 3}}, {"sign", {Sig::SignedSame, 1}},
            {"length", {Sig::FloatToScalar, 1}}, {"distance", {Sig::FloatToScalar, 2}},
            {"normalize", {Sig::VectorFloat, 1}}, {"reflect", {Sig::VectorFloat, 2}},
            {"faceForward", {Sig::VectorFloat, 3}}, {"dot", {Sig::Dot, 2}}, {"cross", {Sig::Cross, 2}},
            {"mix", {Sig::Mix, 3}}, {"refract", {Sig::Refract, 3}}, {"select", {Sig::Select, 3}},
            {"all", {Sig::AllAny, 1}}, {"any", {Sig::AllAny, 1}}, {"determinant", {Sig::Determinant, 1}},
            {"transpose", {Sig::Transpose, 1}},
            {"unpack2x16float", {Sig::Unpack2x16Float, 1}}, {"pack2x16float", {Sig::Pack2x16Float, 1}},
            {"unpack4x8unorm", {Sig::Unpack4x8Unorm, 1}}, {"pack4x8unorm", {Sig::Pack4x8Unorm, 1}},
            {"unpack2x16unorm", {Sig::Unpack2x16Unorm, 1}}, {"unpack2x16snorm", {Sig::Unpack2x16Unorm, 1}},
            {"pack2x16unorm", {Sig::Pack2x16Unorm, 1}}, {"pack2x16snorm", {Sig::Pack2x16Unorm, 1}},
            {"textureSample", {Sig::TextureSample, 3, true}},
            {"textureSampleLevel", {Sig::TextureSampleLevel, 4}},
            {"textureSampleBias", {Sig::TextureSampleBias, 4, true}},
            {"textureSampleGrad", {Sig::TextureSampleGrad, 5}},
            {"textureSampleCompare", {Sig::TextureSampleCompare, 4, true}},
            {"textureSampleCompareLevel", {Sig::TextureSampleCompareLevel, 4}},
            {"textureDimensions", {Sig::TextureDimensions, -1}},
            {"textureLoad", {Sig::TextureLoad, 3}},
        };
        auto it = table.find(name);
        return it == table.end() ? nullptr : &it->second;
    }

    /// Unifies arguments into one type, defaulting abstract ones; `float_only` prefers f32.
    TypeRef unify(Expr& e, std::size_t first, std::size_t count, bool float_only) {
        // The first loop finds the type that all the arguments convert to and the second converts
        // them, because a later argument can still change the type. In `max(1, x)` with x an f32,
        // the 1 becomes an f32. In `sqrt(4)` only an abstract integer is left, and `float_only`
        // turns it into an f32 instead of an i32.
        TypeRef t = e.args[first]->type;
        for (std::size_t i = first + 1; i < first + count; ++i) {
            TypeRef c = common_type(t, e.args[i]->type);
            if (!c) refuse(e.args[i]->pos, fmt::format("arguments of '{}' have mismatched types {} and {}", e.name,
                                                        type_name(t), type_name(e.args[i]->type)));
            t = c;
        }
        if (is_abstract(t)) t = float_only ? with_scalar(t, f32()) : default_concrete(t);
        for (std::size_t i = first; i < first + count; ++i) materialize(*e.args[i], t);
        return t;
    }

    void require(Expr& e, bool ok, TypeRef t) {
        if (!ok) refuse(e.pos, fmt::format("'{}' cannot be applied to {}", e.name, type_name(t)));
    }

    const VarDecl* resource_arg(Expr& e, std::size_t i, TypeKind kind, std::string_view what, Scope& s) {
        Expr& a = *e.args[i];
        // The argument has to name the variable directly, because the binding it stands for must
        // be known from the source. An expression in parentheses or a local copy has no such link
        // unless it is the identifier node itself.
        if (a.kind != ExprKind::Ident || !a.var || (a.var->kind != VarKind::Handle))
            refuse(a.pos, fmt::format("argument {} of '{}' must be a module-scope {}", i + 1, e.name, what));
        if (a.var->type->kind != kind)
            refuse(a.pos, fmt::format("argument {} of '{}' must be a {}, not {}", i + 1, e.name, what, type_name(a.var->type)));
        // check_ident() has already recorded this use, and the duplicate test in use_global()
        // makes the second call harmless.
        use_global(a.var, s);
        return a.var;
    }

    void check_builtin(Expr& e, Scope& s) {
        // No case below sets a constant value, so a built-in call is not a constant expression
        // even when its arguments are constants: `const r = sqrt(2.0);` is refused.
        const BuiltinInfo* info = builtin_info(e.name);
        if (!info) {
            static const std::set<std::string, std::less<>> known = {
                "arrayLength", "atomicAdd", "atomicLoad", "atomicStore", "countLeadingZeros", "countOneBits",
                "countTrailingZeros", "extractBits", "firstLeadingBit", "firstTrailingBit", "frexp", "insertBits",
                "ldexp", "modf", "quantizeToF16", "reverseBits", "storageBarrier", "textureGather",
                "textureGatherCompare", "textureNumLayers", "textureNumLevels", "textureNumSamples",
                "textureStore", "workgroupBarrier", "workgroupUniformLoad", "dot4I8Packed", "dot4U8Packed",
                "pack4x8snorm", "unpack4x8snorm", "dpdxCoarse", "dpdxFine", "dpdyCoarse", "dpdyFine",
                "fwidthCoarse", "fwidthFine"};
            if (known.contains(e.name)) refuse(e.pos, fmt::format("built-in function '{}' is not supported", e.name));
            refuse(e.pos, fmt::format("unknown function '{}'", e.name));
        }
        // The cases below index the argument list without testing its length, so this check must
        // come before them.
        if (info->arity >= 0 && static_cast<int>(e.args.size()) != info->arity)
            refuse(e.pos, fmt::format("'{}' takes {} arguments, got {}", e.name, info->arity, e.args.size()));
        // Only the first such call in a function is kept, as the place to report if a vertex entry
        // point turns out to reach it.
        if (info->fragment_only && s.fn && s.fn->function && !s.fn->function->uses_derivatives_or_implicit_sampling) {
            s.fn->function->uses_derivatives_or_implicit_sampling = true;
            s.fn->function->implicit_sampling_pos = e.pos;
        }
        e.call_kind = CallKind::Builtin;
        auto& a = e.args;
        auto float_like = [](TypeRef t) {
            return (is_scalar(t) || t->kind == TypeKind::Vector) && scalar_of(t)->kind == TypeKind::F32;
        };
        switch (info->sig) {
            case Sig::FloatSame: {
                TypeRef t = unify(e, 0, a.size(), true);
                require(e, float_like(t), t);
                e.type = t;
                break;
            }
            case Sig::NumericSame: {
                TypeRef t = unify(e, 0, a.size(), false);
                require(e, (is_scalar(t) || t->kind == TypeKind::Vector) && is_numeric_scalar(scalar_of(t)), t);
                e.type = t;
                break;
            }
            case Sig::SignedSame: {
                TypeRef t = unify(e, 0, a.size(), false);
                require(e, (is_scalar(t) || t->kind == TypeKind::Vector) &&
                               (scalar_of(t)->kind == TypeKind::F32 || scalar_of(t)->kind == TypeKind::I32), t);
                e.type = t;
                break;
            }
            case Sig::FloatToScalar: {
                TypeRef t = unify(e, 0, a.size(), true);
                require(e, float_like(t), t);
                e.type = f32();
                break;
            }
            case Sig::VectorFloat: {
                TypeRef t = unify(e, 0, a.size(), true);
                require(e, t->kind == TypeKind::Vector && t->elem->kind == TypeKind::F32, t);
                e.type = t;
                break;
            }
            case Sig::Dot: {
                TypeRef t = unify(e, 0, 2, false);
                require(e, t->kind == TypeKind::Vector && is_numeric_scalar(t->elem), t);
                e.type = t->elem;
                break;
            }
            case Sig::Cross: {
                TypeRef t = unify(e, 0, 2, true);
                require(e, t == t_.vector(f32(), 3), t);
                e.type = t;
                break;
            }
            case Sig::Mix: {
                TypeRef t = unify(e, 0, 2, true);
                require(e, float_like(t), t);
                TypeRef third = a[2]->type;
                // A scalar third argument may blend whole vectors, as in `mix(a, b, 0.5)` with
                // vec3 operands. In all other cases it must convert to the type of the first two.
                if (is_scalar(third) && t->kind == TypeKind::Vector) materialize(*a[2], f32());
                else materialize(*a[2], t);
                e.type = t;
                break;
            }
            case Sig::Refract: {
                TypeRef t = unify(e, 0, 2, true);
                require(e, t->kind == TypeKind::Vector && t->elem->kind == TypeKind::F32, t);
                materialize(*a[2], f32());
                e.type = t;
                break;
            }
            case Sig::Select: {
                TypeRef t = unify(e, 0, 2, false);
                require(e, constructible(t), t);
                TypeRef c = a[2]->type;
                if (c->kind == TypeKind::Vector) {
                    // A vector condition picks each component separately, so the values must be
                    // vectors of the same size. A single bool picks one of the values as a whole
                    // and then works for any constructible type.
                    if (c->elem->kind != TypeKind::Bool || t->kind != TypeKind::Vector || t->n != c->n)
                        refuse(a[2]->pos, fmt::format("the condition of 'select' must be bool or vec{}<bool>", t->n));
                    if (t->elem->kind != TypeKind::F32)
                        refuse(e.pos, "'select' with a vector condition is only supported on f32 vectors");
                } else if (c->kind != TypeKind::Bool) {
                    refuse(a[2]->pos, fmt::format("the condition of 'select' must be bool, not {}", type_name(c)));
                }
                e.type = t;
                break;
            }
            case Sig::AllAny: {
                TypeRef t = a[0]->type;
                require(e, t->kind == TypeKind::Bool || (t->kind == TypeKind::Vector && t->elem->kind == TypeKind::Bool), t);
                e.type = boolean();
                break;
            }
            case Sig::Determinant: {
                TypeRef t = unify(e, 0, 1, true);
                // Only square matrices have a determinant.
                require(e, t->kind == TypeKind::Matrix && t->n == t->rows, t);
                e.type = f32();
                break;
            }
            case Sig::Transpose: {
                TypeRef t = unify(e, 0, 1, true);
                require(e, t->kind == TypeKind::Matrix, t);
                // Rows and columns change places: 4 columns of 3 rows become 3 columns of 4 rows.
                e.type = t_.matrix(f32(), t->rows, t->n);
                break;
            }
            case Sig::Unpack2x16Float:
            case Sig::Unpack2x16Unorm:
                // An abstract literal converts to u32 here, while an i32 is refused, because
                // materialize() does not convert between concrete types.
                materialize(*a[0], u32());
                e.type = t_.vector(f32(), 2);
                break;
            case Sig::Unpack4x8Unorm:
                materialize(*a[0], u32());
                e.type = t_.vector(f32(), 4);
                break;
            case Sig::Pack2x16Float:
            case Sig::Pack2x16Unorm:
                materialize(*a[0], t_.vector(f32(), 2));
                e.type = u32();
                break;
            case Sig::Pack4x8Unorm:
                materialize(*a[0], t_.vector(f32(), 4));
                e.type = u32();
                break;
            case Sig::TextureSample:
            case Sig::TextureSampleLevel:
            case Sig::TextureSampleBias:
            case Sig::TextureSampleGrad: {
                Expr& tex = *a[0];
                if (tex.kind != ExprKind::Ident || !tex.var || tex.var->kind != VarKind::Handle ||
                    (tex.var->type->kind != TypeKind::Texture2d && tex.var->type->kind != TypeKind::TextureDepth2d))
                    refuse(tex.pos, fmt::format("argument 1 of '{}' must be a module-scope texture", e.name));
                use_global(tex.var, s);
                // A depth texture yields a single f32 when sampled and a colour texture a
                // vec4<f32>. The flag also decides below which kind of level is allowed.
                bool depth = tex.var->type->kind == TypeKind::TextureDepth2d;
                // Filtering works on floats only, so integer textures are refused here and have to
                // be read with textureLoad.
                if (!depth && tex.var->type->elem->kind != TypeKind::F32)
                    refuse(tex.pos, fmt::format("'{}' needs a texture_2d<f32>", e.name));
                resource_arg(e, 1, TypeKind::Sampler, "sampler", s);
                materialize(*a[2], t_.vector(f32(), 2));
                if (info->sig == Sig::TextureSampleLevel) {
                    if (depth) {
                        // The level of a depth texture is an integer and that of a colour texture
                        // an f32, so the same argument is checked in two ways. An abstract literal
                        // becomes an i32 in the first case.
                        if (!is_integer_scalar(a[3]->type)) refuse(a[3]->pos, "the level of a depth texture must be an integer");
                        materialize(*a[3], is_abstract(a[3]->type) ? i32() : a[3]->type);
                    } else {
                        materialize(*a[3], f32());
                    }
                } else if (info->sig == Sig::TextureSampleBias) {
                    if (depth) refuse(e.pos, "'textureSampleBias' needs a texture_2d<f32>");
                    materialize(*a[3], f32());
                } else if (info->sig == Sig::TextureSampleGrad) {
                    if (depth) refuse(e.pos, "'textureSampleGrad' needs a texture_2d<f32>");
                    materialize(*a[3], t_.vector(f32(), 2));
                    materialize(*a[4], t_.vector(f32(), 2));
                }
                e.type = depth ? f32() : t_.vector(f32(), 4);
                break;
            }
            case Sig::TextureSampleCompare:
            case Sig::TextureSampleCompareLevel:
                resource_arg(e, 0, TypeKind::TextureDepth2d, "texture_depth_2d", s);
                resource_arg(e, 1, TypeKind::SamplerComparison, "sampler_comparison", s);
                materialize(*a[2], t_.vector(f32(), 2));
                materialize(*a[3], f32());
                e.type = f32();
                break;
            case Sig::TextureDimensions: {
                if (a.empty() || a.size() > 2) refuse(e.pos, "'textureDimensions' takes a texture and an optional level");
                Expr& tex = *a[0];
                if (tex.kind != ExprKind::Ident || !tex.var || tex.var->kind != VarKind::Handle ||
                    (tex.var->type->kind != TypeKind::Texture2d && tex.var->type->kind != TypeKind::TextureDepth2d))
                    refuse(tex.pos, "argument 1 of 'textureDimensions' must be a module-scope texture");
                use_global(tex.var, s);
                if (a.size() == 2) {
                    if (!is_integer_scalar(a[1]->type)) refuse(a[1]->pos, "the level must be an integer");
                    if (is_abstract(a[1]->type)) materialize(*a[1], u32());
                }
                e.type = t_.vector(u32(), 2);
                break;
            }
            case Sig::TextureLoad: {
                const VarDecl* tex = resource_arg(e, 0, TypeKind::Texture2d, "texture_2d", s);
                TypeRef ct = a[1]->type;
                if (!(ct->kind == TypeKind::Vector && ct->n == 2 && is_integer_scalar(ct->elem)))
                    refuse(a[1]->pos, "the coordinates of 'textureLoad' must be vec2<i32> or vec2<u32>");
                if (is_abstract(ct)) materialize(*a[1], t_.vector(i32(), 2));
                if (!is_integer_scalar(a[2]->type)) refuse(a[2]->pos, "the level of 'textureLoad' must be an integer");
                if (is_abstract(a[2]->type)) materialize(*a[2], i32());
                // The components have the texture's sampled type: a texture_2d<u32> gives a
                // vec4<u32>.
                e.type = t_.vector(tex->type->elem, 4);
                break;
            }
        }
    }

    // ---- statements ---------------------------------------------------------------

    bool is_reference(Expr& e, std::string& why) {
        // Follows the left side down to the variable at its root. For `a.b[2].x` it passes through
        // the member, the index and the member again before it reaches `a`, whose kind decides.
        // The expression must already be checked, because var, field and swizzle are read here.
        if (e.kind == ExprKind::Ident) {
            if (!e.var) return false;
            switch (e.var->kind) {
                case VarKind::Var: return true;
                case VarKind::Let: why = fmt::format("'{}' is a 'let' and cannot be assigned", e.name); return false;
                case VarKind::Param: why = fmt::format("parameter '{}' cannot be assigned", e.name); return false;
                case VarKind::Uniform: why = fmt::format("uniform '{}' is read-only", e.name); return false;
                default: why = fmt::format("'{}' cannot be assigned", e.name); return false;
            }
        }
        if (e.kind == ExprKind::Member) {
            // Struct members have a field index, so this test concerns swizzles only. One
            // component, as in `v.x = 1`, can be assigned; `v.xy` cannot.
            if (e.field < 0 && e.swizzle.size() > 1) {
                why = fmt::format("cannot assign to the multi-component swizzle '.{}'", e.name);
                return false;
            }
            return is_reference(*e.lhs, why);
        }
        if (e.kind == ExprKind::Index) return is_reference(*e.lhs, why);
        why = "the left side of an assignment must be a variable";
        return false;
    }

    void check_assign_target(Expr& e, Scope& s) {
        check_expr(e, s);
        std::string why;
        if (!is_reference(e, why)) refuse(e.pos, why.empty() ? "cannot assign to this expression" : why);
    }

    void check_decl(VarDecl& v, Scope& s) {
        // The initializer is checked before the name is declared at the end, so `let x = x + 1;`
        // in an inner block reads the outer x.
        if (v.init) check_expr(*v.init, s);
        if (v.type_expr) {
            v.type = resolve_type(*v.type_expr);
            if (v.init) materialize(*v.init, v.type);
        } else {
            v.type = v.init->type;
        }
        if (v.kind == VarKind::Const) {
            if (!v.init->constant || !value_of(*v.init))
                refuse(v.init->pos, fmt::format("the initializer of constant '{}' is not a constant expression", v.name));
            // The same rule as for module constants: untyped scalars and vectors stay abstract, so
            // each use can still choose its type, while arrays and matrices settle on i32 or f32.
            if (is_abstract(v.type) && (v.type->kind == TypeKind::Array || v.type->kind == TypeKind::Matrix)) {
                materialize_default(*v.init);
                v.type = v.init->type;
            }
            v.value = *value_of(*v.init);
        } else {
            // `let` and `var` exist at run time and cannot stay abstract: `var n = 1;` makes n an
            // i32.
            if (is_abstract(v.type)) {
                materialize_default(*v.init);
                v.type = v.init->type;
            }
            if (!constructible(v.type))
                refuse(v.pos, fmt::format("'{}' cannot hold a value of type {}", v.name, type_name(v.type)));
        }
        if (v.type->kind == TypeKind::Void) refuse(v.pos, "a function without a return value gives no value");
        declare_local(s, v);
    }

    /// True when the statement returns on every path.
    bool check_stmt(Stmt& st, Scope& s) {
        FunctionContext& fc = *s.fn;
        switch (st.kind) {
            case StmtKind::Block: {
                // Each block has its own level, popped again below. The loop goes on after a
                // statement that returns, so that unreachable code is also checked and gets its
                // types.
                s.levels.emplace_back();
                bool returns = false;
                for (auto& child : st.body)
                    if (check_stmt(*child, s)) returns = true;
                s.levels.pop_back();
                return returns;
            }
            case StmtKind::Decl: check_decl(*st.decl, s); return false;
            case StmtKind::Assign: {
                check_assign_target(*st.lhs, s);
                check_expr(*st.rhs, s);
                if (st.assign_op) {
                    // The probe only borrows the operands that the statement owns. Both smart
                    // pointers have to be released on each way out, including the one through an
                    // exception, or the nodes would be destroyed twice.
                    Expr probe;
                    probe.kind = ExprKind::Binary;
                    probe.op = *st.assign_op;
                    probe.pos = st.pos;
                    // Type the compound operation with borrowed operands.
                    probe.lhs.reset(st.lhs.get());
                    probe.rhs.reset(st.rhs.get());
                    TypeRef before = st.lhs->type;
                    try {
                        check_binary_types_only(probe);
                    } catch (...) {
                        (void)probe.lhs.release();
                        (void)probe.rhs.release();
                        throw;
                    }
                    (void)probe.lhs.release();
                    (void)probe.rhs.release();
                    // The result has to fit back into the target. `f *= v` with a scalar f and a
                    // vector v has the type of v and is refused here, although the product itself
                    // is valid.
                    if (probe.type != before)
                        refuse(st.pos, fmt::format("'{}=' would change the type of the target to {}", op_text(*st.assign_op),
                                                   type_name(probe.type)));
                } else {
                    materialize(*st.rhs, st.lhs->type);
                }
                return false;
            }
            case StmtKind::Increment:
            case StmtKind::Decrement: {
                check_assign_target(*st.lhs, s);
                TypeRef t = st.lhs->type;
                if (t->kind != TypeKind::I32 && t->kind != TypeKind::U32)
                    refuse(st.pos, fmt::format("'++' and '--' need an i32 or u32 variable, not {}", type_name(t)));
                return false;
            }
            case StmtKind::Call: {
                check_expr(*st.lhs, s);
                // Only calls of module functions may stand alone, where a result is dropped
                // without complaint. Constructors, conversions and built-in functions have no
                // effect of their own, so their result must be used.
                if (st.lhs->call_kind != CallKind::Function)
                    refuse(st.pos, fmt::format("the result of '{}' must be used", st.lhs->name));
                return false;
            }
            case StmtKind::Phony: check_expr(*st.rhs, s); if (is_abstract(st.rhs->type)) materialize_default(*st.rhs); return false;
            case StmtKind::If: {
                check_condition(*st.rhs, s, "if");
                bool then_returns = check_stmt(*st.body[0], s);
                // Without an else branch one path goes past the statement, so an `if` counts as
                // returning only when both branches exist and return. An `else if` arrives here as
                // a nested statement.
                bool else_returns = st.else_branch ? check_stmt(*st.else_branch, s) : false;
                return then_returns && else_returns;
            }
            case StmtKind::For: {
                // This level belongs to the loop header: the variable from the initializer is
                // visible in the condition, the update and the body, and ends with the loop.
                s.levels.emplace_back();
                if (st.init) check_stmt(*st.init, s);
                if (st.rhs) check_condition(*st.rhs, s, "for");
                if (st.update) {
                    if (st.update->kind == StmtKind::Decl) refuse(st.update->pos, "the update of a 'for' cannot declare");
                    check_stmt(*st.update, s);
                }
                ++fc.loop_depth;
                check_stmt(*st.body[0], s);
                --fc.loop_depth;
                s.levels.pop_back();
                // The body might not run at all, so even a body that returns does not make the
                // loop count as returning. The same holds for `while`.
                return false;
            }
            case StmtKind::While: {
                check_condition(*st.rhs, s, "while");
                ++fc.loop_depth;
                check_stmt(*st.body[0], s);
                --fc.loop_depth;
                return false;
            }
            case StmtKind::Loop: {
                ++fc.loop_depth;
                check_stmt(*st.body[0], s);
                --fc.loop_depth;
                // A loop of this kind can only be left through a break or a return. Without a
                // break of its own, the code after it is not reached, and the function needs no
                // further return.
                return !contains_break(*st.body[0]);
            }
            case StmtKind::Break:
            case StmtKind::Continue:
                if (fc.loop_depth == 0)
                    refuse(st.pos, fmt::format("'{}' outside of a loop", st.kind == StmtKind::Break ? "break" : "continue"));
                return false;
            case StmtKind::Return: {
                TypeRef want = fc.function->return_type;
                if (!st.rhs) {
                    if (want->kind != TypeKind::Void)
                        refuse(st.pos, fmt::format("function '{}' must return {}", fc.function->name, type_name(want)));
                } else {
                    if (want->kind == TypeKind::Void)
                        refuse(st.pos, fmt::format("function '{}' returns no value", fc.function->name));
                    check_expr(*st.rhs, s);
                    materialize(*st.rhs, want);
                }
                // The result says that control does not pass this statement, and
                // check_function_body() uses it to require a value on each path.
                return true;
            }
            case StmtKind::Discard:
                // Recorded and not refused, because only the entry points that reach this function
                // decide whether it is allowed. The statement does not count as a return, so a
                // function with a result still needs one after it.
                if (!fc.function->uses_discard) {
                    fc.function->uses_discard = true;
                    fc.function->discard_pos = st.pos;
                }
                return false;
        }
        return false;
    }

    static bool contains_break(const Stmt& st) {
        if (st.kind == StmtKind::Break) return true;
        // A break inside a nested loop ends that loop and not the one being examined, so the
        // search does not go into it. Blocks and both branches of an `if` are searched.
        if (st.kind == StmtKind::For || st.kind == StmtKind::While || st.kind == StmtKind::Loop) return false;
        for (const auto& c : st.body)
            if (contains_break(*c)) return true;
        if (st.else_branch && contains_break(*st.else_branch)) return true;
        return false;
    }

    /// Types a binary operation whose operands are already checked (compound assignment).
    void check_binary_types_only(Expr& e) {
        // Does not go through check_binary(), because that would check the operands again, and a
        // second check_expr() would append to an existing swizzle. The target keeps its type; only
        // the right side may be converted.
        TypeRef lt = e.lhs->type;
        TypeRef rt = e.rhs->type;
        // An abstract value takes the type of the target: in `x += 1` with x a u32, the 1 becomes
        // a u32.
        if (is_abstract(rt) && convertible(rt, lt)) materialize(*e.rhs, is_scalar(rt) ? scalar_of(lt) : lt);
        TypeRef a = lt, b = e.rhs->type;
        auto vec_or_scalar = [](TypeRef t) { return is_scalar(t) || t->kind == TypeKind::Vector; };
        if (e.op == Op::Shl || e.op == Op::Shr) {
            if (!vec_or_scalar(a) || !is_integer_scalar(scalar_of(a))) binary_refuse(e, a, b);
            materialize(*e.rhs, with_scalar(a, u32()));
            e.type = a;
            return;
        }
        if (a->kind == TypeKind::Matrix || b->kind == TypeKind::Matrix) {
            if (e.op == Op::Mul && a->kind == TypeKind::Matrix && (b == a || b == f32())) e.type = a;
            else if ((e.op == Op::Add || e.op == Op::Sub) && a == b) e.type = a;
            else if (e.op == Op::Mul && a->kind == TypeKind::Vector && b->kind == TypeKind::Matrix && b->n == b->rows && b->n == a->n) e.type = a;
            else binary_refuse(e, a, b);
            return;
        }
        if (!vec_or_scalar(a) || !vec_or_scalar(b) || scalar_of(a) != scalar_of(b)) binary_refuse(e, a, b);
        if (a->kind == TypeKind::Vector && b->kind == TypeKind::Vector && a->n != b->n) binary_refuse(e, a, b);
        switch (e.op) {
            case Op::Add: case Op::Sub: case Op::Mul: case Op::Div: case Op::Mod:
                if (!is_numeric_scalar(scalar_of(a))) binary_refuse(e, a, b);
                // A scalar target with a vector operand gets the vector type here, and the caller
                // then notices that it differs from the target's.
                e.type = a->kind == TypeKind::Vector ? a : b;
                break;
            case Op::And: case Op::Or: case Op::Xor:
                if (!is_integer_scalar(scalar_of(a)) && !(scalar_of(a)->kind == TypeKind::Bool && is_scalar(a) && e.op != Op::Xor))
                    binary_refuse(e, a, b);
                if (a != b) binary_refuse(e, a, b);
                e.type = a;
                break;
            default: binary_refuse(e, a, b);
        }
    }

    void check_condition(Expr& e, Scope& s, std::string_view what) {
        check_expr(e, s);
        // Comparing vectors gives a vector of bools, which is refused here. It has to be reduced
        // with all() or any() first.
        if (e.type->kind != TypeKind::Bool)
            refuse(e.pos, fmt::format("the condition of '{}' must be bool, not {}", what, type_name(e.type)));
    }

    // ---- functions ----------------------------------------------------------------

    void check_io_type(TypeRef t, const IoAttrs& io, Pos pos, ShaderStageKind stage, bool input, std::string_view what) {
        if (io.builtin != Builtin::None) {
            struct Rule {
                Builtin b;
                ShaderStageKind stage;
                bool input;
                const char* name;
                TypeKind kind;
                std::uint32_t n;
            };
            // Each row allows one builtin in one stage and direction. The position appears twice,
            // because a vertex shader writes it and a fragment shader reads it. A zero in the last
            // column means that the type is not a vector.
            static const Rule rules[] = {
                {Builtin::VertexIndex, ShaderStageKind::Vertex, true, "vertex_index", TypeKind::U32, 0},
                {Builtin::InstanceIndex, ShaderStageKind::Vertex, true, "instance_index", TypeKind::U32, 0},
                {Builtin::Position, ShaderStageKind::Vertex, false, "position", TypeKind::Vector, 4},
                {Builtin::Position, ShaderStageKind::Fragment, true, "position", TypeKind::Vector, 4},
                {Builtin::FrontFacing, ShaderStageKind::Fragment, true, "front_facing", TypeKind::Bool, 0},
                {Builtin::FragDepth, ShaderStageKind::Fragment, false, "frag_depth", TypeKind::F32, 0},
            };
            for (const auto& r : rules) {
                if (r.b != io.builtin) continue;
                // A row for the same builtin in another stage or direction is passed over and does
                // not end the search, so that the second row for the position can still match. If
                // no row fits, the loop ends and the use is refused.
                if (r.stage != stage || r.input != input) continue;
                bool ok = t->kind == r.kind && (r.n == 0 || (t->n == r.n && t->elem->kind == TypeKind::F32));
                if (!ok) refuse(pos, fmt::format("builtin '{}' must have type {}", r.name,
                                                 r.n ? "vec4<f32>" : type_name(t_.scalar(r.kind))));
                return;
            }
            refuse(pos, fmt::format("this builtin is not available as a {} {}", stage == ShaderStageKind::Vertex ? "vertex" : "fragment",
                                    input ? "input" : "output"));
        }
        if (!io.location) refuse(pos, fmt::format("{} of an entry point needs '@location' or '@builtin'", what));
        bool numeric = (is_scalar(t) || t->kind == TypeKind::Vector) && t->kind != TypeKind::Bool &&
                       scalar_of(t)->kind != TypeKind::Bool;
        if (!numeric) refuse(pos, fmt::format("{} with '@location' cannot have type {}", what, type_name(t)));
        // Valid locations are 0 to 15.
        if (*io.location >= 16) refuse(pos, fmt::format("location {} is beyond the 16 supported", *io.location));
        bool integer = scalar_of(t)->kind != TypeKind::F32;
        // Integers cannot be interpolated, so those that pass from the vertex to the fragment
        // stage must be marked flat. Vertex inputs and fragment outputs are not interpolated and
        // need no mark.
        bool needs_flat = integer && !(stage == ShaderStageKind::Vertex && input) && !(stage == ShaderStageKind::Fragment && !input);
        if (needs_flat && !io.flat) refuse(pos, fmt::format("integer {} needs '@interpolate(flat)'", what));
    }

    void check_function_signature(FunctionDecl& f) {
        for (auto& p : f.params) {
            p->type = resolve_type(*p->type_expr);
            if (!constructible(p->type))
                refuse(p->pos, fmt::format("parameters of type {} are not supported", type_name(p->type)));
        }
        // A function without a declared result gets the void type and not null, so later code can
        // look at its kind without a test. It also means that return_type_expr is present whenever
        // the type is not void.
        f.return_type = f.return_type_expr ? resolve_type(*f.return_type_expr) : t_.void_type();
        if (f.return_type_expr && !constructible(f.return_type))
            refuse(f.return_type_expr->pos, fmt::format("functions cannot return {}", type_name(f.return_type)));
        // Ordinary functions are done here. The rest concerns inputs and outputs, which only entry
        // points have.
        if (f.stage == ShaderStageKind::None) {
            for (auto& p : f.params)
                if (p->io.location || p->io.builtin != Builtin::None)
                    refuse(p->pos, "IO attributes are only allowed on entry points");
            if (f.return_io.location || f.return_io.builtin != Builtin::None)
                refuse(f.pos, "IO attributes are only allowed on entry points");
            return;
        }
        // Inputs and outputs are numbered separately, so the same location may appear once in
        // each. All the parameters share one set, including the members of struct parameters.
        std::set<std::uint32_t> in_locations, out_locations;
        auto check_side = [&](TypeRef t, const IoAttrs& io, Pos pos, bool input, std::string_view what,
                              std::set<std::uint32_t>& used) {
            // A struct without attributes of its own stands for its members, each of which then
            // needs an attribute. The result of `insert` tells whether a location was already
            // taken.
            if (t->kind == TypeKind::Struct && io.builtin == Builtin::None && !io.location) {
                for (const auto& m : t->decl->members) {
                    if (m.type->kind == TypeKind::Struct) refuse(m.pos, "nested structs in entry-point IO are not supported");
                    check_io_type(m.type, m.io, m.pos, f.stage, input, fmt::format("member '{}'", m.name));
                    if (m.io.location && !used.insert(*m.io.location).second)
                        refuse(m.pos, fmt::format("location {} is used twice", *m.io.location));
                }
            } else {
                check_io_type(t, io, pos, f.stage, input, what);
                if (io.location && !used.insert(*io.location).second)
                    refuse(pos, fmt::format("location {} is used twice", *io.location));
            }
        };
        for (auto& p : f.params) check_side(p->type, p->io, p->pos, true, fmt::format("parameter '{}'", p->name), in_locations);
        if (f.stage == ShaderStageKind::Vertex) {
            if (f.return_type->kind == TypeKind::Void)
                refuse(f.pos, fmt::format("vertex entry point '{}' must return '@builtin(position)'", f.name));
        }
        if (f.return_type->kind != TypeKind::Void)
            check_side(f.return_type, f.return_io, f.return_type_expr->pos, false, "the return value", out_locations);
        if (f.stage == ShaderStageKind::Vertex) {
            // The position may be the return value itself or a member of a returned struct; either
            // is enough.
            bool has_position = f.return_io.builtin == Builtin::Position;
            if (f.return_type->kind == TypeKind::Struct)
                for (const auto& m : f.return_type->decl->members)
                    if (m.io.builtin == Builtin::Position) has_position = true;
            if (!has_position) refuse(f.pos, fmt::format("vertex entry point '{}' must return '@builtin(position)'", f.name));
        }
    }

    void check_function_body(FunctionDecl& f) {
        std::unordered_map<std::string, int> counts;
        Scope s;
        FunctionContext ctx;
        ctx.function = &f;
        s.fn = &ctx;
        s.name_counts = &counts;
        // The level for the parameters. The body is a block and opens another one on top of it.
        s.levels.emplace_back();
        for (auto& p : f.params) declare_local(s, *p);
        bool returns = check_stmt(*f.body, s);
        if (f.return_type->kind != TypeKind::Void && !returns)
            refuse(f.pos, fmt::format("function '{}' must return a value on every path", f.name));
        f.checked = true;
    }

    void order_functions() {
        // A depth-first walk over the callees: 0 is unvisited, 1 is in progress and 2 is done. If
        // a calls b and b calls a, the walk meets a in state 1 and refuses it. A function is
        // appended only after its callees, so the list can be written out with each definition
        // ahead of its uses.
        std::map<const FunctionDecl*, int> state;
        std::function<void(const FunctionDecl*)> visit = [&](const FunctionDecl* f) {
            // The reference stays valid while the recursion below adds entries, because a std::map
            // does not move its elements.
            int& st = state[f];
            if (st == 2) return;
            if (st == 1) refuse(f->pos, fmt::format("function '{}' calls itself (recursion is not allowed)", f->name));
            st = 1;
            for (const FunctionDecl* c : f->callees) visit(c);
            state[f] = 2;
            m_.function_order.push_back(f);
        };
        for (auto& f : m_.functions) visit(f.get());
    }

    // ---- entry points and bindings ----------------------------------------------------

    void collect_io(TypeRef t, const IoAttrs& io, std::vector<EntryIo>& out) {
        if (t->kind == TypeKind::Struct && !io.location && io.builtin == Builtin::None) {
            for (const auto& m : t->decl->members) collect_io(m.type, m.io, out);
            return;
        }
        // Builtin values have no location and are left out of the list; the ones an entry point
        // writes are reported separately by has_builtin().
        if (!io.location) return;
        EntryIo e;
        e.location = *io.location;
        TypeRef sc = scalar_of(t);
        // check_io_type() has already refused bool, so what is neither f32 nor i32 can only be
        // u32.
        e.type.scalar = sc->kind == TypeKind::F32 ? ScalarKind::F32 : sc->kind == TypeKind::I32 ? ScalarKind::I32 : ScalarKind::U32;
        e.type.components = t->kind == TypeKind::Vector ? t->n : 1;
        e.flat = io.flat;
        e.centroid = io.centroid;
        out.push_back(e);
    }

    static bool has_builtin(TypeRef t, const IoAttrs& io, Builtin b) {
        if (io.builtin == b) return true;
        if (t->kind == TypeKind::Struct && io.builtin == Builtin::None && !io.location)
            for (const auto& m : t->decl->members)
                if (m.io.builtin == b) return true;
        return false;
    }

    /// Every function reachable from `f`, itself included.
    static void reachable(const FunctionDecl* f, std::set<const FunctionDecl*>& out) {
        // Inserting before the recursion visits a function once, even if several others call it.
        if (!out.insert(f).second) return;
        for (const FunctionDecl* c : f->callees) reachable(c, out);
    }

    void build_entry_point(FunctionDecl& f) {
        EntryPoint ep;
        ep.name = f.name;
        ep.stage = f.stage == ShaderStageKind::Vertex ? Stage::Vertex : Stage::Fragment;
        for (auto& p : f.params) collect_io(p->type, p->io, ep.inputs);
        if (f.return_type->kind != TypeKind::Void) collect_io(f.return_type, f.return_io, ep.outputs);
        auto by_location = [](const EntryIo& a, const EntryIo& b) { return a.location < b.location; };
        // Inputs and outputs are sorted by location, so the result does not depend on the order of
        // parameters or struct members in the source.
        std::sort(ep.inputs.begin(), ep.inputs.end(), by_location);
        std::sort(ep.outputs.begin(), ep.outputs.end(), by_location);
        ep.writes_position = has_builtin(f.return_type, f.return_io, Builtin::Position);
        ep.writes_frag_depth = has_builtin(f.return_type, f.return_io, Builtin::FragDepth);
        std::set<const FunctionDecl*> calls;
        // Helper functions count as well: a texture used three calls down still occupies a slot of
        // this entry point, and a discard there still breaks the rules for a vertex shader.
        reachable(&f, calls);
        std::map<std::pair<std::uint32_t, std::uint32_t>, const VarDecl*> slots;
        for (const FunctionDecl* c : calls) {
            for (const VarDecl* g : c->globals_used) {
                // The first variable on a slot is kept, and a different one on the same slot is a
                // conflict. Two variables may share a group and binding as long as no single entry
                // point reaches both, which is why this is tested here and not for the whole
                // module.
                auto [it, fresh] = slots.emplace(std::make_pair(g->group, g->binding), g);
                if (!fresh && it->second != g)
                    refuse(g->pos, fmt::format("'{}' and '{}' share @group({}) @binding({}) in entry point '{}'",
                                               it->second->name, g->name, g->group, g->binding, f.name));
            }
        }
        // This is where the calls and discards noted while checking the bodies are judged. The
        // error points at the place inside the helper function and names the entry point that
        // reaches it.
        if (ep.stage == Stage::Vertex) {
            for (const FunctionDecl* c : calls) {
                if (c->uses_derivatives_or_implicit_sampling)
                    refuse(c->implicit_sampling_pos,
                           fmt::format("this built-in is only available in fragment shaders (reached from vertex entry point '{}')", f.name));
                if (c->uses_discard)
                    refuse(c->discard_pos, fmt::format("'discard' is only allowed in fragment shaders (reached from vertex entry point '{}')", f.name));
            }
        }
        m_.entry_points.push_back(std::move(ep));
    }

    void build_bindings() {
        for (auto& g : m_.globals) {
            // All other globals are listed, including those that no entry point uses, so this
            // describes the module and not a single pipeline.
            if (g->kind == VarKind::GlobalConst) continue;
            ResourceBinding b;
            b.group = g->group;
            b.binding = g->binding;
            b.name = g->name;
            switch (g->type->kind) {
                case TypeKind::Texture2d:
                    b.kind = ResourceKind::Texture2d;
                    b.sampled_type = g->type->elem->kind == TypeKind::F32 ? ScalarKind::F32
                                     : g->type->elem->kind == TypeKind::I32 ? ScalarKind::I32 : ScalarKind::U32;
                    break;
                case TypeKind::TextureDepth2d: b.kind = ResourceKind::TextureDepth2d; break;
                case TypeKind::Sampler: b.kind = ResourceKind::Sampler; break;
                case TypeKind::SamplerComparison: b.kind = ResourceKind::ComparisonSampler; break;
                default:
                    b.kind = ResourceKind::UniformBuffer;
                    // The size in bytes with its padding, so a struct of an f32 and a vec3<f32>
                    // reports 32.
                    b.uniform_size = layout_of(g->type, g->pos).size;
                    break;
            }
            m_.bindings.push_back(b);
        }
        // Sorted by group and then by binding, so the list does not follow the order of
        // declaration.
        std::sort(m_.bindings.begin(), m_.bindings.end(), [](const ResourceBinding& a, const ResourceBinding& b) {
            return a.group != b.group ? a.group < b.group : a.binding < b.binding;
        });
    }

    ModuleData& m_;
    TypeTable& t_;
    std::set<std::string> module_names_;
    std::map<std::string, StructDecl*> structs_;
    std::map<std::string, AliasDecl*> aliases_;
    std::map<std::string, VarDecl*> globals_;
    std::map<std::string, FunctionDecl*> functions_;
    // Constants whose initializer is being evaluated at this moment; meeting one of them again
    // means that it depends on itself.
    std::set<const VarDecl*> checking_globals_;

public:
    /// Folded values of abstract constant expressions, for the translators.
    std::unordered_map<const Expr*, ConstValue> take_folded() {
        std::unordered_map<const Expr*, ConstValue> out;
        for (auto& [e, v] : values_) {
            auto f = folded_.find(e);
            // Values without the mark served only the checks and further folding and are left out.
            // The keys are addresses of tree nodes, so the result is useful only as long as the
            // tree is neither freed nor rebuilt.
            if (f != folded_.end() && f->second) out.emplace(e, v);
        }
        return out;
    }
};

}  // namespace

// Runs the whole check on a parsed module and stores the results in it. The folded values are
// taken after run() has finished, because conversions during the passes still replace values; the
// copies then outlive the checker, which ends with this call.
void check_module(ModuleData& module) {
    Checker checker(module);
    checker.run();
    module.folded = checker.take_folded();
}

}  // namespace quillon_gpu::wgsl::detail
