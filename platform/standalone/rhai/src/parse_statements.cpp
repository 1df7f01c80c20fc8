// The parser's statements: statement lists and blocks, declarations, imports and exports,
// functions, and the block-like expressions (`if`, loops, `switch`, `try`).

#include "parser_state.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace quillon_rhai::detail {

namespace {

// Maps a compound assignment token to its binary operator. Plain `=` and every other token give
// nullopt, which parse_assignment uses to tell `x += 1` (Op::Add) from `x = 1`.
std::optional<Op> assign_op(Tok kind) {
    switch (kind) {
        case Tok::PlusAssign: return Op::Add;
        case Tok::MinusAssign: return Op::Sub;
        case Tok::StarAssign: return Op::Mul;
        case Tok::SlashAssign: return Op::Div;
        case Tok::PercentAssign: return Op::Rem;
        case Tok::PowAssign: return Op::Pow;
        case Tok::ShlAssign: return Op::Shl;
        case Tok::ShrAssign: return Op::Shr;
        case Tok::AmpAssign: return Op::BitAnd;
        case Tok::PipeAssign: return Op::BitOr;
        case Tok::CaretAssign: return Op::BitXor;
        default: return std::nullopt;
    }
}

}  // namespace

// Appends statements to `block` until `closing` is the current token and leaves that token for the
// caller to consume. The closing test comes before the Eof test, so a caller may pass Tok::Eof
// itself as the terminator.
void Parser::parse_statements(BlockNode* block, Tok closing) {
    while (tok_.kind != closing) {
        if (tok_.kind == Tok::Eof) fail(tok_.position, "Expecting '}' to end this statement block");
        // Stray semicolons are skipped, so `;;` adds no node.
        if (tok_.kind == Tok::Semicolon) {
            advance();
            continue;
        }
        bool needs_semicolon = true;
        Node* statement = parse_statement(&needs_semicolon);
        // Function definitions and export lists yield null: they have already been recorded in the
        // program and leave nothing to run in the block.
        if (statement != nullptr) block->statements.push_back(statement);
        if (tok_.kind == Tok::Semicolon) {
            advance();
            continue;
        }
        // The last statement may omit its semicolon. In `{ a; b }` the `b` is followed by the
        // closing token and accepted, whereas `{ a b }` reaches the check below and fails at `b`.
        if (tok_.kind == closing) break;
        if (needs_semicolon) fail(tok_.position, "Expecting ';' to terminate this statement");
    }
}

// Parses a braced block in its own name scope. The counters and the stack raised here must be
// lowered again in step, because declarations, functions, imports and exports consult them to
// learn where they stand.
BlockNode* Parser::parse_block() {
    DepthGuard guard(*this, tok_.position);
    const Position position = tok_.position;
    expect(Tok::Lbrace, "to start a statement block");
    BlockNode* block = prog_.make<BlockNode>(position);
    const ScopeMark mark = enter_scope();
    // Read before any statement is parsed, so it is the first slot that the block's own variables
    // can take. The matching end comes from exit_scope.
    block->slot_begin = scope_->next_slot;
    ++scope_->block_depth;
    block_stack_.push_back(block);
    parse_statements(block, Tok::Rbrace);
    block_stack_.pop_back();
    --scope_->block_depth;
    // parse_statements returns only when the current token is the closing brace, so this can step
    // over it without checking.
    advance();  // '}'
    block->slot_end = exit_scope(mark);
    return block;
}

