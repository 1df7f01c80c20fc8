#pragma once
// WebSocket frames (RFC 6455 section 5.2): the header's fields, their encoding and the
// incremental decoding of a header from received bytes. The rules about which frames a
// peer may send belong to the session (session.hpp); this layer only reads and writes
// the wire format, refusing what no valid frame can hold.

#include "quillon_ws/error.hpp"

#include <quillon_base/expected.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace quillon_ws {

/// Frame opcodes that RFC 6455 defines; the others are reserved.
enum class Opcode : std::uint8_t {
    Continuation = 0x0,
    Text = 0x1,
    Binary = 0x2,
    Close = 0x8,
    Ping = 0x9,
    Pong = 0xA,
};

/// True for the opcodes of defined frames.
bool is_known_opcode(std::uint8_t opcode);
/// True for control frames (close, ping, pong and the reserved 0xB to 0xF).
constexpr bool is_control_opcode(std::uint8_t opcode) { return (opcode & 0x8) != 0; }

/// Longest header: 2 bytes, 8 of extended length, 4 of mask.
inline constexpr std::size_t MAX_FRAME_HEADER_SIZE = 14;
/// Longest payload of a control frame.
inline constexpr std::size_t MAX_CONTROL_PAYLOAD = 125;

struct FrameHeader {
    bool fin = true;
    /// The three reserved bits, as the low bits of this value.
    std::uint8_t rsv = 0;
    /// The raw opcode, 0 to 15.
    std::uint8_t opcode = 0;
    bool masked = false;
    std::array<std::uint8_t, 4> mask{};
    std::uint64_t payload_length = 0;

    friend bool operator==(const FrameHeader&, const FrameHeader&) = default;
};

/// A decoded header and the bytes it took.
struct DecodedHeader {
    FrameHeader header;
    std::size_t size = 0;
};

/// Decodes the header at the start of `bytes`: nothing while it is incomplete, a
/// `Protocol` error for a length not written in its shortest form or with the top bit set.
quillon::Expected<std::optional<DecodedHeader>, Error> decode_frame_header(std::span<const std::uint8_t> bytes);

/// Writes `header` into `out` and returns its size (2 to 14 bytes), the length in its
/// shortest form.
std::size_t encode_frame_header(const FrameHeader& header, std::span<std::uint8_t, MAX_FRAME_HEADER_SIZE> out);

/// XORs `data` with `mask`, `offset` being the position of `data[0]` in the payload.
void apply_mask(std::span<std::uint8_t> data, const std::array<std::uint8_t, 4>& mask, std::size_t offset = 0);

/// Copies `from` into `to` (same size) XORed with `mask` from payload position 0.
void copy_masked(std::span<const std::uint8_t> from, std::span<std::uint8_t> to,
                 const std::array<std::uint8_t, 4>& mask);

}  // namespace quillon_ws
