/*
 * Packs small directory trees built in a temporary folder into an output folder, then checks the
 * copied bytes, the manifest, the returned count and the errors. Most tests call pack_web in one
 * go; two call plan_pack_web and write_pack_web separately so that the tree can change between the
 * listing and the copy. Names and sizes are judged on the whole listing before the output exists,
 * files are then copied in sorted path order, and manifest.txt is written last. Errors are
 * compared in full in most cases: path, kind and message. Tree snapshots taken before and after
 * show that a refused pack left everything else as it was.
 */
#include "quillon_demo/pack_web.hpp"

#include "quillon_test/descriptor_limit.hpp"
#include "quillon_test/temp_tree.hpp"
#include "quillon_vfs/dir_source.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using quillon_demo::pack_web;
using quillon_demo::plan_pack_web;
using quillon_demo::read_manifest;
using quillon_test::read_file;
using quillon_test::TempDir;
using quillon_vfs::IoErrorKind;
using quillon_vfs::VfsError;
using Paths = std::vector<std::string>;

// The EXPECT does not stop the test, since a fatal ASSERT cannot be used in a function that
// returns a value. Callers dereference the result at once, so the root directory must exist first;
// each test creates it through TempDir before calling.
std::shared_ptr<quillon_vfs::DirSource> open_root(const fs::path& root) {
    auto source = quillon_vfs::DirSource::create(root);
    EXPECT_TRUE(source) << source.error().to_string();
    return source ? *source : nullptr;
}

TEST(PackWeb, ManifestIsThePathsEachEndedByALineFeed) {
    // An empty list still gives one line feed, because the final one is added whatever the number
    // of paths. That blank line reads back as no entries, as the first case of the next test
    // shows.
    EXPECT_EQ(quillon_demo::build_manifest({}), "\n");
    EXPECT_EQ(quillon_demo::build_manifest({"a.txt"}), "a.txt\n");
    EXPECT_EQ(quillon_demo::build_manifest({"a", "b/c"}), "a\nb/c\n");
}

// Parsing goes line by line: trim, skip if blank, skip if it starts with '#', else keep the
// trimmed text.
TEST(PackWeb, ManifestLinesAreTrimmedAndCommentsSkipped) {
    struct Case {
        std::string text;
        Paths entries;
    };
    // In the fourth case the line ending and the spaces around "b/c" go, the blank line is
    // dropped, and the tab before '#' is trimmed before the comment test, so that line goes too.
    // "last" counts without a closing line feed. The sixth case trims U+00A0 and U+3000, so
    // trimming covers Unicode white space. In the seventh, '#' and dots are ordinary characters
    // unless '#' leads the line or the dots are a whole path segment.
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

// The error's path is the offending entry after trimming, and reading stops there: the last case
// accepts "ok", then reports "x:y" and not the later "/abs".
TEST(PackWeb, ManifestRefusesTheFirstEntryThatIsNotARelativePath) {
    struct Case {
        std::string text;
        std::string entry;
    };
    // The case with a zero byte passes its length of 5, since building the string from the bare
    // literal would stop at the zero and leave a plain valid name.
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
        EXPECT_EQ(entries.error(),
                  VfsError::with_message(c.entry, IoErrorKind::InvalidData, quillon_demo::MANIFEST_ENTRY_MESSAGE));
    }
}

// The stale mod.toml is longer than its replacement, so a copy that only overwrote the start would
// leave a visible tail. The bytes of z.bin include a zero and one that is not UTF-8, so content
// must pass through as raw binary.
TEST(PackWeb, CopiesEveryFileAndWritesTheManifest) {
    TempDir temp;
    temp.write("mods/core/mod.toml", "id = \"core\"\n");
    temp.write("mods/core/assets/demo.txt", "hello\n");
    temp.write("mods/z.bin", std::string("\0\xff\x10", 3));
    temp.write("web/core/mod.toml", "stale content that is longer than the new one");
    const auto source = open_root(temp / "mods");
    const auto packed = pack_web(*source, temp / "web");
    ASSERT_TRUE(packed) << packed.error().to_string();
    // The count covers copied files only: three here, with manifest.txt not included.
    EXPECT_EQ(*packed, 3u);
    EXPECT_EQ(read_file(temp / "web/manifest.txt"), "core/assets/demo.txt\ncore/mod.toml\nz.bin\n");
    EXPECT_EQ(read_file(temp / "web/core/assets/demo.txt"), "hello\n");
    EXPECT_EQ(read_file(temp / "web/core/mod.toml"), "id = \"core\"\n");  // truncated, not appended
    EXPECT_EQ(read_file(temp / "web/z.bin"), std::string("\0\xff\x10", 3));
    // Nothing else: no temporary file is left behind.
    Paths written;
    // The snapshot holds directories as well as files, so the expected list names "core" and
    // "core/assets" too.
    for (const auto& entry : quillon_test::snapshot_tree(temp / "web")) written.push_back(entry.first);
    EXPECT_EQ(written,
              (Paths{"core", "core/assets", "core/assets/demo.txt", "core/mod.toml", "manifest.txt", "z.bin"}));
}

