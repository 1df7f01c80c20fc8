/*
 * Turns script text into a Program: a recursive-descent parser with precedence climbing builds the
 * node tree and gives variables their frame slots in the same pass. parse_program checks the
 * encoding, runs Parser::parse_main, then computes frame sizes and compiles the bodies if the
 * settings ask for it. Tokens come from the current lexer through advance() and peek(), while
 * scope_ points at the FnScope of the frame being parsed and is swapped for functions and
 * closures. Two results have to wait: capture slots are filled in by finish_scope when a frame is
 * complete, and calls by name are bound in link() when the whole script has been read. Syntax
 * errors travel as a ParseFailure exception up to parse_program, which returns them as a value.
 */
#include "parser.hpp"
#include "quillon_base/utf8.hpp"

#include "code.hpp"
#include "lexer.hpp"
#include "value_ops.hpp"

#include <fmt/format.h>

#include <map>
#include <optional>

namespace quillon_rhai::detail {

std::string_view op_text(Op op) {
    switch (op) {
        case Op::add: return "+";
        case Op::sub: return "-";
        case Op::mul: return "*";
        case Op::div: return "/";
        case Op::rem: return "%";
        case Op::pow: return "**";
        case Op::shl: return "<<";
        case Op::shr: return ">>";
        case Op::bit_and: return "&";
        case Op::bit_or: return "|";
        case Op::bit_xor: return "^";
        case Op::eq: return "==";
        case Op::ne: return "!=";
        case Op::lt: return "<";
        case Op::le: return "<=";
        case Op::gt: return ">";
        case Op::ge: return ">=";
    }
    return "?";
}

// Functions are told apart by name and parameter count, so `f(a)` and `f(a, b)` can both exist
// under one name. parse_fn calls this before it registers a function, which keeps each pair
// unique, and link() calls it to bind calls. Closures are not entered in by_name and so cannot be
// found here. Returns null when nothing matches.
const ScriptFunction* Program::find(std::string_view name, std::size_t arity) const {
    if (by_name.empty()) return nullptr;
    auto it = by_name.find(name);
    if (it == by_name.end()) return nullptr;
    for (const ScriptFunction* fn : it->second) {
        if (fn->arity == arity) return fn;
    }
    return nullptr;
}

// Ignores the parameter count, unlike find.
bool Program::has_name(std::string_view name) const { return by_name.find(name) != by_name.end(); }

namespace {

// Thrown by Parser::fail to leave any depth of nested parse methods at once. Nothing inside Parser
// catches it, so state that is swapped temporarily, such as scope_ or lexer_, needs no restoring
// on this path.
struct ParseFailure {
    ParseError error;
};

// Several entries may carry the same name, since a later `let` shadows an earlier one and takes a
// slot of its own.
struct VarInfo {
    ImmutableString name;
    std::uint32_t slot;
    bool is_const;
};

/// Where a name was found: a slot of the current frame, or capture k of the current closure.
struct Resolved {
    bool found = false;
    bool is_capture = false;
    // A slot number when is_capture is false, otherwise a position in the closure's captures list
    // that still has to be turned into a slot by bind_slot and finish_scope.
    std::uint32_t index = 0;
    bool is_const = false;
};

// Parse-time picture of one runtime frame: the main script, a named function or a closure. It
// lives on the native stack of the method that parses that body. Only closures get a parent, which
// is why a named function cannot see the variables of the main script.
struct FnScope {
    FnScope* parent = nullptr;
    bool is_main = false;
    bool is_closure = false;
    // Variables visible at the current point, innermost last. exit_scope cuts the list back to its
    // length at block entry.
    std::vector<VarInfo> vars;
    // Next free slot. It falls back when a block ends, so sibling blocks reuse the same slots.
    std::uint32_t next_slot = 0;
    // End of the slots used so far by the current block and the blocks nested in it. enter_scope
    // restarts it, so that each block can report its own range.
    std::uint32_t high = 0;
    // Largest slot count the frame reached at any point. It does not shrink, and captures are
    // placed directly behind it.
    std::uint32_t max_slots = 0;
    struct Capture {
        ImmutableString name;
        bool is_const;
        Resolved source;  // how the enclosing frame provides it
    };
    // In order of first use. Position k here matches captured_slots[k] of the ClosureNode, so
    // entries must not be reordered.
    std::vector<Capture> captures;
    // Pairs of a node field and a capture index, waiting for finish_scope. The fields are written
    // through these pointers, so they must not move in memory before then.
    std::vector<std::pair<std::uint32_t*, std::uint32_t>> capture_patches;
    // Counted per frame: a closure starts again at zero, so a `break` in a closure that merely
    // sits inside a loop is rejected.
    int loop_depth = 0;
    // Zero means outside all braces of this frame. Together with is_main it identifies the global
    // level for `let`, `export` and `fn`.
    int block_depth = 0;

    /// True when unresolved names here can fall back to the host's scope.
    bool sees_host_scope() const {
        // A closure counts as part of the frame it is written in, so the walk goes out to the
        // first frame that is not a closure. A closure in the main script gives true, one in a
        // named function gives false.
        const FnScope* s = this;
        while (s->is_closure && s->parent != nullptr) s = s->parent;
        return s->is_main;
    }
};

// Snapshot from enter_scope that the matching exit_scope needs. Marks must be given back in
// reverse order, innermost first.
struct ScopeMark {
    std::size_t vars;
    std::uint32_t next_slot;
    std::uint32_t high;
};

// A higher number binds tighter, and zero means that the token is not a binary operator. `|`
// shares level 30 with `||`, and parse_switch relies on this when it parses patterns from level 31
// up so that `|` can separate alternatives. `!in` is missing here because it consists of two
// tokens; parse_binary gives it the 110 of `in`.
int binary_precedence(Tok kind) {
    switch (kind) {
        case Tok::oror:
        case Tok::pipe:
        case Tok::caret: return 30;
        case Tok::andand:
        case Tok::amp: return 60;
        case Tok::eqeq:
        case Tok::ne: return 90;
        case Tok::kw_in: return 110;
        case Tok::lt:
        case Tok::le:
        case Tok::gt:
        case Tok::ge: return 130;
        case Tok::coalesce: return 135;
        case Tok::range:
        case Tok::range_inclusive: return 140;
        case Tok::plus:
        case Tok::minus: return 150;
        case Tok::star:
        case Tok::slash:
        case Tok::percent: return 180;
        // parse_binary recognises right associativity by the value 190, so no other operator may
        // be given this level unless it should group from the right as well.
        case Tok::pow: return 190;
        case Tok::shl:
        case Tok::shr: return 210;
        default: return 0;
    }
}

// Plain `=` gives nullopt too, so callers have to test for Tok::assign separately.
std::optional<Op> assign_op(Tok kind) {
    switch (kind) {
        case Tok::plus_assign: return Op::add;
        case Tok::minus_assign: return Op::sub;
        case Tok::star_assign: return Op::mul;
        case Tok::slash_assign: return Op::div;
        case Tok::percent_assign: return Op::rem;
        case Tok::pow_assign: return Op::pow;
        case Tok::shl_assign: return Op::shl;
        case Tok::shr_assign: return Op::shr;
        case Tok::amp_assign: return Op::bit_and;
        case Tok::pipe_assign: return Op::bit_or;
        case Tok::caret_assign: return Op::bit_xor;
        default: return std::nullopt;
    }
}

// Meant for one script: construct it, call parse_main once, then read the result from the Program.
// The settings are held by reference and must outlive the parser.
class Parser {
public:
    Parser(std::string_view source, const ParseSettings& settings, std::shared_ptr<Program> program)
        : settings_(settings), main_lexer_(source, settings.disabled), program_(std::move(program)), prog_(*program_) {
        lexer_ = &main_lexer_;
        char probe = 0;
        // The address of a local variable stands for the current stack position. check_depth later
        // measures how far the native stack has moved from here.
        stack_base_ = reinterpret_cast<std::uintptr_t>(&probe);
        // A limit of zero does not switch this check off but selects 1 MiB (1 << 20 = 1048576
        // bytes).
        stack_budget_ = settings.limits.max_native_stack != 0 ? settings.limits.max_native_stack : (1u << 20);
        depth_limit_ = settings.limits.max_expr_depth;
    }

    // The top level is parsed without parse_block, so block_depth stays at zero and parse_let,
    // parse_export and parse_fn can recognise global code. Its variables start at slot 0.
    void parse_main() {
        FnScope main_scope;
        main_scope.is_main = true;
        scope_ = &main_scope;
        advance();
        BlockNode* block = prog_.make<BlockNode>(Position{1, 1});
        block->expr_position = false;
        block_stack_.push_back(block);
        parse_statements(block, Tok::eof);
        block_stack_.pop_back();
        block->slot_begin = 0;
        // With no enter_scope here, high has been growing since slot 0, so the range covers the
        // global variables and the nested blocks alike.
        block->slot_end = main_scope.high;
        finish_scope(main_scope);
        prog_.main = block;
        prog_.main_slots = main_scope.max_slots + static_cast<std::uint32_t>(main_scope.captures.size());
        // Has to come last: a call may stand before the definition of the function it names, so
        // calls can be bound only when all functions are registered.
        link();
    }

private:
    // ---- tokens -------------------------------------------------------------------------

