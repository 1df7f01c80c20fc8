/*
 * Turns errno values and `std::error_code`s into errors that carry a kind for code to branch on
 * and a text for people. System failures first become an `IoError`, which has no path; the
 * `from_io` overloads then attach the virtual path to make a `VfsError`. `with_message` and
 * `file_too_large` skip that step, because their callers found the problem themselves and no errno
 * describes it.
 */
#include "quillon_vfs/error.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

namespace quillon_vfs {

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a kind is added. The return after it serves only values outside the enumeration.
std::string_view io_error_kind_name(IoErrorKind kind) {
    switch (kind) {
        case IoErrorKind::NotFound: return "not found";
        case IoErrorKind::PermissionDenied: return "permission denied";
        case IoErrorKind::AlreadyExists: return "already exists";
        case IoErrorKind::InvalidInput: return "invalid input";
        case IoErrorKind::InvalidData: return "invalid data";
        case IoErrorKind::IsADirectory: return "is a directory";
        case IoErrorKind::NotADirectory: return "not a directory";
        case IoErrorKind::DirectoryNotEmpty: return "directory not empty";
        case IoErrorKind::Interrupted: return "interrupted";
        case IoErrorKind::WouldBlock: return "would block";
        case IoErrorKind::TimedOut: return "timed out";
        case IoErrorKind::WriteZero: return "write zero";
        case IoErrorKind::UnexpectedEof: return "unexpected end of file";
        case IoErrorKind::StorageFull: return "storage full";
        case IoErrorKind::QuotaExceeded: return "quota exceeded";
        case IoErrorKind::ReadOnlyFilesystem: return "read-only filesystem";
        case IoErrorKind::FilesystemLoop: return "filesystem loop";
        case IoErrorKind::InvalidFilename: return "invalid filename";
        case IoErrorKind::FileTooLarge: return "file too large";
        case IoErrorKind::ResourceBusy: return "resource busy";
        case IoErrorKind::ExecutableFileBusy: return "executable file busy";
        case IoErrorKind::CrossesDevices: return "crosses devices";
        case IoErrorKind::TooManyLinks: return "too many links";
        case IoErrorKind::NotSeekable: return "not seekable";
        case IoErrorKind::BrokenPipe: return "broken pipe";
        case IoErrorKind::OutOfMemory: return "out of memory";
        case IoErrorKind::Unsupported: return "unsupported";
        case IoErrorKind::Other: return "other";
    }
    return "other";
}

// Maps several errno values to one kind where callers need no difference, such as EACCES and
// EPERM. An unlisted value such as EIO becomes `Other`; its text still tells what happened.
// `InvalidData`, `WriteZero` and `UnexpectedEof` come from no errno here, so code that reports
// them must name the kind itself.
IoErrorKind io_error_kind_from_errno(int errno_value) {
    switch (errno_value) {
        case ENOENT: return IoErrorKind::NotFound;
        case EACCES:
        case EPERM: return IoErrorKind::PermissionDenied;
        case EEXIST: return IoErrorKind::AlreadyExists;
        case EINVAL: return IoErrorKind::InvalidInput;
        case EISDIR: return IoErrorKind::IsADirectory;
        case ENOTDIR: return IoErrorKind::NotADirectory;
        case ENOTEMPTY: return IoErrorKind::DirectoryNotEmpty;
        case EINTR: return IoErrorKind::Interrupted;
        // On Linux EWOULDBLOCK has the same value, so a case of its own would not compile there;
        // the same holds for ENOTSUP and EOPNOTSUPP below.
        case EAGAIN: return IoErrorKind::WouldBlock;
        case ETIMEDOUT: return IoErrorKind::TimedOut;
        case ENOSPC: return IoErrorKind::StorageFull;
        case EDQUOT: return IoErrorKind::QuotaExceeded;
        case EROFS: return IoErrorKind::ReadOnlyFilesystem;
        case ELOOP: return IoErrorKind::FilesystemLoop;
        case ENAMETOOLONG: return IoErrorKind::InvalidFilename;
        case EFBIG: return IoErrorKind::FileTooLarge;
        case EBUSY: return IoErrorKind::ResourceBusy;
        case ETXTBSY: return IoErrorKind::ExecutableFileBusy;
        case EXDEV: return IoErrorKind::CrossesDevices;
        case EMLINK: return IoErrorKind::TooManyLinks;
        case ESPIPE: return IoErrorKind::NotSeekable;
        case EPIPE: return IoErrorKind::BrokenPipe;
        case ENOMEM: return IoErrorKind::OutOfMemory;
        case ENOSYS:
        case EOPNOTSUPP: return IoErrorKind::Unsupported;
        default: return IoErrorKind::Other;
    }
}

// Callers pass errno as it was right after the failed call, since a later call may overwrite it.
IoError IoError::from_errno(int errno_value) {
    return IoError{io_error_kind_from_errno(errno_value), std::strerror(errno_value)};
}

IoError IoError::from_error_code(const std::error_code& code) {
    // std::filesystem and std::system_error report errno values in the generic or
    // system category; anything else keeps its own text and counts as `Other`.
    if (code.category() == std::generic_category() || code.category() == std::system_category()) {
        return IoError{io_error_kind_from_errno(code.value()), code.message()};
    }
    // The number must not be read as an errno here: `std::io_errc::stream` has the value 1, as
    // EPERM has on Linux, but has nothing to do with permissions.
    return IoError{IoErrorKind::Other, code.message()};
}

VfsError VfsError::with_message(std::string_view path, IoErrorKind kind, std::string_view message) {
    return VfsError{std::string(path), kind, std::string(message)};
}

VfsError VfsError::from_io(std::string_view path, const IoError& error) {
    return VfsError{std::string(path), error.kind, error.message};
}

// Going through `IoError` gives a failure the same kind whether it arrives as an errno or as an
// error code.
VfsError VfsError::from_io(std::string_view path, const std::error_code& code) {
    return from_io(path, IoError::from_error_code(code));
}

VfsError VfsError::from_errno(std::string_view path, int errno_value) {
    return from_io(path, IoError::from_errno(errno_value));
}

// Only builds the error; comparing size and limit is up to the caller. `size` is empty when the
// full size is not known. Size 10 with limit 8 gives "file of 10 bytes is larger than the limit of
// 8 bytes"; without a size the text names the limit alone.
VfsError VfsError::file_too_large(std::string_view path, std::optional<std::uint64_t> size, std::uint64_t limit) {
    std::string message = size ? fmt::format("file of {} bytes is larger than the limit of {} bytes", *size, limit)
                               : fmt::format("file is larger than the limit of {} bytes", limit);
    return VfsError{std::string(path), IoErrorKind::FileTooLarge, std::move(message)};
}

// The kind is not printed, so the message has to explain the failure by itself.
std::string VfsError::to_string() const { return fmt::format("VFS '{}': {}", path, message); }

}  // namespace quillon_vfs
