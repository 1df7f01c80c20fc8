#pragma once
// `DirSource`: an asset source over one directory of the real file system. Every path
// it is given is opened below the canonical root one component at a time, each relative
// to the directory handle before it and never through a link by the system: a link on
// the way is read and followed as long as it stays inside the root, and one that leads
// out is refused, also when it is swapped in while the path is opened. Only regular
// files are read. Below a listed directory the tree is walked through directory handles,
// links skipped.

#include "quillon_vfs/source.hpp"

#include <quillon_base/expected.hpp>

#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_vfs {

/// The message of a path that leads outside the root, itself or through a link.
inline constexpr std::string_view ESCAPES_ROOT_MESSAGE = "path escapes VFS root";

/// The message of a listed name that is not UTF-8.
inline constexpr std::string_view NOT_UTF8_NAME_MESSAGE = "asset filename is not UTF-8";

class DirSource final : public AssetSource {
public:
    /// Opens the directory `root`: canonicalises it (a failure is the I/O error with the
    /// given path as text) and requires a directory (kind not a directory, "VFS root
    /// must be a directory" otherwise).
    static quillon::Expected<std::shared_ptr<DirSource>, VfsError> create(const std::filesystem::path& root);

    /// The canonical root: absolute, with every symbolic link resolved.
    const std::filesystem::path& root() const { return root_; }

    /// Reads the file at `path` (the empty path is refused). A path that leads out of the
    /// root fails with kind permission denied and `ESCAPES_ROOT_MESSAGE`; a directory with
    /// kind is a directory; anything else that is no regular file (a named pipe, a
    /// device) with kind invalid input and `NOT_REGULAR_FILE_MESSAGE` (file_io.hpp), without waiting
    /// for it.
    quillon::Expected<Bytes, VfsError> read(std::string_view path) const override;

    /// Reads at most `max_bytes` bytes of the file at `path`; the rest is never read.
    /// Fails as `read` does.
    quillon::Expected<Bytes, VfsError> read_at_most(std::string_view path, std::size_t max_bytes) const override;

    /// The size of the file at `path` from its metadata, nothing read; fails as `read`
    /// does.
    quillon::Expected<std::uint64_t, VfsError> file_size(std::string_view path) const override;

    /// Reads the file at `path` in pieces of 64 KiB, never holding more; fails as `read`
    /// does.
    quillon::Expected<void, VfsError> read_streamed(std::string_view path, std::uint64_t max_bytes,
                                                    StreamSink& sink) const override;

    /// Lists the regular files below `prefix` (the empty prefix is the root), sorted by
    /// bytes. Symbolic links are skipped, whatever they point to, and so is anything that
    /// is neither a regular file nor a directory (a named pipe, a socket, a device); each
    /// skipped entry is named in one warning per source (target "quillon_vfs", "listing
    /// skips '{path}': {why}", `LISTING_SKIPS_LINK` or `listing_skip_reason`), the first
    /// time a listing meets it. The tree is walked once through directory handles. A name
    /// that is not UTF-8 fails with the directory's path and `NOT_UTF8_NAME_MESSAGE`. The
    /// first error ends the listing; nothing partial is returned.
    quillon::Expected<std::vector<std::string>, VfsError> list(std::string_view prefix) const override;

private:
    explicit DirSource(std::filesystem::path root) : root_(std::move(root)) {}

    /// Warns of a skipped entry unless this source warned of it already.
    void warn_skipped(std::string_view path, std::string_view why) const;

    std::filesystem::path root_;
    // The entries warned of, so that each listing that meets one again stays quiet.
    mutable std::mutex warned_mutex_;
    mutable std::set<std::string, std::less<>> warned_;
};

/// Why a listing skips a symbolic link.
inline constexpr std::string_view LISTING_SKIPS_LINK = "a symbolic link, which listings do not follow";

/// Why a listing skips an entry of `mode` (from `stat`) that is neither a regular file, a
/// directory nor a link: "a named pipe", "a socket", "a character device" or "a block
/// device", followed by ", not a regular file" ("not a regular file" for anything else).
std::string listing_skip_reason(unsigned mode);

}  // namespace quillon_vfs
