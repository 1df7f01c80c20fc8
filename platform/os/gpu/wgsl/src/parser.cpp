// WGSL tokens and syntax: source text to the declarations of a `ModuleData`.

#include "ast.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

namespace quillon_wgsl::detail {

// Turns WGSL source text into the declarations of a ModuleData. The lexer first makes the whole
// token vector; a recursive-descent parser then walks it with one index and appends structs,
// aliases, globals and functions to the module. Type names and identifiers stay as text and are
// not resolved here. Syntax errors and unsupported features both end in a thrown Refusal with a
// position, so work stops at the first one and the module may be left partly filled. Two nesting
// counters and a height limit on expression trees keep the recursion bounded on deeply nested
// source.
void refuse(Pos pos, std::string message) { throw Refusal{pos, std::move(message)}; }

namespace {

// Keywords are lexed as Ident and told apart by their text; Punct covers operators, brackets and a
// lone `_`.
enum class Tok : std::uint8_t { End, Ident, Number, Punct };

// `text` is the spelling in the source, without the suffix for a number and empty for End.
// Messages and token comparisons both use it.
struct Token {
    Tok kind = Tok::End;
    Pos pos;
    std::string text;
    // numbers
    bool is_float = false;
    char suffix = 0;  // 'i', 'u', 'f', 'h' or 0
    // Set for integer literals as well as floats, while `integer` stays 0 for a float.
    double number = 0.0;
    std::int64_t integer = 0;
};

// Words that can't be used as identifiers. They are kept apart from kKeywords so that the message
// can say which kind of word was met.
const std::set<std::string, std::less<>> kReserved = {
    "NULL",
    "Self",
    "abstract",
    "active",
    "alignas",
    "alignof",
    "as",
    "asm",
    "asm_fragment",
    "async",
    "attribute",
    "auto",
    "await",
    "become",
    "cast",
    "catch",
    "class",
    "co_await",
    "co_return",
    "co_yield",
    "coherent",
    "column_major",
    "common",
    "compile",
    "compile_fragment",
    "concept",
    "const_cast",
    "consteval",
    "constexpr",
    "constinit",
    "crate",
    "debugger",
    "decltype",
    "delete",
    "demote",
    "demote_to_helper",
    "do",
    "dynamic_cast",
    "enum",
    "explicit",
    "export",
    "extends",
    "extern",
    "external",
    "fallthrough",
    "filter",
    "final",
    "finally",
    "friend",
    "from",
    "fxgroup",
    "get",
    "goto",
    "groupshared",
    "highp",
    "impl",
    "implements",
    "import",
    "inline",
    "instanceof",
    "interface",
    "layout",
    "lowp",
    "macro",
    "macro_rules",
    "match",
    "mediump",
    "meta",
    "mod",
    "module",
    "move",
    "mut",
    "mutable",
    "namespace",
    "new",
    "nil",
    "noexcept",
    "noinline",
    "nointerpolation",
    "non_coherent",
    "noncoherent",
    "noperspective",
    "null",
    "nullptr",
    "of",
    "operator",
    "package",
    "packoffset",
    "partition",
    "pass",
    "patch",
    "pixelfragment",
    "precise",
    "precision",
    "premerge",
    "priv",
    "protected",
    "pub",
    "public",
    "readonly",
    "ref",
    "regardless",
    "register",
    "reinterpret_cast",
    "require",
    "resource",
    "restrict",
    "self",
    "set",
    "shared",
    "sizeof",
    "smooth",
    "snorm",
    "static",
    "static_assert",
    "static_cast",
    "std",
    "subroutine",
    "super",
    "target",
    "template",
    "this",
    "thread_local",
    "throw",
    "trait",
    "try",
    "type",
    "typedef",
    "typeid",
    "typename",
    "typeof",
    "union",
    "unless",
    "unorm",
    "unsafe",
    "unsized",
    "use",
    "using",
    "varying",
    "virtual",
    "volatile",
    "wgsl",
    "where",
    "with",
    "writeonly",
    "yield",
};

// Type names such as `vec4` are in neither this set nor kReserved, so they pass check_identifier.
// `true` and `false` are in it, which is why parse_primary must test for them before it refuses
// keywords.
const std::set<std::string, std::less<>> kKeywords = {
    "alias",    "break",    "case",   "const",  "const_assert", "continue", "continuing", "default", "diagnostic",
    "discard",  "else",     "enable", "false",  "fn",           "for",      "if",         "let",     "loop",
    "override", "requires", "return", "struct", "switch",       "true",     "var",        "while",
};

/// Names after which `<` opens a template list.
bool is_template_name(std::string_view name) {
    // `std::less<>` lets `contains` take the string_view directly, without building a std::string
    // for each lookup.
    static const std::set<std::string, std::less<>> names = {
        "vec2",
        "vec3",
        "vec4",
        "mat2x2",
        "mat2x3",
        "mat2x4",
        "mat3x2",
        "mat3x3",
        "mat3x4",
        "mat4x2",
        "mat4x3",
        "mat4x4",
        "array",
        "bitcast",
        "ptr",
        "atomic",
        "texture_1d",
        "texture_2d",
        "texture_2d_array",
        "texture_3d",
        "texture_cube",
        "texture_cube_array",
        "texture_multisampled_2d",
        "texture_storage_1d",
        "texture_storage_2d",
        "texture_storage_2d_array",
        "texture_storage_3d",
    };
    return names.contains(name);
}

// Single pass over the source. `i_` and `pos_` move together through advance(), so a new scanning
// step must use it rather than change `i_` itself, or positions in messages drift.
class Lexer {
public:
    explicit Lexer(std::string_view source) : src_(source) {}

    // Picks the kind of token from its first character and lets a helper consume the rest. The
    // result ends with an End token even for empty source, and Parser relies on that.
    std::vector<Token> run() {
        std::vector<Token> tokens;
        for (;;) {
            skip_space();
            Token t;
            // Taken after the white space and comments are skipped, so messages point at the
            // token's first character.
            t.pos = pos_;
            if (i_ >= src_.size()) {
                t.kind = Tok::End;
                tokens.push_back(t);
                return tokens;
            }
            char c = src_[i_];
            // The casts to unsigned char are needed because the <cctype> functions are undefined
            // for negative values, which a plain char can hold for bytes from 0x80 up.
            if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
                std::size_t start = i_;
                while (i_ < src_.size() && (std::isalnum(static_cast<unsigned char>(src_[i_])) || src_[i_] == '_'))
                    advance();
                t.kind = Tok::Ident;
                t.text = std::string(src_.substr(start, i_ - start));
                // A lone underscore is not an identifier in WGSL; as Punct it is refused wherever
                // a name is expected, and parse_simple_statement can look for it in `_ = …`. Names
                // like `_a` stay identifiers.
                if (t.text == "_") t.kind = Tok::Punct;
            } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                       (c == '.' && i_ + 1 < src_.size() && std::isdigit(static_cast<unsigned char>(src_[i_ + 1])))) {
                // A dot starts a number just when a digit follows: `.5` comes here, while the dot
                // of `v.x` goes to lex_punct.
                lex_number(t);
            } else if (static_cast<unsigned char>(c) >= 0x80) {
                // Comments were skipped above, so non-ASCII text inside them does not reach this
                // test.
                refuse(pos_, "non-ASCII characters are not supported outside comments");
            } else {
                lex_punct(t);
            }
            tokens.push_back(std::move(t));
        }
    }

private:
    // Columns count UTF-8 characters, not bytes: continuation bytes (10xxxxxx) leave the column
    // alone. An `é` in a comment, bytes C3 A9, moves `i_` by two and the column by one. The caller
    // must make sure `i_` is inside the source.
    void advance() {
        if (src_[i_] == '\n') {
            ++pos_.line;
            pos_.column = 1;
        } else if ((static_cast<unsigned char>(src_[i_]) & 0xC0) != 0x80) {
            ++pos_.column;
        }
        ++i_;
    }

