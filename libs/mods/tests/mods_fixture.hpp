#pragma once
// Small mods directories for the tests: a temporary folder with one sub-folder per mod,
// each with a generated `mod.toml` and a few files.

#include "quillon_mods/ordering.hpp"

#include "quillon_test/temp_tree.hpp"

#include <quillon_vfs/dir_source.hpp>

#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

namespace quillon_mods::testing {

/// One mod of a test tree.
struct TestMod {
    /// The folder name.
    std::string root{};
    /// The manifest's id; the folder name when absent.
    std::optional<std::string> id{};
    std::string version = "1.0.0";
    /// Manifest lines after `id` and `version`.
    std::string extra{};
    /// The whole manifest text instead of the generated one.
    std::optional<std::string> manifest{};
    /// Files below the mod's folder; each holds its own path as content.
    std::vector<std::string> files{};
};

class ModsTree {
public:
    /// Writes the mod's folder; returns its root.
    std::string add(const TestMod& mod) {
        const std::string text = mod.manifest.value_or(
            fmt::format("id = \"{}\"\nversion = \"{}\"\n{}\n", mod.id.value_or(mod.root), mod.version, mod.extra));
        temp.write(mod.root + "/mod.toml", text);
        for (const std::string& file : mod.files) temp.write(mod.root + "/" + file, mod.root + "/" + file);
        return mod.root;
    }

    /// The mods directory as a file source (one shared object per tree).
    quillon_vfs::SharedSource source() {
        if (!source_) source_ = quillon_vfs::DirSource::create(temp.path()).value();
        return source_;
    }

    quillon::Expected<ordering::ModSet, ordering::Diagnostic> discover() { return ordering::discover_mods(source()); }

    quillon_test::TempDir temp;

private:
    quillon_vfs::SharedSource source_;
};

}  // namespace quillon_mods::testing
