#pragma once
// `WakeSignal`: a descriptor that turns readable when another thread signals it, so that
// a thread blocked in poll on its sockets also wakes for work handed over in memory.
//
//     auto wake = quillon::ws::WakeSignal::create();   // an eventfd
//     wake->signal();                                   // from any thread
//     // poll(..., {wake->fd(), POLLIN}, ...) returns; then
//     wake->clear();

#include <quillon_base/expected.hpp>

#include <string>
#include <utility>

namespace quillon::ws {

class WakeSignal {
public:
    /// A new, unsignalled descriptor; the system's reason when none can be made.
    static quillon::Expected<WakeSignal, std::string> create();

    WakeSignal(WakeSignal&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    WakeSignal& operator=(WakeSignal&& other) noexcept;
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;
    ~WakeSignal();

    /// The descriptor to poll for reading.
    int fd() const { return fd_; }
    /// Makes `fd` readable until the next `clear`; signals do not pile up.
    void signal() const;
    /// Makes `fd` unreadable again.
    void clear() const;

private:
    explicit WakeSignal(int fd) : fd_(fd) {}

    int fd_ = -1;
};

}  // namespace quillon::ws
