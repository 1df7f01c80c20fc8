/*
 * Checks the client side of the opening handshake without a socket, from URL to request bytes and
 * from response bytes to the decision to upgrade. Parsing a response head and judging it are
 * separate steps: the parser reports malformed HTTP or asks for more bytes, and the check then
 * compares a complete head with the key that was sent. The sample key and its accept value tie the
 * two halves together, so expected results can be written out exactly.
 */
#include "quillon_ws/handshake.hpp"

#include "quillon_ws/base64.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using quillon_ws::build_client_request;
using quillon_ws::check_upgrade_response;
using quillon_ws::ErrorKind;
using quillon_ws::Header;
using quillon_ws::parse_response_head;
using quillon_ws::ResponseHead;

// The key and accept value of RFC 6455's example.
constexpr std::string_view SAMPLE_KEY = "dGhlIHNhbXBsZSBub25jZQ==";
// This is 28 characters long, the base64 form of a 20-byte SHA-1 digest.
constexpr std::string_view SAMPLE_ACCEPT = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";

// A URL without a path gets "/", also in front of a bare query. The user and password never reach
// the Host header, a port that is written out stays even when it is the scheme's default, and an
// IPv6 address keeps its brackets.
TEST(Handshake, RequestTargetsAndHostHeadersFollowTheUrl) {
    const struct {
        std::string url;
        std::string target;
        std::string host;
    } cases[] = {
        {"wss://example.com", "/", "example.com"},
        {"wss://example.com?x", "/?x", "example.com"},
        {"wss://user:pw@example.com:9443/feed?x=1", "/feed?x=1", "example.com:9443"},
        {"ws://[::1]:8080", "/", "[::1]:8080"},
        {"wss://:443/x", "/x", ":443"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto request = build_client_request(c.url);
        ASSERT_TRUE(request) << request.error();
        EXPECT_EQ(request->target, c.target);
        ASSERT_FALSE(request->headers.empty());
        EXPECT_EQ(request->headers[0], (Header{"Host", c.host}));
    }
}

// Passing the key in replaces the random one, which makes the whole request predictable enough to
// compare byte for byte.
TEST(Handshake, TheRequestHasItsHeadersInOrder) {
    const auto request = build_client_request("wss://me@h:1/chat?x=1", std::string(SAMPLE_KEY));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->key(), SAMPLE_KEY);
    EXPECT_EQ(request->serialize(),
              "GET /chat?x=1 HTTP/1.1\r\nHost: h:1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
              "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
}

TEST(Handshake, RefusedUrlsGiveTheLibraryTexts) {
    // An empty host gives a different text depending on whether user information stands before it.
    // The port 70000 is well formed but exceeds the 16-bit limit of 65,535.
    const std::pair<std::string, std::string> cases[] = {
        {"wss:///x", "URL error: No host name in the URL"},
        {"wss://user@/x", "URL error: URL contains empty host name"},
        {"wss://h/ x", "HTTP format error: invalid uri character"},
        {"wss://h:70000", "HTTP format error: invalid port"},
        {"wss://a@b@c", "HTTP format error: invalid authority"},
        {"wss://h/" + std::string(70'000, 'a'), "HTTP format error: uri too long"},
    };
    for (const auto& [url, text] : cases) {
        const auto request = build_client_request(url);
        // Only the start of the URL is printed, because one of the cases is over 70,000 characters
        // long.
        ASSERT_FALSE(request) << url.substr(0, 30);
        EXPECT_EQ(request.error(), text);
    }
}

TEST(Handshake, EveryKeyIsFreshAndDecodesToSixteenBytes) {
    const std::string first = quillon_ws::make_handshake_key();
    const std::string second = quillon_ws::make_handshake_key();
    EXPECT_NE(first, second);
    for (const std::string& key : {first, second}) {
        // Sixteen bytes make five full groups of three and one byte left over: 5 * 4 + 4 = 24
        // characters, padding included.
        EXPECT_EQ(key.size(), 24u);
        const auto raw = quillon_ws::base64_decode(key);
        ASSERT_TRUE(raw);
        EXPECT_EQ(raw->size(), 16u);
    }
    // The builder makes a new key for each request when the caller passes none.
    EXPECT_NE(build_client_request("wss://h")->key(), build_client_request("wss://h")->key());
}

TEST(Handshake, AcceptValueIsTheHashOfKeyAndGuid) { EXPECT_EQ(quillon_ws::accept_key_for(SAMPLE_KEY), SAMPLE_ACCEPT); }

TEST(Handshake, HeaderValuesRefuseControlBytes) {
    EXPECT_TRUE(quillon_ws::is_valid_header_value("a b\tc~"));
    EXPECT_FALSE(quillon_ws::is_valid_header_value("a\rb"));
    // The explicit length keeps the NUL inside the string; a plain literal would end at "a" and be
    // accepted.
    EXPECT_FALSE(quillon_ws::is_valid_header_value(std::string("a\0b", 3)));
    EXPECT_FALSE(quillon_ws::is_valid_header_value("a\x7f"));
}

// The final line break is the blank line that ends the head, so every extra header passed in must
// bring its own "\r\n".
std::string upgrade_response(std::string_view extra_headers = "") {
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Accept: " +
           std::string(SAMPLE_ACCEPT) + "\r\n" + std::string(extra_headers) + "\r\n";
}

TEST(Handshake, ResponseHeadsArriveInPiecesAndLeaveTheFramesAfterThem) {
    const std::string head = upgrade_response();
    // The bytes after the head are a small text frame holding "hi", standing for a server that
    // speaks at once.
    const std::string bytes = head + "\x81\x02hi";
    // The loop includes the empty input and the head that lacks only its last byte; both mean
    // "wait for more", not an error.
    for (std::size_t cut = 0; cut < head.size(); ++cut) {
        const auto partial = parse_response_head(std::string_view(bytes).substr(0, cut));
        ASSERT_TRUE(partial);
        EXPECT_FALSE(partial->has_value()) << cut;
    }
    const auto parsed = parse_response_head(bytes);
    ASSERT_TRUE(parsed && parsed->has_value());
    const ResponseHead& response = **parsed;
    EXPECT_EQ(response.status, 101);
    EXPECT_EQ(response.reason, "Switching Protocols");
    // The size stops at the blank line, which tells the caller where the first frame begins.
    EXPECT_EQ(response.size, head.size());
    EXPECT_EQ(response.headers.size(), 3u);
    ASSERT_NE(response.header("upgrade"), nullptr);
    // Header names are looked up without regard to case, and a missing header gives a null pointer
    // rather than an empty string.
    EXPECT_EQ(*response.header("UPGRADE"), "websocket");
    EXPECT_EQ(response.header("Sec-WebSocket-Protocol"), nullptr);
}

TEST(Handshake, MalformedResponseHeadsAreFormatErrors) {
    std::string many = "HTTP/1.1 101 OK\r\n";
    // The loop runs from 0 to 64 inclusive and so adds 65 headers. The blank line is appended in
    // the table, which makes the count the only thing wrong.
    for (int i = 0; i <= 64; ++i) many += "X-" + std::to_string(i) + ": y\r\n";
    // The digit check catches "1O1" with a letter O, while "099" has three digits but is out of
    // range. The last entry never reaches a blank line, so it must be refused for its size instead
    // of being treated as incomplete.
    const std::pair<std::string, std::string> cases[] = {
        {"HTTP/2 101 OK\r\n\r\n", "HTTP format error: invalid status line"},
        {"HTTP/1.1 1O1 OK\r\n\r\n", "HTTP format error: invalid status code"},
        {"HTTP/1.1 099 OK\r\n\r\n", "HTTP format error: invalid status code"},
        {"HTTP/1.1 101OK\r\n\r\n", "HTTP format error: invalid status line"},
        {"HTTP/1.1 101 OK\r\nBad Name: x\r\n\r\n", "HTTP format error: invalid header name"},
        {"HTTP/1.1 101 OK\r\n: x\r\n\r\n", "HTTP format error: invalid header name"},
        {"HTTP/1.1 101 OK\r\nA: b\r\n folded\r\n\r\n", "HTTP format error: folded header line"},
        {std::string("HTTP/1.1 101 OK\r\nA: b\x01\r\n\r\n"), "HTTP format error: failed to parse header value"},
        {many + "\r\n", "HTTP format error: too many headers"},
        {"HTTP/1.1 101 OK\r\nA: " + std::string(quillon_ws::MAX_RESPONSE_HEAD_SIZE, 'x'),
         "HTTP format error: response head too large"},
    };
    for (const auto& [bytes, text] : cases) {
        const auto parsed = parse_response_head(bytes);
        ASSERT_FALSE(parsed) << bytes.substr(0, 40);
        EXPECT_EQ(parsed.error().kind, ErrorKind::HttpFormat);
        EXPECT_EQ(parsed.error().text, text);
    }
    // A status line without a phrase is fine.
    const auto bare = parse_response_head("HTTP/1.1 403\r\n\r\n");
    ASSERT_TRUE(bare && bare->has_value());
    // A missing phrase leaves the reason empty, and the status is still read; the parser does not
    // judge whether it is 101.
    EXPECT_EQ((*bare)->status, 403);
    EXPECT_EQ((*bare)->reason, "");
}

TEST(Handshake, OnlyAResponseThatAcceptsThisKeyUpgrades) {
    // Callers must pass a complete, well-formed head, because the parsed value is dereferenced
    // right after the expectation.
    const auto check = [](const std::string& bytes) {
        const auto parsed = parse_response_head(bytes);
        EXPECT_TRUE(parsed && parsed->has_value()) << bytes;
        return check_upgrade_response(**parsed, SAMPLE_KEY);
    };
    EXPECT_TRUE(check(upgrade_response()));
    // Header names and the upgrade tokens match in any case, and Connection may list further
    // tokens next to "Upgrade". The accept value is compared with the one computed from the key.
    EXPECT_TRUE(
        check("HTTP/1.1 101 X\r\nupgrade: WebSocket\r\nconnection: keep-alive, Upgrade\r\n"
              "sec-websocket-accept: " +
              std::string(SAMPLE_ACCEPT) + "\r\n\r\n"));

    // The status is judged before the upgrade headers: this response has none of them, yet it is
    // reported as an HTTP status error that carries the number.
    const auto refused = check("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::HttpStatus);
    EXPECT_EQ(refused.error().status, 403);

    // Each response breaks one rule and keeps the others, so the text shows which check fired. A
    // missing accept header is reported like a wrong one. The last two are refused because the
    // client's request offers neither extensions nor subprotocols.
    const std::pair<std::string, std::string> violations[] = {
        {"HTTP/1.1 101 X\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " + std::string(SAMPLE_ACCEPT) + "\r\n\r\n",
         "protocol error: the response does not upgrade to websocket"},
        {"HTTP/1.1 101 X\r\nUpgrade: websocket\r\nConnection: close\r\nSec-WebSocket-Accept: " +
             std::string(SAMPLE_ACCEPT) + "\r\n\r\n",
         "protocol error: the response's Connection header does not name upgrade"},
        {"HTTP/1.1 101 X\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: AAAA\r\n\r\n",
         "protocol error: Sec-WebSocket-Accept does not match the key"},
        {"HTTP/1.1 101 X\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n",
         "protocol error: Sec-WebSocket-Accept does not match the key"},
        {upgrade_response("Sec-WebSocket-Extensions: permessage-deflate\r\n"),
         "protocol error: the server chose an extension the client did not offer"},
        {upgrade_response("Sec-WebSocket-Protocol: chat\r\n"),
         "protocol error: the server chose a subprotocol the client did not offer"},
    };
    for (const auto& [bytes, text] : violations) {
        const auto result = check(bytes);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, ErrorKind::Protocol);
        EXPECT_EQ(result.error().text, text);
    }
}

TEST(Handshake, StandardReasonPhrases) {
    EXPECT_EQ(quillon_ws::reason_phrase(403), "Forbidden");
    EXPECT_EQ(quillon_ws::reason_phrase(101), "Switching Protocols");
    EXPECT_EQ(quillon_ws::reason_phrase(503), "Service Unavailable");
    // A code without a standard phrase gets the shared fallback.
    EXPECT_EQ(quillon_ws::reason_phrase(599), quillon_ws::UNKNOWN_STATUS_PHRASE);
}

}  // namespace
