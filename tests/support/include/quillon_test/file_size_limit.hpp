#pragma once
// Lowers the process's limit on the size of the files it writes for the life of a guard,
// so that a test can make a write fail part of the way, as on a full disk: a write past
// the limit fails with EFBIG (the signal the system sends with it is ignored meanwhile).

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <csignal>

namespace quillon_test {

class FileSizeLimit {
public:
    /// Files may grow to `bytes` bytes.
    explicit FileSizeLimit(rlim_t bytes) {
        saved_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_), 0);
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
    }
    /// Restores the limit and the signal's handling as they were.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, saved_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*saved_handler_)(int) = SIG_DFL;
};

}  // namespace quillon_test
