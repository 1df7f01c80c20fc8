/*
 * Checks a source that shows one folder of another source as its own root. Paths go in without the
 * prefix and the inner source is asked with it; listed names come back with the prefix removed,
 * while errors from the inner source keep the full inner path.
 */
#include "quillon_vfs/prefixed_source.hpp"

#include "quillon_vfs/dir_source.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

namespace {

using quillon_vfs::DirSource;
using quillon_vfs::IoErrorKind;
using quillon_vfs::PrefixedSource;
using quillon_vfs::testing::TempDir;
using Names = std::vector<std::string>;

class PrefixedSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        temp.write("core/assets/a.png", "A");
        temp.write("core/assets/sub/c.png", "C");
        // Its folder starts with the same text as the prefix "core/assets", so matching by text
        // alone would wrongly list it.
        temp.write("core/assets2/b.png", "B");
        temp.write("core/mod.toml", "");
        dir = DirSource::create(temp.path()).value();
        assets = PrefixedSource::create("core/assets", dir).value();
    }

    TempDir temp;
    std::shared_ptr<DirSource> dir;
    std::shared_ptr<PrefixedSource> assets;
};

TEST_F(PrefixedSourceTest, PrefixMustBeAValidNonEmptyPath) {
    // The loop variable is a std::string, so each literal is converted before it is used and
    // compared.
    for (const std::string bad : {"", "/core", "core/", "core/../x", "c:core"}) {
        auto created = PrefixedSource::create(bad, dir);
        ASSERT_FALSE(created) << bad;
        EXPECT_EQ(created.error().kind, IoErrorKind::InvalidInput);
        EXPECT_EQ(created.error().path, bad);
    }
}

TEST_F(PrefixedSourceTest, InnerPathPutsThePrefixInFront) {
    EXPECT_EQ(assets->inner_path("a.png", false).value(), "core/assets/a.png");
    EXPECT_EQ(assets->inner_path("", true).value(), "core/assets");
    // The empty path is refused on its own account, though with the prefix it would give a valid
    // "core/assets".
    EXPECT_FALSE(assets->inner_path("", false));
    // A path refused by the rule is reported as the caller wrote it, before any prefix is added.
    EXPECT_EQ(assets->inner_path("../mod.toml", false).error().path, "../mod.toml");
}

TEST_F(PrefixedSourceTest, ReadsBelowThePrefixAndReportsInnerPaths) {
    EXPECT_EQ(assets->read_to_string("sub/c.png").value(), "C");
    auto missing = assets->read("x.png");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, IoErrorKind::NotFound);
    EXPECT_EQ(missing.error().path, "core/assets/x.png");
    EXPECT_EQ(assets->read("").error().kind, IoErrorKind::InvalidInput);
}

TEST_F(PrefixedSourceTest, ListsOnlyNamesBelowThePrefix) {
    EXPECT_EQ(assets->list("").value(), (Names{"a.png", "sub/c.png"}));
    // Names stay relative to the prefix, not to the folder listed, so they can be passed to a read
    // as they are.
    EXPECT_EQ(assets->list("sub").value(), (Names{"sub/c.png"}));
    EXPECT_EQ(assets->list("nothing").error().path, "core/assets/nothing");
}

}  // namespace
