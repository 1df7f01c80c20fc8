/*
 * Pins the byte format that PayloadWriter produces and PayloadReader accepts: varints, zigzag
 * integers, fixed-width numbers, strings, and the errors for bad input. Tables hold exact bytes or
 * error texts, while larger tests generate inputs and compare the reader with a second decoder or
 * with quillon::is_valid_utf8. The reader keeps a failure as state, so a test reads first and then
 * looks at ok() or error(). Reads must follow the order and widths of the writes, because the
 * bytes carry no type tags.
 */
#include "quillon_save/payload_codec.hpp"

#include "quillon_base/utf8.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace quillon_save {
namespace {

// Starts from a fresh writer on each call, so that no bytes of one case reach the next.
Bytes written(const std::function<void(PayloadWriter&)>& write) {
    PayloadWriter writer;
    write(writer);
    return writer.take();
}

struct LayoutCase {
    const char* what;
    std::function<void(PayloadWriter&)> write;
    Bytes bytes;
};

TEST(PayloadCodec, WriterProducesTheDocumentedBytes) {
    // The top bit is set on each varint byte but the last: 300 is 44 + 2 * 128, so 0x2c | 0x80 =
    // 0xac, then 0x02. Zigzag first maps 0, -1, 1, -2 to 0, 1, 2, 3, so i32 min becomes 4294967295
    // and takes five bytes. write_i8 does not zigzag: -1 is the raw byte 0xff. Floats are
    // little-endian, so 1.0f (0x3f800000) ends in 0x3f.
    const std::vector<LayoutCase> cases = {
        {"u32 0", [](PayloadWriter& w) { w.write_varint(0); }, {0x00}},
        {"u32 127", [](PayloadWriter& w) { w.write_varint(127); }, {0x7f}},
        {"u32 128", [](PayloadWriter& w) { w.write_varint(128); }, {0x80, 0x01}},
        {"u32 300", [](PayloadWriter& w) { w.write_varint(300); }, {0xac, 0x02}},
        {"u32 16383", [](PayloadWriter& w) { w.write_varint(16383); }, {0xff, 0x7f}},
        {"u32 16384", [](PayloadWriter& w) { w.write_varint(16384); }, {0x80, 0x80, 0x01}},
        {"u32 2^21 - 1", [](PayloadWriter& w) { w.write_varint((1 << 21) - 1); }, {0xff, 0xff, 0x7f}},
        {"u32 2^21", [](PayloadWriter& w) { w.write_varint(1 << 21); }, {0x80, 0x80, 0x80, 0x01}},
        {"u32 max", [](PayloadWriter& w) { w.write_varint(4294967295u); }, {0xff, 0xff, 0xff, 0xff, 0x0f}},
        {"u64 max",
         [](PayloadWriter& w) { w.write_varint(UINT64_MAX); },
         {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}},
        {"u128 2^64",
         [](PayloadWriter& w) { w.write_varint128(static_cast<u128>(1) << 64); },
         {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x02}},
        {"i32 0", [](PayloadWriter& w) { w.write_zigzag(0, 32); }, {0x00}},
        {"i32 -1", [](PayloadWriter& w) { w.write_zigzag(-1, 32); }, {0x01}},
        {"i32 1", [](PayloadWriter& w) { w.write_zigzag(1, 32); }, {0x02}},
        {"i32 -2", [](PayloadWriter& w) { w.write_zigzag(-2, 32); }, {0x03}},
        {"i32 max", [](PayloadWriter& w) { w.write_zigzag(2147483647, 32); }, {0xfe, 0xff, 0xff, 0xff, 0x0f}},
        {"i32 min",
         [](PayloadWriter& w) { w.write_zigzag(std::numeric_limits<std::int32_t>::min(), 32); },
         {0xff, 0xff, 0xff, 0xff, 0x0f}},
        {"i16 min",
         [](PayloadWriter& w) { w.write_zigzag(std::numeric_limits<std::int16_t>::min(), 16); },
         {0xff, 0xff, 0x03}},
        {"i64 min",
         [](PayloadWriter& w) { w.write_zigzag(std::numeric_limits<std::int64_t>::min(), 64); },
         {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}},
        {"i8 -1", [](PayloadWriter& w) { w.write_i8(-1); }, {0xff}},
        {"f32 1.0", [](PayloadWriter& w) { w.write_f32(1.0f); }, {0x00, 0x00, 0x80, 0x3f}},
        {"f64 -2.0", [](PayloadWriter& w) { w.write_f64(-2.0); }, {0, 0, 0, 0, 0, 0, 0x00, 0xc0}},
        {"string abc", [](PayloadWriter& w) { w.write_str("abc"); }, {0x03, 0x61, 0x62, 0x63}},
        {"bool true", [](PayloadWriter& w) { w.write_bool(true); }, {0x01}},
        {"u32 le", [](PayloadWriter& w) { w.write_u32_le(0x01020304); }, {0x04, 0x03, 0x02, 0x01}},
    };
    for (const LayoutCase& c : cases) EXPECT_EQ(written(c.write), c.bytes) << c.what;
}

struct VarintCase {
    const char* what;
    unsigned bits;
    Bytes input;
    std::optional<std::uint64_t> value;  // expected value, or none for a failure
    // Compared only where value is empty, so cases that succeed leave the default.
    PayloadErrorKind failure = PayloadErrorKind::Custom;
};

std::optional<std::uint64_t> read_width(PayloadReader& reader, unsigned bits) {
    std::uint64_t value = 0;
    switch (bits) {
        case 16: value = reader.read_u16(); break;
        case 32: value = reader.read_u32(); break;
        default: value = reader.read_u64(); break;
    }
    // A failed read still returns a number, so without this check a failure would pass for a real
    // value.
    if (!reader.ok()) return std::nullopt;
    return value;
}

TEST(PayloadCodec, VarintsHonourTheWidthLimits) {
    const auto end = PayloadErrorKind::UnexpectedEnd;
    const auto overlong = PayloadErrorKind::OverlongVarint;
    // The width leaves the last byte only a few bits. At 32 bits four bytes carry 28, so the fifth
    // may be at most 0x0f; at 64 bits nine carry 63 and the tenth may be at most 0x01; at 16 bits
    // two carry 14 and the third may be at most 0x03. Zero groups as padding are accepted within
    // that length, so 0x80 0x00 reads as 0.
    const std::vector<VarintCase> cases = {
        {"u32 max", 32, {0xff, 0xff, 0xff, 0xff, 0x0f}, 4294967295u},
        {"u32 fifth byte above 15", 32, {0xff, 0xff, 0xff, 0xff, 0x10}, std::nullopt, overlong},
        {"u32 six bytes", 32, {0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, std::nullopt, overlong},
        {"longer form of 0 within the limit", 32, {0x80, 0x00}, 0},
        {"longest form of 1 within the limit", 32, {0x81, 0x80, 0x80, 0x80, 0x00}, 1},
        {"empty input", 32, {}, std::nullopt, end},
        {"ends inside", 32, {0x80, 0x80}, std::nullopt, end},
        {"u64 max", 64, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}, UINT64_MAX},
        {"u64 tenth byte 2", 64, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02}, std::nullopt, overlong},
        {"u16 max", 16, {0xff, 0xff, 0x03}, 65535},
        {"u16 third byte 4", 16, {0xff, 0xff, 0x04}, std::nullopt, overlong},
        {"127, one byte", 32, {0x7f}, 127},
        {"128, two bytes", 32, {0x80, 0x01}, 128},
        {"16383, two bytes", 16, {0xff, 0x7f}, 16383},
        {"16384, three bytes", 64, {0x80, 0x80, 0x01}, 16384},
        {"longer form of 127 in two bytes", 16, {0xff, 0x00}, 127},
        {"two bytes, the second cut off", 64, {0x81}, std::nullopt, end},
        {"three bytes, the third cut off", 32, {0x80, 0x80}, std::nullopt, end},
    };
    for (const VarintCase& c : cases) {
        PayloadReader reader(c.input);
        const std::optional<std::uint64_t> value = read_width(reader, c.bits);
        EXPECT_EQ(value, c.value) << c.what;
        if (!c.value) {
            // Ends the test when no error is held, since the next line dereferences the optional.
            ASSERT_TRUE(reader.error().has_value()) << c.what;
            EXPECT_EQ(reader.error()->kind, c.failure) << c.what;
        }
    }
}

