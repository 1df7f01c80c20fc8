/*
 * Splits RON text into tokens on demand, working directly on `text_` with a single cursor, `pos_`.
 * A caller skips whitespace and comments with `skip_trivia`, looks at the first bytes with
 * `peek_kind`, then calls the scanner for that kind; neither peeking nor scanning skips leading
 * trivia by itself. The bool scanners return false on failure and leave the code, byte offset and
 * details in `failure_`, while `scan_identifier` reports no match as an empty view. Where no
 * decoding is needed, results are views into the source, so they live only as long as that text.
 */
#include "quillon_ron/lexer.hpp"
#include "quillon_base/utf8.hpp"

#include <fmt/format.h>

#include <cstring>

namespace quillon_ron {
namespace {

// These predicates take an int so that they accept the -1 that `peek_byte` gives at the end of the
// text; it lies in no range and counts as no match. Bytes of 0x80 and above match nothing either,
// so identifiers are ASCII only.
bool is_ident_start(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_ident_char(int c) { return is_ident_start(c) || (c >= '0' && c <= '9'); }
bool is_raw_ident_char(int c) { return is_ident_char(c) || c == '.' || c == '+' || c == '-'; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_hex(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Requires a character that passed `is_hex`; anything that is not a digit or a to f is treated as
// an upper-case letter.
int hex_value(int c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// None doubles as "not a known suffix", which `scan_number` relies on to reject trailing letters.
// The match is exact and case-sensitive.
NumberSuffix parse_suffix(std::string_view s) {
    static constexpr std::pair<std::string_view, NumberSuffix> table[] = {
        {"i8", NumberSuffix::I8},     {"i16", NumberSuffix::I16},   {"i32", NumberSuffix::I32},
        {"i64", NumberSuffix::I64},   {"i128", NumberSuffix::I128}, {"u8", NumberSuffix::U8},
        {"u16", NumberSuffix::U16},   {"u32", NumberSuffix::U32},   {"u64", NumberSuffix::U64},
        {"u128", NumberSuffix::U128}, {"f32", NumberSuffix::F32},   {"f64", NumberSuffix::F64},
    };
    for (const auto& [name, suffix] : table) {
        if (name == s) return suffix;
    }
    return NumberSuffix::None;
}

}  // namespace

std::string_view suffix_name(NumberSuffix suffix) {
    switch (suffix) {
        case NumberSuffix::None: return "";
        case NumberSuffix::I8: return "i8";
        case NumberSuffix::I16: return "i16";
        case NumberSuffix::I32: return "i32";
        case NumberSuffix::I64: return "i64";
        case NumberSuffix::I128: return "i128";
        case NumberSuffix::U8: return "u8";
        case NumberSuffix::U16: return "u16";
        case NumberSuffix::U32: return "u32";
        case NumberSuffix::U64: return "u64";
        case NumberSuffix::U128: return "u128";
        case NumberSuffix::F32: return "f32";
        case NumberSuffix::F64: return "f64";
    }
    return "";
}

bool is_float_keyword(std::string_view word) {
    // Only a bare keyword (3 characters) or one with a suffix (6) can match: "inf" and "NaNf64"
    // do, "inff16" does not. The check also keeps `substr(3)` in range for shorter words.
    if (word.size() != 3 && word.size() != 6) return false;
    const std::string_view head = word.substr(0, 3);
    const std::string_view suffix = word.substr(3);
    return (head == "inf" || head == "NaN") && (suffix.empty() || suffix == "f32" || suffix == "f64");
}

// The suffix matters on its own because 1f32 has neither a fraction nor an exponent, so the scan
// leaves `is_float` false for it.
bool reads_as_float(const NumberToken& token) {
    return token.is_float || token.suffix == NumberSuffix::F32 || token.suffix == NumberSuffix::F64;
}

std::string quote_char(char32_t c) {
    switch (c) {
        case '\n': return "'\\n'";
        case '\r': return "'\\r'";
        case '\t': return "'\\t'";
        case '\0': return "'\\0'";
        case '\'': return "'\\''";
        case '\\': return "'\\\\'";
        default: break;
    }
    if (c < 0x20 || c == 0x7F) return fmt::format("'\\u{{{:x}}}'", static_cast<std::uint32_t>(c));
    std::string out = "'";
    quillon::append_utf8(out, c);
    out += '\'';
    return out;
}

// Returns false so that a scanner can record the failure and leave in one statement. It does not
// touch `pos_`; a scanner that wants the cursor back at the token's start has to reset it itself.
bool Lexer::fail(ErrorCode code, std::size_t offset, std::string found, std::uint64_t count) {
    failure_.code = code;
    failure_.offset = offset;
    failure_.found = std::move(found);
    failure_.count = count;
    return false;
}

// Leaves `pos_` on the first byte that is neither whitespace nor part of a comment, or at the end.
// Finding nothing to skip is a success; the only failure is a block comment that is never closed.
bool Lexer::skip_trivia() {
    const std::size_t n = text_.size();
    while (pos_ < n) {
        const char c = text_[pos_];
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
            ++pos_;
        } else if (c == '/' && pos_ + 1 < n && text_[pos_ + 1] == '/') {
            // Continues just after the line break, or at the end of the text when the comment is
            // on the last line.
            const void* nl = std::memchr(text_.data() + pos_, '\n', n - pos_);
            pos_ = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - text_.data()) + 1 : n;
        } else if (c == '/' && pos_ + 1 < n && text_[pos_ + 1] == '*') {
            const std::size_t start = pos_;
            pos_ += 2;
            std::size_t depth = 1;
            while (depth > 0) {
                // A closer takes two bytes, so with fewer than two left the comment cannot end.
                // The cursor returns to the opener, which is also the offset reported.
                if (pos_ + 1 >= n) {
                    pos_ = start;
                    return fail(ErrorCode::UnclosedBlockComment, start);
                }
                if (text_[pos_] == '*' && text_[pos_ + 1] == '/') {
                    --depth;
                    pos_ += 2;
                } else if (text_[pos_] == '/' && text_[pos_ + 1] == '*') {
                    ++depth;
                    pos_ += 2;
                } else {
                    ++pos_;
                }
            }
        } else if (static_cast<unsigned char>(c) >= 0x80) {
            // Unicode whitespace outside ASCII: NEL, NBSP is not whitespace in RON; accept
            // the Pattern_White_Space characters U+0085, U+200E, U+200F, U+2028, U+2029.
            std::size_t next = pos_;
            // Decodes through a copy of the cursor, so `pos_` stays on the character when it turns
            // out not to be whitespace.
            const char32_t cp = quillon::next_utf8(text_, &next);
            if (cp == 0x85 || cp == 0x200E || cp == 0x200F || cp == 0x2028 || cp == 0x2029) {
                pos_ = next;
            } else {
                return true;
            }
        } else if (c == '\v' || c == '\f') {
            ++pos_;
        } else {
            return true;
        }
    }
    return true;
}

// Classifies by the first byte or few without moving the cursor. A signed -inf counts as Number
// because of its sign, but a bare inf or NaN starts with a letter and comes out as Identifier, so
// callers that accept floats must check for those words (see `is_float_keyword`).
TokenKind Lexer::peek_kind() const {
    const int c = peek_byte();
    switch (c) {
        case -1: return TokenKind::End;
        case '(': return TokenKind::Open;
        case ')': return TokenKind::Close;
        case '[': return TokenKind::OpenBracket;
        case ']': return TokenKind::CloseBracket;
        case '{': return TokenKind::OpenBrace;
        case '}': return TokenKind::CloseBrace;
        case ',': return TokenKind::Comma;
        case ':': return TokenKind::Colon;
        case '"': return TokenKind::String;
        case '\'': return TokenKind::Char;
        case '+':
        case '-':
        case '.': return TokenKind::Number;
        default: break;
    }
    if (is_digit(c)) return TokenKind::Number;
    // b and r can start either a literal or a plain name, so the following bytes decide; when no
    // literal form matches, control falls through to the identifier test below.
    if (c == 'b') {
        const int c1 = peek_byte_at(1);
        if (c1 == '\'') return TokenKind::Byte;
        if (c1 == '"') return TokenKind::ByteString;
        if (c1 == 'r' && (peek_byte_at(2) == '"' || peek_byte_at(2) == '#')) return TokenKind::ByteString;
    }
    if (c == 'r') {
        const int c1 = peek_byte_at(1);
        if (c1 == '"') return TokenKind::String;
        if (c1 == '#') {
            // Both r#"text"# and r#name begin with r#. Only a quote after the whole run of hashes
            // makes it a string; otherwise it is left to be an identifier.
            std::size_t i = 1;
            while (peek_byte_at(i) == '#') ++i;
            if (peek_byte_at(i) == '"') return TokenKind::String;
        }
    }
    if (is_ident_start(c)) return TokenKind::Identifier;
    return TokenKind::Other;
}

// Returns a view into the source without moving the cursor, or an empty view when no identifier
// starts here, in which case `raw` is left untouched. For r#a-b the view is "a-b", without the
// prefix, and `raw` is set to true.
std::string_view Lexer::peek_identifier(bool* raw) const {
    const std::size_t n = text_.size();
    std::size_t p = pos_;
    if (p >= n) return {};
    if (text_[p] == 'r' && p + 2 < n && text_[p + 1] == '#' &&
        is_raw_ident_char(static_cast<unsigned char>(text_[p + 2]))) {
        // Raw names accept `.`, `+`, `-` and digits even as their first character, unlike plain
        // ones.
        std::size_t end = p + 2;
        while (end < n && is_raw_ident_char(static_cast<unsigned char>(text_[end]))) ++end;
        if (raw) *raw = true;
        return text_.substr(p + 2, end - p - 2);
    }
    if (!is_ident_start(static_cast<unsigned char>(text_[p]))) return {};
    std::size_t end = p + 1;
    while (end < n && is_ident_char(static_cast<unsigned char>(text_[end]))) ++end;
    if (raw) *raw = false;
    return text_.substr(p, end - p);
}

std::string_view Lexer::scan_identifier(bool* raw) {
    bool was_raw = false;
    const std::string_view name = peek_identifier(&was_raw);
    // Must come before the pointer arithmetic below: an empty result is a default view that does
    // not point into `text_`.
    if (name.empty()) return name;
    // The end is computed from where the view lies in the source, which accounts for a skipped r#
    // prefix without testing for it.
    pos_ = static_cast<std::size_t>(name.data() - text_.data()) + name.size();
    if (raw) *raw = was_raw;
    return name;
}

// Reads sign, base prefix, digits, fraction, exponent and type suffix, but converts nothing.
// `digits` keeps underscores and leaves out the sign, base prefix and suffix: -1_000u32 gives
// digits "1_000", `negative` true, suffix U32 and a span over the whole text. The cursor moves
// only on success, so after a failure it still stands at the start.
bool Lexer::scan_number(NumberToken& out) {
    const std::size_t start = pos_;
    const std::size_t n = text_.size();
    out = NumberToken{};
    std::size_t p = pos_;
    if (p < n && (text_[p] == '+' || text_[p] == '-')) {
        out.has_sign = true;
        out.negative = text_[p] == '-';
        ++p;
    }
    // inf / NaN, optionally with a float suffix.
    if (p < n && is_ident_start(static_cast<unsigned char>(text_[p]))) {
        // Takes the whole word before judging it, so that a longer name such as "infinity" is
        // rejected instead of being read as inf with leftovers.
        std::size_t end = p;
        while (end < n && is_ident_char(static_cast<unsigned char>(text_[end]))) ++end;
        const std::string_view word = text_.substr(p, end - p);
        std::string_view rest;
        if (word.substr(0, 3) == "inf") {
            out.is_inf = true;
            rest = word.substr(3);
        } else if (word.substr(0, 3) == "NaN") {
            out.is_nan = true;
            rest = word.substr(3);
        } else {
            return fail(ErrorCode::ExpectedFloat, start);
        }
        if (!rest.empty()) {
            out.suffix = parse_suffix(rest);
            if (out.suffix != NumberSuffix::F32 && out.suffix != NumberSuffix::F64) {
                return fail(ErrorCode::ExpectedFloat, start);
            }
        }
        out.is_float = true;
        out.digits = word.substr(0, 3);
        out.span = {start, end};
        pos_ = end;
        return true;
    }
    // The prefix is recognised after the sign as well, so -0x10 is scanned as negative with base
    // 16 and digits "10".
    if (p + 1 < n && text_[p] == '0' && (text_[p + 1] == 'x' || text_[p + 1] == 'o' || text_[p + 1] == 'b')) {
        out.base = text_[p + 1] == 'x' ? 16 : text_[p + 1] == 'o' ? 8 : 2;
        p += 2;
        if (p < n && text_[p] == '_') return fail(ErrorCode::UnderscoreAtBeginning, p);
        const std::size_t digits_start = p;
        while (p < n) {
            const int c = static_cast<unsigned char>(text_[p]);
            if (c == '_' || (out.base == 16 ? is_hex(c) : is_digit(c))) {
                // For bases 2 and 8 the loop accepts every decimal digit and then checks its
                // value, so 0b12 reports the digit '2' instead of stopping after 0b1. In base 16
                // the letters a to f belong to the digits, so 0x1f32 is one number without a
                // suffix.
                if (c != '_' && out.base != 16 && c - '0' >= static_cast<int>(out.base)) {
                    return fail(ErrorCode::InvalidIntegerDigit, p, quote_char(static_cast<char32_t>(c)), out.base);
                }
                ++p;
            } else {
                break;
            }
        }
        if (p == digits_start) return fail(ErrorCode::ExpectedInteger, start);
        out.digits = text_.substr(digits_start, p - digits_start);
    } else {
        const std::size_t digits_start = p;
        if (p < n && text_[p] == '_') return fail(ErrorCode::UnderscoreAtBeginning, p);
        while (p < n && (is_digit(static_cast<unsigned char>(text_[p])) || text_[p] == '_')) ++p;
        // A leading underscore was rejected above, so a non-empty run is certain to contain a real
        // digit.
        bool any_digit = p > digits_start;
        // A dot followed by another dot is not taken as a fraction: of "1..2" only the "1" is
        // consumed.
        if (p < n && text_[p] == '.' && !(p + 1 < n && text_[p + 1] == '.')) {
            // A fraction: "1.", "1.5" or ".5"; ".x" is not a number.
            if (!any_digit && !(p + 1 < n && is_digit(static_cast<unsigned char>(text_[p + 1])))) {
                return fail(ErrorCode::ExpectedFloat, start);
            }
            out.is_float = true;
            ++p;
            while (p < n && (is_digit(static_cast<unsigned char>(text_[p])) || text_[p] == '_')) {
                any_digit = true;
                ++p;
            }
        }
        // Nothing consumed at all means no number starts here; a lone sign has moved `p` past
        // `start` and is reported as a bad float.
        if (!any_digit) return fail(start == p ? ErrorCode::ExpectedInteger : ErrorCode::ExpectedFloat, start);
        // Once an e follows the digits, an exponent is required: 1e5 and 1e-5 are floats, while 1e
        // and 1e+ fail.
        if (p < n && (text_[p] == 'e' || text_[p] == 'E')) {
            std::size_t q = p + 1;
            if (q < n && (text_[q] == '+' || text_[q] == '-')) ++q;
            if (q < n && is_digit(static_cast<unsigned char>(text_[q]))) {
                while (q < n && (is_digit(static_cast<unsigned char>(text_[q])) || text_[q] == '_')) ++q;
                out.is_float = true;
                p = q;
            } else {
                return fail(ErrorCode::ExpectedFloat, start);
            }
        }
        out.digits = text_.substr(digits_start, p - digits_start);
    }
    // Type suffix.
    if (p < n && is_ident_char(static_cast<unsigned char>(text_[p]))) {
        // Takes all the letters, digits and underscores that follow as one suffix, so 1u8x is an
        // error and not 1u8 followed by x.
        std::size_t end = p;
        while (end < n && is_ident_char(static_cast<unsigned char>(text_[end]))) ++end;
        out.suffix = parse_suffix(text_.substr(p, end - p));
        if (out.suffix == NumberSuffix::None) {
            // A stray letter directly after a plain decimal integer is reported as a bad base 10
            // digit (12a names 'a'); after a float or a prefixed number it is an unexpected
            // character.
            if (out.base != 10 || out.is_float) {
                return fail(ErrorCode::UnexpectedChar, p, quote_char(static_cast<unsigned char>(text_[p])));
            }
            return fail(ErrorCode::InvalidIntegerDigit, p, quote_char(static_cast<unsigned char>(text_[p])), 10);
        }
        p = end;
    }
    out.span = {start, p};
    pos_ = p;
    return true;
}

bool Lexer::scan_escape(std::string* into, char32_t* as_char, bool bytes) {
    // At the backslash.
    const std::size_t start = pos_;
    ++pos_;
    if (pos_ >= text_.size()) return fail(ErrorCode::ExpectedStringEnd, start);
    const char c = text_[pos_++];
    char32_t value;
    switch (c) {
        case '"': value = '"'; break;
        case '\'': value = '\''; break;
        case '\\': value = '\\'; break;
        case '/': value = '/'; break;
        case 'b': value = 0x08; break;
        case 'f': value = 0x0C; break;
        case 'n': value = '\n'; break;
        case 'r': value = '\r'; break;
        case 't': value = '\t'; break;
        case '0': value = 0; break;
        case 'x': {
            if (pos_ + 2 > text_.size() || !is_hex(peek_byte()) || !is_hex(peek_byte_at(1))) {
                return fail(ErrorCode::InvalidEscape, start, "expected two hex digits after `\\x`");
            }
            // For \x41 this is 4 * 16 + 1 = 65, the letter A.
            value = static_cast<char32_t>(hex_value(peek_byte()) * 16 + hex_value(peek_byte_at(1)));
            pos_ += 2;
            if (!bytes && value > 0x7F)
                return fail(ErrorCode::InvalidEscape, start,
                            "`\\x` escapes above 0x7F are only allowed in byte strings");
            // Byte strings store the value as one raw byte and return at once, so that \xff
            // becomes the single byte 0xFF and not a two-byte UTF-8 sequence.
            if (bytes) {
                if (into) *into += static_cast<char>(value);
                if (as_char) *as_char = value;
                return true;
            }
            break;
        }
        case 'u': {
            if (bytes) return fail(ErrorCode::InvalidEscape, start, "`\\u` is not allowed in byte strings");
            value = 0;
            if (eat('{')) {
                int digits = 0;
                // Stopping after six digits keeps the value within 32 bits (at most 0xFFFFFF); a
                // seventh digit then makes the check for the closing brace fail.
                while (is_hex(peek_byte()) && digits < 6) {
                    value = value * 16 + static_cast<char32_t>(hex_value(peek_byte()));
                    ++pos_;
                    ++digits;
                }
                if (digits == 0 || !eat('}'))
                    return fail(ErrorCode::InvalidEscape, start, "expected 1 to 6 hex digits in `\\u{...}`");
            } else {
                for (int i = 0; i < 4; ++i) {
                    if (!is_hex(peek_byte()))
                        return fail(ErrorCode::InvalidEscape, start, "expected four hex digits after `\\u`");
                    value = value * 16 + static_cast<char32_t>(hex_value(peek_byte()));
                    ++pos_;
                }
            }
            if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
                return fail(ErrorCode::InvalidEscape, start, "not a Unicode scalar value");
            }
            break;
        }
        default: return fail(ErrorCode::InvalidEscape, start, fmt::format("unknown escape `\\{}`", c));
    }
    if (bytes && value > 0x7F) return fail(ErrorCode::InvalidEscape, start, "not a byte");
    if (into) {
        if (bytes)
            *into += static_cast<char>(value);
        else
            quillon::append_utf8(*into, value);
    }
    if (as_char) *as_char = value;
    return true;
}

// Finds the end of a raw string, in which backslashes have no meaning, so the body can be returned
// as a view into the source. `start` is the offset of the whole literal and is used only for error
// reports.
bool Lexer::scan_raw(std::size_t start, std::string_view& out) {
    // At the first '#' or '"' after the `r`.
    std::size_t hashes = 0;
    while (eat('#')) ++hashes;
    if (!eat('"')) return fail(ErrorCode::ExpectedString, start);
    const std::size_t body = pos_;
    const std::size_t n = text_.size();
    while (true) {
        const void* q = pos_ < n ? std::memchr(text_.data() + pos_, '"', n - pos_) : nullptr;
        if (!q) return fail(ErrorCode::ExpectedStringEnd, start);
        const std::size_t quote = static_cast<std::size_t>(static_cast<const char*>(q) - text_.data());
        std::size_t k = 0;
        while (k < hashes && quote + 1 + k < n && text_[quote + 1 + k] == '#') ++k;
        // The body ends at the first quote followed by as many hashes as opened it. In r##"a"#b"##
        // the quote after a has one hash, not two, so the search goes on and the body is a"#b.
        if (k == hashes) {
            out = text_.substr(body, quote - body);
            pos_ = quote + 1 + hashes;
            return true;
        }
        pos_ = quote + 1;
    }
}

// `out` views the source when the string is raw or has no escapes, and `scratch` otherwise. In the
// second case it is valid only until `scratch` changes, so copy it before reusing the buffer.
bool Lexer::scan_string(std::string& scratch, std::string_view& out) {
    const std::size_t start = pos_;
    if (peek_byte() == 'r') {
        ++pos_;
        return scan_raw(start, out);
    }
    if (!eat('"')) return fail(ErrorCode::ExpectedString, start);
    const std::size_t body = pos_;
    const std::size_t n = text_.size();
    // Fast path: no escape before the closing quote.
    while (pos_ < n && text_[pos_] != '"' && text_[pos_] != '\\') ++pos_;
    if (pos_ >= n) {
        pos_ = start;
        return fail(ErrorCode::ExpectedStringEnd, start);
    }
    if (text_[pos_] == '"') {
        out = text_.substr(body, pos_ - body);
        ++pos_;
        return true;
    }
    // Keeps the part already passed over and decodes only from the first backslash on. For "ab\n"
    // the buffer starts as ab and the line break is appended to it.
    scratch.assign(text_.data() + body, pos_ - body);
    if (!scan_escaped_rest(start, scratch, false)) return false;
    out = scratch;
    return true;
}

// Appends to `out` up to and including the closing quote, which is consumed but not stored; text
// already in `out` is kept, which `scan_string` depends on.
bool Lexer::scan_escaped_rest(std::size_t start, std::string& out, bool bytes) {
    const std::size_t n = text_.size();
    while (true) {
        if (pos_ >= n) {
            pos_ = start;
            return fail(ErrorCode::ExpectedStringEnd, start);
        }
        const char c = text_[pos_];
        if (c == '"') {
            ++pos_;
            return true;
        }
        if (c == '\\') {
            if (!scan_escape(&out, nullptr, bytes)) return false;
        } else {
            // Copying byte by byte is fine for multi-byte UTF-8 characters, because none of their
            // bytes can equal a quote or a backslash.
            out += c;
            ++pos_;
        }
    }
}

bool Lexer::scan_byte_string(std::string& out) {
    const std::size_t start = pos_;
    // Needed because `scan_escaped_rest` appends; without it, bytes from an earlier call would
    // stay in front of the new ones.
    out.clear();
    if (!eat('b')) return fail(ErrorCode::ExpectedByteString, start);
    if (peek_byte() == 'r') {
        ++pos_;
        std::string_view raw;
        if (!scan_raw(start, raw)) return false;
        out.assign(raw);
        return true;
    }
    if (!eat('"')) {
        pos_ = start;
        return fail(ErrorCode::ExpectedByteString, start);
    }
    // Unlike `scan_string`, there is no view for the escape-free case: the bytes are always copied
    // into `out`.
    return scan_escaped_rest(start, out, true);
}

bool Lexer::scan_char(char32_t& out) {
    const std::size_t start = pos_;
    if (!eat('\'')) return fail(ErrorCode::ExpectedChar, start);
    if (at_end()) return fail(ErrorCode::ExpectedStringEnd, start);
    if (peek_byte() == '\\') {
        if (!scan_escape(nullptr, &out, false)) return false;
    } else if (peek_byte() == '\'') {
        return fail(ErrorCode::ExpectedChar, start);
    } else {
        // Consumes one whole UTF-8 character, not one byte. If a second character follows, as in
        // 'ab', the closing quote is not found below and the cursor goes back to the start.
        out = quillon::next_utf8(text_, &pos_);
    }
    if (!eat('\'')) {
        pos_ = start;
        return fail(ErrorCode::ExpectedStringEnd, start);
    }
    return true;
}

bool Lexer::scan_byte(std::uint8_t& out) {
    const std::size_t start = pos_;
    if (!(peek_byte() == 'b' && peek_byte_at(1) == '\'')) return fail(ErrorCode::ExpectedInteger, start);
    pos_ += 2;
    char32_t value = 0;
    if (peek_byte() == '\\') {
        // Byte rules apply here, so b'\xff' gives 255, which still fits the 8-bit result.
        if (!scan_escape(nullptr, &value, true)) return false;
    } else if (!at_end() && peek_byte() != '\'' && peek_byte() < 0x80) {
        value = static_cast<char32_t>(peek_byte());
        ++pos_;
    } else {
        return fail(ErrorCode::InvalidEscape, start, "a byte literal holds one ASCII character or escape");
    }
    if (!eat('\'')) {
        pos_ = start;
        return fail(ErrorCode::ExpectedStringEnd, start);
    }
    out = static_cast<std::uint8_t>(value);
    return true;
}

}  // namespace quillon_ron