    // Loops because white space and comments may follow each other in any order; it returns once a
    // full round finds neither. `i_` does not pass the end of the source, so `substr(i_, 2)` stays
    // in range there and gives an empty view.
    void skip_space() {
        for (;;) {
            while (i_ < src_.size() && std::isspace(static_cast<unsigned char>(src_[i_]))) advance();
            if (src_.substr(i_, 2) == "//") {
                while (i_ < src_.size() && src_[i_] != '\n') advance();
            } else if (src_.substr(i_, 2) == "/*") {
                Pos start = pos_;
                int depth = 0;
                do {
                    if (i_ >= src_.size()) refuse(start, "unterminated block comment");
                    if (src_.substr(i_, 2) == "/*") {
                        ++depth;
                        advance();
                        advance();
                    } else if (src_.substr(i_, 2) == "*/") {
                        --depth;
                        advance();
                        advance();
                    } else {
                        advance();
                    }
                } while (depth > 0);
            } else {
                return;
            }
        }
    }

    // Scans the literal, then its suffix, then checks the combination and converts it. Signs are
    // not part of a literal: `-1` is a `-` token and the number 1. Range checks for i32, u32 and
    // f32 wait for parse_primary.
    void lex_number(Token& t) {
        t.kind = Tok::Number;
        std::size_t start = i_;
        bool hex = src_.substr(i_, 2) == "0x" || src_.substr(i_, 2) == "0X";
        if (hex) {
            advance();
            advance();
            while (i_ < src_.size() && std::isxdigit(static_cast<unsigned char>(src_[i_]))) advance();
            // Without this test `0x1.8` would split into the two numbers `0x1` and `.8` and give a
            // confusing message later.
            if (i_ < src_.size() && (src_[i_] == '.' || src_[i_] == 'p' || src_[i_] == 'P'))
                refuse(t.pos, "hexadecimal float literals are not supported");
        } else {
            while (i_ < src_.size() && std::isdigit(static_cast<unsigned char>(src_[i_]))) advance();
            if (i_ < src_.size() && src_[i_] == '.') {
                // Digits after the dot are optional, so `1.` is a float; for `.5` the digit loop
                // before the dot took nothing.
                t.is_float = true;
                advance();
                while (i_ < src_.size() && std::isdigit(static_cast<unsigned char>(src_[i_]))) advance();
            }
            if (i_ < src_.size() && (src_[i_] == 'e' || src_[i_] == 'E')) {
                t.is_float = true;
                advance();
                if (i_ < src_.size() && (src_[i_] == '+' || src_[i_] == '-')) advance();
                // An exponent needs at least one digit, so `1e` and `1e+` are refused here.
                if (i_ >= src_.size() || !std::isdigit(static_cast<unsigned char>(src_[i_])))
                    refuse(t.pos, "malformed float literal");
                while (i_ < src_.size() && std::isdigit(static_cast<unsigned char>(src_[i_]))) advance();
            }
        }
        std::string digits(src_.substr(start, i_ - start));
        // In a hex literal an `f` has already been taken as a digit: `0x1f` is 31 without a
        // suffix, while `1f` is the float 1.
        if (i_ < src_.size() && (src_[i_] == 'i' || src_[i_] == 'u' || src_[i_] == 'f' || src_[i_] == 'h')) {
            t.suffix = src_[i_];
            advance();
        }
        // A literal may not run into a name or a second suffix: `12ab` and `1uu` are refused
        // instead of becoming two tokens.
        if (i_ < src_.size() && (std::isalnum(static_cast<unsigned char>(src_[i_])) || src_[i_] == '_'))
            refuse(t.pos, fmt::format("malformed number literal '{}{}'", digits, src_[i_]));
        if (t.suffix == 'h') refuse(t.pos, "f16 literals are not supported");
        // Must come before the checks below, which depend on `is_float`: `1f` has no dot or
        // exponent, but is a float.
        if (t.suffix == 'f') t.is_float = true;
        if (t.is_float && (t.suffix == 'i' || t.suffix == 'u')) refuse(t.pos, "an integer suffix on a float literal");
        // A plain `0` or `0u` passes, as `digits` then has length 1; `012` does not.
        if (!t.is_float && !hex && digits.size() > 1 && digits[0] == '0')
            refuse(t.pos, "integer literals must not have leading zeros");
        if (t.is_float) {
            t.number = std::strtod(digits.c_str(), nullptr);
        } else {
            // strtoull sets errno on overflow but does not clear it, so an older ERANGE would make
            // a valid literal look out of range.
            errno = 0;
            unsigned long long v = std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10);
            // The upper bound is the largest std::int64_t, so the cast below keeps the value. An
            // unsuffixed literal may therefore exceed 32 bits at this stage.
            if (errno == ERANGE || v > 0x7FFFFFFFFFFFFFFFull) refuse(t.pos, "integer literal out of range");
            t.integer = static_cast<std::int64_t>(v);
            t.number = static_cast<double>(v);
        }
        t.text = digits;
    }

    // Tries three characters, then two, then one, so the longest match wins: `<<=` is one token,
    // not `<<` and `=`. This also joins `>>` at the end of nested template lists, which
    // expect_template_close splits again.
    void lex_punct(Token& t) {
        static const char* three[] = {"<<=", ">>="};
        static const char* two[] = {"->", "<=", ">=", "==", "!=", "&&", "||", "<<", ">>", "+=",
                                    "-=", "*=", "/=", "%=", "&=", "|=", "^=", "++", "--"};
        t.kind = Tok::Punct;
        for (const char* p : three) {
            if (src_.substr(i_, 3) == p) {
                t.text = p;
                advance();
                advance();
                advance();
                return;
            }
        }
        for (const char* p : two) {
            if (src_.substr(i_, 2) == p) {
                t.text = p;
                advance();
                advance();
                return;
            }
        }
        // Characters outside this list, such as `#` or `$`, are refused. The two-character
        // operators are built from characters in it, so a lone `&` or `!` still lexes.
        static const std::string_view one = "{}()[]<>=+-*/%&|^~!:;,.@";
        if (one.find(src_[i_]) == std::string_view::npos)
            refuse(pos_, fmt::format("unexpected character '{}'", src_[i_]));
        t.text = std::string(1, src_[i_]);
        advance();
    }

    std::string_view src_;
    // Byte offset of the next unread character, at most `src_.size()`.
    std::size_t i_ = 0;
    Pos pos_;
};

