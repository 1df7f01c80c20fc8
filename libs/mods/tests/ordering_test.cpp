/*
 * Checks how mod folders are found, validated and put in load order, and how asset files that
 * replace one another are recorded and logged. Each test writes a temporary tree and then either
 * discovers the mods in it or passes chosen folder names to order_mods. outcome reduces the result
 * to one string, the order or the diagnostic, so tables of cases can be compared exactly.
 * CapturingSink stands in for the global log sink in the last test.
 */
#include "quillon_mods/ordering.hpp"

#include "mods_fixture.hpp"

#include "quillon_base/log.hpp"
#include "quillon_base/panic.hpp"

#include <gtest/gtest.h>

#include <mutex>

namespace quillon_mods::ordering {
namespace {

using quillon_mods::testing::ModsTree;
using quillon_mods::testing::TestMod;

std::string outcome(const quillon::Expected<ModSet, Diagnostic>& set) {
    return set ? mod_order_text(*set) : set.error().to_string();
}

TEST(DiscoverMods, FindsOnlyTopLevelFoldersWithAManifest) {
    ModsTree tree;
    EXPECT_EQ(outcome(tree.discover()),
              "[mod <discovery>] mod.toml:1:1: no enabled mods found; expected <mod>/mod.toml");
    // Neither file makes a mod: the first lies in the mods directory itself, the second one level
    // too deep.
    tree.temp.write("mod.toml", "id = \"top\"\nversion = \"1.0.0\"");
    tree.temp.write("deep/er/mod.toml", "id = \"deep\"\nversion = \"1.0.0\"");
    tree.temp.write("notes/readme.txt", "not a mod");
    EXPECT_EQ(outcome(tree.discover()),
              "[mod <discovery>] mod.toml:1:1: no enabled mods found; expected <mod>/mod.toml");
    // A leading dot does not hide a folder from discovery.
    tree.add({.root = ".hidden", .id = "hidden"});
    tree.add({.root = "core"});
    auto set = tree.discover();
    ASSERT_TRUE(set) << set.error().to_string();
    // Ties are broken by id, not by folder: ".hidden" sorts before "core" in byte order, but the
    // id "hidden" sorts after it.
    EXPECT_EQ(mod_order_text(*set), "core -> hidden");
    // The tree hands out one source object, so equality here means the set keeps the very source
    // it was given.
    EXPECT_EQ(set->source, tree.source());
    const LoadedMod& core = set->mods.front();
    EXPECT_EQ(core.root, "core");
    EXPECT_EQ(core.location, SourceLocation::synthetic("core", "core/mod.toml"));
    EXPECT_EQ(core.files, (std::vector<std::string>{"core/mod.toml"}));
}

// A mod waits for its dependencies and for the load_after hints that name an installed mod; among
// those that are ready, the smallest id in byte order goes next.
TEST(OrderMods, LoadOrderFollowsDependenciesHintsAndByteOrder) {
    struct Case {
        std::vector<TestMod> mods;
        const char* order;
    };
    // In the second case a waits for c, so b goes first, then c, then a. "B" comes before "a"
    // because uppercase letters have smaller byte values. The hint for the absent ghost is ignored
    // and the repeated b counts once, as does core when it is both a hint and a dependency. A
    // conflict applies only if the installed version matches: 1.9.0 is outside >=2.
    const Case cases[] = {
        {{{.root = "a"}, {.root = "b"}, {.root = "c"}}, "a -> b -> c"},
        {{{.root = "c"}, {.root = "b"}, {.root = "a", .extra = "load_after = [\"c\"]"}}, "b -> c -> a"},
        {{{.root = "a", .extra = "load_after = [\"c\"]"},
          {.root = "b", .extra = "[dependencies]\na = \"*\""},
          {.root = "c"}},
         "c -> a -> b"},
        {{{.root = "b"}, {.root = "a"}, {.root = "ab"}}, "a -> ab -> b"},
        {{{.root = "a"}, {.root = "B"}}, "B -> a"},
        {{{.root = "a", .extra = "load_after = [\"ghost\", \"b\", \"b\"]"}, {.root = "b"}}, "b -> a"},
        {{{.root = "x", .extra = "load_after = [\"core\"]\n[dependencies]\ncore = \"^1.4\""},
          {.root = "core", .version = "1.4.2"}},
         "core -> x"},
        {{{.root = "a", .extra = "[conflicts]\nb = \">=2\""}, {.root = "b", .version = "1.9.0"}}, "a -> b"},
        {{{.root = "z"},
          {.root = "m", .extra = "load_after = [\"z\"]"},
          {.root = "a", .extra = "load_after = [\"m\"]"}},
         "z -> m -> a"},
    };
    for (const Case& c : cases) {
        // Cases reuse folder names, so each needs its own tree; leftovers from an earlier one
        // would change the result.
        ModsTree tree;
        std::vector<std::string> roots;
        // The folders are passed in the order the case lists them, which shows that the result
        // does not depend on it.
        for (const TestMod& mod : c.mods) roots.push_back(tree.add(mod));
        EXPECT_EQ(outcome(order_mods(tree.source(), roots)), c.order) << c.order;
    }
}

// One diagnostic is returned, under the mod that has the problem. Problems found after a manifest
// has been read point to 1:1 and name the field; those from reading it keep their real position.
TEST(OrderMods, StopsAtTheFirstProblemWithItsExactDiagnostic) {
    struct Case {
        std::vector<TestMod> mods;
        const char* diagnostic;
    };
    // Mods are checked in id order: a's conflict is reported before b's missing dependency,
    // although b is passed first. A cycle names only its members, so a, which merely waits for b,
    // is left out of b -> c -> b. A file against a folder of the same name is blamed on the mod
    // loaded later, so the load_after hint moves that error from b to a. Files named just "defs"
    // or "assets" stand where a directory is expected. In the last case the bad byte follows seven
    // good ones, hence index 7.
    const Case cases[] = {
        {{{.root = "a", .id = "x"}, {.root = "b", .id = "x"}},
         "[mod x] b/mod.toml:1:1 (id): duplicate mod 'x', already loaded from a/mod.toml"},
        {{{.root = "a", .id = "a b"}}, "[mod a] a/mod.toml:1:1 (id): invalid mod id 'a b'"},
        {{{.root = "a", .id = ""}}, "[mod a] a/mod.toml:1:1 (id): invalid mod id ''"},
        {{{.root = "a", .extra = "[dependencies]\n\"x/y\" = \"*\""}},
         "[mod a] a/mod.toml:1:1 (dependencies.x/y): invalid mod id 'x/y'"},
        {{{.root = "a", .extra = "[conflicts]\n\"\xC3\xA9\" = \"*\""}},
         "[mod a] a/mod.toml:1:1 (conflicts.\xC3\xA9): invalid mod id '\xC3\xA9'"},
        {{{.root = "a", .extra = "load_after = [\"b\", \"c\", \"d e\"]"}},
         "[mod a] a/mod.toml:1:1 (load_after[2]): invalid mod id 'd e'"},
        {{{.root = "a", .extra = "[dependencies]\nzzz = \"^1\""}},
         "[mod a] a/mod.toml:1:1 (dependencies.zzz): mod 'a' requires missing mod 'zzz' (^1)"},
        {{{.root = "a", .extra = "[dependencies]\ncore = \"^2\""}, {.root = "core", .version = "1.4.0"}},
         "[mod a] a/mod.toml:1:1 (dependencies.core): mod 'a' requires 'core' ^2, installed 1.4.0"},
        {{{.root = "a", .extra = "[conflicts]\nb = \"<2\""}, {.root = "b"}},
         "[mod a] a/mod.toml:1:1 (conflicts.b): mod 'a' conflicts with 'b' 1.0.0 (<2)"},
        {{{.root = "b", .extra = "[dependencies]\nmissing = \"*\""}, {.root = "a", .extra = "[conflicts]\nb = \"*\""}},
         "[mod a] a/mod.toml:1:1 (conflicts.b): mod 'a' conflicts with 'b' 1.0.0 (*)"},
        {{{.root = "a", .extra = "[dependencies]\nb = \"*\""}, {.root = "b", .extra = "load_after = [\"a\"]"}},
         "[mod a] a/mod.toml:1:1 (dependencies/load_after): mod load-order cycle: a -> b -> a"},
        {{{.root = "a", .extra = "load_after = [\"a\"]"}},
         "[mod a] a/mod.toml:1:1 (dependencies/load_after): mod load-order cycle: a -> a"},
        {{{.root = "a", .extra = "load_after = [\"b\"]"},
          {.root = "b", .extra = "load_after = [\"c\"]"},
          {.root = "c", .extra = "load_after = [\"b\"]"},
          {.root = "d"}},
         "[mod b] b/mod.toml:1:1 (dependencies/load_after): mod load-order cycle: b -> c -> b"},
        {{{.root = "a", .files = {"defs"}}},
         "[mod a] a/mod.toml:1:1 (defs): expected 'defs' to be a directory, found a file"},
        {{{.root = "a", .files = {"patches"}}},
         "[mod a] a/mod.toml:1:1 (patches): expected 'patches' to be a directory, found a file"},
        {{{.root = "a", .files = {"assets", "defs/x.ron"}}},
         "[mod a] a/mod.toml:1:1 (assets): expected 'assets' to be a directory, found a file"},
        {{{.root = "a", .files = {"assets/ui"}}, {.root = "b", .files = {"assets/ui/panel.png"}}},
         "[mod b] b/mod.toml:1:1 (assets): asset file/directory conflict: 'ui/panel.png' vs 'ui' from mod 'a'"},
        {{{.root = "a", .extra = "load_after = [\"b\"]", .files = {"assets/ui"}},
          {.root = "b", .files = {"assets/ui/panel.png"}}},
         "[mod a] a/mod.toml:1:1 (assets): asset file/directory conflict: 'ui' vs 'ui/panel.png' from mod 'b'"},
        {{{.root = "a", .manifest = "version = \"1.0.0\""}}, "[mod a] a/mod.toml:1:1: missing field `id`"},
        {{{.root = "a", .manifest = "id = \"a\"\nversion = \"1.0.0\"\nextra = 1"}},
         "[mod a] a/mod.toml:3:1 (extra): unknown field `extra`, expected one of `id`, `version`, `dependencies`, "
         "`load_after`, `conflicts`, `permissions`, `script_api`"},
        {{{.root = "a", .manifest = "id = \"a\xFF\""}},
         "[mod a] a/mod.toml:1:1: VFS 'a/mod.toml': invalid utf-8 sequence of 1 bytes from index 7"},
    };
    for (const Case& c : cases) {
        ModsTree tree;
        std::vector<std::string> roots;
        for (const TestMod& mod : c.mods) roots.push_back(tree.add(mod));
        EXPECT_EQ(outcome(order_mods(tree.source(), roots)), c.diagnostic);
    }
}

// A null source throws a panic and does not come back as a Diagnostic, so checking the returned
// result is not enough to handle it.
TEST(OrderMods, MissingSourceIsABrokenInvariant) {
    EXPECT_THROW((void)discover_mods(nullptr), quillon::Panic);
    EXPECT_THROW((void)order_mods(nullptr, {"core"}), quillon::Panic);
}

TEST(OrderMods, FolderNamesMustBeMountPrefixes) {
    ModsTree tree;
    tree.add({.root = "core"});
    // This text is filled in first, with the folder name, and the result goes into the outer
    // format. It is no compile-time constant, so fmt needs the runtime wrapper to accept it.
    const std::string invalid = "VFS '{}': expected a relative slash-separated path without '.' or '..'";
    // The valid core comes first in each call, so the error has to come from the second folder.
    // The empty name gives "[mod ] /mod.toml:1:1: VFS ''" and so on.
    for (const std::string root : {"a:b", "..", "a\\b", ""}) {
        EXPECT_EQ(outcome(order_mods(tree.source(), {"core", root})),
                  fmt::format("[mod {}] {}/mod.toml:1:1: {}", root, root, fmt::format(fmt::runtime(invalid), root)));
    }
    // A well-formed name without a folder passes the prefix check and fails later, when its
    // manifest is read; the message therefore names the file and not the folder.
    auto missing = order_mods(tree.source(), {"nothing"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().location(), SourceLocation::synthetic("nothing", "nothing/mod.toml"));
    // Only the start of the message is fixed; the full text is printed if the check fails.
    EXPECT_TRUE(missing.error().message.starts_with("VFS 'nothing/mod.toml': ")) << missing.error().message;
}

/// Collects the records of one target.
class CapturingSink : public quillon::log::Sink {
public:
    bool enabled(const quillon::log::Metadata&) const override { return true; }
    void log(const quillon::log::Record& record) override {
        // Log calls may come from more than one thread, so appending to lines is done under the
        // lock.
        std::lock_guard lock(mutex);
        // Records of other targets are dropped here, which keeps the exact comparison of lines
        // free of unrelated logging.
        if (record.target == "quillon_mods::ordering") lines.emplace_back(record.message);
    }
    void flush() override {}

    std::mutex mutex;
    std::vector<std::string> lines;
};

TEST(OrderMods, RecordsAndLogsAssetOverridesInOrder) {
    ModsTree tree;
    tree.add({.root = "a", .files = {"assets/icons/x.png", "assets/icons/y.png", "assets/solo.png"}});
    // The dependency puts b after c, against byte order, so y.png passes from a to c to b.
    tree.add(
        {.root = "b", .extra = "[dependencies]\nc = \"*\"", .files = {"assets/icons/x.png", "assets/icons/y.png"}});
    tree.add({.root = "c", .files = {"assets/icons/y.png"}});
    auto set = tree.discover();
    ASSERT_TRUE(set) << set.error().to_string();
    EXPECT_EQ(mod_order_text(*set), "a -> c -> b");
    // Entries are path, replaced mod, replacing mod. They follow the load order of the replacing
    // mod and then the path, so c's entry precedes both of b's. The last entry names c and not a,
    // because c held y.png by then. solo.png has one owner and gives no entry.
    EXPECT_EQ(set->asset_overrides, (std::vector<AssetOverride>{
                                        {"icons/y.png", "a", "c"},
                                        {"icons/x.png", "a", "b"},
                                        {"icons/y.png", "c", "b"},
                                    }));

    // The test keeps its own shared pointer, so the lines can still be read after the logger has
    // let go of the sink.
    auto sink = std::make_shared<CapturingSink>();
    quillon::log::set_sink(sink);
    quillon::log::set_max_level(quillon::log::LevelFilter::Info);
    log_mod_set(*set);
    // The sink and the level are global, so both are reset before the test ends; otherwise later
    // tests would log into this sink.
    quillon::log::set_sink(nullptr);
    quillon::log::set_max_level(quillon::log::LevelFilter::Off);
    EXPECT_EQ(sink->lines, (std::vector<std::string>{
                               "Mod order: a -> c -> b",
                               "Asset override icons/y.png: a -> c",
                               "Asset override icons/x.png: a -> b",
                               "Asset override icons/y.png: c -> b",
                           }));
}

}  // namespace
}  // namespace quillon_mods::ordering
