#pragma once
// Small mod trees for the tests of the asset build: definition files of the mod "demo" in
// memory, built into a definition database with the render kinds registered.

#include "render_fixture.hpp"

#include "quillon_render/registration.hpp"

#include <quillon_defs/database.hpp>
#include <quillon_defs/values/curve.hpp>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace quillon_render::testing {

/// The registry of the render kinds, with "CurveDef" as the definitions plugin gives it.
inline quillon_defs::registry::ComponentRegistry render_registry() {
    quillon_defs::registry::ComponentRegistry registry;
    EXPECT_TRUE(quillon_defs::registry::register_def_type<quillon_defs::values::CurveDef>(registry, "CurveDef"));
    EXPECT_TRUE(register_render_def_kinds(registry));
    return registry;
}

/// One definition file: the id, then each component on a line of its own.
struct DefFile {
    std::string id;
    std::vector<std::pair<std::string, std::string>> components;
    bool abstract = false;

    std::string text() const {
        std::string out =
            "(\n  id: \"" + id + "\",\n  abstract: " + (abstract ? "true" : "false") + ",\n  components: {\n";
        for (const auto& [name, value] : components) out += "    \"" + name + "\": " + value + ",\n";
        return out + "  },\n)\n";
    }
    /// The "line:column" where component `name`'s value starts.
    std::string at(std::string_view name) const {
        for (std::size_t i = 0; i < components.size(); ++i) {
            if (components[i].first == name) return std::to_string(5 + i) + ":" + std::to_string(name.size() + 9);
        }
        ADD_FAILURE() << "no component " << name;
        return "";
    }
    /// The path of the file in the mod tree.
    std::string path() const { return "demo/defs/" + id.substr(id.find(':') + 1) + ".ron"; }
    /// The diagnostic text of a failure at component `name` and `field`.
    std::string diagnostic(std::string_view name, std::string_view field, std::string_view message) const {
        std::string where = "components." + std::string(name);
        if (!field.empty()) where += "." + std::string(field);
        return "[mod demo] " + path() + ":" + at(name) + " (" + where + "): " + std::string(message);
    }
};

/// A mod tree in memory: definition files and images.
class Mods {
public:
    Mods& def(const DefFile& file) {
        files_.add_text(file.path(), file.text());
        return *this;
    }
    Mods& file(std::string path, quillon::Bytes bytes) {
        files_.add(std::move(path), std::move(bytes));
        return *this;
    }
    const MemorySource& source() const { return files_; }

    quillon_defs::database::DefDatabase build() const {
        const std::vector<quillon_defs::database::ModFolder> folders{{"demo", "demo/defs"}};
        auto db = quillon_defs::database::build_def_database(files_, folders, {}, render_registry());
        if (!db) {
            for (const auto& d : db.error()) ADD_FAILURE() << d.to_string();
            return {};
        }
        return std::move(db).value();
    }

private:
    MemorySource files_;
};

}  // namespace quillon_render::testing
