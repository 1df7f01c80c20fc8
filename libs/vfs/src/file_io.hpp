#pragma once
// Whole-file reads and writes through POSIX descriptors, shared by the directory source
// and the user storage. Interrupted calls are repeated.

#include "quillon_vfs/error.hpp"
#include "quillon_vfs/source.hpp"

#include <quillon_base/expected.hpp>

#include <cstddef>
#include <cstdint>
#include <span>

namespace quillon_vfs {

/// Reads everything from the open descriptor `fd` (which stays open), or only its first
/// `limit` bytes when it holds more.
quillon::Expected<Bytes, IoError> read_all(int fd, std::size_t limit = SIZE_MAX);

/// Writes all of `bytes` to `fd`; a write that accepts zero bytes fails with kind
/// write zero and "failed to write whole buffer".
quillon::Expected<void, IoError> write_all(int fd, std::span<const std::uint8_t> bytes);

/// Flushes the file data (and metadata) of `fd` to the device.
quillon::Expected<void, IoError> sync_fd(int fd);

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

}  // namespace quillon_vfs
