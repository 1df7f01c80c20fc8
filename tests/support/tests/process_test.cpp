/*
 * Starts real child processes through run_process and checks the result it hands back: exit code,
 * signal, captured output and error text, and the timeout flag. Input text, line callbacks,
 * working directory, environment and time limit go in through ProcessOptions. Each case builds its
 * own options and children, so no state passes between them.
 */
#include "quillon_test/process.hpp"
#include "quillon_test/temp_tree.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <string_view>
#include <vector>

namespace {

using quillon_test::ProcessOptions;
using quillon_test::ProcessReply;
using quillon_test::run_process;

TEST(RunProcess, CapturesBothStreamsAndTheExitStatus) {
    const auto result = run_process("/bin/sh", {"-c", "printf 'out\\n'; printf 'err\\n' >&2; exit 3"});
    EXPECT_EQ(result.exit_code, 3);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.out, "out\n");
    EXPECT_EQ(result.err, "err\n");
    EXPECT_FALSE(result.timed_out);
}

TEST(RunProcess, FeedsStandardInputOrGivesTheChildAnEmptyOne) {
    ProcessOptions options;
    options.stdin_text = std::string(1 << 20, 'x') + "end";  // more than a pipe holds
    // cat writes back while it is still being fed, so these 1,048,579 bytes get through only if
    // reading and writing overlap; sending all the input first would leave both sides blocked on
    // full pipes.
    const auto fed = run_process("/bin/cat", {}, options);
    EXPECT_EQ(fed.exit_code, 0);
    EXPECT_EQ(fed.out, *options.stdin_text);

    EXPECT_EQ(run_process("/bin/cat", {}).out, "");
    // A child that exits without reading its input does not disturb the caller.
    options.stdin_text = std::string(1 << 20, 'y');
    // Writing to a pipe with no reader raises SIGPIPE, whose default action would end the test
    // program itself.
    EXPECT_EQ(run_process("/bin/sh", {"-c", "exit 0"}, options).exit_code, 0);
}

TEST(RunProcess, TheLineCallbackSeesErrorLinesAsTheyComeAndReleasesTheInput) {
    // The child writes a line, then waits for its input to end before it writes the next:
    // the callback sees the first line while the child still runs.
    ProcessOptions options;
    options.stdin_text = "fed\n";
    std::vector<std::string> lines;
    options.on_err_line = [&](std::string_view line) {
        // Copied because a string_view does not own its text and the vector is read after the run.
        lines.emplace_back(line);
        // Lines arrive without their newline, though result.err keeps it. cat returns only at end
        // of input, so "after" cannot appear until the input is closed.
        return line == "ready";
    };
    const auto result = run_process("/bin/sh", {"-c", "printf 'one\nready\n' >&2; cat; printf 'after\n' >&2"}, options);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.out, "fed\n");
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "ready", "after"}));
    EXPECT_EQ(result.err, "one\nready\nafter\n");
}

TEST(RunProcess, TheConversationCallbackAnswersOutputLinesUntilItClosesTheInput) {
    // The child answers each input line only after reading it, so every reply must reach it
    // while it runs; it ends once its input is closed.
    ProcessOptions options;
    options.stdin_text = "1\n";
    options.on_out_line = [](std::string_view line) -> ProcessReply {
        // Replies carry their own newline because the shell's read waits for one. "1" brings "got
        // 1", which sends "2"; "got 2" sends "3" and closes the input; "got 3" gets an empty
        // reply, then read fails and the loop ends with "done".
        if (line == "got 1") return {"2\n"};
        if (line == "got 2") return {"3\n", true};
        return {};
    };
    const auto result = run_process("/bin/sh", {"-c", "while read l; do echo \"got $l\"; done; echo done"}, options);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.out, "got 1\ngot 2\ngot 3\ndone\n");
}

TEST(RunProcess, LargeOutputOnBothStreamsDoesNotDeadlock) {
    // Output alternates between the streams, so a caller that drained one to its end before the
    // other would hang once the second pipe filled.
    const auto result = run_process(
        "/bin/sh", {"-c", "head -c 300000 /dev/zero; head -c 300000 /dev/zero >&2; head -c 300000 /dev/zero"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out.size(), 600000u);
    EXPECT_EQ(result.err.size(), 300000u);
}

TEST(RunProcess, WorkingDirectoryEnvironmentAndArgumentsReachTheChild) {
    quillon_test::TempDir temp;
    ProcessOptions options;
    options.working_dir = temp.path();
    options.env = {{"QUILLON_TEST_VALUE", "a b"}, {"HOME", "/nowhere"}};
    // After -c and its script, sh takes the next argument as $0 and the one after as $1; "one two"
    // must stay a single argument.
    const auto result =
        run_process("/bin/sh", {"-c", "pwd; echo \"$QUILLON_TEST_VALUE|$HOME|$0|$1\"", "zero", "one two"}, options);
    // canonical resolves symbolic links in the temp path, as pwd may print the resolved directory.
    EXPECT_EQ(result.out, std::filesystem::canonical(temp.path()).string() + "\na b|/nowhere|zero|one two\n");
}

TEST(RunProcess, ReportsStartFailuresSignalsAndHungChildren) {
    const auto missing = run_process("/no/such/program", {});
    // A program that cannot be started gives a normal result, with 127 as shells use for a command
    // not found, and the failed call named in err.
    EXPECT_EQ(missing.exit_code, 127);
    EXPECT_NE(missing.err.find("execve"), std::string::npos);

    const auto killed = run_process("/bin/sh", {"-c", "kill -TERM $$"});
    // A child ended by a signal has no exit status, so -1 stands in and signal tells the cause.
    EXPECT_EQ(killed.exit_code, -1);
    EXPECT_EQ(killed.signal, SIGTERM);

    ProcessOptions options;
    options.kill_after = std::chrono::seconds(1);
    const auto hung = run_process("/bin/sleep", {"30"}, options);
    // SIGKILL alone could come from elsewhere; timed_out marks the one-second limit as the cause.
    EXPECT_TRUE(hung.timed_out);
    EXPECT_EQ(hung.signal, SIGKILL);
}

}  // namespace
