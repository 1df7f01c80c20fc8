// The entry point of every test executable: GoogleTest's own run, with one addition for
// CTest, which runs a test suite per process. A run that failed nothing but skipped any
// of its tests exits with kSkippedExitCode, so CTest reports the suite as skipped rather
// than passed: a "Passed" line always means that every selected test ran. A failure still
// fails the suite, whatever else was skipped.

#include <cstdio>

#include <gtest/gtest.h>

namespace {

// CTest's SKIP_RETURN_CODE for every suite entry (cmake/quillon_test_suites.cmake).
constexpr int kSkippedExitCode = 77;

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    const testing::UnitTest& run = *testing::UnitTest::GetInstance();
    if (result == 0 && run.skipped_test_count() > 0) {
        std::fprintf(stderr, "%d of %d tests skipped\n", run.skipped_test_count(), run.test_to_run_count());
        return kSkippedExitCode;
    }
    return result;
}
