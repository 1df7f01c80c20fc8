#pragma once
// Definition trees for the input tests: definition files written below a temporary
// directory, one per definition, and built into a real definition database with the input
// definition types registered. Every file has the same layout, so a single component's
// value starts on line 4, column 31 ("ActionDef") or 32 ("BindingDef") of its file:
//
//     (
//         id: "test:jump",
//         abstract: false,
//         components: {"ActionDef": (kind: Button)},
//     )

#include "quillon_input/mapping/definitions.hpp"

#include <quillon_defs/database.hpp>
#include <quillon_defs/registry.hpp>
#include <quillon_vfs/dir_source.hpp>

#include "quillon_test/temp_tree.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillon_input::testing {

/// A registry holding "ActionDef" and "BindingDef".
inline quillon_defs::registry::ComponentRegistry input_registry() {
    quillon_defs::registry::ComponentRegistry registry;
    if (!quillon_defs::registry::register_def_type<mapping::ActionDef>(registry, "ActionDef") ||
        !quillon_defs::registry::register_def_type<mapping::BindingDef>(registry, "BindingDef")) {
        throw std::logic_error("input types register into an empty registry");
    }
    return registry;
}

class DefTree {
public:
    /// Adds the definition `key` ("mod:name") whose components map holds `components`
    /// (the text between the braces).
    DefTree& def(std::string_view key, std::string_view components, bool abstract = false) {
        const std::size_t colon = key.find(':');
        const std::string mod(key.substr(0, colon));
        mods_.insert(mod);
        dir_.write(fmt::format("{}/defs/{}.ron", mod, key.substr(colon + 1)),
                   fmt::format("(\n    id: \"{}\",\n    abstract: {},\n    components: {{{}}},\n)\n", key,
                               abstract ? "true" : "false", components));
        return *this;
    }
    /// An action definition.
    DefTree& action(std::string_view key, std::string_view body) {
        return def(key, fmt::format("\"ActionDef\": {}", body));
    }
    /// A binding definition.
    DefTree& binding(std::string_view key, std::string_view body) {
        return def(key, fmt::format("\"BindingDef\": {}", body));
    }

    /// The database of every definition written so far; a failed build throws its diagnostics.
    quillon_defs::database::DefDatabase build() const {
        auto source = quillon_vfs::DirSource::create(dir_.path());
        if (!source) throw std::runtime_error("temporary directory");
        std::vector<quillon_defs::database::ModFolder> folders;
        for (const std::string& mod : mods_) folders.push_back({mod, mod + "/defs"});
        auto db = quillon_defs::database::build_def_database(**source, folders, {}, input_registry());
        if (!db) {
            std::string text;
            for (const auto& diagnostic : db.error()) text += diagnostic.to_string() + "\n";
            throw std::runtime_error(text);
        }
        return std::move(db).value();
    }

private:
    quillon_test::TempDir dir_;
    std::set<std::string> mods_;
};

}  // namespace quillon_input::testing
