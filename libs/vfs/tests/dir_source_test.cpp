/*
 * Exercises a directory-backed asset source on a real temporary tree, from opening the root to
 * reading, measuring and listing what lies under it. The fixture opens "mods" as the root and
 * places "outside" next to it, so tests can build links that stay inside the root or leave it.
 * Further entries are added after the source is opened, and the tests expect it to see them, so
 * the source must consult the file system at each call. Failures are checked by kind and often by
 * exact text, which makes the messages part of the contract.
 */
#include "quillon_vfs/dir_source.hpp"

#include "quillon_test/descriptor_limit.hpp"
#include "quillon_test/log_capture.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using quillon_vfs::DirSource;
using quillon_vfs::IoErrorKind;
using quillon_vfs::VfsError;
using quillon_vfs::testing::as_text;
using quillon_vfs::testing::TempDir;
using Names = std::vector<std::string>;

class DirSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        temp.write("mods/core/assets/a.png", "A");
        temp.write("mods/core/assets/sub/b.png", "B");
        temp.write("mods/core/mod.toml", "id = \"core\"");
        temp.write("mods/Zeta.txt", "z");
        temp.write("mods/a.b", "dot");
        temp.write("outside/secret.txt", "secret");
        // The root is "mods", not the temporary directory itself, which leaves room for siblings
        // that exist on disk but must stay out of reach.
        auto opened = DirSource::create(temp / "mods");
        ASSERT_TRUE(opened) << opened.error().to_string();
        source = *opened;
    }

    TempDir temp;
    std::shared_ptr<DirSource> source;
};

TEST_F(DirSourceTest, RootIsCanonicalEvenBehindALink) {
    fs::create_directory_symlink(temp / "mods", temp / "link");
    // The link leads to "mods", then "core/.." returns there, so the canonical root is the real
    // "mods" directory with neither the link nor the dots left in it.
    auto linked = DirSource::create(temp / "link/core/../.");
    ASSERT_TRUE(linked) << linked.error().to_string();
    EXPECT_EQ((*linked)->root(), fs::canonical(temp / "mods"));
    EXPECT_EQ(as_text((*linked)->read("core/assets/a.png").value()), "A");
}

TEST_F(DirSourceTest, RootMustBeAnExistingDirectory) {
    const std::string file = (temp / "mods/Zeta.txt").string();
    auto not_dir = DirSource::create(file);
    ASSERT_FALSE(not_dir);
    EXPECT_EQ(not_dir.error().kind, IoErrorKind::NotADirectory);
    // Errors from opening a root carry the host path as it was passed in, since no virtual path
    // exists yet.
    EXPECT_EQ(not_dir.error().to_string(), "VFS '" + file + "': VFS root must be a directory");

    const std::string missing = (temp / "nothing").string();
    auto absent = DirSource::create(missing);
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.error().kind, IoErrorKind::NotFound);
    EXPECT_EQ(absent.error().path, missing);
}

TEST_F(DirSourceTest, ReadsFilesAndReportsFailuresWithTheVirtualPath) {
    EXPECT_EQ(as_text(source->read("core/assets/sub/b.png").value()), "B");
    EXPECT_EQ(source->read_to_string("core/mod.toml").value(), "id = \"core\"");

    struct Case {
        std::string path;
        IoErrorKind kind;
    };
    // The cases separate a missing name, a directory read as a file, a file used as a directory,
    // and two paths refused for their form: the empty one and one with "..", even though
    // "core/../Zeta.txt" would lead to an existing file.
    const Case failures[] = {
        {"core/missing.png", IoErrorKind::NotFound},     {"core/assets", IoErrorKind::IsADirectory},
        {"Zeta.txt/x", IoErrorKind::NotADirectory},      {"", IoErrorKind::InvalidInput},
        {"core/../Zeta.txt", IoErrorKind::InvalidInput},
    };
    for (const Case& c : failures) {
        auto result = source->read(c.path);
        ASSERT_FALSE(result) << c.path;
        EXPECT_EQ(result.error().kind, c.kind) << c.path << ": " << result.error().to_string();
        // The error holds the virtual path the caller gave, not the location on disk.
        EXPECT_EQ(result.error().path, c.path);
    }
}

TEST_F(DirSourceTest, BoundedReadStopsAtItsLimit) {
    temp.write("mods/big.bin", std::string(100000, 'x') + "tail");
    struct Case {
        std::size_t limit;
        std::size_t size;
    };
    // The file has 100000 + 4 = 100004 bytes. A limit below that cuts the result short without an
    // error, a limit of 0 gives an empty success, and a larger limit returns just what is there.
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{65537, 65537}, Case{100004, 100004}, Case{200000, 100004}}) {
        auto bytes = source->read_at_most("big.bin", c.limit);
        ASSERT_TRUE(bytes) << c.limit;
        EXPECT_EQ(bytes->size(), c.size) << c.limit;
    }
    // The last four bytes differ from the rest, so this also shows that the end of a long read is
    // in its place.
    EXPECT_EQ(as_text(source->read_at_most("big.bin", 200000).value()).substr(100000), "tail");
    EXPECT_EQ(source->read_at_most("core/missing.png", 10).error().kind, IoErrorKind::NotFound);
}

