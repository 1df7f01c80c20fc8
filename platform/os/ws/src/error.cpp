/*
 * Builds error values that pair a kind with a finished message; `io` also stores the errno value,
 * which `is_timeout` compares later.
 */
#include "quillon_ws/error.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <system_error>

namespace quillon_ws {

// Takes the errno value as an argument, so the caller must save `errno` before another call can
// change it.
Error Error::io(int errno_value) {
    return Error{ErrorKind::Io,
                 fmt::format("{} (os error {})", std::system_category().message(errno_value), errno_value), errno_value,
                 0};
}

Error Error::protocol(std::string_view detail) {
    return make(ErrorKind::Protocol, fmt::format("protocol error: {}", detail));
}

Error Error::url(std::string_view detail) { return make(ErrorKind::Url, fmt::format("URL error: {}", detail)); }

Error Error::http_format(std::string_view detail) {
    return make(ErrorKind::HttpFormat, fmt::format("HTTP format error: {}", detail));
}

Error Error::dropped() { return make(ErrorKind::ConnectionDropped, "connection closed without a Close frame"); }

bool Error::is_timeout() const { return kind == ErrorKind::Io && os_error == ETIMEDOUT; }

}  // namespace quillon_ws