// Recursive descent with no backtracking. A parse function starts with `k_` on the first token of
// its construct and leaves it on the token after; a missing token or unsupported construct throws.
// The object is meant for one run.
class Parser {
public:
    // `tokens` must end with an End token, since peek() and next() take `toks_.size() - 1` as the
    // last valid index. The module is held by reference and must outlive the parser.
    Parser(std::vector<Token> tokens, ModuleData& module) : toks_(std::move(tokens)), m_(module) {}

    void run() {
        while (!at_end()) parse_global();
    }

private:
    // ---- token helpers --------------------------------------------------------------

    const Token& peek(std::size_t ahead = 0) const {
        // Clamped to the End token, so looking ahead near the end of the source yields End rather
        // than reading past the vector.
        std::size_t i = std::min(k_ + ahead, toks_.size() - 1);
        return toks_[i];
    }
    bool at_end() const { return peek().kind == Tok::End; }
    // The kind is compared as well as the text, so that identifiers and numbers can't match a
    // punctuator.
    bool is(std::string_view punct) const { return peek().kind == Tok::Punct && peek().text == punct; }
    bool is_word(std::string_view word) const { return peek().kind == Tok::Ident && peek().text == word; }
    // Returns a copy, which stays usable after `k_` moves on. On End it does not advance, so
    // repeated calls keep returning End.
    Token next() {
        Token t = peek();
        if (k_ < toks_.size() - 1) ++k_;
        return t;
    }
    // Consumes the token just when it matches, which makes it fit for optional parts and trailing
    // commas; expect() is the form that refuses.
    bool accept(std::string_view punct) {
        if (!is(punct)) return false;
        next();
        return true;
    }
    bool accept_word(std::string_view word) {
        if (!is_word(word)) return false;
        next();
        return true;
    }
    std::string describe(const Token& t) const {
        if (t.kind == Tok::End) return "the end of the source";
        return fmt::format("'{}'", t.text);
    }
    void expect(std::string_view punct) {
        if (!accept(punct)) refuse(peek().pos, fmt::format("expected '{}', found {}", punct, describe(peek())));
    }
    /// Splits `>>` or `>=` when a template list closes.
    void expect_template_close() {
        // The token is changed in place, so this needs the element itself and not the const
        // reference of peek(). In `array<vec4<f32>>` the inner list strips one `>` from `>>` and
        // does not advance; the outer list then finds a plain `>` and consumes it through
        // expect(). In `vec2<f32>=` what remains is `=`.
        Token& t = toks_[k_];
        if (t.kind == Tok::Punct && t.text.size() > 1 && t.text[0] == '>') {
            t.text.erase(0, 1);
            // Keeps the position on the first character that is left, for later messages.
            ++t.pos.column;
            return;
        }
        expect(">");
    }
    // For names that are being declared, and for address spaces. `what` completes the message, as
    // in "expected a struct name, found '{'".
    std::string expect_ident(std::string_view what) {
        const Token& t = peek();
        if (t.kind != Tok::Ident) refuse(t.pos, fmt::format("expected {}, found {}", what, describe(t)));
        check_identifier(t);
        return next().text;
    }
    // The caller has made sure that `t` is an Ident. A single leading underscore is allowed; two
    // are not.
    void check_identifier(const Token& t) const {
        if (kKeywords.contains(t.text)) refuse(t.pos, fmt::format("'{}' is a keyword", t.text));
        if (kReserved.contains(t.text)) refuse(t.pos, fmt::format("'{}' is a reserved word", t.text));
        if (t.text.starts_with("__")) refuse(t.pos, "identifiers must not start with '__'");
    }

    // ---- module scope ---------------------------------------------------------------

    std::vector<Attribute> parse_attributes() {
        // Reads zero or more attributes and does not judge their names: the caller decides which
        // ones its declaration may carry. An empty result is the usual case.
        std::vector<Attribute> attrs;
        while (is("@")) {
            Attribute a;
            a.pos = next().pos;
            if (peek().kind != Tok::Ident) refuse(peek().pos, "expected an attribute name");
            a.name = next().text;
            if (accept("(")) {
                while (!is(")")) {
                    // A single identifier directly followed by `,` or `)` is a word, as in
                    // `@builtin(position)`; other arguments are expressions, as in `@location(0)`.
                    // The two lists are separate, so the order between words and expressions is
                    // lost. A constant's name in `@location(N)` becomes a word too, and
                    // attribute_uint then refuses it for having no argument.
                    if (peek().kind == Tok::Ident && (peek(1).text == "," || peek(1).text == ")") &&
                        peek(1).kind == Tok::Punct) {
                        a.words.push_back(next().text);
                    } else {
                        a.args.push_back(parse_expression());
                    }
                    // After a comma the loop test runs again, so a trailing comma before `)` is
                    // accepted.
                    if (!accept(",")) break;
                }
                expect(")");
            }
            attrs.push_back(std::move(a));
        }
        return attrs;
    }

    // Parses one declaration and appends it to its list in the module. Stray semicolons between
    // declarations are skipped. Attributes are read before the keyword is known, then handed on or
    // refused by no_attributes.
    void parse_global() {
        if (accept(";")) return;
        const Token& t = peek();
        // Tested before the attributes so that a directive gets its own message instead of
        // "expected a declaration".
        if (t.kind == Tok::Ident && (t.text == "enable" || t.text == "requires" || t.text == "diagnostic"))
            refuse(t.pos, fmt::format("the '{}' directive is not supported", t.text));
        auto attrs = parse_attributes();
        const Token& d = peek();
        if (d.kind != Tok::Ident) refuse(d.pos, fmt::format("expected a declaration, found {}", describe(d)));
        if (d.text == "struct") {
            no_attributes(attrs, "struct");
            parse_struct();
        } else if (d.text == "fn") {
            parse_function(std::move(attrs));
        } else if (d.text == "var") {
            parse_global_var(std::move(attrs));
        } else if (d.text == "const") {
            no_attributes(attrs, "const");
            auto v = parse_value_decl(VarKind::GlobalConst);
            expect(";");
            // The index is the position in `m_.globals`, taken before the push. Constants and
            // resource variables share that list and its numbering: a `const` followed by a `var`
            // get 0 and 1.
            v->index = static_cast<std::uint32_t>(m_.globals.size());
            m_.globals.push_back(std::move(v));
        } else if (d.text == "alias") {
            no_attributes(attrs, "alias");
            auto a = std::make_unique<AliasDecl>();
            a->pos = next().pos;
            a->name = expect_ident("an alias name");
            expect("=");
            a->type_expr = parse_type();
            expect(";");
            m_.aliases.push_back(std::move(a));
        } else if (d.text == "override") {
            refuse(d.pos, "'override' declarations are not supported");
        } else if (d.text == "const_assert") {
            refuse(d.pos, "'const_assert' is not supported");
        } else {
            refuse(d.pos, fmt::format("expected a declaration, found {}", describe(d)));
        }
    }

