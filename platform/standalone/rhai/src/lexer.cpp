/*
 * Turns script source into tokens, one for each call of next(), working byte by byte over UTF-8
 * text. lex() skips blanks and comments, then picks a routine by the first byte: numbers, words,
 * the three quoted forms, or the symbol table. These routines share the read offset and the
 * position, and advance() moves the two together, so positions stay right only while input is
 * consumed through it. The kind of the previous token is also kept, because it decides whether a
 * reserved word may stand as a name. Failures come back as tokens of kind Error with the message
 * as their text, not as exceptions.
 */
#include "lexer.hpp"
#include "quillon_base/utf8.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <unordered_map>

namespace quillon_rhai::detail {

namespace {

// One row of the word table, which is searched by text in lex() and by kind in token_text().
struct KeywordToken {
    std::string_view text;
    Tok kind;
};

// Words listed here are never lexed as identifiers, and that includes function-like ones such as
// print, call and eval. A row added here also needs its kind inside the range that is_keyword()
// tests.
constexpr std::array KEYWORDS{
    KeywordToken{"true", Tok::KwTrue},
    KeywordToken{"false", Tok::KwFalse},
    KeywordToken{"let", Tok::KwLet},
    KeywordToken{"const", Tok::KwConst},
    KeywordToken{"if", Tok::KwIf},
    KeywordToken{"else", Tok::KwElse},
    KeywordToken{"switch", Tok::KwSwitch},
    KeywordToken{"do", Tok::KwDo},
    KeywordToken{"while", Tok::KwWhile},
    KeywordToken{"until", Tok::KwUntil},
    KeywordToken{"loop", Tok::KwLoop},
    KeywordToken{"for", Tok::KwFor},
    KeywordToken{"in", Tok::KwIn},
    KeywordToken{"continue", Tok::KwContinue},
    KeywordToken{"break", Tok::KwBreak},
    KeywordToken{"return", Tok::KwReturn},
    KeywordToken{"throw", Tok::KwThrow},
    KeywordToken{"try", Tok::KwTry},
    KeywordToken{"catch", Tok::KwCatch},
    KeywordToken{"fn", Tok::KwFn},
    KeywordToken{"private", Tok::KwPrivate},
    KeywordToken{"import", Tok::KwImport},
    KeywordToken{"export", Tok::KwExport},
    KeywordToken{"as", Tok::KwAs},
    KeywordToken{"global", Tok::KwGlobal},
    KeywordToken{"Fn", Tok::kw_Fn},
    KeywordToken{"call", Tok::KwCall},
    KeywordToken{"curry", Tok::KwCurry},
    KeywordToken{"this", Tok::KwThis},
    KeywordToken{"type_of", Tok::KwTypeOf},
    KeywordToken{"print", Tok::KwPrint},
    KeywordToken{"debug", Tok::KwDebug},
    KeywordToken{"eval", Tok::KwEval},
    KeywordToken{"is_def_var", Tok::KwIsDefVar},
    KeywordToken{"is_def_fn", Tok::KwIsDefFn},
    KeywordToken{"is_shared", Tok::KwIsShared},
};

// Words without a token of their own that lex() rejects as names, except directly after "::". The
// array size is written out, so it has to grow with the list.
constexpr std::array<std::string_view, 25> RESERVED_WORDS{
    "var",   "static", "is",     "goto",    "match", "case",  "public", "protected", "new",
    "use",   "with",   "module", "package", "super", "spawn", "thread", "go",        "sync",
    "async", "await",  "yield",  "default", "void",  "null",  "nil",
};

// Pairs a symbol's spelling with its kind. Rows of kind Reserved are recognised only so that
// symbol() can reject them by name.
struct Symbol {
    std::string_view text;
    Tok kind;
};

// Longest first, so that the first match is the longest.
constexpr std::array SYMBOLS{
    Symbol{"..=", Tok::RangeInclusive},
    Symbol{"**=", Tok::PowAssign},
    Symbol{"<<=", Tok::ShlAssign},
    Symbol{">>=", Tok::ShrAssign},
    Symbol{"===", Tok::Reserved},
    Symbol{"!==", Tok::Reserved},
    Symbol{"...", Tok::Reserved},
    Symbol{"::<", Tok::Reserved},
    Symbol{"==", Tok::Eqeq},
    Symbol{"!=", Tok::Ne},
    Symbol{"<=", Tok::Le},
    Symbol{">=", Tok::Ge},
    Symbol{"&&", Tok::Andand},
    Symbol{"||", Tok::Oror},
    Symbol{"+=", Tok::PlusAssign},
    Symbol{"-=", Tok::MinusAssign},
    Symbol{"*=", Tok::StarAssign},
    Symbol{"/=", Tok::SlashAssign},
    Symbol{"%=", Tok::PercentAssign},
    Symbol{"&=", Tok::AmpAssign},
    Symbol{"|=", Tok::PipeAssign},
    Symbol{"^=", Tok::CaretAssign},
    Symbol{"<<", Tok::Shl},
    Symbol{">>", Tok::Shr},
    Symbol{"**", Tok::Pow},
    Symbol{"::", Tok::DoubleColon},
    Symbol{"=>", Tok::FatArrow},
    Symbol{"..", Tok::Range},
    Symbol{"?.", Tok::QuestionDot},
    Symbol{"?[", Tok::QuestionBracket},
    Symbol{"??", Tok::Coalesce},
    Symbol{"#{", Tok::MapStart},
    Symbol{"++", Tok::Reserved},
    Symbol{"--", Tok::Reserved},
    Symbol{"->", Tok::Reserved},
    Symbol{"<-", Tok::Reserved},
    Symbol{":=", Tok::Reserved},
    Symbol{"+", Tok::Plus},
    Symbol{"-", Tok::Minus},
    Symbol{"*", Tok::Star},
    Symbol{"/", Tok::Slash},
    Symbol{"%", Tok::Percent},
    Symbol{"=", Tok::Assign},
    Symbol{"<", Tok::Lt},
    Symbol{">", Tok::Gt},
    Symbol{"!", Tok::Bang},
    Symbol{"&", Tok::Amp},
    Symbol{"|", Tok::Pipe},
    Symbol{"^", Tok::Caret},
    Symbol{"(", Tok::Lparen},
    Symbol{")", Tok::Rparen},
    Symbol{"[", Tok::Lbracket},
    Symbol{"]", Tok::Rbracket},
    Symbol{"{", Tok::Lbrace},
    Symbol{"}", Tok::Rbrace},
    Symbol{",", Tok::Comma},
    Symbol{";", Tok::Semicolon},
    Symbol{":", Tok::Colon},
    Symbol{".", Tok::Dot},
    Symbol{"#", Tok::Reserved},
    Symbol{"@", Tok::Reserved},
    Symbol{"$", Tok::Reserved},
    Symbol{"~", Tok::Reserved},
    Symbol{"?", Tok::Reserved},
};

// Only ASCII letters and the underscore can start a name, so a letter such as é outside quotes and
// comments ends up as an unknown character in symbol().
bool is_ident_start(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_ident_char(char32_t c) { return is_ident_start(c) || (c >= '0' && c <= '9'); }
// Works out the digit's value first and then compares it with the radix: 'f' is 15 and passes for
// 16, while '8' fails for radix 8. Other characters keep the value -1 and fail for every radix;
// the '_' separator is among them, so callers test for it separately.
bool is_digit_of(char32_t c, int radix) {
    int digit = -1;
    if (c >= '0' && c <= '9')
        digit = static_cast<int>(c - '0');
    else if (c >= 'a' && c <= 'f')
        digit = static_cast<int>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
        digit = static_cast<int>(c - 'A' + 10);
    return digit >= 0 && digit < radix;
}

}  // namespace

// Gives the spelling or description of a kind. Words and symbols come from the tables, so the
// switch only has to cover kinds that have no fixed spelling.
std::string_view token_text(Tok kind) {
    for (const KeywordToken& keyword : KEYWORDS) {
        if (keyword.kind == kind) return keyword.text;
    }
    for (const Symbol& symbol : SYMBOLS) {
        if (symbol.kind == kind) return symbol.text;
    }
    switch (kind) {
        case Tok::Eof: return "end of script";
        case Tok::IntLit: return "integer";
        case Tok::FloatLit: return "float";
        case Tok::CharLit: return "character";
        case Tok::StringLit:
        case Tok::TemplateLit: return "string";
        case Tok::Identifier: return "identifier";
        default: return "token";
    }
}

// A plain range test on the enumerators: the word kinds must stay one unbroken run in Tok, from
// KwTrue to KwIsShared.
bool is_keyword(Tok kind) { return kind >= Tok::KwTrue && kind <= Tok::KwIsShared; }

// `disabled` may be null, which means nothing is disabled; otherwise the set is used through the
// pointer on later calls and must outlive the lexer. With a `start` other than 1:1 the source
// counts as a fragment of a larger text: positions continue from there and "#!" gets no special
// treatment.
Lexer::Lexer(std::string_view source, const std::set<std::string, std::less<>>* disabled, Position start)
    : source_(source), position_(start), disabled_(disabled) {
    // A first line starting with "#!" is a shebang line.
    if (start.line == 1 && start.column == 1 && source_.starts_with("#!")) {
        while (!at_end() && peek() != '\n') advance();
    }
}

// Looks ahead by bytes, not characters. Past the end it gives 0, so lookahead such as peek(1)
// needs no bounds check, but a zero byte in the source looks the same, and loops therefore also
// ask at_end().
char32_t Lexer::peek(std::size_t ahead) const {
    const std::size_t at = offset_ + ahead;
    return at < source_.size() ? static_cast<unsigned char>(source_[at]) : 0;
}

// Consumes one byte with no bounds check, so the caller must know that input is left.
char32_t Lexer::advance() {
    const auto c = static_cast<unsigned char>(source_[offset_++]);
    if (c == '\n') {
        ++position_.line;
        position_.column = 1;
    } else if ((c & 0xC0) != 0x80) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character and don't count, so columns are in
        // code points: é is the two bytes C3 A9 and moves the column by one.
        ++position_.column;
    }
    return c;
}

Token Lexer::make(Tok kind, Position position, std::string text) const {
    Token token;
    token.kind = kind;
    token.position = position;
    token.text = std::move(text);
    return token;
}

// The message travels in the token's text, where skip_space_and_comments() leaves it for
// scan_interpolation() to pick up.
Token Lexer::error(Position position, std::string message) const {
    return make(Tok::Error, position, std::move(message));
}

// Returns false only for an unclosed block comment, and only then fills `error_out`. Blanks and
// comments may alternate freely, so the loop runs until something else comes up.
bool Lexer::skip_space_and_comments(Token* error_out) {
    while (!at_end()) {
        const char32_t c = peek();
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            advance();
        } else if (c == '/' && peek(1) == '/') {
            while (!at_end() && peek() != '\n') advance();
        } else if (c == '/' && peek(1) == '*') {
            // Kept so that the error points at the outermost opening and not at the end of the
            // script.
            const Position start = position_;
            advance();
            advance();
            int depth = 1;
            while (depth > 0) {
                if (at_end()) {
                    *error_out = error(start, "Comment is not terminated");
                    return false;
                }
                if (peek() == '/' && peek(1) == '*') {
                    advance();
                    advance();
                    ++depth;
                } else if (peek() == '*' && peek(1) == '/') {
                    advance();
                    advance();
                    --depth;
                } else {
                    advance();
                }
            }
        } else {
            break;
        }
    }
    return true;
}