/// Marks a block-like node as a statement: jumps inside it travel as plain flow.
void Parser::mark_statement(Node* node) {
    // Null is accepted because an `if` may have no else branch and a `switch` no default. Nodes
    // that are not block-like, such as a plain expression used as a case body, keep their flag.
    if (node == nullptr || !is_block_like(node)) return;
    node->expr_position = false;
    switch (node->kind) {
        case NK::IfExpr: {
            auto* n = static_cast<IfNode*>(node);
            mark_statement(n->then_branch);
            mark_statement(n->else_branch);
            break;
        }
        case NK::SwitchExpr: {
            auto* n = static_cast<SwitchNode*>(node);
            // One body can be reached from several entries when a case mixes values and ranges.
            // Visiting it again changes nothing, since the walk only clears flags.
            for (SwitchCase& c : n->cases) mark_statement(c.body);
            for (SwitchCase& c : n->ranges) mark_statement(c.body);
            mark_statement(n->default_body);
            break;
        }
        case NK::TryCatch: {
            auto* n = static_cast<TryNode*>(node);
            mark_statement(n->body);
            mark_statement(n->handler);
            break;
        }
        default: break;
    }
}

// Picks the parser from the first token. `needs_semicolon` is written only to clear it, so the
// caller must set it to true beforehand. Anything that starts with no listed keyword or brace is
// read as an expression that may turn out to be an assignment target.
Node* Parser::parse_statement(bool* needs_semicolon) {
    check_depth(0, tok_.position);
    switch (tok_.kind) {
        case Tok::KwLet:
        case Tok::KwConst: return parse_let();
        case Tok::KwFn:
        case Tok::KwPrivate:
            parse_fn();
            *needs_semicolon = false;
            return nullptr;
        case Tok::KwReturn:
        case Tok::KwThrow:
        case Tok::KwBreak:
        case Tok::KwContinue: {
            Node* jump = parse_jump();
            // The flag is cleared here and not in parse_jump, so only a jump that is a statement
            // by itself is marked this way. mark_statement is not used for jumps.
            jump->expr_position = false;
            return jump;
        }
        case Tok::KwImport: return parse_import();
        case Tok::KwExport: return parse_export();
        // `try` has its own case because parse_block_like does not handle it.
        case Tok::KwTry: {
            *needs_semicolon = false;
            Node* node = parse_try();
            mark_statement(node);
            return node;
        }
        case Tok::Lbrace:
        case Tok::KwIf:
        case Tok::KwSwitch:
        case Tok::KwWhile:
        case Tok::KwLoop:
        case Tok::KwDo:
        case Tok::KwFor: {
            *needs_semicolon = false;
            Node* node = parse_block_like();
            mark_statement(node);
            return node;
        }
        default: break;
    }
    return parse_assignment(parse_expr());
}

// Returns `target` unchanged unless an assignment operator follows. The right side is read with
// parse_expr rather than by calling this method again, so one call takes a single assignment
// operator.
Node* Parser::parse_assignment(Node* target) {
    if (tok_.kind != Tok::Assign && !assign_op(tok_.kind).has_value()) return target;
    const std::optional<Op> op = assign_op(tok_.kind);
    const Position op_position = tok_.position;
    advance();
    // Runs before the right side is parsed, so `1 = f(` reports the bad target at the operator and
    // not the later syntax error.
    check_assignable(target, op_position);
    Node* value = parse_expr();
    // For plain `=` there is no operator. Op::Add then only fills the field, and the node kind
    // NK::Assign tells the two forms apart.
    return prog_.make<AssignNode>(op ? NK::OpAssign : NK::Assign, op_position, target, value, op.value_or(Op::Add));
}

Node* Parser::parse_jump() {
    const Position position = tok_.position;
    const Tok word = tok_.kind;
    // The loop counter belongs to the current function scope and is raised only while
    // parse_loop_body runs, so a `break` in a loop's condition is not covered by that loop.
    if ((word == Tok::KwBreak || word == Tok::KwContinue) && scope_->loop_depth == 0) {
        fail(position, fmt::format("'{}' can only be used inside a loop", word == Tok::KwBreak ? "break" : "continue"));
    }
    advance();
    // `continue` takes no value. In `continue 5;` the 5 is left as the current token, and as a
    // statement this then fails for want of a semicolon.
    if (word == Tok::KwContinue) return prog_.make<JumpNode>(NK::ContinueStmt, position, nullptr);
    const NK kind = word == Tok::KwReturn ? NK::ReturnStmt : word == Tok::KwThrow ? NK::ThrowStmt : NK::BreakStmt;
    Node* value = ends_jump_value() ? nullptr : parse_expr();
    return prog_.make<JumpNode>(kind, position, value);
}

