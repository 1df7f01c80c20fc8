// The WGSL checker's run: the module index, scopes, statements and functions, and the
// entry of the checker (`check_module`).

#include "check.hpp"

#include <fmt/format.h>

#include <map>
#include <set>

namespace quillon_wgsl::detail {

// Checks a parsed module in place and refuses at the first problem it meets, by way of `refuse`,
// which does not return. Names are indexed first, then types, globals and function signatures are
// settled, and only then bodies, so a body can call a function declared further down. Statements
// are checked against a stack of scopes, and each statement reports whether control surely
// returns, which is how missing return values are found. The last passes order functions with
// callees first and build the entry points and bindings from facts the earlier passes stored in
// the module, so the order of the passes matters.
void Checker::run() {
    index_module();
    for (auto& a : m_.aliases) resolve_alias(*a);
    for (auto& s : m_.structs) check_struct(*s);
    for (auto& g : m_.globals) check_global(*g);
    // Every signature is settled before any body, because the check of a `return` reads the
    // function's `return_type`.
    for (auto& f : m_.functions) check_function_signature(*f);
    for (auto& f : m_.functions) check_function_body(*f);
    // This needs the bodies checked, since the walk follows each function's `callees`, and the
    // signature pass does not fill them.
    order_functions();
    for (auto& f : m_.functions)
        if (f->stage != ShaderStageKind::None) build_entry_point(*f);
    build_bindings();
}

// Structs, aliases, globals and functions share the one set `module_names_`, so a struct and a
// function cannot have the same name. Locals do not pass through here and may shadow module names.
void Checker::declare(const std::string& name, Pos pos) {
    if (builtin_type_name(name)) refuse(pos, fmt::format("'{}' is a predeclared type and cannot be redeclared", name));
    if (!module_names_.insert(name).second) refuse(pos, fmt::format("'{}' is declared twice", name));
}

// The transparent comparator `std::less<>` lets a `string_view` be looked up without building a
// string. Only type names are listed, so `declare` does not refuse the name of a built-in
// function.
bool Checker::builtin_type_name(std::string_view n) {
    static const std::set<std::string, std::less<>> names = {"bool",
                                                             "i32",
                                                             "u32",
                                                             "f32",
                                                             "f16",
                                                             "vec2",
                                                             "vec3",
                                                             "vec4",
                                                             "vec2f",
                                                             "vec3f",
                                                             "vec4f",
                                                             "vec2i",
                                                             "vec3i",
                                                             "vec4i",
                                                             "vec2u",
                                                             "vec3u",
                                                             "vec4u",
                                                             "mat2x2",
                                                             "mat2x3",
                                                             "mat2x4",
                                                             "mat3x2",
                                                             "mat3x3",
                                                             "mat3x4",
                                                             "mat4x2",
                                                             "mat4x3",
                                                             "mat4x4",
                                                             "array",
                                                             "sampler",
                                                             "sampler_comparison",
                                                             "texture_2d",
                                                             "texture_depth_2d"};
    return names.contains(n);
}

// Kinds are indexed one after another, not in source order. When a struct and a function clash,
// the refusal therefore points at the function, even if it is written first.
void Checker::index_module() {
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
        // The prefixes `c`, `g` and `f`, with `v` for locals, keep the kinds apart in GLSL: a
        // constant `a` becomes `c_a` and a local `a` becomes `v_a`, so shadowing in WGSL causes no
        // clash there.
        g->glsl_name = glsl_name(g->kind == VarKind::GlobalConst ? "c" : "g", g->name);
    }
    for (auto& f : m_.functions) {
        declare(f->name, f->pos);
        functions_[f->name] = f.get();
        f->glsl_name = glsl_name("f", f->name);
    }
}

// Levels are searched from the innermost outwards, so a shadowing declaration wins. Null only says
// that no local has the name and is not an error in itself.
VarDecl* Checker::lookup_local(const Scope& s, const std::string& name) {
    for (auto it = s.levels.rbegin(); it != s.levels.rend(); ++it) {
        auto f = it->find(name);
        if (f != it->end()) return f->second;
    }
    return nullptr;
}

