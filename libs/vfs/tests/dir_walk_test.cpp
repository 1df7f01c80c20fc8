/*
 * Runs walk_directory and DirCursor against real temporary trees of files, directories, links and
 * a named pipe. A walk takes an opened top directory and a visitor lambda; the step or error the
 * visitor returns decides whether a directory is entered, passed over, or the walk ends. The
 * visitors write into containers and counters captured by reference, and the tests compare these
 * once the walk has returned. The cursor tests go down with enter and up with leave, and use file
 * ids to tell which directory the cursor stands in.
 */
#include "quillon_vfs/dir_walk.hpp"

#include "quillon_test/descriptor_limit.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace quillon_vfs;
using quillon_vfs::testing::TempDir;

// A failed open is recorded with EXPECT because the ASSERT macros return void and cannot stand in
// a function with a result; the caller then goes on with an invalid handle.
UniqueFd open_dir(const fs::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    EXPECT_TRUE(fd.valid()) << path;
    return fd;
}

std::string type_name(EntryType type) {
    switch (type) {
        case EntryType::File: return "file";
        case EntryType::Directory: return "dir";
        case EntryType::Link: return "link";
        case EntryType::Other: return "other";
    }
    // Reached only by a value that is none of the enumerators. With no default label, a compiler
    // warning can point out an enumerator missing above.
    return "?";
}

// Every entry a walk that descends everywhere meets: path -> "type in dir".
std::map<std::string, std::string> walk_all(const fs::path& top, std::string_view top_path) {
    std::map<std::string, std::string> seen;
    const auto visit = [&](const DirEntry& entry) -> quillon::Expected<WalkStep, VfsError> {
        // The handle is the entry's own directory.
        struct stat info {};
        // The string copy supplies the terminating null that fstatat needs. AT_SYMLINK_NOFOLLOW
        // examines the link itself, so the check does not depend on a link's target.
        EXPECT_EQ(::fstatat(entry.dir_fd, std::string(entry.name).c_str(), &info, AT_SYMLINK_NOFOLLOW), 0);
        EXPECT_TRUE(entry.path.ends_with(entry.name));
        const std::string what = type_name(entry.type) + " in '" + std::string(entry.dir) + "'";
        // emplace does not overwrite: its second member is false for a path already in the map, so
        // a repeated visit fails here instead of disappearing into the earlier entry.
        EXPECT_TRUE(seen.emplace(entry.path, what).second) << entry.path;
        return WalkStep::Descend;
    };
    const auto walked = walk_directory(open_dir(top), top_path, visit);
    // The streamed text is evaluated only when the check fails, which is the only time error() may
    // be asked for.
    EXPECT_TRUE(walked) << walked.error().to_string();
    return seen;
}

TEST(DirWalk, VisitsEveryEntryOnceWithItsTypeAndNeverFollowsALink) {
    TempDir temp;
    temp.write("top/a.txt", "a");
    temp.write("top/sub/b.txt", "b");
    temp.write("top/sub/inner/c.txt", "c");
    temp.write("outside/secret.txt", "s");
    // If the walk followed this link, "sub/out/secret.txt" would turn up as an extra entry in the
    // map.
    temp.symlink(temp / "outside", "top/sub/out");
    // The target is a regular file in the same directory, yet the entry must be reported as a
    // link.
    temp.symlink("a.txt", "top/alias");
    ASSERT_EQ(::mkfifo((temp / "top/pipe").c_str(), 0600), 0);

    // Comparing maps keeps the test free of the visiting order, since a directory lists its
    // entries in no fixed order.
    const std::map<std::string, std::string> expected = {
        {"a.txt", "file in ''"},
        {"alias", "link in ''"},
        {"pipe", "other in ''"},
        {"sub", "dir in ''"},
        {"sub/b.txt", "file in 'sub'"},
        {"sub/inner", "dir in 'sub'"},
        {"sub/inner/c.txt", "file in 'sub/inner'"},
        {"sub/out", "link in 'sub'"},
    };
    EXPECT_EQ(walk_all(temp / "top", ""), expected);

    // A top path prefixes every path.
    const std::map<std::string, std::string> below = {
        {"core/x/b.txt", "file in 'core/x'"},
        {"core/x/inner", "dir in 'core/x'"},
        {"core/x/inner/c.txt", "file in 'core/x/inner'"},
        {"core/x/out", "link in 'core/x'"},
    };
    // The given text replaces the top's place on disk: top/sub/b.txt is reported as "core/x/b.txt"
    // in "core/x".
    EXPECT_EQ(walk_all(temp / "top/sub", "core/x"), below);
}

