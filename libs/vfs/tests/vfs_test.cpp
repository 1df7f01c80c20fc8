/*
 * Tests how Vfs stacks sources: a lookup goes from the last source of the vector to the first and
 * stops at the first answer other than NotFound, while listings merge the layers. The fixture
 * writes two mod trees into a temporary directory, reads them through one shared DirSource and
 * mounts each through a PrefixedSource, so the paths asked for in the tests leave out the mod's
 * name.
 */
#include "quillon_vfs/vfs.hpp"

#include "quillon_vfs/dir_source.hpp"
#include "quillon_vfs/prefixed_source.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

namespace {

using quillon_vfs::DirSource;
using quillon_vfs::IoErrorKind;
using quillon_vfs::PrefixedSource;
using quillon_vfs::SharedSource;
using quillon_vfs::Vfs;
using quillon_vfs::testing::as_text;
using quillon_vfs::testing::TempDir;
using Names = std::vector<std::string>;

// Two mods over one mods directory, mounted in load order as the mods subsystem does.
class VfsTest : public ::testing::Test {
protected:
    void SetUp() override {
        temp.write("base/assets/shared.txt", "base");
        temp.write("base/assets/only_base.txt", "b");
        temp.write("base/assets/ui/theme.ron", "base theme");
        // A file here but a directory in patch, so the kind of error shows which layer answered:
        // read meets patch first and gives IsADirectory, while list gives NotADirectory, which
        // comes from this file.
        temp.write("base/assets/clash", "a file");
        temp.write("patch/assets/shared.txt", "patch");
        temp.write("patch/assets/ui/extra.ron", "x");
        temp.write("patch/assets/clash/inner.txt", "a directory");
        mods = DirSource::create(temp.path()).value();
        // The last element is the top layer, so patch hides base.
        vfs = std::make_shared<Vfs>(std::vector<SharedSource>{mount("base"), mount("patch")});
    }

    SharedSource mount(const std::string& mod) { return PrefixedSource::create(mod + "/assets", mods).value(); }

    // Declared before the sources, so it is destroyed after them.
    TempDir temp;
    std::shared_ptr<DirSource> mods;
    std::shared_ptr<Vfs> vfs;
};

TEST_F(VfsTest, TopLayerHidesLowerOnes) {
    EXPECT_EQ(as_text(vfs->read("shared.txt").value()), "patch");
    EXPECT_EQ(as_text(vfs->read("only_base.txt").value()), "b");
    EXPECT_EQ(vfs->read_to_string("ui/theme.ron").value(), "base theme");

    const Vfs reversed({mount("patch"), mount("base")});
    EXPECT_EQ(as_text(reversed.read("shared.txt").value()), "base");
}

TEST_F(VfsTest, BoundedReadSearchesTheLayersLikeRead) {
    // The limit cuts "patch" to three bytes instead of failing; on the next line, a limit beyond
    // the file's end returns the one byte there is.
    EXPECT_EQ(as_text(vfs->read_at_most("shared.txt", 3).value()), "pat");
    EXPECT_EQ(as_text(vfs->read_at_most("only_base.txt", 10).value()), "b");
    EXPECT_EQ(vfs->read_at_most("clash", 10).error().kind, IoErrorKind::IsADirectory);
    EXPECT_EQ(vfs->read_at_most("nowhere.txt", 10).error().message, "file not found in any layer");
}

TEST_F(VfsTest, FileSizeSearchesTheLayersLikeRead) {
    EXPECT_EQ(vfs->file_size("shared.txt").value(), 5u);
    EXPECT_EQ(vfs->file_size("only_base.txt").value(), 1u);
    EXPECT_EQ(vfs->file_size("clash").error().kind, IoErrorKind::IsADirectory);
    EXPECT_EQ(vfs->file_size("nowhere.txt").error().message, "file not found in any layer");
}

TEST_F(VfsTest, ErrorOtherThanNotFoundStopsTheSearch) {
    // The top layer has a directory where the bottom layer has a file.
    auto clash = vfs->read("clash");
    ASSERT_FALSE(clash);
    EXPECT_EQ(clash.error().kind, IoErrorKind::IsADirectory);
    // The error keeps the path below the mods directory, mount prefix included, not the "clash"
    // that was asked for.
    EXPECT_EQ(clash.error().path, "patch/assets/clash");
}

TEST_F(VfsTest, MissingEverywhereAndInvalidPaths) {
    auto missing = vfs->read("nothing.txt");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, IoErrorKind::NotFound);
    EXPECT_EQ(missing.error().to_string(), "VFS 'nothing.txt': file not found in any layer");

    for (const std::string bad : {"", "/shared.txt", "ui/../shared.txt"}) {
        EXPECT_EQ(vfs->read(bad).error().kind, IoErrorKind::InvalidInput) << bad;
    }
    EXPECT_EQ(vfs->list("ui/").error().kind, IoErrorKind::InvalidInput);
}

TEST_F(VfsTest, ListingIsTheSortedUnionOfAllLayers) {
    EXPECT_EQ(vfs->list("").value(),
              (Names{"clash", "clash/inner.txt", "only_base.txt", "shared.txt", "ui/extra.ron", "ui/theme.ron"}));
    // A prefix that only one layer has is contributed by that layer alone.
    EXPECT_EQ(vfs->list("clash").error().kind, IoErrorKind::NotADirectory);
    // Written after vfs was built: the listing has to find files that appear later.
    temp.write("patch/assets/fonts/a.ttf", "");
    EXPECT_EQ(vfs->list("fonts").value(), (Names{"fonts/a.ttf"}));
    // A prefix that no layer has gives an empty list, unlike read, which fails with NotFound.
    EXPECT_EQ(vfs->list("missing").value(), Names{});
}

TEST_F(VfsTest, EmptyStackHasNothing) {
    const Vfs empty({});
    EXPECT_EQ(empty.read("a.txt").error().message, "file not found in any layer");
    EXPECT_EQ(empty.list("").value(), Names{});
}

TEST_F(VfsTest, StackMayBeALayerOfAnotherStack) {
    temp.write("top/assets/shared.txt", "top");
    // A Vfs converts to SharedSource, so the whole inner stack acts as the bottom layer:
    // only_base.txt is missing in top and is then found through vfs.
    const Vfs outer({vfs, mount("top")});
    EXPECT_EQ(as_text(outer.read("shared.txt").value()), "top");
    EXPECT_EQ(as_text(outer.read("only_base.txt").value()), "b");
    EXPECT_EQ(outer.list("ui").value(), (Names{"ui/extra.ron", "ui/theme.ron"}));
}

}  // namespace
