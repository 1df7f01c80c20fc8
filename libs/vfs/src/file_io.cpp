#include "file_io.hpp"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace quillon_vfs {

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
    fd_ = -1;
}

quillon::Expected<Bytes, IoError> read_all(int fd, std::size_t limit) {
    // A regular file is read in one go (plus one call that sees its end); anything
    // else grows the buffer as it goes. The buffer never grows past the limit.
    Bytes bytes;
    std::size_t used = 0;
    struct stat info {};
    const bool sized = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
    const std::size_t first = sized ? static_cast<std::size_t>(info.st_size) + 1 : 16 * 1024;
    bytes.resize(first < limit ? first : limit);
    while (used < limit) {
        if (used == bytes.size()) bytes.resize(bytes.size() <= limit / 2 ? bytes.size() * 2 : limit);
        const ssize_t got = ::read(fd, bytes.data() + used, bytes.size() - used);
        if (got < 0) {
            if (errno == EINTR) continue;
            return quillon::unexpected(IoError::from_errno(errno));
        }
        if (got == 0) break;
        used += static_cast<std::size_t>(got);
    }
    bytes.resize(used);
    return bytes;
}

quillon::Expected<void, IoError> write_all(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            return quillon::unexpected(IoError::from_errno(errno));
        }
        if (wrote == 0) return quillon::unexpected(IoError{IoErrorKind::WriteZero, "failed to write whole buffer"});
        done += static_cast<std::size_t>(wrote);
    }
    return {};
}

quillon::Expected<void, IoError> sync_fd(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return quillon::unexpected(IoError::from_errno(errno));
    }
    return {};
}

}  // namespace quillon_vfs