// Needs at least one open level. The scope stores a plain pointer, so the declaration must outlive
// it; the syntax tree owns the declaration. Only the innermost level is tested for duplicates,
// which is what allows shadowing in nested blocks.
void Checker::declare_local(Scope& s, VarDecl& v) {
    if (s.levels.back().contains(v.name)) refuse(v.pos, fmt::format("'{}' is already declared in this scope", v.name));
    s.levels.back()[v.name] = &v;
    // The n-th redeclaration of a name becomes "v<n>_name": the digits end at the first
    // underscore, so no other WGSL name (say `a_1` beside a shadowed `a`) can map to it.
    int& count = (*s.name_counts)[v.name];
    // The counts belong to the whole function and do not shrink when a level closes, so sibling
    // scopes get different names too: three loops that each declare `i` give `v_i`, `v1_i` and
    // `v2_i`.
    v.glsl_name = glsl_name(count == 0 ? std::string("v") : fmt::format("v{}", count), v.name);
    ++count;
}

std::string glsl_name(std::string_view prefix, std::string_view name) {
    std::string out(prefix);
    // A leading underscore has to be escaped as well, because it would meet the joining
    // underscore: `_a` would give `v__a`, which holds a double underscore.
    if (!name.starts_with('_') && name.find("__") == std::string_view::npos) {
        out += '_';
        out += name;
        return out;
    }
    // The `x` stands where the plain form has `_`, so an escaped name cannot equal a plain one.
    // After it each underscore is followed by `0`, so no two underscores touch and the original
    // name can still be told from the result.
    out += 'x';
    for (const char c : name) {
        out += c;
        if (c == '_') out += '0';
    }
    return out;
}

// Follows members and indexes down to the variable at the root, so `a[i].pos.x` is assignable
// exactly when `a` is a `var`. On failure `why` holds the reason, or stays empty for an identifier
// with no variable attached, and the caller then uses a general message.
bool Checker::is_reference(Expr& e, std::string& why) {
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
        // A negative `field` marks a swizzle. `v.x` may be assigned but `v.xy` may not, and
        // `v.xy.x` is refused too, because the recursion reaches the inner `.xy`.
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

void Checker::check_assign_target(Expr& e, Scope& s) {
    // The expression must be checked first: `is_reference` reads the `var`, `field` and `swizzle`
    // facts of the checked tree.
    check_expr(e, s);
    std::string why;
    if (!is_reference(e, why)) refuse(e.pos, why.empty() ? "cannot assign to this expression" : why);
}

// The initializer is checked before the name is declared, so in `let x = x + 1;` the right side
// means an outer `x`. A declaration without a written type must have an initializer, as its type
// is taken from there.
void Checker::check_decl(VarDecl& v, Scope& s) {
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
        // An untyped constant keeps its abstract type, as at module scope: each use takes the
        // type it needs (the translation writes the value there), and an index at run time
        // makes the value concrete first.
        v.value = *value_of(*v.init);
    } else {
        // Without a written type, `let n = 1;` would keep an abstract integer type, which no
        // run-time variable can have. The initializer is given its default concrete type, and
        // `v.type` is read again because that changed it.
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

// Returns true when control cannot run past the statement without returning from the function.
// `check_function_body` uses the result for the whole body to demand a return value.
bool Checker::check_stmt(Stmt& st, Scope& s) {
    FunctionContext& fc = *s.fn;
    switch (st.kind) {
        case StmtKind::Block: {
            s.levels.emplace_back();
            bool returns = false;
            // One returning child is enough, wherever it stands, but the loop goes on so that the
            // statements after it are checked as well.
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
                Expr probe;
                probe.kind = ExprKind::Binary;
                probe.op = *st.assign_op;
                probe.pos = st.pos;
                // Type the compound operation with borrowed operands.
                probe.lhs.reset(st.lhs.get());
                // Both operands are still owned by the statement while `probe` also holds them.
                // They must be released on the normal path and on the throwing path, or they would
                // be deleted twice.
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
                // Types are interned, so comparing pointers compares types. With an f32 target, `f
                // *= v` for a `vec3<f32>` has the type `vec3<f32>` and is refused here.
                if (probe.type != before)
                    refuse(st.pos, fmt::format("'{}=' would change the type of the target to {}",
                                               op_text(*st.assign_op), type_name(probe.type)));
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
            // Only calls of the module's own functions may stand alone. A constructor or a
            // built-in such as `max(a, b);` does nothing without its result and is refused.
            if (st.lhs->call_kind != CallKind::Function)
                refuse(st.pos, fmt::format("the result of '{}' must be used", st.lhs->name));
            return false;
        }
        case StmtKind::Phony:
            check_expr(*st.rhs, s);
            // There is no target whose type the value could take, so an abstract value gets its
            // default type.
            if (is_abstract(st.rhs->type)) materialize_default(*st.rhs);
            return false;
        case StmtKind::If: {
            check_condition(*st.rhs, s, "if");
            bool then_returns = check_stmt(*st.body[0], s);
            // An `if` without `else` can be passed over, so it does not count as returning. This
            // carries through chains: `if a { return 1; } else if b { return 2; }` gives false,
            // because the inner `if` has no `else`.
            bool else_returns = st.else_branch ? check_stmt(*st.else_branch, s) : false;
            return then_returns && else_returns;
        }
        case StmtKind::For: {
            // The loop has a level of its own for the variable of its initializer: the condition,
            // the update and the body see it, and it is gone after the loop.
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
            // A `for` may run zero times, so a return in its body proves nothing about the code
            // after it. The same goes for `while`, even with a condition that is plainly true.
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
            // The body of a `loop` is entered without a condition and left only by `break` or by
            // leaving the function. Without a `break` of its own, nothing after the loop is
            // reached, so `loop { return 1; }` satisfies the return check.
            return !contains_break(*st.body[0]);
        }
        case StmtKind::Break:
        case StmtKind::Continue:
            if (fc.loop_depth == 0)
                refuse(st.pos,
                       fmt::format("'{}' outside of a loop", st.kind == StmtKind::Break ? "break" : "continue"));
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
                // This is where the returned value meets the declared return type, so `return 1;`
                // in a function returning f32 gives an f32 value.
                materialize(*st.rhs, want);
            }
            return true;
        }
        case StmtKind::Discard:
            // Only the function that holds the statement is marked, with the position of its first
            // `discard`. The result is false, so a function that ends in `discard` still needs a
            // `return` when it has a return type.
            if (!fc.function->uses_discard) {
                fc.function->uses_discard = true;
                fc.function->discard_pos = st.pos;
            }
            return false;
    }
    return false;
}

