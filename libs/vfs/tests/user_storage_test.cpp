/*
 * Exercises DiskUserStorage on real directories: atomic writes, limited and partial reads,
 * listing, renaming, removal, and the temporary files that writes use. Content goes first to a
 * temporary beside its target and then takes the target's name by a rename, so the tests often
 * look at the raw directory as well as at what the storage lists. Links, pipes and directories are
 * planted by hand to see them refused or passed over. Results are checked as error kind, path and
 * text, followed by a look at what is left on the disk.
 */
#include "quillon_vfs/user_storage.hpp"

#include "quillon_test/file_size_limit.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <algorithm>
#include <atomic>
#include <thread>

namespace {

namespace fs = std::filesystem;
using quillon_vfs::DiskUserStorage;
using quillon_vfs::IoErrorKind;
using quillon_vfs::UserEnvironment;
using quillon_vfs::testing::as_text;
using quillon_vfs::testing::read_file;
using quillon_vfs::testing::TempDir;
using Names = std::vector<std::string>;

// The members are built in this order, and each one needs the one before. The root does not exist
// yet, so a test that needs it must write something first.
class UserStorageTest : public ::testing::Test {
protected:
    TempDir temp;
    fs::path root = temp / "data/game/saves";
    DiskUserStorage storage{root};
};

// Without user directories the root falls back to the relative "saves". The last row gets there
// although "/d" is set, because its configuration location is missing and user_dirs then gives
// nothing at all.
TEST(UserStorageRootTest, FollowsTheUserDirectories) {
    const std::optional<std::string> unset;
    struct Case {
        UserEnvironment env;
        fs::path root;
    };
    const Case cases[] = {
        {{unset, "/d", "/c"}, "/d/game/saves"},
        {{"/h", unset, unset}, "/h/.local/share/game/saves"},
        {{"", unset, unset}, "saves"},
        {{unset, "/d", unset}, "saves"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quillon_vfs::open_user_storage("game", c.env)->root(), c.root);
    }
}

TEST_F(UserStorageTest, FirstWriteCreatesTheRootAndLeavesOnlyTheFile) {
    // Constructing the storage must not touch the disk.
    ASSERT_FALSE(fs::exists(temp / "data"));
    // A root that does not exist yet lists as empty, not as an error.
    EXPECT_EQ(storage.list("").value(), Names{});
    ASSERT_TRUE(storage.write_atomic("quick.qsav", "save one"));
    EXPECT_EQ(read_file(root / "quick.qsav"), "save one");
    EXPECT_EQ(storage.list("").value(), Names{"quick.qsav"});
    // Counts the raw directory entries, since list would hide a temporary left behind.
    ASSERT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1);

    ASSERT_TRUE(storage.write_atomic("slots/auto.qsav", "auto"));
    ASSERT_TRUE(storage.write_atomic("quick.qsav", "save two, longer"));
    EXPECT_EQ(as_text(storage.read("quick.qsav").value()), "save two, longer");
    EXPECT_EQ(storage.read_to_string("slots/auto.qsav").value(), "auto");
    // The listing goes down into folders and gives paths relative to the root.
    EXPECT_EQ(storage.list("").value(), (Names{"quick.qsav", "slots/auto.qsav"}));
    EXPECT_EQ(storage.list("slots").value(), Names{"slots/auto.qsav"});
}

TEST_F(UserStorageTest, ReadersSeeTheOldContentOrTheNewNeverAMix) {
    const std::string small(10, 'a');
    // The two contents differ in both length and letter, so a cut-off or half-replaced file
    // matches neither.
    const std::string large(256 * 1024, 'b');
    // The file has to exist before the reader thread starts opening it.
    ASSERT_TRUE(storage.write_atomic("slot.qsav", small));
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::jthread reader([&] {
        while (!done.load()) {
            const std::string seen = read_file(root / "slot.qsav");
            if (seen != small && seen != large) ++torn;
        }
    });
    // Starts with the large content at i = 0 and then alternates, so each write changes both size
    // and bytes.
    for (int i = 0; i < 60; ++i) ASSERT_TRUE(storage.write_atomic("slot.qsav", i % 2 ? small : large));
    done = true;
    // The count is final only after the reader has ended.
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}