Token Lexer::next() {
    Token token = lex();
    // Set after lexing, so that during lex() it still holds the kind of the token before. Comments
    // produce no token and leave it alone.
    previous_ = token.kind;
    return token;
}

Token Lexer::lex() {
    Token failure;
    if (!skip_space_and_comments(&failure)) return failure;
    // Taken after the skipping, so a token's position is its own first character and not the
    // blanks before it.
    const Position start = position_;
    if (at_end()) return make(Tok::Eof, start);
    const char32_t c = peek();
    if (c >= '0' && c <= '9') return lex_number(start);
    if (is_ident_start(c)) {
        const std::size_t begin = offset_;
        while (!at_end() && is_ident_char(peek())) advance();
        std::string_view word = source_.substr(begin, offset_ - begin);
        // Comes before the keyword lookup so that keywords can be disabled as well as ordinary
        // names.
        if (disabled_ != nullptr && disabled_->contains(word)) {
            return error(start, fmt::format("'{}' is disabled", word));
        }
        for (const KeywordToken& keyword : KEYWORDS) {
            if (keyword.text == word) return make(keyword.kind, start, std::string(word));
        }
        // After "::" a reserved word passes as an identifier, so `a::default` lexes while a bare
        // `default` is an error. Keywords were matched above and stay keywords even there.
        if (previous_ != Tok::DoubleColon) {
            for (std::string_view reserved : RESERVED_WORDS) {
                if (reserved == word) return error(start, fmt::format("'{}' is a reserved keyword", word));
            }
        }
        return make(Tok::Identifier, start, std::string(word));
    }
    if (c == '"') return lex_string(start);
    if (c == '`') return lex_template(start);
    if (c == '\'') return lex_char(start);
    return symbol(start);
}