// Directories that hold no file are not recreated in the output, while the missing parents of the
// output directory itself are. The single entry counted at the end is the manifest.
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
    // This link stays inside the root and points to a file that is packed, yet it is left out like
    // the other two. Being a link decides, not where it leads, which is why the count is 1.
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

// The message names the path component that is the link, which may be a parent directory of the
// file being copied; the error's path names the file.
std::string mods_link_message(std::string_view link) {
    return "'" + std::string(link) + "' is a symbolic link in the mods directory; the pack never reads through links";
}

std::string output_link_message(std::string_view link) {
    return "'" + std::string(link) +
           "' is a symbolic link in the output directory; the pack never writes through links";
}

// The tree may change between the listing and the copy: a file or directory that has
// become a link by then is refused wherever it points, and what was copied stays.
TEST(PackWeb, ALinkAppearingAfterTheListingIsRefusedAndWhatWasCopiedStays) {
    // `replaced` is what turns into a link after the listing, `entry` is the file whose copy must
    // then fail. Files before it in sorted order are in `copied`, that file and those after it in
    // `missing`.
    struct Case {
        std::string replaced;
        std::string entry;
        Paths copied;
        Paths missing;
    };
    // The copy order is a.txt, b.txt, d/x.txt, z.txt. With "d" replaced, the first two succeed,
    // then d/x.txt fails with a message naming 'd', and z.txt is not reached.
    const std::vector<Case> cases = {
        {"b.txt", "b.txt", {"a.txt"}, {"b.txt", "d/x.txt", "z.txt"}},
        {"d", "d/x.txt", {"a.txt", "b.txt"}, {"d/x.txt", "z.txt"}},
    };
    for (const Case& c : cases) {
        TempDir temp;
        for (const std::string file : {"a.txt", "b.txt", "d/x.txt", "z.txt"}) temp.write("mods/" + file, file);
        temp.write("secret/b.txt", "secret");
        temp.write("secret/x.txt", "secret");
        // The source returned by open_root is a temporary released at the end of this statement,
        // so the plan must work later without the caller keeping the source alive.
        auto plan = plan_pack_web(*open_root(temp / "mods"), temp / "web");
        ASSERT_TRUE(plan) << plan.error().to_string();
        fs::remove_all(temp / "mods" / c.replaced);
        // Both targets exist, and secret/ holds an x.txt, so following the link would succeed. The
        // refusal therefore comes from the link itself, not from a missing file.
        temp.symlink(c.replaced == "d" ? temp / "secret" : temp / "secret/b.txt", "mods/" + c.replaced);

        const auto packed = quillon_demo::write_pack_web(*plan, temp / "web");
        ASSERT_FALSE(packed) << c.replaced;
        EXPECT_EQ(packed.error(),
                  VfsError::with_message(c.entry, IoErrorKind::PermissionDenied, mods_link_message(c.replaced)));
        for (const std::string& file : c.copied) EXPECT_EQ(read_file(temp / "web" / file), file);
        for (const std::string& file : c.missing) EXPECT_FALSE(fs::exists(temp / "web" / file)) << file;
        // The manifest is written after the last file, so a copy that stops midway into a fresh
        // output leaves none.
        EXPECT_FALSE(fs::exists(temp / "web/manifest.txt"));
    }
}