TEST_F(UserStorageTest, FailedWriteKeepsTheOldFile) {
    ASSERT_TRUE(storage.write_atomic("slot.qsav", "old"));
    // The temporary file cannot be opened for writing where a directory stands in its place.
    fs::create_directory(root / ".quillon-write-slot.qsav.tmp");
    auto failed = storage.write_atomic("slot.qsav", "new");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, IoErrorKind::IsADirectory);
    // The error names the path the caller asked for, not the temporary that could not be opened.
    EXPECT_EQ(failed.error().path, "slot.qsav");
    EXPECT_EQ(read_file(root / "slot.qsav"), "old");
}

// A write that fails once its temporary file exists removes it again: on a full disk
// each failed save would otherwise keep what it wrote until the next save of the slot.
TEST_F(UserStorageTest, FailedWriteRemovesItsTemporaryFile) {
    ASSERT_TRUE(storage.write_atomic("slot.qsav", "old"));
    {
        // The write stops part of the way, as on a full disk.
        const quillon_test::FileSizeLimit limit(1000);
        // 5000 bytes against a limit of 1000: the temporary exists by the time the write fails.
        // The block ends the limit before the next write.
        auto failed = storage.write_atomic("slot.qsav", std::string(5000, 'n'));
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().kind, IoErrorKind::FileTooLarge);
    }
    // The rename fails: a directory stands where the file goes.
    fs::create_directories(root / "dir.qsav/inside");
    // Here the temporary is written in full and only the last step fails, so the cleanup is tested
    // at a later point than above.
    auto renamed = storage.write_atomic("dir.qsav", "new");
    ASSERT_FALSE(renamed);
    EXPECT_EQ(renamed.error().kind, IoErrorKind::IsADirectory);

    EXPECT_EQ(read_file(root / "slot.qsav"), "old");
    Names left;
    // Reads the directory itself, because list would not show a leftover temporary.
    for (const auto& entry : fs::directory_iterator(root)) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (Names{"dir.qsav", "slot.qsav"}));
}

TEST_F(UserStorageTest, LimitedReadAsksTheSizeFirst) {
    ASSERT_TRUE(storage.write_atomic("small.qsav", "12345"));
    // Eight gigabytes, none of them on the disk: refused before anything is read.
    temp.sparse("data/game/saves/huge.qsav", std::uint64_t{8} << 30);
    // A file of exactly the limit is still read; one byte less in the limit refuses it.
    EXPECT_EQ(as_text(storage.read_limited("small.qsav", 5).value()), "12345");
    EXPECT_EQ(storage.read_limited("small.qsav", 4).error().to_string(),
              "VFS 'small.qsav': file of 5 bytes is larger than the limit of 4 bytes");
    // 1 shifted left by 20 is the 1048576 of the message, and 8 shifted left by 30 is its
    // 8589934592.
    auto huge = storage.read_limited("huge.qsav", 1 << 20);
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().kind, IoErrorKind::FileTooLarge);
    EXPECT_EQ(huge.error().to_string(),
              "VFS 'huge.qsav': file of 8589934592 bytes is larger than the limit of 1048576 bytes");
    EXPECT_EQ(storage.read_limited("none.qsav", 10).error().kind, IoErrorKind::NotFound);
}

// A named pipe among the saves would keep a load waiting for a writer for ever.
TEST_F(UserStorageTest, APrefixIsReadWithTheWholeFilesSize) {
    ASSERT_TRUE(storage.write_atomic("small.qsav", "12345"));
    // Only the first four bytes are given; the rest of the file is a hole, which reads as zeros. A
    // prefix of 6 is therefore "QSAV" and two null bytes.
    temp.sparse("data/game/saves/huge.qsav", std::uint64_t{8} << 30, "QSAV");
    struct Case {
        const char* path;
        std::uint64_t max_bytes;
        std::string bytes;
        std::uint64_t size;
    };
    // The limit only shortens the bytes, never the size: 3 gives "123" with size 5, 100 gives all
    // five bytes, and 0 gives none but still reports 5.
    for (const Case& c :
         {Case{"small.qsav", 3, "123", 5}, Case{"small.qsav", 5, "12345", 5}, Case{"small.qsav", 100, "12345", 5},
          Case{"small.qsav", 0, "", 5}, Case{"huge.qsav", 6, std::string("QSAV\0\0", 6), std::uint64_t{8} << 30}}) {
        auto prefix = storage.read_prefix(c.path, c.max_bytes);
        ASSERT_TRUE(prefix) << c.path << " " << c.max_bytes;
        EXPECT_EQ(as_text(prefix->bytes), c.bytes) << c.path << " " << c.max_bytes;
        EXPECT_EQ(prefix->size, c.size) << c.path << " " << c.max_bytes;
    }
    EXPECT_EQ(storage.read_prefix("none.qsav", 4).error().kind, IoErrorKind::NotFound);
    fs::create_directories(root / "dir.qsav");
    EXPECT_EQ(storage.read_prefix("dir.qsav", 4).error().kind, IoErrorKind::IsADirectory);
}

