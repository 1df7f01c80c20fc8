/*
 * Serves files from an ordered map in memory, keyed by full virtual path; a folder exists only as
 * the shared beginning of some keys.
 */
#include "quillon_vfs/memory_source.hpp"

#include "quillon_vfs/path.hpp"

namespace quillon_vfs {

void MemorySource::write(std::string path, std::string_view content) { files_[std::move(path)] = std::string(content); }

quillon::Expected<Bytes, VfsError> MemorySource::read(std::string_view path) const {
    if (auto valid = validate_vfs_path(path, false); !valid) return quillon::unexpected(std::move(valid).error());
    auto it = files_.find(path);
    if (it == files_.end())
        return quillon::unexpected(VfsError::with_message(path, IoErrorKind::NotFound, "file not found"));
    return Bytes(it->second.begin(), it->second.end());
}

quillon::Expected<std::vector<std::string>, VfsError> MemorySource::list(std::string_view prefix) const {
    if (auto valid = validate_vfs_path(prefix, true); !valid) return quillon::unexpected(std::move(valid).error());
    std::vector<std::string> paths;
    // The empty prefix means the whole source, so an empty map gives an empty list here, not an
    // error.
    if (prefix.empty()) {
        for (const auto& [path, content] : files_) paths.push_back(path);
        return paths;
    }
    // The slash keeps folder "art" from matching "artist/a.png".
    const std::string folder = std::string(prefix) + "/";
    // Keys with the same beginning lie next to each other, so the scan starts at the first and
    // stops at the first mismatch.
    for (auto it = files_.lower_bound(folder); it != files_.end() && it->first.starts_with(folder); ++it) {
        paths.push_back(it->first);
    }
    if (paths.empty())
        return quillon::unexpected(VfsError::with_message(prefix, IoErrorKind::NotFound, "folder not found"));
    return paths;
}

}  // namespace quillon_vfs
