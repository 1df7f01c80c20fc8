#pragma once
// `Error`: every failure of the WebSocket client library. The kind tells a caller how to
// react (and how to map it onto its own errors); the text is for people.

#include <cstdint>
#include <string>
#include <string_view>

namespace quillon_ws {

/// What went wrong, by cause.
enum class ErrorKind : std::uint8_t {
    /// An operating-system or socket error; `os_error` holds the errno value.
    Io,
    /// The name resolver failed.
    Resolve,
    /// TLS setup, handshake or record failure, or a refused server certificate.
    Tls,
    /// The peer broke the WebSocket protocol or the rules of the HTTP upgrade.
    Protocol,
    /// A text message or close reason that is not valid UTF-8.
    Utf8,
    /// A message or frame larger than the configured limits.
    Capacity,
    /// The bounded write buffer cannot take the frame.
    WriteBufferFull,
    /// The close handshake is complete: the connection is done.
    ConnectionClosed,
    /// The peer ended the stream (a plain TCP close) before the close handshake, without
    /// sending a Close frame.
    ConnectionDropped,
    /// An operation that needs the connection open after this side sent its close frame.
    AlreadyClosed,
    /// The URL cannot be used: no host, an unsupported scheme.
    Url,
    /// The server answered the upgrade request with a status other than 101.
    HttpStatus,
    /// A malformed HTTP message or a URL the HTTP rules refuse.
    HttpFormat,
};

struct Error {
    ErrorKind kind = ErrorKind::Io;
    /// The text for people, complete ("protocol error: ...", "URL error: ...").
    std::string text;
    /// The errno value of an `Io` error, else 0.
    int os_error = 0;
    /// The HTTP status of an `HttpStatus` error, else 0.
    std::uint16_t status = 0;

    /// An `Io` error from an errno value: the system's text and " (os error N)".
    static Error io(int errno_value);
    /// An error of `kind` with `text`.
    static Error make(ErrorKind kind, std::string text) { return Error{kind, std::move(text), 0, 0}; }
    /// "protocol error: {detail}".
    static Error protocol(std::string_view detail);
    /// "URL error: {detail}".
    static Error url(std::string_view detail);
    /// "HTTP format error: {detail}".
    static Error http_format(std::string_view detail);
    /// `ConnectionDropped` "connection closed without a Close frame".
    static Error dropped();

    /// True for an `Io` error whose errno says the operation timed out.
    bool is_timeout() const;

    friend bool operator==(const Error&, const Error&) = default;
};

}  // namespace quillon_ws
