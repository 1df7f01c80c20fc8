/*
 * Checks what a discovered mod set turns into: a layered file system of asset folders, lists of
 * definition and patch folders, and a definition database. The fixture writes four mods to a
 * temporary folder and discovers them in a known load order. Since generated files hold their own
 * path as content, reading one through the mount tells which mod supplied it.
 */
#include "quillon_mods/mount.hpp"

#include "mods_fixture.hpp"

#include "quillon_base/panic.hpp"

#include <gtest/gtest.h>

namespace quillon_mods {
namespace {

using quillon_mods::testing::ModsTree;

// A failed read returns its error text, so hits and misses are compared in the same way.
std::string read_text(const quillon_vfs::AssetSource& source, std::string_view path) {
    auto text = source.read_to_string(path);
    return text ? *text : text.error().to_string();
}

class MountTest : public ::testing::Test {
protected:
    // The four mods differ on purpose: base and addon share an icon, empty has a deeply nested
    // definition file and a patches folder without files, and patcher has only a nested patch.
    void SetUp() override {
        tree.add(
            {.root = "base", .files = {"assets/icons/x.png", "assets/ui/theme.ron", "defs/a.ron", "patches/p.ron"}});
        tree.add(
            {.root = "addon", .extra = "[dependencies]\nbase = \"^1\"", .files = {"assets/icons/x.png", "notes.txt"}});
        tree.add({.root = "empty", .extra = "load_after = [\"addon\"]", .files = {"defs/.keep/none/deep.ron"}});
        tree.temp.make_dir("empty/patches");
        tree.add({.root = "patcher", .extra = "load_after = [\"empty\"]", .files = {"patches/sub/q.ron"}});
        auto discovered = tree.discover();
        ASSERT_TRUE(discovered) << discovered.error().to_string();
        set = std::move(discovered).value();
        // By name alone addon would come before base, so the order rests on the dependency and the
        // two hints. A fatal failure here keeps the test body from running.
        ASSERT_EQ(ordering::mod_order_text(set), "base -> addon -> empty -> patcher");
    }

    ModsTree tree;
    ordering::ModSet set;
};

// Mods without an assets folder still get a layer, hence four layers although only base and addon
// have assets.
TEST_F(MountTest, OneLayerPerModWithTheLatestFileOnTop) {
    auto vfs = mount_mod_assets(set);
    ASSERT_EQ(vfs->layers().size(), 4u);
    EXPECT_EQ(read_text(*vfs, "icons/x.png"), "addon/assets/icons/x.png");
    EXPECT_EQ(read_text(*vfs, "ui/theme.ron"), "base/assets/ui/theme.ron");
    EXPECT_EQ(vfs->list("").value(), (std::vector<std::string>{"icons/x.png", "ui/theme.ron"}));
    // Only the asset folders are visible.
    EXPECT_EQ(read_text(*vfs, "defs/a.ron"), "VFS 'defs/a.ron': file not found in any layer");
    EXPECT_EQ(read_text(*vfs, "mod.toml"), "VFS 'mod.toml': file not found in any layer");

    // With base alone its own icon is visible again, so above it was only covered by addon's.
    ordering::ModSet base_only{{set.mods.front()}, {}, set.source};
    EXPECT_EQ(read_text(*mount_mod_assets(base_only), "icons/x.png"), "base/assets/icons/x.png");
}

TEST_F(MountTest, ARootThatIsNoMountPrefixIsABrokenInvariant) {
    // Discovery refuses such roots; a hand-made set that holds one stops the program.
    ordering::ModSet broken{{set.mods.front()}, {}, set.source};
    broken.mods.front().root = "a:b";
    // The panic is caught by hand, not with EXPECT_THROW, so that its message can be compared as
    // well.
    try {
        (void)mount_mod_assets(broken);
        ADD_FAILURE() << "mounted a root that is no mount prefix";
    } catch (const quillon::Panic& panic) {
        EXPECT_STREQ(panic.what(), "validated mod root");
    }
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs pairs(const std::vector<ModFolder>& folders) {
    Pairs out;
    for (const ModFolder& folder : folders) out.emplace_back(folder.mod, folder.folder);
    return out;
}

TEST_F(MountTest, DefinitionFoldersInLoadOrderOnlyWhenTheyHoldFiles) {
    const ModDefFolders folders = mod_def_folders(set);
    // Files count at any depth, so empty/defs is listed for defs/.keep/none/deep.ron, while
    // empty/patches is left out.
    EXPECT_EQ(pairs(folders.defs), (Pairs{{"base", "base/defs"}, {"empty", "empty/defs"}}));
    EXPECT_EQ(pairs(folders.patches), (Pairs{{"base", "base/patches"}, {"patcher", "patcher/patches"}}));
}

TEST(LoadModDefs, BuildsFromEveryModsDefinitionsInLoadOrder) {
    ModsTree tree;
    tree.add({.root = "core"});
    tree.add({.root = "extras", .extra = "[dependencies]\ncore = \"*\""});
    tree.temp.write("core/defs/tree.ron", "(id: \"core:tree\")\n");
    tree.temp.write("extras/defs/more/bush.ron", "(id: \"extras:bush\")\n");
    auto mods = tree.discover();
    ASSERT_TRUE(mods) << mods.error().to_string();
    auto database = load_mod_defs(*mods, {});
    ASSERT_TRUE(database) << database.error().front().to_string();
    std::vector<std::string> ids;
    for (const auto& record : database->defs) ids.push_back(record.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"core:tree", "extras:bush"}));

    // The builder's diagnostics come back as they are.
    tree.temp.write("extras/defs/broken.ron", "(id: ");
    // The set is not discovered again, yet the new file is found: loading reads the folders as
    // they are now.
    auto failed = load_mod_defs(*mods, {});
    ASSERT_FALSE(failed);
    ASSERT_FALSE(failed.error().empty());
    EXPECT_EQ(failed.error().front().file, "extras/defs/broken.ron");
}

// Sorted by name, b would lie on top and the read would give b/assets/x.txt. The hint loads a
// last, so a's file wins.
TEST_F(MountTest, LayersFollowTheLoadOrderNotTheFolderNames) {
    ModsTree reversed;
    reversed.add({.root = "a", .extra = "load_after = [\"b\"]", .files = {"assets/x.txt"}});
    reversed.add({.root = "b", .files = {"assets/x.txt"}});
    auto mods = reversed.discover();
    ASSERT_TRUE(mods) << mods.error().to_string();
    EXPECT_EQ(read_text(*mount_mod_assets(*mods), "x.txt"), "a/assets/x.txt");
}

}  // namespace
}  // namespace quillon_mods
