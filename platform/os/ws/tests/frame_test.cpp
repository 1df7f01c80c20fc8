/*
 * Checks the frame header codec and the payload masking against hand-written bytes and a plain
 * byte-wise model. Decoding has three outcomes that the tests keep apart: an error for a header
 * that breaks the rules, an empty value when more bytes are needed, and a header with its size.
 */
#include "quillon_ws/frame.hpp"

#include "frame_bytes.hpp"

#include <gtest/gtest.h>

#include <array>
#include <numeric>

namespace {

using quillon_ws::decode_frame_header;
using quillon_ws::encode_frame_header;
using quillon_ws::FrameHeader;
using quillon_ws::MAX_FRAME_HEADER_SIZE;

// The unmasked sizes are 2 bytes, 2 plus a 16-bit length, or 2 plus a 64-bit length; a mask adds
// 4. A masked length of 65,536 therefore takes 14 bytes.
TEST(Frame, HeadersRoundTripWithTheShortestLength) {
    const struct {
        std::uint64_t length;
        std::size_t size_unmasked;
    } cases[] = {{0, 2}, {125, 2}, {126, 4}, {65'535, 4}, {65'536, 10}, {std::uint64_t{1} << 40, 10}};
    for (const auto& c : cases) {
        for (const bool masked : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.length << (masked ? " masked" : ""));
            // Tying fin to the opposite of masked covers both values of each flag, and rsv 5 is
            // binary 101, which would expose reserved bits that are shifted or reversed.
            FrameHeader header{.fin = !masked,
                               .rsv = 5,
                               .opcode = 0x2,
                               .masked = masked,
                               .mask = {9, 8, 7, 6},
                               .payload_length = c.length};
            // An unmasked header has no key on the wire, so the key must be zero here for the
            // comparison with the decoded header to hold.
            if (!masked) header.mask = {};
            std::array<std::uint8_t, MAX_FRAME_HEADER_SIZE> out{};
            const std::size_t size = encode_frame_header(header, out);
            EXPECT_EQ(size, c.size_unmasked + (masked ? 4 : 0));
            // Every prefix is incomplete; the whole header decodes to the same fields.
            for (std::size_t cut = 0; cut < size; ++cut) {
                const auto partial = decode_frame_header(std::span<const std::uint8_t>(out.data(), cut));
                ASSERT_TRUE(partial);
                EXPECT_FALSE(partial->has_value()) << cut;
            }
            const auto decoded = decode_frame_header(std::span<const std::uint8_t>(out.data(), size));
            ASSERT_TRUE(decoded && decoded->has_value());
            EXPECT_EQ((*decoded)->header, header);
            EXPECT_EQ((*decoded)->size, size);
        }
    }
}

TEST(Frame, DecodesTheWireBitsOfARealFrame) {
    // A masked "Hello" from RFC 6455 section 5.7.
    const quillon::Bytes bytes = {0x81, 0x85, 0x37, 0xfa, 0x21, 0x3d, 0x7f, 0x9f, 0x4d, 0x51, 0x58};
    const auto decoded = decode_frame_header(bytes);
    ASSERT_TRUE(decoded && decoded->has_value());
    const FrameHeader& h = (*decoded)->header;
    EXPECT_TRUE(h.fin);
    EXPECT_EQ(h.opcode, 1);
    EXPECT_TRUE(h.masked);
    EXPECT_EQ(h.payload_length, 5u);
    // The payload starts after 2 header bytes and 4 key bytes. Unmasking its first byte gives 0x7F
    // ^ 0x37 = 0x48, which is 'H'.
    quillon::Bytes payload(bytes.begin() + 6, bytes.end());
    quillon_ws::apply_mask(payload, h.mask);
    EXPECT_EQ(std::string(payload.begin(), payload.end()), "Hello");
}

TEST(Frame, LengthsNotInTheirShortestFormOrWithTheTopBitAreRefused) {
    const quillon::Bytes cases[] = {
        {0x82, 126, 0x00, 0x05},
        {0x82, 126, 0x00, 125},
        {0x82, 127, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF},
        {0x82, 127, 0x80, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const quillon::Bytes& bytes : cases) {
        const auto decoded = decode_frame_header(bytes);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().kind, quillon_ws::ErrorKind::Protocol);
    }
    // 126 is the smallest length that needs the 16-bit form. The payload itself is absent, which
    // the header decoder does not mind.
    EXPECT_TRUE(decode_frame_header(quillon::Bytes{0x82, 126, 0x00, 126}));
}

TEST(Frame, MaskingMatchesByteWiseXorAtEveryLengthAndOffset) {
    const std::array<std::uint8_t, 4> mask = {0xA1, 0x02, 0xF3, 0x44};
    for (std::size_t length : {0u, 1u, 3u, 7u, 8u, 9u, 31u, 64u, 1000u}) {
        quillon::Bytes data(length);
        // The values wrap from 255 to 0 in the longer buffers, which is well defined for an
        // unsigned byte.
        std::iota(data.begin(), data.end(), std::uint8_t{7});
        quillon::Bytes expected = data;
        for (std::size_t i = 0; i < length; ++i) expected[i] ^= mask[i % 4];
        quillon::Bytes copied(length);
        quillon_ws::copy_masked(data, copied, mask);
        EXPECT_EQ(copied, expected) << length;
        // Masking in two pieces, the second from its offset, gives the same bytes.
        quillon::Bytes pieces = data;
        // For 1000 bytes the split is 333, and 333 % 4 is 1, so the second piece must start with
        // the second key byte. Lengths 0 and 1 give an empty first piece.
        const std::size_t split = length / 3;
        quillon_ws::apply_mask(std::span(pieces).subspan(0, split), mask, 0);
        quillon_ws::apply_mask(std::span(pieces).subspan(split), mask, split);
        EXPECT_EQ(pieces, expected) << length;
    }
}

TEST(Frame, KnownAndControlOpcodes) {
    for (std::uint8_t op = 0; op < 16; ++op) {
        // Opcodes 3 to 7 and 11 to 15 are reserved. The upper group still counts as control, since
        // that depends only on the value being 8 or more.
        const bool known = op <= 2 || (op >= 8 && op <= 10);
        EXPECT_EQ(quillon_ws::is_known_opcode(op), known) << int(op);
        EXPECT_EQ(quillon_ws::is_control_opcode(op), op >= 8) << int(op);
    }
}

}  // namespace
