/*
 * Writes and reads the bytes of record payloads: varints with seven bits to a byte, zigzag for
 * signed 128-bit values, checked UTF-8 text and one-byte tags. The writer appends through
 * `begin_`, `next_` and `end_`, which point into either a vector or a scratch block, so whatever
 * replaces or resizes that buffer must set them again. The reader moves `position_` over input it
 * only views. Its first failure stays in `error_`, and reads through `take` or the varint loop
 * then give zero or empty values, so `ok()` has to be asked before a result is used.
 */
#include "quillon_save/payload_codec.hpp"

#include "quillon_base/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <utility>

namespace quillon_save {

std::string PayloadError::text() const {
    switch (kind) {
        case PayloadErrorKind::UnexpectedEnd: return std::string(END_OF_INPUT_TEXT);
        case PayloadErrorKind::OverlongVarint: return std::string(OVERLONG_VARINT_TEXT);
        case PayloadErrorKind::InvalidBool: return std::string(INVALID_BOOL_TEXT);
        case PayloadErrorKind::InvalidChar: return std::string(INVALID_CHAR_TEXT);
        case PayloadErrorKind::InvalidUtf8: return std::string(INVALID_UTF8_TEXT);
        case PayloadErrorKind::InvalidOption: return std::string(INVALID_OPTION_TEXT);
        case PayloadErrorKind::Custom: return std::string(READER_CUSTOM_TEXT);
        case PayloadErrorKind::TrailingBytes: return fmt::format("{} trailing bytes", trailing);
    }
    // Reached only by a value outside the enumerators, as each case returns.
    return std::string(READER_CUSTOM_TEXT);
}

std::optional<std::string> trailing_bytes_error(std::uint64_t count) {
    if (count == 0) return std::nullopt;
    return PayloadError{PayloadErrorKind::TrailingBytes, count}.text();
}

// ---- PayloadWriter ---------------------------------------------------------------------

PayloadWriter::PayloadWriter(const PayloadWriter& other) : storage_(other.storage_), failed_(other.failed_) {
    // The pointers of `other` lead into its own buffer, so the written bytes are appended to a
    // fresh one here; spare room is not copied.
    write_raw(other.view());
}

PayloadWriter& PayloadWriter::operator=(const PayloadWriter& other) {
    if (this != &other) *this = PayloadWriter(other);
    return *this;
}

PayloadWriter::PayloadWriter(PayloadWriter&& other) noexcept
    : owned_(std::move(other.owned_)),
      scratch_(std::move(other.scratch_)),
      begin_(std::exchange(other.begin_, nullptr)),
      next_(std::exchange(other.next_, nullptr)),
      end_(std::exchange(other.end_, nullptr)),
      storage_(other.storage_),
      failed_(std::exchange(other.failed_, false)) {
    // A moved vector keeps its elements where they were, so the pointers stay valid.
    other.owned_.clear();
}

// As the move constructor: `other` is left empty with null pointers and keeps its storage kind.
PayloadWriter& PayloadWriter::operator=(PayloadWriter&& other) noexcept {
    if (this == &other) return *this;
    owned_ = std::move(other.owned_);
    other.owned_.clear();
    scratch_ = std::move(other.scratch_);
    begin_ = std::exchange(other.begin_, nullptr);
    next_ = std::exchange(other.next_, nullptr);
    end_ = std::exchange(other.end_, nullptr);
    storage_ = other.storage_;
    failed_ = std::exchange(other.failed_, false);
    return *this;
}

// In scratch storage this refreshes a copy in `owned_`, which later writes do not change.
const Bytes& PayloadWriter::bytes() const {
    if (storage_ == Storage::Scratch) {
        owned_.assign(begin_, next_);
        return owned_;
    }
    owned_.resize(size());
    // The vector now ends at the last written byte, so no room may be claimed beyond it; the next
    // write has to grow. Shrinking does not reallocate, so `begin_` and `next_` still hold.
    end_ = next_;
    return owned_;
}

Bytes PayloadWriter::take() {
    if (storage_ == Storage::Scratch) {
        Bytes taken(begin_, next_);
        // The scratch block stays for the next payload, which starts again at its front; an owned
        // buffer is given away instead.
        next_ = begin_;
        return taken;
    }
    owned_.resize(size());
    Bytes taken = std::move(owned_);
    owned_.clear();
    begin_ = next_ = end_ = nullptr;
    return taken;
}

void PayloadWriter::reserve(std::size_t capacity) {
    if (storage_ == Storage::Scratch) {
        if (capacity > static_cast<std::size_t>(end_ - begin_)) resize_buffer(capacity);
        return;
    }
    // Reserved capacity is not touched ahead: the room stays what was cleared.
    const std::size_t size = this->size();
    const std::size_t room = static_cast<std::size_t>(end_ - begin_);
    // This may move the elements, so the pointers are rebuilt from the size and room measured
    // before.
    owned_.reserve(capacity);
    begin_ = owned_.data();
    next_ = begin_ + size;
    end_ = begin_ + room;
}

void PayloadWriter::grow(std::size_t count) {
    // Doubling; an `Owned` buffer only as far as is written, within what was reserved.
    const std::size_t room = static_cast<std::size_t>(end_ - begin_);
    // An empty buffer asked for 10 bytes gets 256, a full one of 256 asked for 1 gets 512, and
    // asked for 1000 gets 1256.
    resize_buffer(std::max({size() + count, 2 * room, std::size_t{256}}));
}

void PayloadWriter::resize_buffer(std::size_t capacity) {
    const std::size_t size = this->size();
    if (storage_ == Storage::Owned) {
        owned_.resize(capacity);
        begin_ = owned_.data();
    } else {
        // Not cleared: only the bytes written are copied, and room is written before it is read.
        std::unique_ptr<std::uint8_t[]> grown = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
        // `begin_` can be null in an emptied writer, and memcpy does not allow null even for no
        // bytes.
        if (size != 0) std::memcpy(grown.get(), begin_, size);
        // Frees the old block, so the copy above has to come first.
        scratch_ = std::move(grown);
        begin_ = scratch_.get();
    }
    next_ = begin_ + size;
    end_ = begin_ + capacity;
}

void PayloadWriter::write_varint128(u128 value) {
    // As write_varint, at 128 bits.
    std::uint8_t* out = room(max_varint_bytes(128));
    // The low seven bits go first, and the top bit says that more follow: 300 becomes 0xAC 0x02.
    // The room for the longest form was claimed above, so the loop needs no checks.
    while (value >= 0x80) {
        *out++ = static_cast<std::uint8_t>(value | 0x80);
        value >>= 7;
    }
    *out++ = static_cast<std::uint8_t>(value);
    next_ = out;
}

// Zigzag keeps small negative numbers short: 0, -1, 1, -2 become 0, 1, 2, 3. The sign is all ones
// for a negative value and flips every bit of the shifted one.
void PayloadWriter::write_zigzag128(i128 value) {
    const u128 shifted = static_cast<u128>(value) << 1;
    const u128 sign = static_cast<u128>(value >> 127);
    write_varint128(shifted ^ sign);
}

// ---- PayloadReader ---------------------------------------------------------------------

namespace {

// The one scalar value of a valid UTF-8 text, or no value when it holds another count.
std::optional<char32_t> single_scalar(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char lead = bytes[0];
    // The lead byte alone gives the length, which holds only because the text is already known to
    // be valid UTF-8.
    std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (text.size() != length) return std::nullopt;
    if (length == 1) return static_cast<char32_t>(lead);
    // The mask drops the length marker: for 0xC3 0xA9 it leaves 3, and the loop makes that 0xE9.
    char32_t value = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) value = (value << 6) | (bytes[k] & 0x3F);
    return value;
}

}  // namespace

