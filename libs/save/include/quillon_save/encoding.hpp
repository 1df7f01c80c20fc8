#pragma once
// The compact binary form of everything inside a save file: codec payloads, and the
// header and body of the container. A value is the bare bytes of its parts, with no
// field names, no type tags, no padding and no framing:
//
//   bool, u8, i8           one byte (0 or 1 for bool; i8 as two's complement)
//   u16 .. u128, lengths   unsigned LEB128 varint, shortest form written
//   i16 .. i128            zigzag-mapped, then the unsigned varint of the same width
//   f32, f64               IEEE 754, little-endian
//   string, byte string    length as a u64 varint, then the bytes
//   optional               0, or 1 followed by the value
//   list, set, map         count as a u64 varint, then the elements (entries)
//   enumeration            variant index as a u32 varint, then the variant's content
//
// `Writer` appends primitives to a growable buffer. `Reader` takes them from a byte view
// and keeps the first failure it meets ("sticky"): after a failure every further read
// returns a zero value without consuming input, so a hand-written decoder may read a whole
// record and check `ok()` once before it uses what it read.

#include "quillon_base/bytes.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_save {

using quillon::Bytes;
/// A view of bytes owned elsewhere.
using ByteView = std::span<const std::uint8_t>;
/// Unsigned and signed 128-bit integers.
using u128 = unsigned __int128;
using i128 = __int128;

/// What went wrong while reading a payload.
enum class PayloadErrorKind : std::uint8_t {
    /// The input ended inside a value.
    UnexpectedEnd,
    /// A varint did not end within the bytes its width allows, or set bits beyond it.
    OverlongVarint,
    /// A bool byte other than 0 or 1.
    InvalidBool,
    /// A character that is not exactly one valid Unicode scalar value.
    InvalidChar,
    /// String bytes that are not UTF-8.
    InvalidUtf8,
    /// An optional tag other than 0 or 1.
    InvalidOption,
    /// An enumeration index without a variant, or a value its own reader rejected.
    Custom,
    /// Bytes were left after the value (`decode_payload` only).
    TrailingBytes,
};

/// A failure of the payload reader or writer; its text is the whole message.
struct PayloadError {
    PayloadErrorKind kind = PayloadErrorKind::Custom;
    /// The number of bytes left over, for `TrailingBytes`.
    std::uint64_t trailing = 0;

    /// The failure's text, such as "Hit the end of buffer, expected more data".
    std::string text() const;

    friend bool operator==(const PayloadError&, const PayloadError&) = default;
};

/// The reader's texts, word for word.
inline constexpr std::string_view END_OF_INPUT_TEXT = "Hit the end of buffer, expected more data";
inline constexpr std::string_view OVERLONG_VARINT_TEXT = "Found a varint longer than its type allows";
inline constexpr std::string_view INVALID_BOOL_TEXT = "Found a bool that wasn't 0 or 1";
inline constexpr std::string_view INVALID_CHAR_TEXT = "Found an invalid unicode char";
inline constexpr std::string_view INVALID_UTF8_TEXT = "Tried to parse invalid utf-8";
inline constexpr std::string_view INVALID_OPTION_TEXT = "Found an Option discriminant that wasn't 0 or 1";
/// The reader's generic failure: an enumeration index without a variant, or a value
/// rejected by its own reader (such as an entity reference to an unknown id).
inline constexpr std::string_view READER_CUSTOM_TEXT = "Found a value that its type does not accept";
/// The writer's generic failure: a value whose own writer refused to write it (such as
/// an entity reference to an entity without a save identity).
inline constexpr std::string_view WRITER_CUSTOM_TEXT = "A value could not be written in the save format";

/// No value for 0; otherwise "{} trailing bytes" with the count (there is no singular
/// form). Hand-written decoders call it after reading their payload.
std::optional<std::string> trailing_bytes_error(std::uint64_t count);

/// The most bytes an unsigned varint of `bits` width may take (3, 5, 10 or 19).
constexpr std::size_t max_varint_bytes(unsigned bits) { return (bits + 6) / 7; }

/// Appends values in the compact form to a growable buffer. Never looks back, never pads.
class Writer {
public:
    Writer() = default;
    /// A writer whose buffer has room for `capacity` bytes before it grows.
    explicit Writer(std::size_t capacity) { bytes_.reserve(capacity); }

    /// One raw byte.
    void write_u8(std::uint8_t value) { bytes_.push_back(value); }
    /// One byte, two's complement.
    void write_i8(std::int8_t value) { bytes_.push_back(static_cast<std::uint8_t>(value)); }
    /// One byte, 0 or 1.
    void write_bool(bool value) { bytes_.push_back(value ? 1 : 0); }
    /// An unsigned varint of any width up to 64 bits, shortest form.
    void write_varint(std::uint64_t value);
    /// An unsigned 128-bit varint, shortest form.
    void write_varint128(u128 value);
    /// A signed integer of up to 64 bits, zigzag-mapped at its width `bits`.
    void write_zigzag(std::int64_t value, unsigned bits);
    /// A signed 128-bit integer, zigzag-mapped.
    void write_zigzag128(i128 value);
    /// IEEE 754 binary32, little-endian.
    void write_f32(float value);
    /// IEEE 754 binary64, little-endian.
    void write_f64(double value);
    /// A length or count (u64 varint).
    void write_len(std::uint64_t length) { write_varint(length); }
    /// A string: byte length, then the bytes as they are.
    void write_str(std::string_view text);
    /// A byte string: length, then the bytes.
    void write_bytes(ByteView bytes);
    /// Bytes without a length (fixed-size arrays, pre-encoded parts).
    void write_raw(ByteView bytes);
    /// 4 bytes little-endian (the container's preamble fields).
    void write_u32_le(std::uint32_t value);
    /// 8 bytes little-endian.
    void write_u64_le(std::uint64_t value);

