#include "quillon_net/wake.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace quillon::ws {

quillon::Expected<WakeSignal, std::string> WakeSignal::create() {
    const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0) return quillon::unexpected(std::string(std::strerror(errno)));
    return WakeSignal(fd);
}

WakeSignal& WakeSignal::operator=(WakeSignal&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

WakeSignal::~WakeSignal() {
    if (fd_ >= 0) ::close(fd_);
}

void WakeSignal::signal() const {
    const std::uint64_t one = 1;
    // Fails only when the counter is at its maximum, which leaves the descriptor readable.
    (void)!::write(fd_, &one, sizeof one);
}

void WakeSignal::clear() const {
    std::uint64_t count = 0;
    // A non-blocking read empties the counter, or finds it empty already.
    (void)!::read(fd_, &count, sizeof count);
}

}  // namespace quillon::ws
