/*
 * Splits a URL into scheme, authority, path and query, and refuses text that breaks the character
 * rules of its part. parse_url() checks the whole text first, then cuts it up from left to right
 * and hands the authority to parse_authority(), which fills in host, host kind, port and the
 * userinfo flag. The first broken rule ends the parse with a short reason, and the half-filled Url
 * is dropped. url_for_log() works on raw text instead, so it also handles text that does not
 * parse.
 */
#include "quillon_ws/url.hpp"

#include <arpa/inet.h>

#include <algorithm>

namespace quillon_ws {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_unreserved(char c) { return is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool is_sub_delim(char c) { return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos; }
bool is_gen_delim(char c) { return std::string_view(":/?#[]@").find(c) != std::string_view::npos; }
/// Any byte that may appear somewhere in a URI.
bool is_uri_char(char c) { return is_unreserved(c) || is_sub_delim(c) || is_gen_delim(c) || c == '%'; }

/// True when every byte of `text` passes `allowed` and every '%' starts a %XX escape.
template <typename Allowed>
bool all_chars(std::string_view text, Allowed allowed) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // "%4" fails here because the second digit would lie past the end; "%41" passes.
            if (i + 2 >= text.size() || !is_hex(text[i + 1]) || !is_hex(text[i + 2])) return false;
            // Steps onto the last hex digit; the loop's own increment then leaves the escape.
            i += 2;
        } else if (!allowed(c)) {
            return false;
        }
    }
    return true;
}

bool is_pchar(char c) { return is_unreserved(c) || is_sub_delim(c) || c == ':' || c == '@'; }

quillon::Unexpected<UrlError> fail(std::string_view reason) {
    return quillon::unexpected(UrlError{std::string(reason)});
}

