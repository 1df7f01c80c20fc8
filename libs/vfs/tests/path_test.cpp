/*
 * Pins down which texts count as paths and how a directory and a name are joined. The path table
 * runs through validate_vfs_path, and each refusal must give the same kind and message along with
 * the path as it was passed in.
 */
#include "quillon_vfs/path.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using quillon_vfs::IoErrorKind;
using quillon_vfs::validate_vfs_path;

TEST(VfsPathTest, PathRule) {
    struct Case {
        std::string path;
        bool allow_empty;
        bool valid;
    };
    // allow_empty lets through the empty text alone: "/" and "." fail even with it. Dots are
    // refused only as a whole segment, so "..a" and "c..d" pass. The null-byte row gives its
    // length of 3, since the literal would otherwise end at the null and test just "a".
    const Case cases[] = {
        {"", false, false},
        {"", true, true},
        {"a", false, true},
        {"core/assets/a.png", false, true},
        {"a.b/c..d", false, true},
        {"..a", false, true},
        {"a..", false, true},
        {".hidden", false, true},
        {"/a", false, false},
        {"a//b", false, false},
        {"a/", false, false},
        {"/", true, false},
        {"./a", false, false},
        {"a/./b", false, false},
        {"a/../b", false, false},
        {"..", false, false},
        {".", true, false},
        {"a\\b", false, false},
        {"c:a", false, false},
        {std::string("a\0b", 3), false, false},
        // The forbidden characters are refused wherever they stand, even after a bad segment.
        {"//x:", true, false},
    };
    for (const Case& c : cases) {
        auto result = validate_vfs_path(c.path, c.allow_empty);
        EXPECT_EQ(result.has_value(), c.valid) << "'" << c.path << "' allow_empty=" << c.allow_empty;
        if (!result) {
            EXPECT_EQ(result.error().kind, IoErrorKind::InvalidInput);
            EXPECT_EQ(result.error().path, c.path);
            EXPECT_EQ(result.error().message, "expected a relative slash-separated path without '.' or '..'");
        }
    }
}

// No slash is added when one side is empty, as "/a.png" or "core/assets/" would break the path
// rule.
TEST(VfsPathTest, JoinTreatsEmptyDirectoryAsRoot) {
    EXPECT_EQ(quillon_vfs::join_vfs_path("", "a.png"), "a.png");
    EXPECT_EQ(quillon_vfs::join_vfs_path("core/assets", "a.png"), "core/assets/a.png");
    EXPECT_EQ(quillon_vfs::join_vfs_path("core/assets", ""), "core/assets");
}

}  // namespace
