#include "quillon_defs/kept_text.hpp"

#include <quillon_ron/lexer.hpp>

#include <string>

namespace quillon_defs {
namespace {

// Skips the reader's whitespace (not comments) from `at`: ASCII space, tab, line feed,
// carriage return, vertical tab, form feed, and U+0085, U+200E, U+200F, U+2028, U+2029.
std::size_t skip_whitespace(std::string_view text, std::size_t at) {
    while (at < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            ++at;
        } else if (c == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x85) {
            at += 2;
        } else if (c == 0xE2 && at + 2 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x80) {
            const unsigned char last = static_cast<unsigned char>(text[at + 2]);
            if (last != 0x8E && last != 0x8F && last != 0xA8 && last != 0xA9) break;
            at += 3;
        } else {
            break;
        }
    }
    return at;
}

// The offset just after the last separator between `from` and `value_start`: the tokens
// there are trivia, separators, a field name or a map key.
std::size_t after_last_separator(std::string_view text, std::size_t from, std::size_t value_start) {
    quillon_ron::Lexer lexer(text, from);
    std::size_t after = from;
    std::string scratch;
    while (lexer.skip_trivia() && lexer.offset() < value_start) {
        const char c = text[lexer.offset()];
        if (c == ',' || c == ':' || c == '(' || c == '[' || c == '{') {
            lexer.advance();
            after = lexer.offset();
        } else if (lexer.peek_kind() == quillon_ron::TokenKind::String) {
            std::string_view key;
            if (!lexer.scan_string(scratch, key)) break;
        } else if (lexer.scan_identifier().empty()) {
            break;
        }
    }
    return after;
}

}  // namespace

RonText capture_kept_text(quillon_ron::Reader& reader, std::size_t separator_end) {
    reader.peek();
    if (!reader.ok()) return {};
    const std::string_view text = reader.text();
    const std::size_t start = skip_whitespace(text, after_last_separator(text, separator_end, reader.offset()));
    const quillon_ron::RawValue raw = reader.read_raw_with_comments();
    if (!reader.ok()) return {};
    const RonText kept{text.substr(start, raw.span.end - start), start};

    quillon_ron::Reader alone(kept.text);
    alone.skip_value();
    if (!alone.end()) {
        reader.fail_at(start, quillon_ron::Error::custom("invalid RON value at " + alone.error().to_string()));
        return {};
    }
    return kept;
}

}  // namespace quillon_defs
