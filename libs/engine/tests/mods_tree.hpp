#pragma once
// Small mods directories for the content and reload tests: a temporary folder with one
// sub-folder per mod, a generated `mod.toml` and definition files written from
// (name, components) pairs, and the `ReloadSetup` that loads it.

#include "quillon/content_load.hpp"

#include <quillon_test/temp_tree.hpp>
#include <quillon_vfs/dir_source.hpp>

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillon::testing {

/// A font file the tests load (fonts-dejavu-core, installed by scripts/setup).
inline constexpr std::string_view DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class ModsTree {
public:
    /// Writes "<id>/mod.toml" with the version.
    void add_mod(const std::string& id, const std::string& version = "1.0.0") {
        dir.write(id + "/mod.toml", fmt::format("id = \"{}\"\nversion = \"{}\"\n", id, version));
    }

    /// Writes "<mod>/defs/<name>.ron": the definition "<mod>:<name>" with `body` after its id
    /// (for example `components: {"Transform2d": (x: 1)}`).
    void write_def(const std::string& mod, const std::string& name, const std::string& body) {
        dir.write(def_path(mod, name), fmt::format("(id: \"{}:{}\", {})", mod, name, body));
    }

    /// The path of a definition file relative to the mods root.
    static std::string def_path(const std::string& mod, const std::string& name) {
        return mod + "/defs/" + name + ".ron";
    }

    /// A setup loading every mod of the tree.
    content::ReloadSetup setup() const {
        content::ReloadSetup setup;
        setup.settings.source = quillon_vfs::DirSource::create(dir.path()).value();
        return setup;
    }

    quillon_test::TempDir dir;
};

}  // namespace quillon::testing
