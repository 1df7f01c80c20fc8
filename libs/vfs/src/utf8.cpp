#include "quillon_vfs/utf8.hpp"

#include <fmt/format.h>

#include <cstdint>

namespace quillon_vfs {

std::string Utf8Error::description() const {
    if (error_len) return fmt::format("invalid utf-8 sequence of {} bytes from index {}", *error_len, valid_up_to);
    return fmt::format("incomplete utf-8 byte sequence from index {}", valid_up_to);
}

std::optional<Utf8Error> find_utf8_error(std::string_view bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::size_t size = bytes.size();
    std::size_t i = 0;
    while (i < size) {
        const std::uint8_t lead = data[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t width = 0;
        // The allowed range of the second byte narrows for E0, ED, F0 and F4 so that
        // overlong forms, surrogates and code points above U+10FFFF are refused.
        std::uint8_t second_lo = 0x80, second_hi = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            width = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            width = 3;
            if (lead == 0xE0) second_lo = 0xA0;
            if (lead == 0xED) second_hi = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            width = 4;
            if (lead == 0xF0) second_lo = 0x90;
            if (lead == 0xF4) second_hi = 0x8F;
        } else {
            return Utf8Error{i, 1};
        }
        // The bad sequence is the longest valid prefix of a sequence, at least one byte.
        for (std::size_t k = 1; k < width; ++k) {
            if (i + k >= size) return Utf8Error{i, std::nullopt};
            const std::uint8_t byte = data[i + k];
            const std::uint8_t lo = k == 1 ? second_lo : 0x80;
            const std::uint8_t hi = k == 1 ? second_hi : 0xBF;
            if (byte < lo || byte > hi) return Utf8Error{i, k};
        }
        i += width;
    }
    return std::nullopt;
}

}  // namespace quillon_vfs
