// The parser's expressions: operators by precedence, unary and postfix chains, literals,
// template strings, closures, names and calls.

#include "parser_state.hpp"

#include <fmt/format.h>

#include <limits>

namespace quillon_rhai::detail {

namespace {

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
        case Tok::pow: return 190;
        case Tok::shl:
        case Tok::shr: return 210;
        default: return 0;
    }
}

}  // namespace

Node* Parser::parse_expr() {
    DepthGuard guard(*this, tok_.position);
    Node* lhs = parse_unary();
    return parse_binary(1, lhs);
}

Node* Parser::parse_binary(int min_precedence, Node* lhs) {
    while (true) {
        Tok op = tok_.kind;
        bool negate = false;
        int precedence = binary_precedence(op);
        if (op == Tok::bang && peek().kind == Tok::kw_in) {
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
                                 : (tok_.kind == Tok::bang && peek().kind == Tok::kw_in ? 110 : 0);
            const bool right_assoc = next == 190;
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

Node* Parser::combine(Tok op, bool negate, Position position, Node* lhs, Node* rhs) {
    switch (op) {
        case Tok::andand: return prog_.make<BinaryNode>(NK::and_op, position, Op::bit_and, lhs, rhs);
        case Tok::oror: return prog_.make<BinaryNode>(NK::or_op, position, Op::bit_or, lhs, rhs);
        case Tok::coalesce: return prog_.make<BinaryNode>(NK::coalesce, position, Op::eq, lhs, rhs);
        case Tok::kw_in:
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
        default: fail(position, "Unknown operator");
    }
    return prog_.make<BinaryNode>(NK::binary, position, binary, lhs, rhs);
}

Node* Parser::parse_unary() {
    const Position position = tok_.position;
    switch (tok_.kind) {
        case Tok::minus: {
            DepthGuard guard(*this, tok_.position);
            advance();
            if (tok_.kind == Tok::int_lit && tok_.int_decimal && tok_.int_value == (std::uint64_t{1} << 63)) {
                advance();
                return parse_postfix(
                    prog_.make<ConstantNode>(position, Value(std::numeric_limits<std::int64_t>::min())));
            }
            Node* operand = parse_unary();
            if (operand->kind == NK::constant) {
                auto* constant = static_cast<ConstantNode*>(operand);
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

Node* Parser::parse_postfix(Node* expr) {
    ChainNode* chain = nullptr;
    while (true) {
        ChainStep step;
        step.position = tok_.position;
        if (tok_.kind == Tok::dot || tok_.kind == Tok::question_dot) {
            step.safe = tok_.kind == Tok::question_dot;
            advance();
            // Keywords name properties too (`#{ print: f }` is read as `m.print`).
            if (tok_.kind == Tok::identifier || is_keyword(tok_.kind)) {
                step.name = intern(tok_.text);
                step.position = tok_.position;
                advance();
            } else if (tok_.kind == Tok::reserved) {
                fail(tok_.position, reserved_message(tok_.text));
            } else {
                fail_unexpected("the name of a property or method");
            }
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
            if (expr->kind == NK::chain) {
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
    expect(Tok::lparen, "to start the arguments");
    std::vector<Node*> args;
    parse_list(Tok::rparen, "')' to close the arguments list", [&] { args.push_back(parse_expr()); });
    return args;
}

Node* Parser::parse_primary() {
    const Position position = tok_.position;
    switch (tok_.kind) {
        case Tok::int_lit: {
            if (tok_.int_decimal &&
                tok_.int_value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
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
            fail(position,
                 "Function definitions must be at global level and cannot be inside a block or another function");
        case Tok::kw_try: return parse_try();
        case Tok::kw_return:
        case Tok::kw_throw:
        case Tok::kw_break:
        case Tok::kw_continue: return parse_jump();
        case Tok::reserved: fail(position, reserved_message(tok_.text));
        case Tok::eof: fail(position, "Script is incomplete");
        default:
            if (is_keyword(tok_.kind)) fail(position, fmt::format("Unexpected '{}'", tok_.text));
            fail(position, fmt::format("Unexpected '{}'", token_text(tok_.kind)));
    }
}

void Parser::check_string_literal(std::size_t size, Position position) {
    const std::uint64_t max = settings_.limits.max_string_size;
    if (max != 0 && size > max)
        fail(position, fmt::format("Length of string literal exceeds the maximum limit ({})", max));
}

Node* Parser::parse_template() {
    const Position position = tok_.position;
    std::vector<TemplatePart> parts = std::move(tok_.parts);
    advance();
    bool any_expr = false;
    for (const TemplatePart& part : parts) any_expr = any_expr || part.is_expr;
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
        Lexer sub(part.text, settings_.disabled, part.position);
        Lexer* saved_lexer = lexer_;
        Token saved_token = std::move(tok_);
        std::optional<Token> saved_peek = std::move(peeked_);
        peeked_.reset();
        lexer_ = &sub;
        advance();
        Node* expr = parse_interpolation(part.position);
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
    parse_statements(block, Tok::eof);
    block_stack_.pop_back();
    --scope_->block_depth;
    block->slot_end = exit_scope(mark);
    const bool plain = block->statements.size() == 1 && block->slot_end == block->slot_begin && !block->has_imports &&
                       !is_block_like(block->statements[0]) && block->statements[0]->kind != NK::let;
    return plain ? block->statements[0] : block;
}

void Parser::check_literal_size(std::size_t size, std::uint64_t max, std::string_view what, Position position) {
    if (max != 0 && size > max)
        fail(position, fmt::format("Size of {} literal exceeds the maximum limit ({})", what, max));
}

Node* Parser::parse_array() {
    DepthGuard guard(*this, tok_.position);
    auto* node = prog_.make<ArrayLitNode>(tok_.position);
    advance();
    parse_list(Tok::rbracket, "']' to end this array literal", [&] { node->items.push_back(parse_expr()); });
    check_literal_size(node->items.size(), settings_.limits.max_array_size, "array", node->position);
    return node;
}

Node* Parser::parse_map() {
    DepthGuard guard(*this, tok_.position);
    auto* node = prog_.make<MapLitNode>(tok_.position);
    advance();
    parse_list(Tok::rbrace, "'}' to end this object map literal", [&] {
        const Position key_position = tok_.position;
        std::string key;
        if (tok_.kind == Tok::identifier || tok_.kind == Tok::string_lit || is_keyword(tok_.kind)) {
            key = std::move(tok_.text);
            advance();
        } else if (tok_.kind == Tok::template_lit && tok_.parts.size() == 1 && !tok_.parts[0].is_expr) {
            key = std::move(tok_.parts[0].text);
            advance();
        } else if (tok_.kind == Tok::reserved) {
            fail(tok_.position, reserved_message(tok_.text));
        } else {
            fail_unexpected("the name of a property");
        }
        for (const auto& [existing, value] : node->entries) {
            if (existing.view() == key)
                fail(key_position, fmt::format("Duplicated property '{}' for object map literal", key));
        }
        expect(Tok::colon, "to follow the property name");
        node->entries.emplace_back(intern(key), parse_expr());
    });
    check_literal_size(node->entries.size(), settings_.limits.max_map_size, "object map", node->position);
    return node;
}

Node* Parser::parse_closure() {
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
    for (const std::string& param : params) declare(param, false);
    BlockNode* body = nullptr;
    if (tok_.kind == Tok::lbrace) {
        body = parse_block();
    } else {
        // A body without braces is one statement, so `|| count += 1` assigns.
        body = prog_.make<BlockNode>(tok_.position);
        bool needs_semicolon = true;
        if (Node* statement = parse_statement(&needs_semicolon)) body->statements.push_back(statement);
        body->slot_begin = body->slot_end = 0;
    }
    body->expr_position = false;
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
    raw->position = position;
    raw->program = &prog_;
    prog_.functions.push_back(std::move(fn));

    auto* node = prog_.make<ClosureNode>(position, raw);
    node->captured_slots.resize(closure_scope.captures.size());
    for (std::size_t k = 0; k < closure_scope.captures.size(); ++k) {
        bind_slot(&node->captured_slots[k], closure_scope.captures[k].source, scope_);
    }
    return node;
}

Node* Parser::parse_identifier() {
    const Position position = tok_.position;
    std::string name = std::move(tok_.text);
    advance();
    if (tok_.kind == Tok::lparen) {
        auto* call = prog_.make<CallNode>(position, ImmutableString(name));
        call->args = parse_args();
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
        auto* local = prog_.make<LocalNode>(position, 0, ImmutableString(name), resolved.is_const);
        bind_slot(&local->slot, resolved, scope_);
        return local;
    }
    auto* var = prog_.make<ScopeVarNode>(position, ImmutableString(name), !scope_->sees_host_scope());
    names_.push_back(var);
    return var;
}

Node* Parser::parse_keyword_call(Keyword which) {
    const Position position = tok_.position;
    const std::string word = tok_.text;
    advance();
    if (tok_.kind != Tok::lparen) fail(tok_.position, fmt::format("Expecting '(' after '{}'", word));
    auto* node = prog_.make<KeywordCallNode>(position, which);
    node->args = parse_args();
    if (which == Keyword::is_def_var) {
        for (const VarInfo& var : scope_->vars) node->visible.push_back(VisibleVar{var.name, var.slot});
        node->at_top_level = scope_->sees_host_scope();
    }
    return node;
}

}  // namespace quillon_rhai::detail
