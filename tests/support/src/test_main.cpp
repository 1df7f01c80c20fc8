// The entry point of every test executable: GoogleTest's own run, with one addition for
// CTest, which runs a test suite per process. A run that selected tests, failed none and
// skipped all of them exits with kSkippedExitCode, so CTest reports the suite as skipped
// rather than passed; a suite in which some tests ran and others were skipped passes.

#include <gtest/gtest.h>

namespace {

// CTest's SKIP_RETURN_CODE for every suite entry (cmake/quillon_test_suites.cmake).
constexpr int kSkippedExitCode = 77;

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    const testing::UnitTest& run = *testing::UnitTest::GetInstance();
    if (result == 0 && run.test_to_run_count() > 0 && run.successful_test_count() == 0 &&
        run.skipped_test_count() > 0) {
        return kSkippedExitCode;
    }
    return result;
}
