// Translation of checked WGSL into GLSL ES 3.00.

#include "quillon_wgsl/glsl.hpp"

#include "ast.hpp"
#include "glsl_helpers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <set>

namespace quillon_wgsl {

namespace {

using namespace detail;

// Writes a GLSL ES 3.00 vertex shader and fragment shader from a checked WGSL module.
// translate_to_glsl finds the entry points, compares the interface between the stages and runs one
// Emitter per stage; both add to the same GlslProgram, so a resource they share is listed once. An
// Emitter writes the function bodies and main before it puts together the declarations that stand
// above them, because writing an expression is what discovers the combined samplers and helpers it
// needs. A refusal raised on the way comes back to the caller as a Diagnostic.
constexpr std::uint32_t NO_SAMPLER = 0xFFFFFFFFu;

std::string scalar_glsl(TypeKind k) {
    switch (k) {
        case TypeKind::F32: return "float";
        case TypeKind::I32: return "int";
        case TypeKind::U32: return "uint";
        case TypeKind::Bool: return "bool";
        default: return "float";
    }
}

std::string glsl_type(TypeRef t, Pos pos) {
    switch (t->kind) {
        case TypeKind::Bool:
        case TypeKind::I32:
        case TypeKind::U32:
        case TypeKind::F32: return scalar_glsl(t->kind);
        case TypeKind::Vector: {
            const char* prefix = t->elem->kind == TypeKind::F32   ? ""
                                 : t->elem->kind == TypeKind::I32 ? "i"
                                 : t->elem->kind == TypeKind::U32 ? "u"
                                                                  : "b";
            return fmt::format("{}vec{}", prefix, t->n);
        }
        case TypeKind::Matrix:
            // WGSL and GLSL both name columns first, so n columns of rows rows keep their order:
            // three columns of two rows become "mat3x2".
            return t->n == t->rows ? fmt::format("mat{}", t->n) : fmt::format("mat{}x{}", t->n, t->rows);
        case TypeKind::Struct: return glsl_name("S", t->decl->name);
        case TypeKind::Array:
            // GLSL ES 3.00 has no arrays of arrays, so a nested array is refused at the position
            // the caller passed in.
            if (t->elem->kind == TypeKind::Array) refuse(pos, "arrays of arrays are not supported");
            return fmt::format("{}[{}]", glsl_type(t->elem, pos), t->n);
        default: refuse(pos, fmt::format("{} has no GLSL form", type_name(t)));
    }
}

/// `T name` or `T name[N]`.
std::string declare(TypeRef t, const std::string& name, Pos pos) {
    if (t->kind == TypeKind::Array) {
        if (t->elem->kind == TypeKind::Array) refuse(pos, "arrays of arrays are not supported");
        return fmt::format("{} {}[{}]", glsl_type(t->elem, pos), name, t->n);
    }
    return fmt::format("{} {}", glsl_type(t, pos), name);
}

// Narrows to float first, so that the shortest text that reads back as the same float is printed.
// NaN and infinity have no GLSL literal and are built from their bit patterns.
std::string print_float(double v) {
    float f = static_cast<float>(v);
    if (std::isnan(f)) return "uintBitsToFloat(0x7fc00000u)";
    if (std::isinf(f)) return f > 0 ? "uintBitsToFloat(0x7f800000u)" : "uintBitsToFloat(0xff800000u)";
    std::string s = fmt::format("{}", f);
    // GLSL ES does not convert int to float implicitly, so 2 must be written "2.0". Text with a
    // point or an exponent, such as "1e+20", is a float literal already.
    if (s.find_first_of(".eE") == std::string::npos) s += ".0";
    return s;
}

std::string print_scalar(TypeKind k, double v) {
    switch (k) {
        case TypeKind::Bool: return v != 0 ? "true" : "false";
        case TypeKind::I32: {
            auto i = static_cast<std::int64_t>(v);
            // A negative literal in GLSL is a minus applied to a positive one, and 2147483648 does
            // not fit an int, so the smallest value is written as a subtraction.
            if (i == std::numeric_limits<std::int32_t>::min()) return "(-2147483647 - 1)";
            return fmt::format("{}", i);
        }
        case TypeKind::U32: return fmt::format("{}u", static_cast<std::uint64_t>(v));
        default: return print_float(v);
    }
}

// Counts the scalars in a flattened value. print_value steps through its array of components with
// this count, so the two must agree on how each type is laid out.
std::uint32_t count_components(TypeRef t) {
    switch (t->kind) {
        case TypeKind::Vector: return t->n;
        case TypeKind::Matrix: return t->n * t->rows;
        case TypeKind::Array: return t->n * count_components(t->elem);
        case TypeKind::Struct: {
            std::uint32_t n = 0;
            for (const auto& m : t->decl->members) n += count_components(m.type);
            return n;
        }
        default: return 1;
    }
}

// c points at the first of count_components(t) scalars, stored flat with no padding. Matrix
// components are passed on in stored order, which a GLSL constructor reads column by column.
std::string print_value(TypeRef t, const double* c, Pos pos) {
    switch (t->kind) {
        case TypeKind::Vector:
        case TypeKind::Matrix: {
            std::string s = glsl_type(t, pos) + "(";
            std::uint32_t n = count_components(t);
            for (std::uint32_t i = 0; i < n; ++i) s += (i ? ", " : "") + print_scalar(t->elem->kind, c[i]);
            return s + ")";
        }
        case TypeKind::Array: {
            std::string s = glsl_type(t, pos) + "(";
            std::uint32_t per = count_components(t->elem);
            // Element i starts at i * per: for an array of three vec2 the elements begin at
            // components 0, 2 and 4.
            for (std::uint32_t i = 0; i < t->n; ++i) s += (i ? ", " : "") + print_value(t->elem, c + i * per, pos);
            return s + ")";
        }
        case TypeKind::Struct: {
            std::string s = glsl_type(t, pos) + "(";
            std::uint32_t at = 0;
            for (std::size_t i = 0; i < t->decl->members.size(); ++i) {
                TypeRef mt = t->decl->members[i].type;
                s += (i ? ", " : "") + print_value(mt, c + at, pos);
                // Members differ in size, so the position is carried along instead of computed
                // from the index.
                at += count_components(mt);
            }
            return s + ")";
        }
        default: return print_scalar(t->kind, c[0]);
    }
}

// Spells the zero out in full, because GLSL does not clear a local variable that has no
// initializer while WGSL does.
std::string zero_value(TypeRef t, Pos pos) {
    std::vector<double> zeros(count_components(t), 0.0);
    return print_value(t, zeros.data(), pos);
}

// Writes the source of one stage and is meant for a single run, since its fields gather state as
// text is written. It keeps references to the module, entry point and program, which must outlive
// it.
class Emitter {
public:
    Emitter(const ModuleData& m, const FunctionDecl& entry, GlslProgram& program)
        : m_(m), entry_(entry), program_(program) {}

