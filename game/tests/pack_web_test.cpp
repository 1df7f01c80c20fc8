#include "quillon_demo/pack_web.hpp"

#include "quillon_vfs/dir_source.hpp"
#include "quillon_test/temp_tree.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using quillon_test::read_file;
using quillon_test::TempDir;
using quillon_demo::pack_web;
using quillon_demo::read_manifest;
using quillon_vfs::IoErrorKind;
using quillon_vfs::VfsError;
using Paths = std::vector<std::string>;

std::shared_ptr<quillon_vfs::DirSource> open_root(const fs::path& root) {
    auto source = quillon_vfs::DirSource::create(root);
    EXPECT_TRUE(source) << source.error().to_string();
    return source ? *source : nullptr;
}

TEST(PackWeb, ManifestIsThePathsEachEndedByALineFeed) {
    EXPECT_EQ(quillon_demo::build_manifest({}), "\n");
    EXPECT_EQ(quillon_demo::build_manifest({"a.txt"}), "a.txt\n");
    EXPECT_EQ(quillon_demo::build_manifest({"a", "b/c"}), "a\nb/c\n");
}

TEST(PackWeb, ManifestLinesAreTrimmedAndCommentsSkipped) {
    struct Case { std::string text; Paths entries; };
    const std::vector<Case> cases = {
        {"\n", {}},
        {"", {}},
        {"a\nb/c\n", {"a", "b/c"}},
        {"a\r\n  b/c  \n\n# comment\n\t#indented comment\nlast", {"a", "b/c", "last"}},
        {"a\r\r\n", {"a"}},  // one carriage return is removed, the second is white space
        {"\xc2\xa0nbsp.txt\xe3\x80\x80\n", {"nbsp.txt"}},
        {"a#b\n.hidden\n..a\na.b/c..d\n", {"a#b", ".hidden", "..a", "a.b/c..d"}},
    };
    for (const Case& c : cases) {
        auto entries = read_manifest(c.text);
        ASSERT_TRUE(entries) << c.text;
        EXPECT_EQ(*entries, c.entries) << c.text;
    }
}

TEST(PackWeb, ManifestRefusesTheFirstEntryThatIsNotARelativePath) {
    struct Case { std::string text; std::string entry; };
    const std::vector<Case> cases = {
        {"a\\b", "a\\b"},
        {"c:d", "c:d"},
        {std::string("nul\0x", 5), std::string("nul\0x", 5)},
        {"/abs", "/abs"},
        {"a//b", "a//b"},
        {"a/", "a/"},
        {"./a", "./a"},
        {"a/../b", "a/../b"},
        {"..", ".."},
        {"ok\n  x:y  \n/abs\n", "x:y"},
    };
    for (const Case& c : cases) {
        auto entries = read_manifest(c.text);
        ASSERT_FALSE(entries) << c.text;
        EXPECT_EQ(entries.error(), VfsError::with_message(c.entry, IoErrorKind::InvalidData,
                                                          quillon_demo::MANIFEST_ENTRY_MESSAGE));
    }
}

TEST(PackWeb, CopiesEveryFileAndWritesTheManifest) {
    TempDir temp;
    temp.write("mods/core/mod.toml", "id = \"core\"\n");
    temp.write("mods/core/assets/demo.txt", "hello\n");
    temp.write("mods/z.bin", std::string("\0\xff\x10", 3));
    temp.write("web/core/mod.toml", "stale content that is longer than the new one");
    const auto source = open_root(temp / "mods");
    const auto packed = pack_web(*source, temp / "web");
    ASSERT_TRUE(packed) << packed.error().to_string();
    EXPECT_EQ(*packed, 3u);
    EXPECT_EQ(read_file(temp / "web/manifest.txt"), "core/assets/demo.txt\ncore/mod.toml\nz.bin\n");
    EXPECT_EQ(read_file(temp / "web/core/assets/demo.txt"), "hello\n");
    EXPECT_EQ(read_file(temp / "web/core/mod.toml"), "id = \"core\"\n");  // truncated, not appended
    EXPECT_EQ(read_file(temp / "web/z.bin"), std::string("\0\xff\x10", 3));
}

