/*
 * Copies the files an asset source lists into an output directory and writes manifest.txt there,
 * one path per line. pack_web builds the manifest text first and parses it back with
 * read_manifest, so a path the reader refuses stops the packing before the disk is touched. The
 * copies then follow the parsed entries, and the manifest comes last. Errors name the entry's
 * path, not the path on disk.
 */
#include "quillon_demo/pack_web.hpp"

#include "quillon_vfs/path.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace quillon_demo {

namespace fs = std::filesystem;
using quillon::unexpected;
using quillon_vfs::IoErrorKind;
using quillon_vfs::VfsError;

namespace {

// Length of the UTF-8 white-space character that `text` begins with, or 0. White space
// is the Unicode White_Space property: ASCII tab to carriage return and space, U+0085,
// U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
std::size_t leading_space(std::string_view text) {
    if (text.empty()) return 0;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    if (byte(0) == ' ' || (byte(0) >= 0x09 && byte(0) <= 0x0d)) return 1;
    // U+0085 is encoded as C2 85 and U+00A0 as C2 A0.
    if (text.size() >= 2 && byte(0) == 0xc2 && (byte(1) == 0x85 || byte(1) == 0xa0)) return 2;
    if (text.size() < 3) return 0;
    // The three bytes are packed with the first one highest, so a code reads like the encoded
    // bytes: U+3000 is E3 80 80 and gives 0xe38080. U+2000 to U+200A differ only in the last byte,
    // which lets one range test cover them.
    const unsigned code = (byte(0) << 16) | (byte(1) << 8) | byte(2);
    const bool space = code == 0xe19a80 ||                          // U+1680
                       (code >= 0xe28080 && code <= 0xe2808a) ||    // U+2000..U+200A
                       code == 0xe280a8 || code == 0xe280a9 ||      // U+2028, U+2029
                       code == 0xe280af || code == 0xe2819f ||      // U+202F, U+205F
                       code == 0xe38080;                            // U+3000
    return space ? 3 : 0;
}

// Length of the white-space character that `text` ends with, or 0.
std::size_t trailing_space(std::string_view text) {
    for (std::size_t length = 1; length <= 3 && length <= text.size(); ++length) {
        const std::string_view tail = text.substr(text.size() - length);
        // The match has to fill the whole tail. For a text ending in C2 85, the tail 85 alone is
        // no white space, and the two-byte tail gives 2. A tail such as " x" gives 1 for length 2
        // and is passed over.
        if (leading_space(tail) == length) return length;
    }
    return 0;
}

// The result is a view into the caller's text; a text of white space alone comes back empty.
std::string_view trim_space(std::string_view text) {
    while (std::size_t n = leading_space(text)) text.remove_prefix(n);
    while (std::size_t n = trailing_space(text)) text.remove_suffix(n);
    return text;
}

// Creates or truncates `target` and writes all of `bytes`; `error_path` serves only to name the
// file in errors. A failure midway leaves the bytes written so far in the file.
quillon::Expected<void, VfsError> write_file(std::string_view error_path, const fs::path& target,
                                             const quillon_vfs::Bytes& bytes) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return unexpected(VfsError::from_errno(error_path, errno));
    std::size_t written = 0;
    // A write may take fewer bytes than offered, so each pass goes on from `written`. Empty
    // content skips the loop and leaves an empty file.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        // Interrupted by a signal before anything was written: the same range is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Kept before close, which may change errno.
            const int error = errno;
            ::close(fd);
            return unexpected(VfsError::from_errno(error_path, error));
        }
        // Without progress the loop would never end, so a zero count is an error.
        if (n == 0) {
            ::close(fd);
            return unexpected(VfsError{.path = std::string(error_path), .kind = IoErrorKind::WriteZero, .message = "failed to write whole buffer"});
        }
        written += static_cast<std::size_t>(n);
    }
    // The system may report a delayed write error only at close, so its result counts as part of
    // the write.
    if (::close(fd) != 0) return unexpected(VfsError::from_errno(error_path, errno));
    return {};
}

quillon::Expected<void, VfsError> create_directories(std::string_view error_path, const fs::path& dir) {
    if (dir.empty()) return {};  // the current directory
    std::error_code code;
    // The overload with an error code reports failures there instead of throwing; a directory that
    // exists already is no error.
    fs::create_directories(dir, code);
    if (code) return unexpected(VfsError::from_io(error_path, code));
    return {};
}

}  // namespace

// Puts a newline between paths and one at the end: "a" and "b" give "a\nb\n". An empty list gives
// a lone newline, which read_manifest skips as a blank line.
std::string build_manifest(const std::vector<std::string>& paths) {
    std::string text;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i > 0) text.push_back('\n');
        text += paths[i];
    }
    text.push_back('\n');
    return text;
}

// Returns the entries in the order of their lines, copied out of `text`. Blank lines and lines
// starting with '#' are skipped, and the first invalid path fails the whole read.
quillon::Expected<std::vector<std::string>, VfsError> read_manifest(std::string_view text) {
    std::vector<std::string> entries;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may lack a newline. Without the npos case, end + 1 would wrap to 0,
        // nothing would be removed and the loop would not end.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = trim_space(line);
        if (line.empty() || line.starts_with('#')) continue;
        if (!quillon_vfs::validate_vfs_path(line, false)) {
            return unexpected(VfsError::with_message(line, IoErrorKind::InvalidData, MANIFEST_ENTRY_MESSAGE));
        }
        entries.emplace_back(line);
    }
    return entries;
}

// Returns the number of entries copied; manifest.txt is not counted.
quillon::Expected<std::size_t, VfsError> pack_web(const quillon_vfs::AssetSource& source, const fs::path& out_dir) {
    auto files = source.list("");
    if (!files) {
        // A directory source refuses a file whose path breaks the path rule while it lists
        // (a backslash or a colon in a name): that is a bad manifest entry found early.
        VfsError error = std::move(files).error();
        if (error.kind == IoErrorKind::InvalidInput && error.message == quillon_vfs::kInvalidPathMessage) {
            return unexpected(VfsError::with_message(error.path, IoErrorKind::InvalidData, MANIFEST_ENTRY_MESSAGE));
        }
        return unexpected(std::move(error));
    }
    const std::string manifest = build_manifest(*files);
    // Every entry is checked before anything is written.
    auto entries = read_manifest(manifest);
    if (!entries) return unexpected(std::move(entries).error());

    for (const std::string& entry : *entries) {
        const fs::path target = out_dir / fs::path(entry);
        // With an empty `out_dir` and the entry "a.png" the parent path is empty, which
        // create_directories accepts as the current directory.
        if (auto made = create_directories(entry, target.parent_path()); !made) return unexpected(made.error());
        auto bytes = source.read(entry);
        if (!bytes) return unexpected(std::move(bytes).error());
        if (auto written = write_file(entry, target, *bytes); !written) return unexpected(written.error());
    }

    constexpr std::string_view manifest_name = "manifest.txt";
    // Needed when there are no entries, since the loop then made no directory. A failed copy has
    // returned before this point, so it leaves the manifest unwritten.
    if (auto made = create_directories(manifest_name, out_dir); !made) return unexpected(made.error());
    const quillon_vfs::Bytes manifest_bytes(manifest.begin(), manifest.end());
    if (auto written = write_file(manifest_name, out_dir / manifest_name, manifest_bytes); !written) {
        return unexpected(written.error());
    }
    return entries->size();
}

}  // namespace quillon_demo
