/*
 * Builds the HTTP request that opens a WebSocket connection, parses the head of the server's
 * response and checks that it accepts the upgrade. The key in the request ties the two together:
 * the server must answer with a hash of it, so `check_upgrade_response` needs the very key that
 * was sent. The parser is given all bytes received so far and returns an empty optional until the
 * head is complete. The request offers no extension or subprotocol, so a response that names one
 * is refused.
 */
#include "quillon_ws/handshake.hpp"

#include "quillon_ws/base64.hpp"
#include "random.hpp"

#include <quillon_base/panic.hpp>

#include <fmt/format.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>

namespace quillon_ws {

namespace {

// Folds ASCII letters only, whatever the locale; other bytes stay as they are.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

/// True when the comma-separated list `value` holds `token` (case-insensitive).
bool list_has_token(std::string_view value, std::string_view token) {
    // "keep-alive, Upgrade" is compared as "keep-alive", then as "Upgrade". The last item has no
    // comma, so `substr` takes the whole rest and a miss ends the search.
    while (true) {
        const std::size_t comma = value.find(',');
        if (equals_ignoring_case(trim(value.substr(0, comma)), token)) return true;
        if (comma == std::string_view::npos) return false;
        value.remove_prefix(comma + 1);
    }
}

// The characters HTTP allows in a header name. A space is not among them, so "Upgrade : websocket"
// is refused for the space before its colon.
bool is_token_char(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

}  // namespace

// The view points into `headers` and is valid only while they are unchanged. The name is matched
// in the exact case `build_client_request` writes; without such a header the result is empty.
std::string_view ClientRequest::key() const {
    for (const Header& header : headers) {
        if (header.name == "Sec-WebSocket-Key") return header.value;
    }
    return {};
}

// Writes target and values unescaped, so they must hold no line breaks; `build_client_request`
// checks the header values beforehand. The empty line at the end closes the head.
std::string ClientRequest::serialize() const {
    std::string out = fmt::format("GET {} HTTP/1.1\r\n", target);
    for (const Header& header : headers) {
        out += header.name;
        out += ": ";
        out += header.value;
        out += "\r\n";
    }
    out += "\r\n";
    return out;
}

// 16 random bytes, one from the low byte of each random number, become 24 characters ending in
// "==". A new key for each connection keeps an old response from matching.
std::string make_handshake_key() {
    std::array<std::uint8_t, 16> bytes{};
    for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(detail::secure_random_u32() & 0xFF);
    return base64_encode(bytes);
}

quillon::Expected<ClientRequest, std::string> build_client_request(std::string_view url) {
    return build_client_request(url, make_handshake_key());
}

quillon::Expected<ClientRequest, std::string> build_client_request(std::string_view url, std::string key) {
    auto parsed = parse_url(url);
    if (!parsed) return quillon::unexpected(fmt::format("HTTP format error: {}", parsed.error().reason));
    // An authority can be present and still name no host, for example when it is only a user part;
    // that case is caught by the `host` check below.
    if (parsed->authority.empty()) return quillon::unexpected(std::string("URL error: No host name in the URL"));
    // Taken without the user part, so a password in the URL does not end up in the Host header.
    const std::string host(parsed->host_and_port());
    if (host.empty()) return quillon::unexpected(std::string("URL error: URL contains empty host name"));

    ClientRequest request;
    request.target = parsed->request_target();
    request.headers = {
        {"Host", host},
        {"Connection", "Upgrade"},
        {"Upgrade", "websocket"},
        {"Sec-WebSocket-Version", "13"},
        {"Sec-WebSocket-Key", std::move(key)},
    };
    // The host comes from the URL and the key may come from the caller; a line break in either
    // would add header lines of its own to the request.
    for (const Header& header : request.headers) {
        if (!is_valid_header_value(header.value)) {
            return quillon::unexpected(std::string("HTTP format error: failed to parse header value"));
        }
    }
    // Empties `parsed`, so it has to come after the target and host have been taken from it.
    request.url = std::move(parsed).value();
    return request;
}

// Refuses control characters except tab; bytes from 0x80 up pass. Without the cast to unsigned,
// those bytes would be negative where `char` is signed and count as below 0x20.
bool is_valid_header_value(std::string_view value) {
    return std::none_of(value.begin(), value.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t') || byte == 0x7F;
    });
}

// Hashes the key as the text that was sent, not as the 16 bytes it encodes. The 20-byte SHA-1
// digest gives 28 characters.
std::string accept_key_for(std::string_view key) {
    std::string input(key);
    input += ACCEPT_GUID;
    std::array<std::uint8_t, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    if (EVP_Digest(input.data(), input.size(), digest.data(), &size, EVP_sha1(), nullptr) != 1) {
        quillon::panic("SHA-1 of the handshake key failed");
    }
    // The buffer has room for the largest digest, so only the first `size` bytes are encoded.
    return base64_encode(std::span<const std::uint8_t>(digest.data(), size));
}

// With duplicate headers the first one wins. The pointer is into `headers` and is valid only while
// they are unchanged; null means the header is absent.
const std::string* ResponseHead::header(std::string_view name) const {
    for (const Header& h : headers) {
        if (equals_ignoring_case(h.name, name)) return &h.value;
    }
    return nullptr;
}

quillon::Expected<std::optional<ResponseHead>, Error> parse_response_head(std::string_view bytes) {
    // The closing blank line must lie wholly within the size limit. Without it, a shorter input is
    // merely incomplete, while one that has reached the limit fails, so a server cannot make the
    // client collect a head without end.
    const std::size_t end = bytes.substr(0, MAX_RESPONSE_HEAD_SIZE).find("\r\n\r\n");
    if (end == std::string_view::npos) {
        if (bytes.size() >= MAX_RESPONSE_HEAD_SIZE) {
            return quillon::unexpected(Error::http_format("response head too large"));
        }
        return std::optional<ResponseHead>();
    }
    ResponseHead head;
    // Counts the blank line too, so the caller finds the first byte after the head at this offset.
    head.size = end + 4;
    std::string_view rest = bytes.substr(0, end + 2);  // every line ends with CRLF

    const std::size_t line_end = rest.find("\r\n");
    const std::string_view status_line = rest.substr(0, line_end);
    rest.remove_prefix(line_end + 2);
    // "HTTP/1.1 101 Switching Protocols": version, a space, three digits, a space, phrase.
    if (status_line.size() < 12 || status_line.substr(0, 7) != "HTTP/1." || status_line[7] < '0' ||
        status_line[7] > '9' || status_line[8] != ' ' || (status_line.size() > 12 && status_line[12] != ' ')) {
        return quillon::unexpected(Error::http_format("invalid status line"));
    }
    // Three digits reach 999 at most, which fits. "099" passes the digit check and is refused by
    // the lower bound after the loop.
    std::uint16_t status = 0;
    for (std::size_t i = 9; i < 12; ++i) {
        const char c = status_line[i];
        if (c < '0' || c > '9') return quillon::unexpected(Error::http_format("invalid status code"));
        status = static_cast<std::uint16_t>(status * 10 + (c - '0'));
    }
    if (status < 100) return quillon::unexpected(Error::http_format("invalid status code"));
    head.status = status;
    // The phrase begins at index 13, after its space; it may be missing, with or without that
    // space, and is then empty.
    head.reason = std::string(status_line.size() > 13 ? status_line.substr(13) : std::string_view());

    while (!rest.empty()) {
        const std::size_t eol = rest.find("\r\n");
        const std::string_view line = rest.substr(0, eol);
        rest.remove_prefix(eol + 2);
        // `line` is never empty here, so `front()` is valid: an empty line would have been the end
        // of the head found above.
        if (line.front() == ' ' || line.front() == '\t') {
            return quillon::unexpected(Error::http_format("folded header line"));
        }
        // Splits at the first colon, so a value may contain colons itself.
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0 ||
            !std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(colon), is_token_char)) {
            return quillon::unexpected(Error::http_format("invalid header name"));
        }
        const std::string_view value = trim(line.substr(colon + 1));
        if (!is_valid_header_value(value)) {
            return quillon::unexpected(Error::http_format("failed to parse header value"));
        }
        // Checked before the push, so exactly MAX_RESPONSE_HEADERS headers are accepted and the
        // next one fails.
        if (head.headers.size() == MAX_RESPONSE_HEADERS) {
            return quillon::unexpected(Error::http_format("too many headers"));
        }
        head.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
    }
    return std::optional<ResponseHead>(std::move(head));
}