    // Works in two halves: first all function text and main are written, which fills samplers_,
    // helpers_, interface_decls_ and uses_base_instance_, and then the output is put together from
    // them. Moving a declaration block ahead of the text that fills it would lose entries.
    std::string run() {
        collect(&entry_);
        // Callers first, so that every set of handles a function is called with is known
        // when its copies are written; then the text in the order callees first.
        std::map<const FunctionDecl*, std::string> texts;
        for (auto it = m_.function_order.rbegin(); it != m_.function_order.rend(); ++it) {
            const FunctionDecl* f = *it;
            if (!reachable_.contains(f)) continue;
            std::string& text = texts[f];
            if (!takes_handles(*f)) {
                text = function(*f, {}, f->glsl_name);
                continue;
            }
            // The list cannot grow during the loop: WGSL forbids recursion, so writing f adds
            // copies only to other functions. The reference stays valid as those are added,
            // because std::map does not move its elements.
            const std::vector<Handles>& copies = copies_[f];
            for (std::size_t k = 0; k < copies.size(); ++k) text += function(*f, copies[k], copy_name(*f, k));
        }
        std::string functions;
        // Joined callees first, since GLSL needs a function declared before it is called.
        for (const FunctionDecl* f : m_.function_order)
            if (reachable_.contains(f)) functions += texts[f];
        // Must run before the output is assembled: main adds the interface declarations and may
        // set uses_base_instance_.
        std::string main_source = main();
        std::string out =
            "#version 300 es\nprecision highp float;\nprecision highp int;\n"
            "precision highp sampler2D;\nprecision highp sampler2DShadow;\n"
            "precision highp isampler2D;\nprecision highp usampler2D;\n";
        // struct_order puts nested structs ahead of the structs that hold them, as GLSL requires.
        // Members get the same "m" names that expr writes for member access.
        for (const StructDecl* s : m_.struct_order) {
            out += fmt::format("struct {} {{\n", glsl_name("S", s->name));
            for (const auto& mbr : s->members)
                out += "    " + declare(mbr.type, glsl_name("m", mbr.name), mbr.pos) + ";\n";
            out += "};\n";
        }
        for (const VarDecl* c : m_.const_order) {
            // An abstract constant has no GLSL type to be declared with; expressions that use it
            // carry its value instead.
            if (is_abstract(c->type)) continue;
            out += fmt::format("const {} = {};\n", declare(c->type, c->glsl_name, c->pos),
                               print_value(c->type, c->value->components.data(), c->pos));
        }
        for (const VarDecl* g : resources_) {
            // Only uniforms are declared here. Textures and samplers reach the output through
            // samplers_, in the pairs the code uses.
            if (g->kind != VarKind::Uniform) continue;
            // The name is made from group and binding, so group 0, binding 1 gives "qb_0_1" in
            // both stages. The block has no instance name, which lets expressions use the variable
            // inside it without a prefix.
            std::string block = fmt::format("qb_{}_{}", g->group, g->binding);
            out += fmt::format("layout(std140) uniform {} {{\n    {};\n}};\n", block,
                               declare(g->type, g->glsl_name, g->pos));
            // The size comes from the layout check_struct computed; a block whose type is not a
            // struct reports 0.
            add_block(GlslUniformBlock{block, g->group, g->binding,
                                       g->type->kind == TypeKind::Struct ? g->type->decl->layout.size : 0});
        }
        for (const auto& s : samplers_) out += fmt::format("uniform {} {};\n", s.second, s.first.name);
        if (uses_base_instance_) {
            out += "uniform uint q_base_instance;\n";
            // Tells the caller that the program has this uniform and needs a value for it.
            program_.uses_base_instance = true;
        }
        // Helpers, interface variables, functions and main come in this order because each may use
        // only names declared above it.
        out += helpers_.text();
        out += interface_decls_;
        out += functions;
        out += main_source;
        return out;
    }

private:
    // The program is shared by both stages, so a block that the other stage has already listed is
    // not added again.
    void add_block(const GlslUniformBlock& b) {
        for (const auto& e : program_.uniform_blocks)
            if (e.block_name == b.block_name) return;
        program_.uniform_blocks.push_back(b);
    }

