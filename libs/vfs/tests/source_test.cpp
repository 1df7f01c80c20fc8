// The reads every source offers: the size-limited read refuses a file over its limit
// before reading it, and a file that grows past the limit while it is read.
#include "quillon_vfs/source.hpp"

#include "quillon_vfs/dir_source.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using quillon_vfs::AssetSource;
using quillon_vfs::Bytes;
using quillon_vfs::IoErrorKind;
using quillon_vfs::VfsError;
using quillon_vfs::testing::as_text;
using quillon_vfs::testing::TempDir;

// A source of one file that counts the bytes read from it and may tell a size other than
// the content's (as a file growing while it is read does).
class CountingSource final : public AssetSource {
public:
    CountingSource(std::string content, std::uint64_t told_size) : content_(std::move(content)), told_(told_size) {}
    // Mutable because the reads that count are const.
    mutable std::size_t bytes_read = 0;

    quillon::Expected<Bytes, VfsError> read(std::string_view path) const override {
        // Goes through the limited read, so that a whole read is counted too.
        return read_at_most(path, content_.size());
    }
    quillon::Expected<Bytes, VfsError> read_at_most(std::string_view, std::size_t max_bytes) const override {
        // Clamped to the content, as the end iterator below must not pass it.
        const std::size_t n = std::min(max_bytes, content_.size());
        bytes_read += n;
        return Bytes(content_.begin(), content_.begin() + static_cast<std::ptrdiff_t>(n));
    }
    // Answers the told size without looking at the content; this lets a test pass the size check
    // with a file that is really larger.
    quillon::Expected<std::uint64_t, VfsError> file_size(std::string_view) const override { return told_; }
    quillon::Expected<std::vector<std::string>, VfsError> list(std::string_view) const override {
        return std::vector<std::string>{"f"};
    }

private:
    std::string content_;
    std::uint64_t told_;
};

TEST(AssetSource, ALimitedReadTakesFilesUpToTheLimitAndRefusesLargerOnes) {
    struct Case {
        const char* what;
        std::string content;
        std::uint64_t told_size;
        std::uint64_t limit;
        std::string error;  // empty: read whole
        // Upper bound on the bytes taken from the source; 0 means the refusal came from the size
        // alone.
        std::size_t most_read;
    };
    // In the last row the told size 4 passes the limit 5, so reading starts. The source holds 10
    // bytes, but at most 6 may be taken: one byte beyond the limit is enough to prove the file too
    // large. The real size is not known then, so that message leaves it out.
    const std::vector<Case> cases = {
        {"under the limit", "abc", 3, 5, "", 3},
        {"exactly the limit", "abcde", 5, 5, "", 5},
        {"one byte over", "abcdef", 6, 5, "VFS 'f': file of 6 bytes is larger than the limit of 5 bytes", 0},
        {"empty with a zero limit", "", 0, 0, "", 0},
        {"grew while read", "abcdefghij", 4, 5, "VFS 'f': file is larger than the limit of 5 bytes", 6},
    };
    for (const Case& c : cases) {
        const CountingSource source(c.content, c.told_size);
        auto bytes = source.read_limited("f", c.limit);
        // Checked before the branch, so it holds for refused and accepted reads alike.
        EXPECT_LE(source.bytes_read, c.most_read) << c.what;
        if (c.error.empty()) {
            ASSERT_TRUE(bytes) << c.what << ": " << bytes.error().to_string();
            EXPECT_EQ(as_text(*bytes), c.content) << c.what;
        } else {
            ASSERT_FALSE(bytes) << c.what;
            EXPECT_EQ(bytes.error().kind, IoErrorKind::FileTooLarge) << c.what;
            EXPECT_EQ(bytes.error().to_string(), c.error) << c.what;
        }
    }
}

TEST(AssetSource, AHugeSparseFileIsRefusedWithoutBeingRead) {
    TempDir temp;
    temp.write("root/ok.txt", "fine");
    // 0xC3 opens a two-byte UTF-8 sequence and "(" cannot continue it, so the text is invalid.
    temp.write("root/bad.txt", "ok\xC3(");
    temp.write("root/huge.ron", "");
    // Extending the file sets its size without writing data.
    std::filesystem::resize_file(temp / "root/huge.ron", std::uint64_t{8} << 30);  // 8 GiB, no blocks
    auto source = quillon_vfs::DirSource::create(temp / "root").value();

    // 64 shifted left by 20 is the 67108864 of the message.
    auto huge = source->read_to_string_limited("huge.ron", std::uint64_t{64} << 20);
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().to_string(),
              "VFS 'huge.ron': file of 8589934592 bytes is larger than the limit of 67108864 bytes");
    EXPECT_EQ(source->read_to_string_limited("ok.txt", 4).value(), "fine");
    // The file is far below the limit, so this error comes from the UTF-8 check after the read.
    EXPECT_EQ(source->read_to_string_limited("bad.txt", 100).error().kind, IoErrorKind::InvalidData);
    EXPECT_EQ(source->read_limited("missing.txt", 100).error().kind, IoErrorKind::NotFound);
}

}  // namespace