// Reached when no other token form fits the first byte. Table order decides the match: for "<<="
// the three-byte row is met before "<<" and "<".
Token Lexer::symbol(Position start) {
    const std::string_view rest = source_.substr(offset_);
    for (const Symbol& sym : SYMBOLS) {
        if (!rest.starts_with(sym.text)) continue;
        for (std::size_t i = 0; i < sym.text.size(); ++i) advance();
        // The whole matched symbol is looked up, so disabling "+" leaves "+=" usable.
        if (disabled_ != nullptr && disabled_->contains(sym.text)) {
            return error(start, fmt::format("'{}' is disabled", sym.text));
        }
        if (sym.kind == Tok::Reserved) return error(start, fmt::format("'{}' is a reserved symbol", sym.text));
        return make(sym.kind, start, std::string(sym.text));
    }
    // Decoding moves a copy of the offset, so the message can name the full character, but nothing
    // is consumed: another call of next() would report the same character again.
    std::size_t end = offset_;
    const char32_t bad = quillon::next_utf8(source_, &end);
    return error(start, bad < 0x80 ? fmt::format("Unknown character '{}'", static_cast<char>(bad))
                                   : fmt::format("Unknown character U+{:04X}", static_cast<std::uint32_t>(bad)));
}

// Expects a decimal digit at the current offset. A minus sign is not part of the number; it is
// lexed as a symbol of its own.
Token Lexer::lex_number(Position start) {
    const std::size_t begin = offset_;
    int radix = 10;
    if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'X'))
        radix = 16;
    else if (peek() == '0' && (peek(1) == 'o' || peek(1) == 'O'))
        radix = 8;
    else if (peek() == '0' && (peek(1) == 'b' || peek(1) == 'B'))
        radix = 2;

    // Consumes the rest of the number-like text so that the message shows all of it: "12abc" is
    // reported whole, not as "12". A point is taken only when a digit follows, so a method call
    // after the number stays out of the message.
    auto malformed = [&]() {
        while (!at_end() && (is_ident_char(peek()) || peek() == '.')) {
            if (peek() == '.' && !(peek(1) >= '0' && peek(1) <= '9')) break;
            advance();
        }
        return error(start, fmt::format("Invalid number: {}", source_.substr(begin, offset_ - begin)));
    };

    if (radix != 10) {
        advance();
        advance();
        std::uint64_t value = 0;
        bool any = false;
        while (!at_end() && (is_digit_of(peek(), radix) || peek() == '_')) {
            const char32_t d = advance();
            if (d == '_') continue;
            // Setting bit 0x20 turns upper-case letters into lower-case ones, so 'F' and 'f' both
            // give 15. For "0xFF" the value goes 0, 15, 15 * 16 + 15 = 255.
            const std::uint64_t digit = (d >= '0' && d <= '9') ? d - '0' : ((d | 0x20) - 'a' + 10);
            // Tested before the multiplication, because unsigned arithmetic would wrap silently.
            // Values up to 2^64 - 1 get through.
            if (value > (~std::uint64_t{0} - digit) / static_cast<std::uint64_t>(radix)) return malformed();
            value = value * static_cast<std::uint64_t>(radix) + digit;
            any = true;
        }
        // A prefix needs at least one real digit, so "0x" and "0x_" fail. A leftover name
        // character fails too: "0b12" stops at the 2, which is no binary digit.
        if (!any || (!at_end() && is_ident_char(peek()))) return malformed();
        Token token = make(Tok::IntLit, start);
        token.int_value = value;
        token.int_decimal = false;
        return token;
    }

    // Collects the number without its '_' separators, since strtod() would stop at the first one.
    std::string digits;
    bool is_float = false;
    while (!at_end() && ((peek() >= '0' && peek() <= '9') || peek() == '_')) {
        const char32_t d = advance();
        if (d != '_') digits.push_back(static_cast<char>(d));
    }
    // A fraction needs a digit after the point: "1." is the integer 1 followed by a dot.
    if (peek() == '.' && peek(1) >= '0' && peek(1) <= '9') {
        is_float = true;
        digits.push_back(static_cast<char>(advance()));
        while (!at_end() && ((peek() >= '0' && peek() <= '9') || peek() == '_')) {
            const char32_t d = advance();
            if (d != '_') digits.push_back(static_cast<char>(d));
        }
    }
    // An 'e' directly after the number must begin an exponent. "2e-3" has its first digit after
    // the sign and is taken; "2e" or "2else" is malformed, not a number followed by a word.
    if (peek() == 'e' || peek() == 'E') {
        const char32_t sign = peek(1);
        const bool signed_exponent = sign == '+' || sign == '-';
        const char32_t first = signed_exponent ? peek(2) : sign;
        if (first >= '0' && first <= '9') {
            // An exponent alone makes a float, so "1e3" is the float 1000 and not an integer.
            is_float = true;
            digits.push_back(static_cast<char>(advance()));
            if (signed_exponent) digits.push_back(static_cast<char>(advance()));
            while (!at_end() && ((peek() >= '0' && peek() <= '9') || peek() == '_')) {
                const char32_t d = advance();
                if (d != '_') digits.push_back(static_cast<char>(d));
            }
        } else {
            return malformed();
        }
    }
    if (!at_end() && is_ident_char(peek())) return malformed();
    if (is_float) {
        Token token = make(Tok::FloatLit, start);
        token.float_value = std::strtod(digits.c_str(), nullptr);
        // strtod() gives infinity for a number that is too large, such as "1e999", and that is
        // rejected here.
        if (!std::isfinite(token.float_value)) {
            return error(start, fmt::format("Invalid number: {}", source_.substr(begin, offset_ - begin)));
        }
        return token;
    }
    std::uint64_t value = 0;
    for (char d : digits) {
        const auto digit = static_cast<std::uint64_t>(d - '0');
        // The same overflow test as for prefixed numbers. With 1844674407370955161 read so far, a
        // next digit 5 gives exactly 2^64 - 1 and passes; for 6 the limit drops to
        // 1844674407370955160 and the number is refused.
        if (value > (~std::uint64_t{0} - digit) / 10) {
            return error(start, fmt::format("Invalid number: {}", source_.substr(begin, offset_ - begin)));
        }
        value = value * 10 + digit;
    }
    Token token = make(Tok::IntLit, start);
    token.int_value = value;
    // Keeps the spelling from the source, separators included: "1_000" has the value 1000 and the
    // text "1_000".
    token.text = source_.substr(begin, offset_ - begin);
    return token;
}

