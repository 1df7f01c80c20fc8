/*
 * Reads the smallest pieces of version texts: one character for error messages, one number, or one
 * dotted identifier list. The number and list readers consume from the front and hand back the
 * unread rest, so a caller chains them by passing that rest on. They stop quietly at a character
 * they do not know, leaving the caller to decide whether it may stand there.
 */
#include "scan.hpp"

#include <limits>

namespace quillon_semver::scan {

std::string first_char(std::string_view text) {
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return std::string(1, text[0]);
    // 0xC0 and 0xC1 could only start overlong two-byte forms, so they count as malformed, like
    // stray continuation bytes.
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || text.size() < length) return std::string(replacement);
    // The shift keeps the lead byte's payload bits. For C3 A9 it gives 3, and the loop makes that
    // (3 << 6) | 0x29 = 0xE9.
    char32_t value = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return std::string(replacement);
        value = (value << 6) | (byte(i) & 0x3F);
    }
    // Indexed by length, this refuses overlong forms: E0 80 80 decodes to 0, below 0x800.
    const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return std::string(replacement);
    return std::string(text.substr(0, length));
}

Scanned<std::uint64_t> number(std::string_view text, Position position) {
    constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
    std::size_t length = 0;
    std::uint64_t value = 0;
    while (length < text.size() && text[length] >= '0' && text[length] <= '9') {
        // A value still 0 after one digit means the text began with 0, so "0" passes and "01"
        // fails.
        if (length > 0 && value == 0) return fail(ErrorKind::LeadingZero, position);
        const std::uint64_t digit = static_cast<std::uint64_t>(text[length] - '0');
        // Tests before multiplying, so the value cannot wrap. After 1844674407370955161 a 5 still
        // fits, but a 6 lowers the bound to 1844674407370955160 and fails.
        if (value > (largest - digit) / 10) return fail(ErrorKind::Overflow, position);
        value = value * 10 + digit;
        ++length;
    }
    if (length == 0) {
        if (text.empty()) return fail(ErrorKind::UnexpectedEnd, position);
        return fail(ErrorKind::UnexpectedChar, position, first_char(text));
    }
    return std::pair{value, text.substr(length)};
}

namespace {

bool is_identifier_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

}  // namespace

Scanned<std::vector<std::string>> identifiers(std::string_view text, Position position) {
    std::vector<std::string> result;
    std::size_t at = 0;
    while (true) {
        const std::size_t start = at;
        bool digits_only = true;
        while (at < text.size() && is_identifier_char(text[at])) {
            digits_only = digits_only && text[at] >= '0' && text[at] <= '9';
            ++at;
        }
        const bool dot_follows = at < text.size() && text[at] == '.';
        if (at == start) {
            // Nothing at all to read is an empty list; an empty segment between or after
            // dots is an empty segment.
            if (result.empty() && !dot_follows) return std::pair{std::move(result), text};
            return fail(ErrorKind::EmptySegment, position);
        }
        // A lone "0" is fine and so is "0a"; "01" is refused, but only in pre-release parts.
        if (position == Position::PreRelease && digits_only && at - start > 1 && text[start] == '0')
            return fail(ErrorKind::LeadingZero, position);
        result.emplace_back(text.substr(start, at - start));
        if (!dot_follows) return std::pair{std::move(result), text.substr(at)};
        ++at;
    }
}

}  // namespace quillon_semver::scan
