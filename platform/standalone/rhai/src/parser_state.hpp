#pragma once
// The parser's state, shared by its three parts: tokens, scopes and linking (parser.cpp),
// statements and block-like expressions (parse_statements.cpp), and expressions
// (parse_expressions.cpp).

#include "parser.hpp"

#include "lexer.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_rhai::detail {

struct ParseFailure {
    ParseError error;
};

struct VarInfo {
    ImmutableString name;
    std::uint32_t slot;
    bool is_const;
};

/// Where a name was found: a slot of the current frame, or capture k of the current closure.
struct Resolved {
    bool found = false;
    bool is_capture = false;
    std::uint32_t index = 0;
    bool is_const = false;
};

struct FnScope {
    FnScope* parent = nullptr;
    bool is_main = false;
    bool is_closure = false;
    std::vector<VarInfo> vars;
    std::uint32_t next_slot = 0;
    std::uint32_t high = 0;
    std::uint32_t max_slots = 0;
    struct Capture {
        ImmutableString name;
        bool is_const;
        Resolved source;  // how the enclosing frame provides it
    };
    std::vector<Capture> captures;
    std::vector<std::pair<std::uint32_t*, std::uint32_t>> capture_patches;
    /// Slots of this frame's own variables that closures capture (which makes them shared).
    std::vector<std::uint32_t> captured_locals;
    int loop_depth = 0;
    int block_depth = 0;

    /// True when unresolved names here can fall back to the host's scope.
    bool sees_host_scope() const {
        const FnScope* s = this;
        while (s->is_closure && s->parent != nullptr) s = s->parent;
        return s->is_main;
    }
};

struct ScopeMark {
    std::size_t vars;
    std::uint32_t next_slot;
    std::uint32_t high;
};

class Parser {
public:
    Parser(std::string_view source, const ParseSettings& settings, std::shared_ptr<Program> program)
        : settings_(settings), main_lexer_(source, settings.disabled), program_(std::move(program)), prog_(*program_) {
        lexer_ = &main_lexer_;
        char probe = 0;
        stack_base_ = reinterpret_cast<std::uintptr_t>(&probe);
        stack_budget_ = settings.limits.max_native_stack != 0 ? settings.limits.max_native_stack : (1u << 20);
        depth_limit_ = settings.limits.max_expr_depth;
    }

    void parse_main();

private:
    // ---- tokens -------------------------------------------------------------------------
    void advance();
    const Token& peek();
    [[noreturn]] void fail(Position position, std::string message);
    [[noreturn]] void fail_unexpected(std::string_view expected);
    void expect(Tok kind, std::string_view purpose);
    std::string expect_identifier(std::string_view purpose);
    std::string expect_variable_name();
    static std::string reserved_message(std::string_view text);

    // ---- depth --------------------------------------------------------------------------

    struct DepthGuard {
        explicit DepthGuard(Parser& parser, Position position) : parser(parser) {
            ++parser.depth_;
            parser.check_depth(0, position);
        }
        ~DepthGuard() { --parser.depth_; }
        Parser& parser;
    };

    void check_depth(std::uint64_t extra, Position position);

    // ---- scopes -------------------------------------------------------------------------
    ScopeMark enter_scope();
    std::uint32_t exit_scope(const ScopeMark& mark);
    std::uint32_t declare(const std::string& name, bool is_const);
    Resolved resolve_in(FnScope* scope, std::string_view name);
    /// Points `field` at a resolved slot, patching capture slots once the frame size is known.
    void bind_slot(std::uint32_t* field, const Resolved& resolved, FnScope* scope);
    void finish_scope(FnScope& scope);

    // ---- statements ---------------------------------------------------------------------
    void parse_statements(BlockNode* block, Tok closing);
    BlockNode* parse_block();
    /// Marks a block-like node as a statement: jumps inside it travel as plain flow.
    static void mark_statement(Node* node);
    Node* parse_statement(bool* needs_semicolon);
    /// `target = value` or `target op= value` when an assignment follows, else `target`.
    Node* parse_assignment(Node* target);

    /// `return`, `throw`, `break` (each with an optional value) or `continue`; they are
    /// expressions too (`x ?? break`).
    Node* parse_jump();

    /// True where a jump's optional value cannot start.
    bool ends_jump_value() const;
    void check_assignable(Node* target, Position position);
    Node* parse_let();
    Node* parse_import();
    Node* parse_export();
    Node* parse_try();
    void parse_fn();

    // ---- block-like expressions ----------------------------------------------------------
    Node* parse_block_like();
    /// A block in which `break` and `continue` are allowed.
    BlockNode* parse_loop_body();
    Node* parse_condition();
    Node* parse_if();
    Node* parse_for();
    /// A constant switch pattern: a literal, a negative number, `()`, or array and map
    /// literals of constants.
    static bool constant_value(const Node* node, Value* out);
    Node* parse_switch();
    /// A block, or an expression that may be an assignment (`"i64" => this *= x`).
    Node* parse_case_body() { return tok_.kind == Tok::Lbrace ? parse_block() : parse_assignment(parse_expr()); }

    // ---- expressions --------------------------------------------------------------------
    Node* parse_expr();
    // Operators of one level chain in a loop; only higher levels and operands nest.
    Node* parse_binary(int min_precedence, Node* lhs);
    Node* combine(Tok op, bool negate, Position position, Node* lhs, Node* rhs);
    Node* parse_unary();
    Node* parse_postfix(Node* expr);

    /// Items separated by commas up to `closing` (a trailing comma is allowed), which it
    /// consumes.
    template <typename Item>
    void parse_list(Tok closing, std::string_view expected, Item&& item) {
        while (tok_.kind != closing) {
            item();
            if (tok_.kind == Tok::Comma) {
                advance();
            } else if (tok_.kind != closing) {
                fail_unexpected(expected);
            }
        }
        advance();
    }

    /// Parameter names up to `closing`, each declared once.
    std::vector<std::string> parse_params(Tok closing, std::string_view expected, std::string_view owner);
    std::vector<Node*> parse_args();
    Node* parse_primary();
    void check_string_literal(std::size_t size, Position position);
    Node* parse_template();

    /// The statements of one `${…}` of a template string.
    Node* parse_interpolation(Position position);
    void check_literal_size(std::size_t size, std::uint64_t max, std::string_view what, Position position);
    Node* parse_array();
    Node* parse_map();
    Node* parse_closure();
    Node* parse_identifier();
    Node* parse_keyword_call(Keyword which);
    /// One shared string per distinct property name of the script, so that map keys made
    /// from literals and the names that read them compare by pointer.
    ImmutableString intern(std::string_view text);

    // ---- linking ------------------------------------------------------------------------
    void link();
    const ParseSettings& settings_;
    Lexer main_lexer_;
    Lexer* lexer_ = nullptr;
    Token tok_;
    std::optional<Token> peeked_;
    std::shared_ptr<Program> program_;
    Program& prog_;
    FnScope* scope_ = nullptr;
    std::vector<BlockNode*> block_stack_;
    std::vector<CallNode*> calls_;
    std::vector<ScopeVarNode*> names_;
    std::map<std::string, ImmutableString, std::less<>> interned_;
    std::uint64_t depth_ = 0;
    std::uint64_t depth_limit_ = 0;
    std::uintptr_t stack_base_ = 0;
    std::uint64_t stack_budget_ = 0;
    std::uint32_t anon_counter_ = 0;
};

}  // namespace quillon_rhai::detail