// A varint as the format defines it: seven bits per byte, low group first, at most
// max_varint_bytes(bits) bytes, the last of which carries only the bits the width has left.
struct DefinedVarint {
    std::optional<std::uint64_t> value;  // none for a failure
    // Bytes taken by a successful read, the ending byte included; 0 on failure.
    std::size_t length = 0;
    PayloadErrorKind failure = PayloadErrorKind::Custom;
};

// A plain byte-by-byte decoder that serves as the yardstick for PayloadReader. It does not call
// the reader, so the two can disagree.
DefinedVarint varint_by_definition(ByteView input, unsigned bits) {
    const std::size_t limit = max_varint_bytes(bits);
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < limit; ++i) {
        // Must come before the byte is touched, as input may be empty or cut off anywhere.
        if (i == input.size()) return {std::nullopt, 0, PayloadErrorKind::UnexpectedEnd};
        const std::uint64_t group = input[i] & 0x7Fu;
        // The whole byte is shifted, continuation bit included. At 16 bits the third byte is
        // shifted by 16 - 14 = 2: 0x03 gives 0 and passes, 0x04 gives 1 and fails, and so does
        // 0x80, which would ask for a fourth byte.
        if (i + 1 == limit && input[i] >> (bits - 7 * i) != 0)
            return {std::nullopt, 0, PayloadErrorKind::OverlongVarint};
        // The shift reaches at most 63, at the tenth byte, so it stays defined for a 64-bit value.
        value |= group << (7 * i);
        if ((input[i] & 0x80) == 0) return {value, i + 1};
    }
    return {std::nullopt, 0, PayloadErrorKind::OverlongVarint};
}

