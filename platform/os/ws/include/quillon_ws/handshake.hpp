#pragma once
// The opening handshake of RFC 6455, client side: the upgrade request built from a URL,
// the response head read from the server, and the checks that the response really
// accepts this client's key.
//
//     auto request = quillon_ws::build_client_request("wss://example.com/feed");
//     send(request->serialize());
//     ... auto head = quillon_ws::parse_response_head(received);   // nothing until complete
//     quillon_ws::check_upgrade_response(**head, request->key());

#include "quillon_ws/error.hpp"
#include "quillon_ws/url.hpp"

#include <quillon_base/expected.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_ws {

/// What RFC 6455 appends to the key before hashing it into the accept value.
inline constexpr std::string_view ACCEPT_GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
/// Longest response head (status line and headers) accepted, in bytes.
inline constexpr std::size_t MAX_RESPONSE_HEAD_SIZE = 16'384;
/// Most response headers accepted.
inline constexpr std::size_t MAX_RESPONSE_HEADERS = 64;
/// The phrase `reason_phrase` gives a status without a standard one.
inline constexpr std::string_view UNKNOWN_STATUS_PHRASE = "<unknown status code>";

struct Header {
    std::string name;
    std::string value;
    friend bool operator==(const Header&, const Header&) = default;
};

/// The upgrade request: a GET of the URL's path and query with the headers "Host",
/// "Connection", "Upgrade", "Sec-WebSocket-Version" and "Sec-WebSocket-Key", in that order.
struct ClientRequest {
    /// The parsed URL; the connection takes scheme, host and port from it.
    Url url;
    /// The request target: path, and "?" with the query when there is one.
    std::string target;
    std::vector<Header> headers;

    /// The value of "Sec-WebSocket-Key".
    std::string_view key() const;
    /// The request as sent: request line, headers, empty line.
    std::string serialize() const;
};

/// A fresh key: 16 bytes, each the low 8 bits of one 32-bit draw of the calling thread's
/// secure random generator, in base64 (24 characters).
std::string make_handshake_key();

/// Builds the request for `url` with a fresh key. Errors: "HTTP format error: " and the
/// parser's reason; "URL error: No host name in the URL" for an empty authority; "URL
/// error: URL contains empty host name" when nothing is left of it without the user part;
/// "HTTP format error: failed to parse header value" for a value with control bytes.
quillon::Expected<ClientRequest, std::string> build_client_request(std::string_view url);
/// The same with the key given.
quillon::Expected<ClientRequest, std::string> build_client_request(std::string_view url, std::string key);

/// True when `value` holds no byte below 0x20 other than tab, and no 0x7F.
bool is_valid_header_value(std::string_view value);

/// The "Sec-WebSocket-Accept" value a server must answer `key` with.
std::string accept_key_for(std::string_view key);

/// The status line and headers of the server's response.
struct ResponseHead {
    std::uint16_t status = 0;
    /// The reason phrase as the server wrote it.
    std::string reason;
    std::vector<Header> headers;
    /// Bytes of the head, the empty line included; what follows is WebSocket frames.
    std::size_t size = 0;

    /// The value of the first header named `name` (case-insensitive), or null.
    const std::string* header(std::string_view name) const;
};

/// Reads a response head from the start of `bytes`: nothing while the empty line that ends
/// it has not arrived, an `HttpFormat` error for a malformed or oversized head.
quillon::Expected<std::optional<ResponseHead>, Error> parse_response_head(std::string_view bytes);

/// Checks that `head` accepts the upgrade for `key`: status 101 (else an `HttpStatus`
/// error), "Upgrade: websocket", "Connection" naming "upgrade", the matching
/// "Sec-WebSocket-Accept", and no extension or subprotocol, which this client never offers
/// (else `Protocol` errors).
quillon::Expected<void, Error> check_upgrade_response(const ResponseHead& head, std::string_view key);

/// The standard reason phrase of an HTTP status ("Forbidden" for 403), or
/// `UNKNOWN_STATUS_PHRASE`.
std::string_view reason_phrase(std::uint16_t status);

}  // namespace quillon_ws
