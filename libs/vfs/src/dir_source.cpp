#include "quillon_vfs/dir_source.hpp"

#include "file_io.hpp"
#include "quillon_vfs/path.hpp"
#include "quillon_base/utf8.hpp"

#include <algorithm>
#include <cstdint>
#include <cerrno>
#include <fcntl.h>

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
        return unexpected(VfsError::with_message(path, IoErrorKind::PermissionDenied, kEscapesRootMessage));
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
        return unexpected(
            VfsError::with_message(given, IoErrorKind::NotADirectory, "VFS root must be a directory"));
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

Expected<std::vector<std::string>, VfsError> DirSource::list(std::string_view prefix) const {
    std::vector<std::string> files;
    if (auto walked = walk(std::string(prefix), files); !walked) return unexpected(std::move(walked).error());
    std::sort(files.begin(), files.end());
    return files;
}

Expected<void, VfsError> DirSource::walk(const std::string& dir, std::vector<std::string>& out) const {
    auto real = resolve_under_root(root_, dir, true);
    if (!real) return unexpected(std::move(real).error());
    std::error_code code;
    fs::directory_iterator it(*real, code);
    if (code) return unexpected(VfsError::from_io(dir, code));
    // A failing step leaves the iterator at its end with `code` set, checked below.
    for (const fs::directory_iterator end; it != end; it.increment(code)) {
        const std::string name = it->path().filename().string();
        if (!quillon::is_valid_utf8(name)) {
            return unexpected(VfsError::with_message(dir, IoErrorKind::InvalidData, "asset filename is not UTF-8"));
        }
        const std::string child = join_vfs_path(dir, name);
        const fs::file_status type = it->symlink_status(code);
        if (code) return unexpected(VfsError::from_io(child, code));
        if (fs::is_symlink(type)) continue;
        // Checked like any other path, so nothing below the root is listed unchecked.
        auto resolved = resolve_under_root(root_, child, false);
        if (!resolved) return unexpected(std::move(resolved).error());
        if (fs::is_directory(type)) {
            if (auto walked = walk(child, out); !walked) return walked;
        } else if (fs::is_regular_file(type)) {
            out.push_back(child);
        }
    }
    if (code) return unexpected(VfsError::from_io(dir, code));
    return {};
}

}  // namespace quillon_vfs