    void advance() {
        // A token that was already peeked must be handed out before the lexer is asked again, or
        // it would be lost.
        if (peeked_.has_value()) {
            tok_ = std::move(*peeked_);
            peeked_.reset();
        } else {
            tok_ = lexer_->next();
        }
        // The lexer reports its errors as tokens whose text is the message. Checking here spares
        // the other methods from handling Tok::error.
        if (tok_.kind == Tok::error) fail(tok_.position, tok_.text);
    }

    // Looks one token ahead without changing tok_, which parse_binary needs to tell `!in` from a
    // lone `!`. Repeated calls return the same token, and the reference is good only until the
    // next advance().
    const Token& peek() {
        if (!peeked_.has_value()) {
            peeked_ = lexer_->next();
            if (peeked_->kind == Tok::error) fail(peeked_->position, peeked_->text);
        }
        return *peeked_;
    }

    [[noreturn]] void fail(Position position, std::string message) {
        throw ParseFailure{ParseError{std::move(message), position}};
    }

    // At the end of the input the message is that the script is incomplete, whatever was expected.
    [[noreturn]] void fail_unexpected(std::string_view expected) {
        if (tok_.kind == Tok::eof) fail(tok_.position, "Script is incomplete");
        fail(tok_.position, fmt::format("Expecting {}", expected));
    }

    // Checks the current token and steps past it. The purpose completes the message, as in
    // "Expecting '(' to start the arguments".
    void expect(Tok kind, std::string_view purpose) {
        if (tok_.kind != kind) {
            // A missing ';' at the end of the input keeps the ordinary message and is not reported
            // as an incomplete script.
            if (tok_.kind == Tok::eof && kind != Tok::semicolon) fail(tok_.position, "Script is incomplete");
            fail(tok_.position, fmt::format("Expecting '{}' {}", token_text(kind), purpose));
        }
        advance();
    }

    // Reserved words and keywords are tested first to get messages of their own. `_` passes as an
    // ordinary identifier here, and expect_variable_name is what refuses it.
    std::string expect_identifier(std::string_view purpose) {
        if (tok_.kind == Tok::reserved) fail(tok_.position, reserved_message(tok_.text));
        if (is_keyword(tok_.kind)) fail(tok_.position, fmt::format("'{}' is a keyword and cannot be used as {}", tok_.text, purpose));
        if (tok_.kind != Tok::identifier) fail_unexpected(std::string("the name of ") + std::string(purpose));
        // The text must be taken before advance() replaces tok_.
        std::string name = std::move(tok_.text);
        advance();
        return name;
    }

    std::string expect_variable_name() {
        // Saved up front, because tok_ has already moved on by the time the name can be examined.
        const Position position = tok_.position;
        std::string name = expect_identifier("a variable");
        if (name == "_") fail(position, "Forbidden variable name: _");
        return name;
    }