    // Fills reachable_ with every function the entry point can call and resources_ with the module
    // variables they use. The vector is searched for duplicates rather than replaced by a set of
    // pointers, so the output order follows the walk and not memory addresses.
    void collect(const FunctionDecl* entry) {
        walk_calls(
            entry, reachable_,
            [&](const FunctionDecl* f) {
                for (const VarDecl* g : f->globals_used)
                    if (std::find(resources_.begin(), resources_.end(), g) == resources_.end()) resources_.push_back(g);
            },
            [](const FunctionDecl*) {});
    }

    // ---- functions and statements -----------------------------------------------------

    // ---- texture and sampler parameters ----------------------------------------------
    //
    // GLSL ES combines a texture with its sampler, so a function that takes textures or
    // samplers becomes one copy per set of module-scope handles it is called with: the
    // copy reads them directly and has no such parameters.

    /// The module-scope handles bound to a function's handle parameters, in their order.
    using Handles = std::vector<const VarDecl*>;

    static bool takes_handles(const FunctionDecl& f) {
        for (const auto& p : f.params)
            if (is_handle(p->type)) return true;
        return false;
    }

    /// The module-scope handle that `var` (a handle or a bound parameter) stands for.
    const VarDecl* handle_of(const VarDecl* var) const {
        if (var->kind != VarKind::Param) return var;
        // bound_ covers only the function being written, so this must be called while that
        // function's body is emitted; at() throws for a parameter that was not bound.
        return bound_.at(var);
    }

    // k is the copy's index in copies_, so the first copy gets prefix "f1". Copies are only ever
    // appended, which keeps names already written into callers correct.
    static std::string copy_name(const FunctionDecl& f, std::size_t k) {
        return glsl_name(fmt::format("f{}", k + 1), f.name);
    }

    /// The call of a user function: a copy's name when it takes handles, which it drops.
    std::string user_call(const Expr& e) {
        const FunctionDecl& f = *e.function;
        if (!takes_handles(f)) return fmt::format("{}({})", f.glsl_name, args(e));
        Handles handles;
        std::string values;
        for (std::size_t i = 0; i < e.args.size(); ++i) {
            if (is_handle(f.params[i]->type)) {
                // Resolved through the caller's own bindings, so a handle passed down through
                // several functions still ends at the module-scope variable.
                handles.push_back(handle_of(e.args[i]->var));
                continue;
            }
            values += (values.empty() ? "" : ", ") + expr(*e.args[i]);
        }
        std::vector<Handles>& copies = copies_[&f];
        // The same handles in the same order reuse a copy. If a function is called with textures
        // A, then B, then A again, the list holds two entries and the third call names the first
        // copy.
        auto at = std::find(copies.begin(), copies.end(), handles);
        if (at == copies.end()) at = copies.insert(copies.end(), handles);
        return fmt::format("{}({})", copy_name(f, static_cast<std::size_t>(at - copies.begin())), values);
    }

    // Writes one definition. handles lists the module-scope variables for the handle parameters in
    // parameter order, and is empty when there are none.
    std::string function(const FunctionDecl& f, const Handles& handles, const std::string& name) {
        std::string ret = f.return_type->kind == TypeKind::Void ? "void" : glsl_type(f.return_type, f.pos);
        if (f.return_type->kind == TypeKind::Array) refuse(f.pos, "functions returning arrays are not supported");
        // Bindings of the function or copy written before must go, and the new ones must be in
        // place before the body is written, because combined and user_call look them up.
        bound_.clear();
        std::string s = fmt::format("{} {}(", ret, name);
        std::size_t next_handle = 0;
        bool first = true;
        for (const auto& p : f.params) {
            if (is_handle(p->type)) {
                bound_[p.get()] = handles[next_handle++];
                continue;
            }
            // The separator depends on the first parameter actually written, not on the index,
            // since leading handle parameters are dropped.
            s += (first ? "" : ", ") + declare(p->type, p->glsl_name, p->pos);
            first = false;
        }
        s += ") ";
        s += block(*f.body, 0);
        return s + "\n";
    }

    static std::string indent(int depth) { return std::string(static_cast<std::size_t>(depth) * 4, ' '); }

    // Ends without a line break so that the caller can continue the line, for instance with " else
    // ".
    std::string block(const Stmt& b, int depth) {
        std::string s = "{\n";
        for (const auto& st : b.body) s += statement(*st, depth + 1);
        return s + indent(depth) + "}";
    }

