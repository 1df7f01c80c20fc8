#pragma once
// Frames written byte by byte for the codec tests, without the codec's own encoder.

#include <quillon_base/bytes.hpp>

#include <cstdint>
#include <string_view>

namespace quillon_ws_tests {

/// A frame as a server sends it: unmasked unless `masked` (key 01 02 03 04).
inline quillon::Bytes server_frame(std::uint8_t opcode, std::string_view payload, bool fin = true, std::uint8_t rsv = 0,
                                   bool masked = false) {
    quillon::Bytes out;
    out.push_back(static_cast<std::uint8_t>((fin ? 0x80 : 0) | (rsv << 4) | opcode));
    const std::uint8_t mask_bit = masked ? 0x80 : 0;
    if (payload.size() < 126) {
        out.push_back(static_cast<std::uint8_t>(mask_bit | payload.size()));
    } else if (payload.size() <= 0xFFFF) {
        out.push_back(mask_bit | 126);
        out.push_back(static_cast<std::uint8_t>(payload.size() >> 8));
        out.push_back(static_cast<std::uint8_t>(payload.size()));
    } else {
        out.push_back(mask_bit | 127);
        for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(payload.size() >> shift));
    }
    const std::uint8_t key[4] = {1, 2, 3, 4};
    if (masked) out.insert(out.end(), key, key + 4);
    for (std::size_t i = 0; i < payload.size(); ++i) {
        out.push_back(static_cast<std::uint8_t>(payload[i]) ^ (masked ? key[i & 3] : 0));
    }
    return out;
}

/// The payload of a close frame: code (big-endian) and reason.
inline std::string close_payload(std::uint16_t code, std::string_view reason = {}) {
    std::string out;
    out += static_cast<char>(code >> 8);
    out += static_cast<char>(code & 0xFF);
    out += reason;
    return out;
}

/// `a` followed by `b`.
inline quillon::Bytes join(quillon::Bytes a, const quillon::Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace quillon_ws_tests
