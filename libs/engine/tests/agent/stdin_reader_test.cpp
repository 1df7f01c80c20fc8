// The standard-input reader on byte streams: line cutting, carriage returns, the last
// line, refused lines (invalid UTF-8, longer than the cap) with reading going on, the end
// of the input, a missing receiver, and the reader thread on the process's real standard
// input.
#include "quillon/agent/stdin_reader.hpp"

#include <quillon_test/sanitizers.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using quillon::agent::AgentBridge;
using quillon::agent::AgentLine;
using quillon::agent::make_line_channel;
using quillon::agent::MAX_AGENT_LINE_BYTES;
using quillon::agent::read_agent_lines;
using AgentLines = std::vector<AgentLine>;

AgentLine ok(std::string text) { return AgentLine{.text = std::move(text), .refusal = std::nullopt}; }
AgentLine refused(std::string excerpt, std::string reason) {
    return AgentLine{.text = std::move(excerpt), .refusal = std::move(reason)};
}

/// Writes `bytes` into a pipe from another thread and closes it.
class PipeInput {
public:
    explicit PipeInput(std::string bytes) {
        EXPECT_EQ(::pipe(fds_), 0);
        writer_ = std::thread([this, bytes = std::move(bytes)] {
            std::size_t at = 0;
            while (at < bytes.size()) {
                const ssize_t n = ::write(fds_[1], bytes.data() + at, bytes.size() - at);
                if (n <= 0) break;
                at += static_cast<std::size_t>(n);
            }
            ::close(fds_[1]);
        });
    }
    ~PipeInput() {
        writer_.join();
        ::close(fds_[0]);
    }
    int fd() const { return fds_[0]; }

private:
    int fds_[2] = {-1, -1};
    std::thread writer_;
};

/// The lines read from `bytes`, and whether the channel was closed after them.
std::pair<AgentLines, bool> read_all(std::string bytes) {
    PipeInput input(std::move(bytes));
    auto [sender, receiver] = make_line_channel();
    read_agent_lines(input.fd(), sender);
    { auto ended = std::move(sender); }
    AgentLines lines;
    const bool open = receiver.drain(lines);
    return {lines, !open};
}