    // Gives a statement without indentation or semicolon, so that statement can end it with one
    // and a for header can hold it as it is. An empty result means there is nothing to write.
    std::string simple(const Stmt& st) {
        switch (st.kind) {
            case StmtKind::Decl: {
                const VarDecl& v = *st.decl;
                // An abstract constant has no GLSL type: each use was written as its value.
                if (v.kind == VarKind::Const && is_abstract(v.type)) return "";
                // WGSL variables without an initializer start at zero; GLSL locals do not, so the
                // zero is written out.
                std::string init = v.init ? expr(*v.init) : zero_value(v.type, v.pos);
                return fmt::format("{} = {}", declare(v.type, v.glsl_name, v.pos), init);
            }
            case StmtKind::Assign: {
                std::string l = expr(*st.lhs);
                if (!st.assign_op) return fmt::format("{} = {}", l, expr(*st.rhs));
                Op op = *st.assign_op;
                // GLSL ES has no % on floats, so the compound form is spelled as a plain
                // assignment from the helper's result.
                if (op == Op::Mod && scalar_of(st.lhs->type)->kind == TypeKind::F32)
                    return fmt::format("{} = {}", l, frem(*st.lhs, *st.rhs, st.lhs->type));
                if (op == Op::Shl || op == Op::Shr)
                    return fmt::format("{} {}= ({})", l, op_text(op), shift_amount(*st.rhs));
                if (scalar_of(st.lhs->type)->kind == TypeKind::Bool)
                    return fmt::format("{0} = ({0} {1} {2})", l, op == Op::And ? "&&" : "||", expr(*st.rhs));
                return fmt::format("{} {}= {}", l, op_text(op), expr(*st.rhs));
            }
            case StmtKind::Increment: return expr(*st.lhs) + "++";
            case StmtKind::Decrement: return expr(*st.lhs) + "--";
            case StmtKind::Call: return expr(*st.lhs);
            case StmtKind::Phony:
                // A texture or sampler has no value of its own in GLSL: `_ = t;` does nothing.
                if (is_handle(st.rhs->type)) return "";
                return expr(*st.rhs);
            default: refuse(st.pos, "unexpected statement");
        }
    }

    std::string statement(const Stmt& st, int depth) {
        std::string in = indent(depth);
        switch (st.kind) {
            case StmtKind::Block: return in + block(st, depth) + "\n";
            case StmtKind::Decl:
            case StmtKind::Assign:
            case StmtKind::Increment:
            case StmtKind::Decrement:
            case StmtKind::Call:
            case StmtKind::Phony: {
                std::string s = simple(st);
                // An empty text must not leave a lone semicolon line behind.
                return s.empty() ? s : in + s + ";\n";
            }
            case StmtKind::If: {
                std::string s = in + fmt::format("if ({}) ", expr(*st.rhs)) + block(*st.body[0], depth);
                const Stmt* e = st.else_branch.get();
                // Follows the else-if chain in a loop rather than by recursion, which keeps all
                // branches at one depth and lets the final else close it.
                while (e) {
                    if (e->kind == StmtKind::If) {
                        s += fmt::format(" else if ({}) ", expr(*e->rhs)) + block(*e->body[0], depth);
                        e = e->else_branch.get();
                    } else {
                        s += " else " + block(*e, depth);
                        e = nullptr;
                    }
                }
                return s + "\n";
            }
            case StmtKind::For: {
                std::string init = st.init ? simple(*st.init) : "";
                std::string cond = st.rhs ? expr(*st.rhs) : "";
                std::string update = st.update ? simple(*st.update) : "";
                return in + fmt::format("for ({}; {}; {}) ", init, cond, update) + block(*st.body[0], depth) + "\n";
            }
            case StmtKind::While:
                return in + fmt::format("while ({}) ", expr(*st.rhs)) + block(*st.body[0], depth) + "\n";
            // WGSL's loop has no condition and ends only by leaving its body, which an empty for
            // header expresses.
            case StmtKind::Loop: return in + "for (;;) " + block(*st.body[0], depth) + "\n";
            case StmtKind::Break: return in + "break;\n";
            case StmtKind::Continue: return in + "continue;\n";
            case StmtKind::Return: return in + (st.rhs ? "return " + expr(*st.rhs) + ";\n" : "return;\n");
            case StmtKind::Discard: return in + "discard;\n";
        }
        return "";
    }

    // ---- expressions ------------------------------------------------------------------

    std::string frem(const Expr& a, const Expr& b, TypeRef result) {
        // Registers the helper for the result type, so that run writes its definition above the
        // functions.
        helpers_.use("frem", result);
        std::string x = expr(a), y = expr(b);
        if (result->kind == TypeKind::Vector) {
            // The helper takes two operands of the result's type, so a scalar beside a vector is
            // widened first: with a vec3 result, x becomes "vec3(x)".
            if (a.type->kind != TypeKind::Vector) x = fmt::format("vec{}({})", result->n, x);
            if (b.type->kind != TypeKind::Vector) y = fmt::format("vec{}({})", result->n, y);
        }
        return fmt::format("q_frem({}, {})", x, y);
    }

    // WGSL takes the shift amount modulo the bit width, while GLSL leaves amounts of 32 or more
    // undefined; masking turns 33 into 1. The text has no outer parentheses, so callers must add
    // them.
    std::string shift_amount(const Expr& b) {
        if (b.type->kind == TypeKind::Vector) return fmt::format("{} & uvec{}(31u)", expr(b), b.type->n);
        return fmt::format("{} & 31u", expr(b));
    }

