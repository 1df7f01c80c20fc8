#pragma once
// Formatting of patterns: one Resolver serves one formatting call of a bundle.

#include "quillon_fluent/bundle.hpp"

#include <string>
#include <vector>

namespace quillon_fluent {

class Resolver {
public:
    Resolver(const Bundle& bundle, const Arguments* arguments, std::vector<ResolverError>& errors)
        : bundle_(bundle), arguments_(arguments), errors_(errors) {}

    /// Appends the formatted pattern to `out`; references back into it are cycles.
    void format(std::string& out, const ast::Pattern& pattern);

private:
    void write_pattern(std::string& out, const ast::Pattern& pattern);
    void write_expression(std::string& out, const ast::Expression& expression);
    void write_inline(std::string& out, const ast::InlineExpression& expression);
    void write_value(std::string& out, const Value& value);
    Value resolve_inline(const ast::InlineExpression& expression);

    // Write a referenced entry; false (with an error recorded) when it cannot be.
    bool write_message(std::string& out, const ast::MessageReference& reference);
    bool write_term(std::string& out, const ast::TermReference& reference);
    bool write_guarded(std::string& out, const ast::Pattern& pattern, const std::string& name);

    Value variable(const ast::VariableReference& reference);
    Value call(const ast::FunctionReference& reference);
    const ast::Variant* select(const ast::SelectExpression& select);
    bool matches(const Value& selector, const ast::VariantKey& key) const;

    // Counts one more placeable; false once the limit is passed.
    bool take_placeable();
    void error(ResolverErrorKind kind, std::string name, std::string detail = {});

    const Bundle& bundle_;
    const Arguments* arguments_;
    std::vector<ResolverError>& errors_;
    const Arguments* term_arguments_ = nullptr;  // set while a term is being formatted
    std::vector<const ast::Pattern*> active_;    // patterns being formatted, outermost first
    std::size_t placeables_ = 0;
    bool exhausted_ = false;
};

}  // namespace quillon_fluent
