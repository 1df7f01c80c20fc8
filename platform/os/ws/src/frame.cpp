/*
 * Decodes and encodes WebSocket frame headers and applies the payload mask. The decoder changes
 * nothing in its input: an empty optional means the header is incomplete, and the caller tries
 * again from the same first byte with more data. It refuses malformed lengths only; reserved bits,
 * opcode and the masked flag are handed on for the caller to judge.
 */
#include "quillon_ws/frame.hpp"

#include <cstring>

namespace quillon_ws {

bool is_known_opcode(std::uint8_t opcode) {
    switch (static_cast<Opcode>(opcode)) {
        case Opcode::Continuation:
        case Opcode::Text:
        case Opcode::Binary:
        case Opcode::Close:
        case Opcode::Ping:
        case Opcode::Pong: return true;
    }
    return false;
}

quillon::Expected<std::optional<DecodedHeader>, Error> decode_frame_header(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 2) return std::optional<DecodedHeader>();
    DecodedHeader decoded;
    FrameHeader& h = decoded.header;
    h.fin = (bytes[0] & 0x80) != 0;
    h.rsv = static_cast<std::uint8_t>((bytes[0] >> 4) & 0x7);
    h.opcode = bytes[0] & 0x0F;
    h.masked = (bytes[1] & 0x80) != 0;
    const std::uint8_t short_length = bytes[1] & 0x7F;
    std::size_t at = 2;
    // Up to 125 the seven bits are the length itself; 126 announces two more bytes and 127 eight,
    // highest byte first. So 0x7E 0x01 0x00 means 256.
    if (short_length < 126) {
        h.payload_length = short_length;
    } else if (short_length == 126) {
        if (bytes.size() < at + 2) return std::optional<DecodedHeader>();
        h.payload_length = (std::uint64_t{bytes[2]} << 8) | bytes[3];
        at += 2;
        // A length has just one valid form: 125 sent in the two-byte form is refused.
        if (h.payload_length < 126)
            return quillon::unexpected(Error::protocol("frame length not in its shortest form"));
    } else {
        if (bytes.size() < at + 8) return std::optional<DecodedHeader>();
        std::uint64_t length = 0;
        for (std::size_t i = 0; i < 8; ++i) length = (length << 8) | bytes[at + i];
        at += 8;
        if ((length >> 63) != 0) return quillon::unexpected(Error::protocol("frame length has its top bit set"));
        if (length <= 0xFFFF) return quillon::unexpected(Error::protocol("frame length not in its shortest form"));
        h.payload_length = length;
    }
    if (h.masked) {
        if (bytes.size() < at + 4) return std::optional<DecodedHeader>();
        std::memcpy(h.mask.data(), bytes.data() + at, 4);
        at += 4;
    }
    // The offset of the payload from the first header byte, mask included.
    decoded.size = at;
    return std::optional<DecodedHeader>(decoded);
}

// Returns the bytes used, at most 2 + 8 + 4 = 14. `rsv` and `opcode` are cut to three and four
// bits, so larger values cannot spill into `fin`.
std::size_t encode_frame_header(const FrameHeader& header, std::span<std::uint8_t, MAX_FRAME_HEADER_SIZE> out) {
    out[0] = static_cast<std::uint8_t>((header.fin ? 0x80 : 0) | ((header.rsv & 0x7) << 4) | (header.opcode & 0x0F));
    const std::uint8_t mask_bit = header.masked ? 0x80 : 0;
    std::size_t at = 2;
    const std::uint64_t length = header.payload_length;
    if (length < 126) {
        out[1] = static_cast<std::uint8_t>(mask_bit | length);
    } else if (length <= 0xFFFF) {
        out[1] = static_cast<std::uint8_t>(mask_bit | 126);
        out[2] = static_cast<std::uint8_t>(length >> 8);
        out[3] = static_cast<std::uint8_t>(length);
        at = 4;
    } else {
        out[1] = static_cast<std::uint8_t>(mask_bit | 127);
        for (std::size_t i = 0; i < 8; ++i) out[2 + i] = static_cast<std::uint8_t>(length >> (56 - 8 * i));
        at = 10;
    }
    if (header.masked) {
        std::memcpy(out.data() + at, header.mask.data(), 4);
        at += 4;
    }
    return at;
}

// `offset` is the place of `data[0]` in the payload, so a payload can be handled in pieces: at
// offset 5 the first byte uses mask[1]. Applying the same mask twice restores the data.
void apply_mask(std::span<std::uint8_t> data, const std::array<std::uint8_t, 4>& mask, std::size_t offset) {
    for (std::size_t i = 0; i < data.size(); ++i) data[i] ^= mask[(offset + i) & 3];
}

// Begins with mask[0], so `from` must start at the payload's first byte, and `to` must be at least
// as long.
void copy_masked(std::span<const std::uint8_t> from, std::span<std::uint8_t> to,
                 const std::array<std::uint8_t, 4>& mask) {
    // Eight bytes at a time with the mask repeated; the tail byte by byte.
    std::uint64_t wide = 0;
    // Filled byte by byte in memory order, which works on either endianness. Eight is a multiple
    // of the mask's four bytes, so each block, and the tail, starts at mask[0] again.
    for (std::size_t i = 0; i < 8; ++i) reinterpret_cast<std::uint8_t*>(&wide)[i] = mask[i & 3];
    std::size_t i = 0;
    for (; i + 8 <= from.size(); i += 8) {
        std::uint64_t chunk = 0;
        std::memcpy(&chunk, from.data() + i, 8);
        chunk ^= wide;
        std::memcpy(to.data() + i, &chunk, 8);
    }
    for (; i < from.size(); ++i) to[i] = from[i] ^ mask[i & 3];
}

}  // namespace quillon_ws
