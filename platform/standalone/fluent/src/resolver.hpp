#pragma once
// Formatting of patterns: one Resolver serves one formatting call of a bundle.

#include "quillon_fluent/bundle.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace quillon_fluent {

/// The patterns being formatted, outermost first. The first few live inline, so that a
/// formatting call allocates nothing for them; deeper reference chains go on the heap.
class ActivePatterns {
public:
    void push(const ast::Pattern* pattern) {
        if (size_ < INLINE)
            inline_[size_] = pattern;
        else
            deeper_.push_back(pattern);
        ++size_;
    }
    void pop() {
        --size_;
        if (size_ >= INLINE) deeper_.pop_back();
    }
    bool contains(const ast::Pattern* pattern) const {
        const auto inline_end = inline_.begin() + static_cast<std::ptrdiff_t>(std::min(size_, INLINE));
        return std::find(inline_.begin(), inline_end, pattern) != inline_end ||
               std::find(deeper_.begin(), deeper_.end(), pattern) != deeper_.end();
    }

private:
    static constexpr std::size_t INLINE = 8;
    std::array<const ast::Pattern*, INLINE> inline_{};
    std::vector<const ast::Pattern*> deeper_;
    std::size_t size_ = 0;
};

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
    // Whether the variant key matches; `category` holds the selector's plural category
    // once a name key needed it.
    bool matches(const Value& selector, const ast::VariantKey& key, std::optional<PluralCategory>& category) const;

    // Counts one more placeable; false once the limit is passed.
    bool take_placeable();
    void error(ResolverErrorKind kind, std::string name, std::string detail = {});

    const Bundle& bundle_;
    const Arguments* arguments_;
    std::vector<ResolverError>& errors_;
    const Arguments* term_arguments_ = nullptr;  // set while a term is being formatted
    ActivePatterns active_;
    std::size_t placeables_ = 0;
    bool exhausted_ = false;
};

}  // namespace quillon_fluent