TEST_F(UserStorageTest, OnlyRegularFilesAreRead) {
    ASSERT_TRUE(storage.write_atomic("real.qsav", "real"));
    // The pipe has no writer, so a plain blocking open for reading would hang here instead of
    // returning.
    ASSERT_EQ(::mkfifo((root / "pipe.qsav").c_str(), 0600), 0);
    // exists gives an error for the pipe too, instead of true or false.
    for (const auto& error : {storage.read("pipe.qsav").error(), storage.read_limited("pipe.qsav", 10).error(),
                              storage.exists("pipe.qsav").error()}) {
        EXPECT_EQ(error.kind, IoErrorKind::InvalidInput);
        EXPECT_EQ(error.to_string(), "VFS 'pipe.qsav': not a regular file");
    }
    // Listing leaves the pipe out without failing.
    EXPECT_EQ(storage.list("").value(), Names{"real.qsav"});
}

TEST_F(UserStorageTest, TemporaryFilesAreHiddenAndReused) {
    temp.write("data/game/saves/.quillon-write-quick.qsav.tmp", "half a save");
    temp.write("data/game/saves/slots/.quillon-write-auto.qsav.tmp", "half");
    // Carries the prefix without the ending, and the next file the ending without the prefix. A
    // name needs both to be hidden.
    temp.write("data/game/saves/.quillon-write-notes.txt", "notes");
    temp.write("data/game/saves/.tmp", "short");
    EXPECT_EQ(storage.list("").value(), (Names{".quillon-write-notes.txt", ".tmp"}));
    // The stale temporary has 11 bytes and the new content 5. Written over it without discarding
    // the old bytes, the file would read "wholea save".
    ASSERT_TRUE(storage.write_atomic("quick.qsav", "whole"));
    EXPECT_FALSE(fs::exists(root / ".quillon-write-quick.qsav.tmp"));
    EXPECT_EQ(read_file(root / "quick.qsav"), "whole");
    EXPECT_EQ(quillon_vfs::write_temp_name("auto.qsav"), ".quillon-write-auto.qsav.tmp");
}

