// The parser's expressions: operators by precedence, unary and postfix chains, literals,
// template strings, closures, names and calls.

#include "parser_state.hpp"

#include <fmt/format.h>

#include <limits>

namespace quillon_rhai::detail {

namespace {

// Parses expressions into nodes owned by the program, by precedence climbing. `parse_expr` reads
// one operand with `parse_unary` and lets `parse_binary` extend it while operators bind tightly
// enough; operands come from `parse_primary`, with property, method and index steps added by
// `parse_postfix`. The methods share the current token, one token of lookahead and the current
// scope, so token data must be taken before `advance` replaces it, and code that swaps the lexer
// or scope must put it back. Local names are bound to slots while parsing, whereas plain calls and
// other names are collected in lists. Recursive paths hold a `DepthGuard` against deep nesting.
int binary_precedence(Tok kind) {
    switch (kind) {
        case Tok::Oror:
        case Tok::Pipe:
        // These three share one level and group to the left, so `a || b ^ c` is `(a || b) ^ c`.
        case Tok::Caret: return 30;
        case Tok::Andand:
        case Tok::Amp: return 60;
        case Tok::Eqeq:
        // Equality binds looser than ordering: `a == b < c` is `a == (b < c)`.
        case Tok::Ne: return 90;
        case Tok::KwIn: return 110;
        case Tok::Lt:
        case Tok::Le:
        case Tok::Gt:
        case Tok::Ge: return 130;
        case Tok::Coalesce: return 135;
        case Tok::Range:
        // Ranges bind looser than arithmetic, so `0..n + 1` ends at `n + 1`.
        case Tok::RangeInclusive: return 140;
        case Tok::Plus:
        case Tok::Minus: return 150;
        case Tok::Star:
        case Tok::Slash:
        case Tok::Percent: return 180;
        // This value, 190, is also what `parse_binary` tests to group to the right; changing it
        // here means changing it there.
        case Tok::Pow: return 190;
        case Tok::Shl:
        // Shifts bind tighter than powers: `2 ** 1 << 2` is 2 ** 4, which is 16.
        case Tok::Shr: return 210;
        // Zero marks a token that is no binary operator and ends the expression.
        default: return 0;
    }
}

}  // namespace

Node* Parser::parse_expr() {
    DepthGuard guard(*this, tok_.position);
    Node* lhs = parse_unary();
    // The lowest operator level is 30, so a minimum of 1 accepts every binary operator.
    return parse_binary(1, lhs);
}

// Extends `lhs` with operators of at least `min_precedence`. In `1 + 2 * 3` the `+` has level 150
// and takes 2; the `*` that follows has 180, so the inner loop first turns 2 into `2 * 3`. In `1 -
// 2 - 3` the second minus is not higher, so `1 - 2` is combined first and becomes the new left
// side.
Node* Parser::parse_binary(int min_precedence, Node* lhs) {
    while (true) {
        Tok op = tok_.kind;
        bool negate = false;
        int precedence = binary_precedence(op);
        // `!in` arrives as two tokens, so one token of lookahead is needed. A `!` without `in`
        // after it keeps precedence 0 and ends the expression.
        if (op == Tok::Bang && peek().kind == Tok::KwIn) {
            precedence = 110;
            negate = true;
        }
        if (precedence == 0 || precedence < min_precedence) return lhs;
        const Position position = tok_.position;
        advance();
        if (negate) advance();  // 'in'
        Node* rhs = parse_unary();
        while (true) {
            const int next = binary_precedence(tok_.kind) != 0
                                 ? binary_precedence(tok_.kind)
                                 : (tok_.kind == Tok::Bang && peek().kind == Tok::KwIn ? 110 : 0);
            const bool right_assoc = next == 190;
            // A tighter operator takes `rhs` as its own left side. An equal level does so only for
            // powers: `2 ** 3 ** 2` is 2 ** 9, which is 512.
            if (next > precedence || (right_assoc && next == precedence)) {
                // Only this recursion adds depth; a chain of equal operators grouping to the left
                // stays in the outer loop.
                DepthGuard guard(*this, tok_.position);
                rhs = parse_binary(right_assoc ? next : precedence + 1, rhs);
            } else {
                break;
            }
        }
        // The node gets the operator's position, so a failing operation is reported at its sign.
        lhs = combine(op, negate, position, lhs, rhs);
    }
}

Node* Parser::combine(Tok op, bool negate, Position position, Node* lhs, Node* rhs) {
    switch (op) {
        // The node kind separates these from the bitwise operators, which carry the same `Op` but
        // become `Binary` nodes in the second switch.
        case Tok::Andand: return prog_.make<BinaryNode>(NK::AndOp, position, Op::BitAnd, lhs, rhs);
        case Tok::Oror: return prog_.make<BinaryNode>(NK::OrOp, position, Op::BitOr, lhs, rhs);
        case Tok::Coalesce: return prog_.make<BinaryNode>(NK::Coalesce, position, Op::Eq, lhs, rhs);
        case Tok::KwIn:
        // `Bang` comes here only as the first token of `!in`, which `parse_binary` has already
        // checked.
        case Tok::Bang: {
            auto* node = prog_.make<BinaryNode>(NK::InOp, position, Op::Eq, lhs, rhs);
            node->negate = negate;
            return node;
        }
        case Tok::Range:
        case Tok::RangeInclusive: return prog_.make<RangeNode>(position, lhs, rhs, op == Tok::RangeInclusive);
        default: break;
    }
    Op binary = Op::Add;
    switch (op) {
        case Tok::Plus: binary = Op::Add; break;
        case Tok::Minus: binary = Op::Sub; break;
        case Tok::Star: binary = Op::Mul; break;
        case Tok::Slash: binary = Op::Div; break;
        case Tok::Percent: binary = Op::Rem; break;
        case Tok::Pow: binary = Op::Pow; break;
        case Tok::Shl: binary = Op::Shl; break;
        case Tok::Shr: binary = Op::Shr; break;
        case Tok::Amp: binary = Op::BitAnd; break;
        case Tok::Pipe: binary = Op::BitOr; break;
        case Tok::Caret: binary = Op::BitXor; break;
        case Tok::Eqeq: binary = Op::Eq; break;
        case Tok::Ne: binary = Op::Ne; break;
        case Tok::Lt: binary = Op::Lt; break;
        case Tok::Le: binary = Op::Le; break;
        case Tok::Gt: binary = Op::Gt; break;
        case Tok::Ge: binary = Op::Ge; break;
        default: fail(position, "Unknown operator");
    }
    return prog_.make<BinaryNode>(NK::Binary, position, binary, lhs, rhs);
}

Node* Parser::parse_unary() {
    const Position position = tok_.position;
    switch (tok_.kind) {
        case Tok::Minus: {
            DepthGuard guard(*this, tok_.position);
            advance();
            // The literal 9223372036854775808 is one above the largest integer and `parse_primary`
            // refuses it, yet with a minus sign it is the smallest valid one. It is therefore
            // recognised here, before the operand is parsed.
            if (tok_.kind == Tok::IntLit && tok_.int_decimal && tok_.int_value == (std::uint64_t{1} << 63)) {
                advance();
                return parse_postfix(
                    prog_.make<ConstantNode>(position, Value(std::numeric_limits<std::int64_t>::min())));
            }
            // The operand includes its postfix steps, so `-a.b` negates the property. Binary
            // operators are not part of it: `-2 ** 2` is `(-2) ** 2`, which is 4.
            Node* operand = parse_unary();
            if (operand->kind == NK::Constant) {
                auto* constant = static_cast<ConstantNode*>(operand);
                // Negative literals are folded into the constant. The smallest integer cannot be
                // negated, so `-(-9223372036854775808)` stays a unary node and raises its overflow
                // error when evaluated.
                if (constant->value.is_int() && constant->value.as_int() != std::numeric_limits<std::int64_t>::min()) {
                    constant->value = Value(-constant->value.as_int());
                    // The constant now starts at the minus sign, so its position moves there.
                    constant->position = position;
                    return constant;
                }
                if (constant->value.is_float()) {
                    constant->value = Value(-constant->value.as_float());
                    constant->position = position;
                    return constant;
                }
            }
            return prog_.make<UnaryNode>(position, UnOp::Neg, operand);
        }
        case Tok::Plus: {
            DepthGuard guard(*this, tok_.position);
            advance();
            // The node is kept even for a literal, because only evaluation decides whether `+`
            // applies to the operand's type.
            return prog_.make<UnaryNode>(position, UnOp::Plus, parse_unary());
        }
        case Tok::Bang: {
            DepthGuard guard(*this, tok_.position);
            advance();
            return prog_.make<UnaryNode>(position, UnOp::NotOp, parse_unary());
        }
        default: return parse_postfix(parse_primary());
    }
}

// Gathers all following steps into one chain, so `a.b[0].c()` is a single node with three steps
// rather than nested nodes. An expression with no step after it is returned unchanged.
Node* Parser::parse_postfix(Node* expr) {
    ChainNode* chain = nullptr;
    while (true) {
        ChainStep step;
        step.position = tok_.position;
        if (tok_.kind == Tok::Dot || tok_.kind == Tok::QuestionDot) {
            step.safe = tok_.kind == Tok::QuestionDot;
            advance();
            // Keywords name properties too (`#{ print: f }` is read as `m.print`).
            if (tok_.kind == Tok::Identifier || is_keyword(tok_.kind)) {
                step.name = intern(tok_.text);
                // The step's position moves from the dot to the name, so errors about a property
                // or method point at its name.
                step.position = tok_.position;
                advance();
            } else if (tok_.kind == Tok::Reserved) {
                fail(tok_.position, reserved_message(tok_.text));
            } else {
                fail_unexpected("the name of a property or method");
            }
            // Only an opening parenthesis right after the name makes this a method call; otherwise
            // the name is read as a property.
            if (tok_.kind == Tok::Lparen) {
                step.kind = ChainStep::Kind::Method;
                step.args = parse_args();
            } else {
                step.kind = ChainStep::Kind::Property;
            }
        } else if (tok_.kind == Tok::Lbracket || tok_.kind == Tok::QuestionBracket) {
            step.safe = tok_.kind == Tok::QuestionBracket;
            step.kind = ChainStep::Kind::Index;
            advance();
            step.index = parse_expr();
            expect(Tok::Rbracket, "to close the index");
        } else {
            return chain != nullptr ? chain : expr;
        }
        if (chain == nullptr) {
            // Parentheses leave no node behind, so `(a.b).c` arrives here with a chain already
            // built, and its new steps are added to that chain.
            if (expr->kind == NK::Chain) {
                chain = static_cast<ChainNode*>(expr);
            } else {
                chain = prog_.make<ChainNode>(expr->position, expr);
            }
        }
        chain->steps.push_back(std::move(step));
    }
}

/// Parameter names up to `closing`, each declared once.
std::vector<std::string> Parser::parse_params(Tok closing, std::string_view expected, std::string_view owner) {
    std::vector<std::string> params;
    parse_list(closing, expected, [&] {
        // The position is taken before the name is consumed, so a duplicate is reported at its
        // second occurrence.
        const Position position = tok_.position;
        std::string param = expect_variable_name();
        for (const std::string& existing : params) {
            if (existing == param) fail(position, fmt::format("Duplicated parameter '{}' for {}", param, owner));
        }
        params.push_back(std::move(param));
    });
    return params;
}

std::vector<Node*> Parser::parse_args() {
    expect(Tok::Lparen, "to start the arguments");
    std::vector<Node*> args;
    parse_list(Tok::Rparen, "')' to close the arguments list", [&] { args.push_back(parse_expr()); });
    return args;
}

Node* Parser::parse_primary() {
    const Position position = tok_.position;
    switch (tok_.kind) {
        case Tok::IntLit: {
            // A decimal literal above 9223372036854775807 is an error. Other notations may use all
            // 64 bits.
            if (tok_.int_decimal &&
                tok_.int_value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                fail(position, fmt::format("Invalid number: {}", tok_.text));
            }
            // A non-decimal literal with the top bit set becomes negative through this cast: with
            // all 64 bits set it is -1.
            const auto value = static_cast<std::int64_t>(tok_.int_value);
            advance();
            return prog_.make<ConstantNode>(position, Value(value));
        }
        case Tok::FloatLit: {
            const double value = tok_.float_value;
            advance();
            return prog_.make<ConstantNode>(position, Value(value));
        }
        case Tok::CharLit: {
            const char32_t value = tok_.char_value;
            advance();
            return prog_.make<ConstantNode>(position, Value(value));
        }
        case Tok::StringLit: {
            // The length must be checked first, since the next statement moves the text out of the
            // token.
            check_string_literal(tok_.text.size(), position);
            Value value(std::move(tok_.text));
            advance();
            return prog_.make<ConstantNode>(position, std::move(value));
        }
        case Tok::TemplateLit: return parse_template();
        case Tok::KwTrue:
        case Tok::KwFalse: {
            const bool value = tok_.kind == Tok::KwTrue;
            advance();
            return prog_.make<ConstantNode>(position, Value(value));
        }
        case Tok::Lparen: {
            advance();
            // Empty parentheses are the unit value.
            if (tok_.kind == Tok::Rparen) {
                advance();
                return prog_.make<ConstantNode>(position, Value());
            }
            Node* inner = parse_expr();
            expect(Tok::Rparen, "to close the parenthesised expression");
            // No node is made for the parentheses; the grouping lives on in the shape of the tree.
            return inner;
        }
        case Tok::Lbracket: return parse_array();
        case Tok::MapStart: return parse_map();
        case Tok::Lbrace:
        case Tok::KwIf:
        case Tok::KwSwitch:
        case Tok::KwWhile:
        case Tok::KwLoop:
        case Tok::KwDo:
        case Tok::KwFor: return parse_block_like();
        case Tok::Pipe:
        // The lexer delivers `||` as one token, and where an operand is expected it can only be a
        // closure with an empty parameter list.
        case Tok::Oror: return parse_closure();
        case Tok::KwThis: advance(); return prog_.make<Node>(NK::ThisRef, position);
        case Tok::KwGlobal: {
            advance();
            expect(Tok::DoubleColon, "after 'global'");
            const std::string name = expect_identifier("a global constant");
            // The check follows the name, because `global::` reaches constants only and a
            // parenthesis here would mean a call.
            if (tok_.kind == Tok::Lparen) fail(position, "Functions cannot be called through 'global::'");
            return prog_.make<GlobalConstNode>(position, ImmutableString(name));
        }
        case Tok::Identifier: return parse_identifier();
        case Tok::kw_Fn: return parse_keyword_call(Keyword::FnCtor);
        case Tok::KwCall: return parse_keyword_call(Keyword::Call);
        case Tok::KwCurry: return parse_keyword_call(Keyword::Curry);
        case Tok::KwTypeOf: return parse_keyword_call(Keyword::TypeOf);
        case Tok::KwPrint: return parse_keyword_call(Keyword::Print);
        case Tok::KwDebug: return parse_keyword_call(Keyword::Debug);
        case Tok::KwIsDefVar: return parse_keyword_call(Keyword::IsDefVar);
        case Tok::KwIsDefFn: return parse_keyword_call(Keyword::IsDefFn);
        case Tok::KwIsShared: return parse_keyword_call(Keyword::IsShared);
        case Tok::KwEval: fail(position, "'eval' is not supported");
        case Tok::KwFn:
        case Tok::KwPrivate:
            fail(position,
                 "Function definitions must be at global level and cannot be inside a block or another function");
        case Tok::KwTry: return parse_try();
        case Tok::KwReturn:
        case Tok::KwThrow:
        case Tok::KwBreak:
        case Tok::KwContinue: return parse_jump();
        case Tok::Reserved: fail(position, reserved_message(tok_.text));
        case Tok::Eof: fail(position, "Script is incomplete");
        default:
            // A keyword is reported with its own text from the token, other tokens with the fixed
            // text of their kind.
            if (is_keyword(tok_.kind)) fail(position, fmt::format("Unexpected '{}'", tok_.text));
            fail(position, fmt::format("Unexpected '{}'", token_text(tok_.kind)));
    }
}

void Parser::check_string_literal(std::size_t size, Position position) {
    const std::uint64_t max = settings_.limits.max_string_size;
    // A limit of zero means no limit. The size counts bytes, so characters outside ASCII count
    // more than once.
    if (max != 0 && size > max)
        fail(position, fmt::format("Length of string literal exceeds the maximum limit ({})", max));
}

Node* Parser::parse_template() {
    const Position position = tok_.position;
    // The parts are moved out first, because `advance` replaces the token that holds them.
    std::vector<TemplatePart> parts = std::move(tok_.parts);
    advance();
    bool any_expr = false;
    for (const TemplatePart& part : parts) any_expr = any_expr || part.is_expr;
    // A template without expressions becomes one plain string constant, and the limit then applies
    // to the joined text.
    if (!any_expr) {
        std::string text;
        for (const TemplatePart& part : parts) text += part.text;
        check_string_literal(text.size(), position);
        return prog_.make<ConstantNode>(position, Value(std::move(text)));
    }
    auto* node = prog_.make<InterpStringNode>(position);
    for (const TemplatePart& part : parts) {
        if (!part.is_expr) {
            // Each piece of text is checked by itself here, since the length of the whole string
            // depends on values not known yet.
            check_string_literal(part.text.size(), position);
            node->parts.push_back(prog_.make<ConstantNode>(position, Value(part.text)));
            continue;
        }
        // The expression's source text gets a lexer of its own, started at the part's position so
        // that errors point into the script. The scope stays the same, so the expression sees the
        // surrounding variables.
        Lexer sub(part.text, settings_.disabled, part.position);
        Lexer* saved_lexer = lexer_;
        Token saved_token = std::move(tok_);
        std::optional<Token> saved_peek = std::move(peeked_);
        // Moving from an optional leaves it engaged, so without this reset the next `advance`
        // could take the outer lookahead token instead of reading from the inner lexer.
        peeked_.reset();
        lexer_ = &sub;
        advance();
        Node* expr = parse_interpolation(part.position);
        // The inner lexer is local to this round, so the pointer must return to the outer one
        // before the round ends, along with the token and lookahead that belong to it.
        lexer_ = saved_lexer;
        tok_ = std::move(saved_token);
        peeked_ = std::move(saved_peek);
        node->parts.push_back(expr);
    }
    return node;
}

Node* Parser::parse_interpolation(Position position) {
    // Statements, as in a block: the value is the last one's.
    DepthGuard guard(*this, position);
    auto* block = prog_.make<BlockNode>(position);
    const ScopeMark mark = enter_scope();
    block->slot_begin = scope_->next_slot;
    ++scope_->block_depth;
    block_stack_.push_back(block);
    // The inner lexer holds only the interpolated text, so its end closes the block as a brace
    // would.
    parse_statements(block, Tok::Eof);
    block_stack_.pop_back();
    --scope_->block_depth;
    block->slot_end = exit_scope(mark);
    // A lone expression such as `x + 1` needs no block around it and is returned directly. `let y
    // = 2; y * y` keeps the block, because it has two statements and a slot of its own. An empty
    // interpolation also stays a block.
    const bool plain = block->statements.size() == 1 && block->slot_end == block->slot_begin && !block->has_imports &&
                       !is_block_like(block->statements[0]) && block->statements[0]->kind != NK::Let;
    return plain ? block->statements[0] : block;
}

void Parser::check_literal_size(std::size_t size, std::uint64_t max, std::string_view what, Position position) {
    // Zero switches the limit off. With a limit of 3, three elements pass and four fail.
    if (max != 0 && size > max)
        fail(position, fmt::format("Size of {} literal exceeds the maximum limit ({})", what, max));
}

Node* Parser::parse_array() {
    DepthGuard guard(*this, tok_.position);
    auto* node = prog_.make<ArrayLitNode>(tok_.position);
    advance();
    parse_list(Tok::Rbracket, "']' to end this array literal", [&] { node->items.push_back(parse_expr()); });
    // The count is known only once the closing bracket is reached, so an oversized literal is
    // parsed in full and then refused.
    check_literal_size(node->items.size(), settings_.limits.max_array_size, "array", node->position);
    return node;
}

Node* Parser::parse_map() {
    DepthGuard guard(*this, tok_.position);
    auto* node = prog_.make<MapLitNode>(tok_.position);
    advance();
    parse_list(Tok::Rbrace, "'}' to end this object map literal", [&] {
        const Position key_position = tok_.position;
        std::string key;
        if (tok_.kind == Tok::Identifier || tok_.kind == Tok::StringLit || is_keyword(tok_.kind)) {
            key = std::move(tok_.text);
            advance();
        } else if (tok_.kind == Tok::TemplateLit && tok_.parts.size() == 1 && !tok_.parts[0].is_expr) {
            // A template can name a property only when it is a single piece of text, because keys
            // must be known while parsing.
            key = std::move(tok_.parts[0].text);
            advance();
        } else if (tok_.kind == Tok::Reserved) {
            fail(tok_.position, reserved_message(tok_.text));
        } else {
            fail_unexpected("the name of a property");
        }
        // The search runs before the value is parsed and the error points at the repeated key. It
        // walks all earlier entries, which keep their source order.
        for (const auto& [existing, value] : node->entries) {
            if (existing.view() == key)
                fail(key_position, fmt::format("Duplicated property '{}' for object map literal", key));
        }
        expect(Tok::Colon, "to follow the property name");
        node->entries.emplace_back(intern(key), parse_expr());
    });
    check_literal_size(node->entries.size(), settings_.limits.max_map_size, "object map", node->position);
    return node;
}

Node* Parser::parse_closure() {
    DepthGuard guard(*this, tok_.position);
    const Position position = tok_.position;
    std::vector<std::string> params;
    if (tok_.kind == Tok::Oror) {
        advance();
    } else {
        advance();  // '|'
        params = parse_params(Tok::Pipe, "'|' to close the parameters list of the closure", "closure");
    }
    // The closure gets its own slots, and the link to the parent lets names from outside be found
    // and recorded as captures.
    FnScope closure_scope;
    closure_scope.parent = scope_;
    closure_scope.is_closure = true;
    FnScope* saved_scope = scope_;
    scope_ = &closure_scope;
    // Parameters are declared before the body is parsed, so names in the body resolve to them
    // before outer variables of the same name.
    for (const std::string& param : params) declare(param, false);
    BlockNode* body = nullptr;
    if (tok_.kind == Tok::Lbrace) {
        body = parse_block();
    } else {
        // A body without braces is one statement, so `|| count += 1` assigns.
        body = prog_.make<BlockNode>(tok_.position);
        bool needs_semicolon = true;
        // A null statement leaves the body empty. The semicolon flag is not needed, since whoever
        // parses the statement around the closure handles its end.
        if (Node* statement = parse_statement(&needs_semicolon)) body->statements.push_back(statement);
        body->slot_begin = body->slot_end = 0;
    }
    body->expr_position = false;
    // The outer scope must be current again before the captures are bound below, as their sources
    // are looked up relative to it.
    scope_ = saved_scope;
    finish_scope(closure_scope);

    auto fn = std::make_unique<ScriptFunction>();
    ScriptFunction* raw = fn.get();
    raw->name = fmt::format("anon${}", ++anon_counter_);
    raw->interned_name = ImmutableString(raw->name);
    raw->params = params;
    raw->arity = static_cast<std::uint32_t>(params.size());
    raw->is_private = true;
    raw->is_anonymous = true;
    raw->body = body;
    raw->num_slots = closure_scope.max_slots;
    raw->num_captures = static_cast<std::uint32_t>(closure_scope.captures.size());
    raw->shared_slots = std::move(closure_scope.captured_locals);
    // Captured values sit right behind the closure's own slots: with 3 slots and 2 captures they
    // are slots 3 and 4. They are marked shared, in addition to the closure's own locals that
    // inner closures capture.
    for (std::uint32_t k = 0; k < raw->num_captures; ++k) raw->shared_slots.push_back(raw->num_slots + k);
    raw->position = position;
    raw->program = &prog_;
    // The program takes ownership of the function; `raw` stays usable because only the owning
    // pointer moves.
    prog_.functions.push_back(std::move(fn));

    auto* node = prog_.make<ClosureNode>(position, raw);
    // The vector gets its full size before the loop, so the element addresses passed to
    // `bind_slot` do not move.
    node->captured_slots.resize(closure_scope.captures.size());
    for (std::size_t k = 0; k < closure_scope.captures.size(); ++k) {
        const Resolved& source = closure_scope.captures[k].source;
        bind_slot(&node->captured_slots[k], source, scope_);
        // A local of the enclosing function must be marked shared so that both sides see one
        // variable. If the source is itself a capture there, the enclosing closure marks it with
        // its own captures.
        if (!source.is_capture) scope_->captured_locals.push_back(source.index);
    }
    return node;
}

Node* Parser::parse_identifier() {
    const Position position = tok_.position;
    std::string name = std::move(tok_.text);
    advance();
    if (tok_.kind == Tok::Lparen) {
        auto* call = prog_.make<CallNode>(position, ImmutableString(name));
        call->args = parse_args();
        // The function name is not resolved here; the call is only recorded in `calls_`.
        calls_.push_back(call);
        return call;
    }
    if (tok_.kind == Tok::DoubleColon) {
        std::vector<ImmutableString> path{ImmutableString(name)};
        std::string item;
        while (tok_.kind == Tok::DoubleColon) {
            advance();
            item = expect_identifier("a module member");
            path.emplace_back(item);
        }
        // The loop puts every name into the path, the last one included, and this removes it
        // again: `a::b::c` leaves the path a, b and the name c.
        path.pop_back();
        if (tok_.kind == Tok::Lparen) {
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
    // The check comes after the call and module forms, so it concerns only `_` read as a variable.
    if (name == "_") fail(position, "Forbidden variable name: _");
    const Resolved resolved = resolve_in(scope_, name);
    if (resolved.found) {
        // The slot starts as 0 and `bind_slot` fills it in, as the final index can depend on
        // whether the variable is a local or a capture.
        auto* local = prog_.make<LocalNode>(position, 0, ImmutableString(name), resolved.is_const);
        bind_slot(&local->slot, resolved, scope_);
        return local;
    }
    auto* var = prog_.make<ScopeVarNode>(position, ImmutableString(name), !scope_->sees_host_scope());
    // A name that no enclosing scope declares is no error at this point; its node is recorded in
    // `names_`.
    names_.push_back(var);
    return var;
}

Node* Parser::parse_keyword_call(Keyword which) {
    const Position position = tok_.position;
    // The word is copied, because the token is replaced before the error message needs it.
    const std::string word = tok_.text;
    advance();
    if (tok_.kind != Tok::Lparen) fail(tok_.position, fmt::format("Expecting '(' after '{}'", word));
    auto* node = prog_.make<KeywordCallNode>(position, which);
    node->args = parse_args();
    if (which == Keyword::IsDefVar) {
        // This records the variables declared so far in the current scope with their slots, so one
        // declared later in the script is not in the list.
        for (const VarInfo& var : scope_->vars) node->visible.push_back(VisibleVar{var.name, var.slot});
        node->at_top_level = scope_->sees_host_scope();
    }
    return node;
}

}  // namespace quillon_rhai::detail
