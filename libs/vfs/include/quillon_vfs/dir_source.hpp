#pragma once
// `DirSource`: an asset source over one directory of the real file system. Every path
// it is given is resolved to its canonical real path and must stay inside the canonical
// root, compared component by component, so a symbolic link that leads out is refused.
// Below a listed directory the tree is walked through directory handles, links skipped.

#include "quillon_vfs/source.hpp"

#include <quillon_base/expected.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_vfs {

/// The message of a path whose canonical form lies outside the root.
inline constexpr std::string_view ESCAPES_ROOT_MESSAGE = "path escapes VFS root";

/// The message of a listed name that is not UTF-8.
inline constexpr std::string_view NOT_UTF8_NAME_MESSAGE = "asset filename is not UTF-8";

/// Resolves the virtual path `path` below the canonical directory `root`: checks the
/// path rule (with `allow_empty`), canonicalises root/path and refuses a result outside
/// `root` with kind permission denied and "path escapes VFS root". A canonicalisation
/// failure (usually nothing there) is the I/O error with the virtual path.
quillon::Expected<std::filesystem::path, VfsError> resolve_under_root(const std::filesystem::path& root,
                                                                      std::string_view path, bool allow_empty);

class DirSource final : public AssetSource {
public:
    /// Opens the directory `root`: canonicalises it (a failure is the I/O error with the
    /// given path as text) and requires a directory (kind not a directory, "VFS root
    /// must be a directory" otherwise).
    static quillon::Expected<std::shared_ptr<DirSource>, VfsError> create(const std::filesystem::path& root);

    /// The canonical root: absolute, with every symbolic link resolved.
    const std::filesystem::path& root() const { return root_; }

    /// Reads the file at `path` (the empty path is refused).
    quillon::Expected<Bytes, VfsError> read(std::string_view path) const override;

    /// Reads at most `max_bytes` bytes of the file at `path`; the rest is never read.
    quillon::Expected<Bytes, VfsError> read_at_most(std::string_view path, std::size_t max_bytes) const override;

    /// The size of the file at `path` from its metadata, nothing read; a directory fails
    /// with kind is a directory, like reading it.
    quillon::Expected<std::uint64_t, VfsError> file_size(std::string_view path) const override;

    /// Lists the regular files below `prefix` (the empty prefix is the root), sorted by
    /// bytes. Symbolic links are skipped, whatever they point to; the tree is walked once
    /// through directory handles. A name that is not UTF-8 fails with the directory's
    /// path and `NOT_UTF8_NAME_MESSAGE`. The first error ends the listing; nothing partial
    /// is returned.
    quillon::Expected<std::vector<std::string>, VfsError> list(std::string_view prefix) const override;

private:
    explicit DirSource(std::filesystem::path root) : root_(std::move(root)) {}

    std::filesystem::path root_;
};

}  // namespace quillon_vfs
