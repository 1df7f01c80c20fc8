// Suites with known outcomes for the test main's exit codes (test_main_exit_codes.cmake).
// Run only through that script: the Fails suite fails on purpose.

#include <gtest/gtest.h>

namespace {

TEST(Passes, Passes) { SUCCEED(); }

TEST(Skips, Skips) { GTEST_SKIP() << "skipped on purpose"; }

TEST(Mixed, Passes) { SUCCEED(); }
TEST(Mixed, Skips) { GTEST_SKIP() << "skipped on purpose"; }

TEST(Fails, Fails) { ADD_FAILURE() << "failed on purpose"; }

}  // namespace