    static std::string reserved_message(std::string_view text) {
        // Only the first character decides: an ASCII letter makes the text a "keyword", anything
        // else a "symbol".
        const bool word = !text.empty() && ((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z'));
        return fmt::format("'{}' is a reserved {}", text, word ? "keyword" : "symbol");
    }

    // ---- depth --------------------------------------------------------------------------

    struct DepthGuard {
        // Counts one nesting level for as long as the guard lives. The level is added before the
        // check, so with a limit of 3 three guards may nest and the fourth fails.
        explicit DepthGuard(Parser& parser, Position position) : parser(parser) {
            ++parser.depth_;
            parser.check_depth(0, position);
        }
        ~DepthGuard() { --parser.depth_; }
        Parser& parser;
    };

    // Applies two limits with the same message: the counted nesting, where a limit of zero means
    // none, and the native stack actually used. The second one also bounds recursion when counting
    // is switched off or when single frames are large.
    void check_depth(std::uint64_t extra, Position position) {
        if (depth_limit_ != 0 && depth_ + extra > depth_limit_) fail(position, "Expression exceeds maximum complexity");
        char probe = 0;
        const auto here = reinterpret_cast<std::uintptr_t>(&probe);
        // Taking the distance in either direction makes this work whether the stack grows down or
        // up.
        const std::uintptr_t used = here < stack_base_ ? stack_base_ - here : here - stack_base_;
        if (used > stack_budget_) fail(position, "Expression exceeds maximum complexity");
    }

    // ---- scopes -------------------------------------------------------------------------

    ScopeMark enter_scope() {
        // With next_slot at 2, a block that declares two variables raises high to 4. exit_scope
        // then returns 4, puts next_slot back to 2 for the next sibling block, and leaves high at
        // 4 or more for the enclosing block.
        ScopeMark mark{scope_->vars.size(), scope_->next_slot, scope_->high};
        scope_->high = scope_->next_slot;
        return mark;
    }

    // Returns the end of the slots used by the block being left, nested blocks included. The
    // larger of both values goes back into high so that the enclosing block covers this range too.
    std::uint32_t exit_scope(const ScopeMark& mark) {
        const std::uint32_t end = scope_->high;
        scope_->vars.resize(mark.vars);
        scope_->next_slot = mark.next_slot;
        scope_->high = std::max(mark.high, end);
        return end;
    }

    // Makes no check for an existing name, because redeclaring is allowed and shadows. Code that
    // must not see the new variable, such as its own initialiser, has to be parsed before this
    // call.
    std::uint32_t declare(const std::string& name, bool is_const) {
        const std::uint32_t slot = scope_->next_slot++;
        scope_->high = std::max(scope_->high, scope_->next_slot);
        scope_->max_slots = std::max(scope_->max_slots, scope_->next_slot);
        scope_->vars.push_back(VarInfo{ImmutableString(name), slot, is_const});
        return slot;
    }

    // Not a pure lookup: finding a name in an outer frame records a capture in each closure on the
    // way. If an inner closure reads slot 0 of the main script through a middle closure, the
    // middle one captures slot 0 of main, and the inner one captures capture 0 of the middle one.
    Resolved resolve_in(FnScope* scope, std::string_view name) {
        // Searching from the back makes the newest declaration win.
        for (std::size_t i = scope->vars.size(); i-- > 0;) {
            if (scope->vars[i].name.view() == name) return Resolved{true, false, scope->vars[i].slot, scope->vars[i].is_const};
        }
        // Named functions and the main script end the search here, and the caller treats the name
        // as unresolved.
        if (!scope->is_closure || scope->parent == nullptr) return {};
        // Reuses an earlier capture, so a variable takes one place however often it is read. This
        // is sound because the variables of the outer frames do not change while the closure body
        // is being parsed.
        for (std::size_t k = 0; k < scope->captures.size(); ++k) {
            if (scope->captures[k].name.view() == name) {
                return Resolved{true, true, static_cast<std::uint32_t>(k), scope->captures[k].is_const};
            }
        }
        const Resolved outer = resolve_in(scope->parent, name);
        if (!outer.found) return {};
        // The const flag is copied along, so that check_assignable also refuses assignment to a
        // captured constant.
        scope->captures.push_back(FnScope::Capture{ImmutableString(name), outer.is_const, outer});
        return Resolved{true, true, static_cast<std::uint32_t>(scope->captures.size() - 1), outer.is_const};
    }

    /// Points `field` at a resolved slot, patching capture slots once the frame size is known.
    void bind_slot(std::uint32_t* field, const Resolved& resolved, FnScope* scope) {
        // A capture's final slot depends on max_slots, which can still grow until the body ends,
        // so zero is stored for now and the field is queued. The scope passed in must be the frame
        // that will run the node, not the one that declared the variable.
        if (resolved.is_capture) {
            *field = 0;
            scope->capture_patches.emplace_back(field, resolved.index);
        } else {
            *field = resolved.index;
        }
    }

    // Run this after the whole body is parsed. With max_slots at 3, capture 0 lands in slot 3 and
    // capture 1 in slot 4, which matches the frame size of num_slots + num_captures set in
    // parse_program.
    void finish_scope(FnScope& scope) {
        for (auto& [field, index] : scope.capture_patches) *field = scope.max_slots + index;
    }

    // ---- statements ---------------------------------------------------------------------

    void parse_statements(BlockNode* block, Tok closing) {
        // Stops on the closing token without consuming it; parse_block steps past it. For the main
        // script the closing token is the end of the input itself.
        while (tok_.kind != closing) {
            if (tok_.kind == Tok::eof) fail(tok_.position, "Expecting '}' to end this statement block");
            if (tok_.kind == Tok::semicolon) {
                advance();
                continue;
            }
            bool needs_semicolon = true;
            Node* statement = parse_statement(&needs_semicolon);
            // Function definitions and `export a, b` lists yield null, since they only register
            // something in the Program and leave nothing to run.
            if (statement != nullptr) block->statements.push_back(statement);
            if (tok_.kind == Tok::semicolon) {
                advance();
                continue;
            }
            // The last statement before the closing token may leave out its semicolon.
            if (tok_.kind == closing) break;
            if (needs_semicolon) fail(tok_.position, "Expecting ';' to terminate this statement");
        }
    }

    BlockNode* parse_block() {
        DepthGuard guard(*this, tok_.position);
        const Position position = tok_.position;
        expect(Tok::lbrace, "to start a statement block");
        BlockNode* block = prog_.make<BlockNode>(position);
        const ScopeMark mark = enter_scope();
        // Read before any statement is parsed, so the range starts at the first slot this block
        // can declare. Parameters, loop variables and catch variables were declared earlier and
        // lie outside it.
        block->slot_begin = scope_->next_slot;
        ++scope_->block_depth;
        block_stack_.push_back(block);
        parse_statements(block, Tok::rbrace);
        block_stack_.pop_back();
        --scope_->block_depth;
        advance();  // '}'
        // The range from slot_begin up to but not including slot_end also contains the slots of
        // nested blocks.
        block->slot_end = exit_scope(mark);
        return block;
    }

    /// Marks a block-like node as a statement: jumps inside it travel as plain flow.
    static void mark_statement(Node* node) {
        // Other expressions end the descent, for example a switch case whose body is a plain
        // expression. The mark is passed on to branches and handlers, because their jumps leave
        // through the same statement.
        if (node == nullptr || !is_block_like(node)) return;
        node->expr_position = false;
        switch (node->kind) {
            case NK::if_expr: {
                auto* n = static_cast<IfNode*>(node);
                mark_statement(n->then_branch);
                mark_statement(n->else_branch);
                break;
            }
            case NK::switch_expr: {
                auto* n = static_cast<SwitchNode*>(node);
                // A case that mixes values and ranges shares one body between both lists. Marking
                // it twice has no further effect.
                for (SwitchCase& c : n->cases) mark_statement(c.body);
                for (SwitchCase& c : n->ranges) mark_statement(c.body);
                mark_statement(n->default_body);
                break;
            }
            case NK::try_catch: {
                auto* n = static_cast<TryNode*>(node);
                mark_statement(n->body);
                mark_statement(n->handler);
                break;
            }
            default: break;
        }
    }

    // The caller sets needs_semicolon to true, and this clears it for forms that end in a brace or
    // have a fixed ending. A null result means there is nothing to execute. The depth check at the
    // top adds no level, but it does test the native stack.
    Node* parse_statement(bool* needs_semicolon) {
        check_depth(0, tok_.position);
        const Position position = tok_.position;
        switch (tok_.kind) {
            case Tok::kw_let:
            case Tok::kw_const: return parse_let();
            case Tok::kw_fn:
            case Tok::kw_private:
                parse_fn();
                *needs_semicolon = false;
                return nullptr;
            case Tok::kw_return:
            case Tok::kw_throw: {
                // Read before advance() replaces the keyword.
                const NK kind = tok_.kind == Tok::kw_return ? NK::return_stmt : NK::throw_stmt;
                advance();
                Node* value = ends_statement() ? nullptr : parse_expr();
                return prog_.make<JumpNode>(kind, position, value);
            }
            case Tok::kw_break: {
                // loop_depth is raised only while a loop body is parsed, so a `break` in the
                // condition of a loop belongs to the loop outside it, if there is one.
                if (scope_->loop_depth == 0) fail(position, "'break' can only be used inside a loop");
                advance();
                Node* value = ends_statement() ? nullptr : parse_expr();
                return prog_.make<JumpNode>(NK::break_stmt, position, value);
            }
            case Tok::kw_continue:
                if (scope_->loop_depth == 0) fail(position, "'continue' can only be used inside a loop");
                advance();
                return prog_.make<JumpNode>(NK::continue_stmt, position, nullptr);
            case Tok::kw_import: return parse_import();
            case Tok::kw_export: return parse_export();
            case Tok::kw_try: {
                *needs_semicolon = false;
                Node* node = parse_try();
                mark_statement(node);
                return node;
            }
            case Tok::lbrace:
            case Tok::kw_if:
            case Tok::kw_switch:
            case Tok::kw_while:
            case Tok::kw_loop:
            case Tok::kw_do:
            case Tok::kw_for: {
                *needs_semicolon = false;
                // In statement position the construct ends here and cannot become an operand: `{ 1
                // } + 2` is a block followed by the separate statement `+ 2`.
                Node* node = parse_block_like();
                mark_statement(node);
                return node;
            }
            default: break;
        }
        Node* expr = parse_expr();
        // Assignment is handled here and not as an operator, so it is a statement without being an
        // expression. In `a = b = c` the second `=` is left over, and parse_statements then asks
        // for a ';'.
        if (tok_.kind == Tok::assign || assign_op(tok_.kind).has_value()) {
            const std::optional<Op> op = assign_op(tok_.kind);
            const Position op_position = tok_.position;
            advance();
            // The target is checked before the value is parsed, so a bad target is reported ahead
            // of errors to its right.
            check_assignable(expr, op_position);
            Node* value = parse_expr();
            // For plain `=` the Op argument is only a filler; the node kind tells the two forms
            // apart.
            return prog_.make<AssignNode>(op ? NK::op_assign : NK::assign, op_position, expr, value, op.value_or(Op::add));
        }
        return expr;
    }

    // Tells whether `return`, `throw` and `break` stand alone or are followed by a value.
    bool ends_statement() const {
        return tok_.kind == Tok::semicolon || tok_.kind == Tok::rbrace || tok_.kind == Tok::eof;
    }

    // Returns quietly if the node may stand on the left of an assignment and fails otherwise. Only
    // what is known while parsing is tested: a scope_var is accepted because the parser does not
    // know what its name will refer to.
    void check_assignable(Node* target, Position position) {
        switch (target->kind) {
            case NK::local: {
                auto* local = static_cast<LocalNode*>(target);
                if (local->is_const) fail(position, fmt::format("Cannot assign to constant '{}'", local->name.view()));
                return;
            }
            case NK::scope_var:
            case NK::this_ref: return;
            case NK::chain: {
                auto* chain = static_cast<ChainNode*>(target);
                for (const ChainStep& step : chain->steps) {
                    // One method call or one `?.` or `?[` step anywhere in the chain is enough to
                    // refuse it, so `a.b().c = 1` and `a?.b = 1` both fail.
                    if (step.kind == ChainStep::Kind::method || step.safe) fail(position, "Expression cannot be assigned to");
                }
                const NK root = chain->root->kind;
                // The root decides whether the rest may be changed. With `const a`, `a[0] = 1` is
                // refused just like `a = 1`.
                if (root == NK::local) {
                    auto* local = static_cast<LocalNode*>(chain->root);
                    if (local->is_const) fail(position, fmt::format("Cannot assign to constant '{}'", local->name.view()));
                    return;
                }
                if (root == NK::scope_var || root == NK::this_ref) return;
                fail(position, "Expression cannot be assigned to");
            }
            case NK::global_const:
            case NK::module_var: fail(position, "Cannot assign to a constant");
            default: fail(position, "Expression cannot be assigned to");
        }
    }

    Node* parse_let() {
        const Position position = tok_.position;
        const bool is_const = tok_.kind == Tok::kw_const;
        advance();
        const std::string name = expect_variable_name();
        Node* init = nullptr;
        if (tok_.kind == Tok::assign) {
            advance();
            // Parsed before the name is declared, so in `let x = x + 1` the right-hand side reads
            // the earlier x. Without `=` init stays null.
            init = parse_expr();
        }
        const std::uint32_t slot = declare(name, is_const);
        auto* let = prog_.make<LetNode>(position, slot, ImmutableString(name), init, is_const);
        // Only variables at global level are listed in the Program. One inside a block gives up
        // its slot when the block ends.
        if (scope_->is_main && scope_->block_depth == 0) {
            prog_.top_level_vars.push_back(TopLevelVar{name, slot, is_const});
            let->global_const = is_const;
        }
        return let;
    }

    Node* parse_import() {
        const Position position = tok_.position;
        advance();
        // The path is a full expression and need not be a string literal.
        Node* path = parse_expr();
        ImmutableString alias;
        bool has_alias = false;
        if (tok_.kind == Tok::kw_as) {
            advance();
            alias = ImmutableString(expect_identifier("a module alias"));
            has_alias = true;
        }
        // Flags the innermost open block; for global code that is the main block, which parse_main
        // puts on the stack.
        if (!block_stack_.empty()) block_stack_.back()->has_imports = true;
        return prog_.make<ImportNode>(position, path, std::move(alias), has_alias);
    }

    // Accepts `export let x = 1`, which declares and exports in one step, and a list such as
    // `export a as b, c`, which names variables declared earlier.
    Node* parse_export() {
        const Position position = tok_.position;
        if (!scope_->is_main || scope_->block_depth != 0) fail(position, "Export statement can only appear at global level");
        advance();
        if (tok_.kind == Tok::kw_let || tok_.kind == Tok::kw_const) {
            // The cast is valid because a LetNode is the only thing parse_let returns.
            auto* let = static_cast<LetNode*>(parse_let());
            prog_.exports.push_back(Export{std::string(let->name.view()), let->slot});
            return let;
        }
        while (true) {
            const Position name_position = tok_.position;
            const std::string name = expect_identifier("a variable to export");
            std::string alias = name;
            if (tok_.kind == Tok::kw_as) {
                advance();
                alias = expect_identifier("an export alias");
            }
            // The check above guarantees that this is the main frame, which has no captures, so
            // index is a real frame slot. The variable must already be declared at this point of
            // the script.
            const Resolved resolved = resolve_in(scope_, name);
            if (!resolved.found) fail(name_position, fmt::format("Variable not found: {}", name));
            prog_.exports.push_back(Export{alias, resolved.index});
            if (tok_.kind != Tok::comma) break;
            advance();
        }
        // The list form is recorded entirely in prog_.exports and produces no node.
        return nullptr;
    }

    Node* parse_try() {
        DepthGuard guard(*this, tok_.position);
        const Position position = tok_.position;
        advance();
        Node* body = parse_block();
        expect(Tok::kw_catch, "to start a catch block");
        // The value -1 stands for a catch block without a variable.
        std::int32_t error_slot = -1;
        Node* handler = nullptr;
        if (tok_.kind == Tok::lparen) {
            advance();
            const std::string name = expect_variable_name();
            expect(Tok::rparen, "to close the catch variable");
            // The error variable gets a scope around the handler block, so it is visible only
            // there and its slot is free again afterwards.
            const ScopeMark mark = enter_scope();
            error_slot = static_cast<std::int32_t>(declare(name, false));
            handler = parse_block();
            exit_scope(mark);
        } else {
            handler = parse_block();
        }
        return prog_.make<TryNode>(position, body, error_slot, handler);
    }

    // The order matters: the name and parameters are read first, then duplicates and limits are
    // checked, then the function is registered, and only then is its body parsed.
    void parse_fn() {
        const Position position = tok_.position;
        if (!scope_->is_main || scope_->block_depth != 0) {
            fail(position, "Function definitions must be at global level and cannot be inside a block or another function");
        }
        bool is_private = false;
        if (tok_.kind == Tok::kw_private) {
            is_private = true;
            advance();
            if (tok_.kind != Tok::kw_fn) fail_unexpected("'fn' after 'private'");
        }
        advance();  // fn
        const Position name_position = tok_.position;
        const std::string name = expect_identifier("a function");
        expect(Tok::lparen, fmt::format("to start the parameters list of function '{}'", name));
        std::vector<std::string> params =
            parse_params(Tok::rparen, fmt::format("')' to close the parameters list of function '{}'", name),
                         fmt::format("function '{}'", name));
        // Needs the parameter count, so it has to wait until the parameter list is read.
        if (prog_.find(name, params.size()) != nullptr) {
            fail(name_position, fmt::format("Function '{}' with {} parameter{} already exists", name, params.size(),
                                            params.size() == 1 ? "" : "s"));
        }
        // Tested before adding, so a limit of 2 accepts two functions and refuses the third.
        // Closures do not count, and zero means no limit.
        if (settings_.limits.max_functions != 0 && prog_.named.size() >= settings_.limits.max_functions) {
            fail(name_position, "Too many functions defined");
        }
        if (tok_.kind != Tok::lbrace) fail_unexpected(fmt::format("the body of function '{}'", name));

        auto fn = std::make_unique<ScriptFunction>();
        // Stays valid after the unique_ptr is moved into prog_.functions, because growing that
        // vector moves the owning pointers and not the functions. The name tables, calls and
        // closure nodes hold such raw pointers.
        ScriptFunction* raw = fn.get();
        raw->name = name;
        raw->interned_name = ImmutableString(name);
        raw->params = params;
        raw->arity = static_cast<std::uint32_t>(params.size());
        raw->is_private = is_private;
        raw->position = name_position;
        raw->program = &prog_;
        // Register before the body so that recursion links.
        prog_.functions.push_back(std::move(fn));
        prog_.named.push_back(raw);
        prog_.by_name[name].push_back(raw);

        // Starts without a parent, so names from the main script do not resolve inside the body.
        FnScope fn_scope;
        FnScope* saved_scope = scope_;
        scope_ = &fn_scope;
        // Parameters occupy slots 0 to arity - 1 in order, ahead of the locals.
        for (const std::string& param : params) declare(param, false);
        const std::uint64_t saved_depth = depth_;
        const std::uint64_t saved_limit = depth_limit_;
        // A body counts its nesting from zero against a limit of its own. The native stack
        // measurement is not restarted.
        depth_ = 0;
        depth_limit_ = settings_.limits.max_function_expr_depth;
        BlockNode* body = parse_block();
        body->expr_position = false;
        depth_ = saved_depth;
        depth_limit_ = saved_limit;
        finish_scope(fn_scope);
        scope_ = saved_scope;
        raw->body = body;
        raw->num_slots = fn_scope.max_slots;
        raw->num_captures = 0;
    }

    // ---- block-like expressions ----------------------------------------------------------

    Node* parse_block_like() {
        switch (tok_.kind) {
            case Tok::lbrace: return parse_block();
            case Tok::kw_if: return parse_if();
            case Tok::kw_switch: return parse_switch();
            case Tok::kw_while:
            case Tok::kw_loop: {
                DepthGuard guard(*this, tok_.position);
                const Position position = tok_.position;
                const bool has_condition = tok_.kind == Tok::kw_while;
                advance();
                // Null marks `loop`, which has no condition.
                Node* condition = has_condition ? parse_condition() : nullptr;
                return prog_.make<WhileNode>(position, condition, parse_loop_body());
            }
            case Tok::kw_do: {
                DepthGuard guard(*this, tok_.position);
                const Position position = tok_.position;
                advance();
                Node* body = parse_loop_body();
                bool until = false;
                if (tok_.kind == Tok::kw_until) until = true;
                else if (tok_.kind != Tok::kw_while) fail_unexpected("'while' or 'until' after the body of 'do'");
                advance();
                // By now the scope of the body is closed, so the condition cannot see variables
                // declared inside it.
                Node* condition = parse_condition();
                return prog_.make<DoNode>(position, body, condition, until);
            }
            case Tok::kw_for: return parse_for();
            default: fail_unexpected("a statement block");
        }
    }

    /// A block in which `break` and `continue` are allowed.
    BlockNode* parse_loop_body() {
        // Wraps just the block, so `break` is accepted in the body but not because of this loop in
        // its condition or iterable.
        ++scope_->loop_depth;
        BlockNode* body = parse_block();
        --scope_->loop_depth;
        return body;
    }

    Node* parse_condition() {
        Node* condition = parse_expr();
        // An expression stops in front of `=`, so `if a = 1 {` leaves that token current and a
        // pointed message is possible.
        if (tok_.kind == Tok::assign) fail(tok_.position, "Possibly a typo of '=='?");
        return condition;
    }

    Node* parse_if() {
        DepthGuard guard(*this, tok_.position);
        const Position position = tok_.position;
        advance();
        Node* condition = parse_condition();
        Node* then_branch = parse_block();
        Node* else_branch = nullptr;
        if (tok_.kind == Tok::kw_else) {
            advance();
            // `else if` recurses with its own DepthGuard, so a long chain of them counts as
            // nesting: each further link is one level deeper.
            else_branch = tok_.kind == Tok::kw_if ? parse_if() : parse_block();
        }
        return prog_.make<IfNode>(position, condition, then_branch, else_branch);
    }

    Node* parse_for() {
        DepthGuard guard(*this, tok_.position);
        const Position position = tok_.position;
        advance();
        std::string var;
        std::string counter;
        if (tok_.kind == Tok::lparen) {
            advance();
            var = expect_variable_name();
            expect(Tok::comma, "to separate the iteration variable and the counter");
            counter = expect_variable_name();
            expect(Tok::rparen, "to close the iteration variables");
        } else {
            var = expect_variable_name();
        }
        expect(Tok::kw_in, "after the iteration variable");
        auto* node = prog_.make<ForNode>(position);
        // Parsed before the loop variables are declared, so `for x in x` iterates over the outer
        // x.
        node->iterable = parse_expr();
        // The loop variables live in a scope around the body block, which keeps their slots
        // outside the range that the block reports as its own.
        const ScopeMark mark = enter_scope();
        node->var_slot = declare(var, false);
        // An empty string means that no counter was written, since an identifier is not empty.
        // counter_slot then keeps its default.
        if (!counter.empty()) node->counter_slot = static_cast<std::int32_t>(declare(counter, false));
        node->body = parse_loop_body();
        exit_scope(mark);
        return node;
    }

    /// A constant switch pattern: a literal, a negative number, `()`, or array and map
    /// literals of constants.
    static bool constant_value(const Node* node, Value* out) {
        // Builds the value recursively, so an array or map literal qualifies only if all its items
        // do. Function pointers are refused. When the result is false, the content of `out` must
        // not be used.
        switch (node->kind) {
            case NK::constant: *out = static_cast<const ConstantNode*>(node)->value; return !out->is_fn_ptr();
            case NK::array_lit: {
                Array array;
                for (const Node* item : static_cast<const ArrayLitNode*>(node)->items) {
                    Value v;
                    if (!constant_value(item, &v)) return false;
                    array.push(std::move(v));
                }
                *out = Value(std::move(array));
                return true;
            }
            case NK::map_lit: {
                Map map;
                for (const auto& [key, item] : static_cast<const MapLitNode*>(node)->entries) {
                    Value v;
                    if (!constant_value(item, &v)) return false;
                    map.set(key, std::move(v));
                }
                *out = Value(std::move(map));
                return true;
            }
            default: return false;
        }
    }

    // Each arm is split by pattern kind: its plain values form one entry in `cases` and each range
    // one entry in `ranges`, all sharing the same condition and body. If the remaining values
    // allow it, a lookup table by integer is added at the end.
    Node* parse_switch() {
        DepthGuard guard(*this, tok_.position);
        const Position position = tok_.position;
        advance();
        auto* node = prog_.make<SwitchNode>(position, parse_expr());
        expect(Tok::lbrace, "to start the switch cases");
        bool seen_default = false;
        while (tok_.kind != Tok::rbrace) {
            if (tok_.kind == Tok::eof) fail(tok_.position, "Expecting '}' to end the switch cases");
            const Position case_position = tok_.position;
            Node* body = nullptr;
            // `_` is an ordinary identifier to the lexer. Once it has been seen, any further arm
            // is an error, whether it is a second default or a normal case.
            if (tok_.kind == Tok::identifier && tok_.text == "_") {
                if (seen_default) fail(case_position, "Default switch case must be the last");
                advance();
                if (tok_.kind == Tok::kw_if) fail(tok_.position, "Default switch case cannot have condition");
                expect(Tok::fat_arrow, "in this switch case");
                body = parse_case_body();
                node->default_body = body;
                seen_default = true;
            } else {
                if (seen_default) fail(case_position, "Default switch case must be the last");
                std::vector<Value> values;
                std::vector<std::pair<std::int64_t, std::pair<std::int64_t, bool>>> ranges;
                while (true) {
                    const Position pattern_position = tok_.position;
                    Node* pattern = parse_unary();
                    // Starting at 31 leaves `|` and `||`, which are at level 30, to this loop: in
                    // `1 | 2` the pattern ends after 1. A range at level 140 is still taken in
                    // whole. Negative numbers arrive as constants because parse_unary folds them.
                    pattern = parse_binary(31, pattern);
                    Value value;
                    if (pattern->kind == NK::range_expr) {
                        auto* range = static_cast<RangeNode*>(pattern);
                        Value start;
                        Value end;
                        // Both ends must be integer constants. The range may run downwards or be
                        // empty, as its order is not examined here.
                        if (!constant_value(range->start, &start) || !constant_value(range->end, &end) ||
                            !start.is_int() || !end.is_int()) {
                            fail(pattern_position, "Expecting an integer range for this switch case");
                        }
                        ranges.push_back({start.as_int(), {end.as_int(), range->inclusive}});
                    } else if (constant_value(pattern, &value)) {
                        values.push_back(std::move(value));
                    } else {
                        fail(pattern_position, "Expecting a constant value for this switch case");
                    }
                    if (tok_.kind != Tok::pipe) break;
                    advance();
                }
                Node* condition = nullptr;
                if (tok_.kind == Tok::kw_if) {
                    advance();
                    condition = parse_expr();
                }
                expect(Tok::fat_arrow, "in this switch case");
                body = parse_case_body();
                if (!values.empty()) {
                    // Only arms without a condition are compared with each other. A guarded arm
                    // may repeat a value, since its condition can fail and leave the value to
                    // another arm.
                    if (condition == nullptr) {
                        for (const Value& v : values) {
                            for (const SwitchCase& existing : node->cases) {
                                if (existing.condition != nullptr) continue;
                                for (const Value& e : existing.values) {
                                    if (values_identical(e, v)) fail(case_position, "Duplicated switch case");
                                }
                            }
                        }
                    }
                    SwitchCase c;
                    c.values = std::move(values);
                    c.condition = condition;
                    c.body = body;
                    node->cases.push_back(std::move(c));
                }
                for (const auto& [start, end] : ranges) {
                    SwitchCase c;
                    c.is_range = true;
                    c.range_start = start;
                    c.range_end = end.first;
                    c.inclusive = end.second;
                    c.condition = condition;
                    c.body = body;
                    node->ranges.push_back(std::move(c));
                }
            }
            if (tok_.kind == Tok::comma) {
                advance();
            } else if (tok_.kind != Tok::rbrace && body->kind != NK::block) {
                fail(tok_.position, "Expecting ',' to separate switch cases");
            }
        }
        advance();  // '}'
        // A table lookup fits only if each value is an integer and no entry has a condition,
        // because conditions must be evaluated while the switch runs. Ranges do not affect this
        // decision.
        bool ints_only = true;
        for (const SwitchCase& c : node->cases) {
            if (c.condition != nullptr) ints_only = false;
            for (const Value& v : c.values) {
                if (!v.is_int()) ints_only = false;
            }
        }
        if (ints_only && !node->cases.empty()) {
            node->use_int_table = true;
            // Maps each value to the position of its entry: `1 | 2 => a, 3 => b` gives 1 -> 0, 2
            // -> 0 and 3 -> 1.
            for (std::uint32_t i = 0; i < node->cases.size(); ++i) {
                for (const Value& v : node->cases[i].values) node->int_table.emplace(v.as_int(), i);
            }
        }
        return node;
    }

    // A braced body goes straight to parse_block, so it ends at its brace and no operator can
    // continue it.
    Node* parse_case_body() { return tok_.kind == Tok::lbrace ? parse_block() : parse_expr(); }

    // ---- expressions --------------------------------------------------------------------

    Node* parse_expr() {
        // Level 1 admits all binary operators, as zero is kept for tokens that are none.
        DepthGuard guard(*this, tok_.position);
        Node* lhs = parse_unary();
        return parse_binary(1, lhs);
    }

    // Operators of one level chain in a loop; only higher levels and operands nest.
    Node* parse_binary(int min_precedence, Node* lhs) {
        // Folds operators of at least min_precedence into lhs. In `1 - 2 * 3 - 4` the operand 2 is
        // followed by a tighter `*`, so a nested call from level 151 builds 2 * 3. The second `-`
        // is not tighter than the first, so the outer loop yields (1 - 2 * 3) - 4.
        while (true) {
            Tok op = tok_.kind;
            bool negate = false;
            int precedence = binary_precedence(op);
            // After an operand, `!` means something only as the first half of `!in`. Otherwise its
            // precedence stays zero, and the expression ends in front of it.
            if (op == Tok::bang && peek().kind == Tok::kw_in) {
                precedence = 110;
                negate = true;
            }
            if (precedence == 0 || precedence < min_precedence) return lhs;
            const Position position = tok_.position;
            advance();
            if (negate) advance();  // 'in'
            Node* rhs = parse_unary();
            // Repeats because a nested call may return before a weaker operator that still binds
            // tighter than this one. In `a + b ** c * d` the first round builds b ** c and the
            // second multiplies it by d.
            while (true) {
                const int next = binary_precedence(tok_.kind) != 0
                                     ? binary_precedence(tok_.kind)
                                     : (tok_.kind == Tok::bang && peek().kind == Tok::kw_in ? 110 : 0);
                const bool right_assoc = next == 190;
                // At equal precedence only `**` continues into the right operand, so `2 ** 3 ** 2`
                // becomes 2 ** (3 ** 2), whereas `8 / 4 / 2` becomes (8 / 4) / 2.
                if (next > precedence || (right_assoc && next == precedence)) {
                    DepthGuard guard(*this, tok_.position);
                    rhs = parse_binary(right_assoc ? next : precedence + 1, rhs);
                } else {
                    break;
                }
            }
            lhs = combine(op, negate, position, lhs, rhs);
        }
    }

    Node* combine(Tok op, bool negate, Position position, Node* lhs, Node* rhs) {
        switch (op) {
            // These get node kinds of their own and so can be told from the plain operators, which
            // all share NK::binary.
            case Tok::andand: return prog_.make<BinaryNode>(NK::and_op, position, Op::bit_and, lhs, rhs);
            case Tok::oror: return prog_.make<BinaryNode>(NK::or_op, position, Op::bit_or, lhs, rhs);
            case Tok::coalesce: return prog_.make<BinaryNode>(NK::coalesce, position, Op::eq, lhs, rhs);
            case Tok::kw_in:
            // Tok::bang arrives here only as the start of `!in`, with negate set.
            case Tok::bang: {
                auto* node = prog_.make<BinaryNode>(NK::in_op, position, Op::eq, lhs, rhs);
                node->negate = negate;
                return node;
            }
            case Tok::range:
            case Tok::range_inclusive: return prog_.make<RangeNode>(position, lhs, rhs, op == Tok::range_inclusive);
            default: break;
        }
        Op binary = Op::add;
        switch (op) {
            case Tok::plus: binary = Op::add; break;
            case Tok::minus: binary = Op::sub; break;
            case Tok::star: binary = Op::mul; break;
            case Tok::slash: binary = Op::div; break;
            case Tok::percent: binary = Op::rem; break;
            case Tok::pow: binary = Op::pow; break;
            case Tok::shl: binary = Op::shl; break;
            case Tok::shr: binary = Op::shr; break;
            case Tok::amp: binary = Op::bit_and; break;
            case Tok::pipe: binary = Op::bit_or; break;
            case Tok::caret: binary = Op::bit_xor; break;
            case Tok::eqeq: binary = Op::eq; break;
            case Tok::ne: binary = Op::ne; break;
            case Tok::lt: binary = Op::lt; break;
            case Tok::le: binary = Op::le; break;
            case Tok::gt: binary = Op::gt; break;
            case Tok::ge: binary = Op::ge; break;
            // An operator added to binary_precedence also needs a case in this method, or using it
            // ends here.
            default: fail(position, "Unknown operator");
        }
        return prog_.make<BinaryNode>(NK::binary, position, binary, lhs, rhs);
    }

    // Prefix operators take a whole postfix expression but no binary one: `-a.b` negates a.b, and
    // `-2 ** 2` is (-2) ** 2.
    Node* parse_unary() {
        const Position position = tok_.position;
        switch (tok_.kind) {
            case Tok::minus: {
                DepthGuard guard(*this, tok_.position);
                advance();
                // The lexer delivers magnitudes without a sign, and 9223372036854775808 does not
                // fit a signed 64-bit integer, so parse_primary would refuse it. Directly after a
                // minus it is the smallest integer, which is built here.
                if (tok_.kind == Tok::int_lit && tok_.int_decimal && tok_.int_value == (std::uint64_t{1} << 63)) {
                    advance();
                    return parse_postfix(prog_.make<ConstantNode>(position, Value(std::numeric_limits<std::int64_t>::min())));
                }
                Node* operand = parse_unary();
                // Folding makes `-1` a constant, which switch patterns depend on. The operand node
                // is changed in place and its position moves to the minus sign.
                if (operand->kind == NK::constant) {
                    auto* constant = static_cast<ConstantNode*>(operand);
                    // The smallest integer has no positive counterpart, and negating it would
                    // overflow. It is left to a UnaryNode.
                    if (constant->value.is_int() && constant->value.as_int() != std::numeric_limits<std::int64_t>::min()) {
                        constant->value = Value(-constant->value.as_int());
                        constant->position = position;
                        return constant;
                    }
                    if (constant->value.is_float()) {
                        constant->value = Value(-constant->value.as_float());
                        constant->position = position;
                        return constant;
                    }
                }
                return prog_.make<UnaryNode>(position, UnOp::neg, operand);
            }
            case Tok::plus: {
                DepthGuard guard(*this, tok_.position);
                advance();
                // Not folded, unlike minus, so `+1` is not accepted as a constant switch pattern.
                return prog_.make<UnaryNode>(position, UnOp::plus, parse_unary());
            }
            case Tok::bang: {
                DepthGuard guard(*this, tok_.position);
                advance();
                return prog_.make<UnaryNode>(position, UnOp::not_op, parse_unary());
            }
            default: return parse_postfix(parse_primary());
        }
    }

    // Collects all steps after a root in one ChainNode instead of nesting them: `a.b[0].c()` is
    // the root a with three steps. The loop keeps long chains from using native stack, and
    // check_assignable can inspect the steps as one list.
    Node* parse_postfix(Node* expr) {
        ChainNode* chain = nullptr;
        while (true) {
            ChainStep step;
            step.position = tok_.position;
            if (tok_.kind == Tok::dot || tok_.kind == Tok::question_dot) {
                step.safe = tok_.kind == Tok::question_dot;
                advance();
                // These keywords are also valid after a dot, so forms such as `f.call(1)` can be
                // written.
                if (tok_.kind == Tok::identifier || tok_.kind == Tok::kw_call || tok_.kind == Tok::kw_curry ||
                    tok_.kind == Tok::kw_type_of || tok_.kind == Tok::kw_is_shared) {
                    step.name = intern(tok_.text);
                    // Errors about the step should point at the name, not at the dot.
                    step.position = tok_.position;
                    advance();
                } else if (tok_.kind == Tok::reserved) {
                    fail(tok_.position, reserved_message(tok_.text));
                } else {
                    fail_unexpected("the name of a property or method");
                }
                // Only an opening parenthesis directly after the name distinguishes a method call
                // from a property.
                if (tok_.kind == Tok::lparen) {
                    step.kind = ChainStep::Kind::method;
                    step.args = parse_args();
                } else {
                    step.kind = ChainStep::Kind::property;
                }
            } else if (tok_.kind == Tok::lbracket || tok_.kind == Tok::question_bracket) {
                step.safe = tok_.kind == Tok::question_bracket;
                step.kind = ChainStep::Kind::index;
                advance();
                step.index = parse_expr();
                expect(Tok::rbracket, "to close the index");
            } else {
                return chain != nullptr ? chain : expr;
            }
            if (chain == nullptr) {
                // Parentheses add no node of their own, so the root may already be a chain. Its
                // steps are then extended: `(a.b).c` ends up as one chain with two steps.
                if (expr->kind == NK::chain) {
                    chain = static_cast<ChainNode*>(expr);
                } else {
                    chain = prog_.make<ChainNode>(expr->position, expr);
                }
            }
            chain->steps.push_back(std::move(step));
        }
    }

    /// Items separated by commas up to `closing` (a trailing comma is allowed), which it
    /// consumes.
    template <typename Item>
    void parse_list(Tok closing, std::string_view expected, Item&& item) {
        // An empty list goes straight to the closing token. At the end of the input either the
        // item parser or fail_unexpected throws, so the loop cannot run on.
        while (tok_.kind != closing) {
            item();
            if (tok_.kind == Tok::comma) {
                advance();
            } else if (tok_.kind != closing) {
                fail_unexpected(expected);
            }
        }
        advance();
    }

    /// Parameter names up to `closing`, each declared once.
    std::vector<std::string> parse_params(Tok closing, std::string_view expected, std::string_view owner) {
        std::vector<std::string> params;
        parse_list(closing, expected, [&] {
            const Position position = tok_.position;
            std::string param = expect_variable_name();
            for (const std::string& existing : params) {
                // The owner is used only in the message, for example "function 'f'" or "closure".
                if (existing == param) fail(position, fmt::format("Duplicated parameter '{}' for {}", param, owner));
            }
            params.push_back(std::move(param));
        });
        return params;
    }

    std::vector<Node*> parse_args() {
        expect(Tok::lparen, "to start the arguments");
        std::vector<Node*> args;
        parse_list(Tok::rparen, "')' to close the arguments list", [&] { args.push_back(parse_expr()); });
        return args;
    }

    Node* parse_primary() {
        const Position position = tok_.position;
        switch (tok_.kind) {
            case Tok::int_lit: {
                // Decimal literals stop at 9223372036854775807. Literals in another base keep
                // their 64 bits, so one with all bits set becomes -1.
                if (tok_.int_decimal && tok_.int_value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                    fail(position, fmt::format("Invalid number: {}", tok_.text));
                }
                const auto value = static_cast<std::int64_t>(tok_.int_value);
                advance();
                return prog_.make<ConstantNode>(position, Value(value));
            }
            case Tok::float_lit: {
                const double value = tok_.float_value;
                advance();
                return prog_.make<ConstantNode>(position, Value(value));
            }
            case Tok::char_lit: {
                const char32_t value = tok_.char_value;
                advance();
                return prog_.make<ConstantNode>(position, Value(value));
            }
            case Tok::string_lit: {
                // The size must be read before the next line moves the text out of the token.
                check_string_literal(tok_.text.size(), position);
                Value value(std::move(tok_.text));
                advance();
                return prog_.make<ConstantNode>(position, std::move(value));
            }
            case Tok::template_lit: return parse_template();
            case Tok::kw_true:
            case Tok::kw_false: {
                const bool value = tok_.kind == Tok::kw_true;
                advance();
                return prog_.make<ConstantNode>(position, Value(value));
            }
            case Tok::lparen: {
                advance();
                // `()` is a literal for the empty value and not an empty group.
                if (tok_.kind == Tok::rparen) {
                    advance();
                    return prog_.make<ConstantNode>(position, Value());
                }
                Node* inner = parse_expr();
                expect(Tok::rparen, "to close the parenthesised expression");
                return inner;
            }
            case Tok::lbracket: return parse_array();
            case Tok::map_start: return parse_map();
            case Tok::lbrace:
            case Tok::kw_if:
            case Tok::kw_switch:
            case Tok::kw_while:
            case Tok::kw_loop:
            case Tok::kw_do:
            case Tok::kw_for: return parse_block_like();
            case Tok::pipe:
            // The lexer delivers `||` as one token. Where an operand is expected, it can only open
            // a closure without parameters.
            case Tok::oror: return parse_closure();
            case Tok::kw_this: advance(); return prog_.make<Node>(NK::this_ref, position);
            case Tok::kw_global: {
                advance();
                expect(Tok::double_colon, "after 'global'");
                const std::string name = expect_identifier("a global constant");
                if (tok_.kind == Tok::lparen) fail(position, "Functions cannot be called through 'global::'");
                return prog_.make<GlobalConstNode>(position, ImmutableString(name));
            }
            case Tok::identifier: return parse_identifier();
            case Tok::kw_Fn: return parse_keyword_call(Keyword::fn_ctor);
            case Tok::kw_call: return parse_keyword_call(Keyword::call);
            case Tok::kw_curry: return parse_keyword_call(Keyword::curry);
            case Tok::kw_type_of: return parse_keyword_call(Keyword::type_of);
            case Tok::kw_print: return parse_keyword_call(Keyword::print);
            case Tok::kw_debug: return parse_keyword_call(Keyword::debug);
            case Tok::kw_is_def_var: return parse_keyword_call(Keyword::is_def_var);
            case Tok::kw_is_def_fn: return parse_keyword_call(Keyword::is_def_fn);
            case Tok::kw_is_shared: return parse_keyword_call(Keyword::is_shared);
            case Tok::kw_eval: fail(position, "'eval' is not supported");
            case Tok::kw_fn:
            case Tok::kw_private:
                fail(position, "Function definitions must be at global level and cannot be inside a block or another function");
            case Tok::kw_try: return parse_try();
            case Tok::reserved: fail(position, reserved_message(tok_.text));
            case Tok::eof: fail(position, "Script is incomplete");
            default:
                if (is_keyword(tok_.kind)) fail(position, fmt::format("Unexpected '{}'", tok_.text));
                fail(position, fmt::format("Unexpected '{}'", token_text(tok_.kind)));
        }
    }

    // Measures bytes, not characters. A limit of zero allows any length.
    void check_string_literal(std::size_t size, Position position) {
        const std::uint64_t max = settings_.limits.max_string_size;
        if (max != 0 && size > max) fail(position, fmt::format("Length of string literal exceeds the maximum limit ({})", max));
    }

    Node* parse_template() {
        const Position position = tok_.position;
        // The parts belong to the current token and must be moved out before advance() replaces
        // it.
        std::vector<TemplatePart> parts = std::move(tok_.parts);
        advance();
        bool any_expr = false;
        for (const TemplatePart& part : parts) any_expr = any_expr || part.is_expr;
        // A template without expressions becomes one plain constant, and the limit applies to the
        // joined text. With expressions, each text part is checked by itself.
        if (!any_expr) {
            std::string text;
            for (const TemplatePart& part : parts) text += part.text;
            check_string_literal(text.size(), position);
            return prog_.make<ConstantNode>(position, Value(std::move(text)));
        }
        auto* node = prog_.make<InterpStringNode>(position);
        for (const TemplatePart& part : parts) {
            if (!part.is_expr) {
                check_string_literal(part.text.size(), position);
                node->parts.push_back(prog_.make<ConstantNode>(position, Value(part.text)));
                continue;
            }
            // The source of each expression gets a lexer of its own, started at the expression's
            // position in the script so that errors point to the right place.
            Lexer sub(part.text, settings_.disabled, part.position);
            Lexer* saved_lexer = lexer_;
            Token saved_token = std::move(tok_);
            std::optional<Token> saved_peek = std::move(peeked_);
            // Moving from an optional leaves it engaged, so without the reset advance() would hand
            // out the moved-from token instead of reading from the new lexer.
            peeked_.reset();
            lexer_ = &sub;
            advance();
            Node* expr = parse_expr();
            // The expression has to use up the whole part; anything after it is an error.
            if (tok_.kind != Tok::eof) fail(tok_.position, "Expecting '}' to end the interpolated expression");
            // `sub` ends with this round of the loop, so lexer_ must not keep pointing at it. The
            // saved token is the one that follows the template.
            lexer_ = saved_lexer;
            tok_ = std::move(saved_token);
            peeked_ = std::move(saved_peek);
            node->parts.push_back(expr);
        }
        return node;
    }

    void check_literal_size(std::size_t size, std::uint64_t max, std::string_view what, Position position) {
        // Counts elements after the literal has been parsed. Zero means no limit.
        if (max != 0 && size > max) fail(position, fmt::format("Size of {} literal exceeds the maximum limit ({})", what, max));
    }

    Node* parse_array() {
        DepthGuard guard(*this, tok_.position);
        auto* node = prog_.make<ArrayLitNode>(tok_.position);
        advance();
        parse_list(Tok::rbracket, "']' to end this array literal", [&] { node->items.push_back(parse_expr()); });
        check_literal_size(node->items.size(), settings_.limits.max_array_size, "array", node->position);
        return node;
    }

    Node* parse_map() {
        DepthGuard guard(*this, tok_.position);
        auto* node = prog_.make<MapLitNode>(tok_.position);
        advance();
        parse_list(Tok::rbrace, "'}' to end this object map literal", [&] {
            const Position key_position = tok_.position;
            std::string key;
            if (tok_.kind == Tok::identifier || tok_.kind == Tok::string_lit) {
                key = std::move(tok_.text);
                advance();
            } else if (tok_.kind == Tok::reserved) {
                fail(tok_.position, reserved_message(tok_.text));
            } else {
                fail_unexpected("the name of a property");
            }
            // Identifier and string keys share one namespace, so `a` and "a" in the same literal
            // collide.
            for (const auto& [existing, value] : node->entries) {
                if (existing.view() == key) fail(key_position, fmt::format("Duplicated property '{}' for object map literal", key));
            }
            expect(Tok::colon, "to follow the property name");
            node->entries.emplace_back(intern(key), parse_expr());
        });
        check_literal_size(node->entries.size(), settings_.limits.max_map_size, "object map", node->position);
        return node;
    }

    // The body is parsed in a new frame whose parent is the current one, and lookups in it collect
    // the captures. Afterwards each capture is bound to a slot of the enclosing frame, from which
    // the ClosureNode takes it.
    Node* parse_closure() {
        DepthGuard guard(*this, tok_.position);
        const Position position = tok_.position;
        std::vector<std::string> params;
        if (tok_.kind == Tok::oror) {
            advance();
        } else {
            advance();  // '|'
            params = parse_params(Tok::pipe, "'|' to close the parameters list of the closure", "closure");
        }
        FnScope closure_scope;
        closure_scope.parent = scope_;
        closure_scope.is_closure = true;
        FnScope* saved_scope = scope_;
        scope_ = &closure_scope;
        // The frame holds the parameters first, then the locals, then the captures.
        for (const std::string& param : params) declare(param, false);
        BlockNode* body = nullptr;
        if (tok_.kind == Tok::lbrace) {
            body = parse_block();
        } else {
            // A body without braces is one statement, so `|| count += 1` assigns.
            body = prog_.make<BlockNode>(tok_.position);
            // The flag is ignored here. The statement that contains the closure decides whether a
            // semicolon is needed.
            bool needs_semicolon = true;
            if (Node* statement = parse_statement(&needs_semicolon)) body->statements.push_back(statement);
            // No block scope was entered for a body without braces, so the block claims an empty
            // slot range.
            body->slot_begin = body->slot_end = 0;
        }
        body->expr_position = false;
        scope_ = saved_scope;
        // The frame is complete, so reads of captured variables inside the body can now get their
        // final slots.
        finish_scope(closure_scope);

        auto fn = std::make_unique<ScriptFunction>();
        ScriptFunction* raw = fn.get();
        // The first closure is named `anon$1`. It goes into prog_.functions only, not into `named`
        // or by_name, so scripts cannot call it by this name.
        raw->name = fmt::format("anon${}", ++anon_counter_);
        raw->interned_name = ImmutableString(raw->name);
        raw->params = params;
        raw->arity = static_cast<std::uint32_t>(params.size());
        raw->is_private = true;
        raw->is_anonymous = true;
        raw->body = body;
        raw->num_slots = closure_scope.max_slots;
        raw->num_captures = static_cast<std::uint32_t>(closure_scope.captures.size());
        raw->position = position;
        raw->program = &prog_;
        prog_.functions.push_back(std::move(fn));

        auto* node = prog_.make<ClosureNode>(position, raw);
        // Sized before binding, because bind_slot may keep pointers to the elements and later
        // growth would leave them dangling.
        node->captured_slots.resize(closure_scope.captures.size());
        for (std::size_t k = 0; k < closure_scope.captures.size(); ++k) {
            // The source is relative to the enclosing frame, so that frame is passed. If it is a
            // closure and the source is one of its own captures, the slot is filled in when that
            // closure is finished.
            bind_slot(&node->captured_slots[k], closure_scope.captures[k].source, scope_);
        }
        return node;
    }

    // The next token decides the form: `(` makes a call, `::` a module path, and anything else a
    // variable.
    Node* parse_identifier() {
        const Position position = tok_.position;
        std::string name = std::move(tok_.text);
        advance();
        if (tok_.kind == Tok::lparen) {
            auto* call = prog_.make<CallNode>(position, ImmutableString(name));
            call->args = parse_args();
            // Remembered for link(), since the function may be defined further down. Variables
            // with the same name are not consulted for this form.
            calls_.push_back(call);
            return call;
        }
        if (tok_.kind == Tok::double_colon) {
            std::vector<ImmutableString> path{ImmutableString(name)};
            std::string item;
            while (tok_.kind == Tok::double_colon) {
                advance();
                item = expect_identifier("a module member");
                path.emplace_back(item);
            }
            // The last component is the item itself: `a::b::c` leaves the path [a, b] and the name
            // c.
            path.pop_back();
            if (tok_.kind == Tok::lparen) {
                auto* call = prog_.make<QualifiedCallNode>(position);
                call->path = std::move(path);
                call->name = ImmutableString(item);
                call->args = parse_args();
                return call;
            }
            auto* var = prog_.make<ModuleVarNode>(position);
            var->path = std::move(path);
            var->name = ImmutableString(item);
            return var;
        }
        if (name == "_") fail(position, "Forbidden variable name: _");
        const Resolved resolved = resolve_in(scope_, name);
        if (resolved.found) {
            // Slot 0 is provisional until bind_slot sets it, either now or, for a capture, when
            // the closure is finished.
            auto* local = prog_.make<LocalNode>(position, 0, ImmutableString(name), resolved.is_const);
            bind_slot(&local->slot, resolved, scope_);
            return local;
        }
        // The name is no variable of the script, and that is not an error yet: it may come from
        // the host's scope or be the name of a function. The last argument tells the node whether
        // the host's scope is out of reach.
        auto* var = prog_.make<ScopeVarNode>(position, ImmutableString(name), !scope_->sees_host_scope());
        names_.push_back(var);
        return var;
    }

    Node* parse_keyword_call(Keyword which) {
        const Position position = tok_.position;
        const std::string word = tok_.text;
        advance();
        if (tok_.kind != Tok::lparen) fail(tok_.position, fmt::format("Expecting '(' after '{}'", word));
        auto* node = prog_.make<KeywordCallNode>(position, which);
        node->args = parse_args();
        if (which == Keyword::is_def_var) {
            // Copies the variables of the current frame as they stand at this point. The list has
            // to be taken now, because later declarations and scope exits change it. Names in
            // frames outside a closure are not included.
            for (const VarInfo& var : scope_->vars) node->visible.push_back(VisibleVar{var.name, var.slot});
            node->at_top_level = scope_->sees_host_scope();
        }
        return node;
    }

    /// One shared string per distinct property name of the script, so that map keys made
    /// from literals and the names that read them compare by pointer.
    ImmutableString intern(std::string_view text) {
        // The transparent comparator of the map allows a lookup by string_view, so a string is
        // built only for a new name.
        auto it = interned_.find(text);
        if (it == interned_.end()) it = interned_.emplace(std::string(text), ImmutableString(text)).first;
        return it->second;
    }

    // ---- linking ------------------------------------------------------------------------

    void link() {
        // A call stays without a script function if no definition has both its name and its number
        // of arguments.
        for (CallNode* call : calls_) call->script = prog_.find(call->name.view(), call->args.size());
        for (ScopeVarNode* var : names_) {
            const ScriptFunction* only = nullptr;
            int count = 0;
            for (const ScriptFunction* fn : prog_.named) {
                if (fn->name == var->name.view()) {
                    only = fn;
                    ++count;
                }
            }
            var->names_function = count > 0;
            // A bare name can stand for a function only if it is unambiguous. With both `f(a)` and
            // `f(a, b)` defined, the count is 2: names_function is true, but there is no fallback.
            var->fallback = count == 1 ? only : nullptr;
        }
    }

    const ParseSettings& settings_;
    Lexer main_lexer_;
    // Points at main_lexer_, except while parse_template reads an interpolated expression.
    Lexer* lexer_ = nullptr;
    Token tok_;
    std::optional<Token> peeked_;
    std::shared_ptr<Program> program_;
    // Refers to the object owned by program_ and must be declared after it, since members are
    // initialised in declaration order.
    Program& prog_;
    FnScope* scope_ = nullptr;
    // Open blocks, innermost last, so that parse_import can flag the one it stands in.
    std::vector<BlockNode*> block_stack_;
    std::vector<CallNode*> calls_;
    std::vector<ScopeVarNode*> names_;
    std::map<std::string, ImmutableString, std::less<>> interned_;
    // Current number of nested DepthGuards. parse_fn sets it aside and starts again at zero for
    // each function body.
    std::uint64_t depth_ = 0;
    std::uint64_t depth_limit_ = 0;
    std::uintptr_t stack_base_ = 0;
    std::uint64_t stack_budget_ = 0;
    std::uint32_t anon_counter_ = 0;
};

}  // namespace

// Returns either a finished Program or the first error found. On failure the partly built Program
// is dropped together with its last shared_ptr.
quillon::Expected<std::shared_ptr<Program>, ParseError> parse_program(std::string_view source, std::string source_name,
                                                                      const ParseSettings& settings) {
    if (!quillon::is_valid_utf8(source)) {
        // Report the first malformed byte; lines and columns count characters.
        Position position{1, 1};
        std::size_t offset = 0;
        while (offset < source.size()) {
            const std::size_t at = offset;
            const char32_t c = quillon::next_utf8(source, &offset);
            // A malformed byte decodes to U+FFFD and consumes one byte. A genuine U+FFFD in the
            // script takes three bytes in UTF-8, so the step size keeps it from being mistaken for
            // an error.
            if (c == 0xFFFD && offset - at == 1) break;
            if (c == '\n') {
                ++position.line;
                position.column = 1;
            } else {
                ++position.column;
            }
        }
        return quillon::unexpected(ParseError{"Script is not valid UTF-8", position});
    }
    auto program = std::make_shared<Program>();
    program->source = std::move(source_name);
    // Only ParseFailure becomes a returned error. Other exceptions, such as a failed allocation,
    // pass through to the caller.
    try {
        Parser parser(source, settings, program);
        parser.parse_main();
    } catch (ParseFailure& failure) {
        return quillon::unexpected(std::move(failure.error));
    }
    for (const std::unique_ptr<ScriptFunction>& fn : program->functions) {
        // Captures sit directly behind the slots, as finish_scope laid them out. This runs after
        // parse_main, so calls are already linked when a body is compiled.
        fn->frame_size = fn->num_slots + fn->num_captures;
        if (!settings.compile) continue;
        fn->code = compile_body(static_cast<const BlockNode*>(fn->body), fn->frame_size);
        // The compiled code states its own frame size, which replaces the count made by the
        // parser. Without compilation the parser's count stands and no code is attached.
        fn->frame_size = fn->code->frame_size;
    }
    // main_slots already includes the captures of the main scope, so nothing is added here.
    program->main_frame_size = program->main_slots;
    if (settings.compile) {
        program->main_code = compile_body(program->main, program->main_slots);
        program->main_frame_size = program->main_code->frame_size;
    }
    return program;
}

}  // namespace quillon_rhai::detail