bool Checker::contains_break(const Stmt& st) {
    if (st.kind == StmtKind::Break) return true;
    // A `break` inside a nested loop leaves that loop and not the one being asked about, so the
    // search stops there.
    if (st.kind == StmtKind::For || st.kind == StmtKind::While || st.kind == StmtKind::Loop) return false;
    for (const auto& c : st.body)
        if (contains_break(*c)) return true;
    if (st.else_branch && contains_break(*st.else_branch)) return true;
    return false;
}

// Types a compound assignment whose operands were already checked, without checking them again. It
// may make the right operand concrete, but leaves the left one alone; the caller compares the
// resulting type with the target's.
void Checker::check_binary_types_only(Expr& e) {
    TypeRef lt = e.lhs->type;
    TypeRef rt = e.rhs->type;
    // An abstract scalar takes the scalar type of the target and not its full type: in `v *= 2`
    // with a `vec3<f32>`, the 2 becomes an f32 and remains a scalar.
    if (is_abstract(rt) && convertible(rt, lt)) materialize(*e.rhs, is_scalar(rt) ? scalar_of(lt) : lt);
    TypeRef a = lt, b = e.rhs->type;
    auto vec_or_scalar = [](TypeRef t) { return is_scalar(t) || t->kind == TypeKind::Vector; };
    if (e.op == Op::Shl || e.op == Op::Shr) {
        if (!vec_or_scalar(a) || !is_integer_scalar(scalar_of(a))) binary_refuse(e, a, b);
        // The shift amount must be u32 with the shape of the left side, so a `vec2<i32>` is
        // shifted by a `vec2<u32>`.
        materialize(*e.rhs, with_scalar(a, u32()));
        e.type = a;
        return;
    }
    if (a->kind == TypeKind::Matrix || b->kind == TypeKind::Matrix) {
        if (e.op == Op::Mul && a->kind == TypeKind::Matrix && (b == a || b == f32()))
            e.type = a;
        else if ((e.op == Op::Add || e.op == Op::Sub) && a == b)
            e.type = a;
        else if (e.op == Op::Mul && a->kind == TypeKind::Vector && b->kind == TypeKind::Matrix && b->n == b->rows &&
                 b->n == a->n)
            e.type = a;
        else
            binary_refuse(e, a, b);
        return;
    }
    // Numeric operands of different scalar types are not converted to each other: an i32 target
    // with an f32 operand is refused.
    if (!vec_or_scalar(a) || !vec_or_scalar(b) || scalar_of(a) != scalar_of(b)) binary_refuse(e, a, b);
    if (a->kind == TypeKind::Vector && b->kind == TypeKind::Vector && a->n != b->n) binary_refuse(e, a, b);
    switch (e.op) {
        case Op::Add:
        case Op::Sub:
        case Op::Mul:
        case Op::Div:
        case Op::Mod:
            if (!is_numeric_scalar(scalar_of(a))) binary_refuse(e, a, b);
            // The vector side decides the result. For a scalar target and a vector operand this
            // gives the vector type, which the caller then refuses as a change of type.
            e.type = a->kind == TypeKind::Vector ? a : b;
            break;
        case Op::And:
        case Op::Or:
        case Op::Xor:
            if (!is_integer_scalar(scalar_of(a)) &&
                !(scalar_of(a)->kind == TypeKind::Bool && is_scalar(a) && e.op != Op::Xor))
                binary_refuse(e, a, b);
            // Bit operations do not spread a scalar over a vector: both sides must have the same
            // type.
            if (a != b) binary_refuse(e, a, b);
            e.type = a;
            break;
        default: binary_refuse(e, a, b);
    }
}

