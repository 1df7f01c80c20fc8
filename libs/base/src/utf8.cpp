/*
 * Validates, decodes, counts and builds UTF-8, and converts UTF-16 bytes to it. The validator and
 * the decoder share classify and continuation_fits, so both accept the same sequences.
 * find_utf8_error stops at the first bad sequence, while next_utf8 yields U+FFFD and moves on by
 * one byte, and utf8_length counts what next_utf8 would yield. utf16_to_utf8 joins surrogate pairs
 * and leaves the encoding to append_utf8.
 */
#include "quillon_base/utf8.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <cstring>

namespace quillon {

namespace {

/// The width of a sequence led by `lead` and the allowed range of its second byte, which
/// narrows for E0, ED, F0 and F4 so that overlong forms, surrogates and code points above
/// U+10FFFF are refused. Width 0 for a byte that cannot lead.
struct Lead {
    std::size_t width = 0;
    std::uint8_t second_lo = 0x80;
    std::uint8_t second_hi = 0xBF;
};

Lead classify(std::uint8_t lead) {
    // C0 and C1 could lead only overlong forms of ASCII, so two-byte leads start at C2.
    if (lead >= 0xC2 && lead <= 0xDF) return {2};
    if (lead >= 0xE0 && lead <= 0xEF) {
        return {3, static_cast<std::uint8_t>(lead == 0xE0 ? 0xA0 : 0x80),
                static_cast<std::uint8_t>(lead == 0xED ? 0x9F : 0xBF)};
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return {4, static_cast<std::uint8_t>(lead == 0xF0 ? 0x90 : 0x80),
                static_cast<std::uint8_t>(lead == 0xF4 ? 0x8F : 0xBF)};
    }
    return {};
}

// k is the byte's index within the sequence, and only index 1 has the narrowed range: after E0,
// the byte 9F is refused at k = 1 but accepted at k = 2.
bool continuation_fits(const Lead& lead, std::size_t k, std::uint8_t byte) {
    const std::uint8_t lo = k == 1 ? lead.second_lo : 0x80;
    const std::uint8_t hi = k == 1 ? lead.second_hi : 0xBF;
    return byte >= lo && byte <= hi;
}

}  // namespace

std::string Utf8Error::description() const {
    if (error_len) return fmt::format("invalid utf-8 sequence of {} bytes from index {}", *error_len, valid_up_to);
    return fmt::format("incomplete utf-8 byte sequence from index {}", valid_up_to);
}

std::optional<Utf8Error> find_utf8_error(std::string_view bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::size_t size = bytes.size();
    std::size_t i = 0;
    while (i < size) {
        // Fast path: eight ASCII bytes at a time.
        if (i + 8 <= size) {
            // Copying avoids an unaligned read. The mask tests the top bit of each byte, so the
            // machine's byte order does not matter.
            std::uint64_t chunk;
            std::memcpy(&chunk, data + i, 8);
            if ((chunk & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        if (data[i] < 0x80) {
            ++i;
            continue;
        }
        const Lead lead = classify(data[i]);
        if (lead.width == 0) return Utf8Error{i, 1};
        // The bad sequence is the longest valid prefix of a sequence, at least one byte.
        for (std::size_t k = 1; k < lead.width; ++k) {
            // Input that ends inside a so far valid sequence gets no length, which sets truncation
            // apart from a bad byte: a final E2 82 is incomplete.
            if (i + k >= size) return Utf8Error{i, std::nullopt};
            // The k bytes before this one were valid, so E2 82 41 reports a length of 2 and leaves
            // 41 outside the bad sequence.
            if (!continuation_fits(lead, k, data[i + k])) return Utf8Error{i, k};
        }
        i += lead.width;
    }
    return std::nullopt;
}

// *offset must be below text.size(), as the first byte is read unchecked. Each call advances by at
// least one byte, so a loop over the text ends.
char32_t next_utf8(std::string_view text, std::size_t* offset) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::uint8_t first = data[*offset];
    if (first < 0x80) {
        ++*offset;
        return first;
    }
    const Lead lead = classify(first);
    // A sequence cut off by the end is replaced byte by byte: a final E2 82 gives U+FFFD twice.
    if (lead.width == 0 || *offset + lead.width > text.size()) {
        ++*offset;
        return 0xFFFD;
    }
    // The shift keeps the lead's payload bits. For E2 82 AC the mask is 0F, and c goes from 2 to
    // 0x82 to 0x20AC.
    char32_t c = first & (0x7F >> lead.width);
    for (std::size_t k = 1; k < lead.width; ++k) {
        const std::uint8_t byte = data[*offset + k];
        if (!continuation_fits(lead, k, byte)) {
            ++*offset;
            return 0xFFFD;
        }
        c = (c << 6) | (byte & 0x3F);
    }
    *offset += lead.width;
    return c;
}

std::size_t utf8_length(std::string_view text) {
    std::size_t count = 0;
    std::size_t offset = 0;
    while (offset < text.size()) {
        if (static_cast<unsigned char>(text[offset]) < 0x80)
            ++offset;
        else
            next_utf8(text, &offset);
        ++count;
    }
    return count;
}

void append_utf8(std::string& out, char32_t c) {
    // Replacing what UTF-8 cannot encode keeps the appended bytes well formed.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // U+00E9 gives C3 here, from 0xC0 | 3, and then A9.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string utf16_to_utf8(std::string_view bytes, bool big_endian) {
    const auto unit_at = [&](std::size_t i) {
        const auto first = static_cast<unsigned char>(bytes[i]);
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<char32_t>(big_endian ? (first << 8 | second) : (second << 8 | first));
    };
    std::string out;
    out.reserve(bytes.size() / 2);
    // An odd last byte is no whole unit and is dropped.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char32_t unit = unit_at(i);
        if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
            const char32_t low = unit_at(i + 2);
            // If the next unit is no low surrogate, it stays unread here and the following round
            // handles it.
            if (low >= 0xDC00 && low < 0xE000) {
                // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        append_utf8(out, unit);  // a lone surrogate becomes U+FFFD
    }
    return out;
}

}  // namespace quillon