TEST(StdinReader, CutsLinesAsSpecified) {
    struct Case {
        std::string bytes;
        AgentLines lines;
    };
    const std::string long_line(200'000, 'x');
    // A two-byte character across the 64 KiB read boundary.
    const std::string straddling = std::string(65'535, 'y') + "\xc3\xa9";
    const std::string longest(MAX_AGENT_LINE_BYTES, 'z');
    const std::string too_long = longest + "z";
    const std::string head(quillon::agent::REFUSED_LINE_EXCERPT_BYTES, 'z');
    const std::string long_reason = "line refused: longer than 1048576 bytes";
    const std::vector<Case> cases = {
        {"a\r\nb\n", {ok("a"), ok("b")}},
        {"a\r\r\n", {ok("a\r")}},
        {"a\rb\n", {ok("a\rb")}},
        {"a\rb", {ok("a\rb")}},
        {"a\r", {ok("a\r")}},
        {"\n\n", {ok(""), ok("")}},
        {"tick", {ok("tick")}},
        {"  tick  \n", {ok("  tick  ")}},
        {"", {}},
        {"caf\xc3\xa9\n", {ok("caf\xc3\xa9")}},
        {long_line + "\nend", {ok(long_line), ok("end")}},
        {straddling + "\n", {ok(straddling)}},
        // A line that is not UTF-8 is refused and the lines after it still come.
        {"one\ntwo\nth\xffree\nfour\n",
         {ok("one"), ok("two"),
          refused("th\xffree", "line refused: not UTF-8 (invalid utf-8 sequence of 1 bytes from index 2)"),
          ok("four")}},
        {"ok\n\xc3",
         {ok("ok"), refused("\xc3", "line refused: not UTF-8 (incomplete utf-8 byte sequence from index 0)")}},
        // The cap: exactly 1 MiB passes (a carriage return before the feed not counted),
        // one byte more is refused and skipped, with or without a line feed after it.
        {longest + "\r\nnext\n", {ok(longest), ok("next")}},
        {too_long + "\nnext\n", {refused(head, long_reason), ok("next")}},
        {too_long + "\r\nnext", {refused(head, long_reason), ok("next")}},
        {std::string(3 * MAX_AGENT_LINE_BYTES, 'z') + "\ntick\n" + too_long,
         {refused(head, long_reason), ok("tick"), refused(head, long_reason)}},
    };
    for (const Case& c : cases) {
        const auto [lines, closed] = read_all(c.bytes);
        EXPECT_TRUE(lines == c.lines) << testing::PrintToString(c.bytes.substr(0, 40)) << " gave " << lines.size()
                                      << " line(s)";
        EXPECT_TRUE(closed);
    }
}

// A driver that writes faster than lines are taken is held back: the reader stops
// reading while the channel is full, the pipe fills and the driver's writes wait. Every
// line arrives, in order, and no drain ever sees more than the channel holds.
TEST(StdinReader, AFullChannelHoldsTheReaderBackWithoutLosingALine) {
    std::string bytes;
    constexpr int LINES = 2000;
    for (int i = 0; i < LINES; ++i) bytes += std::to_string(i) + std::string(10'000, '.') + "\n";
    PipeInput input(std::move(bytes));
    auto [sender, receiver] = make_line_channel();
    std::thread reader([&, s = std::move(sender)]() mutable { read_agent_lines(input.fd(), s); });
    AgentLines lines;
    std::size_t largest = 0;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));  // a slow frame
        const std::size_t before = lines.size();
        const bool open = receiver.drain(lines, 7);
        largest = std::max(largest, lines.size() - before);
        if (!open) break;
    }
    reader.join();
    EXPECT_LE(largest, 7u);
    ASSERT_EQ(lines.size(), std::size_t{LINES});
    for (int i = 0; i < LINES; ++i) ASSERT_EQ(lines[i].text, std::to_string(i) + std::string(10'000, '.')) << i;
}

TEST(StdinReader, AClosedDescriptorIsAnEmptyInput) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    ::close(fds[1]);
    auto [sender, receiver] = make_line_channel();
    read_agent_lines(fds[0], sender);
    AgentLines lines;
    EXPECT_TRUE(receiver.drain(lines));
    EXPECT_TRUE(lines.empty());
}

/// In a child process: closes `closed`, opens the standard descriptors and checks the
/// result. The exit status is 0 when all held, else the number of the first check failed.
int standard_descriptors_in_child(const std::vector<int>& closed) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        struct stat null_device {};
        if (::stat("/dev/null", &null_device) != 0) ::_exit(10);
        bool input_closed = false;
        for (const int fd : closed) {
            ::close(fd);
            input_closed = input_closed || fd == STDIN_FILENO;
        }
        const auto opened = quillon::agent::open_standard_descriptors();
        if (!opened) ::_exit(11);
        if (*opened == input_closed) ::_exit(12);
        for (const int fd : closed) {
            struct stat now {};
            if (::fstat(fd, &now) != 0 || now.st_rdev != null_device.st_rdev) ::_exit(13);
            const int mode = ::fcntl(fd, F_GETFL) & O_ACCMODE;
            if (mode != (fd == STDIN_FILENO ? O_RDONLY : O_WRONLY)) ::_exit(14);
        }
        // The next file opened takes no standard number, and the input reads as ended.
        if (::open("/dev/null", O_RDONLY) <= STDERR_FILENO) ::_exit(15);
        char byte = 0;
        if (input_closed && ::read(STDIN_FILENO, &byte, 1) != 0) ::_exit(16);
        ::_exit(0);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(StdinReader, ClosedStandardDescriptorsAreGivenDevNullBeforeAnyFileTakesThem) {
    // The thread sanitizer's runtime opens files of its own in a forked child before the
    // code under test runs, taking the lowest free descriptors first.
    if (quillon_test::UNDER_THREAD_SANITIZER)
        GTEST_SKIP() << "the thread sanitizer's runtime takes closed descriptors itself";
    const std::vector<std::vector<int>> cases = {{}, {0}, {1}, {2}, {0, 2}, {0, 1, 2}};
    for (const auto& closed : cases) {
        EXPECT_EQ(standard_descriptors_in_child(closed), 0)
            << "closed: " << closed.size() << " from " << (closed.size() ? *closed.begin() : -1);
    }
}

TEST(StdinReader, EndsWhenTheReceiverIsGone) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], "lost\n", 5), 5);
    auto [sender, receiver] = make_line_channel();
    { auto gone = std::move(receiver); }
    // The write end stays open: only the failed send can end the read.
    read_agent_lines(fds[0], sender);
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(StdinReader, TheReaderThreadReadsStandardInputAndClosesTheChannelAtItsEnd) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const int saved = ::dup(STDIN_FILENO);
    ASSERT_GE(saved, 0);
    ASSERT_EQ(::dup2(fds[0], STDIN_FILENO), STDIN_FILENO);
    ::close(fds[0]);

    AgentBridge bridge;
    quillon::agent::spawn_agent_stdin(bridge);
    EXPECT_TRUE(bridge.stdin_mode);
    ASSERT_TRUE(bridge.lines.has_value());
    ASSERT_EQ(::write(fds[1], "tick\r\nquit", 10), 10);
    ::close(fds[1]);

    AgentLines lines;
    bool open = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (open && std::chrono::steady_clock::now() < deadline) {
        open = bridge.lines->drain(lines);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(::dup2(saved, STDIN_FILENO), STDIN_FILENO);
    ::close(saved);
    EXPECT_FALSE(open);
    EXPECT_EQ(lines, (AgentLines{ok("tick"), ok("quit")}));
}

TEST(StdinReader, ASecondStartReplacesTheReceivingEnd) {
    AgentBridge bridge;
    quillon::agent::spawn_line_reader(bridge, [](quillon::agent::LineSender sender) { sender.send(ok("first")); });
    quillon::agent::spawn_line_reader(bridge, [](quillon::agent::LineSender sender) { sender.send(ok("second")); });
    AgentLines lines;
    while (bridge.lines->drain(lines)) std::this_thread::yield();
    EXPECT_EQ(lines, (AgentLines{ok("second")}));
}

}  // namespace
