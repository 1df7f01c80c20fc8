#pragma once
// Lowers the process's limit on open file descriptors for the life of a guard, so that a
// test can show that some work holds a fixed number of descriptors, not one per item.

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace quillon_test {

class DescriptorLimit {
public:
    /// Sets the soft limit to `soft` descriptors.
    explicit DescriptorLimit(rlim_t soft) {
        EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &saved_), 0);
        rlimit lowered = saved_;
        lowered.rlim_cur = soft;
        EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    }
    /// Restores the limit as it was.
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;

private:
    rlimit saved_{};
};

}  // namespace quillon_test