// The temporaries a cut-short write left are listed by target, one directory at a time,
// and removed one by one; nothing else is listed or touched.
TEST_F(UserStorageTest, TemporariesLeftByWritesCutShortAreListedAndRemoved) {
    EXPECT_EQ(storage.write_temporaries("").value(), Names{}) << "no root yet";
    temp.write("data/game/saves/.quillon-write-quick.qsav.tmp", "half a save");
    temp.write("data/game/saves/.quillon-write-a b.txt.tmp", "half");
    temp.write("data/game/saves/quick.qsav", "whole");
    temp.write("data/game/saves/.quillon-write-notes.txt", "not a temporary");
    // Nothing stands between prefix and ending, so there is no target to report.
    temp.write("data/game/saves/.quillon-write-.tmp", "no target");
    // Between prefix and ending stands "..", which the path rule refuses as a target.
    temp.write("data/game/saves/.quillon-write-...tmp", "a target that is no path");
    temp.write("data/game/saves/slots/.quillon-write-auto.qsav.tmp", "below");
    // A directory with a temporary's name is neither listed nor removed.
    fs::create_directories(root / ".quillon-write-dir.qsav.tmp");
    temp.write("outside/victim.txt", "untouched");
    fs::create_symlink(temp / "outside/victim.txt", root / ".quillon-write-link.qsav.tmp");

    // Gives the targets' names, not those of the temporaries; "slots" is not entered.
    EXPECT_EQ(storage.write_temporaries("").value(), (Names{"a b.txt", "quick.qsav"}));
    // The folder stays in front, so the result can be passed straight to remove_write_temporary.
    EXPECT_EQ(storage.write_temporaries("slots").value(), Names{"slots/auto.qsav"});
    // A missing folder has no temporaries and is no error, whereas a path that breaks the rule is.
    EXPECT_EQ(storage.write_temporaries("none").value(), Names{});
    EXPECT_EQ(storage.write_temporaries("../x").error().kind, IoErrorKind::InvalidInput);

    ASSERT_TRUE(storage.remove_write_temporary("quick.qsav"));
    ASSERT_TRUE(storage.remove_write_temporary("slots/auto.qsav"));
    EXPECT_FALSE(fs::exists(root / ".quillon-write-quick.qsav.tmp"));
    EXPECT_FALSE(fs::exists(root / "slots/.quillon-write-auto.qsav.tmp"));
    // Removing the temporary must leave the finished file of the same target alone.
    EXPECT_EQ(read_file(root / "quick.qsav"), "whole");
    EXPECT_EQ(storage.write_temporaries("").value(), Names{"a b.txt"});

    auto missing = storage.remove_write_temporary("quick.qsav");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, IoErrorKind::NotFound);
    // The error names the temporary, unlike a failed write, which names the target.
    EXPECT_EQ(missing.error().path, ".quillon-write-quick.qsav.tmp");
    auto linked = storage.remove_write_temporary("link.qsav");
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error().to_string(), "VFS '.quillon-write-link.qsav.tmp': user storage entry is a symbolic link");
    // The link is refused, so neither it nor the file it points to is removed.
    EXPECT_TRUE(fs::is_symlink(root / ".quillon-write-link.qsav.tmp"));
    EXPECT_EQ(read_file(temp / "outside/victim.txt"), "untouched");
    EXPECT_EQ(storage.remove_write_temporary("dir.qsav").error().kind, IoErrorKind::IsADirectory);
    EXPECT_TRUE(fs::is_directory(root / ".quillon-write-dir.qsav.tmp"));
}

TEST_F(UserStorageTest, MissingFiles) {
    EXPECT_EQ(storage.read("none.qsav").error().kind, IoErrorKind::NotFound);
    EXPECT_EQ(storage.read_to_string("a/none.qsav").error().kind, IoErrorKind::NotFound);
    // Asking about a missing file succeeds with an empty answer, while reading or removing it
    // fails with NotFound.
    EXPECT_EQ(storage.modified("none.qsav").value(), std::nullopt);
    EXPECT_EQ(storage.exists("none.qsav").value(), false);
    auto removed = storage.remove("none.qsav");
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().kind, IoErrorKind::NotFound);
    EXPECT_EQ(removed.error().path, "none.qsav");
    // Creates the root, so the checks below meet a missing folder inside an existing root and not
    // a missing root.
    ASSERT_TRUE(storage.write_atomic("x", ""));
    EXPECT_EQ(storage.list("missing/dir").value(), Names{});
    EXPECT_EQ(storage.modified("missing/a").value(), std::nullopt);
    EXPECT_EQ(storage.exists("missing/a").value(), false);
}

TEST_F(UserStorageTest, RemoveExistsAndModified) {
    ASSERT_TRUE(storage.write_atomic("slots/a.qsav", "a"));
    EXPECT_EQ(storage.exists("slots/a.qsav").value(), true);
    // A directory is an error, not false: the name is taken, but not by a file.
    auto of_dir = storage.exists("slots");
    ASSERT_FALSE(of_dir);
    EXPECT_EQ(of_dir.error().kind, IoErrorKind::IsADirectory);

    struct Case {
        std::int64_t seconds;
        std::optional<std::uint64_t> modified;
    };
    // The file times carry an extra 0.7 seconds, which is dropped: 1000000000.7 gives 1000000000.
    // The time -5 lies before the epoch, cannot be held by the unsigned result, and gives nullopt.
    for (const Case c : {Case{1'000'000'000, 1'000'000'000}, Case{0, 0}, Case{-5, std::nullopt}}) {
        // utimensat takes the access time first and the modification time second; both are set
        // alike.
        const timespec times[2] = {{c.seconds, 700'000'000}, {c.seconds, 700'000'000}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (root / "slots/a.qsav").c_str(), times, 0), 0);
        EXPECT_EQ(storage.modified("slots/a.qsav").value(), c.modified) << c.seconds;
    }

    ASSERT_TRUE(storage.remove("slots/a.qsav"));
    EXPECT_FALSE(fs::exists(root / "slots/a.qsav"));
    // remove takes files only, even though "slots" is empty by now.
    EXPECT_EQ(storage.remove("slots").error().kind, IoErrorKind::IsADirectory);
}

