/*
 * Pins the byte format that encode_payload writes and decode_payload reads: exact bytes for small
 * values, a round trip of a record that mixes many kinds of field, and the errors for input that
 * is short, too long or out of range. The record types list their members in save_fields, and the
 * order there is the order of the bytes. Two of the types get a Serde specialization, which has to
 * come before the tests that use it. The last test covers the separate path for records made of
 * floats only.
 */
#include "quillon_save/serde.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

namespace quillon_save {
namespace {

struct Pair {
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    static constexpr auto save_fields() { return std::tuple{&Pair::a, &Pair::b}; }
    friend bool operator==(const Pair&, const Pair&) = default;
};

// Takes no bytes at all, which makes it the edge case for trailing input and for list counts.
struct Empty {
    static constexpr auto save_fields() { return std::tuple{}; }
    friend bool operator==(const Empty&, const Empty&) = default;
};

enum class Colour : std::uint8_t { Red, Green, Blue };

struct Shape {
    struct Circle {
        float radius = 0;
        static constexpr auto save_fields() { return std::tuple{&Circle::radius}; }
        friend bool operator==(const Circle&, const Circle&) = default;
    };
    struct Box {
        float width = 0;
        float height = 0;
        static constexpr auto save_fields() { return std::tuple{&Box::width, &Box::height}; }
        friend bool operator==(const Box&, const Box&) = default;
    };
    std::string label;
    Colour colour = Colour::Red;
    std::variant<std::monostate, Circle, Box> form;
    std::optional<std::int32_t> layer;
    std::vector<std::string> tags;
    std::map<std::string, std::uint64_t> counters;
    std::set<std::int16_t> marks;
    std::array<std::uint8_t, 3> rgb{};
    std::pair<bool, char32_t> flag_and_glyph{};
    static constexpr auto save_fields() {
        return std::tuple{&Shape::label,    &Shape::colour, &Shape::form, &Shape::layer,         &Shape::tags,
                          &Shape::counters, &Shape::marks,  &Shape::rgb,  &Shape::flag_and_glyph};
    }
    friend bool operator==(const Shape&, const Shape&) = default;
};

// A float between two doubles usually leaves padding in the struct, while the saved form is 8 + 4
// + 8 = 20 bytes, so copying the object whole would not give the right bytes.
struct Mixed {
    double x = 0;
    float y = 0;
    double z = 0;
    static constexpr auto save_fields() { return std::tuple{&Mixed::x, &Mixed::y, &Mixed::z}; }
};

// A record of floats whose Serde is written by hand: not read as a record of floats.
struct Packed {
    float value = 0;
    static constexpr auto save_fields() { return std::tuple{&Packed::value}; }
};

}  // namespace

// A specialization has to stand in the namespace of its template, hence the break in the anonymous
// namespace.
template <>
struct Serde<Packed> {
    // Writes a varint in place of the four bytes of the float, so treating this type as raw floats
    // would change its format.
    static void write(PayloadWriter& w, const Packed& v) { w.write_varint(static_cast<std::uint64_t>(v.value)); }
    static void read(PayloadReader& r, Packed& v) { v.value = static_cast<float>(r.read_u32()); }
};

// The 3 is the number of enumerators: indices 0 to 2 are read and 3 is refused, so it has to grow
// with the enum.
template <>
struct Serde<Colour> : EnumSerde<Colour, 3> {};

namespace {

TEST(Serde, ValuesHaveTheDocumentedBytes) {
    EXPECT_EQ(encode_payload(std::optional<std::uint32_t>{}).value(), Bytes{0x00});
    // A leading 1 marks a value that is present, and the value follows it.
    EXPECT_EQ(encode_payload(std::optional<std::uint32_t>{5}).value(), (Bytes{0x01, 0x05}));
    EXPECT_EQ(encode_payload(Colour::Blue).value(), Bytes{0x02});
    EXPECT_EQ(encode_payload(std::string("abc")).value(), (Bytes{0x03, 'a', 'b', 'c'}));
    EXPECT_EQ(encode_payload(Empty{}).value(), Bytes{});
    // 300 takes two bytes: its low seven bits, 0x2c, with the continuation bit set give 0xac, and
    // 300 >> 7 = 2 follows.
    EXPECT_EQ(encode_payload(Pair{1, 300}).value(), (Bytes{0x01, 0xac, 0x02}));
    // Signed values are zigzag coded, so that small negative ones stay short: after the count 4,
    // the values 0, -1, 1, -2 become 0, 1, 2, 3.
    EXPECT_EQ(encode_payload(std::vector<std::int32_t>{0, -1, 1, -2}).value(), (Bytes{0x04, 0x00, 0x01, 0x02, 0x03}));
    EXPECT_EQ(encode_payload(std::vector<std::uint8_t>{7, 8}).value(), (Bytes{0x02, 0x07, 0x08}));
    // An array has a fixed size and so no count in front. 128 is the smallest value that needs two
    // bytes.
    EXPECT_EQ(encode_payload(std::array<std::uint16_t, 2>{1, 128}).value(), (Bytes{0x01, 0x80, 0x01}));
    // The map iterates in key order, so key 1 is written before key 2 whatever the order in the
    // initializer.
    EXPECT_EQ(encode_payload(std::map<std::uint8_t, bool>{{2, true}, {1, false}}).value(),
              (Bytes{0x02, 0x01, 0x00, 0x02, 0x01}));
    // The index of the alternative comes first, then 2.0f (0x40000000) with its lowest byte first.
    EXPECT_EQ(encode_payload(std::variant<std::monostate, float>{2.0f}).value(), (Bytes{0x01, 0x00, 0x00, 0x00, 0x40}));
    // A character is written like a string of its UTF-8 bytes: the length 2, then the two bytes.
    EXPECT_EQ(encode_payload(U'\u00e9').value(), (Bytes{0x02, 0xc3, 0xa9}));
}

TEST(Serde, RecordsRoundTrip) {
    // Each field gets a value other than its default, so one that is skipped in writing or reading
    // makes the comparison fail.
    Shape shape;
    shape.label = "h\xc3\xa9llo";
    shape.colour = Colour::Green;
    shape.form = Shape::Box{2.5f, -1.0f};
    shape.layer = -7;
    shape.tags = {"a", "", "long tag"};
    shape.counters = {{"x", 1}, {"y", UINT64_MAX}};
    shape.marks = {-3, 0, 400};
    shape.rgb = {1, 2, 255};
    shape.flag_and_glyph = {true, U'\U0001F600'};
    const Bytes bytes = encode_payload(shape).value();
    EXPECT_EQ(decode_payload<Shape>(bytes).value(), shape);
}

TEST(Serde, DecodeRequiresTheWholeInput) {
    // The two varints of a Pair use two of the three bytes; the third is an error here, while
    // decode_payload_prefix below hands it back.
    EXPECT_EQ(decode_payload<Pair>(Bytes{0x01, 0x02, 0x03}).error(), "1 trailing bytes");
    EXPECT_EQ(decode_payload<Pair>(Bytes{0x01}).error(), "Hit the end of buffer, expected more data");
    EXPECT_EQ(decode_payload<Empty>(Bytes{}).value(), Empty{});
    EXPECT_EQ(decode_payload<Empty>(Bytes{0x00, 0x00}).error(), "2 trailing bytes");

    auto prefix = decode_payload_prefix<Pair>(Bytes{0x01, 0x02, 0x03});
    ASSERT_TRUE(prefix);
    EXPECT_EQ(prefix->first, (Pair{1, 2}));
    EXPECT_EQ(prefix->second.size(), 1u);
}

TEST(Serde, EnumerationsRefuseUnknownIndices) {
    EXPECT_EQ(decode_payload<Colour>(Bytes{0x03}).error(), READER_CUSTOM_TEXT);
    EXPECT_EQ((decode_payload<std::variant<std::monostate, float>>(Bytes{0x02}).error()), READER_CUSTOM_TEXT);
}

TEST(Serde, ListCountBeyondTheInputFailsAtTheEnd) {
    // A count of 1,000,000 followed by four one-byte elements: the fifth read hits the end.
    PayloadWriter writer;
    writer.write_len(1'000'000);
    for (int i = 0; i < 4; ++i) writer.write_varint(static_cast<std::uint64_t>(i));
    EXPECT_EQ(decode_payload<std::vector<std::uint32_t>>(writer.bytes()).error(),
              "Hit the end of buffer, expected more data");
    // Read as a map, the same four values make two pairs, and the third key hits the end.
    EXPECT_EQ((decode_payload<std::map<std::uint32_t, std::uint32_t>>(writer.bytes()).error()),
              "Hit the end of buffer, expected more data");
    EXPECT_EQ(decode_payload<std::vector<std::uint8_t>>(writer.bytes()).error(),
              "Hit the end of buffer, expected more data");
}

TEST(Serde, ElementsWithoutBytesCannotBeClaimedWithoutBound) {
    // Empty records take no input, so the count alone decides the work: a small count is
    // read, an enormous one is refused instead of looping.
    PayloadWriter small;
    small.write_len(3);
    EXPECT_EQ(decode_payload<std::vector<Empty>>(small.bytes()).value().size(), 3u);

    PayloadWriter huge;
    huge.write_len(UINT64_MAX);
    EXPECT_EQ(decode_payload<std::vector<Empty>>(huge.bytes()).error(), READER_CUSTOM_TEXT);
}

TEST(Serde, MapsKeepTheLaterOfRepeatedKeys) {
    // Count 2, then the pairs (1, 10) and (1, 11): the repeated key is no error.
    const Bytes bytes = {0x02, 0x01, 0x0a, 0x01, 0x0b};
    const auto map = decode_payload<std::map<std::uint32_t, std::uint32_t>>(bytes).value();
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.at(1), 11u);
}

TEST(Serde, CharactersOutsideUnicodeCannotBeWritten) {
    // 0xD800 is the first surrogate and 0x110000 is one past the last code point, so neither has a
    // UTF-8 form.
    EXPECT_EQ(encode_payload(static_cast<char32_t>(0xD800)).error(), WRITER_CUSTOM_TEXT);
    EXPECT_EQ(encode_payload(static_cast<char32_t>(0x110000)).error(), WRITER_CUSTOM_TEXT);
}

// Records of floats only are written and read straight as their bytes, bit for bit as
// the writer writes and the reader reads them (signed zeros, infinities, NaN payloads, subnormals), and refuse any other size.
TEST(Serde, RecordsOfFloatsReadStraightFromTheirBytes) {
    static_assert(float_record_size<Shape::Box>() == 8);
    static_assert(float_record_size<Mixed>() == 20);
    // Zero means that a type is not a record of floats: Pair holds integers, Empty has no field,
    // Shape mixes kinds, and a bare float is no record.
    static_assert(float_record_size<Pair>() == 0 && float_record_size<Empty>() == 0);
    static_assert(float_record_size<Shape>() == 0 && float_record_size<float>() == 0);
    static_assert(float_record_size<Packed>() == 0, "a Serde of its own decides");

    // Compares bit patterns, because with == a NaN differs from itself and -0.0 equals 0.0, which
    // would hide a lost sign.
    const auto bits_of = [](const Mixed& m) {
        return std::tuple{std::bit_cast<std::uint64_t>(m.x), std::bit_cast<std::uint32_t>(m.y),
                          std::bit_cast<std::uint64_t>(m.z)};
    };
    const std::vector<Mixed> cases = {
        {0.0, -0.0f, -0.0},
        {1.5, 3.25f, -7e300},
        {std::numeric_limits<double>::infinity(), -std::numeric_limits<float>::infinity(), 1e-310},
        {std::bit_cast<double>(std::uint64_t{0x7FF0'0000'0000'0123}), std::bit_cast<float>(0xFFC0'1234u),
         std::numeric_limits<double>::denorm_min()},
    };
    for (const Mixed& value : cases) {
        const Bytes bytes = encode_payload(value).value();
        ASSERT_EQ(bytes.size(), 20u);
        PayloadWriter written;
        write_float_record(written, value);
        EXPECT_EQ(written.bytes(), bytes) << "written as the record's Serde writes it";
        Mixed read;
        ASSERT_TRUE(read_float_record(bytes, read));
        EXPECT_EQ(bits_of(read), bits_of(decode_payload<Mixed>(bytes).value()));
        EXPECT_EQ(bits_of(read), bits_of(value));
    }
    const Bytes box = encode_payload(Shape::Box{2, 3}).value();
    Shape::Box untouched{9, 9};
    // The sizes miss the 8 bytes of a Box in different ways: nothing, one byte short and one byte
    // over.
    for (const std::size_t size : {std::size_t{0}, std::size_t{7}, std::size_t{9}}) {
        Bytes other = box;
        other.resize(size, 0);
        EXPECT_FALSE(read_float_record(other, untouched)) << size << " bytes";
    }
    // A refused read leaves its target alone, so the nines survive all three attempts.
    EXPECT_EQ(untouched, (Shape::Box{9, 9}));
}

}  // namespace
}  // namespace quillon_save
