#pragma once
// Our URL parser for WebSocket URLs: an absolute URI of scheme "://" authority, path and
// query (RFC 3986 characters, RFC 6455 forbids a fragment). It checks the syntax only;
// which schemes a caller accepts is the caller's business.
//
//     auto url = quillon_ws::parse_url("wss://user@example.com:9443/feed?x=1");
//     url->host_and_port();    // "example.com:9443"
//     url->request_target();   // "/feed?x=1"
//
// A URL's user part can hold a password: log URLs only through `url_for_log`.

#include <quillon_base/expected.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillon_ws {

/// Longest URL accepted, in bytes.
inline constexpr std::size_t MAX_URL_LENGTH = 65'534;
/// Longest scheme accepted, in bytes.
inline constexpr std::size_t MAX_SCHEME_LENGTH = 64;

/// How the host is written.
enum class HostKind : std::uint8_t {
    /// A registered name, resolved by DNS (also the empty host).
    Name,
    /// A dotted IPv4 address.
    Ipv4,
    /// A bracketed IPv6 address (`host` holds it without the brackets).
    Ipv6,
};

struct Url {
    /// The scheme exactly as written ("wss", "ws", ...).
    std::string scheme;
    /// Everything between "://" and the path, as written, user part included; may be empty.
    std::string authority;
    /// True when the authority has a user part (text before an at sign).
    bool has_userinfo = false;
    /// The host without brackets; empty when the authority has none.
    std::string host;
    HostKind host_kind = HostKind::Name;
    /// The port when one is written.
    std::optional<std::uint16_t> port;
    /// The path, "/" when the URL has none.
    std::string path = "/";
    /// The query without its question mark, when there is one.
    std::optional<std::string> query;

    /// The authority without its user part, port included as written.
    std::string_view host_and_port() const;
    /// The path followed by "?" and the query when there is one.
    std::string request_target() const;
};

/// Why a URL does not parse: one of "empty string", "uri too long", "scheme missing",
/// "invalid scheme", "scheme too long", "invalid uri character", "invalid authority",
/// "invalid port", "invalid format" (a fragment, which WebSocket URLs cannot carry).
struct UrlError {
    std::string reason;
    friend bool operator==(const UrlError&, const UrlError&) = default;
};

/// Parses an absolute URL.
quillon::Expected<Url, UrlError> parse_url(std::string_view text);

/// `text` with the user part of its authority removed, for log lines and messages; works
/// on text that does not parse too.
std::string url_for_log(std::string_view text);

}  // namespace quillon_ws
