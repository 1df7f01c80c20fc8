/*
 * Gives errors their printable forms and explains a failed allocation. I/O and virtual filesystem
 * errors are wrapped in error types whose debug text names the kind along with the message. The
 * out-of-memory report is put together from limits read from the system on request: two process
 * resource limits and that of the control group. Each is optional, and one that is absent or can't
 * be read is left out of the text.
 */
#include "quillon_demo/errors.hpp"

#include <fmt/format.h>

#include <sys/resource.h>
#include <charconv>
#include <fstream>

namespace quillon_demo {

using quillon_vfs::IoErrorKind;

// The switch has no default label, so a compiler that warns about unhandled enum values can point
// to a newly added kind. The return after it covers a value outside the listed ones.
std::string_view io_error_kind_debug_name(IoErrorKind kind) {
    switch (kind) {
        case IoErrorKind::NotFound: return "NotFound";
        case IoErrorKind::PermissionDenied: return "PermissionDenied";
        case IoErrorKind::AlreadyExists: return "AlreadyExists";
        case IoErrorKind::InvalidInput: return "InvalidInput";
        case IoErrorKind::InvalidData: return "InvalidData";
        case IoErrorKind::IsADirectory: return "IsADirectory";
        case IoErrorKind::NotADirectory: return "NotADirectory";
        case IoErrorKind::DirectoryNotEmpty: return "DirectoryNotEmpty";
        case IoErrorKind::Interrupted: return "Interrupted";
        case IoErrorKind::WouldBlock: return "WouldBlock";
        case IoErrorKind::TimedOut: return "TimedOut";
        case IoErrorKind::WriteZero: return "WriteZero";
        case IoErrorKind::UnexpectedEof: return "UnexpectedEof";
        case IoErrorKind::StorageFull: return "StorageFull";
        case IoErrorKind::QuotaExceeded: return "QuotaExceeded";
        case IoErrorKind::ReadOnlyFilesystem: return "ReadOnlyFilesystem";
        case IoErrorKind::FilesystemLoop: return "FilesystemLoop";
        case IoErrorKind::InvalidFilename: return "InvalidFilename";
        case IoErrorKind::FileTooLarge: return "FileTooLarge";
        case IoErrorKind::ResourceBusy: return "ResourceBusy";
        case IoErrorKind::ExecutableFileBusy: return "ExecutableFileBusy";
        case IoErrorKind::CrossesDevices: return "CrossesDevices";
        case IoErrorKind::TooManyLinks: return "TooManyLinks";
        case IoErrorKind::NotSeekable: return "NotSeekable";
        case IoErrorKind::BrokenPipe: return "BrokenPipe";
        case IoErrorKind::OutOfMemory: return "OutOfMemory";
        case IoErrorKind::Unsupported: return "Unsupported";
        case IoErrorKind::Other: return "Other";
    }
    return "Other";
}

std::string IoFailure::display() const { return error_.message; }

// Doubled braces are fmt's escape for literal ones, so the text begins "IoError { kind: NotFound,
// message: " for a missing file.
std::string IoFailure::debug() const {
    return fmt::format("IoError {{ kind: {}, message: {} }}", io_error_kind_debug_name(error_.kind),
                       quillon::debug_quoted(error_.message));
}

std::string VfsFailure::debug() const {
    return fmt::format("VfsError {{ path: {}, kind: {}, message: {} }}", quillon::debug_quoted(error_.path),
                       io_error_kind_debug_name(error_.kind), quillon::debug_quoted(error_.message));
}

quillon::BoxedError io_error(IoErrorKind kind, std::string message) {
    return quillon::make_error<IoFailure>(quillon_vfs::IoError{kind, std::move(message)});
}

// Uses display() and not debug(), which keeps the kind out of the user's text. The newline is
// included, so callers write the result as it is.
std::string error_report(const quillon::Error& error) { return "Error: " + error.display() + "\n"; }

namespace {

// Gives nothing both when the call fails and when the resource is unlimited, so callers treat the
// two alike. The soft limit is the one the kernel enforces.
std::optional<std::uint64_t> soft_limit(int resource) {
    rlimit limit{};
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

// The first line of a small system file, or nothing.
std::optional<std::string> first_line(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    // A file that can't be opened and an empty file both give nothing, because getline fails when
    // there is no character to read.
    if (!in || !std::getline(in, line)) return std::nullopt;
    return line;
}

// The cgroup v2 `memory.max` of this process's group under the usual mount point.
std::optional<std::uint64_t> control_group_limit() {
    const auto membership = first_line("/proc/self/cgroup");  // "0::/the/group" under cgroup v2
    // Under cgroup v1 the first line starts with another hierarchy number, and no limit is
    // reported then.
    if (!membership || !membership->starts_with("0::")) return std::nullopt;
    // Dropping three characters removes "0::" but keeps the slash, so "0::/the/group" leads to
    // /sys/fs/cgroup/the/group/memory.max.
    const auto max = first_line("/sys/fs/cgroup" + membership->substr(3) + "/memory.max");
    if (!max) return std::nullopt;
    std::uint64_t bytes = 0;
    const auto [end, error] = std::from_chars(max->data(), max->data() + max->size(), bytes);
    // The number has to fill the whole line: "1073741824" is accepted, while a value with trailing
    // text or one too large for 64 bits counts as no limit.
    if (error != std::errc() || end != max->data() + max->size()) return std::nullopt;  // "max": no limit
    return bytes;
}

}  // namespace

// The three sources are read independently, so one that is unavailable doesn't hide the others.
MemoryLimits MemoryLimits::of_process() {
    return MemoryLimits{.address_space = soft_limit(RLIMIT_AS),
                        .data = soft_limit(RLIMIT_DATA),
                        .control_group = control_group_limit()};
}

// Each known limit adds one clause. With only an address-space limit of 1000, the text after the
// bracket is "; the address-space limit is 1000 bytes".
std::string out_of_memory_report(std::string_view what, const MemoryLimits& limits) {
    std::string report = fmt::format("panic: out of memory ({})", what);
    if (limits.address_space) report += fmt::format("; the address-space limit is {} bytes", *limits.address_space);
    if (limits.data) report += fmt::format("; the data limit is {} bytes", *limits.data);
    if (limits.control_group) {
        report += fmt::format("; the control group's memory limit is {} bytes", *limits.control_group);
    }
    if (!limits.address_space && !limits.data && !limits.control_group) report += "; no memory limit is set";
    return report + "\n";
}

}  // namespace quillon_demo
