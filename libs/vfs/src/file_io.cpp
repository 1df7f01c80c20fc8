/*
 * Moves bytes through POSIX descriptors and opens files and directories, reporting failures as
 * returned values. UniqueFd owns what an open yields, so an early return closes it.
 * open_directory_at and open_file_at take one name relative to an open directory and refuse a link
 * there; a caller gets down a path by passing each descriptor on to the next call.
 * make_directories works on whole paths instead and does follow links. errno has to be read before
 * another call can change it.
 */
#include "quillon_vfs/file_io.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include <algorithm>
#include <vector>

namespace quillon_vfs {

namespace fs = std::filesystem;

// On self-assignment, without the guard, reset would close the descriptor and release would then
// hand back -1.
UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        reset();
        fd_ = other.release();
    }
    return *this;
}

void UniqueFd::reset() {
    // An error on closing cannot be acted on here; durability is handled by sync_fd.
    if (fd_ >= 0) ::close(fd_);
    // Forgetting the number keeps a second reset, or the destructor, from closing a descriptor the
    // system has since given to another open.
    fd_ = -1;
}

quillon::Expected<Bytes, IoError> read_all(int fd, std::size_t limit) {
    // A regular file is read in one go (plus one call that sees its end); anything
    // else grows the buffer as it goes. The buffer never grows past the limit.
    Bytes bytes;
    std::size_t used = 0;
    struct stat info {};
    // Some files, such as those under /proc, report size 0 yet have content, so they take the
    // growing path.
    const bool sized = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
    // The extra byte leaves room for the read that sees the end: a 100-byte file gets 101 bytes,
    // one read returns 100 and the next 0, with no doubling.
    const std::size_t first = sized ? static_cast<std::size_t>(info.st_size) + 1 : 16 * 1024;
    bytes.resize(first < limit ? first : limit);
    while (used < limit) {
        // Comparing with half the limit keeps the doubling from overflowing or overshooting: with
        // a limit of 40000 the buffer goes 16384, 32768, 40000.
        if (used == bytes.size()) bytes.resize(bytes.size() <= limit / 2 ? bytes.size() * 2 : limit);
        const ssize_t got = ::read(fd, bytes.data() + used, bytes.size() - used);
        if (got < 0) {
            if (errno == EINTR) continue;
            return quillon::unexpected(IoError::from_errno(errno));
        }
        // At least one byte of room was offered, so zero means the end of the input.
        if (got == 0) break;
        used += static_cast<std::size_t>(got);
    }
    bytes.resize(used);
    return bytes;
}

quillon::Expected<Bytes, IoError> read_path_limited(const fs::path& path, std::uint64_t max_bytes) {
    UniqueFd fd;
    do {
        fd = UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    } while (!fd.valid() && errno == EINTR);
    if (!fd.valid()) return quillon::unexpected(IoError::from_errno(errno));
    // With a limit of 10, up to 11 bytes are read, and the eleventh proves the file too large
    // without reading the rest. The min keeps the + 1 from wrapping to 0.
    const std::uint64_t bound = std::min<std::uint64_t>(max_bytes, SIZE_MAX - 1) + 1;
    auto bytes = read_all(fd.get(), static_cast<std::size_t>(bound));
    if (bytes && bytes->size() > max_bytes) {
        return quillon::unexpected(
            IoError{IoErrorKind::FileTooLarge, fmt::format("file is larger than the limit of {} bytes", max_bytes)});
    }
    return bytes;
}

quillon::Expected<std::uint64_t, VfsError> regular_file_size(int fd, std::string_view path) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return quillon::unexpected(VfsError::from_errno(path, errno));
    if (S_ISDIR(info.st_mode)) return quillon::unexpected(VfsError::from_errno(path, EISDIR));
    if (!S_ISREG(info.st_mode)) {
        return quillon::unexpected(VfsError::with_message(path, IoErrorKind::InvalidInput, NOT_REGULAR_FILE_MESSAGE));
    }
    return static_cast<std::uint64_t>(info.st_size);
}

quillon::Expected<void, IoError> write_all(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A write may take only a part: if 4 of 10 bytes are accepted, the next call offers the 6
        // left.
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            return quillon::unexpected(IoError::from_errno(errno));
        }
        // Trying again after zero could loop without end.
        if (wrote == 0) return quillon::unexpected(IoError{IoErrorKind::WriteZero, "failed to write whole buffer"});
        done += static_cast<std::size_t>(wrote);
    }
    return {};
}