    std::string expr(const Expr& e) {
        // A folded expression is written as its value and its operands are not visited, so calls
        // and helpers inside it leave no trace in the output.
        if (auto it = m_.folded.find(&e); it != m_.folded.end())
            return print_value(e.type, it->second.components.data(), e.pos);
        switch (e.kind) {
            case ExprKind::Literal: {
                double v = e.literal_kind == TypeKind::Bool ? (e.boolean ? 1 : 0)
                           : (e.literal_kind == TypeKind::AbstractInt || e.literal_kind == TypeKind::I32 ||
                              e.literal_kind == TypeKind::U32)
                               ? static_cast<double>(e.integer)
                               : e.number;
                // Printed by the type the checker settled on, not by how the literal was spelled:
                // a literal 1 whose type is f32 comes out as "1.0".
                return print_scalar(e.type->kind, v);
            }
            case ExprKind::Ident: return e.var->glsl_name;
            case ExprKind::Unary: {
                std::string x = expr(*e.lhs);
                // GLSL's ! takes a single bool, so a vector of bools needs not().
                if (e.op == Op::Not)
                    return e.type->kind == TypeKind::Vector ? fmt::format("not({})", x) : fmt::format("(!{})", x);
                return fmt::format("({}{})", op_text(e.op), x);
            }
            case ExprKind::Binary: return binary(e);
            case ExprKind::Index: return fmt::format("{}[{}]", expr(*e.lhs), expr(*e.rhs));
            case ExprKind::Member: {
                std::string base = expr(*e.lhs);
                // A field index of zero or more marks a struct member; otherwise this is a
                // swizzle.
                if (e.field >= 0) return fmt::format("{}.{}", base, glsl_name("m", e.name));
                std::string sw;
                // Swizzle entries are component indices, so entries 0, 1, 2 give "xyz" however the
                // source spelled them.
                for (auto c : e.swizzle) sw += "xyzw"[c];
                return fmt::format("{}.{}", base, sw);
            }
            case ExprKind::Call: return call(e);
        }
        return "";
    }

    // The operator forms are wrapped in parentheses, so the tree's grouping holds without relying
    // on GLSL's precedence rules.
    std::string binary(const Expr& e) {
        const Expr& a = *e.lhs;
        const Expr& b = *e.rhs;
        bool vector = a.type->kind == TypeKind::Vector || b.type->kind == TypeKind::Vector;
        switch (e.op) {
            case Op::Eq:
            case Op::Ne:
            case Op::Lt:
            case Op::Le:
            case Op::Gt:
            case Op::Ge:
                // On vectors GLSL's == gives one bool and < is not defined, while WGSL compares
                // component by component. These functions return the bool vector that is wanted.
                if (vector) {
                    const char* f = e.op == Op::Eq   ? "equal"
                                    : e.op == Op::Ne ? "notEqual"
                                    : e.op == Op::Lt ? "lessThan"
                                    : e.op == Op::Le ? "lessThanEqual"
                                    : e.op == Op::Gt ? "greaterThan"
                                                     : "greaterThanEqual";
                    return fmt::format("{}({}, {})", f, expr(a), expr(b));
                }
                break;
            case Op::Mod:
                if (scalar_of(e.type)->kind == TypeKind::F32) return frem(a, b, e.type);
                break;
            case Op::Shl:
            case Op::Shr: return fmt::format("({} {} ({}))", expr(a), op_text(e.op), shift_amount(b));
            case Op::And:
            case Op::Or:
                // GLSL's & and | accept only integers, so on bool they become the logical
                // operators.
                if (e.type->kind == TypeKind::Bool)
                    return fmt::format("({} {} {})", expr(a), e.op == Op::And ? "&&" : "||", expr(b));
                break;
            default: break;
        }
        return fmt::format("({} {} {})", expr(a), op_text(e.op), expr(b));
    }

    std::string args(const Expr& e, std::size_t from = 0) {
        std::string s;
        for (std::size_t i = from; i < e.args.size(); ++i) s += (i > from ? ", " : "") + expr(*e.args[i]);
        return s;
    }

    std::string call(const Expr& e) {
        switch (e.call_kind) {
            case CallKind::Construct:
                // A constructor without arguments means the zero value in WGSL, but GLSL has no
                // empty constructor.
                if (e.args.empty()) return zero_value(e.type, e.pos);
                return fmt::format("{}({})", glsl_type(e.type, e.pos), args(e));
            case CallKind::Convert:
                // Converting to the type the argument already has changes nothing, so only the
                // argument is written.
                if (e.args[0]->type == e.type) return expr(*e.args[0]);
                return fmt::format("{}({})", glsl_type(e.type, e.pos), expr(*e.args[0]));
            case CallKind::Bitcast: return bitcast(e);
            case CallKind::Function: return user_call(e);
            case CallKind::Builtin: return builtin(e);
            default: refuse(e.pos, "unresolved call");
        }
    }

    // Crossing between float and integer needs GLSL's bit functions, since a constructor would
    // convert the number: bitcast of 1.0 to u32 is 0x3f800000, not 1. These functions take vectors
    // too.
    std::string bitcast(const Expr& e) {
        TypeKind from = scalar_of(e.args[0]->type)->kind, to = scalar_of(e.type)->kind;
        std::string x = expr(*e.args[0]);
        if (from == to) return x;
        if (from == TypeKind::F32)
            return fmt::format("{}({})", to == TypeKind::U32 ? "floatBitsToUint" : "floatBitsToInt", x);
        if (to == TypeKind::F32)
            return fmt::format("{}({})", from == TypeKind::U32 ? "uintBitsToFloat" : "intBitsToFloat", x);
        // Only int and uint are left here, and a GLSL constructor between the two keeps the bit
        // pattern.
        return fmt::format("{}({})", glsl_type(e.type, e.pos), x);
    }

