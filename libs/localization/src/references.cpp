/*
 * Walks the syntax tree of a Fluent pattern and calls a visitor for each message or term reference
 * in it. The walk is recursive: patterns lead to expressions, those to inline expressions, and
 * these back to expressions through nested placeables or call arguments. It keeps no state and
 * resolves nothing; whether a target exists is for the visitor to decide.
 */
#include "references.hpp"

#include <variant>

namespace quillon_localization::detail {

namespace {

namespace ast = quillon_fluent::ast;
using Visit = std::function<void(const EntryReference&)>;

// Declared ahead because the walkers call each other in a circle: a select's variants hold
// patterns, whose placeables hold expressions again.
void walk_pattern(const ast::Pattern& pattern, const Visit& visit);
void walk_inline(const ast::InlineExpression& expression, const Visit& visit);

void walk_expression(const ast::Expression& expression, const Visit& visit) {
    if (const auto* inline_expression = std::get_if<ast::InlineExpression>(&expression.value)) {
        return walk_inline(*inline_expression, visit);
    }
    const auto& select = std::get<ast::SelectExpression>(expression.value);
    // The selector stands before the variants in the text, so walking it first keeps the promised
    // text order.
    walk_inline(select.selector, visit);
    for (const ast::Variant& variant : select.variants) walk_pattern(variant.value, visit);
}

// Only positional arguments can hold references: Fluent allows just string and number literals as
// the values of named ones.
void walk_arguments(const ast::CallArguments& arguments, const Visit& visit) {
    for (const ast::InlineExpression& argument : arguments.positional) walk_inline(argument, visit);
}

void walk_inline(const ast::InlineExpression& expression, const Visit& visit) {
    const auto attribute_of = [](const std::optional<ast::Identifier>& attribute) -> std::optional<std::string_view> {
        if (!attribute) return std::nullopt;
        return std::string_view(attribute->name);
    };
    if (const auto* message = std::get_if<ast::MessageReference>(&expression.value)) {
        // The reference passed on is a temporary made of views, so a visitor that keeps names for
        // longer than the tree lives must copy them.
        visit({.term = false,
               .id = message->id.name,
               .attribute = attribute_of(message->attribute),
               .offset = expression.offset});
    } else if (const auto* term = std::get_if<ast::TermReference>(&expression.value)) {
        visit({.term = true,
               .id = term->id.name,
               .attribute = attribute_of(term->attribute),
               .offset = expression.offset});
        // Visited after the term itself, as in the text: `{ -a(b) }` gives `-a`, then `b`.
        if (term->arguments) walk_arguments(*term->arguments, visit);
    } else if (const auto* function = std::get_if<ast::FunctionReference>(&expression.value)) {
        walk_arguments(function->arguments, visit);
    } else if (const auto* placeable = std::get_if<ast::Placeable>(&expression.value)) {
        walk_expression(placeable->expression(), visit);
    }
}

void walk_pattern(const ast::Pattern& pattern, const Visit& visit) {
    for (const ast::PatternElement& element : pattern.elements) {
        if (const auto* placeable = std::get_if<ast::Placeable>(&element))
            walk_expression(placeable->expression(), visit);
    }
}

}  // namespace

void for_each_reference(const ast::Pattern& pattern, const Visit& visit) { walk_pattern(pattern, visit); }

}  // namespace quillon_localization::detail
