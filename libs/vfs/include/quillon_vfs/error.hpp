#pragma once
// `VfsError`: the one error value of every file operation of the virtual file system
// and the user storage. It carries the virtual path the operation was given, an I/O
// error kind and a human-readable message, and prints as "VFS '<path>': <message>".

#include <quillon_base/format.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace quillon_vfs {

/// Categories of I/O failure, as the operating system interface reports them.
enum class IoErrorKind : std::uint8_t {
    NotFound,
    PermissionDenied,
    AlreadyExists,
    InvalidInput,
    InvalidData,
    IsADirectory,
    NotADirectory,
    DirectoryNotEmpty,
    Interrupted,
    WouldBlock,
    TimedOut,
    WriteZero,
    UnexpectedEof,
    StorageFull,
    QuotaExceeded,
    ReadOnlyFilesystem,
    FilesystemLoop,
    InvalidFilename,
    FileTooLarge,
    ResourceBusy,
    ExecutableFileBusy,
    CrossesDevices,
    TooManyLinks,
    NotSeekable,
    BrokenPipe,
    OutOfMemory,
    Unsupported,
    Other,
};

/// Lower-case name of a kind ("not found", "permission denied", …), for diagnostics.
std::string_view io_error_kind_name(IoErrorKind kind);

/// The kind of an operating-system error number (`errno`); unknown numbers are `Other`.
IoErrorKind io_error_kind_from_errno(int errno_value);

/// An I/O failure: its kind and its own text description.
struct IoError {
    IoErrorKind kind = IoErrorKind::Other;
    std::string message;

    /// The failure an operating-system error number stands for, with the platform's text.
    static IoError from_errno(int errno_value);
    /// The failure a `std::error_code` (from `std::filesystem` or `std::system_error`) stands for.
    static IoError from_error_code(const std::error_code& code);
};

/// The error of a virtual file system or user storage operation; built as an aggregate
/// (`VfsError{.path = p, .kind = k, .message = m}`) or through the helpers below.
struct VfsError {
    /// The virtual path the failing operation was given.
    std::string path;
    /// The category of the failure.
    IoErrorKind kind = IoErrorKind::Other;
    /// A human-readable description.
    std::string message;

    /// An error from a path, a kind and a message (both strings copied).
    static VfsError with_message(std::string_view path, IoErrorKind kind, std::string_view message);
    /// An error from an I/O failure: its kind, and its own description as the message.
    static VfsError from_io(std::string_view path, const IoError& error);
    /// An error from a `std::error_code`.
    static VfsError from_io(std::string_view path, const std::error_code& code);
    /// An error from an operating-system error number.
    static VfsError from_errno(std::string_view path, int errno_value);

    /// A file over a size limit: kind `FileTooLarge`, "file of {size} bytes is larger
    /// than the limit of {limit} bytes", or "file is larger than the limit of {limit}
    /// bytes" without a size (a file that grew while it was read).
    static VfsError file_too_large(std::string_view path, std::optional<std::uint64_t> size, std::uint64_t limit);

    /// The text form "VFS '<path>': <message>" (the kind is not printed).
    std::string to_string() const;

    friend bool operator==(const VfsError&, const VfsError&) = default;
};

}  // namespace quillon_vfs

template <>
struct fmt::formatter<quillon_vfs::VfsError> : fmt::formatter<std::string_view> {
    template <typename FormatContext>
    auto format(const quillon_vfs::VfsError& error, FormatContext& ctx) const {
        return fmt::formatter<std::string_view>::format(error.to_string(), ctx);
    }
};
