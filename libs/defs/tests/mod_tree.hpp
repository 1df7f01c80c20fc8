#pragma once
// Small temporary mod trees for the database tests: files written below a temporary
// directory and read back through a directory source, a registry holding two small test
// component types beside the real definition types, and the texts of diagnostic lists.

#include "def_fixture.hpp"
#include "quillon_defs/data.hpp"
#include "quillon_defs/database.hpp"
#include "quillon_defs/expression.hpp"
#include "quillon_defs/registry.hpp"
#include "quillon_defs/scene.hpp"
#include "quillon_defs/values/curve.hpp"

#include <quillon_ron/schema.hpp>
#include <quillon_vfs/dir_source.hpp>

#include "quillon_test/temp_tree.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quillon_defs::diagnostic {
inline void PrintTo(const SourceLocation& l, std::ostream* os) {
    *os << "[mod " << l.mod << "] " << l.file << ":" << l.line << ":" << l.column << " (" << l.path << ")";
}
}  // namespace quillon_defs::diagnostic

namespace quillon_defs::testing {

/// A number component: `Size(value: 2)`, the name optional.
struct Size {
    static constexpr std::string_view type_path = "quillon_defs::testing::Size";
    int value = 0;
    friend bool operator==(const Size&, const Size&) = default;
};
constexpr auto ron_schema(quillon_ron::Tag<Size>) {
    using namespace quillon_ron;
    return record<Size>("Size", field<&Size::value>("value"));
}

/// A component with a reference to another definition: `Link(to: "mod:name")`.
struct Link {
    static constexpr std::string_view type_path = "quillon_defs::testing::Link";
    DefRef to;
};
constexpr auto ron_schema(quillon_ron::Tag<Link>) {
    using namespace quillon_ron;
    return record<Link>("Link", field<&Link::to>("to"));
}

}  // namespace quillon_defs::testing

template <>
struct quillon_defs::registry::DefFactory<quillon_defs::testing::Size> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext&) {
        auto value = read_component_text<quillon_defs::testing::Size>(entry);
        if (!value) return quillon::unexpected(std::move(value).error());
        if (value->value < 0) {
            return quillon::unexpected(
                report_ref_error(entry, RefError::with_message("value", "size must not be negative")));
        }
        return BuiltComponent(std::move(value).value());
    }
};

template <>
struct quillon_defs::registry::DefFactory<quillon_defs::testing::Link> {
    // The target is resolved by the graph "links", not here.
    static FactoryResult build(const ComponentEntry& entry, const RefContext&) {
        auto value = read_component_text<quillon_defs::testing::Link>(entry);
        if (!value) return quillon::unexpected(std::move(value).error());
        return BuiltComponent(std::move(value).value());
    }
};

namespace quillon_defs::testing {

using database::DefDatabase;
using database::ModFolder;

/// The registry of the tests: "Size", "Link" (with the graph "links" over its target),
/// "CurveDef", "FormulaDef" (with the graph "formulas"), "WeightedTableDef", "SceneDef".
inline registry::ComponentRegistry test_registry(bool formula_graph = true) {
    registry::ComponentRegistry registry;
    const auto check = [](const quillon::Expected<void, std::string>& done) {
        if (!done) ADD_FAILURE() << done.error();
    };
    check(registry::register_def_type<Size>(registry, "Size"));
    check(registry::register_def_type<Link>(registry, "Link"));
    check(registry::declare_graph<Link>(registry, "links", [](const Link& link) {
        return std::vector<registry::GraphEdge>{{link.to.id, "to"}};
    }));
    check(registry::register_def_type<values::CurveDef>(registry, "CurveDef"));
    check(registry::register_def_type<expression::FormulaDef>(registry, "FormulaDef"));
    if (formula_graph)
        check(registry::declare_graph<expression::FormulaDef>(registry, "formulas", expression::formula_graph_edges));
    check(registry::register_def_type<data::WeightedTableDef>(registry, "WeightedTableDef"));
    check(registry::register_def_type<scene::SceneDef>(registry, "SceneDef"));
    return registry;
}

/// The text forms of a list of diagnostics, one per element.
inline std::vector<std::string> texts(const std::vector<diagnostic::Diagnostic>& diagnostics) {
    std::vector<std::string> out;
    for (const diagnostic::Diagnostic& d : diagnostics) out.push_back(d.to_string());
    return out;
}

/// A temporary mod tree read through a directory source.
class ModTree {
public:
    ModTree() : source_(quillon_vfs::DirSource::create(dir_.path()).value()) {}

