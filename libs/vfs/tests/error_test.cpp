/*
 * Checks how VfsError values are built from a message, an errno value or a std::error_code, and
 * how they print. One table drives both from_errno and from_io and requires equal errors from the
 * two, so a change to the mapping has to hold for both.
 */
#include "quillon_vfs/error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <future>

namespace {

using quillon_vfs::IoErrorKind;
using quillon_vfs::VfsError;

TEST(VfsErrorTest, TextFormShowsPathAndMessageButNotKind) {
    const VfsError error = VfsError::with_message("core/a.png", IoErrorKind::NotFound, "file not found in any layer");
    EXPECT_EQ(error.to_string(), "VFS 'core/a.png': file not found in any layer");
    EXPECT_EQ(fmt::format("{}", error), "VFS 'core/a.png': file not found in any layer");
    // An empty path keeps its quotes.
    EXPECT_EQ(fmt::format("{}", VfsError{.path = "", .kind = IoErrorKind::Other, .message = "x"}), "VFS '': x");
}

TEST(VfsErrorTest, FromIoTakesKindAndPlatformText) {
    struct Case {
        int errno_value;
        IoErrorKind kind;
    };
    // EACCES and EPERM share one kind, and EPROTO shows that an errno without a kind of its own
    // becomes Other.
    const Case cases[] = {
        {ENOENT, IoErrorKind::NotFound},        {EACCES, IoErrorKind::PermissionDenied},
        {EPERM, IoErrorKind::PermissionDenied}, {EISDIR, IoErrorKind::IsADirectory},
        {ENOTDIR, IoErrorKind::NotADirectory},  {EINTR, IoErrorKind::Interrupted},
        {EINVAL, IoErrorKind::InvalidInput},    {ENOSPC, IoErrorKind::StorageFull},
        {ELOOP, IoErrorKind::FilesystemLoop},   {EPROTO, IoErrorKind::Other},
    };
    for (const Case& c : cases) {
        const VfsError error = VfsError::from_errno("a/b", c.errno_value);
        EXPECT_EQ(error.kind, c.kind) << std::strerror(c.errno_value);
        EXPECT_EQ(error.path, "a/b");
        EXPECT_EQ(error.message, std::strerror(c.errno_value));
        // The generic category numbers its codes as errno values, so both ways must give the same
        // error.
        EXPECT_EQ(VfsError::from_io("a/b", std::error_code(c.errno_value, std::generic_category())), error);
    }
}

// The number in such a code is not an errno and must not be looked up as one; only the category's
// own text is kept.
TEST(VfsErrorTest, ErrorCodesOfOtherCategoriesAreOther) {
    const std::error_code code = std::make_error_code(std::future_errc::no_state);
    const VfsError error = VfsError::from_io("x", code);
    EXPECT_EQ(error.kind, IoErrorKind::Other);
    EXPECT_EQ(error.message, code.message());
}

}  // namespace