// The status comes first, so a refusal such as 401 is reported with its code rather than as a
// missing header.
quillon::Expected<void, Error> check_upgrade_response(const ResponseHead& head, std::string_view key) {
    if (head.status != 101) {
        Error error = Error::make(ErrorKind::HttpStatus, fmt::format("HTTP error: {}", head.status));
        error.status = head.status;
        return quillon::unexpected(std::move(error));
    }
    const std::string* upgrade = head.header("Upgrade");
    // The whole value must be the one word, in any case, whereas Connection below may be a list
    // holding other tokens.
    if (upgrade == nullptr || !equals_ignoring_case(*upgrade, "websocket")) {
        return quillon::unexpected(Error::protocol("the response does not upgrade to websocket"));
    }
    const std::string* connection = head.header("Connection");
    if (connection == nullptr || !list_has_token(*connection, "upgrade")) {
        return quillon::unexpected(Error::protocol("the response's Connection header does not name upgrade"));
    }
    const std::string* accept = head.header("Sec-WebSocket-Accept");
    // Compared exactly, since case matters in base64; the parser has already trimmed the value.
    if (accept == nullptr || *accept != accept_key_for(key)) {
        return quillon::unexpected(Error::protocol("Sec-WebSocket-Accept does not match the key"));
    }
    // The header's presence is enough to refuse, even with an empty value.
    if (head.header("Sec-WebSocket-Extensions") != nullptr) {
        return quillon::unexpected(Error::protocol("the server chose an extension the client did not offer"));
    }
    if (head.header("Sec-WebSocket-Protocol") != nullptr) {
        return quillon::unexpected(Error::protocol("the server chose a subprotocol the client did not offer"));
    }
    return {};
}