    // Reports the first attribute; `what` names the kind of declaration in the message.
    void no_attributes(const std::vector<Attribute>& attrs, std::string_view what) {
        if (!attrs.empty())
            refuse(attrs.front().pos, fmt::format("attribute '@{}' is not allowed on {}", attrs.front().name, what));
    }

    // Accepts one integer literal from 0 to 0xFFFFFFFF, with or without an `i` or `u` suffix. The
    // kind is tested before the value because `integer` means nothing for a float. Expressions
    // such as `1 + 1`, and `-1`, which is a unary node, are refused.
    std::uint32_t attribute_uint(const Attribute& a) {
        if (a.args.size() != 1 || a.args[0]->kind != ExprKind::Literal ||
            (a.args[0]->literal_kind != TypeKind::AbstractInt && a.args[0]->literal_kind != TypeKind::I32 &&
             a.args[0]->literal_kind != TypeKind::U32) ||
            a.args[0]->integer < 0 || a.args[0]->integer > 0xFFFFFFFF)
            refuse(a.pos, fmt::format("'@{}' takes one non-negative integer literal", a.name));
        return static_cast<std::uint32_t>(a.args[0]->integer);
    }

    /// Reads IO attributes; anything else is refused.
    IoAttrs io_attributes(const std::vector<Attribute>& attrs, std::string_view where) {
        // Shared by struct members, parameters and return types, with `where` naming the place in
        // the message. Attributes may come in any order, so rules about combinations are checked
        // after the loop.
        IoAttrs io;
        for (const auto& a : attrs) {
            if (a.name == "location") {
                io.location = attribute_uint(a);
            } else if (a.name == "builtin") {
                if (a.words.size() != 1) refuse(a.pos, "'@builtin' takes one builtin name");
                const std::string& b = a.words[0];
                if (b == "position")
                    io.builtin = Builtin::Position;
                else if (b == "vertex_index")
                    io.builtin = Builtin::VertexIndex;
                else if (b == "instance_index")
                    io.builtin = Builtin::InstanceIndex;
                else if (b == "front_facing")
                    io.builtin = Builtin::FrontFacing;
                else if (b == "frag_depth")
                    io.builtin = Builtin::FragDepth;
                else if (b == "sample_index" || b == "sample_mask" || b == "local_invocation_id" ||
                         b == "local_invocation_index" || b == "global_invocation_id" || b == "workgroup_id" ||
                         b == "num_workgroups")
                    refuse(a.pos, fmt::format("builtin '{}' is not supported", b));
                else
                    refuse(a.pos, fmt::format("unknown builtin '{}'", b));
            } else if (a.name == "interpolate") {
                if (a.words.empty() || a.words.size() > 2)
                    refuse(a.pos, "'@interpolate' takes a type and an optional sampling");
                const std::string& type = a.words[0];
                if (type == "flat") {
                    io.flat = true;
                    // Both samplings are accepted, but just `flat` is recorded, so later steps
                    // can't tell them apart.
                    if (a.words.size() == 2 && a.words[1] != "either" && a.words[1] != "first")
                        refuse(a.pos, fmt::format("flat interpolation does not take sampling '{}'", a.words[1]));
                } else if (type == "perspective") {
                    // `center` is the default and leaves no mark: `perspective, center` gives the
                    // same result as `perspective` alone.
                    if (a.words.size() == 2) {
                        if (a.words[1] == "centroid")
                            io.centroid = true;
                        else if (a.words[1] == "sample")
                            refuse(a.pos, "interpolation sampling 'sample' is not supported");
                        else if (a.words[1] != "center")
                            refuse(a.pos, fmt::format("unknown interpolation sampling '{}'", a.words[1]));
                    }
                } else if (type == "linear") {
                    refuse(a.pos, "interpolation type 'linear' is not supported");
                } else {
                    refuse(a.pos, fmt::format("unknown interpolation type '{}'", type));
                }
            } else if (a.name == "invariant") {
                if (!a.args.empty() || !a.words.empty()) refuse(a.pos, "'@invariant' takes no arguments");
                io.invariant = true;
            } else {
                refuse(a.pos, fmt::format("attribute '@{}' is not allowed on {}", a.name, where));
            }
        }
        // `attrs.front()` is valid in these three checks, as the fields they test are set just by
        // an attribute in the list.
        if (io.location && io.builtin != Builtin::None)
            refuse(attrs.front().pos, "'@location' and '@builtin' cannot both be given");
        if ((io.flat || io.centroid) && !io.location) refuse(attrs.front().pos, "'@interpolate' needs '@location'");
        if (io.invariant && io.builtin != Builtin::Position)
            refuse(attrs.front().pos, "'@invariant' applies only to '@builtin(position)'");
        return io;
    }

    // Member names are checked for duplicates, but their types stay unresolved type expressions.
    // The struct joins the module after its closing brace, once it is known to have a member.
    void parse_struct() {
        auto s = std::make_unique<StructDecl>();
        s->pos = next().pos;
        s->name = expect_ident("a struct name");
        expect("{");
        while (!is("}")) {
            auto attrs = parse_attributes();
            StructMember member;
            member.pos = peek().pos;
            // io_attributes would refuse these two as well, but as "not allowed"; testing them
            // first gives the truer message that they are unsupported.
            for (const auto& a : attrs)
                if (a.name == "size" || a.name == "align")
                    refuse(a.pos, fmt::format("attribute '@{}' is not supported", a.name));
            member.io = io_attributes(attrs, "a struct member");
            member.name = expect_ident("a member name");
            // Maps the name to the member's index, which is the size of `members` before the push
            // below. `emplace` does not insert a name that is already there and returns false in
            // `second`.
            if (!s->member_index.emplace(member.name, static_cast<std::uint32_t>(s->members.size())).second)
                refuse(member.pos, fmt::format("struct '{}' has two members named '{}'", s->name, member.name));
            expect(":");
            member.type_expr = parse_type();
            s->members.push_back(std::move(member));
            if (!accept(",")) break;
        }
        expect("}");
        if (s->members.empty()) refuse(s->pos, fmt::format("struct '{}' has no members", s->name));
        m_.structs.push_back(std::move(s));
    }