bool is_valid_scheme(std::string_view scheme) {
    // The empty check must come first, since scheme[0] needs a character to read.
    if (scheme.empty() || !is_alpha(scheme[0])) return false;
    return std::all_of(scheme.begin(), scheme.end(),
                       [](char c) { return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.'; });
}

/// Parses the authority into `url`; the empty string on success, else the reason.
std::string_view parse_authority(std::string_view authority, Url& url) {
    std::string_view host_port = authority;
    // For "user:pw@host:9000" the user part is "user:pw" and host_port becomes "host:9000".
    const std::size_t at = authority.find('@');
    if (at != std::string_view::npos) {
        if (authority.find('@', at + 1) != std::string_view::npos) return "invalid authority";
        const std::string_view user = authority.substr(0, at);
        if (!all_chars(user, [](char c) { return is_unreserved(c) || is_sub_delim(c) || c == ':'; })) {
            return "invalid authority";
        }
        // Set even when nothing stands before the '@'. The user text itself gets no field; it
        // remains only inside url.authority.
        url.has_userinfo = true;
        host_port = authority.substr(at + 1);
    }

    std::string_view port_text;
    bool has_port = false;
    if (!host_port.empty() && host_port[0] == '[') {
        // The brackets separate the address's colons from the port's. "[::1]:8080" gives the
        // address "::1" and the port text "8080".
        const std::size_t close = host_port.find(']');
        if (close == std::string_view::npos) return "invalid authority";
        // inet_pton needs a terminated string, which a view into the authority is not.
        const std::string address(host_port.substr(1, close - 1));
        in6_addr parsed{};
        if (inet_pton(AF_INET6, address.c_str(), &parsed) != 1) return "invalid authority";
        url.host = address;
        url.host_kind = HostKind::Ipv6;
        const std::string_view after = host_port.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') return "invalid authority";
            has_port = true;
            port_text = after.substr(1);
        }
    } else {
        if (host_port.find_first_of("[]") != std::string_view::npos) return "invalid authority";
        const std::size_t colon = host_port.find(':');
        std::string_view host = host_port;
        if (colon != std::string_view::npos) {
            // A second colon means an IPv6 address without brackets, where the port could not be
            // told apart.
            if (host_port.find(':', colon + 1) != std::string_view::npos) return "invalid authority";
            host = host_port.substr(0, colon);
            has_port = true;
            port_text = host_port.substr(colon + 1);
        }
        if (!all_chars(host, [](char c) { return is_unreserved(c) || is_sub_delim(c); })) return "invalid authority";
        url.host = std::string(host);
        in_addr parsed{};
        // Text that is not a full dotted IPv4 address is kept as a name, not refused.
        url.host_kind = inet_pton(AF_INET, url.host.c_str(), &parsed) == 1 ? HostKind::Ipv4 : HostKind::Name;
    }

    // "host:" with nothing after the colon keeps the scheme's default port.
    if (has_port && !port_text.empty()) {
        std::uint32_t port = 0;
        for (const char c : port_text) {
            if (!is_digit(c)) return "invalid port";
            port = port * 10 + static_cast<std::uint32_t>(c - '0');
            // Checked after each digit, so a long run of digits cannot overflow: the largest value
            // ever reached is 65535 * 10 + 9.
            if (port > 65'535) return "invalid port";
        }
        url.port = static_cast<std::uint16_t>(port);
    }
    return {};
}

}  // namespace

// The result is a view into `authority`, so it must not outlive this Url. Unlike `host`, it keeps
// the brackets of an IPv6 address.
std::string_view Url::host_and_port() const {
    const std::string_view all = authority;
    if (!has_userinfo) return all;
    // parse_authority() refuses a second '@', so the first one found ends the userinfo.
    return all.substr(all.find('@') + 1);
}

std::string Url::request_target() const {
    // A query that is present but empty still adds its '?': "/a?" stays "/a?".
    if (!query) return path;
    std::string target = path;
    target += '?';
    target += *query;
    return target;
}

quillon::Expected<Url, UrlError> parse_url(std::string_view text) {
    if (text.empty()) return fail("empty string");
    if (text.size() > MAX_URL_LENGTH) return fail("uri too long");
    if (!std::all_of(text.begin(), text.end(), is_uri_char)) return fail("invalid uri character");

    const std::size_t separator = text.find("://");
    if (separator == std::string_view::npos) return fail("scheme missing");
    const std::string_view scheme = text.substr(0, separator);
    if (scheme.size() > MAX_SCHEME_LENGTH) return fail("scheme too long");
    if (!is_valid_scheme(scheme)) return fail("invalid scheme");

    const std::string_view rest = text.substr(separator + 3);
    // A fragment is refused wherever it stands after the scheme.
    if (rest.find('#') != std::string_view::npos) return fail("invalid format");
    // Without a '/' or '?' the search gives npos, the largest value, and min turns it into the end
    // of the text.
    const std::size_t authority_end = std::min(rest.find_first_of("/?"), rest.size());

    Url url;
    url.scheme = std::string(scheme);
    url.authority = std::string(rest.substr(0, authority_end));
    if (const std::string_view reason = parse_authority(url.authority, url); !reason.empty()) return fail(reason);

    const std::string_view tail = rest.substr(authority_end);
    // Only the first '?' divides: "/a?b?c" has the path "/a" and the query "b?c".
    const std::size_t question = tail.find('?');
    const std::string_view path = tail.substr(0, question);
    if (!all_chars(path, [](char c) { return is_pchar(c) || c == '/'; })) return fail("invalid uri character");
    if (!path.empty()) url.path = std::string(path);
    if (question != std::string_view::npos) {
        const std::string_view query = tail.substr(question + 1);
        if (!all_chars(query, [](char c) { return is_pchar(c) || c == '/' || c == '?'; })) {
            return fail("invalid uri character");
        }
        url.query = std::string(query);
    }
    return url;
}

std::string url_for_log(std::string_view text) {
    const std::size_t separator = text.find("://");
    const std::size_t authority_start = separator == std::string_view::npos ? 0 : separator + 3;
    const std::size_t authority_end = std::min(text.find_first_of("/?#", authority_start), text.size());
    const std::string_view authority = text.substr(authority_start, authority_end - authority_start);
    const std::size_t at = authority.rfind('@');
    if (at == std::string_view::npos) return std::string(text);
    std::string out(text.substr(0, authority_start));
    out += text.substr(authority_start + at + 1);
    return out;
}

}  // namespace quillon_ws