TEST(PayloadCodec, VarintsOfEveryLengthReadAsDefined) {
    // Values about the one- and two-byte bounds, in their shortest form and in longer
    // ones, cut off at every byte, alone or followed by more input.
    const std::uint64_t values[] = {0,          1,
                                    127,        128,
                                    129,        300,
                                    16383,      16384,
                                    16385,      (1u << 21) - 1,
                                    1u << 21,   65535,
                                    65536,      UINT32_MAX,
                                    1ull << 32, UINT64_MAX >> 1,
                                    UINT64_MAX};
    std::vector<Bytes> forms;
    for (const std::uint64_t value : values) {
        // put_varint writes through a raw pointer and returns the length, so the buffer is sized
        // for the longest 64-bit form and then trimmed.
        Bytes shortest(max_varint_bytes(64));
        shortest.resize(detail::put_varint(shortest.data(), value));
        forms.push_back(shortest);
        // Padding adds zero groups without changing the value: 127 goes from 7f to ff 00 and then
        // to ff 80 00. Padded forms of UINT64_MAX pass ten bytes and must be refused even at 64
        // bits.
        for (std::size_t padding = 1; padding <= 2; ++padding) {
            Bytes longer = shortest;
            // Without the continuation bit the old last byte would still end the varint and leave
            // the padding unread.
            longer.back() |= 0x80;
            for (std::size_t k = 1; k < padding; ++k) longer.push_back(0x80);
            longer.push_back(0x00);
            forms.push_back(longer);
        }
    }
    std::size_t compared = 0;
    for (const Bytes& form : forms) {
        for (std::size_t cut = 0; cut <= form.size(); ++cut) {
            // After a cut, 0x01 ends the open varint with another value and 0x80 keeps it open: ac
            // 02 cut to ac and followed by 01 reads as 44 + 128 = 172. After a whole form the
            // extra byte must stay unread, which the position check shows.
            for (const std::optional<std::uint8_t> after :
                 {std::optional<std::uint8_t>(), std::optional<std::uint8_t>(0x01),
                  std::optional<std::uint8_t>(0x80)}) {
                Bytes input(form.begin(), form.begin() + static_cast<std::ptrdiff_t>(cut));
                if (after) input.push_back(*after);
                for (const unsigned bits : {16u, 32u, 64u}) {
                    const DefinedVarint expected = varint_by_definition(input, bits);
                    PayloadReader reader(input);
                    const std::optional<std::uint64_t> value = read_width(reader, bits);
                    const std::string what = fmt::format("{:02x} at {} bits", fmt::join(input, " "), bits);
                    // Fatal, because the branches below rely on it: once both sides are empty, the
                    // reader has failed and error() holds a value.
                    ASSERT_EQ(value, expected.value) << what;
                    if (value) {
                        EXPECT_EQ(reader.position(), expected.length) << what;
                    } else {
                        EXPECT_EQ(reader.error()->kind, expected.failure) << what;
                    }
                    ++compared;
                }
            }
        }
    }
    // Guards against loops that silently do nothing. The 17 values in three forms each have 279
    // cuts in all; times three followers and three widths, that makes 2511 comparisons.
    EXPECT_GT(compared, 1000u);
}

