// The parser's entry point and its shared machinery: tokens, the depth and stack guards,
// scopes and slots, interned names and the linking of calls to script functions.

#include "parser_state.hpp"
#include "quillon_base/utf8.hpp"

#include "code.hpp"

#include <fmt/format.h>

namespace quillon_rhai::detail {

std::string_view op_text(Op op) {
    switch (op) {
        case Op::Add: return "+";
        case Op::Sub: return "-";
        case Op::Mul: return "*";
        case Op::Div: return "/";
        case Op::Rem: return "%";
        case Op::Pow: return "**";
        case Op::Shl: return "<<";
        case Op::Shr: return ">>";
        case Op::BitAnd: return "&";
        case Op::BitOr: return "|";
        case Op::BitXor: return "^";
        case Op::Eq: return "==";
        case Op::Ne: return "!=";
        case Op::Lt: return "<";
        case Op::Le: return "<=";
        case Op::Gt: return ">";
        case Op::Ge: return ">=";
    }
    // Reached for an Op with no case above, so callers get printable text instead of an empty
    // view.
    return "?";
}

// Overloads share a name and differ in parameter count, so the name finds a list and the arity
// picks from it. A known name with the wrong arity gives nullptr, just like an unknown name.
const ScriptFunction* Program::find(std::string_view name, std::size_t arity) const {
    if (by_name.empty()) return nullptr;
    auto it = by_name.find(name);
    if (it == by_name.end()) return nullptr;
    for (const ScriptFunction* fn : it->second) {
        if (fn->arity == arity) return fn;
    }
    return nullptr;
}

bool Program::has_name(std::string_view name) const { return by_name.find(name) != by_name.end(); }

void Parser::parse_main() {
    FnScope main_scope;
    main_scope.is_main = true;
    scope_ = &main_scope;
    // Loads the first token, since the parse methods expect tok_ to be filled already.
    advance();
    BlockNode* block = prog_.make<BlockNode>(Position{1, 1});
    block->expr_position = false;
    block_stack_.push_back(block);
    parse_statements(block, Tok::Eof);
    block_stack_.pop_back();
    block->slot_begin = 0;
    block->slot_end = main_scope.high;
    // Has to follow parse_statements: max_slots can grow until the last statement, and capture
    // slots are placed after it.
    finish_scope(main_scope);
    prog_.main = block;
    prog_.main_slots = main_scope.max_slots + static_cast<std::uint32_t>(main_scope.captures.size());
    prog_.main_shared_slots = std::move(main_scope.captured_locals);
    // Linking waits for the end so that a call can refer to a function defined further down the
    // script.
    link();
}

// A token that peek() has already read is used up before the lexer is asked again, which keeps
// tokens in source order. Lexer errors are thrown here and in peek(), so parsing code does not
// have to test for Tok::Error.
void Parser::advance() {
    if (peeked_.has_value()) {
        tok_ = std::move(*peeked_);
        peeked_.reset();
    } else {
        tok_ = lexer_->next();
    }
    if (tok_.kind == Tok::Error) fail(tok_.position, tok_.text);
}

const Token& Parser::peek() {
    if (!peeked_.has_value()) {
        peeked_ = lexer_->next();
        if (peeked_->kind == Tok::Error) fail(peeked_->position, peeked_->text);
    }
    return *peeked_;
}

// The exception unwinds the whole recursive descent and is turned into an error result in
// parse_program.
void Parser::fail(Position position, std::string message) {
    throw ParseFailure{ParseError{std::move(message), position}};
}

void Parser::fail_unexpected(std::string_view expected) {
    if (tok_.kind == Tok::Eof) fail(tok_.position, "Script is incomplete");
    fail(tok_.position, fmt::format("Expecting {}", expected));
}

void Parser::expect(Tok kind, std::string_view purpose) {
    if (tok_.kind != kind) {
        // At the end of the input a missing semicolon still gets the "Expecting" message; other
        // missing tokens are reported as an incomplete script.
        if (tok_.kind == Tok::Eof && kind != Tok::Semicolon) fail(tok_.position, "Script is incomplete");
        fail(tok_.position, fmt::format("Expecting '{}' {}", token_text(kind), purpose));
    }
    advance();
}

std::string Parser::expect_identifier(std::string_view purpose) {
    if (tok_.kind == Tok::Reserved) fail(tok_.position, reserved_message(tok_.text));
    if (is_keyword(tok_.kind))
        fail(tok_.position, fmt::format("'{}' is a keyword and cannot be used as {}", tok_.text, purpose));
    if (tok_.kind != Tok::Identifier) fail_unexpected(std::string("the name of ") + std::string(purpose));
    // The text is moved out before advance(), which overwrites tok_.
    std::string name = std::move(tok_.text);
    advance();
    return name;
}

std::string Parser::expect_variable_name() {
    // Saved first because expect_identifier moves on to the next token, and the error should point
    // at the name.
    const Position position = tok_.position;
    std::string name = expect_identifier("a variable");
    if (name == "_") fail(position, "Forbidden variable name: _");
    return name;
}

std::string Parser::reserved_message(std::string_view text) {
    const bool word = !text.empty() && ((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z'));
    return fmt::format("'{}' is a reserved {}", text, word ? "keyword" : "symbol");
}

// Checks two bounds: the logical depth plus the `extra` levels the caller asks about, where a
// limit of 0 means no limit, and the native stack really used. With a limit of 64, depth 64 passes
// and 65 fails.
void Parser::check_depth(std::uint64_t extra, Position position) {
    if (depth_limit_ != 0 && depth_ + extra > depth_limit_) fail(position, "Expression exceeds maximum complexity");
    char probe = 0;
    const auto here = reinterpret_cast<std::uintptr_t>(&probe);
    // The distance from the address recorded in the constructor approximates the stack in use;
    // both subtraction orders are there so that the direction of stack growth does not matter.
    const std::uintptr_t used = here < stack_base_ ? stack_base_ - here : here - stack_base_;
    if (used > stack_budget_) fail(position, "Expression exceeds maximum complexity");
}

ScopeMark Parser::enter_scope() {
    ScopeMark mark{scope_->vars.size(), scope_->next_slot, scope_->high};
    // Restarts the high-water mark so that exit_scope can report the end of this scope's slots
    // alone, not that of an earlier sibling.
    scope_->high = scope_->next_slot;
    return mark;
}

// Frees the scope's names and slots for reuse. If a scope opens at slot 2 and declares two
// variables, it returns 4 and next_slot goes back to 2; a sibling with one variable then reuses
// slot 2 and returns 3, while the outer high stays 4.
std::uint32_t Parser::exit_scope(const ScopeMark& mark) {
    const std::uint32_t end = scope_->high;
    scope_->vars.resize(mark.vars);
    scope_->next_slot = mark.next_slot;
    scope_->high = std::max(mark.high, end);
    return end;
}

// A repeated name gets a new slot and entry instead of replacing the old one, which is how
// shadowing works. max_slots is not lowered on scope exit, so it ends as the frame's local slot
// count.
std::uint32_t Parser::declare(const std::string& name, bool is_const) {
    const std::uint32_t slot = scope_->next_slot++;
    scope_->high = std::max(scope_->high, scope_->next_slot);
    scope_->max_slots = std::max(scope_->max_slots, scope_->next_slot);
    scope_->vars.push_back(VarInfo{ImmutableString(name), slot, is_const});
    return slot;
}

Resolved Parser::resolve_in(FnScope* scope, std::string_view name) {
    // Searches from the newest entry so that an inner or later declaration hides an earlier one.
    for (std::size_t i = scope->vars.size(); i-- > 0;) {
        if (scope->vars[i].name.view() == name)
            return Resolved{true, false, scope->vars[i].slot, scope->vars[i].is_const};
    }
    // Lookup ends at a function that is not a closure, so its body cannot reach the variables of
    // the code around it.
    if (!scope->is_closure || scope->parent == nullptr) return {};
    for (std::size_t k = 0; k < scope->captures.size(); ++k) {
        if (scope->captures[k].name.view() == name) {
            return Resolved{true, true, static_cast<std::uint32_t>(k), scope->captures[k].is_const};
        }
    }
    // The recursion makes each closure in between capture the name as well. If x is in slot 3 of
    // main, a closure there captures slot 3 as its capture 0, and a closure nested in that one
    // captures the outer closure's capture 0.
    const Resolved outer = resolve_in(scope->parent, name);
    if (!outer.found) return {};
    scope->captures.push_back(FnScope::Capture{ImmutableString(name), outer.is_const, outer});
    return Resolved{true, true, static_cast<std::uint32_t>(scope->captures.size() - 1), outer.is_const};
}

/// Points `field` at a resolved slot, patching capture slots once the frame size is known.
void Parser::bind_slot(std::uint32_t* field, const Resolved& resolved, FnScope* scope) {
    if (resolved.is_capture) {
        *field = 0;
        // The final slot is max_slots plus the index, unknown until the body ends, so the address
        // is kept; the node that holds `field` must stay in place until finish_scope runs.
        scope->capture_patches.emplace_back(field, resolved.index);
    } else {
        *field = resolved.index;
    }
}

void Parser::finish_scope(FnScope& scope) {
    // Captures sit right after the locals: with max_slots 5, capture 1 lands in slot 6.
    for (auto& [field, index] : scope.capture_patches) *field = scope.max_slots + index;
}

/// One shared string per distinct property name of the script, so that map keys made
/// from literals and the names that read them compare by pointer.
ImmutableString Parser::intern(std::string_view text) {
    auto it = interned_.find(text);
    if (it == interned_.end()) it = interned_.emplace(std::string(text), ImmutableString(text)).first;
    return it->second;
}

void Parser::link() {
    // A call that matches no script function by name and argument count gets a null script
    // pointer.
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
        // A bare name carries no argument count, so it stands for a function only when exactly one
        // has that name; with two overloads names_function is true but fallback is null.
        var->fallback = count == 1 ? only : nullptr;
    }
}

quillon::Expected<std::shared_ptr<Program>, ParseError> parse_program(std::string_view source, std::string source_name,
                                                                      const ParseSettings& settings) {
    if (!quillon::is_valid_utf8(source)) {
        // Report the first malformed byte; lines and columns count characters.
        Position position{1, 1};
        std::size_t offset = 0;
        while (offset < source.size()) {
            const std::size_t at = offset;
            const char32_t c = quillon::next_utf8(source, &offset);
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
    try {
        Parser parser(source, settings, program);
        parser.parse_main();
    } catch (ParseFailure& failure) {
        return quillon::unexpected(std::move(failure.error));
    }
    for (const std::unique_ptr<ScriptFunction>& fn : program->functions) {
        // The size used when the body runs as a tree: locals, then captures, as finish_scope lays
        // them out. Compiling replaces it below with the size the instructions need.
        fn->frame_size = fn->num_slots + fn->num_captures;
        if (!settings.compile) continue;
        fn->code =
            compile_body(static_cast<const BlockNode*>(fn->body), fn->frame_size, fn->shared_slots, fn->num_captures);
        fn->frame_size = fn->code->frame_size;
        fn->compiled_arity = fn->arity;
    }
    program->main_frame_size = program->main_slots;
    if (settings.compile) {
        program->main_code = compile_body(program->main, program->main_slots, program->main_shared_slots);
        program->main_frame_size = program->main_code->frame_size;
    }
    return program;
}

}  // namespace quillon_rhai::detail