TEST(PackWeb, AnEmptyTreeWritesOnlyTheManifest) {
    TempDir temp;
    temp.make_dir("mods/empty/dirs");
    const auto packed = pack_web(*open_root(temp / "mods"), temp / "out/deep");
    ASSERT_TRUE(packed);
    EXPECT_EQ(*packed, 0u);
    EXPECT_EQ(read_file(temp / "out/deep/manifest.txt"), "\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(temp / "out/deep"), fs::directory_iterator()), 1);
}

TEST(PackWeb, SymbolicLinksNeverLeadOutOfTheModsRoot) {
    TempDir temp;
    temp.write("secret/key.txt", "secret");
    temp.write("mods/real.txt", "real");
    temp.symlink(temp / "secret/key.txt", "mods/file_link.txt");
    temp.symlink(temp / "secret", "mods/dir_link");
    temp.symlink("real.txt", "mods/inner_link.txt");
    const auto packed = pack_web(*open_root(temp / "mods"), temp / "web");
    ASSERT_TRUE(packed) << packed.error().to_string();
    EXPECT_EQ(*packed, 1u);
    EXPECT_EQ(read_file(temp / "web/manifest.txt"), "real.txt\n");
    for (const auto& entry : fs::recursive_directory_iterator(temp / "web")) {
        if (entry.is_regular_file()) {
            EXPECT_NE(read_file(entry.path()), "secret") << entry.path();
        }
    }
}

// A source whose listing names files that its reads may refuse: stands for a tree that
// changes between the listing and the copy.
class ScriptedSource final : public quillon_vfs::AssetSource {
public:
    ScriptedSource(Paths files, std::shared_ptr<quillon_vfs::DirSource> reads)
        : files_(std::move(files)), reads_(std::move(reads)) {}
    quillon::Expected<quillon_vfs::Bytes, VfsError> read(std::string_view path) const override {
        return reads_->read(path);
    }
    quillon::Expected<Paths, VfsError> list(std::string_view) const override { return files_; }

private:
    Paths files_;
    std::shared_ptr<quillon_vfs::DirSource> reads_;
};

TEST(PackWeb, AReadThroughALinkOutOfTheRootFailsAndKeepsWhatWasCopied) {
    TempDir temp;
    temp.write("secret.txt", "secret");
    temp.write("mods/a.txt", "a");
    temp.write("mods/c.txt", "c");
    temp.symlink(temp / "secret.txt", "mods/b.txt");  // appeared after the listing
    const ScriptedSource source({"a.txt", "b.txt", "c.txt"}, open_root(temp / "mods"));
    const auto packed = pack_web(source, temp / "web");
    ASSERT_FALSE(packed);
    EXPECT_EQ(packed.error(), VfsError::with_message("b.txt", IoErrorKind::PermissionDenied, "path escapes VFS root"));
    EXPECT_EQ(read_file(temp / "web/a.txt"), "a");
    EXPECT_EQ(read_file(temp / "web/b.txt"), "<missing>");
    EXPECT_EQ(read_file(temp / "web/c.txt"), "<missing>");
    EXPECT_FALSE(fs::exists(temp / "web/manifest.txt"));
}

TEST(PackWeb, ARefusedEntryStopsThePackBeforeAnythingIsWritten) {
    for (const std::string bad : {"sub/back\\slash.txt", "co:lon.txt"}) {
        TempDir temp;
        temp.write("mods/a.txt", "a");
        temp.write("mods/" + bad, "bad");
        temp.write("mods/z.txt", "z");
        const auto packed = pack_web(*open_root(temp / "mods"), temp / "web");
        ASSERT_FALSE(packed) << bad;
        EXPECT_EQ(packed.error(),
                  VfsError::with_message(bad, IoErrorKind::InvalidData, quillon_demo::MANIFEST_ENTRY_MESSAGE));
        EXPECT_FALSE(fs::exists(temp / "web"));
    }
}

// Other listing failures pass through unchanged.
TEST(PackWeb, ListingFailuresOtherThanThePathRulePassThrough) {
    TempDir temp;
    temp.write("mods/bad\xff.txt", "not UTF-8");
    const auto packed = pack_web(*open_root(temp / "mods"), temp / "web");
    ASSERT_FALSE(packed);
    EXPECT_EQ(packed.error(), VfsError::with_message("", IoErrorKind::InvalidData, "asset filename is not UTF-8"));
}

TEST(PackWeb, WriteFailuresNameTheEntryOrTheManifest) {
    TempDir temp;
    temp.write("mods/a/b.txt", "b");
    temp.make_dir("empty");
    temp.write("blocker", "a file where a directory is needed");
    const auto copied = pack_web(*open_root(temp / "mods"), temp / "blocker/web");
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error().path, "a/b.txt");
    EXPECT_EQ(copied.error().kind, IoErrorKind::NotADirectory);

    const auto manifest = pack_web(*open_root(temp / "empty"), temp / "blocker");
    ASSERT_FALSE(manifest);
    EXPECT_EQ(manifest.error().path, "manifest.txt");
}

}  // namespace