    // Handles `var<uniform>` and variables without an address space. Both must carry `@group` and
    // `@binding`, as other address spaces are refused. The declaration is read to its semicolon
    // before the space is judged, so a syntax error in it is reported first.
    void parse_global_var(std::vector<Attribute> attrs) {
        auto v = std::make_unique<VarDecl>();
        v->pos = next().pos;
        std::optional<std::string> space;
        Pos space_pos = peek().pos;
        if (accept("<")) {
            // Moved past the `<` so that a refused address space is reported at its own name.
            space_pos = peek().pos;
            space = expect_ident("an address space");
            if (accept(",")) refuse(peek().pos, "access modes are not supported");
            expect_template_close();
        }
        v->name = expect_ident("a variable name");
        if (!accept(":")) refuse(peek().pos, fmt::format("module-scope variable '{}' needs a type", v->name));
        v->type_expr = parse_type();
        if (is("=")) refuse(peek().pos, "module-scope variables with an initializer are not supported");
        expect(";");
        if (space) {
            if (*space == "uniform")
                v->kind = VarKind::Uniform;
            else if (*space == "storage")
                refuse(space_pos, "storage buffers are not supported");
            else if (*space == "workgroup")
                refuse(space_pos, "workgroup variables are not supported");
            else if (*space == "private")
                refuse(space_pos, "private variables are not supported");
            else if (*space == "push_constant")
                refuse(space_pos, "push constants are not supported");
            else
                refuse(space_pos, fmt::format("unknown address space '{}'", *space));
        } else {
            // No address space was written, the form WGSL uses for textures and samplers. The type
            // is not looked at here.
            v->kind = VarKind::Handle;
        }
        // Separate flags are needed because group 0 and binding 0 are valid numbers and can't
        // signal that the attribute is absent.
        bool has_group = false, has_binding = false;
        for (const auto& a : attrs) {
            if (a.name == "group") {
                v->group = attribute_uint(a);
                has_group = true;
            } else if (a.name == "binding") {
                v->binding = attribute_uint(a);
                has_binding = true;
            } else {
                refuse(a.pos, fmt::format("attribute '@{}' is not allowed on a variable", a.name));
            }
        }
        if (!has_group || !has_binding)
            refuse(v->pos, fmt::format("resource variable '{}' needs '@group' and '@binding'", v->name));
        v->index = static_cast<std::uint32_t>(m_.globals.size());
        m_.globals.push_back(std::move(v));
    }

    // The stage is set by `@vertex` or `@fragment`; without either the function keeps its default
    // stage. Attributes of parameters and of the return type go through io_attributes, whether or
    // not the function is an entry point.
    void parse_function(std::vector<Attribute> attrs) {
        auto f = std::make_unique<FunctionDecl>();
        f->pos = next().pos;
        for (const auto& a : attrs) {
            if (a.name == "vertex")
                f->stage = ShaderStageKind::Vertex;
            else if (a.name == "fragment")
                f->stage = ShaderStageKind::Fragment;
            else if (a.name == "compute")
                refuse(a.pos, "compute shaders are not supported");
            else
                refuse(a.pos, fmt::format("attribute '@{}' is not allowed on a function", a.name));
        }
        f->name = expect_ident("a function name");
        expect("(");
        while (!is(")")) {
            auto pattrs = parse_attributes();
            auto p = std::make_unique<VarDecl>();
            p->kind = VarKind::Param;
            p->pos = peek().pos;
            p->io = io_attributes(pattrs, "a parameter");
            p->name = expect_ident("a parameter name");
            expect(":");
            p->type_expr = parse_type();
            f->params.push_back(std::move(p));
            if (!accept(",")) break;
        }
        expect(")");
        // Without `->` the return type expression stays null, which marks a function that returns
        // nothing.
        if (accept("->")) {
            auto rattrs = parse_attributes();
            f->return_io = io_attributes(rattrs, "a return type");
            f->return_type_expr = parse_type();
        }
        // The body is parsed without a Nesting, so the limit on statement depth counts from inside
        // the function.
        f->body = parse_block();
        m_.functions.push_back(std::move(f));
    }

    // ---- types ----------------------------------------------------------------------

    TypeExprPtr parse_type() {
        // Takes a name and, after a name from is_template_name, a parameter list that recurses
        // into this function. Whether the name is a type, and whether the number of parameters
        // fits, is not checked here.
        auto t = std::make_unique<TypeExpr>();
        t->pos = peek().pos;
        if (peek().kind != Tok::Ident) refuse(t->pos, fmt::format("expected a type, found {}", describe(peek())));
        t->name = next().text;
        // Testing the name first keeps `<` from being taken as a list after an ordinary alias or
        // struct name.
        if (is_template_name(t->name) && is("<")) {
            Nesting nesting(*this, &Parser::expression_depth_);
            next();
            // The second parameter of `array` is a length and is parsed as an expression into
            // `size`; other lists hold types throughout. For `array<vec4<f32>, 3>`, `params` has
            // one entry and `size` is the literal 3.
            if (t->name == "array") {
                t->params.push_back(parse_type());
                if (accept(",")) t->size = parse_template_value();
            } else {
                t->params.push_back(parse_type());
                while (accept(",")) t->params.push_back(parse_type());
            }
            expect_template_close();
        }
        return t;
    }

    /// An array length: a literal or a constant name (template lists hold no `>`).
    ExprPtr parse_template_value() { return parse_shift(parse_unary()); }

    // ---- statements -----------------------------------------------------------------

    /// `{ statements }`: a function's body or the body of a statement that nests, which
    /// counts the level itself (`parse_statement`).
    StmtPtr parse_block() {
        auto b = std::make_unique<Stmt>();
        b->kind = StmtKind::Block;
        b->pos = peek().pos;
        expect("{");
        while (!is("}")) {
            // Reported at the opening brace, which helps more than the end of the source. Without
            // this test parse_statement would meet End and refuse there.
            if (at_end()) refuse(b->pos, "unterminated block");
            // Empty statements leave no node in the body.
            if (accept(";")) continue;
            b->body.push_back(parse_statement());
        }
        expect("}");
        return b;
    }

    StmtPtr make(StmtKind kind, Pos pos) {
        auto s = std::make_unique<Stmt>();
        s->kind = kind;
        s->pos = pos;
        return s;
    }

    // Reads a declaration up to, but not including, the semicolon, because parse_for, parse_global
    // and parse_statement each handle it themselves. Just VarKind::Var may omit the initializer,
    // and then needs a type; a declaration with neither would leave the variable without any type.
    std::unique_ptr<VarDecl> parse_value_decl(VarKind kind) {
        auto v = std::make_unique<VarDecl>();
        v->kind = kind;
        v->pos = next().pos;  // let / var / const
        if (kind == VarKind::Var && is("<"))
            refuse(peek().pos, "address spaces on function variables are not supported");
        v->name = expect_ident("a name");
        if (accept(":")) v->type_expr = parse_type();
        if (accept("=")) {
            v->init = parse_expression();
        } else if (kind != VarKind::Var) {
            refuse(v->pos, fmt::format("'{}' needs an initializer", v->name));
        } else if (!v->type_expr) {
            refuse(v->pos, fmt::format("variable '{}' needs a type or an initializer", v->name));
        }
        return v;
    }

