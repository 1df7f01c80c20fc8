#pragma once
// Runs a program as a child process with captured standard output and standard error
// and optional standard input, for end-to-end tests.
//
//     auto result = quillon_test::run_process(QUILLON_DEMO_BINARY, {"--help"});
//     EXPECT_EQ(result.exit_code, 0);
//     EXPECT_EQ(result.out, expected_usage);

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillon_test {

/// What a conversation callback answers to one line of the child's standard output: text
/// to write to the child's standard input (may be empty), and whether the input is closed
/// once it is written.
struct ProcessReply {
    std::string text;
    bool close_input = false;
};

/// How to start the child.
struct ProcessOptions {
    /// Bytes written to the child's standard input, which is then closed. Without it the
    /// child's standard input is /dev/null.
    std::optional<std::string> stdin_text;
    /// The child starts with descriptor 0 closed (without `stdin_text` and the callbacks).
    bool close_stdin = false;
    /// The child's working directory; the parent's when empty.
    std::filesystem::path working_dir;
    /// Environment variables set (or replaced) in the child, on top of the parent's.
    std::vector<std::pair<std::string, std::string>> env;
    /// The child's limit on the size of the files it writes (RLIMIT_FSIZE, in bytes), set
    /// before it starts; its SIGXFSZ, which ends a process whose write goes past the limit,
    /// is the system's default. None: the parent's limit.
    std::optional<std::uint64_t> file_size_limit;
    /// The child is killed when it runs longer; a safety net against a hung test, not a
    /// measure of speed.
    std::chrono::seconds kill_after{120};
    /// Called with each complete line the child writes to standard error (without its line
    /// feed), as it arrives, so a test can act while the child runs. With it, the child's
    /// standard input (after `stdin_text`, if any) stays open until a call returns true.
    std::function<bool(std::string_view line)> on_err_line;
    /// Called with each complete line the child writes to standard output (without its
    /// line feed), as it arrives; the reply's text is written to the child's standard input
    /// after everything written before it, so a test can hold a conversation with the child.
    /// With it, the input stays open until a reply closes it (or `on_err_line` releases it).
    std::function<ProcessReply(std::string_view line)> on_out_line;
};

/// What the child did.
struct ProcessResult {
    /// The exit status, or -1 when the child did not exit normally.
    int exit_code = -1;
    /// The signal that ended the child, or 0.
    int signal = 0;
    /// True when the child was killed after `kill_after`.
    bool timed_out = false;
    /// Everything the child wrote to standard output.
    std::string out;
    /// Everything the child wrote to standard error.
    std::string err;
};

/// Starts `program` with `args` (the program name is added as argument 0), feeds its
/// standard input, collects both output streams until it exits and returns the result.
/// Failing to start the program is reported as exit code 127 with the reason in `err`.
ProcessResult run_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                          const ProcessOptions& options = {});

}  // namespace quillon_test
