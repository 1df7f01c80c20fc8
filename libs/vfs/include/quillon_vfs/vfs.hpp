#pragma once
// `Vfs`: a stack of asset sources in which later layers override earlier ones. The
// first layer is the bottom, the last the top. A `Vfs` is itself an asset source, so it
// may be a layer of another.

#include "quillon_vfs/source.hpp"

#include <quillon_base/expected.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace quillon_vfs {

class Vfs final : public AssetSource {
public:
    /// A stack of `layers`, bottom first; the list is fixed from here on.
    explicit Vfs(std::vector<SharedSource> layers);

    /// The layers, bottom first.
    const std::vector<SharedSource>& layers() const { return layers_; }

    /// Reads `path` from the top-most layer that has it. A layer answering not found
    /// passes the search down; any other error is returned at once. No layer having the
    /// file is "file not found in any layer".
    quillon::Expected<Bytes, VfsError> read(std::string_view path) const override;

    /// The bounded read of `path` from the top-most layer that has it, searched as `read`.
    quillon::Expected<Bytes, VfsError> read_at_most(std::string_view path, std::size_t max_bytes) const override;

    /// The size of `path` in the top-most layer that has it, searched as `read`.
    quillon::Expected<std::uint64_t, VfsError> file_size(std::string_view path) const override;

    /// The streamed read of `path` from the top-most layer that has it, searched as `read`.
    quillon::Expected<void, VfsError> read_streamed(std::string_view path, std::uint64_t max_bytes,
                                                    StreamSink& sink) const override;

    /// The sorted union of every layer's listing of `prefix`; layers without it are
    /// ignored, and any other error of a layer is returned at once.
    quillon::Expected<std::vector<std::string>, VfsError> list(std::string_view prefix) const override;

private:
    std::vector<SharedSource> layers_;
};

}  // namespace quillon_vfs