    // Chooses the statement by its first token; what no keyword claims is an assignment, increment
    // or call. Constructs that contain blocks open a Nesting before they recurse. `t` refers into
    // the token vector, which does not change size, so it stays valid while tokens are consumed.
    StmtPtr parse_statement() {
        const Token& t = peek();
        if (is("{")) {
            Nesting nesting(*this, &Parser::statement_depth_);
            return parse_block();
        }
        if (t.kind == Tok::Ident) {
            if (t.text == "let" || t.text == "var" || t.text == "const") {
                auto s = make(StmtKind::Decl, t.pos);
                s->decl = parse_value_decl(t.text == "let"   ? VarKind::Let
                                           : t.text == "var" ? VarKind::Var
                                                             : VarKind::Const);
                expect(";");
                return s;
            }
            if (t.text == "if") return parse_if();
            if (t.text == "for") return parse_for();
            if (t.text == "while") {
                Nesting nesting(*this, &Parser::statement_depth_);
                // `next().pos` consumes the keyword and gives its position in one step. The
                // condition goes into `rhs`, and the block becomes the one element of `body`;
                // `loop` does the same without a condition.
                auto s = make(StmtKind::While, next().pos);
                s->rhs = parse_expression();
                s->body.push_back(parse_block());
                return s;
            }
            if (t.text == "loop") {
                Nesting nesting(*this, &Parser::statement_depth_);
                auto s = make(StmtKind::Loop, next().pos);
                s->body.push_back(parse_block());
                return s;
            }
            if (t.text == "continuing") refuse(t.pos, "'continuing' blocks are not supported");
            if (t.text == "break") {
                auto s = make(StmtKind::Break, next().pos);
                if (is_word("if")) refuse(peek().pos, "'break if' is only allowed in a continuing block");
                expect(";");
                return s;
            }
            if (t.text == "continue") {
                auto s = make(StmtKind::Continue, next().pos);
                expect(";");
                return s;
            }
            if (t.text == "return") {
                auto s = make(StmtKind::Return, next().pos);
                // A bare `return;` leaves `rhs` null.
                if (!is(";")) s->rhs = parse_expression();
                expect(";");
                return s;
            }
            if (t.text == "discard") {
                auto s = make(StmtKind::Discard, next().pos);
                expect(";");
                return s;
            }
            if (t.text == "switch") refuse(t.pos, "'switch' statements are not supported");
            if (t.text == "const_assert") refuse(t.pos, "'const_assert' is not supported");
        }
        auto s = parse_simple_statement();
        expect(";");
        return s;
    }

    /// Assignments, increments and calls (also the init and update of `for`).
    StmtPtr parse_simple_statement() {
        // Leaves the closing token to the caller: `;` after a statement, `)` after the update of a
        // `for`.
        Pos pos = peek().pos;
        // `_ = f();` evaluates a value and drops it. There is no target, so `lhs` stays null.
        if (is("_")) {
            next();
            expect("=");
            auto s = make(StmtKind::Phony, pos);
            s->rhs = parse_expression();
            return s;
        }
        if (is("*") || is("&")) refuse(pos, "pointers are not supported");
        // The target is parsed before it is known what kind of statement this is; the next token
        // decides. parse_unary stops before binary operators, so in `a + b = c` the `+` ends the
        // target and the statement is refused below.
        ExprPtr target = parse_unary();
        if (is("++") || is("--")) {
            auto s = make(is("++") ? StmtKind::Increment : StmtKind::Decrement, pos);
            next();
            s->lhs = std::move(target);
            return s;
        }
        // Compound assignments become an Assign with `assign_op` set: `x += 2` has op Add, `lhs` x
        // and `rhs` 2. Order in the table doesn't matter, since whole tokens are compared.
        static const std::pair<const char*, Op> compound[] = {
            {"+=", Op::Add}, {"-=", Op::Sub}, {"*=", Op::Mul}, {"/=", Op::Div},  {"%=", Op::Mod},
            {"&=", Op::And}, {"|=", Op::Or},  {"^=", Op::Xor}, {"<<=", Op::Shl}, {">>=", Op::Shr},
        };
        for (const auto& [text, op] : compound) {
            if (is(text)) {
                next();
                auto s = make(StmtKind::Assign, pos);
                s->assign_op = op;
                s->lhs = std::move(target);
                s->rhs = parse_expression();
                return s;
            }
        }
        if (accept("=")) {
            auto s = make(StmtKind::Assign, pos);
            s->lhs = std::move(target);
            s->rhs = parse_expression();
            return s;
        }
        // A call may stand alone as a statement; other expressions may not, and fall through to
        // the refusal.
        if (target->kind == ExprKind::Call) {
            auto s = make(StmtKind::Call, pos);
            s->lhs = std::move(target);
            return s;
        }
        refuse(pos, "expected an assignment or a function call");
    }

    // The condition is in `rhs` and the then-block is the one element of `body`. `else_branch` is
    // null, an If for `else if`, or a Block. A chain recurses here while the Nesting of the
    // earlier links is still open, so its length counts against the limit.
    StmtPtr parse_if() {
        Nesting nesting(*this, &Parser::statement_depth_);  // each `else if` of a chain nests
        auto s = make(StmtKind::If, next().pos);
        s->rhs = parse_expression();
        s->body.push_back(parse_block());
        if (accept_word("else")) {
            if (is_word("if"))
                s->else_branch = parse_if();
            else
                s->else_branch = parse_block();
        }
        return s;
    }

    // The three header parts are optional: for `for (;;)`, `init`, `rhs` (the condition) and
    // `update` stay null. The two semicolons are required and are consumed here, as neither
    // parse_value_decl nor parse_simple_statement takes them.
    StmtPtr parse_for() {
        Nesting nesting(*this, &Parser::statement_depth_);
        auto s = make(StmtKind::For, next().pos);
        expect("(");
        if (!is(";")) {
            if (is_word("let") || is_word("var") || is_word("const")) {
                auto d = make(StmtKind::Decl, peek().pos);
                std::string w = peek().text;
                d->decl = parse_value_decl(w == "let" ? VarKind::Let : w == "var" ? VarKind::Var : VarKind::Const);
                s->init = std::move(d);
            } else {
                s->init = parse_simple_statement();
            }
        }
        expect(";");
        if (!is(";")) s->rhs = parse_expression();
        expect(";");
        if (!is(")")) s->update = parse_simple_statement();
        expect(")");
        s->body.push_back(parse_block());
        return s;
    }

    // ---- expressions ----------------------------------------------------------------

    ExprPtr binary(Op op, Pos pos, ExprPtr l, ExprPtr r) {
        // `pos` is the place of the operator, not of the left operand, so messages about an
        // operation point at its sign.
        auto e = std::make_unique<Expr>();
        e->kind = ExprKind::Binary;
        e->op = op;
        e->pos = pos;
        e->lhs = std::move(l);
        e->rhs = std::move(r);
        return bounded(std::move(e));
    }