    /// Writes `text` to the file `path` of the tree.
    ModTree& write(std::string_view path, std::string_view text) {
        dir_.write(path, text);
        return *this;
    }

    const quillon_vfs::AssetSource& source() const { return *source_; }

    /// Builds with the given folders and the test registry.
    quillon::Expected<DefDatabase, std::vector<diagnostic::Diagnostic>> build(
        const std::vector<ModFolder>& defs, const std::vector<ModFolder>& patches = {},
        registry::ComponentRegistry registry = test_registry()) const {
        return database::build_def_database(*source_, defs, patches, std::move(registry));
    }

    /// Builds and expects success.
    DefDatabase build_ok(const std::vector<ModFolder>& defs, const std::vector<ModFolder>& patches = {},
                         registry::ComponentRegistry registry = test_registry()) const {
        auto built = build(defs, patches, std::move(registry));
        if (!built) {
            for (const std::string& text : texts(built.error())) ADD_FAILURE() << text;
            return DefDatabase{};
        }
        return std::move(built).value();
    }

    /// Builds and returns the diagnostics' text forms (none when the build succeeds).
    std::vector<std::string> build_errors(const std::vector<ModFolder>& defs,
                                          const std::vector<ModFolder>& patches = {},
                                          registry::ComponentRegistry registry = test_registry()) const {
        auto built = build(defs, patches, std::move(registry));
        if (built) return {};
        return texts(built.error());
    }

private:
    quillon_test::TempDir dir_;
    std::shared_ptr<quillon_vfs::DirSource> source_;
};

/// The location of a hand-made loaded definition `mod:name`: file "defs/{name}.ron", 1:5.
inline diagnostic::SourceLocation loaded_location(const std::string& id) {
    const std::size_t colon = id.find(':');
    return diagnostic::SourceLocation{id.substr(0, colon), "defs/" + id.substr(colon + 1) + ".ron", "id", 1, 5};
}

/// A hand-made loaded definition with components (name, text) and an optional parent.
inline database::LoadedDef loaded_def(std::string id, std::optional<std::string> parent,
                                      std::vector<std::pair<std::string, std::string>> components = {}) {
    database::LoadedDef loaded;
    loaded.location = loaded_location(id);
    loaded.parent_location = loaded.location.with_path("parent");
    loaded.parent = std::move(parent);
    const std::string mod = id.substr(0, id.find(':'));
    for (auto& [name, text] : components) loaded.components.emplace(name, entry_of(name, text, mod));
    loaded.id = std::move(id);
    return loaded;
}

/// Loaded definitions by id.
inline database::LoadedDefs loaded_defs(std::vector<database::LoadedDef> list) {
    database::LoadedDefs loaded;
    for (database::LoadedDef& def : list) {
        std::string id = def.id;
        loaded.emplace(std::move(id), std::move(def));
    }
    return loaded;
}

/// The definition folder of mod `mod` in the usual layout: "{mod}/defs".
inline ModFolder defs_of(std::string mod) { return ModFolder{mod, mod + "/defs"}; }
/// The patch folder of mod `mod`: "{mod}/patches".
inline ModFolder patches_of(std::string mod) { return ModFolder{mod, mod + "/patches"}; }

}  // namespace quillon_defs::testing
