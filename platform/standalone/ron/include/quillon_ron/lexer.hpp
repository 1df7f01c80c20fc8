#pragma once
// The lexer: RON tokens over UTF-8 bytes. It works on byte offsets only; lines and
// columns are computed from an offset when an error is reported (`position_of`), so the
// hot path does no line bookkeeping. Scanned names and literals are views into the text;
// only strings with escapes are decoded, into a caller-supplied buffer.

#include "quillon_ron/error.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillon_ron {

/// The kind of the next token, decided from its first characters.
enum class TokenKind : std::uint8_t {
    End,         ///< end of text
    Identifier,  ///< a name, raw name (`r#name`), `true`, `false`, `inf`, `NaN`, ...
    Number,      ///< an integer or float literal (sign included), or `inf`/`NaN` after a sign
    String,      ///< "..." or a raw string r"..." / r#"..."#
    ByteString,  ///< b"..." or br"..."
    Char,        ///< 'c'
    Byte,        ///< b'c' (an integer literal)
    Open,        ///< (
    Close,       ///< )
    OpenBracket,
    CloseBracket,
    OpenBrace,
    CloseBrace,
    Comma,
    Colon,
    Other,  ///< any other character
};

/// The type suffix of a number literal.
enum class NumberSuffix : std::uint8_t { None, I8, I16, I32, I64, I128, U8, U16, U32, U64, U128, F32, F64 };

/// A scanned number literal.
struct NumberToken {
    Span span;                ///< the whole literal, sign and suffix included
    std::string_view digits;  ///< digits (and underscores) without sign, prefix or suffix
    unsigned base = 10;       ///< 2, 8, 10 or 16
    bool negative = false;
    bool has_sign = false;
    bool is_float = false;  ///< has a fraction or exponent, or is inf/NaN
    bool is_inf = false;
    bool is_nan = false;
    NumberSuffix suffix = NumberSuffix::None;
};

/// Where a failed scan stopped and why; the reader turns it into an `Error`.
struct LexFailure {
    ErrorCode code = ErrorCode::Eof;
    std::size_t offset = 0;
    std::string found;
    std::uint64_t count = 0;
};

/// The name of a suffix as written ("u8", "f32", ...; empty for none).
std::string_view suffix_name(NumberSuffix suffix);

/// Whether the reader takes `word`, written as a bare identifier, for a float: `inf` or
/// `NaN`, alone or with the suffix `f32` or `f64`. The writer writes such names raw.
bool is_float_keyword(std::string_view word);

/// Whether a scanned number is a float: a fraction, an exponent, `inf`, `NaN`, or a
/// float suffix on integer digits (`1f32`, which only a float read accepts).
bool reads_as_float(const NumberToken& token);

/// A cursor over RON text. Scan functions return false on a malformed token and leave the
/// reason in `failure()`; the cursor is then not advanced past a well-defined point.
class Lexer {
public:
    explicit Lexer(std::string_view text, std::size_t offset = 0) : text_(text), pos_(offset) {}

    std::string_view text() const { return text_; }
    std::size_t offset() const { return pos_; }
    void seek(std::size_t offset) { pos_ = offset; }
    bool at_end() const { return pos_ >= text_.size(); }
    /// The byte at the cursor, or -1 at the end.
    int peek_byte() const { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1; }
    int peek_byte_at(std::size_t ahead) const {
        return pos_ + ahead < text_.size() ? static_cast<unsigned char>(text_[pos_ + ahead]) : -1;
    }
    void advance(std::size_t count = 1) { pos_ += count; }
    /// Consumes `c` when it is the next byte.
    bool eat(char c) {
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    /// Skips whitespace, line comments and nested block comments.
    bool skip_trivia();
    /// Classifies the token at the cursor (call after `skip_trivia`).
    TokenKind peek_kind() const;

    /// Scans an identifier; `raw` tells whether it was written `r#name`. Returns an empty
    /// view (and consumes nothing) when no identifier starts here.
    std::string_view scan_identifier(bool* raw = nullptr);
    /// Scans the identifier at the cursor without consuming it.
    std::string_view peek_identifier(bool* raw = nullptr) const;
    bool scan_number(NumberToken& out);
    /// Scans a quoted or raw string. The result views the text when it holds no escapes,
    /// else `scratch`, which receives the decoded string.
    bool scan_string(std::string& scratch, std::string_view& out);
    /// Scans b"..." or br"..." into `out` (bytes as chars).
    bool scan_byte_string(std::string& out);
    bool scan_char(char32_t& out);
    /// Scans b'c' (one byte).
    bool scan_byte(std::uint8_t& out);

    const LexFailure& failure() const { return failure_; }
    bool fail(ErrorCode code, std::size_t offset, std::string found = {}, std::uint64_t count = 0);

private:
    bool scan_escape(std::string* into, char32_t* as_char, bool bytes);
    bool scan_raw(std::size_t start, std::string_view& out);
    // Decodes up to and including the closing quote, appending to `out`.
    bool scan_escaped_rest(std::size_t start, std::string& out, bool bytes);

    std::string_view text_;
    std::size_t pos_ = 0;
    LexFailure failure_;
};

/// The quoted form of a character in error texts, such as 'x' or '\n'.
std::string quote_char(char32_t c);

}  // namespace quillon_ron
