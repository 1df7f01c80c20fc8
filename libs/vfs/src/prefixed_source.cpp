/*
 * Shows the part of another source below a fixed prefix as if it were a source of its own. Reading
 * methods go through inner_path, which checks the outer path and puts the prefix in front, then
 * hand over to the inner source; its errors are passed on unchanged. list also takes the prefix
 * off the names that come back.
 */
#include "quillon_vfs/prefixed_source.hpp"

#include "quillon_vfs/path.hpp"

#include <quillon_base/panic.hpp>

namespace quillon_vfs {

using quillon::Expected;
using quillon::unexpected;

Expected<std::shared_ptr<PrefixedSource>, VfsError> PrefixedSource::create(std::string_view prefix,
                                                                           SharedSource inner) {
    if (auto valid = validate_vfs_path(prefix, false); !valid) return unexpected(std::move(valid).error());
    // A bad prefix is an error the caller can handle, but a null source stops the program, since
    // the methods use inner_ without testing it.
    if (!inner) quillon::panic("PrefixedSource needs an inner source");
    return std::shared_ptr<PrefixedSource>(new PrefixedSource(std::string(prefix), std::move(inner)));
}

Expected<std::string, VfsError> PrefixedSource::inner_path(std::string_view path, bool allow_empty) const {
    // Checked before joining, so the error names the path the caller gave and not the joined one.
    if (auto valid = validate_vfs_path(path, allow_empty); !valid) return unexpected(std::move(valid).error());
    return join_vfs_path(prefix_, path);
}

Expected<Bytes, VfsError> PrefixedSource::read(std::string_view path) const {
    auto inner = inner_path(path, false);
    if (!inner) return unexpected(std::move(inner).error());
    return inner_->read(*inner);
}

Expected<Bytes, VfsError> PrefixedSource::read_at_most(std::string_view path, std::size_t max_bytes) const {
    auto inner = inner_path(path, false);
    if (!inner) return unexpected(std::move(inner).error());
    // Forwarded as a bounded read, so the inner source can use its own way of stopping early.
    return inner_->read_at_most(*inner, max_bytes);
}

Expected<std::uint64_t, VfsError> PrefixedSource::file_size(std::string_view path) const {
    auto inner = inner_path(path, false);
    if (!inner) return unexpected(std::move(inner).error());
    return inner_->file_size(*inner);
}

Expected<void, VfsError> PrefixedSource::read_streamed(std::string_view path, std::uint64_t max_bytes,
                                                       StreamSink& sink) const {
    auto inner = inner_path(path, false);
    if (!inner) return unexpected(std::move(inner).error());
    return inner_->read_streamed(*inner, max_bytes, sink);
}

Expected<std::vector<std::string>, VfsError> PrefixedSource::list(std::string_view prefix) const {
    auto inner = inner_path(prefix, true);
    if (!inner) return unexpected(std::move(inner).error());
    auto names = inner_->list(*inner);
    if (!names) return unexpected(std::move(names).error());
    const std::string head = prefix_ + "/";
    std::vector<std::string> kept;
    kept.reserve(names->size());
    for (std::string& name : *names) {
        // With prefix "ui", "ui/a.png" becomes "a.png". A name outside the prefix is dropped, and
        // so is a bare "ui/", which would leave an empty name.
        if (name.size() > head.size() && name.compare(0, head.size(), head) == 0)
            kept.push_back(name.substr(head.size()));
    }
    return kept;
}

}  // namespace quillon_vfs
