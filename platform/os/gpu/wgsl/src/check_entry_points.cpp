// The WGSL checker's module-scope variables, entry points (their inputs and outputs) and
// resource bindings, and the folded values handed to the translators.

#include "check.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

namespace quillon_wgsl::detail {

// Resolves the types of module-scope variables, then turns the checked module into entry point
// records, a sorted binding list and a table of folded values. A global is settled the first time
// it is needed: its type doubles as the done mark, and constants recurse through check_expr into
// the constants they name, so const_order lists dependencies first. Entry points and bindings read
// what that work and the checking of function bodies left behind (global types, globals_used,
// callees), so they must be built afterwards.
void Checker::check_global(VarDecl& g) {
    if (g.type) return;
    if (g.kind == VarKind::GlobalConst) {
        // The type is still null while the initializer is being checked, so a cycle such as a = b,
        // b = a comes back here and would recurse without end but for this set.
        if (checking_globals_.contains(&g)) refuse(g.pos, fmt::format("constant '{}' refers to itself", g.name));
        checking_globals_.insert(&g);
        // An empty scope hides locals and has no function, so nothing used here is recorded in a
        // globals_used list.
        Scope empty;
        check_expr(*g.init, empty);
        if (!g.init->constant || !value_of(*g.init))
            refuse(g.init->pos, fmt::format("the initializer of constant '{}' is not a constant expression", g.name));
        // Without a written type the constant may stay abstract, and each use can then pick its
        // own concrete type.
        TypeRef type = g.init->type;
        if (g.type_expr) {
            type = resolve_type(*g.type_expr);
            materialize(*g.init, type);
        }
        g.type = type;
        // Read after materialize, so the stored value is already converted to the declared type.
        g.value = *value_of(*g.init);
        checking_globals_.erase(&g);
        m_.const_order.push_back(&g);
        return;
    }
    g.type = resolve_type(*g.type_expr);
    if (g.kind == VarKind::Uniform) {
        if (!is_host_shareable(g.type) || !constructible(g.type))
            refuse(g.pos, fmt::format("uniform variable '{}' cannot have type {}", g.name, type_name(g.type)));
        check_uniform_layout(g.type, g.pos);
    } else {
        switch (g.type->kind) {
            case TypeKind::Texture2d:
            case TypeKind::TextureDepth2d:
            case TypeKind::Sampler:
            case TypeKind::SamplerComparison: break;
            default:
                refuse(g.pos,
                       fmt::format("module-scope variable '{}' of type {} needs an address space ('var<uniform>')",
                                   g.name, type_name(g.type)));
        }
    }
}

// Flattens a struct that has no attributes of its own into its members, recursively, and appends
// one entry for each value with a location. Built-in values have none and are left out.
void Checker::collect_io(TypeRef t, const IoAttrs& io, std::vector<EntryIo>& out) {
    if (t->kind == TypeKind::Struct && !io.location && io.builtin == Builtin::None) {
        for (const auto& m : t->decl->members) collect_io(m.type, m.io, out);
        return;
    }
    if (!io.location) return;
    EntryIo e;
    e.location = *io.location;
    TypeRef sc = scalar_of(t);
    // Scalars other than f32 and i32 are recorded as u32.
    e.type.scalar = sc->kind == TypeKind::F32   ? ScalarKind::F32
                    : sc->kind == TypeKind::I32 ? ScalarKind::I32
                                                : ScalarKind::U32;
    e.type.components = t->kind == TypeKind::Vector ? t->n : 1;
    e.flat = io.flat;
    e.centroid = io.centroid;
    out.push_back(e);
}

// Looks at the value itself and then one struct level down, unlike collect_io, which descends
// through nested structs.
bool Checker::has_builtin(TypeRef t, const IoAttrs& io, Builtin b) {
    if (io.builtin == b) return true;
    if (t->kind == TypeKind::Struct && io.builtin == Builtin::None && !io.location)
        for (const auto& m : t->decl->members)
            if (m.io.builtin == b) return true;
    return false;
}

void Checker::build_entry_point(FunctionDecl& f) {
    EntryPoint ep;
    ep.name = f.name;
    ep.stage = f.stage == ShaderStageKind::Vertex ? Stage::Vertex : Stage::Fragment;
    for (auto& p : f.params) collect_io(p->type, p->io, ep.inputs);
    if (f.return_type->kind != TypeKind::Void) collect_io(f.return_type, f.return_io, ep.outputs);
    auto by_location = [](const EntryIo& a, const EntryIo& b) { return a.location < b.location; };
    std::sort(ep.inputs.begin(), ep.inputs.end(), by_location);
    std::sort(ep.outputs.begin(), ep.outputs.end(), by_location);
    ep.writes_position = has_builtin(f.return_type, f.return_io, Builtin::Position);
    ep.writes_frag_depth = has_builtin(f.return_type, f.return_io, Builtin::FragDepth);
    std::set<const FunctionDecl*> calls;
    walk_calls(
        &f, calls, [](const FunctionDecl*) {}, [](const FunctionDecl*) {});
    // Slots are compared per entry point, so two variables may share a group and binding as long
    // as no single entry point reaches both. Meeting the same variable again through another
    // function is no conflict.
    std::map<std::pair<std::uint32_t, std::uint32_t>, const VarDecl*> slots;
    for (const FunctionDecl* c : calls) {
        for (const VarDecl* g : c->globals_used) {
            auto [it, fresh] = slots.emplace(std::make_pair(g->group, g->binding), g);
            if (!fresh && it->second != g)
                refuse(g->pos, fmt::format("'{}' and '{}' share @group({}) @binding({}) in entry point '{}'",
                                           it->second->name, g->name, g->group, g->binding, f.name));
        }
    }
    // The flags sit on the function that contains the construct, so a helper is refused only when
    // a vertex entry point reaches it.
    if (ep.stage == Stage::Vertex) {
        for (const FunctionDecl* c : calls) {
            if (c->uses_derivatives_or_implicit_sampling)
                refuse(c->implicit_sampling_pos,
                       fmt::format(
                           "this built-in is only available in fragment shaders (reached from vertex entry point '{}')",
                           f.name));
            if (c->uses_discard)
                refuse(
                    c->discard_pos,
                    fmt::format("'discard' is only allowed in fragment shaders (reached from vertex entry point '{}')",
                                f.name));
        }
    }
    m_.entry_points.push_back(std::move(ep));
}

// Lists each resource variable whether or not an entry point uses it. The variables must have been
// through check_global, since the type is dereferenced here.
void Checker::build_bindings() {
    for (auto& g : m_.globals) {
        if (g->kind == VarKind::GlobalConst) continue;
        ResourceBinding b;
        b.group = g->group;
        b.binding = g->binding;
        b.name = g->name;
        switch (g->type->kind) {
            case TypeKind::Texture2d:
                b.kind = ResourceKind::Texture2d;
                b.sampled_type = g->type->elem->kind == TypeKind::F32   ? ScalarKind::F32
                                 : g->type->elem->kind == TypeKind::I32 ? ScalarKind::I32
                                                                        : ScalarKind::U32;
                break;
            case TypeKind::TextureDepth2d: b.kind = ResourceKind::TextureDepth2d; break;
            case TypeKind::Sampler: b.kind = ResourceKind::Sampler; break;
            case TypeKind::SamplerComparison: b.kind = ResourceKind::ComparisonSampler; break;
            default:
                b.kind = ResourceKind::UniformBuffer;
                b.uniform_size = layout_of(g->type, g->pos).size;
                break;
        }
        m_.bindings.push_back(b);
    }
    std::sort(m_.bindings.begin(), m_.bindings.end(), [](const ResourceBinding& a, const ResourceBinding& b) {
        return a.group != b.group ? a.group < b.group : a.binding < b.binding;
    });
}

// Copies out the values whose folded_ flag is true and leaves values_ intact. The keys point into
// the syntax tree, which must outlive the result.
std::unordered_map<const Expr*, ConstValue> Checker::take_folded() {
    std::unordered_map<const Expr*, ConstValue> out;
    for (auto& [e, v] : values_) {
        auto f = folded_.find(e);
        if (f != folded_.end() && f->second) out.emplace(e, v);
    }
    return out;
}

}  // namespace quillon_wgsl::detail
