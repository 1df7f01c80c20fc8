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
// `PayloadWriter` appends primitives to a growable buffer. `PayloadReader` takes them from
// a byte view and keeps the first failure it meets ("sticky"): after a failure every
// further read returns a zero value without consuming input, so a hand-written decoder may
// read a whole record and check `ok()` once before it uses what it read.

#include "quillon_base/bytes.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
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

namespace detail {
/// Copies `count` bytes. Up to 16 bytes, the usual size of a payload, a name or a
/// record's varints, go as two overlapping words (or bytes) without a library call.
inline void copy_bytes(std::uint8_t* dst, const std::uint8_t* src, std::size_t count) {
    if (count > 16) {
        std::memcpy(dst, src, count);
    } else if (count >= 8) {
        std::memcpy(dst, src, 8);
        std::memcpy(dst + count - 8, src + count - 8, 8);
    } else if (count >= 4) {
        std::memcpy(dst, src, 4);
        std::memcpy(dst + count - 4, src + count - 4, 4);
    } else {
        for (std::size_t k = 0; k < count; ++k) dst[k] = src[k];
    }
}
/// The longest text that `short_text_is_ascii` checks.
inline constexpr std::size_t SHORT_TEXT = 16;
/// True when the `count` bytes at `bytes` (at most `SHORT_TEXT`) are ASCII: they are
/// looked at as two overlapping words (or, of fewer than 4, as the first, middle and last).
inline bool short_text_is_ascii(const std::uint8_t* bytes, std::size_t count) {
    std::uint64_t high_bits = 0;
    if (count >= 8) {
        std::uint64_t first = 0;
        std::uint64_t last = 0;
        std::memcpy(&first, bytes, 8);
        std::memcpy(&last, bytes + count - 8, 8);
        high_bits = first | last;
    } else if (count >= 4) {
        std::uint32_t first = 0;
        std::uint32_t last = 0;
        std::memcpy(&first, bytes, 4);
        std::memcpy(&last, bytes + count - 4, 4);
        high_bits = first | last;
    } else if (count > 0) {
        high_bits = bytes[0] | bytes[count / 2] | bytes[count - 1];
    }
    return (high_bits & 0x8080808080808080u) == 0;
}
/// Writes `value` as an unsigned varint, shortest form, at `out` (room for
/// `max_varint_bytes(64)` bytes); returns the number of bytes written. Always inlined: it
/// is on the path of every length and count written.
[[gnu::always_inline]] inline std::size_t put_varint(std::uint8_t* out, std::uint64_t value) {
    // Seven bits per byte, low group first, the high bit set on every byte but the last.
    // Up to three bytes, nearly every length, count and save id, go without a loop.
    if (value < 0x80) {
        out[0] = static_cast<std::uint8_t>(value);
        return 1;
    }
    if (value < 0x4000) {
        out[0] = static_cast<std::uint8_t>(value | 0x80);
        out[1] = static_cast<std::uint8_t>(value >> 7);
        return 2;
    }
    if (value < 0x200000) {
        out[0] = static_cast<std::uint8_t>(value | 0x80);
        out[1] = static_cast<std::uint8_t>((value >> 7) | 0x80);
        out[2] = static_cast<std::uint8_t>(value >> 14);
        return 3;
    }
    std::size_t length = 0;
    while (value >= 0x80) {
        out[length++] = static_cast<std::uint8_t>(value | 0x80);
        value >>= 7;
    }
    out[length++] = static_cast<std::uint8_t>(value);
    return length;
}
/// The number of bytes `put_varint` writes for `value`.
constexpr std::size_t varint_size(std::uint64_t value) {
    return 1 + static_cast<std::size_t>(63 - std::countl_zero(value | 1)) / 7;
}
}  // namespace detail

/// Appends values in the compact form to a growable buffer. Never looks back, never pads.
class PayloadWriter {
public:
    /// Where a writer keeps its bytes.
    enum class Storage : std::uint8_t {
        /// In a `Bytes`, which `take` hands over as it is; the buffer's new room is cleared
        /// as it grows.
        Owned,
        /// In a buffer whose new room is not cleared as it grows, for bytes read where they
        /// are written (`view`), such as the payloads of many entities: `bytes` and `take`
        /// copy them.
        Scratch,
    };

    PayloadWriter() = default;
    /// A writer whose buffer has room for `capacity` bytes before it grows.
    explicit PayloadWriter(std::size_t capacity) { reserve(capacity); }
    /// A writer that keeps its bytes in `storage`, with room for `capacity` bytes.
    PayloadWriter(Storage storage, std::size_t capacity) : storage_(storage) { reserve(capacity); }
    PayloadWriter(const PayloadWriter& other);
    PayloadWriter& operator=(const PayloadWriter& other);
    PayloadWriter(PayloadWriter&& other) noexcept;
    PayloadWriter& operator=(PayloadWriter&& other) noexcept;
    ~PayloadWriter() = default;