TEST_F(DirSourceTest, FileSizeComesFromTheMetadata) {
    temp.write("mods/big.bin", std::string(100000, 'x') + "tail");
    EXPECT_EQ(source->file_size("big.bin").value(), 100004u);
    EXPECT_EQ(source->file_size("core/missing.png").error().kind, IoErrorKind::NotFound);
    EXPECT_EQ(source->file_size("core").error().kind, IoErrorKind::IsADirectory);
    // The path is refused for its ".." before its target matters, although "big.bin" exists.
    EXPECT_EQ(source->file_size("core/../big.bin").error().kind, IoErrorKind::InvalidInput);
}

TEST_F(DirSourceTest, ReadToStringRefusesInvalidUtf8) {
    // C3 opens a two-byte sequence, but "(" is 0x28, outside 80 to BF. Two valid bytes come before
    // it, hence an invalid sequence of 1 byte from index 2.
    temp.write("mods/bad.txt", "ok\xC3(");
    auto text = source->read_to_string("bad.txt");
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().kind, IoErrorKind::InvalidData);
    EXPECT_EQ(text.error().to_string(), "VFS 'bad.txt': invalid utf-8 sequence of 1 bytes from index 2");
}

TEST_F(DirSourceTest, ListsRegularFilesRecursivelyInByteOrder) {
    // Bytes are compared, not letters regardless of case: "Z" is 0x5A and sorts before "a", 0x61.
    // Names are relative to the root, also when a prefix is given.
    EXPECT_EQ(source->list("").value(),
              (Names{"Zeta.txt", "a.b", "core/assets/a.png", "core/assets/sub/b.png", "core/mod.toml"}));
    EXPECT_EQ(source->list("core/assets").value(), (Names{"core/assets/a.png", "core/assets/sub/b.png"}));

    auto of_file = source->list("core/mod.toml");
    ASSERT_FALSE(of_file);
    EXPECT_EQ(of_file.error().kind, IoErrorKind::NotADirectory);
    EXPECT_EQ(of_file.error().path, "core/mod.toml");

    auto missing = source->list("nothing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, IoErrorKind::NotFound);
    // A trailing slash makes the prefix malformed, even though the directory "core" exists.
    EXPECT_EQ(source->list("core/").error().kind, IoErrorKind::InvalidInput);
}

TEST_F(DirSourceTest, LinkLeavingTheRootIsRefusedAndNeverListed) {
    fs::create_symlink(temp / "outside/secret.txt", temp / "mods/core/secret.txt");
    // A link to a directory needs its own case, because the path then goes on beyond the link:
    // "core/out/secret.txt" has its last component outside the root.
    fs::create_directory_symlink(temp / "outside", temp / "mods/core/out");
    // A sibling whose name starts with the root's: inside only by a string prefix test.
    temp.write("mods2/x.txt", "x");
    fs::create_symlink(temp / "mods2/x.txt", temp / "mods/near.txt");

    for (const std::string path : {"core/secret.txt", "core/out/secret.txt", "near.txt"}) {
        auto read = source->read(path);
        ASSERT_FALSE(read) << path;
        EXPECT_EQ(read.error().kind, IoErrorKind::PermissionDenied);
        EXPECT_EQ(read.error().to_string(), "VFS '" + path + "': path escapes VFS root");
    }
    EXPECT_EQ(source->list("core").value(), (Names{"core/assets/a.png", "core/assets/sub/b.png", "core/mod.toml"}));
    // Skipping a link met during a listing is not an error, but naming that link as the prefix is.
    EXPECT_EQ(source->list("core/out").error().message, "path escapes VFS root");
}

TEST_F(DirSourceTest, LinkStayingInsideIsReadButNotListed) {
    // A relative target is resolved from the directory that holds the link, here "mods/core".
    fs::create_symlink("assets/a.png", temp / "mods/core/alias.png");
    EXPECT_EQ(as_text(source->read("core/alias.png").value()), "A");
    EXPECT_EQ(source->list("core").value(), (Names{"core/assets/a.png", "core/assets/sub/b.png", "core/mod.toml"}));
}

TEST_F(DirSourceTest, LinksAreFollowedOnlyWhileTheyStayInside) {
    const std::string root = source->root().string();
    fs::create_symlink("../assets/sub/b.png", temp / "mods/core/assets/up.png");
    fs::create_directory_symlink("assets/sub", temp / "mods/core/sub");
    // "sub" leads to "core/assets/sub", so ".." from there is "core/assets" and the file is its
    // "a.png". Removing "sub/.." as text would look for "core/a.png", which does not exist.
    fs::create_symlink("sub/../a.png", temp / "mods/core/back.png");
    // An absolute target is accepted when it lies under the canonical root, so being absolute is
    // no ground for refusal.
    fs::create_symlink(root + "/core/assets/a.png", temp / "mods/core/absolute.png");
    // From "mods/core" the two ".." steps reach the parent of the root, and "outside" lies there.
    fs::create_symlink("../../outside/secret.txt", temp / "mods/core/climb.txt");
    // The target starts with the root's own path and leaves it only through the ".." steps, so
    // comparing the beginning of the text would wrongly accept it.
    fs::create_symlink(root + "/core/../../outside/secret.txt", temp / "mods/core/absolute-climb.txt");
    fs::create_symlink("loop-b", temp / "mods/core/loop-a");
    fs::create_symlink("loop-a", temp / "mods/core/loop-b");

    // Through a link to a directory, and ".." from where the link leads, as the system
    // resolves them.
    EXPECT_EQ(as_text(source->read("core/assets/up.png").value()), "B");
    EXPECT_EQ(as_text(source->read("core/sub/b.png").value()), "B");
    EXPECT_EQ(as_text(source->read("core/back.png").value()), "A");
    EXPECT_EQ(as_text(source->read("core/absolute.png").value()), "A");
    // A directory link given as the prefix is followed, and the names keep the path the caller
    // used, not "core/assets/sub".
    EXPECT_EQ(source->list("core/sub").value(), (Names{"core/sub/b.png"}));
    for (const std::string path : {"core/climb.txt", "core/absolute-climb.txt"}) {
        auto read = source->read(path);
        ASSERT_FALSE(read) << path;
        EXPECT_EQ(read.error().to_string(), "VFS '" + path + "': path escapes VFS root");
    }
    // The two links point at each other, so resolving must end with an error and not go on for
    // ever.
    EXPECT_EQ(source->read("core/loop-a").error().kind, IoErrorKind::FilesystemLoop);
}

// A named pipe would keep the first read waiting for a writer for ever: it is refused
// at once, by the size query too.
TEST_F(DirSourceTest, OnlyRegularFilesAreRead) {
    ASSERT_EQ(::mkfifo((temp / "mods/core/assets/pipe.png").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((temp / "mods/core/demo.txt").c_str(), 0600), 0);
    // The refusal has to look at what the link leads to, since the link itself is inside the root
    // and otherwise acceptable.
    fs::create_symlink("demo.txt", temp / "mods/core/pipe-link.txt");
    for (const std::string path : {"core/assets/pipe.png", "core/demo.txt", "core/pipe-link.txt"}) {
        const auto expect_refused = [&](const VfsError& error) {
            EXPECT_EQ(error.kind, IoErrorKind::InvalidInput) << path;
            EXPECT_EQ(error.to_string(), "VFS '" + path + "': not a regular file");
        };
        expect_refused(source->read(path).error());
        expect_refused(source->read_at_most(path, 10).error());
        expect_refused(source->file_size(path).error());
        expect_refused(source->read_to_string_limited(path, 10).error());
    }
    // Pipes and the link to one are left out of the listing, which still succeeds.
    EXPECT_EQ(source->list("core").value(), (Names{"core/assets/a.png", "core/assets/sub/b.png", "core/mod.toml"}));
}

// Whatever a listing skips it names, once per source, with the reason: links inside and
// outside the root, to files and to whole folders, named pipes and sockets.
TEST_F(DirSourceTest, EverySkippedEntryIsNamedInOneWarning) {
    temp.write("examples/hello/mod.toml", "id = \"hello\"");
    fs::create_directory_symlink(temp / "examples/hello", temp / "mods/hello");
    fs::create_directory_symlink("assets", temp / "mods/core/linked");
    fs::create_symlink("mod.toml", temp / "mods/core/alias.toml");
    fs::create_symlink(temp / "outside/secret.txt", temp / "mods/core/secret.txt");
    ASSERT_EQ(::mkfifo((temp / "mods/core/assets/pipe.ftl").c_str(), 0600), 0);
    const int socket_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socket_fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = (temp / "mods/core/assets/sock").string();
    // Strictly less, so that one byte of the zeroed array remains after the path as its
    // terminator.
    ASSERT_LT(socket_path.size(), sizeof(address.sun_path));
    std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
    // Binding creates the socket's entry in the file system. The entry stays after the descriptor
    // is closed, so the listing still meets it.
    ASSERT_EQ(::bind(socket_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ::close(socket_fd);

    const std::string link = "WARN quillon_vfs listing skips '{}': a symbolic link, which listings do not follow";
    // Puts the path in place of the "{}" mark, so the expected lines for links share one text.
    const auto warning = [](std::string_view text, std::string_view path) {
        std::string line(text);
        line.replace(line.find("{}"), 2, path);
        return line;
    };
    quillon_test::LogCapture log;
    EXPECT_EQ(source->list("").value(),
              (Names{"Zeta.txt", "a.b", "core/assets/a.png", "core/assets/sub/b.png", "core/mod.toml"}));
    std::vector<std::string> lines = log.lines;
    // Sorted so that the check does not depend on the order in which the walk meets the entries.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         warning(link, "core/alias.toml"),
                         "WARN quillon_vfs listing skips 'core/assets/pipe.ftl': a named pipe, not a regular file",
                         "WARN quillon_vfs listing skips 'core/assets/sock': a socket, not a regular file",
                         warning(link, "core/linked"),
                         warning(link, "core/secret.txt"),
                         warning(link, "hello"),
                     }));
    // Listed again, in part or whole, by the same source: nothing more.
    log.lines.clear();
    // "core" was covered by the listing of the whole root, so the source must remember entries by
    // something that holds across different prefixes.
    EXPECT_TRUE(source->list("core").has_value());
    EXPECT_TRUE(source->list("").has_value());
    EXPECT_TRUE(log.lines.empty());
    // Another source over the same tree says it again.
    auto other = DirSource::create(temp / "mods").value();
    // The record of what was reported belongs to one source object. Only "core/assets" is listed
    // here, so only the pipe and the socket in it are named.
    EXPECT_TRUE(other->list("core/assets").has_value());
    EXPECT_EQ(log.lines, (std::vector<std::string>{
                             "WARN quillon_vfs listing skips 'core/assets/pipe.ftl': a named pipe, not a regular file",
                             "WARN quillon_vfs listing skips 'core/assets/sock': a socket, not a regular file"}));
}

TEST(ListingSkipReason, NamesEachKindOfEntry) {
    // The mode 0 matches none of the named kinds and gets the general reason without a kind.
    const std::pair<unsigned, std::string> cases[] = {
        {S_IFIFO, "a named pipe, not a regular file"},
        {S_IFSOCK, "a socket, not a regular file"},
        {S_IFCHR, "a character device, not a regular file"},
        {S_IFBLK, "a block device, not a regular file"},
        {0, "not a regular file"},
    };
    for (const auto& [mode, reason] : cases) EXPECT_EQ(quillon_vfs::listing_skip_reason(mode), reason) << mode;
}

TEST_F(DirSourceTest, NonUtf8FileNameFailsTheListing) {
    // The byte FF can never occur in UTF-8. The listing fails as a whole instead of leaving the
    // file out, and the error names the directory that holds it, not the prefix asked for.
    temp.write("mods/core/assets/\xFF.png", "?");
    auto listed = source->list("core");
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().kind, IoErrorKind::InvalidData);
    EXPECT_EQ(listed.error().to_string(), "VFS 'core/assets': asset filename is not UTF-8");
}