    /// Operator chains (`1 + 1 + …`) and postfix chains (`a[0][0]…`) grow a tree in a
    /// loop, as deep as they are long: the checker, the translator and the tree's own
    /// destruction recurse once per level, so the height is bounded here.
    static constexpr std::uint32_t MAX_EXPRESSION_HEIGHT = 256;

    /// Sets the height of `e` from its operands and refuses one that is too high.
    static ExprPtr bounded(ExprPtr e) {
        // One more than the highest child, with missing children counted as 0. In `a + b + c` the
        // tree is `(a + b) + c`, two levels above its leaves. Children must be attached and have
        // their own height before the call; nodes are built bottom-up, so this costs no walk of
        // the tree.
        std::uint32_t below = 0;
        if (e->lhs) below = std::max(below, e->lhs->height);
        if (e->rhs) below = std::max(below, e->rhs->height);
        for (const auto& a : e->args) below = std::max(below, a->height);
        e->height = below + 1;
        // Checked at each new node, so a long chain is refused as soon as it crosses the limit and
        // the tree that has to be destroyed stays shallow.
        if (e->height > MAX_EXPRESSION_HEIGHT)
            refuse(e->pos, fmt::format("expression is too deep: more than {} levels of operators, calls, indices "
                                       "and members",
                                       MAX_EXPRESSION_HEIGHT));
        return e;
    }

    /// Bounds the recursion of the parser, the checker and the translator: one level of
    /// `expression_depth_` for each parenthesis, argument list, index, unary operator and
    /// template list (`array<…>`) an expression or type is inside, one of `statement_depth_` for each block, `if` (and `else if`),
    /// `for`, `while` and `loop` within a function's body. The 129th level of either is
    /// refused at its first token.
    struct Nesting {
        // The member pointer selects which of the two counters this object raises. The reference
        // keeps hold of it, so the destructor lowers the same one when the scope is left, by
        // return or by exception.
        Nesting(Parser& p, int Parser::*counter) : parser(p), depth(p.*counter) {
            if (++depth > MAX_NESTING) refuse(parser.peek().pos, "nesting is too deep");
        }
        // A copy would lower the counter a second time.
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;
        ~Nesting() { --depth; }
        Parser& parser;
        int& depth;
    };
    static constexpr int MAX_NESTING = 128;

    // The first unary operand is read before the kind of expression is known and is then passed
    // down as the left operand, which avoids backtracking. In `a * b + c < d`, `a` goes down to
    // parse_multiplicative, which takes `* b`; parse_additive adds `+ c` and parse_relational `<
    // d`. Operators that WGSL does not let combine are refused here or left for the caller to
    // stumble over.
    ExprPtr parse_expression() {
        Pos pos = peek().pos;
        ExprPtr first = parse_unary();
        // Bitwise chains take unary operands and never mix operators.
        if ((is("&") || is("|") || is("^"))) {
            // The loop compares with the first operator's text, so a chain holds one operator and
            // groups to the left. An operand like `b + c` needs parentheses: in `a & b + c` the
            // `+` stays unread and the caller refuses it.
            std::string op_text = peek().text;
            Op op = op_text == "&" ? Op::And : op_text == "|" ? Op::Or : Op::Xor;
            ExprPtr e = std::move(first);
            while (is(op_text)) {
                Pos p = next().pos;
                e = binary(op, p, std::move(e), parse_unary());
            }
            if (is("&") || is("|") || is("^") || is("&&") || is("||"))
                refuse(peek().pos, "mixing bitwise and logical operators needs parentheses");
            return e;
        }
        ExprPtr e = parse_relational(std::move(first));
        if (is("&&") || is("||")) {
            std::string op_text = peek().text;
            Op op = op_text == "&&" ? Op::LogicalAnd : Op::LogicalOr;
            // Groups to the left, with a full comparison on either side: `a < b && c < d` needs no
            // parentheses.
            while (is(op_text)) {
                Pos p = next().pos;
                e = binary(op, p, std::move(e), parse_relational(parse_unary()));
            }
            if (is("&&") || is("||")) refuse(peek().pos, "mixing '&&' and '||' needs parentheses");
        }
        (void)pos;
        return e;
    }

    // Takes at most one comparison. When none follows, it returns the operand unchanged.
    ExprPtr parse_relational(ExprPtr first) {
        ExprPtr l = parse_shift(std::move(first));
        static const std::pair<const char*, Op> ops[] = {{"==", Op::Eq}, {"!=", Op::Ne}, {"<=", Op::Le},
                                                         {">=", Op::Ge}, {"<", Op::Lt},  {">", Op::Gt}};
        for (const auto& [text, op] : ops) {
            if (is(text)) {
                Pos p = next().pos;
                ExprPtr r = parse_shift(parse_unary());
                ExprPtr e = binary(op, p, std::move(l), std::move(r));
                // The result is a finished comparison, so `a < b < c` and `a < b == c` are refused
                // here with a clear message.
                for (const auto& [t2, o2] : ops)
                    if (is(t2)) refuse(peek().pos, "comparisons cannot be chained");
                return e;
            }
        }
        return l;
    }

    // A shift takes unary operands on both sides and is an alternative to a sum, not a level above
    // it. `a << b + c` and `a + b << c` both leave an operator unread, so they need parentheses.
    ExprPtr parse_shift(ExprPtr first) {
        if (is("<<") || is(">>")) {
            Op op = is("<<") ? Op::Shl : Op::Shr;
            Pos p = next().pos;
            ExprPtr r = parse_unary();
            return binary(op, p, std::move(first), std::move(r));
        }
        return parse_additive(std::move(first));
    }

    // Further terms start with their own parse_unary and go through parse_multiplicative, so
    // products bind tighter: `a + b * c` is `a + (b * c)`. The loop makes `a - b - c` mean `(a -
    // b) - c`.
    ExprPtr parse_additive(ExprPtr first) {
        ExprPtr e = parse_multiplicative(std::move(first));
        while (is("+") || is("-")) {
            Op op = is("+") ? Op::Add : Op::Sub;
            Pos p = next().pos;
            e = binary(op, p, std::move(e), parse_multiplicative(parse_unary()));
        }
        return e;
    }

    // `first` was already read by the caller; the loop groups to the left, so `a / b * c` is `(a /
    // b) * c`.
    ExprPtr parse_multiplicative(ExprPtr first) {
        ExprPtr e = std::move(first);
        while (is("*") || is("/") || is("%")) {
            Op op = is("*") ? Op::Mul : is("/") ? Op::Div : Op::Mod;
            Pos p = next().pos;
            e = binary(op, p, std::move(e), parse_unary());
        }
        return e;
    }

