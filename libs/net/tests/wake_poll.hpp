#pragma once
// Whether a wake signal's descriptor is readable: what an event loop polling it would see.

#include "quillon_net/wake.hpp"

#include <poll.h>

namespace quillon_net_tests {

/// True when the signal's descriptor is readable within `timeout_ms` (0: right now).
inline bool readable(const quillon::ws::WakeSignal& wake, int timeout_ms = 0) {
    pollfd entry{wake.fd(), POLLIN, 0};
    return ::poll(&entry, 1, timeout_ms) == 1 && (entry.revents & POLLIN) != 0;
}

}  // namespace quillon_net_tests
