#include "quillon_vfs/dir_source.hpp"

#include "quillon_base/utf8.hpp"
#include "quillon_vfs/dir_walk.hpp"
#include "quillon_vfs/file_io.hpp"
#include "quillon_vfs/path.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace quillon_vfs {

namespace fs = std::filesystem;
using quillon::Expected;
using quillon::unexpected;

namespace {

/// True when `path` equals `root` or lies below it, compared component by component
/// (so /m/ab is not inside /m/a).
bool is_within(const fs::path& root, const fs::path& path) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        // A trailing separator of the root shows as an empty last component.
        if (r->empty() && std::next(r) == root.end()) return true;
        if (p == path.end() || *p != *r) return false;
    }
    return true;
}

}  // namespace

Expected<fs::path, VfsError> resolve_under_root(const fs::path& root, std::string_view path, bool allow_empty) {
    if (auto valid = validate_vfs_path(path, allow_empty); !valid) return unexpected(std::move(valid).error());
    // fs::path treats "/" as the directory separator, so the virtual path joins as is.
    std::error_code code;
    fs::path canonical = fs::canonical(path.empty() ? root : root / fs::path(path), code);
    if (code) return unexpected(VfsError::from_io(path, code));
    if (!is_within(root, canonical)) {
        return unexpected(VfsError::with_message(path, IoErrorKind::PermissionDenied, ESCAPES_ROOT_MESSAGE));
    }
    return canonical;
}

Expected<std::shared_ptr<DirSource>, VfsError> DirSource::create(const fs::path& root) {
    const std::string given = root.string();
    std::error_code code;
    fs::path canonical = fs::canonical(root, code);
    if (code) return unexpected(VfsError::from_io(given, code));
    const fs::file_status status = fs::status(canonical, code);
    if (code || !fs::is_directory(status)) {
        return unexpected(VfsError::with_message(given, IoErrorKind::NotADirectory, "VFS root must be a directory"));
    }
    return std::shared_ptr<DirSource>(new DirSource(std::move(canonical)));
}

Expected<Bytes, VfsError> DirSource::read(std::string_view path) const { return read_at_most(path, SIZE_MAX); }

Expected<Bytes, VfsError> DirSource::read_at_most(std::string_view path, std::size_t max_bytes) const {
    auto real = resolve_under_root(root_, path, false);
    if (!real) return unexpected(std::move(real).error());
    UniqueFd fd(::open(real->c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return unexpected(VfsError::from_errno(path, errno));
    auto bytes = read_all(fd.get(), max_bytes);
    if (!bytes) return unexpected(VfsError::from_io(path, bytes.error()));
    return std::move(bytes).value();
}

Expected<std::uint64_t, VfsError> DirSource::file_size(std::string_view path) const {
    auto real = resolve_under_root(root_, path, false);
    if (!real) return unexpected(std::move(real).error());
    UniqueFd fd(::open(real->c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return unexpected(VfsError::from_errno(path, errno));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return unexpected(VfsError::from_errno(path, errno));
    if (S_ISDIR(info.st_mode)) return unexpected(VfsError::from_errno(path, EISDIR));
    return static_cast<std::uint64_t>(info.st_size);
}

Expected<std::vector<std::string>, VfsError> DirSource::list(std::string_view prefix) const {
    auto real = resolve_under_root(root_, prefix, true);
    if (!real) return unexpected(std::move(real).error());
    UniqueFd top(::open(real->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!top.valid()) return unexpected(VfsError::from_errno(prefix, errno));

    // Below the resolved prefix the walk goes through directory handles and never
    // through a link, so every entry it meets lies inside the root without resolving
    // each path again from the root.
    std::vector<std::string> files;
    const auto visit = [&](const DirEntry& entry) -> Expected<WalkStep, VfsError> {
        if (!quillon::is_valid_utf8(entry.name)) {
            return unexpected(VfsError::with_message(entry.dir, IoErrorKind::InvalidData, NOT_UTF8_NAME_MESSAGE));
        }
        if (entry.type == EntryType::Link) return WalkStep::Next;
        // The path rule holds for every name below the root ("." and ".." never show).
        if (entry.name.find_first_of("\\:") != std::string_view::npos) {
            return unexpected(VfsError::with_message(entry.path, IoErrorKind::InvalidInput, INVALID_PATH_MESSAGE));
        }
        if (entry.type == EntryType::Directory) return WalkStep::Descend;
        if (entry.type == EntryType::File) files.emplace_back(entry.path);
        return WalkStep::Next;
    };
    if (auto walked = walk_directory(std::move(top), prefix, visit); !walked) {
        return unexpected(std::move(walked).error());
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace quillon_vfs