TEST_F(UserStorageTest, RenameReplacesTheTargetInOneStep) {
    ASSERT_TRUE(storage.write_atomic("auto-new.qsav", "new"));
    ASSERT_TRUE(storage.write_atomic("auto.qsav", "old"));
    ASSERT_TRUE(storage.rename("auto-new.qsav", "auto.qsav"));
    // The source name is gone and the target has taken its content.
    EXPECT_EQ(storage.list("").value(), Names{"auto.qsav"});
    EXPECT_EQ(read_file(root / "auto.qsav"), "new");
    // Into a directory made for it, and back.
    ASSERT_TRUE(storage.rename("auto.qsav", "old/auto-1.qsav"));
    EXPECT_EQ(storage.list("").value(), Names{"old/auto-1.qsav"});
    // The folder "old" stays behind empty and serves below as a source that is a directory.
    ASSERT_TRUE(storage.rename("old/auto-1.qsav", "auto.qsav"));
    EXPECT_EQ(read_file(root / "auto.qsav"), "new");

    auto missing = storage.rename("none.qsav", "auto.qsav");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, IoErrorKind::NotFound);
    // The missing source is the one named, and the existing target keeps its content, as the last
    // check shows.
    EXPECT_EQ(missing.error().path, "none.qsav");
    EXPECT_EQ(storage.rename("old", "moved").error().kind, IoErrorKind::IsADirectory);
    EXPECT_EQ(storage.rename("../x", "auto.qsav").error().kind, IoErrorKind::InvalidInput);
    // Both paths must keep the rule, the target as well as the source.
    EXPECT_EQ(storage.rename("auto.qsav", "a//b").error().kind, IoErrorKind::InvalidInput);
    EXPECT_EQ(read_file(root / "auto.qsav"), "new");
}

TEST_F(UserStorageTest, PathRuleIsCheckedBeforeTheDiskIsTouched) {
    for (const std::string bad : {"", "a/", "/a", "../a", "a//b", "c:a"}) {
        auto wrote = storage.write_atomic(bad, "x");
        ASSERT_FALSE(wrote) << bad;
        EXPECT_EQ(wrote.error().kind, IoErrorKind::InvalidInput);
        EXPECT_EQ(wrote.error().message, "expected a relative slash-separated path without '.' or '..'");
        EXPECT_EQ(storage.read(bad).error().kind, IoErrorKind::InvalidInput);
        EXPECT_EQ(storage.exists(bad).error().kind, IoErrorKind::InvalidInput);
    }
    // A write creates the root when it is missing, so its absence shows that each bad path was
    // refused before that step.
    EXPECT_FALSE(fs::exists(temp / "data"));
    // list accepts the empty path as the root, but other malformed paths fail as they do
    // elsewhere.
    EXPECT_EQ(storage.list("a/").error().kind, IoErrorKind::InvalidInput);
}

TEST_F(UserStorageTest, ContentAndNamesMustBeUtf8) {
    // 0xE2 opens a three-byte sequence and only one more byte follows, so the sequence starting at
    // index 0 is incomplete.
    temp.write("data/game/saves/bad.txt", "\xE2\x82");
    EXPECT_EQ(storage.read_to_string("bad.txt").error().to_string(),
              "VFS 'bad.txt': incomplete utf-8 byte sequence from index 0");
    // The byte 0xC0 never occurs in valid UTF-8. One such name fails the whole listing, and the
    // error names its folder, not the entry.
    temp.write("data/game/saves/slots/\xC0.qsav", "");
    auto listed = storage.list("");
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().kind, IoErrorKind::InvalidData);
    EXPECT_EQ(listed.error().to_string(), "VFS 'slots': filename is not UTF-8");
}