TEST(PayloadCodec, U128VarintLimit) {
    // Eighteen bytes carry 126 bits, which leaves two for the nineteenth: 0x03 fills them and
    // gives the largest u128, while 0x04 needs a 129th bit.
    Bytes max(18, 0xff);
    max.push_back(0x03);
    PayloadReader ok(max);
    EXPECT_TRUE(ok.read_u128() == ~static_cast<u128>(0));
    EXPECT_TRUE(ok.ok());

    Bytes over(18, 0xff);
    over.push_back(0x04);
    PayloadReader bad(over);
    bad.read_u128();
    ASSERT_TRUE(bad.error());
    EXPECT_EQ(bad.error()->kind, PayloadErrorKind::OverlongVarint);
}

TEST(PayloadCodec, ZigzagRoundTripsAtEveryWidth) {
    PayloadWriter writer;
    writer.write_zigzag(std::numeric_limits<std::int16_t>::min(), 16);
    writer.write_zigzag(std::numeric_limits<std::int32_t>::max(), 32);
    writer.write_zigzag(std::numeric_limits<std::int64_t>::min(), 64);
    // For a negative n zigzag gives -2n - 1, here 2^101 - 1, which does not fit in 64 bits.
    writer.write_zigzag128(-(static_cast<i128>(1) << 100));
    PayloadReader reader(writer.bytes());
    EXPECT_EQ(reader.read_i16(), std::numeric_limits<std::int16_t>::min());
    EXPECT_EQ(reader.read_i32(), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(reader.read_i64(), std::numeric_limits<std::int64_t>::min());
    EXPECT_TRUE(reader.read_i128() == -(static_cast<i128>(1) << 100));
    EXPECT_TRUE(reader.ok());
    // Nothing left over shows that the four reads together took just the bytes that were written.
    EXPECT_EQ(reader.remaining(), 0u);
}

struct FailureCase {
    const char* what;
    Bytes input;
    std::function<void(PayloadReader&)> read;
    // Compared as text, so the wording itself is held fixed, not just the error kind.
    const char* text;
};

TEST(PayloadCodec, ReaderFailuresCarryTheirTexts) {
    // Length 5 has only three bytes behind it, and ff ff ff ff 0f announces 4294967295 bytes with
    // none. In c3 28 the lead byte lacks its continuation byte, and ed a0 80 would be the
    // surrogate U+D800, which UTF-8 excludes. A char is stored like a string and must hold exactly
    // one character, so two and none both fail. Variant indexes start at 0, so 3 is the first one
    // out of range for three variants.
    const std::vector<FailureCase> cases = {
        {"bool 2", {0x02}, [](PayloadReader& r) { r.read_bool(); }, "Found a bool that wasn't 0 or 1"},
        {"option tag 2",
         {0x02},
         [](PayloadReader& r) { r.read_option_tag(); },
         "Found an Option discriminant that wasn't 0 or 1"},
        {"string shorter than its length",
         {0x05, 'a', 'b', 'c'},
         [](PayloadReader& r) { r.read_str_view(); },
         "Hit the end of buffer, expected more data"},
        {"string not utf-8",
         {0x02, 0xc3, 0x28},
         [](PayloadReader& r) { r.read_str_view(); },
         "Tried to parse invalid utf-8"},
        {"string with a surrogate",
         {0x03, 0xed, 0xa0, 0x80},
         [](PayloadReader& r) { r.read_str_view(); },
         "Tried to parse invalid utf-8"},
        {"char of two characters",
         {0x02, 'a', 'b'},
         [](PayloadReader& r) { r.read_char(); },
         "Found an invalid unicode char"},
        {"empty char", {0x00}, [](PayloadReader& r) { r.read_char(); }, "Found an invalid unicode char"},
        {"f32 of three bytes",
         {0x00, 0x00, 0x80},
         [](PayloadReader& r) { r.read_f32(); },
         "Hit the end of buffer, expected more data"},
        {"variant 3 of 3", {0x03}, [](PayloadReader& r) { r.read_variant_index(3); }, READER_CUSTOM_TEXT.data()},
        {"byte string past the end",
         {0xff, 0xff, 0xff, 0xff, 0x0f},
         [](PayloadReader& r) { r.read_bytes_view(); },
         "Hit the end of buffer, expected more data"},
    };
    for (const FailureCase& c : cases) {
        PayloadReader reader(c.input);
        c.read(reader);
        ASSERT_TRUE(reader.error().has_value()) << c.what;
        EXPECT_EQ(reader.error()->text(), c.text) << c.what;
    }
}

TEST(PayloadCodec, ReaderKeepsTheFirstFailureAndStopsConsuming) {
    // read_bool consumes 0x02 and refuses it. The later reads then return 0 instead of 5 and 6,
    // leave the position at 1 and do not overwrite InvalidBool, so a run of reads can be checked
    // once at its end.
    const Bytes input = {0x02, 0x05, 0x06};
    PayloadReader reader(input);
    reader.read_bool();
    EXPECT_EQ(reader.read_u32(), 0u);
    EXPECT_EQ(reader.read_u8(), 0u);
    ASSERT_TRUE(reader.error());
    EXPECT_EQ(reader.error()->kind, PayloadErrorKind::InvalidBool);
    EXPECT_EQ(reader.position(), 1u);
}

TEST(PayloadCodec, ReadsValidCharactersAndStrings) {
    PayloadWriter writer;
    writer.write_str("\xc3\xa9t\xc3\xa9");
    // Written as a string and read back as a char, since both share one layout: the length in
    // bytes, here 4, then the UTF-8.
    writer.write_str("\xf0\x9f\x98\x80");
    PayloadReader reader(writer.bytes());
    EXPECT_EQ(reader.read_string(), "\xc3\xa9t\xc3\xa9");
    EXPECT_EQ(reader.read_char(), U'\U0001F600');
    EXPECT_TRUE(reader.ok());
}

// Values of every size, written until the buffer has grown many times, read back as they
// were written, from a writer of either storage, from its copy and from the writer it was
// moved into; the moved-from writer is empty and writes on alone.
TEST(PayloadCodec, WritersOfEitherStorageKeepEveryByteAsTheyGrow) {
    // The content follows from i alone, so holds_fill can recompute it. For i = 45 it is the
    // varint 74925, four letters 't' (45 % 41 = 4) and the byte 45. Texts run from 0 to 40
    // letters, so the writes vary in size.
    const auto fill = [](PayloadWriter& w) {
        for (std::uint64_t i = 0; i < 3000; ++i) {
            w.write_varint(i * i * 37);
            w.write_str(std::string(i % 41, static_cast<char>('a' + i % 26)));
            w.write_u8(static_cast<std::uint8_t>(i));
        }
    };
    const auto holds_fill = [](ByteView bytes) {
        PayloadReader r(bytes);
        for (std::uint64_t i = 0; i < 3000; ++i) {
            // The || operators evaluate from left to right, which keeps the three reads in the
            // order of the writes.
            if (r.read_u64() != i * i * 37 || r.read_string() != std::string(i % 41, static_cast<char>('a' + i % 26)) ||
                r.read_u8() != static_cast<std::uint8_t>(i)) {
                return false;
            }
        }
        return r.ok() && r.remaining() == 0;
    };
    struct Case {
        const char* what;
        PayloadWriter::Storage storage;
        std::size_t capacity;
    };
    const Case cases[] = {
        {"owned", PayloadWriter::Storage::Owned, 0},
        {"owned, a little reserved", PayloadWriter::Storage::Owned, 5},
        {"scratch", PayloadWriter::Storage::Scratch, 0},
        {"scratch, a little reserved", PayloadWriter::Storage::Scratch, 5},
    };
    PayloadWriter reference;
    fill(reference);
    const Bytes expected = reference.bytes();
    // The default writer is proved by reading it back before its bytes become the yardstick for
    // the cases below.
    ASSERT_TRUE(holds_fill(expected));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PayloadWriter writer(c.storage, c.capacity);
        fill(writer);
        EXPECT_EQ(writer.size(), expected.size());
        EXPECT_TRUE(std::equal(writer.view().begin(), writer.view().end(), expected.begin(), expected.end()));
        EXPECT_EQ(writer.bytes(), expected);

        PayloadWriter copy = writer;
        copy.write_u8(0xAB);
        EXPECT_EQ(writer.bytes(), expected) << "the copy writes into a buffer of its own";
        EXPECT_EQ(copy.size(), expected.size() + 1);
        PayloadWriter moved = std::move(writer);
        EXPECT_EQ(writer.size(), 0u);
        writer.write_u8(7);
        EXPECT_EQ(writer.take(), Bytes{7});
        EXPECT_EQ(moved.bytes(), expected) << "the moved-from writer does not write into the moved one";

        // take() hands over the content and leaves the writer empty but usable, so the same object
        // is filled again.
        EXPECT_EQ(moved.take(), expected);
        EXPECT_EQ(moved.size(), 0u);
        fill(moved);
        // Two bytes behind the fill; the check below cuts them off with first(), because
        // holds_fill refuses leftovers.
        moved.write_u8(1);
        moved.write_u8(2);
        EXPECT_TRUE(holds_fill(moved.view().first(moved.size() - 2))) << "a taken writer writes on from its start";
        // The target still holds the first fill and 0xAB, so this assignment must replace old
        // content, not add to it.
        copy = moved;
        EXPECT_EQ(copy.bytes(), moved.bytes());
    }
}

