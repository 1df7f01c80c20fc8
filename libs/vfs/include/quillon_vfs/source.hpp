#pragma once
// `AssetSource`: the interface of a readable tree of files addressed by virtual paths.
// Sources hold no mutable state after construction and are shared by reference
// counting, so any number of owners may read through one at the same time.

#include "quillon_base/bytes.hpp"
#include "quillon_vfs/error.hpp"

#include <quillon_base/expected.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_vfs {

/// The whole content of a file.
using quillon::Bytes;

/// Decodes file content read from `path` as UTF-8 text; invalid content fails with kind
/// invalid data, the path and the decoding error's description.
quillon::Expected<std::string, VfsError> decode_utf8_text(std::string_view path, Bytes bytes);

/// Receives a file that `AssetSource::read_streamed` reads piece by piece.
class StreamSink {
public:
    virtual ~StreamSink() = default;
    /// The file's size as it was opened, before any piece.
    virtual void begin(std::uint64_t size) = 0;
    /// The next bytes of the file, valid during the call only.
    virtual void piece(std::span<const std::uint8_t> bytes) = 0;
};

/// The message of a file whose length changed while `read_streamed` read it.
inline constexpr std::string_view FILE_CHANGED_MESSAGE = "file changed while it was read";

class AssetSource {
public:
    virtual ~AssetSource() = default;

    /// The whole content of the file at the virtual path `path`.
    virtual quillon::Expected<Bytes, VfsError> read(std::string_view path) const = 0;

    /// The first `max_bytes` bytes of the file at `path` (all of it when it is shorter),
    /// without reading further. Asking for one byte more than a size limit tells whether a
    /// file exceeds the limit while reading at most that much. Sources that cannot stop
    /// early read the whole file and cut it.
    virtual quillon::Expected<Bytes, VfsError> read_at_most(std::string_view path, std::size_t max_bytes) const;

    /// The size in bytes of the file at `path`, for refusing a file over a size limit
    /// before reading it. Sources that cannot tell without reading read the whole file.
    virtual quillon::Expected<std::uint64_t, VfsError> file_size(std::string_view path) const;

    /// Hands the file at `path` to `sink`, its size and then its bytes in pieces, when it
    /// holds at most `max_bytes` bytes; a larger one is refused as `read_limited` refuses
    /// it, before any of it is read. A file whose length is not the size told at the start
    /// when its end is reached fails with kind invalid data and `FILE_CHANGED_MESSAGE`
    /// (what the sink got then is not the file). Sources that cannot read in pieces read
    /// the file with `read_limited` and hand it over as one piece.
    virtual quillon::Expected<void, VfsError> read_streamed(std::string_view path, std::uint64_t max_bytes,
                                                            StreamSink& sink) const;

    /// The virtual paths of all regular files below the directory `prefix` ("" is the
    /// root), at any depth, each a full path from the root, sorted by bytes.
    virtual quillon::Expected<std::vector<std::string>, VfsError> list(std::string_view prefix) const = 0;

    /// The file at `path` as text: `read`, then a strict UTF-8 check.
    quillon::Expected<std::string, VfsError> read_to_string(std::string_view path) const;

    /// The whole file at `path` when it holds at most `max_bytes` bytes. Its size is
    /// asked first (`file_size`), so a larger file is refused before any of it is read,
    /// and at most one byte past the limit is ever read (a file that grows meanwhile is
    /// refused too). A larger file fails with kind `FileTooLarge`, the path and "file of
    /// {size} bytes is larger than the limit of {max_bytes} bytes" ("file is larger than
    /// the limit of {max_bytes} bytes" when it grew while read).
    quillon::Expected<Bytes, VfsError> read_limited(std::string_view path, std::uint64_t max_bytes) const;
    /// `read_limited`, then the strict UTF-8 check of `read_to_string`.
    quillon::Expected<std::string, VfsError> read_to_string_limited(std::string_view path,
                                                                    std::uint64_t max_bytes) const;
};

/// A source shared by reference counting.
using SharedSource = std::shared_ptr<const AssetSource>;

}  // namespace quillon_vfs