// Links planted in the output directory, on the way to a file or at the file itself, are
// refused: nothing outside the output directory is written, and the link stays.
TEST(PackWeb, LinksInTheOutputDirectoryAreRefused) {
    struct Case {
        std::string link;
        std::string target;
        std::string entry;
    };
    // Each link is met by the first file whose path crosses it. A link at "core" or "core/assets"
    // stops core/assets/a.txt, the first file in order. With the link at core/mod.toml that file
    // has already been copied, and the manifest link is met only after all three files are in
    // place.
    const std::vector<Case> cases = {
        {"core", "outside/dir", "core/assets/a.txt"},
        {"core/assets", "outside/dir", "core/assets/a.txt"},
        {"core/mod.toml", "outside/victim.txt", "core/mod.toml"},
        {"top.txt", "outside/new.txt", "top.txt"},  // dangling: would create the target
        {"manifest.txt", "outside/victim.txt", "manifest.txt"},
    };
    for (const Case& c : cases) {
        TempDir temp;
        temp.write("mods/core/mod.toml", "id = \"core\"\n");
        temp.write("mods/core/assets/a.txt", "a");
        temp.write("mods/top.txt", "top");
        temp.write("outside/victim.txt", "victim");
        temp.make_dir("outside/dir");
        temp.symlink(temp / c.target, "web/" + c.link);
        // The output directory is excluded because files copied before the refusal may stay there.
        // The snapshot covers the rest, so it would reveal a changed victim.txt, a file added to
        // outside/dir or a newly created new.txt.
        const auto outside = quillon_test::snapshot_tree(temp.path(), temp / "web");

        const auto packed = pack_web(*open_root(temp / "mods"), temp / "web");
        ASSERT_FALSE(packed) << c.link;
        EXPECT_EQ(packed.error(),
                  VfsError::with_message(c.entry, IoErrorKind::PermissionDenied, output_link_message(c.link)));
        EXPECT_EQ(quillon_test::snapshot_tree(temp.path(), temp / "web"), outside) << c.link;
        EXPECT_TRUE(fs::is_symlink(temp / "web" / c.link)) << c.link;
    }
}

// A mods tree that ships links named like the files of a pack, packed into a folder of
// its own, writes nothing through them.
TEST(PackWeb, ShippedLinksInAnOutputInsideTheTreeAreRefused) {
    TempDir temp;
    temp.write("mods/core/mod.toml", "id = \"core\"\n");
    temp.write("outside/victim.txt", "victim");
    // From mods/web/core the three ".." steps reach the temporary root, so the link resolves to an
    // existing victim file. The output is mods/web, which the listing leaves out, so core/mod.toml
    // is the only file to copy.
    temp.symlink("../../../outside/victim.txt", "mods/web/core/mod.toml");
    const auto before = quillon_test::snapshot_tree(temp.path());

    const auto packed = pack_web(*open_root(temp / "mods"), temp / "mods/web");
    ASSERT_FALSE(packed);
    EXPECT_EQ(packed.error(), VfsError::with_message("core/mod.toml", IoErrorKind::PermissionDenied,
                                                     output_link_message("core/mod.toml")));
    // The whole tree is compared, output included: the only copy was refused, so neither a
    // temporary file nor a manifest may appear.
    EXPECT_EQ(quillon_test::snapshot_tree(temp.path()), before);
}

// A file of the output that is a hard link to a file elsewhere is replaced, not written.
TEST(PackWeb, AHardLinkInTheOutputIsReplacedNotWrittenThrough) {
    TempDir temp;
    temp.write("mods/a.txt", "new");
    temp.write("outside/victim.txt", "victim");
    temp.make_dir("web");
    // Both names now share one inode, so truncating and writing web/a.txt in place would change
    // victim.txt as well. Only putting a new file under the name keeps the other intact.
    fs::create_hard_link(temp / "outside/victim.txt", temp / "web/a.txt");
    const auto outside = quillon_test::snapshot_tree(temp.path(), temp / "web");

    const auto packed = pack_web(*open_root(temp / "mods"), temp / "web");
    ASSERT_TRUE(packed) << packed.error().to_string();
    EXPECT_EQ(read_file(temp / "web/a.txt"), "new");
    EXPECT_EQ(quillon_test::snapshot_tree(temp.path(), temp / "web"), outside);
}