void Checker::check_condition(Expr& e, Scope& s, std::string_view what) {
    check_expr(e, s);
    // Nothing is converted to bool, so `if 1` is refused.
    if (e.type->kind != TypeKind::Bool)
        refuse(e.pos, fmt::format("the condition of '{}' must be bool, not {}", what, type_name(e.type)));
}

void Checker::check_io_type(TypeRef t, const IoAttrs& io, Pos pos, ShaderStageKind stage, bool input,
                            std::string_view what) {
    if (io.builtin != Builtin::None) {
        struct Rule {
            Builtin b;
            ShaderStageKind stage;
            bool input;
            const char* name;
            TypeKind kind;
            std::uint32_t n;
        };
        // Each row allows a builtin in one stage and one direction, so `position` has two rows:
        // vertex output and fragment input. An `n` of 0 means a scalar.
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
            if (r.stage != stage || r.input != input) continue;
            // `t->elem` is read only when the row asks for a vector and the kind already matched.
            // A `vec4<i32>` position passes the kind and size tests and fails on the element type.
            bool ok = t->kind == r.kind && (r.n == 0 || (t->n == r.n && t->elem->kind == TypeKind::F32));
            if (!ok)
                refuse(pos, fmt::format("builtin '{}' must have type {}", r.name,
                                        r.n ? "vec4<f32>" : type_name(t_.scalar(r.kind))));
            return;
        }
        // Reached when the builtin has no row for this stage and direction, such as `frag_depth`
        // on a vertex output.
        refuse(pos, fmt::format("this builtin is not available as a {} {}",
                                stage == ShaderStageKind::Vertex ? "vertex" : "fragment", input ? "input" : "output"));
    }
    if (!io.location) refuse(pos, fmt::format("{} of an entry point needs '@location' or '@builtin'", what));
    bool numeric = (is_scalar(t) || t->kind == TypeKind::Vector) && t->kind != TypeKind::Bool &&
                   scalar_of(t)->kind != TypeKind::Bool;
    if (!numeric) refuse(pos, fmt::format("{} with '@location' cannot have type {}", what, type_name(t)));
    // Valid locations are 0 to 15.
    if (*io.location >= 16) refuse(pos, fmt::format("location {} is beyond the 16 supported", *io.location));
    bool integer = scalar_of(t)->kind != TypeKind::F32;
    // Integers cannot be interpolated, so they need `flat` between the stages, as vertex outputs
    // and fragment inputs. Vertex inputs and fragment outputs are not interpolated and are exempt.
    bool needs_flat =
        integer && !(stage == ShaderStageKind::Vertex && input) && !(stage == ShaderStageKind::Fragment && !input);
    if (needs_flat && !io.flat) refuse(pos, fmt::format("integer {} needs '@interpolate(flat)'", what));
}