// Reads one escape sequence after a backslash (the backslash is already consumed).
bool Lexer::lex_escape(std::string& out, std::string* message) {
    if (at_end()) {
        *message = "Open string is not terminated";
        return false;
    }
    const char32_t c = advance();
    // Reads the digits of a numeric escape and appends the code point as UTF-8. `count` applies
    // only to the unbraced form, which needs exactly that many digits; the braced form takes one
    // to eight. Eight hex digits just fit the 32-bit value, so it can't overflow.
    auto hex = [&](std::size_t count, bool braced) -> bool {
        std::uint32_t value = 0;
        std::size_t read = 0;
        if (braced) {
            advance();  // '{'
            while (!at_end() && peek() != '}' && read < 8) {
                if (!is_digit_of(peek(), 16)) break;
                const char32_t d = advance();
                value =
                    value * 16 + static_cast<std::uint32_t>((d >= '0' && d <= '9') ? d - '0' : ((d | 0x20) - 'a' + 10));
                ++read;
            }
            if (peek() != '}' || read == 0) {
                *message = "Invalid Unicode escape sequence";
                return false;
            }
            advance();
        } else {
            for (; read < count; ++read) {
                if (at_end() || !is_digit_of(peek(), 16)) {
                    *message = "Invalid escape sequence";
                    return false;
                }
                const char32_t d = advance();
                value =
                    value * 16 + static_cast<std::uint32_t>((d >= '0' && d <= '9') ? d - '0' : ((d | 0x20) - 'a' + 10));
            }
        }
        // Code points end at 0x10FFFF, and the range D800 to DFFF is set aside for UTF-16
        // surrogates, which have no valid UTF-8 form.
        if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
            *message = "Invalid Unicode escape sequence";
            return false;
        }
        quillon::append_utf8(out, value);
        return true;
    };
    switch (c) {
        case 'n': out.push_back('\n'); return true;
        case 't': out.push_back('\t'); return true;
        case 'r': out.push_back('\r'); return true;
        case '\\': out.push_back('\\'); return true;
        case '"': out.push_back('"'); return true;
        case '\'': out.push_back('\''); return true;
        case '0': out.push_back('\0'); return true;
        // Names a code point, not a raw byte: \x41 is 'A', while \xE9 is é and takes two bytes in
        // the result.
        case 'x': return hex(2, false);
        case 'u': return hex(4, peek() == '{');
        case 'U': return hex(8, false);
        // Only one byte has been read, and a lone byte of a longer UTF-8 character would make the
        // message invalid text, so '?' stands in for it.
        default:
            *message = fmt::format("Invalid escape sequence: \\{}", static_cast<char>(c < 0x80 ? c : '?'));
            return false;
    }
}