// Names that would not read back from the manifest as themselves are refused before
// anything is written, the first in manifest order, named by their path.
TEST(PackWeb, NamesTheManifestCannotCarryAreRefusedByName) {
    // `path` is the one name reported, which matters when several of `files` are bad.
    struct Case {
        Paths files;
        std::string path;
        std::string_view message;
    };
    // A byte that is not valid UTF-8 cannot appear in the reported path as it is; this character
    // takes its place.
    const std::string replacement = "\xef\xbf\xbd";  // U+FFFD
    // The rules are stricter than line trimming needs: a carriage return is refused in the middle
    // of a name, and white space at the edge of each path segment, as in "sub/ inner/x.txt". In
    // the last case the sorted order is "m/ n.txt", "ok.txt", "y\n", "z\r.txt", so the first is
    // reported although it was not created first.
    const std::vector<Case> cases = {
        {{"line\nfeed.txt"}, "line\nfeed.txt", quillon_demo::PACK_LINE_FEED_MESSAGE},
        {{"dir\nname/x.txt"}, "dir\nname/x.txt", quillon_demo::PACK_LINE_FEED_MESSAGE},
        {{"carriage\r.txt"}, "carriage\r.txt", quillon_demo::PACK_CARRIAGE_RETURN_MESSAGE},
        {{"mid\rdle.txt"}, "mid\rdle.txt", quillon_demo::PACK_CARRIAGE_RETURN_MESSAGE},
        {{" lead.txt"}, " lead.txt", quillon_demo::PACK_EDGE_SPACE_MESSAGE},
        {{"trail.txt "}, "trail.txt ", quillon_demo::PACK_EDGE_SPACE_MESSAGE},
        {{"sub/ inner/x.txt"}, "sub/ inner/x.txt", quillon_demo::PACK_EDGE_SPACE_MESSAGE},
        {{"sub/tab\t"}, "sub/tab\t", quillon_demo::PACK_EDGE_SPACE_MESSAGE},
        {{"\xc2\xa0nbsp.txt"}, "\xc2\xa0nbsp.txt", quillon_demo::PACK_EDGE_SPACE_MESSAGE},
        {{"#comment.txt"}, "#comment.txt", quillon_demo::PACK_COMMENT_MESSAGE},
        {{"bad\xff.txt"}, "bad" + replacement + ".txt", quillon_vfs::NOT_UTF8_NAME_MESSAGE},
        {{"dir\xfe/x.txt"}, "dir" + replacement + "/x.txt", quillon_vfs::NOT_UTF8_NAME_MESSAGE},
        {{"z\r.txt", "m/ n.txt", "y\n"}, "m/ n.txt", quillon_demo::PACK_EDGE_SPACE_MESSAGE},
    };
    for (const Case& c : cases) {
        TempDir temp;
        temp.write("mods/ok.txt", "ok");
        for (const std::string& file : c.files) temp.write("mods/" + file, "bad");
        const auto packed = pack_web(*open_root(temp / "mods"), temp / "web");
        ASSERT_FALSE(packed) << c.path;
        EXPECT_EQ(packed.error(), VfsError::with_message(c.path, IoErrorKind::InvalidData, c.message));
        // The valid ok.txt is not copied either; even the output directory does not exist yet when
        // names are checked.
        EXPECT_FALSE(fs::exists(temp / "web")) << c.path;
    }
}

TEST(PackWeb, NamesTheManifestCarriesArePackedAndOddNamesWithNothingToCarryPass) {
    TempDir temp;
    // The list must stay in sorted order, since it is compared directly with the manifest. Each
    // name is a near miss of a refused one: '#' not at the start of the line, and spaces or a tab
    // inside a segment rather than at its edge.
    const Paths files = {"a#b", "in ner.txt", "sub/#x.txt", "tab\tinside.txt", "x/y z/w.txt"};
    for (const std::string& file : files) temp.write("mods/" + file, file);
    // An empty directory and links put no line in the manifest, so their names are not held to its
    // rules.
    temp.make_dir("mods/empty\n");
    temp.symlink("a#b", "mods/link\n");
    temp.symlink("a#b", "mods/link\xff");
    const auto packed = pack_web(*open_root(temp / "mods"), temp / "web");
    ASSERT_TRUE(packed) << packed.error().to_string();
    EXPECT_EQ(*packed, files.size());
    EXPECT_EQ(read_file(temp / "web/manifest.txt"), quillon_demo::build_manifest(files));
    // Reading the manifest back must give the same paths, which is the property the name checks
    // protect.
    EXPECT_EQ(read_manifest(read_file(temp / "web/manifest.txt")).value(), files);
    for (const std::string& file : files) EXPECT_EQ(read_file(temp / "web" / file), file);
}