void PayloadReader::fail(PayloadErrorKind kind) {
    // Later failures are often results of the first, so they do not replace it.
    if (!error_) error_ = PayloadError{kind, 0};
}

// Only checks that the bytes are there; the caller moves `position_`.
bool PayloadReader::take(std::size_t count) {
    if (!ok()) return false;
    if (remaining() < count) {
        fail(PayloadErrorKind::UnexpectedEnd);
        return false;
    }
    return true;
}

std::uint8_t PayloadReader::read_u8_slow() {
    if (!take(1)) return 0;
    return input_[position_++];
}

bool PayloadReader::read_bool() {
    const std::uint8_t byte = read_u8();
    if (byte > 1) {
        fail(PayloadErrorKind::InvalidBool);
        return false;
    }
    return byte == 1;
}

template <typename U>
U PayloadReader::read_unsigned(unsigned bits) {
    if (!ok()) return 0;
    const std::size_t limit = max_varint_bytes(bits);
    // Bits the last permitted byte may still carry: 2 of u16, 4 of u32, 1 of u64, 2 of u128.
    const unsigned last_bits = bits - 7 * static_cast<unsigned>(limit - 1);
    U value = 0;
    for (std::size_t i = 0; i < limit; ++i) {
        if (position_ >= input_.size()) {
            fail(PayloadErrorKind::UnexpectedEnd);
            return 0;
        }
        const std::uint8_t byte = input_[position_++];
        // This also refuses a continuation bit. The third byte of a u16 must be below 4, so 0xFF
        // 0xFF 0x03, which is 65535, is the largest accepted.
        if (i + 1 == limit && byte >= (1u << last_bits)) {
            fail(PayloadErrorKind::OverlongVarint);
            return 0;
        }
        value |= static_cast<U>(byte & 0x7F) << (7 * i);
        if ((byte & 0x80) == 0) return value;
    }
    return value;  // not reached: the last permitted byte has no continuation bit
}