TEST(DirWalk, TheVisitorChoosesWhereToDescendAndItsErrorEndsTheWalk) {
    TempDir temp;
    temp.write("top/keep/a.txt", "a");
    temp.write("top/skip/b.txt", "b");
    std::vector<std::string> seen;
    const auto skip = [&](const DirEntry& entry) -> quillon::Expected<WalkStep, VfsError> {
        seen.emplace_back(entry.path);
        // Next keeps "skip/b.txt" out of the list while "skip" itself is still seen. Descend is
        // also returned for the file "keep/a.txt", where it just lets the walk go on.
        return entry.name == "skip" ? WalkStep::Next : WalkStep::Descend;
    };
    ASSERT_TRUE(walk_directory(open_dir(temp / "top"), "", skip));
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"keep", "keep/a.txt", "skip"}));

    const VfsError refusal = VfsError::with_message("keep/a.txt", IoErrorKind::Other, "refused");
    const auto refuse = [&](const DirEntry& entry) -> quillon::Expected<WalkStep, VfsError> {
        // The error must reach the caller unchanged, so it is compared whole with the original
        // afterwards.
        if (entry.path == "keep/a.txt") return quillon::unexpected(refusal);
        return WalkStep::Descend;
    };
    const auto walked = walk_directory(open_dir(temp / "top"), "", refuse);
    ASSERT_FALSE(walked);
    EXPECT_EQ(walked.error(), refusal);
}

// A directory that changes between its listing and its entering: replaced by a link, it
// is refused (never followed); removed, it fails or is passed over as asked.
TEST(DirWalk, ADirectoryChangedBeforeItIsEnteredIsRefusedOrPassedOver) {
    struct Case {
        bool to_link;
        WalkOptions options;
        std::optional<VfsError> error;
    };
    // Without a link message a link gives the plain ELOOP error; with one it gives
    // PermissionDenied and that text. skip_vanished excuses only a removed directory: the third
    // row still fails on the link, and the last row is the one that succeeds, shown by an empty
    // error.
    const std::vector<Case> cases = {
        {true, {}, VfsError::from_errno("d", ELOOP)},
        {true, {.link_message = "no links"}, VfsError::with_message("d", IoErrorKind::PermissionDenied, "no links")},
        {true,
         {.link_message = "no links", .skip_vanished = true},
         VfsError::with_message("d", IoErrorKind::PermissionDenied, "no links")},
        {false, {}, VfsError::from_errno("d", ENOENT)},
        {false, {.skip_vanished = true}, std::nullopt},
    };
    for (const Case& c : cases) {
        TempDir temp;
        temp.write("top/d/inside.txt", "x");
        temp.write("elsewhere/inside.txt", "x");
        std::vector<std::string> seen;
        const auto visit = [&](const DirEntry& entry) -> quillon::Expected<WalkStep, VfsError> {
            seen.emplace_back(entry.path);
            if (entry.path == "d") {
                // The visitor runs after "d" was listed and before it is entered, so changing the
                // tree here hits that gap on each run without a second thread.
                fs::remove_all(temp / "top/d");
                if (c.to_link) fs::create_directory_symlink(temp / "elsewhere", temp / "top/d");
            }
            return WalkStep::Descend;
        };
        const auto walked = walk_directory(open_dir(temp / "top"), "", visit, c.options);
        EXPECT_EQ(walked.has_value(), !c.error.has_value());
        if (c.error) {
            EXPECT_EQ(walked.error(), *c.error);
        }
        // Both directories hold an inside.txt, so entering the old one or following the link would
        // add "d/inside.txt".
        EXPECT_EQ(seen, std::vector<std::string>{"d"});
    }
}