    /// One raw byte.
    void write_u8(std::uint8_t value) {
        *room(1) = value;
        next_ += 1;
    }
    /// One byte, two's complement.
    void write_i8(std::int8_t value) { write_u8(static_cast<std::uint8_t>(value)); }
    /// One byte, 0 or 1.
    void write_bool(bool value) { write_u8(value ? 1 : 0); }
    /// An unsigned varint of any width up to 64 bits, shortest form.
    void write_varint(std::uint64_t value) {
        std::uint8_t* out = room(max_varint_bytes(64));
        next_ = out + detail::put_varint(out, value);
    }
    /// An unsigned 128-bit varint, shortest form.
    void write_varint128(u128 value);
    /// A signed integer of up to 64 bits, zigzag-mapped at its width `bits`.
    void write_zigzag(std::int64_t value, unsigned bits) {
        // (n << 1) ^ (n >> (w - 1)), taken at the value's own width so that the result fits it.
        const std::uint64_t mask = bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
        const std::uint64_t shifted = static_cast<std::uint64_t>(value) << 1;
        const std::uint64_t sign = static_cast<std::uint64_t>(value >> 63);
        write_varint((shifted ^ sign) & mask);
    }
    /// A signed 128-bit integer, zigzag-mapped.
    void write_zigzag128(i128 value);
    /// IEEE 754 binary32, little-endian.
    void write_f32(float value) { write_u32_le(std::bit_cast<std::uint32_t>(value)); }
    /// IEEE 754 binary64, little-endian.
    void write_f64(double value) { write_u64_le(std::bit_cast<std::uint64_t>(value)); }
    /// A length or count (u64 varint).
    void write_len(std::uint64_t length) { write_varint(length); }
    /// A string: byte length, then the bytes as they are.
    void write_str(std::string_view text) {
        write_sized(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    }
    /// A byte string: length, then the bytes.
    void write_bytes(ByteView bytes) { write_sized(bytes.data(), bytes.size()); }
    /// Bytes without a length (fixed-size arrays, pre-encoded parts).
    void write_raw(ByteView bytes) { append(bytes.data(), bytes.size()); }
    /// 4 bytes little-endian (the container's preamble fields).
    void write_u32_le(std::uint32_t value) {
        std::uint8_t* out = room(4);
        for (int k = 0; k < 4; ++k) out[k] = static_cast<std::uint8_t>(value >> (8 * k));
        next_ = out + 4;
    }
    /// 8 bytes little-endian.
    void write_u64_le(std::uint64_t value) {
        std::uint8_t* out = room(8);
        for (int k = 0; k < 8; ++k) out[k] = static_cast<std::uint8_t>(value >> (8 * k));
        next_ = out + 8;
    }

    /// Marks the output as failed: a value's own writer refused to write it. The bytes
    /// written so far stay, but `encode_payload` reports the writer's generic failure.
    void fail() { failed_ = true; }
    /// True once `fail` was called.
    bool failed() const { return failed_; }

    /// The bytes written so far, where they are; valid until the next write.
    ByteView view() const { return ByteView(begin_, size()); }
    /// The bytes written so far. An `Owned` buffer is cut to them (writing on regrows it);
    /// a `Scratch` one is copied.
    const Bytes& bytes() const;
    /// The number of bytes written so far.
    std::size_t size() const { return static_cast<std::size_t>(next_ - begin_); }
    /// Takes the bytes out, leaving the writer empty: an `Owned` buffer as it is, without a
    /// copy; a `Scratch` one copied, its buffer kept for more.
    Bytes take();
    /// Room for `count` more bytes, for a caller that writes them itself and then counts
    /// what it wrote with `advance`; the room stays valid until the next write.
    std::uint8_t* room_for(std::size_t count) { return room(count); }
    /// Counts `count` bytes written into the room `room_for` gave as written.
    void advance(std::size_t count) { next_ += count; }
    /// Makes room for `capacity` bytes in all before the buffer moves.
    void reserve(std::size_t capacity);
    /// Empties the writer (and clears a failure), keeping its buffer.
    void clear() {
        next_ = begin_;
        failed_ = false;
    }

private:
    // Where the next `count` bytes go: room past the written bytes, grown when short.
    std::uint8_t* room(std::size_t count) {
        if (static_cast<std::size_t>(end_ - next_) < count) [[unlikely]]
            grow(count);
        return next_;
    }
    void grow(std::size_t count);
    void append(const std::uint8_t* data, std::size_t count) {
        std::uint8_t* out = room(count);
        detail::copy_bytes(out, data, count);
        next_ = out + count;
    }
    // A length and then that many bytes, in room made once.
    void write_sized(const std::uint8_t* data, std::size_t count) {
        std::uint8_t* out = room(max_varint_bytes(64) + count);
        out += detail::put_varint(out, count);
        detail::copy_bytes(out, data, count);
        next_ = out + count;
    }
    // Makes the buffer `capacity` bytes long in all, keeping the bytes written.
    void resize_buffer(std::size_t capacity);

    // The buffer of an `Owned` writer (its bytes are the room), or the copy `bytes` gives
    // of a `Scratch` one.
    mutable Bytes owned_;
    // The buffer of a `Scratch` writer.
    std::unique_ptr<std::uint8_t[]> scratch_;
    // The buffer: written bytes from `begin_` to `next_`, then room up to `end_`.
    std::uint8_t* begin_ = nullptr;
    std::uint8_t* next_ = nullptr;
    mutable std::uint8_t* end_ = nullptr;
    Storage storage_ = Storage::Owned;
    bool failed_ = false;
};

/// Reads values in the compact form from a view of bytes; keeps the first failure.
class PayloadReader {
public:
    explicit PayloadReader(ByteView input) : input_(input) {}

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
    std::uint8_t read_u8() {
        if (ok() && position_ < input_.size()) [[likely]]
            return input_[position_++];
        return read_u8_slow();
    }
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
    float read_f32() { return std::bit_cast<float>(read_u32_le()); }
    double read_f64() { return std::bit_cast<double>(read_u64_le()); }
    /// A length or count (u64 varint).
    std::uint64_t read_len() { return read_u64(); }
    /// A string; its bytes must be UTF-8 (`InvalidUtf8`). The view points into the input.
    std::string_view read_str_view() {
        // A short text of ASCII, as most are, is taken here: its length is one byte, and
        // its bytes are checked in two overlapping words.
        if (ok() && position_ < input_.size()) [[likely]] {
            const std::size_t length = input_[position_];
            const std::uint8_t* text = input_.data() + position_ + 1;
            if (length <= detail::SHORT_TEXT && length < input_.size() - position_ &&
                detail::short_text_is_ascii(text, length)) [[likely]] {
                position_ += 1 + length;
                return {reinterpret_cast<const char*>(text), length};
            }
        }
        return read_str_view_otherwise();
    }
    /// A string, copied.
    std::string read_string() { return std::string(read_str_view()); }
    /// A string that holds exactly one Unicode scalar value (`InvalidChar`).
    char32_t read_char();
    /// A byte string; the view points into the input.
    ByteView read_bytes_view() {
        const std::uint64_t length = read_len();
        if (!ok()) return {};
        if (length > remaining()) {
            fail(PayloadErrorKind::UnexpectedEnd);
            return {};
        }
        const ByteView view = input_.subspan(position_, static_cast<std::size_t>(length));
        position_ += static_cast<std::size_t>(length);
        return view;
    }
    /// A byte string, copied.
    Bytes read_bytes();
    /// `count` bytes without a length prefix; the view points into the input.
    ByteView read_raw(std::size_t count);
    /// 4 or 8 bytes little-endian.
    std::uint32_t read_u32_le() { return static_cast<std::uint32_t>(read_le(4)); }
    std::uint64_t read_u64_le() { return read_le(8); }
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
    bool check_element(std::uint64_t index, std::uint64_t count, std::size_t remaining_at_start) {
        // Elements that take input run out of it after at most `remaining_at_start` of
        // them; only elements that take none get past that, and those are held to the budget.
        if (index + 1 <= remaining_at_start) [[likely]]
            return ok();
        return check_empty_element(index, count);
    }

private:
    template <typename U>
    U read_unsigned(unsigned bits);
    // One-byte varints, and varints that end before the last byte their width permits
    // with the input holding that many bytes, are read here; the rest, with every check,
    // out of line.
    std::uint64_t read_varint(unsigned bits) {
        const std::size_t limit = max_varint_bytes(bits);
        if (ok()) [[likely]] {
            const std::size_t left = input_.size() - position_;
            const std::uint8_t* in = input_.data() + position_;
            // One byte, as nearly every length and count is (also near the end of the input).
            if (left > 0 && in[0] < 0x80) [[likely]] {
                ++position_;
                return in[0];
            }
            // Two bytes, as values up to 16383 take; every width (16 bits or more) allows them.
            if (left > 1 && in[1] < 0x80) {
                position_ += 2;
                return (in[0] & 0x7Fu) | std::uint64_t{in[1]} << 7;
            }
            if (left < limit) return read_varint_slow(bits);
            std::uint64_t value = 0;
            for (std::size_t i = 0; i + 1 < limit; ++i) {
                value |= static_cast<std::uint64_t>(in[i] & 0x7F) << (7 * i);
                if ((in[i] & 0x80) == 0) {
                    position_ += i + 1;
                    return value;
                }
            }
        }
        return read_varint_slow(bits);
    }
    std::uint64_t read_varint_slow(unsigned bits);
    // read_str_view of a text that is not short ASCII, or of input that fails.
    std::string_view read_str_view_otherwise();
    // check_element past the input's bound.
    bool check_empty_element(std::uint64_t index, std::uint64_t count);
    // `count` (4 or 8) bytes little-endian; 0 and a failure when fewer remain.
    std::uint64_t read_le(std::size_t count) {
        if (!ok() || remaining() < count) [[unlikely]]
            return read_le_short();
        std::uint64_t value = 0;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(&value, input_.data() + position_, count);
        } else {
            for (std::size_t k = count; k-- > 0;) value = (value << 8) | input_[position_ + k];
        }
        position_ += count;
        return value;
    }
    std::uint64_t read_le_short();
    std::uint8_t read_u8_slow();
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
