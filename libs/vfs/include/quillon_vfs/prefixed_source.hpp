#pragma once
// `PrefixedSource`: presents one sub-directory of another source as its own root, as
// the mods subsystem does for each mod's "<mod>/assets" folder.

#include "quillon_vfs/source.hpp"

#include <quillon_base/expected.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_vfs {

class PrefixedSource final : public AssetSource {
public:
    /// A view of `prefix` (a valid, non-empty virtual path) in `inner`; a prefix that
    /// breaks the path rule is returned as the error and no source is built.
    static quillon::Expected<std::shared_ptr<PrefixedSource>, VfsError> create(std::string_view prefix,
                                                                               SharedSource inner);

    /// The prefix in the inner source.
    const std::string& prefix() const { return prefix_; }
    /// The inner source.
    const SharedSource& inner() const { return inner_; }

    /// The inner path of `path` (checked with `allow_empty`): the prefix itself for the
    /// empty path, otherwise prefix/path.
    quillon::Expected<std::string, VfsError> inner_path(std::string_view path, bool allow_empty) const;

    /// Reads prefix/path from the inner source; its errors come back unchanged, so they
    /// name the inner path.
    quillon::Expected<Bytes, VfsError> read(std::string_view path) const override;
    /// The bounded read of prefix/path in the inner source.
    quillon::Expected<Bytes, VfsError> read_at_most(std::string_view path, std::size_t max_bytes) const override;
    /// The size of prefix/path in the inner source.
    quillon::Expected<std::uint64_t, VfsError> file_size(std::string_view path) const override;
    /// The streamed read of prefix/path in the inner source.
    quillon::Expected<void, VfsError> read_streamed(std::string_view path, std::uint64_t max_bytes,
                                                    StreamSink& sink) const override;

    /// The inner listing of prefix/`prefix`, with "prefix/" taken off each name; names
    /// outside the prefix are dropped and the inner order stays.
    quillon::Expected<std::vector<std::string>, VfsError> list(std::string_view prefix) const override;

private:
    PrefixedSource(std::string prefix, SharedSource inner) : prefix_(std::move(prefix)), inner_(std::move(inner)) {}

    std::string prefix_;
    SharedSource inner_;
};

}  // namespace quillon_vfs