// A tree far deeper than the process may hold descriptors is listed and copied: the
// walk holds a fixed number of handles, not one per level.
TEST(PackWeb, ATreeDeeperThanTheDescriptorLimitIsPacked) {
    TempDir temp;
    constexpr int depth = 300;
    Paths files;
    std::string dir;
    // Each level adds one directory and one file in it, so with top.txt there are 301 files, the
    // deepest under 300 nested directories. The paths stay around 600 bytes, so descriptors are
    // what runs short, not path length.
    for (int level = 0; level < depth; ++level) {
        dir += "d/";
        files.push_back(dir + "f" + std::to_string(level));
    }
    for (const std::string& file : files) temp.write("mods/" + file, file);
    temp.write("mods/top.txt", "top");
    files.push_back("top.txt");
    std::sort(files.begin(), files.end());

    const auto source = open_root(temp / "mods");
    // Declared outside the block so that the limit covers the pack alone and the result can still
    // be checked after it. The 0u is only a starting value that the call replaces.
    quillon::Expected<std::size_t, VfsError> packed = 0u;
    {
        const quillon_test::DescriptorLimit limit(64);
        packed = pack_web(*source, temp / "web");
    }
    ASSERT_TRUE(packed) << packed.error().to_string();
    EXPECT_EQ(*packed, files.size());
    EXPECT_EQ(read_file(temp / "web/manifest.txt"), quillon_demo::build_manifest(files));
    for (const std::string& file : files) ASSERT_EQ(read_file(temp / "web" / file), file == "top.txt" ? "top" : file);
}

// An output directory inside the tree is left out of the listing, so packing again packs
// the same files; the tree itself as the output, or a path of the output leading back
// into the tree, is refused before anything in the tree changes.
TEST(PackWeb, AnOutputInsideTheTreeIsLeftOutOfTheListing) {
    for (const std::string out : {"web", "sub/deeper/web"}) {
        TempDir temp;
        temp.write("mods/a.txt", "a");
        temp.write("mods/sub/b.txt", "b");
        const auto source = open_root(temp / "mods");
        // The second run finds the first run's output in the tree. Were it listed, the count would
        // be 5: the two sources, their two copies and the old manifest. Using the same source
        // twice also shows that the tree is listed afresh each time.
        for (int run = 0; run < 2; ++run) {
            const auto packed = pack_web(*source, temp / "mods" / out);
            ASSERT_TRUE(packed) << packed.error().to_string();
            EXPECT_EQ(*packed, 2u) << out << " run " << run;
            EXPECT_EQ(read_file(temp / "mods" / out / "manifest.txt"), "a.txt\nsub/b.txt\n") << out;
        }
    }
}

TEST(PackWeb, AnOutputThatIsOrLeadsIntoTheTreeIsRefused) {
    TempDir temp;
    temp.write("x/m/a.txt", "a");
    temp.write("x/m/m/a.txt", "inner");  // packed into x, this is x/m/a.txt
    const auto source = open_root(temp / "x/m");
    const auto before = quillon_test::snapshot_tree(temp / "x/m");

    // The trailing "/." spells the same directory differently, so comparing path text would not be
    // enough to spot it. The error gives the output path as it was passed.
    const auto itself = pack_web(*source, temp / "x/m/.");
    ASSERT_FALSE(itself);
    EXPECT_EQ(itself.error(), VfsError::with_message((temp / "x/m/.").string(), IoErrorKind::InvalidInput,
                                                     quillon_demo::PACK_INTO_MODS_MESSAGE));
    // The output x contains the tree x/m. Copying a.txt to x/a.txt is harmless, but m/a.txt would
    // land on x/m/a.txt, a source file. The check is therefore made per entry during the copy, not
    // once for the whole pack.
    const auto above = pack_web(*source, temp / "x");
    ASSERT_FALSE(above);
    EXPECT_EQ(above.error(),
              VfsError::with_message("m/a.txt", IoErrorKind::InvalidInput, quillon_demo::PACK_INTO_MODS_MESSAGE));
    EXPECT_EQ(quillon_test::snapshot_tree(temp / "x/m"), before);
    EXPECT_EQ(read_file(temp / "x/a.txt"), "a");  // written before the refused entry
}