namespace {

// 0 once the data of `fd` is on the device, else the error number.
int fsync_errno(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

}  // namespace

quillon::Expected<void, IoError> sync_fd(int fd) {
    if (const int error = fsync_errno(fd); error != 0) return quillon::unexpected(IoError::from_errno(error));
    return {};
}

VfsError AtError::to_vfs(std::string_view path, std::string_view link_message) const {
    switch (reason) {
        case Reason::Link: return VfsError::with_message(path, IoErrorKind::PermissionDenied, link_message);
        case Reason::Moved: return VfsError::with_message(path, IoErrorKind::Other, DIRECTORY_MOVED_MESSAGE);
        case Reason::System: break;
    }
    // Only a System failure gets here; the other two reasons have their own wording and leave
    // errno_value unused.
    return VfsError::from_errno(path, errno_value);
}

// A failed lookup counts as no link, so the callers then report the error of their own open.
bool is_link_at(int dir, const char* name) {
    struct stat info {};
    return ::fstatat(dir, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

quillon::Expected<UniqueFd, AtError> open_directory_at(int parent, const char* name, const DirectoryOpen& how) {
    bool made = false;
    while (true) {
        UniqueFd fd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (fd.valid()) return fd;
        // Saved at once, because the fstatat in is_link_at may overwrite errno.
        const int error = errno;
        if (error == EINTR) continue;
        // With O_DIRECTORY a link may show as "not a directory" rather than as a loop.
        if ((error == ENOTDIR || error == ELOOP) && is_link_at(parent, name)) {
            return quillon::unexpected(AtError{AtError::Reason::Link, ELOOP});
        }
        // made limits this to one creation: if the directory vanishes again before the second
        // open, ENOENT is returned instead of looping.
        if (error == ENOENT && how.create && !made) {
            // Another process may have made the name since the open failed; the next open then
            // decides whether it is a real directory.
            if (::mkdirat(parent, name, 0777) != 0 && errno != EEXIST) {
                return quillon::unexpected(AtError{AtError::Reason::System, errno});
            }
            if (how.sync_created) {
                if (const int synced = fsync_errno(parent); synced != 0) {
                    return quillon::unexpected(AtError{AtError::Reason::System, synced});
                }
            }
            made = true;
            continue;
        }
        return quillon::unexpected(AtError{AtError::Reason::System, error});
    }
}

quillon::Expected<UniqueFd, AtError> open_file_at(int dir, const char* name, int flags, mode_t mode) {
    while (true) {
        UniqueFd fd(::openat(dir, name, flags | O_NOFOLLOW | O_CLOEXEC, mode));
        if (fd.valid()) return fd;
        const int error = errno;
        if (error == EINTR) continue;
        if (error == ELOOP && is_link_at(dir, name)) return quillon::unexpected(AtError{AtError::Reason::Link, ELOOP});
        return quillon::unexpected(AtError{AtError::Reason::System, error});
    }
}

// Climbs from dir to the nearest existing ancestor, noting what is missing, then creates from the
// top down. If only a exists, a/b/c notes a/b/c and a/b, and makes a/b first.
quillon::Expected<void, IoError> make_directories(const fs::path& dir) {
    std::vector<fs::path> missing;
    for (fs::path at = dir; !at.empty(); at = at.parent_path()) {
        struct stat info {};
        if (::stat(at.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) return quillon::unexpected(IoError::from_errno(ENOTDIR));
            break;
        }
        if (errno != ENOENT) return quillon::unexpected(IoError::from_errno(errno));
        missing.push_back(at);
        // The filesystem root is its own parent, so the climb would not end by itself.
        if (at == at.parent_path()) break;
    }
    for (auto at = missing.rbegin(); at != missing.rend(); ++at) {
        if (::mkdir(at->c_str(), 0777) != 0 && errno != EEXIST) return quillon::unexpected(IoError::from_errno(errno));
        // A single relative name has no parent path; its entry lives in the current directory.
        const fs::path parent = at->has_parent_path() ? at->parent_path() : fs::path(".");
        UniqueFd parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!parent_fd.valid()) return quillon::unexpected(IoError::from_errno(errno));
        if (auto synced = sync_fd(parent_fd.get()); !synced) return synced;
    }
    return {};
}

}  // namespace quillon_vfs
