#pragma once
// File operations through POSIX descriptors: whole-file reads and writes, and opening
// entries relative to an open directory without ever following a symbolic link. Shared
// by the directory source, the user storage and the demo's web pack. Interrupted calls
// are repeated.

#include "quillon_vfs/error.hpp"
#include "quillon_vfs/source.hpp"

#include <quillon_base/expected.hpp>

#include <sys/types.h>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace quillon_vfs {

/// Reads everything from the open descriptor `fd` (which stays open), or only its first
/// `limit` bytes when it holds more.
quillon::Expected<Bytes, IoError> read_all(int fd, std::size_t limit = SIZE_MAX);

/// The content of the file `path` names (any kind: a pipe given on the command line is
/// read as it comes) when it holds at most `max_bytes` bytes; at most one byte past the
/// limit is read, and a larger file fails with kind `FileTooLarge` and "file is larger
/// than the limit of {max_bytes} bytes". For files a user names, not for mod files.
quillon::Expected<Bytes, IoError> read_path_limited(const std::filesystem::path& path, std::uint64_t max_bytes);

/// Writes all of `bytes` to `fd`; a write that accepts zero bytes fails with kind
/// write zero and "failed to write whole buffer".
quillon::Expected<void, IoError> write_all(int fd, std::span<const std::uint8_t> bytes);

/// The message of a file that is no regular file (a named pipe, a device, a socket).
inline constexpr std::string_view NOT_REGULAR_FILE_MESSAGE = "not a regular file";

/// The size of the open file `fd` when it is a regular file. A directory fails with the
/// system's "is a directory", anything else that is no regular file (a named pipe, say,
/// whose reads would wait for a writer) with kind invalid input and
/// `NOT_REGULAR_FILE_MESSAGE`, both on `path`. Open such files with O_NONBLOCK, so that
/// opening a named pipe does not wait either.
quillon::Expected<std::uint64_t, VfsError> regular_file_size(int fd, std::string_view path);

/// Flushes the file data (and metadata) of `fd` to the device.
quillon::Expected<void, IoError> sync_fd(int fd);

/// Makes the directory `dir` and its missing ancestors (permission bits 0777 before the
/// umask), following links on the way, and flushes each directory it made into its
/// parent so that it survives a crash. An existing entry on the way that is not a
/// directory fails with the system's "not a directory".
quillon::Expected<void, IoError> make_directories(const std::filesystem::path& dir);

/// Owns one file descriptor and closes it when dropped.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset();

private:
    int fd_ = -1;
};

/// The message of a directory that changed place while a walk was below it.
inline constexpr std::string_view DIRECTORY_MOVED_MESSAGE = "directory was moved while it was walked";

/// Why an operation relative to a directory handle failed.
struct AtError {
    enum class Reason : std::uint8_t {
        /// The operating system refused; `errno_value` says why.
        System,
        /// The entry is a symbolic link, which these operations never follow.
        Link,
        /// A directory returned to is no longer the one left (the tree was moved meanwhile).
        Moved,
    };
    Reason reason = Reason::System;
    int errno_value = 0;

    /// The failure as a `VfsError` on `path`: a link is kind permission denied with
    /// `link_message`, a moved directory kind other with `DIRECTORY_MOVED_MESSAGE`, and a
    /// system failure the operating system's error.
    VfsError to_vfs(std::string_view path, std::string_view link_message) const;
};

/// True when `name` in the directory `dir` is a symbolic link.
bool is_link_at(int dir, const char* name);

/// How `open_directory_at` treats a directory that does not exist.
struct DirectoryOpen {
    /// Make the directory (permission bits 0777 before the umask) when it is missing.
    bool create = false;
    /// Flush a directory made here into its parent, so that it survives a crash.
    bool sync_created = false;
};

/// Opens the directory `name` inside the open directory `parent`, never through a link:
/// a link there fails with reason `Link`, whatever it points to.
quillon::Expected<UniqueFd, AtError> open_directory_at(int parent, const char* name, const DirectoryOpen& how = {});

/// Opens the file `name` inside the open directory `dir` with `flags` (and `mode` when
/// creating), never through a link: a link there fails with reason `Link`.
quillon::Expected<UniqueFd, AtError> open_file_at(int dir, const char* name, int flags, mode_t mode = 0);

}  // namespace quillon_vfs
