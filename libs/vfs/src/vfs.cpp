/*
 * Presents a stack of asset sources as a single one, in which a later layer hides the same path in
 * an earlier one. Reads and size queries share one search that goes from the last layer to the
 * first and stops at the first answer other than not found. An error of another kind in an upper
 * layer is therefore returned, even if a lower layer holds the file. Listing merges the names of
 * the layers instead.
 */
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
        // The search and the listing dereference layers without a check, so a null one has to be
        // stopped here.
        if (!layer) quillon::panic("Vfs layer is null");
    }
}

Expected<Bytes, VfsError> Vfs::read(std::string_view path) const { return read_at_most(path, SIZE_MAX); }

namespace {

// Asks the layers from the top down with `ask`: the first answer other than not found is
// returned; none is "file not found in any layer".
template <typename Ask>
auto search_layers(const std::vector<SharedSource>& layers, std::string_view path, const Ask& ask)
    -> decltype(ask(*layers.front())) {
    // Checked before the loop, so a malformed path gets its own error even when there are no
    // layers.
    if (auto valid = validate_vfs_path(path, false); !valid) return unexpected(std::move(valid).error());
    for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer) {
        auto answer = ask(**layer);
        if (answer || answer.error().kind != IoErrorKind::NotFound) return answer;
    }
    return unexpected(VfsError::with_message(path, IoErrorKind::NotFound, "file not found in any layer"));
}

}  // namespace

Expected<Bytes, VfsError> Vfs::read_at_most(std::string_view path, std::size_t max_bytes) const {
    return search_layers(layers_, path, [&](const AssetSource& layer) { return layer.read_at_most(path, max_bytes); });
}

Expected<std::uint64_t, VfsError> Vfs::file_size(std::string_view path) const {
    return search_layers(layers_, path, [&](const AssetSource& layer) { return layer.file_size(path); });
}

Expected<void, VfsError> Vfs::read_streamed(std::string_view path, std::uint64_t max_bytes, StreamSink& sink) const {
    return search_layers(layers_, path,
                         [&](const AssetSource& layer) { return layer.read_streamed(path, max_bytes, sink); });
}

Expected<std::vector<std::string>, VfsError> Vfs::list(std::string_view prefix) const {
    if (auto valid = validate_vfs_path(prefix, true); !valid) return unexpected(std::move(valid).error());
    // The set drops a name found in several layers and keeps the result in byte order.
    std::set<std::string> names;
    for (const SharedSource& layer : layers_) {
        auto listed = layer->list(prefix);
        if (!listed) {
            // A prefix may exist in some layers only. If no layer has it, the result is an empty
            // list, not an error.
            if (listed.error().kind == IoErrorKind::NotFound) continue;
            return unexpected(std::move(listed).error());
        }
        for (std::string& name : *listed) names.insert(std::move(name));
    }
    return std::vector<std::string>(std::make_move_iterator(names.begin()), std::make_move_iterator(names.end()));
}

}  // namespace quillon_vfs
