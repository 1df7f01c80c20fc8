#include "quillon_vfs/vfs.hpp"

#include "quillon_vfs/path.hpp"

#include <quillon_base/panic.hpp>

#include <cstdint>
#include <set>

namespace quillon_vfs {

using quillon::Expected;
using quillon::unexpected;

Vfs::Vfs(std::vector<SharedSource> layers) : layers_(std::move(layers)) {
    for (const SharedSource& layer : layers_) {
        if (!layer) quillon::panic("Vfs layer is null");
    }
}

Expected<Bytes, VfsError> Vfs::read(std::string_view path) const { return read_at_most(path, SIZE_MAX); }

Expected<Bytes, VfsError> Vfs::read_at_most(std::string_view path, std::size_t max_bytes) const {
    if (auto valid = validate_vfs_path(path, false); !valid) return unexpected(std::move(valid).error());
    for (auto layer = layers_.rbegin(); layer != layers_.rend(); ++layer) {
        auto bytes = (*layer)->read_at_most(path, max_bytes);
        if (bytes || bytes.error().kind != IoErrorKind::NotFound) return bytes;
    }
    return unexpected(VfsError::with_message(path, IoErrorKind::NotFound, "file not found in any layer"));
}

Expected<std::uint64_t, VfsError> Vfs::file_size(std::string_view path) const {
    if (auto valid = validate_vfs_path(path, false); !valid) return unexpected(std::move(valid).error());
    for (auto layer = layers_.rbegin(); layer != layers_.rend(); ++layer) {
        auto size = (*layer)->file_size(path);
        if (size || size.error().kind != IoErrorKind::NotFound) return size;
    }
    return unexpected(VfsError::with_message(path, IoErrorKind::NotFound, "file not found in any layer"));
}

Expected<std::vector<std::string>, VfsError> Vfs::list(std::string_view prefix) const {
    if (auto valid = validate_vfs_path(prefix, true); !valid) return unexpected(std::move(valid).error());
    std::set<std::string> names;
    for (const SharedSource& layer : layers_) {
        auto listed = layer->list(prefix);
        if (!listed) {
            if (listed.error().kind == IoErrorKind::NotFound) continue;
            return unexpected(std::move(listed).error());
        }
        for (std::string& name : *listed) names.insert(std::move(name));
    }
    return std::vector<std::string>(std::make_move_iterator(names.begin()), std::make_move_iterator(names.end()));
}

}  // namespace quillon_vfs