// Builds the text with its escapes resolved. Errors carry the position of the opening quote, even
// when the bad spot lies further in.
Token Lexer::lex_string(Position start) {
    advance();  // opening quote
    std::string text;
    std::string message;
    while (true) {
        // A bare line break ends the string as an error, so a forgotten quote doesn't swallow the
        // following lines. Only a backslash at the end of a line lets a string go on.
        if (at_end() || peek() == '\n') return error(start, "Open string is not terminated");
        const char32_t c = peek();
        if (c == '"') {
            advance();
            if (peek() != '"') break;
            // A doubled quote stands for one quote.
            advance();
            text.push_back('"');
            continue;
        }
        if (c == '\\') {
            advance();
            if (peek() == '\n' || (peek() == '\r' && peek(1) == '\n')) {
                // Line continuation: skip the line break and the next line's leading blanks.
                if (peek() == '\r') advance();
                advance();
                while (!at_end() && (peek() == ' ' || peek() == '\t')) advance();
                continue;
            }
            if (!lex_escape(text, &message)) return error(start, message);
            continue;
        }
        // Copies single bytes, so characters longer than one byte arrive unchanged, piece by
        // piece.
        text.push_back(static_cast<char>(advance()));
    }
    return make(Tok::StringLit, start, std::move(text));
}

