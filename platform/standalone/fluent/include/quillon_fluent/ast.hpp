#pragma once
// The syntax tree of a Fluent resource, as the parser builds it. Patterns are stored
// after the syntax's own processing: indentation common to a pattern's lines removed,
// line breaks as "\n", adjacent text joined, trailing blanks dropped, string literal
// escapes decoded. Offsets are byte offsets into the parsed text.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quillon_fluent::ast {

/// A name: a letter followed by letters, digits, "_" and "-".
struct Identifier {
    std::string name;
    std::size_t offset = 0;  ///< where the name starts (after "-" or "$")
};

/// A quoted string with its escapes decoded.
struct StringLiteral {
    std::string value;
};

/// A number as written ("-1.50"), its value and the count of its fraction digits.
struct NumberLiteral {
    std::string raw;
    double value = 0;
    int fraction_digits = 0;
};

/// `$name`: an argument of the formatting call (or of the term call).
struct VariableReference {
    Identifier id;
};

/// `name` or `name.attribute`: another message's value or attribute.
struct MessageReference {
    Identifier id;
    std::optional<Identifier> attribute;
};

struct Expression;

/// `{ … }`: an expression inside a pattern (or nested inside another placeable).
struct Placeable {
    Placeable();
    explicit Placeable(Expression expression);
    Placeable(Placeable&&) noexcept;
    Placeable& operator=(Placeable&&) noexcept;
    ~Placeable();

    /// The expression inside the braces.
    const Expression& expression() const { return *expression_; }

private:
    std::unique_ptr<Expression> expression_;
};

struct InlineExpression;

/// `name: "literal"` in a call.
struct NamedArgument {
    Identifier name;
    std::variant<StringLiteral, NumberLiteral> value;
};

/// The arguments of a function or term call: positional ones first, then named ones.
struct CallArguments {
    std::vector<InlineExpression> positional;
    std::vector<NamedArgument> named;
};

/// `-name`, `-name.attribute`, optionally with call arguments `-name(case: "gen")`.
struct TermReference {
    Identifier id;
    std::optional<Identifier> attribute;
    std::optional<CallArguments> arguments;
};

/// `NAME(arguments)`: a call of a function of the bundle.
struct FunctionReference {
    Identifier id;
    CallArguments arguments;
};

/// An expression that fits on one line: a literal, a reference, a call or a placeable.
struct InlineExpression {
    std::variant<StringLiteral, NumberLiteral, FunctionReference, MessageReference, TermReference, VariableReference,
                 Placeable>
        value;
    std::size_t offset = 0;  ///< where the expression starts
};

/// Literal text of a pattern.
struct TextElement {
    std::string value;
};

/// One element of a pattern.
using PatternElement = std::variant<TextElement, Placeable>;

/// The value of a message, term, attribute or variant. Never empty.
struct Pattern {
    std::vector<PatternElement> elements;

    /// The text of a pattern that is one text element (no placeables), which formats as
    /// itself; nullptr for any other pattern.
    const std::string* plain_text() const {
        if (elements.size() != 1) return nullptr;
        const auto* text = std::get_if<TextElement>(&elements.front());
        return text ? &text->value : nullptr;
    }
};

/// The key of a variant: `[one]` or `[1]`.
using VariantKey = std::variant<Identifier, NumberLiteral>;

/// One variant of a select expression.
struct Variant {
    VariantKey key;
    Pattern value;
    bool is_default = false;  ///< written `*[key]`
};

/// `{ selector -> [key] pattern … *[key] pattern }`: exactly one variant is the default.
struct SelectExpression {
    InlineExpression selector;
    std::vector<Variant> variants;
};

/// What a placeable holds.
struct Expression {
    std::variant<InlineExpression, SelectExpression> value;
};

/// `.name = pattern` under a message or term.
struct Attribute {
    Identifier id;
    Pattern value;
};

/// The three kinds of comment: `#` (attached to the entry that follows it directly),
/// `##` (group) and `###` (resource).
enum class CommentKind { Comment, Group, Resource };

/// Adjacent comment lines of one kind, joined with "\n" (markers and the space after
/// them removed).
struct Comment {
    CommentKind kind = CommentKind::Comment;
    std::string content;
    std::size_t offset = 0;
};

/// `name = pattern`, with a value, attributes or both.
struct Message {
    Identifier id;
    std::optional<Pattern> value;
    std::vector<Attribute> attributes;
    std::optional<Comment> comment;
};

/// `-name = pattern`: a private entry usable only from other patterns; always has a value.
struct Term {
    Identifier id;  ///< the name without its "-"
    Pattern value;
    std::vector<Attribute> attributes;
    std::optional<Comment> comment;
};

/// Text that failed to parse, up to where the next entry may start.
struct Junk {
    std::string content;
    std::size_t offset = 0;
};

/// One top-level item of a resource.
using Entry = std::variant<Message, Term, Comment, Junk>;

/// A parsed Fluent resource: its entries in the order written.
struct Resource {
    std::vector<Entry> body;
};

}  // namespace quillon_fluent::ast
