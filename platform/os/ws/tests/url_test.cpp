#include "quillon_ws/url.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using quillon_ws::HostKind;
using quillon_ws::parse_url;
using quillon_ws::url_for_log;

struct ParsedCase {
    std::string text;
    std::string scheme;
    std::string authority;
    bool has_userinfo;
    std::string host;
    HostKind kind;
    std::optional<std::uint16_t> port;
    std::string path;
    std::optional<std::string> query;
    std::string host_and_port;
    std::string target;
};

TEST(Url, ParsesTheComponentsOfWebSocketUrls) {
    const ParsedCase cases[] = {
        {"wss://example.com",
         "wss",
         "example.com",
         false,
         "example.com",
         HostKind::Name,
         {},
         "/",
         {},
         "example.com",
         "/"},
        {"wss://example.com:9443/feed?x=1&y=2", "wss", "example.com:9443", false, "example.com", HostKind::Name, 9443,
         "/feed", "x=1&y=2", "example.com:9443", "/feed?x=1&y=2"},
        {"ws://user:pw@host:8080/a/b?q", "ws", "user:pw@host:8080", true, "host", HostKind::Name, 8080, "/a/b", "q",
         "host:8080", "/a/b?q"},
        {"wss://[::1]:443/x", "wss", "[::1]:443", false, "::1", HostKind::Ipv6, 443, "/x", {}, "[::1]:443", "/x"},
        {"wss://127.0.0.1", "wss", "127.0.0.1", false, "127.0.0.1", HostKind::Ipv4, {}, "/", {}, "127.0.0.1", "/"},
        {"wss://host:/x", "wss", "host:", false, "host", HostKind::Name, {}, "/x", {}, "host:", "/x"},
        {"wss://h?only=query", "wss", "h", false, "h", HostKind::Name, {}, "/", "only=query", "h", "/?only=query"},
        {"wss://h/%20x/", "wss", "h", false, "h", HostKind::Name, {}, "/%20x/", {}, "h", "/%20x/"},
        {"wss:///path", "wss", "", false, "", HostKind::Name, {}, "/path", {}, "", "/path"},
        {"wss://user@/x", "wss", "user@", true, "", HostKind::Name, {}, "/x", {}, "", "/x"},
        {"WSS://h:0", "WSS", "h:0", false, "h", HostKind::Name, 0, "/", {}, "h:0", "/"},
    };
    for (const ParsedCase& c : cases) {
        SCOPED_TRACE(c.text);
        const auto url = parse_url(c.text);
        ASSERT_TRUE(url) << url.error().reason;
        EXPECT_EQ(url->scheme, c.scheme);
        EXPECT_EQ(url->authority, c.authority);
        EXPECT_EQ(url->has_userinfo, c.has_userinfo);
        EXPECT_EQ(url->host, c.host);
        EXPECT_EQ(url->host_kind, c.kind);
        EXPECT_EQ(url->port, c.port);
        EXPECT_EQ(url->path, c.path);
        EXPECT_EQ(url->query, c.query);
        EXPECT_EQ(url->host_and_port(), c.host_and_port);
        EXPECT_EQ(url->request_target(), c.target);
    }
}

TEST(Url, RefusesMalformedUrlsWithTheirReason) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "empty string"},
        {"wss://h/" + std::string(quillon_ws::MAX_URL_LENGTH, 'a'), "uri too long"},
        {"example.com", "scheme missing"},
        {"ws:/example.com", "scheme missing"},
        {"1ws://h", "invalid scheme"},
        {"://h", "invalid scheme"},
        {std::string(65, 'w') + "://h", "scheme too long"},
        {"wss://h /x", "invalid uri character"},
        {std::string("wss://h\x01/"), "invalid uri character"},
        {"wss://h\xC3\xA9llo/", "invalid uri character"},
        {"wss://h/a\"b", "invalid uri character"},
        {"wss://h/%zz", "invalid uri character"},
        {"wss://h/a%2", "invalid uri character"},
        {"wss://h/?a[b]", "invalid uri character"},
        {"wss://a@b@c/", "invalid authority"},
        {"wss://us[er@h/", "invalid authority"},
        {"wss://[::1/", "invalid authority"},
        {"wss://[zz]/", "invalid authority"},
        {"wss://[::1]x/", "invalid authority"},
        {"wss://a:1:2/", "invalid authority"},
        {"wss://h:99999/", "invalid port"},
        {"wss://h:65536/", "invalid port"},
        {"wss://h:8x/", "invalid port"},
        {"wss://h/#frag", "invalid format"},
        {"wss://h#", "invalid format"},
    };
    for (const auto& [text, reason] : cases) {
        SCOPED_TRACE(text.substr(0, 40));
        const auto url = parse_url(text);
        ASSERT_FALSE(url);
        EXPECT_EQ(url.error().reason, reason);
    }
    // The longest URL accepted.
    const std::string longest = "wss://h/" + std::string(quillon_ws::MAX_URL_LENGTH - 8, 'a');
    EXPECT_TRUE(parse_url(longest));
}

TEST(Url, LogFormDropsTheUserPartOnly) {
    const std::pair<std::string, std::string> cases[] = {
        {"wss://user:secret@host:1/p?q", "wss://host:1/p?q"},
        {"wss://token@host", "wss://host"},
        {"wss://host/p@x?y=@", "wss://host/p@x?y=@"},
        {"wss://a@b@c/x", "wss://c/x"},
        {"user:pw@host/x", "host/x"},
        {"wss:// bad url@host", "wss://host"},
        {"wss://plain", "wss://plain"},
    };
    for (const auto& [text, logged] : cases) EXPECT_EQ(url_for_log(text), logged) << text;
}

}  // namespace