// The listing walks through directory handles: a tree deeper than the descriptors the
// process may hold is listed.
TEST_F(DirSourceTest, ATreeDeeperThanTheDescriptorLimitIsListed) {
    std::string deep = "core/assets";
    // One hundred nested directories against a limit of 24 descriptors: a walk that kept a handle
    // open for each level would run out on the way down.
    for (int level = 0; level < 100; ++level) deep += "/d";
    temp.write("mods/" + deep + "/leaf.png", "L");
    // Declared outside the block so that the result outlives the lowered limit and is checked
    // after it.
    quillon::Expected<Names, VfsError> listed;
    {
        const quillon_test::DescriptorLimit limit(24);
        listed = source->list("core");
    }
    ASSERT_TRUE(listed) << listed.error().to_string();
    // The deep path sorts between "a.png" and "sub", since "d" lies between "a" and "s".
    EXPECT_EQ(*listed, (Names{"core/assets/a.png", deep + "/leaf.png", "core/assets/sub/b.png", "core/mod.toml"}));
}

TEST_F(DirSourceTest, VanishedRootFailsEveryOperation) {
    auto opened = DirSource::create(temp / "outside");
    ASSERT_TRUE(opened);
    // The directory goes away after a successful open, so a source must not rely on the check made
    // when it was created: both calls report not found.
    fs::remove_all(temp / "outside");
    EXPECT_EQ((*opened)->read("secret.txt").error().kind, IoErrorKind::NotFound);
    EXPECT_EQ((*opened)->list("").error().kind, IoErrorKind::NotFound);
}

}  // namespace