std::uint64_t PayloadReader::read_varint_slow(unsigned bits) { return read_unsigned<std::uint64_t>(bits); }

u128 PayloadReader::read_u128() { return read_unsigned<u128>(128); }

i128 PayloadReader::read_i128() {
    const u128 value = read_u128();
    // Undoes the zigzag: 3 gives 1 ^ -1, which is -2.
    return static_cast<i128>(value >> 1) ^ -static_cast<i128>(value & 1);
}

std::uint64_t PayloadReader::read_le_short() {
    if (ok()) fail(PayloadErrorKind::UnexpectedEnd);
    return 0;
}

// The view points into the input and must not outlive it. Empty is also the answer to a failed
// read.
ByteView PayloadReader::read_raw(std::size_t count) {
    if (!take(count)) return {};
    const ByteView view = input_.subspan(position_, count);
    position_ += count;
    return view;
}

Bytes PayloadReader::read_bytes() {
    const ByteView view = read_bytes_view();
    return Bytes(view.begin(), view.end());
}

namespace {

template <typename Word>
Word load_word(const std::uint8_t* at) {
    Word word = 0;
    // Copied because `at` may be unaligned; the byte order does not matter to a test of high bits.
    std::memcpy(&word, at, sizeof(Word));
    return word;
}

}  // namespace

std::string_view PayloadReader::read_str_view_otherwise() {
    const ByteView view = read_bytes_view();
    if (!ok()) return {};
    const std::string_view text(reinterpret_cast<const char*>(view.data()), view.size());
    // ASCII, the common case, is valid UTF-8 without decoding; it is checked a word at a time.
    // The last word (or, of a short text, two half-words) may overlap the one before.
    const std::size_t size = view.size();
    const std::uint8_t* bytes = view.data();
    std::uint64_t high_bits = 0;
    if (size >= 8) {
        for (std::size_t at = 0; at + 8 <= size; at += 8) high_bits |= load_word<std::uint64_t>(bytes + at);
        // For 13 bytes the loop reads 0 to 7 and this reads 5 to 12.
        high_bits |= load_word<std::uint64_t>(bytes + size - 8);
    } else if (size >= 4) {
        high_bits = load_word<std::uint32_t>(bytes) | load_word<std::uint32_t>(bytes + size - 4);
    } else {
        for (std::size_t at = 0; at < size; ++at) high_bits |= bytes[at];
    }
    const bool ascii = (high_bits & 0x8080808080808080u) == 0;
    if (!ascii && !quillon::is_valid_utf8(text)) {
        fail(PayloadErrorKind::InvalidUtf8);
        return {};
    }
    return text;
}

char32_t PayloadReader::read_char() {
    const std::string_view text = read_str_view();
    if (!ok()) return 0;
    const std::optional<char32_t> scalar = single_scalar(text);
    if (!scalar) {
        fail(PayloadErrorKind::InvalidChar);
        return 0;
    }
    return *scalar;
}

bool PayloadReader::read_option_tag() {
    const std::uint8_t tag = read_u8();
    if (tag > 1) {
        fail(PayloadErrorKind::InvalidOption);
        return false;
    }
    return tag == 1;
}

// With 3 variants the indexes 0 to 2 pass. A failure also returns 0, a valid index, so callers
// must ask `ok()`.
std::uint32_t PayloadReader::read_variant_index(std::uint32_t variant_count) {
    const std::uint32_t index = read_u32();
    if (!ok()) return 0;
    if (index >= variant_count) {
        fail_custom();
        return 0;
    }
    return index;
}

std::size_t PayloadReader::reservation_for(std::uint64_t count, std::size_t element_size) const {
    // A count above the bytes left is no failure here, as elements may take no bytes; it just
    // earns no reservation.
    if (count > remaining()) return 0;
    const std::size_t cap = MAX_COLLECTION_RESERVATION_BYTES / std::max<std::size_t>(element_size, 1);
    return static_cast<std::size_t>(std::min<std::uint64_t>(count, cap));
}

bool PayloadReader::check_empty_element(std::uint64_t index, std::uint64_t count) {
    // Elements without bytes never reach the end of the input, so the count alone would decide how
    // long reading goes on. A count equal to the limit still passes; one more fails after the
    // element that reaches the limit.
    if (ok() && index + 1 < count && index + 1 >= MAX_COLLECTION_RESERVATION_BYTES) fail_custom();
    return ok();
}

}  // namespace quillon_save
