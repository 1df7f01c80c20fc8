/*
 * Runs a child program over four pipes: its three standard streams, and one that reports a failed
 * start. One poll loop in the parent feeds input and collects output at the same time, so neither
 * side can block the other for good on a full pipe. Lines are handed to the callbacks as they
 * complete, and what a callback answers flows back into the pending input or lets it be closed.
 * The loop ends when the three reading ends are closed and no input is left to send, or at the
 * deadline; only then is the child reaped and its status decoded.
 */
#include "quillon_test/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstring>

extern char** environ;

namespace quillon_test {

namespace {

struct Pipe {
    int read = -1;
    int write = -1;
};

bool make_pipe(Pipe& pipe) {
    int fds[2];
    // Close-on-exec keeps stray pipe ends out of the new program, and a successful execve thereby
    // closes the error pipe, which the parent sees as end of file without a message.
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    pipe.read = fds[0];
    pipe.write = fds[1];
    return true;
}

// Takes the descriptor by reference and sets it to -1, so closing twice is harmless and the poll
// loop can read a negative value as "this stream is finished".
void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// In the child: report why exec failed on the error pipe and leave.
[[noreturn]] void child_fail(int error_fd, const char* what) {
    // Must directly follow the failed call, since the reason comes from errno. Leaving through
    // _exit skips the exit handlers and stdio buffers inherited from the parent, which would
    // otherwise run or be flushed twice.
    const std::string message = std::string(what) + ": " + std::strerror(errno);
    [[maybe_unused]] ssize_t ignored = ::write(error_fd, message.data(), message.size());
    ::_exit(127);
}

}  // namespace

ProcessResult run_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                          const ProcessOptions& options) {
    ProcessResult result;
    Pipe in, out, err, exec_error;
    if (!make_pipe(in) || !make_pipe(out) || !make_pipe(err) || !make_pipe(exec_error)) {
        result.exit_code = 127;
        result.err = std::string("pipe: ") + std::strerror(errno);
        return result;
    }

    // Everything the child needs is prepared before fork: only async-signal-safe calls follow.
    std::vector<std::string> arg_storage;
    arg_storage.push_back(program.string());
    arg_storage.insert(arg_storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers reach into the strings of `arg_storage`, so it must be complete before this
    // loop: growing it later could move the strings.
    for (std::string& arg : arg_storage) argv.push_back(arg.data());
    argv.push_back(nullptr);

    std::vector<std::string> env_storage;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view variable(*entry);
        bool replaced = false;
        for (const auto& [name, value] : options.env) {
            // The "=" makes the whole name match: an override of HOME replaces "HOME=/root" but
            // leaves "HOMEPAGE=x" alone.
            if (variable.starts_with(name + "=")) replaced = true;
        }
        if (!replaced) env_storage.emplace_back(variable);
    }
    for (const auto& [name, value] : options.env) env_storage.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& entry : env_storage) envp.push_back(entry.data());
    envp.push_back(nullptr);
    const std::string working_dir = options.working_dir.string();

    // A child that exits before reading all of its input must not kill the test.
    std::signal(SIGPIPE, SIG_IGN);
    const pid_t pid = ::fork();
    if (pid < 0) {
        result.exit_code = 127;
        result.err = std::string("fork: ") + std::strerror(errno);
        return result;
    }
    if (pid == 0) {
        std::signal(SIGPIPE, SIG_DFL);  // ignored dispositions would survive exec
        if (options.file_size_limit) {
            std::signal(SIGXFSZ, SIG_DFL);
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            // Only the soft limit changes; a value above the hard limit makes setrlimit fail,
            // which is reported as a failed start.
            limit.rlim_cur = static_cast<rlim_t>(*options.file_size_limit);
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) child_fail(exec_error.write, "setrlimit");
        }
        if (options.stdin_text || options.on_err_line || options.on_out_line) {
            if (::dup2(in.read, STDIN_FILENO) < 0) child_fail(exec_error.write, "dup2");
        } else if (options.close_stdin) {
            ::close(STDIN_FILENO);
        } else {
            const int null_fd = ::open("/dev/null", O_RDONLY);
            if (null_fd < 0 || ::dup2(null_fd, STDIN_FILENO) < 0) child_fail(exec_error.write, "/dev/null");
        }
        if (::dup2(out.write, STDOUT_FILENO) < 0 || ::dup2(err.write, STDERR_FILENO) < 0) {
            child_fail(exec_error.write, "dup2");
        }
        if (!working_dir.empty() && ::chdir(working_dir.c_str()) != 0) child_fail(exec_error.write, "chdir");
        ::execve(argv[0], argv.data(), envp.data());
        child_fail(exec_error.write, "execve");
    }

    // The parent must drop its copies of the child's ends: while it held a writing end, the
    // matching read would never reach end of file and the loop would not finish.
    close_fd(in.read);
    close_fd(out.write);
    close_fd(err.write);
    close_fd(exec_error.write);
    // With a line callback the input stays open (holding nothing more) until it asks.
    const bool hold_input = options.on_err_line || options.on_out_line;
    if (!options.stdin_text && !hold_input) close_fd(in.write);

    // Replies of the conversation callback are appended as they come.
    std::string input = options.stdin_text ? *options.stdin_text : std::string();
    std::size_t input_written = 0;
    // An empty `stdin_text` still gives the child a pipe, which reports end of file at once.
    if (input.empty() && !hold_input) close_fd(in.write);
    bool input_released = !hold_input;
    std::size_t err_lines_seen = 0;  // the part of `result.err` already handed to the callback
    std::size_t out_lines_seen = 0;  // the same for `result.out`
    // Without this, a write larger than the free space in the pipe would block the parent, while
    // the child might itself be blocked on output that nobody reads.
    if (in.write >= 0) ::fcntl(in.write, F_SETFL, O_NONBLOCK);

    std::string exec_failure;
    const auto deadline = std::chrono::steady_clock::now() + options.kill_after;
    while (out.read >= 0 || err.read >= 0 || exec_error.read >= 0 || (in.write >= 0 && input_written < input.size())) {
        pollfd fds[4];
        int count = 0;
        auto watch = [&](int fd, short events) {
            if (fd >= 0) fds[count++] = pollfd{fd, events, 0};
        };
        watch(out.read, POLLIN);
        watch(err.read, POLLIN);
        watch(exec_error.read, POLLIN);
        if (input_written < input.size()) watch(in.write, POLLOUT);
        // Closing waits until everything queued is written, so a reply's text arrives before the
        // end of file. The descriptor was not added to `fds` in this round, because nothing was
        // pending.
        if (in.write >= 0 && input_written == input.size() && input_released) close_fd(in.write);
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(pid, SIGKILL);
            result.timed_out = true;
            break;
        }
        // The wait is capped at one second, which also keeps a long deadline within poll's int
        // argument; a round with nothing ready just checks the deadline again.
        const int ready =
            ::poll(fds, static_cast<nfds_t>(count), static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) break;
        for (int i = 0; i < count; ++i) {
            if (fds[i].revents == 0) continue;
            const int fd = fds[i].fd;
            if (fd == in.write) {
                const ssize_t n = ::write(fd, input.data() + input_written, input.size() - input_written);
                if (n > 0) input_written += static_cast<std::size_t>(n);
                // A full pipe or an interruption is retried in a later round. Any other error,
                // such as EPIPE from a child that stopped reading, drops the rest of the input,
                // and the closed descriptor lets the loop end.
                if (n < 0 && errno != EAGAIN && errno != EINTR) close_fd(in.write);
                continue;
            }
            char buffer[65536];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            // Zero is end of file, which is also how a hang-up reported by poll ends up here once
            // the buffered data is drained.
            if (n <= 0) {
                if (fd == out.read)
                    close_fd(out.read);
                else if (fd == err.read)
                    close_fd(err.read);
                else
                    close_fd(exec_error.read);
                continue;
            }
            std::string& sink = fd == out.read ? result.out : fd == err.read ? result.err : exec_failure;
            sink.append(buffer, static_cast<std::size_t>(n));
            if (fd == out.read && options.on_out_line) {
                // One read may hold several lines or part of one: after "ab\ncd" the callback gets
                // "ab", the offset becomes 3, and "cd" waits for its line feed. An unterminated
                // last line stays in the result but is not passed on.
                for (auto end = result.out.find('\n', out_lines_seen); end != std::string::npos;
                     end = result.out.find('\n', out_lines_seen)) {
                    const std::string_view line(result.out.data() + out_lines_seen, end - out_lines_seen);
                    out_lines_seen = end + 1;
                    ProcessReply reply = options.on_out_line(line);
                    if (in.write >= 0) input += reply.text;
                    if (reply.close_input) input_released = true;
                }
                continue;
            }
            if (fd != err.read || !options.on_err_line) continue;
            for (auto end = result.err.find('\n', err_lines_seen); end != std::string::npos;
                 end = result.err.find('\n', err_lines_seen)) {
                const std::string_view line(result.err.data() + err_lines_seen, end - err_lines_seen);
                err_lines_seen = end + 1;
                if (options.on_err_line(line)) input_released = true;
            }
        }
    }
    // Input still held open is closed before the wait, so a child that has closed its outputs but
    // still reads sees end of file.
    close_fd(in.write);
    close_fd(out.read);
    close_fd(err.read);
    close_fd(exec_error.read);

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // A child killed at the deadline ends by signal, so `exit_code` keeps its -1 and `signal`
    // becomes SIGKILL.
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    if (!exec_failure.empty()) result.err = exec_failure + "\n" + result.err;
    return result;
}

}  // namespace quillon_test
