/*
 * Opens files and directories by name below an already opened directory handle and checks that a
 * link in the last place is refused, whatever it points to. The fixture builds a tree with good,
 * linked and dangling names; outcome turns each result into a short text, so that tables can state
 * the expected answer for each name and set of flags. A last test turns the open errors into
 * VfsError values.
 */
#include "quillon_vfs/file_io.hpp"

#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace quillon_vfs;
using quillon_vfs::testing::as_text;
using quillon_vfs::testing::read_file;
using quillon_vfs::testing::TempDir;

// The reason (and error number, for a system failure) of a failed open, or "opened".
std::string outcome(const quillon::Expected<UniqueFd, AtError>& opened) {
    if (opened) return "opened";
    switch (opened.error().reason) {
        case AtError::Reason::Link: return "link";
        case AtError::Reason::Moved: return "moved";
        // The errno value is part of the text only here; a link is told apart by its reason alone.
        case AtError::Reason::System: return "errno " + std::to_string(opened.error().errno_value);
    }
    return "?";
}

// The handle is declared after the tree, so it is destroyed first and closes before the temporary
// directory goes.
class FileIoTest : public ::testing::Test {
protected:
    void SetUp() override {
        temp.write("dir/file.txt", "content");
        temp.make_dir("dir/sub");
        temp.write("outside/victim.txt", "victim");
        temp.symlink(temp / "outside/victim.txt", "dir/file_link");
        temp.symlink(temp / "outside", "dir/dir_link");
        // The target does not exist: a creating open that followed this link would make
        // "outside/none".
        temp.symlink(temp / "outside/none", "dir/dangling");
        dir = UniqueFd(::open((temp / "dir").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // A fatal failure in SetUp keeps the test body from running with a bad handle.
        ASSERT_TRUE(dir.valid());
    }

    TempDir temp;
    UniqueFd dir;
};

TEST_F(FileIoTest, FilesOpenBelowAHandleAndNeverThroughALink) {
    struct Case {
        const char* name;
        int flags;
        std::string outcome;
    };
    // O_CREAT with O_EXCL fails with EEXIST on any name already present, a link included, so
    // "dangling" is "link" without O_EXCL and EEXIST with it.
    const std::vector<Case> cases = {
        {"file.txt", O_RDONLY, "opened"},
        {"file_link", O_RDONLY, "link"},
        {"dir_link", O_RDONLY, "link"},
        {"dangling", O_WRONLY | O_CREAT, "link"},
        {"missing", O_RDONLY, "errno " + std::to_string(ENOENT)},
        {"file.txt", O_WRONLY | O_CREAT | O_EXCL, "errno " + std::to_string(EEXIST)},
        {"dangling", O_WRONLY | O_CREAT | O_EXCL, "errno " + std::to_string(EEXIST)},
    };
    for (const Case& c : cases) EXPECT_EQ(outcome(open_file_at(dir.get(), c.name, c.flags, 0600)), c.outcome) << c.name;
    EXPECT_FALSE(fs::exists(temp / "outside/none"));

    auto file = open_file_at(dir.get(), "file.txt", O_RDONLY);
    ASSERT_TRUE(file);
    EXPECT_EQ(as_text(read_all(file->get()).value()), "content");
    EXPECT_TRUE(is_link_at(dir.get(), "file_link"));
    EXPECT_FALSE(is_link_at(dir.get(), "file.txt"));
    // A missing name is answered with false, not with an error.
    EXPECT_FALSE(is_link_at(dir.get(), "missing"));
}

TEST_F(FileIoTest, DirectoriesOpenBelowAHandleAndAreMadeWhenAsked) {
    struct Case {
        const char* name;
        DirectoryOpen how;
        std::string outcome;
    };
    // The order counts: "new" must fail with ENOENT before the later row creates it. Asking for
    // creation does not make a link acceptable, and a link to a file is reported as a link, not as
    // ENOTDIR.
    const std::vector<Case> cases = {
        {"sub", {}, "opened"},
        {"dir_link", {}, "link"},
        {"dir_link", {.create = true}, "link"},
        {"file_link", {}, "link"},
        {"file.txt", {}, "errno " + std::to_string(ENOTDIR)},
        {"new", {}, "errno " + std::to_string(ENOENT)},
        {"new", {.create = true}, "opened"},
        {"synced", {.create = true, .sync_created = true}, "opened"},
    };
    for (const Case& c : cases) EXPECT_EQ(outcome(open_directory_at(dir.get(), c.name, c.how)), c.outcome) << c.name;
    EXPECT_TRUE(fs::is_directory(temp / "dir/new"));
    EXPECT_TRUE(fs::is_directory(temp / "dir/synced"));
    EXPECT_EQ(read_file(temp / "outside/victim.txt"), "victim");
}

TEST(AtError, BecomesAVfsErrorWithTheCallersLinkMessage) {
    // A link becomes PermissionDenied with the caller's text, and its ELOOP is dropped. The other
    // two reasons ignore that text.
    EXPECT_EQ((AtError{AtError::Reason::Link, ELOOP}.to_vfs("a/b", "no links here")),
              VfsError::with_message("a/b", IoErrorKind::PermissionDenied, "no links here"));
    EXPECT_EQ((AtError{AtError::Reason::Moved, 0}.to_vfs("a", "")),
              VfsError::with_message("a", IoErrorKind::Other, DIRECTORY_MOVED_MESSAGE));
    EXPECT_EQ((AtError{AtError::Reason::System, ENOENT}.to_vfs("x", "")), VfsError::from_errno("x", ENOENT));
}

}  // namespace
