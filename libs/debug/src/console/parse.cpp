/*
 * Turns console text into tokens and tokens into typed values, and words the messages shown when
 * that fails. Text is walked one character at a time through one decoder, so white space beyond
 * ASCII separates words too. Splitting into words gives views into the caller's text, while
 * tokenizing gives owned strings with quotes and escapes resolved. Converting a token picks a
 * parser by the argument's kind; each parser must use up the whole token or it yields nothing.
 * Nothing here keeps state between calls.
 */
#include "quillon_debug/console/parse.hpp"

#include <quillon_base/utf8.hpp>

#include <fmt/format.h>

#include <charconv>
#include <cmath>

namespace quillon_debug::console {

namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

/// The character at `offset` and the offset after it.
char32_t decode_at(std::string_view text, std::size_t offset, std::size_t* next) {
    // ASCII is answered without the UTF-8 decoder. `offset` must lie inside `text`, since its byte
    // is read unchecked; the callers' loops test that first.
    if (static_cast<unsigned char>(text[offset]) < 0x80) {
        *next = offset + 1;
        return static_cast<char32_t>(text[offset]);
    }
    *next = offset;
    return quillon::next_utf8(text, next);
}

/// The end of the digit run starting at `at`.
std::size_t skip_digits(std::string_view text, std::size_t at) {
    while (at < text.size() && is_ascii_digit(text[at])) ++at;
    return at;
}

/// True when a decimal float text (`is_decimal_float_text`) stands for a magnitude below
/// 1, judged from its digits and exponent: it tells an underflow from an overflow.
bool below_one(std::string_view number) {
    // The front and the exponent's first character are read without an emptiness check, so the
    // text must have passed `is_decimal_float_text`. For "1e-400" the order is 1 and the exponent
    // -400; the sum -399 is not above 0, so the value is below 1.
    if (number.front() == '-' || number.front() == '+') number.remove_prefix(1);
    const std::size_t exponent_at = number.find_first_of("eE");
    const std::string_view mantissa = number.substr(0, exponent_at);
    long long exponent = 0;
    if (exponent_at != std::string_view::npos) {
        std::string_view digits = number.substr(exponent_at + 1);
        const bool negative = digits.front() == '-';
        if (digits.front() == '-' || digits.front() == '+') digits.remove_prefix(1);
        for (char c : digits) {
            // Stops growing once it reaches a million, so a very long exponent cannot overflow the
            // integer.
            if (exponent < 1'000'000) exponent = exponent * 10 + (c - '0');
        }
        if (negative) exponent = -exponent;
    }
    // The value is 0.d... x 10^(order + exponent), d the first non-zero digit.
    long long order = 0;
    const std::size_t point = mantissa.find('.');
    bool nonzero = false;
    // Counts the whole digits from the first non-zero one: "0012" has order 2.
    for (char c : mantissa.substr(0, point)) {
        nonzero = nonzero || c != '0';
        if (nonzero) ++order;
    }
    // Only a value with no non-zero whole digit looks at the fraction, where each leading zero
    // lowers the order: "0.05" is 0.5 x 10^-1, so its order is -1.
    if (!nonzero && point != std::string_view::npos) {
        for (char c : mantissa.substr(point + 1)) {
            if (c != '0') break;
            --order;
        }
    }
    return order + exponent <= 0;
}

}  // namespace

// The single code points are listed, and the run U+2000 to U+200A is tested in the default branch.
// U+200B lies just past that run, so it counts as part of a word.
bool is_white_space(char32_t c) {
    switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000: return true;
        default: return c >= 0x2000 && c <= 0x200A;
    }
}

std::string_view trim_white_space(std::string_view text) {
    // `begin` at the text's size means that no other character than white space was seen yet. For
    // "  a b " it ends at 2 and `end` at 5, which gives "a b"; the inner space survives because
    // `end` moves on with each later character.
    std::size_t begin = text.size();
    std::size_t end = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t next = 0;
        const char32_t c = decode_at(text, at, &next);
        if (!is_white_space(c)) {
            if (begin == text.size()) begin = at;
            end = next;
        }
        at = next;
    }
    // Empty or blank text gives an empty view at the end of `text`, still inside the caller's
    // buffer.
    if (begin == text.size()) return text.substr(text.size());
    return text.substr(begin, end - begin);
}