TEST(PayloadCodec, ShortTextsReadAsTheirUtf8Says) {
    // Texts of 0 to 20 bytes: ASCII, with a two-byte character at each place, with a
    // stray continuation byte at each place (not UTF-8), with a lead byte cut off at the
    // end (not UTF-8), and cut short of their length. Each is read alone and followed by
    // another byte.
    std::vector<Bytes> texts;
    // Lengths stay below 128, so the length in front of a text is a single byte; the input built
    // below and the position check depend on that.
    for (std::size_t length = 0; length <= 20; ++length) {
        Bytes ascii(length);
        for (std::size_t k = 0; k < length; ++k) ascii[k] = static_cast<std::uint8_t>('a' + k);
        texts.push_back(ascii);
        for (std::size_t at = 0; at < length; ++at) {
            Bytes stray = ascii;
            // 0x80 is valid only after a lead byte, and here an ASCII letter or nothing comes
            // before it.
            stray[at] = 0x80;
            texts.push_back(stray);
            if (at + 1 < length) {
                Bytes accented = ascii;
                accented[at] = 0xc3;
                accented[at + 1] = 0xa9;
                texts.push_back(accented);
            }
        }
        if (length > 0) {
            Bytes cut_lead = ascii;
            cut_lead.back() = 0xc3;
            texts.push_back(cut_lead);
        }
    }
    for (const Bytes& text : texts) {
        const std::string_view bytes(reinterpret_cast<const char*>(text.data()), text.size());
        // The verdict comes from the validator, not from how the text was built, so the reader
        // must agree with it on each text.
        const bool valid = quillon::is_valid_utf8(bytes);
        for (const bool followed : {false, true}) {
            Bytes input{static_cast<std::uint8_t>(text.size())};
            input.insert(input.end(), text.begin(), text.end());
            if (followed) input.push_back('z');
            const std::string what = fmt::format("{:02x}", fmt::join(input, " "));
            PayloadReader reader(input);
            const std::string_view read = reader.read_str_view();
            if (valid) {
                ASSERT_TRUE(reader.ok()) << what;
                EXPECT_EQ(read, bytes) << what;
                EXPECT_EQ(reader.position(), 1 + text.size()) << what;
            } else {
                ASSERT_FALSE(reader.ok()) << what;
                EXPECT_EQ(reader.error()->text(), INVALID_UTF8_TEXT) << what;
            }
            // An empty text has no byte to lose: its input is the length 0 alone.
            if (text.empty()) continue;
            // The text lies at indexes 1 to size, so erasing from index size drops its last byte
            // and also the 'z', if there is one: 03 61 62 63 7a becomes 03 61 62.
            input.erase(input.begin() + static_cast<std::ptrdiff_t>(text.size()), input.end());  // one byte short
            PayloadReader cut(input);
            cut.read_str_view();
            ASSERT_FALSE(cut.ok()) << what << " cut short";
            // Holds for the invalid texts too: missing bytes are reported before the UTF-8 is
            // judged.
            EXPECT_EQ(cut.error()->text(), END_OF_INPUT_TEXT) << what << " cut short";
        }
    }
}

