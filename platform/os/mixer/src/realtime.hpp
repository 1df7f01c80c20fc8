#pragma once
// Asking the system to run a thread at real-time priority: first directly (SCHED_RR), and
// when that is refused through the desktop's real-time service over D-Bus. Runs on the game
// thread on behalf of the output thread; the answer is for the log, never fatal.

#include <pthread.h>
#include <sys/types.h>

#include <string>

namespace quillon_mixer::detail {

struct RealtimeResult {
    bool granted = false;
    /// How it was granted ("SCHED_RR priority 10"), or why not.
    std::string detail;
};

/// Asks for round-robin real-time scheduling at `priority` for `thread`, whose kernel
/// thread id is `tid`.
RealtimeResult request_realtime_priority(pthread_t thread, pid_t tid, int priority);

}  // namespace quillon_mixer::detail
