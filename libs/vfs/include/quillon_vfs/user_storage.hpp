#pragma once
// `UserStorage`: the writable per-user store (save slots and other per-user files),
// addressed by virtual paths. `DiskUserStorage` keeps it in a directory whose writes
// replace files atomically: a reader, or the next run after a crash, finds either the
// old content or the new one, never a mix.
//
// Entries inside the storage directory are never followed through symbolic links, so a
// link planted there cannot redirect a read or write elsewhere; the storage directory
// itself may lie behind links, as home directories often do.

#include "quillon_vfs/error.hpp"
#include "quillon_vfs/source.hpp"
#include "quillon_vfs/user_dirs.hpp"

#include <quillon_base/expected.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_vfs {

/// The message of an entry inside the storage directory that is a symbolic link.
inline constexpr std::string_view STORAGE_LINK_MESSAGE = "user storage entry is a symbolic link";

/// The temporary file name `write_atomic` uses for the target file name `name`:
/// ".quillon-write-<name>.tmp", the same for every write of that target.
std::string write_temp_name(std::string_view name);

/// The first bytes of a file and the size of the whole file.
struct FilePrefix {
    Bytes bytes;
    std::uint64_t size = 0;
};

class UserStorage {
public:
    virtual ~UserStorage() = default;

    /// The whole file at `path`.
    virtual quillon::Expected<Bytes, VfsError> read(std::string_view path) const = 0;
    /// The whole file at `path` when it holds at most `max_bytes` bytes, else
    /// `VfsError::file_too_large`. This default reads the file first; a storage on disk
    /// asks its size before it reads anything and never reads more than one byte past
    /// the limit.
    virtual quillon::Expected<Bytes, VfsError> read_limited(std::string_view path, std::uint64_t max_bytes) const;
    /// The first `max_bytes` bytes of the file at `path` (all of a shorter one) and its
    /// size, for a reader that needs only its start (a header). This default reads the
    /// whole file first; a storage on disk reads no more than it gives.
    virtual quillon::Expected<FilePrefix, VfsError> read_prefix(std::string_view path, std::uint64_t max_bytes) const;
    /// Replaces the file at `path` with `bytes` atomically, creating missing directories.
    virtual quillon::Expected<void, VfsError> write_atomic(std::string_view path,
                                                           std::span<const std::uint8_t> bytes) const = 0;
    /// The virtual paths of all regular files below `prefix` ("" is the root), at any
    /// depth, sorted by bytes, without the storage's temporary files. A missing
    /// directory lists as empty.
    virtual quillon::Expected<std::vector<std::string>, VfsError> list(std::string_view prefix) const = 0;
    /// Deletes the file at `path`; a missing file is a not-found error.
    virtual quillon::Expected<void, VfsError> remove(std::string_view path) const = 0;
    /// Gives the file at `from` the path `to` in one step, replacing a file there and
    /// creating missing directories; a missing `from` is a not-found error. The bytes are
    /// not touched: however long the file, this is one metadata operation.
    virtual quillon::Expected<void, VfsError> rename(std::string_view from, std::string_view to) const = 0;
    /// The last modification time of `path` in whole seconds since the Unix epoch;
    /// empty when the file is missing or its time is invalid or before the epoch.
    virtual quillon::Expected<std::optional<std::uint64_t>, VfsError> modified(std::string_view path) const = 0;
    /// Whether the file at `path` can be read: false when missing; a file that exists
    /// but cannot be read (a directory, say) is an error.
    virtual quillon::Expected<bool, VfsError> exists(std::string_view path) const = 0;