// Tells whether a jump stands without a value, by looking at the current token and not consuming
// it. Commas and closing brackets count as ends too, so a bare jump can be followed by whatever
// closes or continues an enclosing construct.
bool Parser::ends_jump_value() const {
    switch (tok_.kind) {
        case Tok::Semicolon:
        case Tok::Rbrace:
        case Tok::Eof:
        case Tok::Comma:
        case Tok::Rparen:
        case Tok::Rbracket: return true;
        default: return false;
    }
}

// Rejects targets that can be ruled out while parsing. `position` is that of the operator, so the
// errors point there and not at the target.
void Parser::check_assignable(Node* target, Position position) {
    switch (target->kind) {
        case NK::Local: {
            auto* local = static_cast<LocalNode*>(target);
            if (local->is_const) fail(position, fmt::format("Cannot assign to constant '{}'", local->name.view()));
            return;
        }
        case NK::ScopeVar:
        case NK::ThisRef: return;
        case NK::Chain: {
            auto* chain = static_cast<ChainNode*>(target);
            // Each step is checked, not just the last: `a.f().x = 1` is refused because of the
            // call in the middle, and a safe step anywhere in the chain has the same effect.
            for (const ChainStep& step : chain->steps) {
                if (step.kind == ChainStep::Kind::Method || step.safe)
                    fail(position, "Expression cannot be assigned to");
            }
            const NK root = chain->root->kind;
            if (root == NK::Local) {
                auto* local = static_cast<LocalNode*>(chain->root);
                // Constness covers the contents as well as the name: after `const a = [1]`, `a[0]
                // = 2` is refused just like `a = 2`.
                if (local->is_const) fail(position, fmt::format("Cannot assign to constant '{}'", local->name.view()));
                return;
            }
            // A module's variables are refused when the assignment runs.
            if (root == NK::ScopeVar || root == NK::ThisRef || root == NK::ModuleVar) return;
            fail(position, "Expression cannot be assigned to");
        }
        case NK::ModuleVar: return;  // refused when the assignment runs
        case NK::GlobalConst: fail(position, "Cannot assign to a constant");
        default: fail(position, "Expression cannot be assigned to");
    }
}

// Parses `let` or `const`. The initializer is optional for both, and a missing one leaves `init`
// null.
Node* Parser::parse_let() {
    const Position position = tok_.position;
    const bool is_const = tok_.kind == Tok::KwConst;
    advance();
    const std::string name = expect_variable_name();
    Node* init = nullptr;
    if (tok_.kind == Tok::Assign) {
        advance();
        init = parse_expr();
    }
    // The name is declared only after its initializer has been parsed, so in `let x = x + 1` the
    // right-hand `x` means the earlier variable. Declaring first would make it refer to itself.
    const std::uint32_t slot = declare(name, is_const);
    auto* let = prog_.make<LetNode>(position, slot, ImmutableString(name), init, is_const);
    // Only variables of the main scope outside any block are listed as top-level. A `const` inside
    // a block or function stays an ordinary constant local with `global_const` unset by this step.
    if (scope_->is_main && scope_->block_depth == 0) {
        prog_.top_level_vars.push_back(TopLevelVar{name, slot, is_const});
        let->global_const = is_const;
    }
    return let;
}

// The path is a full expression, not just a string literal. `has_alias` records whether `as` was
// present, so an import without it need not be recognised by an empty alias.
Node* Parser::parse_import() {
    const Position position = tok_.position;
    advance();
    Node* path = parse_expr();
    ImmutableString alias;
    bool has_alias = false;
    if (tok_.kind == Tok::KwAs) {
        advance();
        alias = ImmutableString(expect_identifier("a module alias"));
        has_alias = true;
    }
    // Only the innermost open block is flagged; enclosing blocks are not, and with no block open
    // there is nothing to mark.
    if (!block_stack_.empty()) block_stack_.back()->has_imports = true;
    return prog_.make<ImportNode>(position, path, std::move(alias), has_alias);
}

