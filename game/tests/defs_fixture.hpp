#pragma once
// Small definition databases for the demo's tests: definition files held in memory under
// the one mod "core", read with a registry of the demo's types beside the formula,
// curve and weighted-table types, and the texts of diagnostics.

#include "quillon_demo/def_components.hpp"

#include <quillon_defs/data.hpp>
#include <quillon_defs/database.hpp>
#include <quillon_defs/expression.hpp>
#include <quillon_defs/registry.hpp>
#include <quillon_defs/values/curve.hpp>

#include "quillon_test/memory_source.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace quillon_demo::testing {

/// The registry of the tests: the demo's 21 types, "FormulaDef", "CurveDef", "WeightedTableDef".
inline quillon_defs::registry::ComponentRegistry demo_registry() {
    quillon_defs::registry::ComponentRegistry registry;
    using namespace quillon_defs;
    EXPECT_TRUE(registry::register_def_type<expression::FormulaDef>(registry, "FormulaDef"));
    EXPECT_TRUE(registry::register_def_type<values::CurveDef>(registry, "CurveDef"));
    EXPECT_TRUE(registry::register_def_type<data::WeightedTableDef>(registry, "WeightedTableDef"));
    EXPECT_TRUE(register_demo_def_components(registry));
    return registry;
}

/// One definition file: `(id: "core:<name>", components: {<components>})`.
inline std::string def_text(std::string_view name, std::string_view components) {
    return "(id: \"core:" + std::string(name) + "\", components: {" + std::string(components) + "})\n";
}

/// Builds a database from definition files by name (each "core/defs/<name>.ron" holding
/// `def_text(name, components)`); the diagnostics' texts joined by line feeds on failure.
struct Built {
    std::optional<quillon_defs::database::DefDatabase> database;
    std::string errors;
};

inline Built build_defs(const std::map<std::string, std::string>& components_by_name,
                        quillon_defs::registry::ComponentRegistry registry = demo_registry()) {
    quillon_test::MemorySource source;
    for (const auto& [name, components] : components_by_name) {
        source.add_text("core/defs/" + name + ".ron", def_text(name, components));
    }
    const std::vector<quillon_defs::database::ModFolder> defs{{"core", "core/defs"}};
    auto built = quillon_defs::database::build_def_database(source, defs, {}, std::move(registry));
    Built result;
    if (built) {
        result.database = std::move(*built);
    } else {
        for (const auto& d : built.error()) result.errors += (result.errors.empty() ? "" : "\n") + d.to_string();
    }
    return result;
}

/// Runs T's factory on `text` as the component `name` of "core/defs/x.ron" written at line
/// 3, column 5, with an empty index: nothing on success, else the diagnostic's text.
template <typename T>
std::optional<std::string> factory_error(std::string_view name, std::string_view text) {
    quillon_defs::registry::ComponentEntry entry;
    entry.text = std::string(text);
    entry.location = {"core", "core/defs/x.ron", "components." + std::string(name), 3, 5};
    auto built = quillon_defs::registry::DefFactory<T>::build(entry, quillon_defs::RefContext{});
    if (built) return std::nullopt;
    return built.error().to_string();
}

}  // namespace quillon_demo::testing