    /// The targets of the write temporaries in the directory `dir` ("" is the root), not
    /// in folders below it: for each regular file ".quillon-write-{name}.tmp" there, the
    /// path of `name` in `dir` (names that make no path are left out), sorted by bytes. A
    /// write cut short (the process ended during it) leaves its temporary until the next
    /// write of the same target. A missing directory has none, and so has a storage that
    /// never leaves temporaries, which this default stands for.
    virtual quillon::Expected<std::vector<std::string>, VfsError> write_temporaries(std::string_view dir) const;
    /// Removes the temporary file a write of `path` left; a missing one is a not-found
    /// error, as it always is in this default. The target itself is not touched. A write
    /// of `path` running meanwhile would lose its temporary: callers remove temporaries
    /// before their own writes start (at the start of a game).
    virtual quillon::Expected<void, VfsError> remove_write_temporary(std::string_view path) const;

    /// The file at `path` as text: `read`, then a strict UTF-8 check.
    quillon::Expected<std::string, VfsError> read_to_string(std::string_view path) const;
    /// `write_atomic` of text.
    quillon::Expected<void, VfsError> write_atomic(std::string_view path, std::string_view text) const;
};

class DiskUserStorage final : public UserStorage {
public:
    /// A storage in the directory `root`, used as given (a relative root is resolved
    /// against the working directory at each operation). Nothing is created on disk
    /// until the first write.
    explicit DiskUserStorage(std::filesystem::path root) : root_(std::move(root)) {}

    /// The storage directory.
    const std::filesystem::path& root() const { return root_; }

    using UserStorage::write_atomic;

    /// Reads only regular files: a directory fails with kind is a directory, anything else
    /// (a named pipe, a device) with kind invalid input and `NOT_REGULAR_FILE_MESSAGE`,
    /// without waiting for it; `exists` likewise.
    quillon::Expected<Bytes, VfsError> read(std::string_view path) const override;
    quillon::Expected<Bytes, VfsError> read_limited(std::string_view path, std::uint64_t max_bytes) const override;
    quillon::Expected<FilePrefix, VfsError> read_prefix(std::string_view path, std::uint64_t max_bytes) const override;
    /// Writes a temporary file beside the target, flushes it to the device, renames it
    /// over the target and flushes the directory, so that a crash at any moment leaves
    /// the old file or the new one. Directories it creates are flushed into their
    /// parents. A failure after the temporary file was made removes it again (the disk
    /// may be full); one a crash left behind is reused by the next write of the same
    /// target, and `list` never shows it.
    quillon::Expected<void, VfsError> write_atomic(std::string_view path,
                                                   std::span<const std::uint8_t> bytes) const override;
    quillon::Expected<std::vector<std::string>, VfsError> list(std::string_view prefix) const override;
    quillon::Expected<void, VfsError> remove(std::string_view path) const override;
    /// Renames within the storage and flushes the directories involved, so that a crash
    /// leaves the file under one of the two names. A directory is not renamed, and a link
    /// at either name is refused.
    quillon::Expected<void, VfsError> rename(std::string_view from, std::string_view to) const override;
    quillon::Expected<std::optional<std::uint64_t>, VfsError> modified(std::string_view path) const override;
    quillon::Expected<bool, VfsError> exists(std::string_view path) const override;
    /// Lists only regular files, never through a link, as `list` does.
    quillon::Expected<std::vector<std::string>, VfsError> write_temporaries(std::string_view dir) const override;
    /// A link at the temporary's name is refused.
    quillon::Expected<void, VfsError> remove_write_temporary(std::string_view path) const override;

private:
    std::filesystem::path root_;
};

/// The storage root of `app` under `env`: the data directory joined with "saves", or the
/// relative path "saves" when the user directories cannot be formed.
std::filesystem::path user_storage_root(std::string_view app, const UserEnvironment& env);

/// Opens the user storage of `app` under `env` (never fails; nothing is created).
std::shared_ptr<DiskUserStorage> open_user_storage(std::string_view app, const UserEnvironment& env);

/// Opens the user storage of `app` under this process's environment.
std::shared_ptr<DiskUserStorage> open_user_storage(std::string_view app);

}  // namespace quillon_vfs