// Accepts either a declaration, as in `export let x = 1`, or a list of existing names. The level
// check comes first, so both forms obey it.
Node* Parser::parse_export() {
    const Position position = tok_.position;
    if (!scope_->is_main || scope_->block_depth != 0)
        fail(position, "Export statement can only appear at global level");
    advance();
    if (tok_.kind == Tok::KwLet || tok_.kind == Tok::KwConst) {
        // The cast relies on parse_let building a LetNode on every successful path. The
        // declaration is returned because it must still run, and it is exported under its own
        // name.
        auto* let = static_cast<LetNode*>(parse_let());
        prog_.exports.push_back(Export{std::string(let->name.view()), let->slot});
        return let;
    }
    while (true) {
        const Position name_position = tok_.position;
        const std::string name = expect_identifier("a variable to export");
        std::string alias = name;
        if (tok_.kind == Tok::KwAs) {
            advance();
            alias = expect_identifier("an export alias");
        }
        // Names are resolved as the list is read, so a variable must already be declared at this
        // point. `export a as b, c` records `b` with the slot of `a`, then `c` with its own slot.
        const Resolved resolved = resolve_in(scope_, name);
        if (!resolved.found) fail(name_position, fmt::format("Variable not found: {}", name));
        prog_.exports.push_back(Export{alias, resolved.index});
        if (tok_.kind != Tok::Comma) break;
        advance();
    }
    // A list leaves no node behind, but `needs_semicolon` stays true, so it still has to be
    // terminated like other statements.
    return nullptr;
}

// The catch block is mandatory, its variable is not. An `error_slot` of -1 means that no variable
// was named.
Node* Parser::parse_try() {
    DepthGuard guard(*this, tok_.position);
    const Position position = tok_.position;
    advance();
    Node* body = parse_block();
    expect(Tok::KwCatch, "to start a catch block");
    std::int32_t error_slot = -1;
    Node* handler = nullptr;
    if (tok_.kind == Tok::Lparen) {
        advance();
        const std::string name = expect_variable_name();
        expect(Tok::Rparen, "to close the catch variable");
        // The catch variable gets a scope of its own around the handler. It is opened after the
        // body is parsed and closed after the handler, so the name is visible in neither the `try`
        // body nor the code that follows.
        const ScopeMark mark = enter_scope();
        error_slot = static_cast<std::int32_t>(declare(name, false));
        handler = parse_block();
        exit_scope(mark);
    } else {
        handler = parse_block();
    }
    return prog_.make<TryNode>(position, body, error_slot, handler);
}