TEST(DirWalk, ATreeDeeperThanTheDescriptorLimitIsWalked) {
    TempDir temp;
    std::string deepest = "top";
    for (int level = 0; level < 200; ++level) deepest += "/d";
    temp.write(deepest + "/leaf.txt", "leaf");
    // This file lies beside a subtree 199 levels deep. If the listing gives the subtree first, the
    // walk has to come all the way back up to reach it.
    temp.write("top/d/side.txt", "side");
    std::size_t files = 0;
    std::size_t dirs = 0;
    const auto visit = [&](const DirEntry& entry) -> quillon::Expected<WalkStep, VfsError> {
        // The comparison adds 1 when true and 0 when false.
        files += entry.type == EntryType::File;
        dirs += entry.type == EntryType::Directory;
        return WalkStep::Descend;
    };
    // Opened before the limit applies; the walk then takes the handle over by move.
    UniqueFd top = open_dir(temp / "top");
    quillon::Expected<void, VfsError> walked;
    {
        // With 32 descriptors for 200 levels, a walk that kept one open per level would fail. The
        // block ends the guard's life before the assertions run.
        const quillon_test::DescriptorLimit limit(32);
        walked = walk_directory(std::move(top), "", visit);
    }
    ASSERT_TRUE(walked) << walked.error().to_string();
    EXPECT_EQ(files, 2u);
    // One for each "d"; the top directory is not an entry of its own walk.
    EXPECT_EQ(dirs, 200u);
}

TEST(DirCursor, MovesDownWithoutLinksAndBackUpToTheSameDirectories) {
    TempDir temp;
    temp.make_dir("top/a/b");
    temp.make_dir("outside");
    temp.symlink(temp / "outside", "top/a/link");
    auto cursor = DirCursor::open(open_dir(temp / "top"));
    ASSERT_TRUE(cursor);
    const FileId top = cursor->id();

    ASSERT_TRUE(cursor->enter("a"));
    const FileId a = cursor->id();
    EXPECT_NE(a, top);
    const auto link = cursor->enter("link");
    ASSERT_FALSE(link);
    EXPECT_EQ(link.error().reason, AtError::Reason::Link);
    EXPECT_EQ(cursor->depth(), 1u);  // a refused move leaves the cursor where it was
    EXPECT_EQ(cursor->id(), a);

    ASSERT_TRUE(cursor->enter("b"));
    ASSERT_TRUE(cursor->enter("made", DirectoryOpen{.create = true}));
    EXPECT_TRUE(fs::is_directory(temp / "top/a/b/made"));
    // The expected id is looked up separately through the parent. The temporary handle lives until
    // the end of the full expression, so its descriptor is still open during the lookup.
    EXPECT_EQ(cursor->id(), file_id_at(open_dir(temp / "top/a/b").get(), "made").value());
    // From depth 3 ("made") two levels up to depth 1 ("a").
    ASSERT_TRUE(cursor->leave(2));
    EXPECT_EQ(cursor->id(), a);
    ASSERT_TRUE(cursor->leave());
    EXPECT_EQ(cursor->id(), top);
    EXPECT_EQ(cursor->depth(), 0u);
    // At depth 0 there is nothing to leave; this is raised as a panic, not returned as an error.
    EXPECT_THROW((void)cursor->leave(), quillon::Panic);
}

TEST(DirCursor, ADirectoryMovedAwayIsNoticedOnTheWayBack) {
    TempDir temp;
    temp.make_dir("top/a/b");
    temp.make_dir("top/c");
    auto cursor = DirCursor::open(open_dir(temp / "top"));
    ASSERT_TRUE(cursor);
    ASSERT_TRUE(cursor->enter("a"));
    ASSERT_TRUE(cursor->enter("b"));
    fs::rename(temp / "top/a/b", temp / "top/c/b");  // ".." of b is now c, not a
    const auto left = cursor->leave();
    ASSERT_FALSE(left);
    EXPECT_EQ(left.error().reason, AtError::Reason::Moved);
    // The second argument is the text for a refused link, so it must not appear for a moved
    // directory.
    EXPECT_EQ(left.error().to_vfs("a/b", "unused"),
              VfsError::with_message("a/b", IoErrorKind::Other, DIRECTORY_MOVED_MESSAGE));
}

}  // namespace
