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
    Eof,
    Error,  // text holds the message
    IntLit,
    FloatLit,
    CharLit,
    StringLit,
    TemplateLit,
    Identifier,
    Reserved,  // a Reserved keyword or symbol; text holds it
    // keywords
    KwTrue,
    KwFalse,
    KwLet,
    KwConst,
    KwIf,
    KwElse,
    KwSwitch,
    KwDo,
    KwWhile,
    KwUntil,
    KwLoop,
    KwFor,
    KwIn,
    KwContinue,
    KwBreak,
    KwReturn,
    KwThrow,
    KwTry,
    KwCatch,
    KwFn,
    KwPrivate,
    KwImport,
    KwExport,
    KwAs,
    KwGlobal,
    kw_Fn,
    KwCall,
    KwCurry,
    KwThis,
    KwTypeOf,
    KwPrint,
    KwDebug,
    KwEval,
    KwIsDefVar,
    KwIsDefFn,
    KwIsShared,
    // symbols
    Lbrace,
    Rbrace,
    Lparen,
    Rparen,
    Lbracket,
    Rbracket,
    MapStart /* #{ */,
    Plus,
    Minus,
    Star,
    Slash,
    Percent,
    Pow,
    Shl,
    Shr,
    Amp,
    Pipe,
    Caret,
    Bang,
    Assign,
    Eqeq,
    Ne,
    Lt,
    Le,
    Gt,
    Ge,
    Andand,
    Oror,
    PlusAssign,
    MinusAssign,
    StarAssign,
    SlashAssign,
    PercentAssign,
    PowAssign,
    ShlAssign,
    ShrAssign,
    AmpAssign,
    PipeAssign,
    CaretAssign,
    Dot,
    QuestionDot,
    QuestionBracket,
    DoubleColon,
    Comma,
    Semicolon,
    Colon,
    FatArrow,
    Range,
    RangeInclusive,
    Coalesce,
};

/// One piece of a template string: literal text, or the source of an interpolated expression.
struct TemplatePart {
    bool is_expr = false;
    std::string text;   // literal text, or the expression's source
    Position position;  // where the expression's source starts
};

struct Token {
    Tok kind = Tok::Eof;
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

/// Splits source text into tokens. Disabled symbols and keywords come out as errors, and
/// so do reserved words, except as the member name after `::` (`world::spawn`), which
/// names an item of a module rather than one of the script's own.
class Lexer {
public:
    Lexer(std::string_view source, const std::set<std::string, std::less<>>* disabled, Position start = {1, 1});

    Token next();

private:
    Token lex();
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
    Tok previous_ = Tok::Eof;
};

}  // namespace quillon_rhai::detail