// Parses a named function and registers it in the program, returning no node. The work on the body
// swaps the parser's scope and depth state, which must be put back before returning because
// `fn_scope` lives on this call's stack.
void Parser::parse_fn() {
    const Position position = tok_.position;
    if (!scope_->is_main || scope_->block_depth != 0) {
        fail(position, "Function definitions must be at global level and cannot be inside a block or another function");
    }
    bool is_private = false;
    if (tok_.kind == Tok::KwPrivate) {
        is_private = true;
        advance();
        if (tok_.kind != Tok::KwFn) fail_unexpected("'fn' after 'private'");
    }
    advance();  // fn
    const Position name_position = tok_.position;
    const std::string name = expect_identifier("a function");
    expect(Tok::Lparen, fmt::format("to start the parameters list of function '{}'", name));
    std::vector<std::string> params =
        parse_params(Tok::Rparen, fmt::format("')' to close the parameters list of function '{}'", name),
                     fmt::format("function '{}'", name));
    // A later definition with the same name and number of parameters replaces the earlier one.
    const ScriptFunction* replaced = prog_.find(name, params.size());
    // A limit of 0 turns the check off. A replacement does not add to `named`, so with a limit of
    // 2 and two functions defined, redefining one of them still passes.
    if (replaced == nullptr && settings_.limits.max_functions != 0 &&
        prog_.named.size() >= settings_.limits.max_functions) {
        fail(name_position, "Too many functions defined");
    }
    if (tok_.kind != Tok::Lbrace) fail_unexpected(fmt::format("the body of function '{}'", name));

    auto fn = std::make_unique<ScriptFunction>();
    // The raw pointer is taken before ownership moves into `prog_.functions`. The lookup lists
    // hold such non-owning pointers, and the body is filled in through this one at the end.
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
    if (replaced != nullptr) {
        // The new pointer takes the old one's place, so order and count are kept. The replaced
        // function is dropped from both lookup lists but stays in `prog_.functions`, which keeps
        // pointers already taken to it valid.
        std::replace(prog_.named.begin(), prog_.named.end(), replaced, static_cast<const ScriptFunction*>(raw));
        std::vector<const ScriptFunction*>& overloads = prog_.by_name[name];
        std::replace(overloads.begin(), overloads.end(), replaced, static_cast<const ScriptFunction*>(raw));
    } else {
        prog_.named.push_back(raw);
        prog_.by_name[name].push_back(raw);
    }

    FnScope fn_scope;
    FnScope* saved_scope = scope_;
    scope_ = &fn_scope;
    // Parameters are declared in order and before the body, so that the body's names can resolve
    // to them.
    for (const std::string& param : params) declare(param, false);
    const std::uint64_t saved_depth = depth_;
    const std::uint64_t saved_limit = depth_limit_;
    // The body gets a nesting budget of its own: counting restarts at zero against the function
    // limit, and the surrounding count and limit come back afterwards.
    depth_ = 0;
    depth_limit_ = settings_.limits.max_function_expr_depth;
    BlockNode* body = parse_block();
    body->expr_position = false;
    depth_ = saved_depth;
    depth_limit_ = saved_limit;
    // The scope is finished before `max_slots` and `captured_locals` are read from it below, and
    // while it is still the current one.
    finish_scope(fn_scope);
    scope_ = saved_scope;
    raw->body = body;
    raw->num_slots = fn_scope.max_slots;
    raw->num_captures = 0;
    raw->shared_slots = std::move(fn_scope.captured_locals);
}

Node* Parser::parse_block_like() {
    switch (tok_.kind) {
        case Tok::Lbrace: return parse_block();
        case Tok::KwIf: return parse_if();
        case Tok::KwSwitch: return parse_switch();
        case Tok::KwWhile:
        case Tok::KwLoop: {
            DepthGuard guard(*this, tok_.position);
            const Position position = tok_.position;
            const bool has_condition = tok_.kind == Tok::KwWhile;
            advance();
            // `loop` shares WhileNode with `while`; a null condition is what distinguishes it.
            Node* condition = has_condition ? parse_condition() : nullptr;
            return prog_.make<WhileNode>(position, condition, parse_loop_body());
        }
        case Tok::KwDo: {
            DepthGuard guard(*this, tok_.position);
            const Position position = tok_.position;
            advance();
            // The body is complete before the condition is read, so the body's variables are out
            // of scope there.
            Node* body = parse_loop_body();
            bool until = false;
            if (tok_.kind == Tok::KwUntil)
                until = true;
            else if (tok_.kind != Tok::KwWhile)
                fail_unexpected("'while' or 'until' after the body of 'do'");
            advance();
            Node* condition = parse_condition();
            return prog_.make<DoNode>(position, body, condition, until);
        }
        case Tok::KwFor: return parse_for();
        default: fail_unexpected("a statement block");
    }
}

