/*
 * Pins the payload bytes of the core value types against literals, so a change of layout shows up
 * even when encoding and decoding still agree with each other. Values go through encode_payload
 * and come back through decode_payload, and floats are compared by bits where == would hide a
 * difference. The last test goes the other way: it feeds damaged timer payloads to the decoder and
 * checks the exact error text.
 */
#include "quillon_save/core_serde.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace quillon_save {
namespace {

using quillon_core::timers::Seconds;
using quillon_core::timers::Ticks;
using quillon_core::timers::Timer;
using quillon_core::timers::TimerClock;
using quillon_core::transform::Transform2d;
using quillon_core::transform::Visibility;

TEST(CoreSerde, TransformIsFiveLittleEndianFloats) {
    const Transform2d transform{{1.0f, -2.0f}, 0.5f, {3.0f, 0.25f}};
    const Bytes bytes = encode_payload(transform).value();
    // In order: translation x and y, rotation, then the last pair. For example 1.0f is 0x3F800000,
    // so its lowest byte comes first: 00 00 80 3F.
    EXPECT_EQ(bytes, (Bytes{0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00,
                            0x00, 0x3F, 0x00, 0x00, 0x40, 0x40, 0x00, 0x00, 0x80, 0x3E}));
    EXPECT_EQ(decode_payload<Transform2d>(bytes).value(), transform);

    // Values are taken as they are: a NaN keeps its payload bits, infinities stay.
    const float odd_nan = std::bit_cast<float>(0x7FC01234u);
    const Transform2d odd{{std::numeric_limits<float>::infinity(), -0.0f}, odd_nan, {1.0f, 1.0f}};
    const Transform2d back = decode_payload<Transform2d>(encode_payload(odd).value()).value();
    // A NaN never equals itself, so the bits are compared and not the floats.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(back.rotation), 0x7FC01234u);
    EXPECT_TRUE(std::isinf(back.translation.x));
    // -0.0f == 0.0f holds, so only the sign bit can show that the sign survived.
    EXPECT_TRUE(std::signbit(back.translation.y));
}

TEST(CoreSerde, VisibilityIsItsVariantIndex) {
    for (const auto& [visibility, byte] :
         {std::pair{Visibility::Inherited, 0}, std::pair{Visibility::Hidden, 1}, std::pair{Visibility::Visible, 2}}) {
        EXPECT_EQ(encode_payload(visibility).value(), Bytes{static_cast<std::uint8_t>(byte)});
        EXPECT_EQ(decode_payload<Visibility>(Bytes{static_cast<std::uint8_t>(byte)}).value(), visibility);
    }
    // 3 is one past the last variant, Visible at 2.
    EXPECT_EQ(decode_payload<Visibility>(Bytes{3}).error(), READER_CUSTOM_TEXT);
    // 0x82 gives the low seven bits 2 and says another byte follows; 0x00 adds nothing, so the
    // index is 2.
    EXPECT_EQ(decode_payload<Visibility>(Bytes{0x82, 0x00}).value(), Visibility::Visible)
        << "the index is a varint, so a padded form reads the same";
}

TEST(CoreSerde, TimerFieldsInOrder) {
    Timer ticks = Timer::every(TimerClock::Game, Ticks{300});
    ticks.duration_units = 300;
    ticks.started_at = 128;
    ticks.elapsed_units = 5;
    // Kind 0 with 300 ticks, mode 1, clock 1, duration_units 300, tag 1 with started_at 128,
    // elapsed 5. 300 is 2 * 128 + 44, hence 0xAC 0x02.
    EXPECT_EQ(encode_payload(ticks).value(), (Bytes{0, 0xAC, 0x02, 1, 1, 0xAC, 0x02, 1, 0x80, 0x01, 5}));

    const Timer seconds = Timer::once(TimerClock::Visual, Seconds{1.5});
    // Kind 1 is followed by a fixed eight-byte double, 1.5 being 0x3FF8000000000000. An unset
    // started_at is the single tag 0, with no value after it.
    EXPECT_EQ(encode_payload(seconds).value(), (Bytes{1, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F, 0, 2, 0, 0, 0}));

    for (const Timer& timer : {ticks, seconds})
        EXPECT_EQ(decode_payload<Timer>(encode_payload(timer).value()).value(), timer);
}

TEST(CoreSerde, InvalidTimerPayloads) {
    // A valid payload is 00 05 | 00 | 00 | 05 | 01 02 | 03; each case spoils one field.
    const std::vector<std::pair<Bytes, std::string>> cases = {
        {{2, 5, 0, 0, 5, 1, 2, 3}, std::string(READER_CUSTOM_TEXT)},   // duration kind 2
        {{0, 5, 2, 0, 5, 1, 2, 3}, std::string(READER_CUSTOM_TEXT)},   // mode 2
        {{0, 5, 0, 3, 5, 1, 2, 3}, std::string(READER_CUSTOM_TEXT)},   // clock 3
        {{0, 5, 0, 0, 5, 2, 2, 3}, std::string(INVALID_OPTION_TEXT)},  // started_at tag 2
        {{1, 0, 0, 0, 0, 0, 0, 0}, std::string(END_OF_INPUT_TEXT)},    // seconds: 7 of 8 bytes
        {{0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0, 0, 0, 0, 0},
         std::string(OVERLONG_VARINT_TEXT)},  // ticks above 2^64 - 1
        {{0, 5, 0, 0, 5, 1, 2, 3, 9}, "1 trailing bytes"},
        {{0, 5, 0, 0, 5, 1, 2}, std::string(END_OF_INPUT_TEXT)},
    };
    // The unspoiled payload must decode, or the refusals below would prove nothing about the field
    // each one changes.
    EXPECT_TRUE(decode_payload<Timer>(Bytes{0, 5, 0, 0, 5, 1, 2, 3}));
    for (const auto& [payload, message] : cases) {
        auto decoded = decode_payload<Timer>(payload);
        ASSERT_FALSE(decoded) << message;
        EXPECT_EQ(decoded.error(), message);
    }
}

}  // namespace
}  // namespace quillon_save