    /// Marks the output as failed: a value's own writer refused to write it. The bytes
    /// written so far stay, but `encode_payload` reports the writer's generic failure.
    void fail() { failed_ = true; }
    /// True once `fail` was called.
    bool failed() const { return failed_; }

    /// The bytes written so far.
    const Bytes& bytes() const { return bytes_; }
    /// The number of bytes written so far.
    std::size_t size() const { return bytes_.size(); }
    /// Takes the buffer out, leaving the writer empty.
    Bytes take() { return std::move(bytes_); }

private:
    Bytes bytes_;
    bool failed_ = false;
};

/// Reads values in the compact form from a view of bytes; keeps the first failure.
class Reader {
public:
    explicit Reader(ByteView input) : input_(input) {}

    /// True while no read has failed.
    bool ok() const { return !error_.has_value(); }
    /// The first failure, if any.
    const std::optional<PayloadError>& error() const { return error_; }
    /// Records a failure (only the first one is kept).
    void fail(PayloadErrorKind kind);
    /// Records the generic failure of a value that its own reader rejected.
    void fail_custom() { fail(PayloadErrorKind::Custom); }

    /// Bytes not yet read.
    std::size_t remaining() const { return input_.size() - position_; }
    /// The unread bytes.
    ByteView rest() const { return input_.subspan(position_); }
    /// Bytes read so far.
    std::size_t position() const { return position_; }

    /// One raw byte.
    std::uint8_t read_u8();
    /// One byte as two's complement.
    std::int8_t read_i8() { return static_cast<std::int8_t>(read_u8()); }
    /// A bool byte; other values than 0 and 1 fail with `InvalidBool`.
    bool read_bool();
    /// Unsigned varints of each width, with the width's byte limit.
    std::uint16_t read_u16() { return static_cast<std::uint16_t>(read_varint(16)); }
    std::uint32_t read_u32() { return static_cast<std::uint32_t>(read_varint(32)); }
    std::uint64_t read_u64() { return read_varint(64); }
    u128 read_u128();
    /// Signed zigzag integers of each width.
    std::int16_t read_i16() { return static_cast<std::int16_t>(unzigzag(read_varint(16))); }
    std::int32_t read_i32() { return static_cast<std::int32_t>(unzigzag(read_varint(32))); }
    std::int64_t read_i64() { return unzigzag(read_varint(64)); }
    i128 read_i128();
    /// IEEE 754 binary32 or binary64, little-endian.
    float read_f32();
    double read_f64();
    /// A length or count (u64 varint).
    std::uint64_t read_len() { return read_u64(); }
    /// A string; its bytes must be UTF-8 (`InvalidUtf8`). The view points into the input.
    std::string_view read_str_view();
    /// A string, copied.
    std::string read_string() { return std::string(read_str_view()); }
    /// A string that holds exactly one Unicode scalar value (`InvalidChar`).
    char32_t read_char();
    /// A byte string; the view points into the input.
    ByteView read_bytes_view();
    /// A byte string, copied.
    Bytes read_bytes();
    /// `count` bytes without a length prefix; the view points into the input.
    ByteView read_raw(std::size_t count);
    /// 4 or 8 bytes little-endian.
    std::uint32_t read_u32_le();
    std::uint64_t read_u64_le();
    /// The tag of an optional value: false for 0, true for 1, else `InvalidOption`.
    bool read_option_tag();
    /// An enumeration's variant index; an index of `variant_count` or more fails with the
    /// generic failure.
    std::uint32_t read_variant_index(std::uint32_t variant_count);

    /// How many elements of `element_size` bytes a collection of `count` elements may
    /// reserve before any element is read: none when fewer input bytes remain than the
    /// count, otherwise the count, at most as many as fit in 1 MiB.
    std::size_t reservation_for(std::uint64_t count, std::size_t element_size) const;
    /// Called after each element of a collection of `count` elements was read, with the
    /// number of input bytes that remained before the count: fails with the generic
    /// failure when elements that take no input are claimed beyond the 1 MiB element
    /// budget, so that a count alone can never keep a reader busy. Returns `ok()`.
    bool check_element(std::uint64_t index, std::uint64_t count, std::size_t remaining_at_start);

private:
    template <typename U>
    U read_unsigned(unsigned bits);
    std::uint64_t read_varint(unsigned bits);
    static std::int64_t unzigzag(std::uint64_t value) {
        return static_cast<std::int64_t>(value >> 1) ^ -static_cast<std::int64_t>(value & 1);
    }
    bool take(std::size_t count);

    ByteView input_;
    std::size_t position_ = 0;
    std::optional<PayloadError> error_;
};

/// The 1 MiB bound of the memory a collection reserves before its elements have arrived.
inline constexpr std::size_t MAX_COLLECTION_RESERVATION_BYTES = std::size_t{1} << 20;

}  // namespace quillon_save