// Copies the source of an interpolated expression up to its closing brace into `out`.
bool Lexer::scan_interpolation(std::string* out, std::string* message, int nesting) {
    // Template strings inside interpolations nest; the parser bounds them again by depth.
    if (nesting > 256) {
        *message = "Interpolated strings nest too deeply";
        return false;
    }
    // Counts the braces opened inside the expression. In `${ #{a: 1}.a }` the map raises it to 1
    // and back to 0, and only the next '}' ends the scan.
    int depth = 0;
    const std::size_t begin = offset_;
    while (true) {
        if (at_end()) {
            *message = "Open string is not terminated";
            return false;
        }
        const char32_t c = peek();
        // Tested before the general '}' case, which keeps the depth from going below zero.
        if (c == '}' && depth == 0) {
            *out = std::string(source_.substr(begin, offset_ - begin));
            advance();
            return true;
        }
        if (c == '{') {
            ++depth;
            advance();
        } else if (c == '}') {
            --depth;
            advance();
        } else if (c == '"' || c == '\'') {
            // Quoted text is stepped over so that a brace inside it, as in "}", isn't counted. A
            // doubled quote looks like two strings side by side here and ends at the same place.
            const char32_t quote = advance();
            while (!at_end() && peek() != quote && peek() != '\n') {
                // Skips the backslash and then the character after it, so an escaped quote doesn't
                // end the string.
                if (peek() == '\\') advance();
                if (!at_end()) advance();
            }
            if (at_end() || peek() == '\n') {
                *message = "Open string is not terminated";
                return false;
            }
            advance();
        } else if (c == '`') {
            advance();
            while (!at_end() && peek() != '`') {
                if (peek() == '$' && peek(1) == '{') {
                    advance();
                    advance();
                    std::string inner;
                    // The inner text is thrown away. The recursion only has to find the matching
                    // brace, and the outer copy already covers this stretch of source.
                    if (!scan_interpolation(&inner, message, nesting + 1)) return false;
                } else {
                    advance();
                }
            }
            if (at_end()) {
                *message = "Open string is not terminated";
                return false;
            }
            advance();
        } else if (c == '/' && peek(1) == '/') {
            while (!at_end() && peek() != '\n') advance();
        } else if (c == '/' && peek(1) == '*') {
            Token failure;
            // This also passes over blanks and comments after the block. The result isn't
            // affected, because the expression is copied by offsets and keeps its comments.
            if (!skip_space_and_comments(&failure)) {
                *message = failure.text;
                return false;
            }
        } else {
            advance();
        }
    }
}