    // Prefix operators recurse, so `!-x` is a Not around a Neg. Postfix parts bind tighter: `-a.x`
    // negates the member. `--` is a single token and does not match `-`, so `--x` is refused as an
    // expression while `- -x` parses.
    ExprPtr parse_unary() {
        Pos pos = peek().pos;
        Op op;
        if (is("-"))
            op = Op::Neg;
        else if (is("!"))
            op = Op::Not;
        else if (is("~"))
            op = Op::BitNot;
        else if (is("*") || is("&"))
            refuse(pos, "pointers are not supported");
        else
            return parse_postfix(parse_primary());
        // Opened after the choice above, so that operands without a prefix operator don't count as
        // a level.
        Nesting nesting(*this, &Parser::expression_depth_);
        next();
        auto e = std::make_unique<Expr>();
        e->kind = ExprKind::Unary;
        e->op = op;
        e->pos = pos;
        e->lhs = parse_unary();
        return bounded(std::move(e));
    }

    // Wraps `e` in one node for each index or member, from the inside out: `a[0].x` is a Member
    // whose `lhs` is an Index. It returns `e` itself when no postfix follows.
    ExprPtr parse_postfix(ExprPtr e) {
        for (;;) {
            if (is("[")) {
                // Ends with each round, so `a[0][0]` does not add up as nesting while `a[b[0]]`
                // does; the length of such a chain is limited by bounded().
                Nesting nesting(*this, &Parser::expression_depth_);
                auto ix = std::make_unique<Expr>();
                ix->kind = ExprKind::Index;
                ix->pos = next().pos;
                ix->lhs = std::move(e);
                ix->rhs = parse_expression();
                expect("]");
                e = bounded(std::move(ix));
            } else if (is(".")) {
                auto m = std::make_unique<Expr>();
                m->kind = ExprKind::Member;
                m->pos = next().pos;
                // The name is not checked against the reserved words. Swizzles such as `xy` are
                // kept as plain member names too.
                if (peek().kind != Tok::Ident) refuse(peek().pos, "expected a member name after '.'");
                m->name = next().text;
                m->lhs = std::move(e);
                e = bounded(std::move(m));
            } else {
                return e;
            }
        }
    }

    // Parses a literal, a parenthesised expression, a call or a name. It expects prefix operators
    // to be gone already, as parse_unary handles them.
    ExprPtr parse_primary() {
        const Token& t = peek();
        auto e = std::make_unique<Expr>();
        e->pos = t.pos;
        if (t.kind == Tok::Number) {
            Token n = next();
            e->kind = ExprKind::Literal;
            e->number = n.number;
            e->integer = n.integer;
            if (n.is_float)
                e->literal_kind = n.suffix == 'f' ? TypeKind::F32 : TypeKind::AbstractFloat;
            else if (n.suffix == 'i')
                e->literal_kind = TypeKind::I32;
            else if (n.suffix == 'u')
                e->literal_kind = TypeKind::U32;
            else
                e->literal_kind = TypeKind::AbstractInt;
            // The sign is not part of the literal, so `-2147483648i` is refused for its
            // 2147483648, while `-2147483648` is abstract and passes here.
            if (e->literal_kind == TypeKind::I32 && n.integer > 0x7FFFFFFF) refuse(n.pos, "i32 literal out of range");
            if (e->literal_kind == TypeKind::U32 && n.integer > 0xFFFFFFFF) refuse(n.pos, "u32 literal out of range");
            // The value was read as a double, so it is narrowed to find out whether it overflows a
            // float: `1e39f` is refused, `1e39` is not.
            if (e->literal_kind == TypeKind::F32 && std::isinf(static_cast<float>(n.number)))
                refuse(n.pos, "f32 literal out of range");
            return e;
        }
        if (is("(")) {
            Nesting nesting(*this, &Parser::expression_depth_);
            next();
            // Replaces the node made above, so parentheses leave no trace in the tree; grouping is
            // held by its shape alone.
            e = parse_expression();
            expect(")");
            return e;
        }
        if (t.kind == Tok::Ident) {
            if (t.text == "true" || t.text == "false") {
                e->kind = ExprKind::Literal;
                e->literal_kind = TypeKind::Bool;
                e->boolean = next().text == "true";
                return e;
            }
            if (kKeywords.contains(t.text))
                refuse(t.pos, fmt::format("expected an expression, found keyword '{}'", t.text));
            if (kReserved.contains(t.text)) refuse(t.pos, fmt::format("'{}' is a reserved word", t.text));
            // Here `<` opens a template list and is not a comparison. For `vec2<f32>(1, 2)`
            // parse_type fills `call_type` and the arguments follow; a plain `vec2(1, 2)` takes
            // the path below and has no `call_type`.
            if (is_template_name(t.text) && peek(1).kind == Tok::Punct && peek(1).text == "<") {
                e->kind = ExprKind::Call;
                e->call_type = parse_type();
                e->name = e->call_type->name;
                if (!is("(")) refuse(peek().pos, fmt::format("expected '(' after '{}'", type_text(*e->call_type)));
                parse_args(*e);
                return bounded(std::move(e));
            }
            e->name = next().text;
            if (is("(")) {
                e->kind = ExprKind::Call;
                parse_args(*e);
                return bounded(std::move(e));
            }
            e->kind = ExprKind::Ident;
            return e;
        }
        refuse(t.pos, fmt::format("expected an expression, found {}", describe(t)));
    }

    // Spells a type for messages, as in `mat2x2<f32>`. An array's length is shown as `…`, since it
    // is an expression and not text.
    static std::string type_text(const TypeExpr& t) {
        if (t.params.empty()) return t.name;
        std::string s = t.name + "<";
        for (std::size_t i = 0; i < t.params.size(); ++i) s += (i ? ", " : "") + type_text(*t.params[i]);
        return s + (t.size ? ", …>" : ">");
    }

    void parse_args(Expr& e) {
        // Covers the whole list, so the arguments of one call share a level and just calls within
        // arguments go deeper.
        Nesting nesting(*this, &Parser::expression_depth_);
        expect("(");
        while (!is(")")) {
            e.args.push_back(parse_expression());
            // Allows a trailing comma, as in `f(a, b,)`; an empty list never enters the loop.
            if (!accept(",")) break;
        }
        expect(")");
    }

    std::vector<Token> toks_;
    // Index of the next unread token. It stops at the End token, so it stays a valid index.
    std::size_t k_ = 0;
    // Levels open at this moment, raised and lowered through Nesting. Expressions and statements
    // have separate limits, so a deeply nested block leaves the full allowance to the expressions
    // in it.
    int expression_depth_ = 0;
    int statement_depth_ = 0;
    ModuleData& m_;
};

}  // namespace

// Lexing finishes before parsing starts, so a bad character late in the source is reported ahead
// of a syntax error near its beginning. A Refusal passes through to the caller.
void parse_module(std::string_view source, ModuleData& module) {
    Lexer lexer(source);
    Parser parser(lexer.run(), module);
    parser.run();
}

}  // namespace quillon_wgsl::detail
