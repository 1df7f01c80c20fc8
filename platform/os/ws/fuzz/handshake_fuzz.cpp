// Fuzz target for the handshake response: any bytes from a server either wait for more,
// or give a head within its bounds that its own bytes alone give again, or fail with a
// format error; a head that passes the upgrade check is a 101 with the right accept key.

#include "quillon_ws/handshake.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// The key of RFC 6455's example, which the seeds answer.
constexpr std::string_view KEY = "dGhlIHNhbXBsZSBub25jZQ==";

bool same_head(const quillon_ws::ResponseHead& a, const quillon_ws::ResponseHead& b) {
    if (a.status != b.status || a.reason != b.reason || a.size != b.size || a.headers.size() != b.headers.size())
        return false;
    for (std::size_t i = 0; i < a.headers.size(); ++i)
        if (a.headers[i].name != b.headers[i].name || a.headers[i].value != b.headers[i].value) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto head = quillon_ws::parse_response_head(bytes);
    if (!head) {
        if (head.error().kind != quillon_ws::ErrorKind::HttpFormat || head.error().text.empty()) std::abort();
        return 0;
    }
    if (!*head) {
        // Still waiting: only while the bytes fit in a head.
        if (size > quillon_ws::MAX_RESPONSE_HEAD_SIZE) std::abort();
        return 0;
    }
    const quillon_ws::ResponseHead& h = **head;
    if (h.size == 0 || h.size > size || h.size > quillon_ws::MAX_RESPONSE_HEAD_SIZE) std::abort();
    if (h.headers.size() > quillon_ws::MAX_RESPONSE_HEADERS) std::abort();
    // The head is read from its own bytes: what follows it (frames) changes nothing.
    auto again = quillon_ws::parse_response_head(bytes.substr(0, h.size));
    if (!again || !*again || !same_head(**again, h)) std::abort();
    for (const auto& header : h.headers) {
        if (!quillon_ws::is_valid_header_value(header.value)) std::abort();
        if (h.header(header.name) == nullptr) std::abort();
    }
    auto checked = quillon_ws::check_upgrade_response(h, KEY);
    if (checked) {
        const std::string* accept = h.header("Sec-WebSocket-Accept");
        if (h.status != 101 || accept == nullptr || *accept != quillon_ws::accept_key_for(KEY)) std::abort();
    } else if (checked.error().text.empty()) {
        std::abort();
    }
    (void)quillon_ws::reason_phrase(h.status);
    return 0;
}