    /// The combined sampler of a texture and a sampler (or none), declared on first use.
    std::string combined(const Expr& tex, const Expr* smp) {
        const VarDecl* t = handle_of(tex.var);
        const VarDecl* s = smp ? handle_of(smp->var) : nullptr;
        // A shadow sampler is used only when a depth texture meets a comparison sampler. A depth
        // texture read any other way is declared as a sampler2D.
        bool depth = t->type->kind == TypeKind::TextureDepth2d && s && s->type->kind == TypeKind::SamplerComparison;
        GlslCombinedSampler c;
        c.texture_group = t->group;
        c.texture_binding = t->binding;
        // NO_SAMPLER marks a texture read without a sampler, as textureLoad and textureDimensions
        // do.
        c.sampler_group = s ? s->group : NO_SAMPLER;
        c.sampler_binding = s ? s->binding : NO_SAMPLER;
        c.depth = depth;
        // The name identifies the pair: a texture at group 1, binding 0 with a sampler at group 1,
        // binding 2 gives "qs_1_0_1_2", and without a sampler "qs_1_0_n". One texture used with
        // two samplers therefore becomes two uniforms.
        c.name = s ? fmt::format("qs_{}_{}_{}_{}", t->group, t->binding, s->group, s->binding)
                   : fmt::format("qs_{}_{}_n", t->group, t->binding);
        for (const auto& e : samplers_)
            if (e.first.name == c.name) return c.name;
        std::string type = depth ? "sampler2DShadow" : "sampler2D";
        if (t->type->kind == TypeKind::Texture2d && t->type->elem->kind == TypeKind::I32) type = "isampler2D";
        if (t->type->kind == TypeKind::Texture2d && t->type->elem->kind == TypeKind::U32) type = "usampler2D";
        // samplers_ holds what this stage must declare. The program's list spans both stages, so
        // it gets the pair only if the other stage has not added it.
        samplers_.emplace_back(c, type);
        bool known = false;
        for (const auto& e : program_.samplers) known = known || e.name == c.name;
        if (!known) program_.samplers.push_back(c);
        return c.name;
    }

    // Tries the renamed functions first, then those needing other code, the helpers and the
    // texture calls. A name that matches none of them is written unchanged.
    std::string builtin(const Expr& e) {
        const std::string& n = e.name;
        const auto& a = e.args;
        // GLSL ES 3.00 has no fine or coarse derivatives: dFdx, dFdy and fwidth serve.
        static const std::map<std::string, std::string, std::less<>> renamed = {{"atan2", "atan"},
                                                                                {"inverseSqrt", "inversesqrt"},
                                                                                {"round", "roundEven"},
                                                                                {"dpdx", "dFdx"},
                                                                                {"dpdxCoarse", "dFdx"},
                                                                                {"dpdxFine", "dFdx"},
                                                                                {"dpdy", "dFdy"},
                                                                                {"dpdyCoarse", "dFdy"},
                                                                                {"dpdyFine", "dFdy"},
                                                                                {"fwidthCoarse", "fwidth"},
                                                                                {"fwidthFine", "fwidth"},
                                                                                {"faceForward", "faceforward"},
                                                                                {"unpack2x16float", "unpackHalf2x16"},
                                                                                {"pack2x16float", "packHalf2x16"},
                                                                                {"unpack2x16unorm", "unpackUnorm2x16"},
                                                                                {"unpack2x16snorm", "unpackSnorm2x16"},
                                                                                {"pack2x16unorm", "packUnorm2x16"},
                                                                                {"pack2x16snorm", "packSnorm2x16"}};
        // These differ in name but not in argument order. round maps to roundEven because WGSL
        // sends ties to the even number (2.5 gives 2), while GLSL's round leaves ties to the
        // implementation.
        if (auto it = renamed.find(n); it != renamed.end()) return fmt::format("{}({})", it->second, args(e));
        if (n == "saturate") return fmt::format("clamp({}, 0.0, 1.0)", expr(*a[0]));
        // GLSL ES 3.00 has no fma, so it is written as a product and a sum.
        if (n == "fma") return fmt::format("({} * {} + {})", expr(*a[0]), expr(*a[1]), expr(*a[2]));
        // GLSL's abs has no unsigned form, and an unsigned value is its own absolute value.
        if (n == "abs" && scalar_of(e.type)->kind == TypeKind::U32) return expr(*a[0]);
        if (n == "dot" && scalar_of(e.type)->kind != TypeKind::F32)
            refuse(e.pos, "'dot' on integer vectors is not supported by the GLSL translation");
        // On a single bool both functions return their argument, while GLSL's versions take only
        // vectors.
        if ((n == "all" || n == "any") && a[0]->type->kind == TypeKind::Bool) return expr(*a[0]);
        // WGSL's order is false value, true value, condition. mix takes them in that same order,
        // but the ?: form has to put the true value first.
        if (n == "select") {
            if (a[2]->type->kind == TypeKind::Vector)
                return fmt::format("mix({}, {}, {})", expr(*a[0]), expr(*a[1]), expr(*a[2]));
            return fmt::format("({} ? {} : {})", expr(*a[2]), expr(*a[1]), expr(*a[0]));
        }
        // use records that this helper is needed for the argument's type and returns the name to
        // call.
        if (GlslHelpers::covers(n)) return fmt::format("{}({})", helpers_.use(n, a[0]->type), args(e));
        if (n == "textureSample" || n == "textureSampleLevel" || n == "textureSampleBias" || n == "textureSampleGrad") {
            std::string c = combined(*a[0], a[1].get());
            // The parameter's own type is enough here, so the bound handle need not be looked up.
            bool depth = a[0]->var->type->kind == TypeKind::TextureDepth2d;
            std::string call;
            if (n == "textureSample")
                call = fmt::format("texture({}, {})", c, expr(*a[2]));
            else if (n == "textureSampleLevel")
                call = fmt::format("textureLod({}, {}, float({}))", c, expr(*a[2]), expr(*a[3]));
            else if (n == "textureSampleBias")
                call = fmt::format("texture({}, {}, {})", c, expr(*a[2]), expr(*a[3]));
            else
                call = fmt::format("textureGrad({}, {}, {}, {})", c, expr(*a[2]), expr(*a[3]), expr(*a[4]));
            // A sampler2D read gives four components, while WGSL's depth sampling returns a single
            // f32.
            return depth ? call + ".r" : call;
        }
        // A shadow lookup takes the reference depth as the third coordinate and returns the
        // comparison result as one float.
        if (n == "textureSampleCompare")
            return fmt::format("texture({}, vec3({}, {}))", combined(*a[0], a[1].get()), expr(*a[2]), expr(*a[3]));
        // This variant reads mip level 0 by definition, so the level is fixed at 0.0.
        if (n == "textureSampleCompareLevel")
            return fmt::format("textureLod({}, vec3({}, {}), 0.0)", combined(*a[0], a[1].get()), expr(*a[2]),
                               expr(*a[3]));
        // textureSize returns signed integers and needs a level, so the result is converted to
        // unsigned and a missing level becomes 0.
        if (n == "textureDimensions")
            return fmt::format("uvec2(textureSize({}, {}))", combined(*a[0], nullptr),
                               a.size() > 1 ? fmt::format("int({})", expr(*a[1])) : "0");
        // texelFetch accepts only signed coordinates and level, while WGSL allows unsigned ones,
        // hence the conversions.
        if (n == "textureLoad")
            return fmt::format("texelFetch({}, ivec2({}), int({}))", combined(*a[0], nullptr), expr(*a[1]),
                               expr(*a[2]));
        return fmt::format("{}({})", n, args(e));
    }