/// A block in which `break` and `continue` are allowed.
BlockNode* Parser::parse_loop_body() {
    // A counter rather than a flag, so nesting works: leaving an inner loop takes it from 2 to 1,
    // and `break` is still accepted in the rest of the outer body.
    ++scope_->loop_depth;
    BlockNode* body = parse_block();
    --scope_->loop_depth;
    return body;
}

// Parses the condition of `if`, `while` and `do`. An `=` left over after the expression, as in `if
// a = 1 {`, gets a specific message instead of a complaint about a missing brace.
Node* Parser::parse_condition() {
    Node* condition = parse_expr();
    if (tok_.kind == Tok::Assign) fail(tok_.position, "Possibly a typo of '=='?");
    return condition;
}

Node* Parser::parse_if() {
    DepthGuard guard(*this, tok_.position);
    const Position position = tok_.position;
    advance();
    Node* condition = parse_condition();
    Node* then_branch = parse_block();
    Node* else_branch = nullptr;
    if (tok_.kind == Tok::KwElse) {
        advance();
        // `else if` nests a further IfNode as the else branch. The guards of the earlier parts are
        // still held at that point, so a long chain uses one more level of depth for each link.
        else_branch = tok_.kind == Tok::KwIf ? parse_if() : parse_block();
    }
    return prog_.make<IfNode>(position, condition, then_branch, else_branch);
}

// Accepts `for x in items` and `for (x, i) in items`, where the second name is the counter.
Node* Parser::parse_for() {
    DepthGuard guard(*this, tok_.position);
    const Position position = tok_.position;
    advance();
    std::string var;
    std::string counter;
    if (tok_.kind == Tok::Lparen) {
        advance();
        var = expect_variable_name();
        expect(Tok::Comma, "to separate the iteration variable and the counter");
        counter = expect_variable_name();
        expect(Tok::Rparen, "to close the iteration variables");
    } else {
        var = expect_variable_name();
    }
    expect(Tok::KwIn, "after the iteration variable");
    auto* node = prog_.make<ForNode>(position);
    // The iterable is parsed before the loop's scope opens, so in `for x in x` the second `x` is
    // the outer variable.
    node->iterable = parse_expr();
    const ScopeMark mark = enter_scope();
    node->var_slot = declare(var, false);
    // An empty name means the short form was used; `counter_slot` then keeps the value the node
    // was created with.
    if (!counter.empty()) node->counter_slot = static_cast<std::int32_t>(declare(counter, false));
    node->body = parse_loop_body();
    exit_scope(mark);
    return node;
}