TEST(PayloadCodec, TrailingBytesText) {
    // Zero gives no text at all, as nothing is wrong then; the plural stays fixed even for 1.
    EXPECT_EQ(trailing_bytes_error(0), std::nullopt);
    EXPECT_EQ(trailing_bytes_error(1), "1 trailing bytes");
    EXPECT_EQ(trailing_bytes_error(17), "17 trailing bytes");
}

TEST(PayloadCodec, ReservationNeverExceedsWhatTheInputCanHold) {
    const Bytes four(4, 0x01);
    const PayloadReader small(four);
    // With four bytes left, a count of 1,000,000 gets no reservation at all, not a smaller one,
    // while a count of 4 just fits.
    EXPECT_EQ(small.reservation_for(1'000'000, 4), 0u) << "fewer bytes than the count: no reservation";
    EXPECT_EQ(small.reservation_for(4, 4), 4u);

    const Bytes large(4 << 20, 0x00);
    const PayloadReader big(large);
    // The bytes left allow this count, but 4194304 elements of 8 bytes would take 32 MiB. The cap
    // is in bytes, so it is divided by the element size; at 1 MiB that leaves 131072 elements. A
    // count of 10 stays below it and is kept.
    EXPECT_EQ(big.reservation_for(4 << 20, 8), MAX_COLLECTION_RESERVATION_BYTES / 8) << "1 MiB of elements at most";
    EXPECT_EQ(big.reservation_for(10, 8), 10u);
}

}  // namespace
}  // namespace quillon_save