// Reads the types of struct members, so the structs must be checked before. Helper functions may
// not carry IO attributes, while entry points must have them on each parameter and on the return
// value, or on the members of a struct used there.
void Checker::check_function_signature(FunctionDecl& f) {
    for (auto& p : f.params) {
        p->type = resolve_type(*p->type_expr);
        // Textures and samplers may be passed to functions; the translation makes a copy
        // of the function for each set of module-scope handles it is called with.
        const bool handle = is_handle(p->type) && f.stage == ShaderStageKind::None;
        if (!constructible(p->type) && !handle)
            refuse(p->pos, fmt::format("parameters of type {} are not supported", type_name(p->type)));
    }
    f.return_type = f.return_type_expr ? resolve_type(*f.return_type_expr) : t_.void_type();
    if (f.return_type_expr && !constructible(f.return_type))
        refuse(f.return_type_expr->pos, fmt::format("functions cannot return {}", type_name(f.return_type)));
    if (f.stage == ShaderStageKind::None) {
        for (auto& p : f.params)
            if (p->io.location || p->io.builtin != Builtin::None)
                refuse(p->pos, "IO attributes are only allowed on entry points");
        if (f.return_io.location || f.return_io.builtin != Builtin::None)
            refuse(f.pos, "IO attributes are only allowed on entry points");
        return;
    }
    // Inputs and outputs are numbered separately, so location 0 may appear once on each side. All
    // parameters share one set, so a plain parameter and a member of a struct parameter cannot
    // both take location 1.
    std::set<std::uint32_t> in_locations, out_locations;
    auto check_side = [&](TypeRef t, const IoAttrs& io, Pos pos, bool input, std::string_view what,
                          std::set<std::uint32_t>& used) {
        // Only a struct without attributes of its own is opened into its members. One with an
        // attribute goes to `check_io_type` as a whole, which refuses it because its type fits no
        // rule.
        if (t->kind == TypeKind::Struct && io.builtin == Builtin::None && !io.location) {
            for (const auto& m : t->decl->members) {
                if (m.type->kind == TypeKind::Struct)
                    refuse(m.pos, "nested structs in entry-point IO are not supported");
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
    for (auto& p : f.params)
        check_side(p->type, p->io, p->pos, true, fmt::format("parameter '{}'", p->name), in_locations);
    if (f.stage == ShaderStageKind::Vertex) {
        if (f.return_type->kind == TypeKind::Void)
            refuse(f.pos, fmt::format("vertex entry point '{}' must return '@builtin(position)'", f.name));
    }
    // `return_type_expr` can be read here because a function without one has the void type. A
    // fragment entry point may return nothing; a vertex one was refused above.
    if (f.return_type->kind != TypeKind::Void)
        check_side(f.return_type, f.return_io, f.return_type_expr->pos, false, "the return value", out_locations);
    if (f.stage == ShaderStageKind::Vertex) {
        // The position may be the return value itself or a member of the returned struct.
        bool has_position = f.return_io.builtin == Builtin::Position;
        if (f.return_type->kind == TypeKind::Struct)
            for (const auto& m : f.return_type->decl->members)
                if (m.io.builtin == Builtin::Position) has_position = true;
        if (!has_position)
            refuse(f.pos, fmt::format("vertex entry point '{}' must return '@builtin(position)'", f.name));
    }
}

// The name counts start afresh for each function, so the GLSL names of locals are unique within a
// function and not across the module.
void Checker::check_function_body(FunctionDecl& f) {
    std::unordered_map<std::string, int> counts;
    Scope s;
    FunctionContext ctx;
    ctx.function = &f;
    s.fn = &ctx;
    s.name_counts = &counts;
    s.levels.emplace_back();
    for (auto& p : f.params) declare_local(s, *p);
    bool returns = check_stmt(*f.body, s);
    if (f.return_type->kind != TypeKind::Void && !returns)
        refuse(f.pos, fmt::format("function '{}' must return a value on every path", f.name));
    f.checked = true;
}

void Checker::order_functions() {
    // `seen` is shared by all the walks, so each function is listed once, whether or not anything
    // calls it. If `main` calls `shade` and `shade` calls `noise`, the order is `noise`, `shade`,
    // `main`, which suits GLSL, where a function must be declared before it is called.
    std::set<const FunctionDecl*> seen;
    for (auto& f : m_.functions) {
        walk_calls(
            f.get(), seen, [&](const FunctionDecl* done) { m_.function_order.push_back(done); },
            [](const FunctionDecl* again) {
                refuse(again->pos, fmt::format("function '{}' calls itself (recursion is not allowed)", again->name));
            });
    }
}

// A refusal leaves through this function as an exception, with `module` only partly filled and
// `folded` not set. The keys of `folded` are pointers to expressions, so the entries are
// meaningful only while the syntax tree lives.
void check_module(ModuleData& module) {
    Checker checker(module);
    checker.run();
    module.folded = checker.take_folded();
}

}  // namespace quillon_wgsl::detail