// Gives the standard phrase for a status code; codes without an entry, such as 299, get
// UNKNOWN_STATUS_PHRASE. The parser does not use it: `ResponseHead::reason` keeps the server's own
// words.
std::string_view reason_phrase(std::uint16_t status) {
    switch (status) {
        case 100: return "Continue";
        case 101: return "Switching Protocols";
        case 102: return "Processing";
        case 103: return "Early Hints";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 203: return "Non-Authoritative Information";
        case 204: return "No Content";
        case 205: return "Reset Content";
        case 206: return "Partial Content";
        case 207: return "Multi-Status";
        case 208: return "Already Reported";
        case 226: return "IM Used";
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 305: return "Use Proxy";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 407: return "Proxy Authentication Required";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 416: return "Range Not Satisfiable";
        case 417: return "Expectation Failed";
        case 418: return "I'm a teapot";
        case 421: return "Misdirected Request";
        case 422: return "Unprocessable Entity";
        case 423: return "Locked";
        case 424: return "Failed Dependency";
        case 425: return "Too Early";
        case 426: return "Upgrade Required";
        case 428: return "Precondition Required";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 451: return "Unavailable For Legal Reasons";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        case 506: return "Variant Also Negotiates";
        case 507: return "Insufficient Storage";
        case 508: return "Loop Detected";
        case 510: return "Not Extended";
        case 511: return "Network Authentication Required";
        default: return UNKNOWN_STATUS_PHRASE;
    }
}

}  // namespace quillon_ws
