// Module: the public face of the WGSL front end.

#include "quillon_wgsl/module.hpp"

#include "ast.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>

namespace quillon_wgsl {

// Thin layer over the parser and the checker: it runs both on a source text and then answers
// queries from the resulting ModuleData, which a Module holds through its `data_` pointer.
// Refusals thrown in either step become a Diagnostic, printed as `line:column: message`, such as
// `3:7: …`. The lookups read the stored lists and change nothing.
std::string Diagnostic::to_string() const { return fmt::format("{}:{}: {}", line, column, message); }

std::string io_type_name(IoType type) {
    const char* s = type.scalar == ScalarKind::F32   ? "f32"
                    : type.scalar == ScalarKind::I32 ? "i32"
                    : type.scalar == ScalarKind::U32 ? "u32"
                                                     : "bool";
    if (type.components == 1) return s;
    return fmt::format("vec{}<{}>", type.components, s);
}

quillon::Expected<Module, Diagnostic> Module::parse(std::string_view source) {
    auto data = std::make_shared<detail::ModuleData>();
    try {
        // The order matters: parse_module fills in the declarations that check_module then works
        // on.
        detail::parse_module(source, *data);
        detail::check_module(*data);
    } catch (const detail::Refusal& r) {
        // On a refusal `data` is dropped, so a half-filled module does not reach the caller.
        return quillon::unexpected(Diagnostic{r.pos.line, r.pos.column, r.message});
    }
    Module m;
    m.data_ = std::move(data);
    return m;
}

const std::vector<EntryPoint>& Module::entry_points() const { return data_->entry_points; }

const EntryPoint* Module::find_entry_point(std::string_view name) const {
    for (const auto& e : data_->entry_points)
        if (e.name == name) return &e;
    // An unknown name gives null; a found entry is a pointer into the module's own data.
    return nullptr;
}

const std::vector<ResourceBinding>& Module::bindings() const { return data_->bindings; }

std::vector<ResourceBinding> Module::bindings_used_by(std::string_view entry_point) const {
    // The walk's two callbacks are empty because just the collected set of functions is used.
    std::set<const detail::FunctionDecl*> calls;
    for (const auto& f : data_->functions)
        if (f->name == entry_point && f->stage != detail::ShaderStageKind::None)
            detail::walk_calls(
                f.get(), calls, [](const detail::FunctionDecl*) {}, [](const detail::FunctionDecl*) {});
    std::set<std::string> names;
    for (const auto* f : calls)
        for (const auto* g : f->globals_used) names.insert(g->name);
    std::vector<ResourceBinding> out;
    // Filtering the binding list keeps its order and lists a binding once, however many functions
    // use it. An unknown entry point gives an empty list.
    for (const auto& b : data_->bindings)
        if (names.contains(b.name)) out.push_back(b);
    return out;
}

}  // namespace quillon_wgsl
