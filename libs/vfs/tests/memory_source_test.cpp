// Files in memory: reading, listing below a folder, and the errors of both.
#include "quillon_vfs/memory_source.hpp"

#include <gtest/gtest.h>

namespace {

using quillon_vfs::IoErrorKind;
using quillon_vfs::MemorySource;
using Paths = std::vector<std::string>;

TEST(MemorySource, ReadsAndListsLikeADirectoryTree) {
    MemorySource source;
    source.write("b/x.txt", "bx");
    source.write("a/deep/y.txt", "ay");
    source.write("ab/z.txt", "z");
    source.write("a/x.txt", "old");
    // A second write to the same path replaces the content.
    source.write("a/x.txt", "ax");
    EXPECT_EQ(source.read_to_string("a/x.txt").value(), "ax");
    // The content has two bytes; the limit cuts the result short and is no error.
    EXPECT_EQ(source.read_at_most("a/deep/y.txt", 1).value(), quillon::Bytes({'a'}));
    EXPECT_EQ(source.list("a").value(), (Paths{"a/deep/y.txt", "a/x.txt"})) << "not ab/";
    // Ordered by full path, not by the order of writing.
    EXPECT_EQ(source.list("").value(), (Paths{"a/deep/y.txt", "a/x.txt", "ab/z.txt", "b/x.txt"}));

    const auto missing = source.read("a/none.txt");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, IoErrorKind::NotFound);
    EXPECT_EQ(missing.error().to_string(), "VFS 'a/none.txt': file not found");
    EXPECT_EQ(source.list("c").error().to_string(), "VFS 'c': folder not found");
    // Refused for its form, although it would resolve to the existing "b/x.txt".
    EXPECT_EQ(source.read("a/../b/x.txt").error().kind, IoErrorKind::InvalidInput);
    EXPECT_EQ(source.list("/a").error().kind, IoErrorKind::InvalidInput);
    // The root of an empty source lists as empty, while a named folder without files is an error.
    EXPECT_EQ(MemorySource().list("").value(), Paths{});
}

}  // namespace