    // ---- the entry point's main --------------------------------------------------------

    std::string builtin_input(Builtin b) {
        switch (b) {
            case Builtin::VertexIndex: return "uint(gl_VertexID)";
            // gl_InstanceID restarts at 0 in every draw, while WGSL's index includes the first
            // instance: with a base of 10, the third instance must read 12. The flag makes run
            // declare the uniform.
            case Builtin::InstanceIndex: uses_base_instance_ = true; return "(uint(gl_InstanceID) + q_base_instance)";
            case Builtin::Position: return "gl_FragCoord";
            case Builtin::FrontFacing: return "gl_FrontFacing";
            default: return "";
        }
    }

    // Used for vertex outputs and fragment inputs alike, so both sides get matching qualifiers.
    // GLSL does not interpolate integers, so they must be flat even without the attribute, and
    // flat wins over centroid.
    std::string qualifiers(const IoAttrs& io, TypeRef t) {
        bool integer = scalar_of(t)->kind != TypeKind::F32;
        if (io.flat || integer) return "flat ";
        if (io.centroid) return "centroid ";
        return "";
    }

    // Returns the expression that reads one input, adding its declaration to interface_decls_ when
    // it is not a builtin. Such an input must have a location, which is dereferenced without a
    // test.
    std::string input_value(TypeRef t, const IoAttrs& io, Pos pos) {
        if (io.builtin != Builtin::None) return builtin_input(io.builtin);
        bool vertex = entry_.stage == ShaderStageKind::Vertex;
        // Vertex attributes are "qi_" plus the location. Values between the stages are "qv_" plus
        // the location on both sides, because GLSL ES 3.00 allows no layout location there and
        // links them by name.
        std::string name = fmt::format("{}{}", vertex ? "qi_" : "qv_", *io.location);
        if (vertex)
            interface_decls_ += fmt::format("layout(location = {}) in {};\n", *io.location, declare(t, name, pos));
        else
            interface_decls_ += fmt::format("{}in {};\n", qualifiers(io, t), declare(t, name, pos));
        return name;
    }

    // Appends the assignment for one output to body and declares its variable. Location 2 becomes
    // "qv_2" in the vertex stage, the name input_value reads in the fragment stage, and "qo_2" for
    // a fragment output.
    void output_assign(TypeRef t, const IoAttrs& io, const std::string& value, std::string& body, Pos pos) {
        bool vertex = entry_.stage == ShaderStageKind::Vertex;
        if (io.builtin == Builtin::Position) {
            if (io.invariant) interface_decls_ += "invariant gl_Position;\n";
            body += fmt::format("    gl_Position = {};\n", value);
        } else if (io.builtin == Builtin::FragDepth) {
            body += fmt::format("    gl_FragDepth = {};\n", value);
        } else if (io.location) {
            std::string name = fmt::format("{}{}", vertex ? "qv_" : "qo_", *io.location);
            if (vertex)
                interface_decls_ += fmt::format("{}out {};\n", qualifiers(io, t), declare(t, name, pos));
            else
                interface_decls_ += fmt::format("layout(location = {}) out {};\n", *io.location, declare(t, name, pos));
            body += fmt::format("    {} = {};\n", name, value);
        }
    }