/// A constant switch pattern: a literal, a negative number, `()`, or array and map
/// literals of constants.
bool Parser::constant_value(const Node* node, Value* out) {
    switch (node->kind) {
        // Function pointers are refused even when they are constants. `out` has been overwritten
        // by then, so callers must use it only when the result is true.
        case NK::Constant: *out = static_cast<const ConstantNode*>(node)->value; return !out->is_fn_ptr();
        case NK::ArrayLit: {
            Array array;
            // Items are checked recursively, and a single one that is not constant rejects the
            // whole literal: `[1, [2, x]]` fails because of `x`.
            for (const Node* item : static_cast<const ArrayLitNode*>(node)->items) {
                Value v;
                if (!constant_value(item, &v)) return false;
                array.push(std::move(v));
            }
            *out = Value(std::move(array));
            return true;
        }
        case NK::MapLit: {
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

// Value cases and range cases are collected in separate lists, with the default body apart. A
// lookup table is added at the end when the value cases allow it.
Node* Parser::parse_switch() {
    DepthGuard guard(*this, tok_.position);
    const Position position = tok_.position;
    advance();
    auto* node = prog_.make<SwitchNode>(position, parse_expr());
    expect(Tok::Lbrace, "to start the switch cases");
    bool seen_default = false;
    while (tok_.kind != Tok::Rbrace) {
        if (tok_.kind == Tok::Eof) fail(tok_.position, "Expecting '}' to end the switch cases");
        const Position case_position = tok_.position;
        Node* body = nullptr;
        if (tok_.kind == Tok::Identifier && tok_.text == "_") {
            // The default must come last, so once it has been seen any further case fails,
            // including a second `_`.
            if (seen_default) fail(case_position, "Default switch case must be the last");
            advance();
            if (tok_.kind == Tok::KwIf) fail(tok_.position, "Default switch case cannot have condition");
            expect(Tok::FatArrow, "in this switch case");
            body = parse_case_body();
            node->default_body = body;
            seen_default = true;
        } else {
            if (seen_default) fail(case_position, "Default switch case must be the last");
            std::vector<Value> values;
            std::vector<std::pair<std::int64_t, std::pair<std::int64_t, bool>>> ranges;
            while (true) {
                const Position pattern_position = tok_.position;
                // Patterns are not read with parse_expr: `|` has to be left over as the separator
                // between alternatives, while a range must still arrive here as one RangeExpr.
                Node* pattern = parse_unary();
                pattern = parse_binary(31, pattern);
                Value value;
                if (pattern->kind == NK::RangeExpr) {
                    auto* range = static_cast<RangeNode*>(pattern);
                    Value start;
                    Value end;
                    if (!constant_value(range->start, &start) || !constant_value(range->end, &end) || !start.is_int() ||
                        !end.is_int()) {
                        fail(pattern_position, "Expecting an integer range for this switch case");
                    }
                    // Stored as start, then end with its inclusive flag: `10..=12` becomes {10,
                    // {12, true}}.
                    ranges.push_back({start.as_int(), {end.as_int(), range->inclusive}});
                } else if (constant_value(pattern, &value)) {
                    // Range cases are tried after the value cases, so a number after one could never match first.
                    if ((value.is_int() || value.is_float()) && (!node->ranges.empty() || !ranges.empty())) {
                        fail(pattern_position, "Integer switch case cannot follow a range case");
                    }
                    values.push_back(std::move(value));
                } else {
                    fail(pattern_position, "Expecting a constant value for this switch case");
                }
                if (tok_.kind != Tok::Pipe) break;
                advance();
            }
            Node* condition = nullptr;
            if (tok_.kind == Tok::KwIf) {
                advance();
                condition = parse_expr();
            }
            expect(Tok::FatArrow, "in this switch case");
            body = parse_case_body();
            // A value case that repeats an earlier one is never reached: the first match wins.
            if (!values.empty()) {
                // All values of the case share one entry, whereas each range below gets its own.
                // `7 | 1..5 | 10..=12 => f()` gives one value case and two range cases, which all
                // point to the same condition and body nodes.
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
        // The comma is optional after the last case and after a body that is a plain block. Other
        // bodies need it, even an `if` that ends in a brace.
        if (tok_.kind == Tok::Comma) {
            advance();
        } else if (tok_.kind != Tok::Rbrace && body->kind != NK::Block) {
            fail(tok_.position, "Expecting ',' to separate switch cases");
        }
    }
    advance();  // '}'
    // The table is used only if each value is an integer and no value case has a condition. A
    // condition can turn a match down, and the table, with one case per number, could not then
    // move on to a later one. Range cases play no part in this decision.
    bool ints_only = true;
    for (const SwitchCase& c : node->cases) {
        if (c.condition != nullptr) ints_only = false;
        for (const Value& v : c.values) {
            if (!v.is_int()) ints_only = false;
        }
    }
    // With no value cases `ints_only` is still true, so the emptiness test keeps a switch made up
    // only of ranges from getting an empty table.
    if (ints_only && !node->cases.empty()) {
        node->use_int_table = true;
        for (std::uint32_t i = 0; i < node->cases.size(); ++i) {
            // emplace does not overwrite an existing key, which keeps the first match: `1 => a, 1
            // | 2 => b` gives 1 to case 0 and 2 to case 1.
            for (const Value& v : node->cases[i].values) node->int_table.emplace(v.as_int(), i);
        }
    }
    return node;
}

}  // namespace quillon_rhai::detail