// Splits the template into parts in source order: `a${x}b` gives the text "a", the expression "x"
// and the text "b". Expressions are stored as unlexed source. Backslashes have no special meaning
// in the text, and line breaks are allowed.
Token Lexer::lex_template(Position start) {
    advance();  // opening back-tick
    // A line break right after the opening back-tick is not part of the text.
    if (peek() == '\r' && peek(1) == '\n') advance();
    if (peek() == '\n') advance();
    Token token = make(Tok::TemplateLit, start);
    std::string text;
    std::string message;
    while (true) {
        if (at_end()) return error(start, "Open string is not terminated");
        const char32_t c = peek();
        if (c == '`') {
            advance();
            if (peek() != '`') break;
            // A doubled back-tick stands for one back-tick.
            advance();
            text.push_back('`');
            continue;
        }
        if (c == '$' && peek(1) == '{') {
            advance();
            advance();
            // Empty text is left out, so two interpolations in a row produce two neighbouring
            // expression parts.
            if (!text.empty()) token.parts.push_back(TemplatePart{false, std::move(text), {}});
            // A moved-from string has unspecified contents, so it must be cleared before more text
            // is collected.
            text.clear();
            TemplatePart part;
            part.is_expr = true;
            // Points just behind "${", where the stored text begins, so positions inside the
            // expression can be counted from the place it has in the script.
            part.position = position_;
            if (!scan_interpolation(&part.text, &message)) return error(start, message);
            token.parts.push_back(std::move(part));
            continue;
        }
        // Drops the '\r' of a Windows line break; the '\n' is added on the next round. The text is
        // then the same whichever line endings the script uses, while a lone '\r' is kept.
        if (c == '\r' && peek(1) == '\n') {
            advance();
            continue;
        }
        text.push_back(static_cast<char>(advance()));
    }
    // An empty template still gets one empty text part, so a finished token has at least one part.
    if (!text.empty() || token.parts.empty()) token.parts.push_back(TemplatePart{false, std::move(text), {}});
    return token;
}

// Accepts exactly one code point, written directly or as an escape.
Token Lexer::lex_char(Position start) {
    advance();  // opening quote
    std::string text;
    std::string message;
    if (at_end() || peek() == '\'' || peek() == '\n') return error(start, "Invalid character literal");
    if (peek() == '\\') {
        advance();
        if (!lex_escape(text, &message)) return error(start, message);
    } else {
        // Finds the end of the character by decoding it, then steps there with advance(), so that
        // the position moves along with the offset.
        const std::size_t begin = offset_;
        std::size_t end = offset_;
        quillon::next_utf8(source_, &end);
        while (offset_ < end) advance();
        text = std::string(source_.substr(begin, end - begin));
    }
    // For a literal such as 'ab' the rest is consumed up to the closing quote or the line's end,
    // so the remainder isn't lexed as further tokens.
    if (peek() != '\'') {
        while (!at_end() && peek() != '\'' && peek() != '\n') advance();
        if (peek() == '\'') advance();
        return error(start, "Invalid character literal");
    }
    advance();
    std::size_t at = 0;
    Token token = make(Tok::CharLit, start);
    token.char_value = quillon::next_utf8(text, &at);
    // Decoding has to use up all the bytes; anything left over would mean more than one character.
    if (at != text.size()) return error(start, "Invalid character literal");
    return token;
}

}  // namespace quillon_rhai::detail