    // The entry point is written as an ordinary function, and this main wraps it: it gathers the
    // inputs as arguments, calls it once and hands the result to the outputs.
    std::string main() {
        std::string body;
        std::vector<std::string> call_args;
        for (const auto& p : entry_.params) {
            // A struct parameter without its own builtin or location carries these on its members.
            // It is rebuilt with a constructor, so the inputs must follow member order.
            if (p->type->kind == TypeKind::Struct && p->io.builtin == Builtin::None && !p->io.location) {
                std::string s = glsl_type(p->type, p->pos) + "(";
                const auto& members = p->type->decl->members;
                for (std::size_t i = 0; i < members.size(); ++i)
                    s += (i ? ", " : "") + input_value(members[i].type, members[i].io, members[i].pos);
                call_args.push_back(s + ")");
            } else {
                call_args.push_back(input_value(p->type, p->io, p->pos));
            }
        }
        std::string call = entry_.glsl_name + "(";
        for (std::size_t i = 0; i < call_args.size(); ++i) call += (i ? ", " : "") + call_args[i];
        call += ")";
        TypeRef rt = entry_.return_type;
        if (rt->kind == TypeKind::Void) {
            body += "    " + call + ";\n";
        } else {
            // The result is stored first, so that several outputs can be read from it without
            // calling the entry point again.
            body += fmt::format("    {} q_result = {};\n", glsl_type(rt, entry_.pos), call);
            if (rt->kind == TypeKind::Struct && entry_.return_io.builtin == Builtin::None &&
                !entry_.return_io.location) {
                for (const auto& m : rt->decl->members)
                    output_assign(m.type, m.io, "q_result." + glsl_name("m", m.name), body, m.pos);
            } else {
                output_assign(rt, entry_.return_io, "q_result", body, entry_.pos);
            }
        }
        return "void main() {\n" + body + "}\n";
    }

    const ModuleData& m_;
    const FunctionDecl& entry_;
    GlslProgram& program_;
    std::set<const FunctionDecl*> reachable_;
    // A copy's index in the vector is part of its name, so entries must not be removed or
    // reordered.
    std::map<const FunctionDecl*, std::vector<Handles>> copies_;
    std::map<const VarDecl*, const VarDecl*> bound_;  // handle parameters of the function being written
    std::vector<const VarDecl*> resources_;
    // Each combined sampler used in this stage, with the GLSL sampler type it is declared as.
    std::vector<std::pair<GlslCombinedSampler, std::string>> samplers_;
    std::string interface_decls_;
    bool uses_base_instance_ = false;
    GlslHelpers helpers_;
};

// The first function with the name decides: if its stage is wrong, that is refused at its
// position. When no function matches there is no place in the source to point at, so 1:1 is used.
const FunctionDecl* find_entry(const ModuleData& m, std::string_view name, ShaderStageKind stage) {
    for (const auto& f : m.functions) {
        if (f->name != name) continue;
        if (f->stage != stage)
            refuse(f->pos, fmt::format("'{}' is not a {} entry point", name,
                                       stage == ShaderStageKind::Vertex ? "vertex" : "fragment"));
        return f.get();
    }
    refuse(Pos{1, 1}, fmt::format("the module has no {} entry point named '{}'",
                                  stage == ShaderStageKind::Vertex ? "vertex" : "fragment", name));
}

}  // namespace

// Returns both sources together with the uniform blocks and samplers they use. On a refusal the
// partly filled program is dropped and only the diagnostic is returned.
quillon::Expected<GlslProgram, Diagnostic> translate_to_glsl(const Module& module, std::string_view vertex_entry,
                                                             std::optional<std::string_view> fragment_entry) {
    const ModuleData& m = module.data();
    GlslProgram program;
    try {
        const FunctionDecl* vs = find_entry(m, vertex_entry, ShaderStageKind::Vertex);
        const FunctionDecl* fs = fragment_entry ? find_entry(m, *fragment_entry, ShaderStageKind::Fragment) : nullptr;
        if (fs) {
            const EntryPoint* vo = module.find_entry_point(vertex_entry);
            const EntryPoint* fi = module.find_entry_point(*fragment_entry);
            // Checks every fragment input against the vertex outputs here, so a mismatch gets a
            // source position instead of failing when the GL program is linked. Vertex outputs
            // that the fragment stage does not read are accepted.
            for (const EntryIo& in : fi->inputs) {
                const EntryIo* match = nullptr;
                for (const EntryIo& out : vo->outputs)
                    if (out.location == in.location) match = &out;
                if (!match)
                    refuse(fs->pos, fmt::format("fragment input at location {} has no vertex output", in.location));
                if (!(match->type == in.type))
                    refuse(fs->pos, fmt::format("location {} is {} in the vertex stage but {} in the fragment stage",
                                                in.location, io_type_name(match->type), io_type_name(in.type)));
                if (match->flat != in.flat || match->centroid != in.centroid)
                    refuse(fs->pos,
                           fmt::format("location {} is interpolated differently in the two stages", in.location));
            }
        }
        program.vertex_source = Emitter(m, *vs, program).run();
        if (fs) {
            program.fragment_source = Emitter(m, *fs, program).run();
        } else {
            // An OpenGL ES program needs a fragment shader to link, so a vertex-only pipeline gets
            // an empty one.
            program.fragment_source = "#version 300 es\nprecision highp float;\nvoid main() {}\n";
        }
    } catch (const Refusal& r) {
        return quillon::unexpected(Diagnostic{r.pos.line, r.pos.column, r.message});
    }
    return program;
}

}  // namespace quillon_wgsl