TEST_F(UserStorageTest, LinksPlantedInsideAreRefused) {
    ASSERT_TRUE(storage.write_atomic("real.qsav", "real"));
    temp.write("outside/victim.txt", "untouched");
    fs::create_symlink(temp / "outside/victim.txt", root / "link.qsav");
    fs::create_directory_symlink(temp / "outside", root / "out");
    // Sits where the write to "planted.qsav" puts its temporary; opened through the link, it would
    // overwrite the victim.
    fs::create_symlink(temp / "outside/victim.txt", root / ".quillon-write-planted.qsav.tmp");
    // Points to a good file inside the root: a link is refused for being one, wherever it leads.
    fs::create_symlink("real.qsav", root / "alias.qsav");

    // Covers a link as the file itself, a linked folder on the way to an existing and to a new
    // file, and a link in the temporary's place.
    const std::string refused[] = {"link.qsav", "out/victim.txt", "out/new.qsav", "planted.qsav", "alias.qsav"};
    for (const std::string& path : refused) {
        auto wrote = storage.write_atomic(path, "overwritten");
        ASSERT_FALSE(wrote) << path;
        EXPECT_EQ(wrote.error().kind, IoErrorKind::PermissionDenied) << path;
        EXPECT_EQ(wrote.error().to_string(), "VFS '" + path + "': user storage entry is a symbolic link");
    }
    for (const std::string path : {"link.qsav", "out/victim.txt", "alias.qsav"}) {
        EXPECT_EQ(storage.read(path).error().message, "user storage entry is a symbolic link") << path;
        EXPECT_EQ(storage.exists(path).error().kind, IoErrorKind::PermissionDenied) << path;
        EXPECT_EQ(storage.modified(path).error().kind, IoErrorKind::PermissionDenied) << path;
        EXPECT_EQ(storage.remove(path).error().kind, IoErrorKind::PermissionDenied) << path;
        EXPECT_EQ(storage.rename(path, "moved.qsav").error().kind, IoErrorKind::PermissionDenied) << path;
        // A link is refused as the target as well; a bare rename would quietly replace it.
        EXPECT_EQ(storage.rename("real.qsav", path).error().kind, IoErrorKind::PermissionDenied) << path;
    }
    // Listing the link itself fails, while the listing of the root below just leaves links out.
    EXPECT_EQ(storage.list("out").error().kind, IoErrorKind::PermissionDenied);
    EXPECT_EQ(storage.list("").value(), Names{"real.qsav"});
    EXPECT_EQ(read_file(temp / "outside/victim.txt"), "untouched");
    EXPECT_FALSE(fs::exists(temp / "outside/new.qsav"));
    // The refused rename onto this name has not replaced the link with a file.
    EXPECT_TRUE(fs::is_symlink(root / "alias.qsav"));
}

TEST_F(UserStorageTest, StorageDirectoryItselfMayLieBehindALink) {
    fs::create_directories(temp / "real/saves");
    fs::create_directory_symlink(temp / "real", temp / "home");
    // The link lies above the root and is followed; the refusal applies to entries below the root.
    const DiskUserStorage linked(temp / "home/saves");
    ASSERT_TRUE(linked.write_atomic("quick.qsav", "q"));
    EXPECT_EQ(read_file(temp / "real/saves/quick.qsav"), "q");
    EXPECT_EQ(linked.list("").value(), Names{"quick.qsav"});

    // A missing storage directory below a link is created through it.
    const DiskUserStorage fresh(temp / "home/new/saves");
    // Three levels are made in one write: "new" and "saves" for the root, then "a" inside it.
    ASSERT_TRUE(fresh.write_atomic("a/b.qsav", "b"));
    EXPECT_EQ(read_file(temp / "real/new/saves/a/b.qsav"), "b");
}

TEST_F(UserStorageTest, RelativeRootFollowsTheWorkingDirectory) {
    const fs::path previous = fs::current_path();
    fs::current_path(temp.path());
    const DiskUserStorage relative("saves");
    auto wrote = relative.write_atomic("quick.qsav", "here");
    // Restored before the assertion, which may end the test early and would leave the process in a
    // directory that is about to be removed.
    fs::current_path(previous);
    ASSERT_TRUE(wrote) << wrote.error().to_string();
    EXPECT_EQ(read_file(temp / "saves/quick.qsav"), "here");
}

// A missing folder lists as empty, but a file in its place is an error.
TEST_F(UserStorageTest, ListingAFileIsNotADirectory) {
    ASSERT_TRUE(storage.write_atomic("quick.qsav", "q"));
    auto listed = storage.list("quick.qsav");
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().kind, IoErrorKind::NotADirectory);
    // The same kind comes back when a file stands where the path needs a folder.
    EXPECT_EQ(storage.write_atomic("quick.qsav/x", "x").error().kind, IoErrorKind::NotADirectory);
}

}  // namespace
