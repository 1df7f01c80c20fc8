#pragma once
// Tokens of the script language and the lexer that produces them on demand.

#include "quillon_rhai/error.hpp"

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_rhai::detail {

enum class Tok : std::uint8_t {
    eof,
    error,  // text holds the message
    int_lit,
    float_lit,
    char_lit,
    string_lit,
    template_lit,
    identifier,
    reserved,  // a reserved keyword or symbol; text holds it
    // keywords
    kw_true,
    kw_false,
    kw_let,
    kw_const,
    kw_if,
    kw_else,
    kw_switch,
    kw_do,
    kw_while,
    kw_until,
    kw_loop,
    kw_for,
    kw_in,
    kw_continue,
    kw_break,
    kw_return,
    kw_throw,
    kw_try,
    kw_catch,
    kw_fn,
    kw_private,
    kw_import,
    kw_export,
    kw_as,
    kw_global,
    kw_Fn,
    kw_call,
    kw_curry,
    kw_this,
    kw_type_of,
    kw_print,
    kw_debug,
    kw_eval,
    kw_is_def_var,
    kw_is_def_fn,
    kw_is_shared,
    // symbols
    lbrace,
    rbrace,
    lparen,
    rparen,
    lbracket,
    rbracket,
    map_start /* #{ */,
    plus,
    minus,
    star,
    slash,
    percent,
    pow,
    shl,
    shr,
    amp,
    pipe,
    caret,
    bang,
    assign,
    eqeq,
    ne,
    lt,
    le,
    gt,
    ge,
    andand,
    oror,
    plus_assign,
    minus_assign,
    star_assign,
    slash_assign,
    percent_assign,
    pow_assign,
    shl_assign,
    shr_assign,
    amp_assign,
    pipe_assign,
    caret_assign,
    dot,
    question_dot,
    question_bracket,
    double_colon,
    comma,
    semicolon,
    colon,
    fat_arrow,
    range,
    range_inclusive,
    coalesce,
};

/// One piece of a template string: literal text, or the source of an interpolated expression.
struct TemplatePart {
    bool is_expr = false;
    std::string text;   // literal text, or the expression's source
    Position position;  // where the expression's source starts
};

struct Token {
    Tok kind = Tok::eof;
    Position position;
    std::string text;  // identifier, string contents, symbol, or error message
    std::uint64_t int_value = 0;
    bool int_decimal = true;
    double float_value = 0;
    char32_t char_value = 0;
    std::vector<TemplatePart> parts;
};

/// Printable text of a token kind for messages.
std::string_view token_text(Tok kind);

/// True for keyword tokens (names that can never be variables).
bool is_keyword(Tok kind);

/// Splits source text into tokens. Disabled symbols and keywords come out as errors.
class Lexer {
public:
    Lexer(std::string_view source, const std::set<std::string, std::less<>>* disabled, Position start = {1, 1});

    Token next();

private:
    char32_t peek(std::size_t ahead = 0) const;
    char32_t advance();
    bool at_end() const { return offset_ >= source_.size(); }
    Token make(Tok kind, Position position, std::string text = {}) const;
    Token error(Position position, std::string message) const;
    bool skip_space_and_comments(Token* error_out);
    Token lex_number(Position start);
    Token lex_string(Position start);
    Token lex_template(Position start);
    Token lex_char(Position start);
    bool lex_escape(std::string& out, std::string* error);
    bool scan_interpolation(std::string* out, std::string* error, int nesting = 0);
    Token symbol(Position start);

    std::string_view source_;
    std::size_t offset_ = 0;
    Position position_;
    const std::set<std::string, std::less<>>* disabled_;
};

}  // namespace quillon_rhai::detail
