/*
 * Builds the further ways of reading an asset out of the basic read. Streaming and limited text go
 * through read_limited, which asks file_size first and then read_at_most. The versions of those
 * two given here each fetch the whole file through read, so a source with a cheaper size or
 * partial read gains by defining its own.
 */
#include "quillon_vfs/source.hpp"

#include "quillon_base/utf8.hpp"

#include <algorithm>
#include <limits>

namespace quillon_vfs {

// Bytes that are not UTF-8 fail as InvalidData under the given path; nothing is replaced or
// dropped.
quillon::Expected<std::string, VfsError> decode_utf8_text(std::string_view path, Bytes bytes) {
    std::string text(bytes.begin(), bytes.end());
    if (auto error = quillon::find_utf8_error(text)) {
        return quillon::unexpected(
            VfsError{.path = std::string(path), .kind = IoErrorKind::InvalidData, .message = error->description()});
    }
    return text;
}

// Too much content is cut, not refused; a shorter file comes back whole.
quillon::Expected<Bytes, VfsError> AssetSource::read_at_most(std::string_view path, std::size_t max_bytes) const {
    auto bytes = read(path);
    if (bytes && bytes->size() > max_bytes) bytes->resize(max_bytes);
    return bytes;
}

quillon::Expected<std::uint64_t, VfsError> AssetSource::file_size(std::string_view path) const {
    auto bytes = read(path);
    if (!bytes) return quillon::unexpected(std::move(bytes).error());
    return static_cast<std::uint64_t>(bytes->size());
}

// The limits are checked before the sink is touched, so a failed read reaches it with no call at
// all. An empty file gives begin(0) and no piece.
quillon::Expected<void, VfsError> AssetSource::read_streamed(std::string_view path, std::uint64_t max_bytes,
                                                             StreamSink& sink) const {
    auto bytes = read_limited(path, max_bytes);
    if (!bytes) return quillon::unexpected(std::move(bytes).error());
    sink.begin(bytes->size());
    if (!bytes->empty()) sink.piece(*bytes);
    return {};
}

quillon::Expected<std::string, VfsError> AssetSource::read_to_string(std::string_view path) const {
    auto bytes = read(path);
    if (!bytes) return quillon::unexpected(std::move(bytes).error());
    return decode_utf8_text(path, std::move(bytes).value());
}

quillon::Expected<Bytes, VfsError> AssetSource::read_limited(std::string_view path, std::uint64_t max_bytes) const {
    auto size = file_size(path);
    if (!size) return quillon::unexpected(std::move(size).error());
    if (*size > max_bytes) return quillon::unexpected(VfsError::file_too_large(path, *size, max_bytes));
    // One byte past the limit tells a file that grew since apart.
    const std::uint64_t bound = std::min<std::uint64_t>(max_bytes, std::numeric_limits<std::size_t>::max() - 1) + 1;
    auto bytes = read_at_most(path, static_cast<std::size_t>(bound));
    if (!bytes) return quillon::unexpected(std::move(bytes).error());
    // With a limit of 10, a file that had 8 bytes may have 11 by now. Only the bounded part was
    // read, so the error carries no size.
    if (bytes->size() > max_bytes) return quillon::unexpected(VfsError::file_too_large(path, std::nullopt, max_bytes));
    return bytes;
}

quillon::Expected<std::string, VfsError> AssetSource::read_to_string_limited(std::string_view path,
                                                                             std::uint64_t max_bytes) const {
    auto bytes = read_limited(path, max_bytes);
    if (!bytes) return quillon::unexpected(std::move(bytes).error());
    return decode_utf8_text(path, std::move(bytes).value());
}

}  // namespace quillon_vfs
