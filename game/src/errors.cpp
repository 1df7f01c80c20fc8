/*
 * Wraps file errors as the demo's boxed errors and gives each one two texts. display() is the
 * short form for users, which error_report puts on a single "Error: " line, while debug() spells
 * out the fields, with the kind named by io_error_kind_debug_name. io_error is the shortcut other
 * code uses to raise such an error from a kind and a message.
 */
#include "quillon_demo/errors.hpp"

#include <fmt/format.h>

namespace quillon_demo {

using quillon_vfs::IoErrorKind;

// The switch has no default label, so compilers that warn about unhandled enumerators can point
// out a kind added later.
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
    // Reached only when the value matches none of the cases above, for example an integer cast to
    // the enum.
    return "Other";
}

// The kind is left out here, so the message has to make sense by itself.
std::string IoFailure::display() const { return error_.message; }

std::string IoFailure::debug() const {
    // In fmt, doubled braces print as single ones, so the text starts with "IoError { kind:
    // NotFound" for that kind.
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

// Uses display(), not debug(). For example, the message "demo requires core:time" becomes "Error:
// demo requires core:time" followed by a newline.
std::string error_report(const quillon::Error& error) { return "Error: " + error.display() + "\n"; }

}  // namespace quillon_demo
