#pragma once
// The errors the demo's entry reports, as boxed errors with a display text and a debug
// rendering, and the top-level report line, which shows the display text. Command-line
// refusals are I/O errors of kind invalid input, file failures are `VfsError`s or I/O
// errors, run failures `RunError`s.

#include "quillon_base/error.hpp"
#include "quillon_vfs/error.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillon_demo {

/// The enumerator name of an I/O error kind, as the debug rendering shows it ("NotFound").
std::string_view io_error_kind_debug_name(quillon_vfs::IoErrorKind kind);

/// An I/O failure. Display: its message; debug: `IoError { kind: <Kind>, message: "<message>" }`.
class IoFailure final : public quillon::Error {
public:
    explicit IoFailure(quillon_vfs::IoError error) : error_(std::move(error)) {}
    const quillon_vfs::IoError& error() const { return error_; }
    std::string display() const override;
    std::string debug() const override;

private:
    quillon_vfs::IoError error_;
};

/// A virtual file system failure. Display: "VFS '<path>': <message>"; debug:
/// `VfsError { path: "<path>", kind: <Kind>, message: "<message>" }`.
class VfsFailure final : public quillon::Error {
public:
    explicit VfsFailure(quillon_vfs::VfsError error) : error_(std::move(error)) {}
    const quillon_vfs::VfsError& error() const { return error_; }
    std::string display() const override { return error_.to_string(); }
    std::string debug() const override;

private:
    quillon_vfs::VfsError error_;
};

/// An I/O error of `kind` carrying `message`, boxed.
quillon::BoxedError io_error(quillon_vfs::IoErrorKind kind, std::string message);

/// The line the program's top level writes to standard error for a failure: "Error: "
/// followed by the error's display text (a content error in the located form hot reload
/// logs, "core/defs/a.ron:3:14 ..."; a command-line refusal as its message) and a line feed.
std::string error_report(const quillon::Error& error);

/// The memory limits this process runs under, in bytes; none where there is none.
struct MemoryLimits {
    /// The address-space limit (RLIMIT_AS: `ulimit -v`, `prlimit --as`).
    std::optional<std::uint64_t> address_space = std::nullopt;
    /// The data-segment limit (RLIMIT_DATA).
    std::optional<std::uint64_t> data = std::nullopt;
    /// The memory limit of the process's control group (cgroup v2 `memory.max`).
    std::optional<std::uint64_t> control_group = std::nullopt;

    /// This process's limits as the system gives them now.
    static MemoryLimits of_process();
};

/// The line the program's top level writes to standard error when an allocation failed:
/// "panic: out of memory ({what})" followed by every limit that is set, in the order of
/// `MemoryLimits`, as "; the address-space limit is {n} bytes", "; the data limit is {n}
/// bytes" and "; the control group's memory limit is {n} bytes", or "; no memory limit is
/// set", and a line feed.
std::string out_of_memory_report(std::string_view what, const MemoryLimits& limits);

}  // namespace quillon_demo