// A file larger than the limit is refused by its size before anything is written; it is
// never read, so an 8 GiB sparse file costs nothing.
TEST(PackWeb, AFileOverTheSizeLimitIsRefusedBeforeAnythingIsWritten) {
    TempDir temp;
    temp.write("mods/a.txt", "a");
    temp.write("mods/z.txt", "z");
    {
        const int fd = ::open((temp / "mods/huge.bin").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        // ftruncate sets the length without writing data. The off_t type matters: shifting a plain
        // 32-bit int 8 by 30 would overflow, while here it gives 8589934592.
        ASSERT_EQ(::ftruncate(fd, off_t{8} << 30), 0);
        ::close(fd);
    }
    const auto packed = pack_web(*open_root(temp / "mods"), temp / "web");
    ASSERT_FALSE(packed);
    EXPECT_EQ(packed.error(), VfsError::with_message("huge.bin", IoErrorKind::FileTooLarge,
                                                     "file of 8589934592 bytes is larger than the pack limit of "
                                                     "1073741824 bytes"));
    // a.txt sorts before huge.bin and would have been copied first if sizes were checked only
    // during the copy.
    EXPECT_FALSE(fs::exists(temp / "web"));

    struct Case {
        std::size_t size;
        bool packed;
    };
    // The limit is inclusive: 4 bytes pass under a limit of 4, 5 do not.
    for (const Case c : {Case{4, true}, Case{5, false}}) {
        TempDir small;
        small.write("mods/f.bin", std::string(c.size, 'x'));
        const auto result = pack_web(*open_root(small / "mods"), small / "web", {.max_file_bytes = 4});
        EXPECT_EQ(result.has_value(), c.packed) << c.size;
        if (!c.packed) {
            EXPECT_EQ(result.error(),
                      VfsError::with_message("f.bin", IoErrorKind::FileTooLarge,
                                             "file of 5 bytes is larger than the pack limit of 4 bytes"));
        }
    }
}

// A file that grows past the limit after the listing is refused when it is copied and
// leaves nothing behind in the output directory.
TEST(PackWeb, AFileGrownPastTheLimitAfterTheListingLeavesNothingBehind) {
    TempDir temp;
    temp.write("mods/a.txt", "abc");
    temp.write("web/a.txt", "old");
    auto plan = plan_pack_web(*open_root(temp / "mods"), temp / "web", {.max_file_bytes = 4});
    ASSERT_TRUE(plan) << plan.error().to_string();
    // The file was 3 bytes when planned, under the limit of 4, and is 6 now, so the size has to be
    // checked again at the copy.
    temp.write("mods/a.txt", "abcdef");
    const auto before = quillon_test::snapshot_tree(temp.path(), temp / "mods");

    const auto packed = quillon_demo::write_pack_web(*plan, temp / "web");
    ASSERT_FALSE(packed);
    EXPECT_EQ(packed.error(), VfsError::with_message("a.txt", IoErrorKind::FileTooLarge,
                                                     "file of 6 bytes is larger than the pack limit of 4 bytes"));
    // The old web/a.txt must survive with its content, so the copy may not truncate the target
    // before the new data is known to fit. A leftover temporary file or a manifest would also show
    // here.
    EXPECT_EQ(quillon_test::snapshot_tree(temp.path(), temp / "mods"), before);
}
TEST(PackWeb, ARefusedEntryStopsThePackBeforeAnythingIsWritten) {
    // Both names are legal on a POSIX file system but are entries read_manifest refuses, so the
    // pack rejects them with the same message. a.txt sorts before either and still is not written.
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

TEST(PackWeb, WriteFailuresNameTheEntryOrTheManifest) {
    TempDir temp;
    temp.write("mods/a/b.txt", "b");
    temp.make_dir("empty");
    temp.write("blocker", "a file where a directory is needed");
    // A regular file stands where a parent of the output is needed. The error names the entry
    // being copied, relative to the root, not the blocked output path.
    const auto copied = pack_web(*open_root(temp / "mods"), temp / "blocker/web");
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error().path, "a/b.txt");
    EXPECT_EQ(copied.error().kind, IoErrorKind::NotADirectory);

    // With no files to copy, the manifest is the first thing written, so the failure is reported
    // under its name.
    const auto manifest = pack_web(*open_root(temp / "empty"), temp / "blocker");
    ASSERT_FALSE(manifest);
    EXPECT_EQ(manifest.error().path, "manifest.txt");
}

}  // namespace