// The words are views into `text`, which must outlive them. `start` is npos between words, so a
// run of white space yields no empty words. Quotes have no meaning here, unlike in `tokenize`.
std::vector<std::string_view> split_white_space(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t start = std::string_view::npos;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t next = 0;
        const char32_t c = decode_at(text, at, &next);
        if (is_white_space(c)) {
            if (start != std::string_view::npos) words.push_back(text.substr(start, at - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = at;
        }
        at = next;
    }
    // The last word has no white space after it to close it.
    if (start != std::string_view::npos) words.push_back(text.substr(start));
    return words;
}

// Walks from the front because characters differ in byte length, and the last one decoded decides.
// Empty text gives false.
bool ends_with_white_space(std::string_view text) {
    bool last_white = false;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t next = 0;
        last_white = is_white_space(decode_at(text, at, &next));
        at = next;
    }
    return last_white;
}

std::string_view tokenize_error_text(TokenizeError error) {
    switch (error) {
        case TokenizeError::UnclosedQuote: return "unclosed quote";
    }
    return "unclosed quote";
}

// Quoted and plain pieces that touch join into one token: ab"c d"e becomes "abc de". An unclosed
// quote discards the tokens gathered so far and returns the error alone.
quillon::Expected<std::vector<std::string>, TokenizeError> tokenize(std::string_view line) {
    std::vector<std::string> tokens;
    std::string token;
    bool in_token = false;
    std::size_t at = 0;
    while (at < line.size()) {
        std::size_t next = 0;
        const char32_t c = decode_at(line, at, &next);
        if (c == '"') {
            // Set even before a character is read, so that "" yields an empty token instead of
            // nothing.
            in_token = true;
            std::size_t inner = next;
            bool closed = false;
            // Going byte by byte is enough inside quotes: in UTF-8 neither a quote nor a backslash
            // byte occurs within a longer character.
            while (inner < line.size()) {
                const char q = line[inner];
                if (q == '"') {
                    closed = true;
                    ++inner;
                    break;
                }
                if (q == '\\') {
                    if (inner + 1 >= line.size()) break;  // a backslash at the end: unclosed
                    const char escaped = line[inner + 1];
                    // Just these two characters can be escaped. Before another one the backslash
                    // is kept, so "a\n" in quotes gives a, backslash, n.
                    if (escaped == '"' || escaped == '\\') {
                        token.push_back(escaped);
                        inner += 2;
                        continue;
                    }
                }
                token.push_back(q);
                ++inner;
            }
            if (!closed) return quillon::unexpected(TokenizeError::UnclosedQuote);
            at = inner;
            continue;
        }
        if (is_white_space(c)) {
            if (in_token) tokens.push_back(std::move(token));
            // A moved-from string has an unspecified value, so it is cleared before the next token
            // builds on it.
            token.clear();
            in_token = false;
        } else if (c == '#' && !in_token) {
            break;
        } else {
            in_token = true;
            token.append(line.substr(at, next - at));
        }
        at = next;
    }
    if (in_token) tokens.push_back(std::move(token));
    return tokens;
}

