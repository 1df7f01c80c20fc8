#pragma once
// Definitions for the engine tests: definition files of the mod "demo" written to a
// temporary directory, built with the registry the engine plugins filled, and installed
// as the world's `quillon::content::Defs`.

#include "quillon/content.hpp"
#include "quillon/plugins/def_components.hpp"

#include <quillon_core/app.hpp>
#include <quillon_defs/database.hpp>
#include <quillon_test/temp_tree.hpp>
#include <quillon_vfs/dir_source.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quillon::testing {

/// One definition: its name in the mod "demo" and its components as (name, RON text).
struct DemoDef {
    std::string name;
    std::vector<std::pair<std::string, std::string>> components;
};

/// Builds `defs` with the app's component registry and inserts them as `Defs`.
inline void install_defs(quillon_core::app::App& app, const std::vector<DemoDef>& defs) {
    quillon_test::TempDir dir;
    for (const DemoDef& def : defs) {
        std::string text = "(id: \"demo:" + def.name + "\", components: {";
        for (const auto& [name, value] : def.components) text += "\"" + name + "\": " + value + ", ";
        dir.write("demo/defs/" + def.name + ".ron", text + "})");
    }
    const auto source = quillon_vfs::DirSource::create(dir.path()).value();
    const std::vector<quillon_defs::database::ModFolder> folders{{"demo", "demo/defs"}};
    auto built = quillon_defs::database::build_def_database(
        *source, folders, {}, app.world().resource<quillon::plugins::DefComponents>().registry);
    if (!built) {
        for (const auto& d : built.error()) ADD_FAILURE() << d.to_string();
        return;
    }
    app.world().insert_resource(
        quillon::content::Defs{std::make_shared<const quillon_defs::database::DefDatabase>(std::move(built).value())});
}

}  // namespace quillon::testing