// The inverse of the quoted form in `tokenize`: the result reads back as one token equal to
// `text`, also when that is empty or holds white space or #. For example a"b becomes "a\"b".
std::string quote_token(std::string_view text) {
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted.push_back('"');
    for (char c : text) {
        if (c == '"' || c == '\\') quoted.push_back('\\');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

std::optional<std::int64_t> parse_int_token(std::string_view token) {
    std::string_view digits = token;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // One sign has been removed, so a second one, as in "+-5", fails the digit test, as does a
    // lone sign.
    if (digits.empty() || skip_digits(digits, 0) != digits.size()) return std::nullopt;
    // Parse with the sign attached, so that the most negative value is in range.
    std::string signed_digits = negative ? "-" : "";
    signed_digits.append(digits);
    std::int64_t value = 0;
    // `from_chars` takes no leading plus, which is why only a minus is put back.
    // 9223372036854775808 is one past the largest value and gives nothing.
    const auto [end, error] = std::from_chars(signed_digits.data(), signed_digits.data() + signed_digits.size(), value);
    if (error != std::errc() || end != signed_digits.data() + signed_digits.size()) return std::nullopt;
    return value;
}

// Accepts an optional sign, digits with an optional point, and an optional exponent. The words
// "inf" and "nan" do not match.
bool is_decimal_float_text(std::string_view text) {
    std::size_t at = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    const std::size_t whole_end = skip_digits(text, at);
    std::size_t digits = whole_end - at;
    at = whole_end;
    if (at < text.size() && text[at] == '.') {
        const std::size_t fraction_end = skip_digits(text, at + 1);
        digits += fraction_end - (at + 1);
        at = fraction_end;
    }
    // Digits on one side of the point are enough: "5." and ".5" pass, "." does not.
    if (digits == 0) return false;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        const std::size_t exponent_end = skip_digits(text, at);
        if (exponent_end == at) return false;
        at = exponent_end;
    }
    return at == text.size();
}

std::optional<double> parse_float_token(std::string_view token) {
    // Has to come first: `from_chars` would accept "inf" and "nan", and both `below_one` and the
    // `front` call below need a non-empty number.
    if (!is_decimal_float_text(token)) return std::nullopt;
    std::string_view number = token;
    if (number.front() == '+') number.remove_prefix(1);
    double value = 0.0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // The library reports the same error for too large and too small. "1e-400" becomes 0, while
    // "1e400" falls through and is refused.
    if (error == std::errc::result_out_of_range && below_one(number)) {
        // Too small for a double: the nearest value is zero, with the number's sign.
        return number.front() == '-' ? -0.0 : 0.0;
    }
    if (error != std::errc() || end != number.data() + number.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<bool> parse_bool_token(std::string_view token) {
    // The longest accepted word, "false", has five letters, so longer tokens are refused before a
    // copy is made.
    if (token.size() > 5) return std::nullopt;
    std::string lower;
    for (char c : token) lower.push_back(ascii_lower(c));
    if (lower == "1" || lower == "true" || lower == "yes" || lower == "on") return true;
    if (lower == "0" || lower == "false" || lower == "no" || lower == "off") return false;
    return std::nullopt;
}

std::optional<ArgValue> convert_token(const ArgKind& kind, std::string_view token) {
    // The case numbers are positions in the `ArgKind` variant, so reordering its alternatives
    // means changing them too. The default branch expects `OneOf`; `std::get` throws for another
    // alternative.
    switch (kind.index()) {
        case 0:
            if (auto value = parse_int_token(token)) return ArgValue(*value);
            return std::nullopt;
        case 1:
            if (auto value = parse_float_token(token)) return ArgValue(*value);
            return std::nullopt;
        case 2:
            if (auto value = parse_bool_token(token)) return ArgValue(*value);
            return std::nullopt;
        case 3: return ArgValue(std::string(token));
        default: {
            const auto& choices = std::get<arg::OneOf>(kind).choices;
            for (const std::string& choice : choices) {
                // The match is exact, including case.
                if (choice == token) return ArgValue(std::string(token));
            }
            return std::nullopt;
        }
    }
}

// Optional arguments go in square brackets and required ones in angle brackets, as in "name
// <first> [second]".
std::string format_usage(const Command& command) {
    std::string usage = command.name;
    for (const CommandArg& argument : command.args) {
        usage += argument.optional ? fmt::format(" [{}]", argument.name) : fmt::format(" <{}>", argument.name);
    }
    return usage;
}

std::string echoed_token(std::string_view token) {
    if (token.size() <= MAX_ECHOED_TOKEN_BYTES) return std::string(token);
    // The token is longer than the limit here, so `token[size]` exists. It is the first byte left
    // out: if it continues a character, that character was cut and is dropped whole. The ellipsis
    // comes on top of the limit.
    std::size_t size = MAX_ECHOED_TOKEN_BYTES;
    // Back over continuation bytes to the first byte of the character that was cut.
    while (size > 0 && (static_cast<unsigned char>(token[size]) & 0xC0) == 0x80) --size;
    return fmt::format("{}…", token.substr(0, size));
}

std::string describe_arg_error(const CommandArg& argument, std::string_view token) {
    return fmt::format("expected {} for <{}>, got \"{}\"", arg_kind_name(argument.kind), argument.name,
                       echoed_token(token));
}

}  // namespace quillon_debug::console
