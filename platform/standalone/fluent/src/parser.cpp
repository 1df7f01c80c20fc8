/*
 * Parses Fluent source text into entries and errors, by recursive descent over one shared cursor,
 * pos_. The loop in parse reads one entry at a time; the functions it calls signal a syntax error
 * by throwing Failure, which the loop records before it turns the text into Junk and resumes at a
 * later line that looks like an entry. Patterns are gathered as raw pieces, then dedent strips the
 * common indentation and joins them. Placeables and call arguments share a depth counter that
 * limits recursion. A broken attribute goes back to the loop through broken_attribute_, so the
 * entry before it can be kept.
 */
#include "quillon_fluent/parser.hpp"
#include "quillon_base/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <set>

namespace quillon_fluent {

// What argument holds depends on the kind: an expected token, a name or the text of a bad escape.
// Messages without a placeholder ignore it.
std::string ParserError::to_string() const {
    switch (kind) {
        case ParserErrorKind::ExpectedEntry: return "expected a message, a term or a comment";
        case ParserErrorKind::ExpectedToken: return fmt::format("expected '{}'", argument);
        case ParserErrorKind::ExpectedIdentifier: return "expected an identifier";
        case ParserErrorKind::ExpectedDigit: return "expected a digit";
        case ParserErrorKind::ExpectedCommentSpace: return "expected a blank after the comment marker";
        case ParserErrorKind::ExpectedNewLine: return "expected the variants to start on a new line";
        case ParserErrorKind::ExpectedInlineExpression: return "expected an inline expression";
        case ParserErrorKind::ExpectedLiteral: return "expected a string or number literal";
        case ParserErrorKind::ExpectedValue: return "expected a value";
        case ParserErrorKind::ExpectedVariantKey: return "expected a variant key (a number or an identifier)";
        case ParserErrorKind::MessageWithoutValue:
            return fmt::format("message '{}' has neither a value nor attributes", argument);
        case ParserErrorKind::TermWithoutValue: return fmt::format("term '-{}' has no value", argument);
        case ParserErrorKind::ForbiddenCallee: return fmt::format("function name '{}' is not upper case", argument);
        case ParserErrorKind::MissingVariants: return "expected at least one variant after '->'";
        case ParserErrorKind::MissingDefaultVariant: return "expected one variant marked as default with '*'";
        case ParserErrorKind::MultipleDefaultVariants: return "only one variant may be marked as default";
        case ParserErrorKind::MessageReferenceAsSelector: return "messages cannot be used as selectors";
        case ParserErrorKind::MessageAttributeAsSelector: return "message attributes cannot be used as selectors";
        case ParserErrorKind::TermReferenceAsSelector: return "terms cannot be used as selectors";
        case ParserErrorKind::PlaceableAsSelector: return "placeables cannot be used as selectors";
        case ParserErrorKind::TermAttributeAsPlaceable: return "term attributes cannot be used as placeables";
        case ParserErrorKind::PositionalAfterNamed: return "positional arguments must come before named arguments";
        case ParserErrorKind::DuplicateNamedArgument:
            return fmt::format("named argument '{}' is given twice", argument);
        case ParserErrorKind::UnterminatedString: return "unterminated string literal";
        case ParserErrorKind::UnknownEscape: return fmt::format("unknown escape sequence '{}'", argument);
        case ParserErrorKind::InvalidUnicodeEscape:
            return fmt::format("invalid unicode escape sequence '{}'", argument);
        case ParserErrorKind::UnbalancedClosingBrace: return "unbalanced closing brace in text";
        // The limit is the one enter checks, so the message follows a change of MAX_NESTING.
        case ParserErrorKind::nesting_too_deep: return fmt::format("placeables nested more than {} deep", MAX_NESTING);
    }
    // Reached only by a kind that has no case above.
    return "syntax error";
}

namespace {

using namespace ast;

// Lies outside 0 to 255, the values peek and char_at return for bytes, so no byte of the source
// can be taken for the end.
constexpr int END_OF_TEXT = -1;

// These tests cover ASCII only and do not depend on the C locale. END_OF_TEXT matches none of
// them, which is what stops the digit and identifier loops at the end of the text.
bool is_letter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
// The hyphen counts, so a name runs on through it: $count-> reads as the name count- followed by
// >, and a selector that ends in a name needs a blank before its arrow.
bool is_identifier_char(int c) { return is_letter(c) || is_digit(c) || c == '_' || c == '-'; }
bool is_hex(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Raised inside one entry; the entry loop turns it into an error and a Junk entry.
struct Failure {
    // Its offset also steers recovery: junk_end starts its search from there.
    ParserError error;
};

// A pattern element before indentation is removed: text, a placeable, or the start of a
// continuation line (its line breaks and its indentation).
struct RawElement {
    enum Kind { Text, Placeable, LineStart } kind = Text;
    // Points into the source; dedent copies it into the pattern's text.
    std::string_view text_value;
    quillon_fluent::Placeable placeable_value;
    // Meaningful for LineStart alone, as is indent; the other kinds pass 0.
    std::size_t line_breaks = 0;
    std::size_t indent = 0;
};

class Parser {
public:
    // Keeps a view, not a copy, so the source has to outlive the parser.
    explicit Parser(std::string_view source) : src_(source) {}

    // Each pass consumes at least one character, as a blank line, a comment line, an entry or
    // Junk, so the loop comes to an end.
    ParseResult parse() {
        ParseResult result;
        std::optional<Comment> pending;  // comment lines waiting for what follows them
        const auto flush = [&] {
            if (pending) result.resource.body.emplace_back(std::move(*pending));
            pending.reset();
        };
        while (pos_ < src_.size()) {
            // Kept because Junk has to cover the entry from its first character, however far pos_
            // got before the failure.
            const std::size_t start = pos_;
            if (skip_blank_line()) {
                flush();  // a blank line ends a run of comment lines
                continue;
            }
            // A Failure skips the decrements that match enter's increments, so each entry starts
            // again from zero.
            depth_ = 0;
            try {
                if (broken_attribute_) {
                    // The line where the previous entry's attributes stopped: Junk with the
                    // attribute's own error.
                    const ParserError error = std::move(*broken_attribute_);
                    broken_attribute_.reset();
                    // Thrown so that the catch below records the error and makes the Junk, just as
                    // for an error found on this pass.
                    throw Failure{error};
                }
                const int c = peek();
                if (c == '#') {
                    Comment comment = parse_comment_line();
                    // Adjacent lines of the same kind merge: "# a" above "# b" gives one comment
                    // holding a, a line feed and b. A change of kind, such as from # to ##, sends
                    // the earlier comment out by itself.
                    if (pending && pending->kind == comment.kind) {
                        pending->content += '\n';
                        pending->content += comment.content;
                    } else {
                        flush();
                        pending = std::move(comment);
                    }
                } else if (c == '-' || is_letter(c)) {
                    Entry entry = c == '-' ? Entry(parse_term()) : Entry(parse_message());
                    // A single-# comment directly above an entry becomes part of it. Group and
                    // resource comments stay entries of their own and leave through the flush
                    // below, ahead of this entry.
                    if (pending && pending->kind == CommentKind::Comment) {
                        // The requires test passes over alternatives of Entry that have no comment
                        // member.
                        std::visit(
                            [&](auto& e) {
                                if constexpr (requires { e.comment; }) e.comment = std::move(pending);
                            },
                            entry);
                        pending.reset();
                    }
                    flush();
                    result.resource.body.push_back(std::move(entry));
                } else {
                    fail(ParserErrorKind::ExpectedEntry, pos_);
                }
            } catch (const Failure& failure) {
                broken_attribute_.reset();  // the entry's junk takes in that line too
                // A comment waiting above a broken entry is not attached to it but goes out first,
                // which keeps the body in source order.
                flush();
                result.errors.push_back(failure.error);
                // The Junk ends past start even when the error is at the entry's first character,
                // so a failed entry is not read a second time.
                pos_ = junk_end(start, failure.error.offset);
                result.resource.body.emplace_back(Junk{std::string(src_.substr(start, pos_ - start)), start});
            }
        }
        // Comment lines at the very end have no entry to take them.
        flush();
        return result;
    }

private:
    // Being noreturn, it lets callers go on without a return or an else: check_selector and
    // expect, for example, rely on a failed test leaving the function here.
    [[noreturn]] static void fail(ParserErrorKind kind, std::size_t offset, std::string argument = {}) {
        throw Failure{ParserError{kind, offset, std::move(argument)}};
    }

    int peek(std::size_t ahead = 0) const {
        const std::size_t at = pos_ + ahead;
        // The cast keeps bytes from 0x80 up positive; where char is signed, 0xFF would otherwise
        // equal END_OF_TEXT.
        return at < src_.size() ? static_cast<unsigned char>(src_[at]) : END_OF_TEXT;
    }
    int char_at(std::size_t at) const { return at < src_.size() ? static_cast<unsigned char>(src_[at]) : END_OF_TEXT; }

    // The length of the line end at `at` ("\n" or "\r\n"), 0 when there is none.
    std::size_t line_end_length(std::size_t at) const {
        if (char_at(at) == '\n') return 1;
        if (char_at(at) == '\r' && char_at(at + 1) == '\n') return 2;
        // A carriage return by itself is no line end and stays ordinary text.
        return 0;
    }
    bool at_line_end_or_eof(std::size_t at) const { return at >= src_.size() || line_end_length(at) > 0; }

    std::size_t spaces_from(std::size_t at) const {
        while (char_at(at) == ' ') ++at;
        return at;
    }
    void skip_blank_inline() { pos_ = spaces_from(pos_); }
    // Blanks and line ends.
    void skip_blank() {
        while (true) {
            if (peek() == ' ')
                ++pos_;
            else if (const std::size_t n = line_end_length(pos_))
                pos_ += n;
            else
                return;
        }
    }
    // The same walk as skip_blank but without moving pos_, so a caller can look at what follows
    // and still leave the line end in place.
    std::size_t blank_from(std::size_t at) const {
        while (true) {
            if (char_at(at) == ' ')
                ++at;
            else if (const std::size_t n = line_end_length(at))
                at += n;
            else
                return at;
        }
    }

    // A line of nothing but blanks, up to and including its line end.
    bool skip_blank_line() {
        // When the line has other content, pos_ stays at its start, leading blanks included. An
        // indented entry therefore fails in the loop as ExpectedEntry.
        const std::size_t after = spaces_from(pos_);
        if (after >= src_.size()) {
            pos_ = after;
            return true;
        }
        if (const std::size_t n = line_end_length(after)) {
            pos_ = after + n;
            return true;
        }
        return false;
    }

    void expect(char token) {
        // The cast matches the one in peek, so that both sides compare as unsigned bytes.
        if (peek() != static_cast<unsigned char>(token))
            fail(ParserErrorKind::ExpectedToken, pos_, std::string(1, token));
        ++pos_;
    }

    void expect_line_end() {
        // The end of the text serves as a line end, so a last line without a line feed is
        // accepted.
        if (pos_ >= src_.size()) return;
        const std::size_t n = line_end_length(pos_);
        if (n == 0) fail(ParserErrorKind::ExpectedToken, pos_, "\\n");
        pos_ += n;
    }

    // Where the Junk of an entry that failed at `error` ends: at the start of the first
    // line after the error's line that begins like an entry, or at the end of the text.
    std::size_t junk_end(std::size_t start, std::size_t error) const {
        std::size_t at = std::min(error, src_.size());
        const std::size_t last_line_feed = src_.rfind('\n', at);
        // For an error below the entry's first line, the search goes back to the line feed before
        // it, so the error's own line can already be the one to resume at. With "a = { $x" above
        // "b = y", the missing brace is noticed at b, and the Junk ends just before b.
        if (last_line_feed != std::string_view::npos && last_line_feed > start) at = last_line_feed;
        while (true) {
            at = src_.find('\n', at);
            if (at == std::string_view::npos) return src_.size();
            ++at;
            const int c = char_at(at);
            // Only the first column counts: an indented line, or one that starts with a dot or a
            // brace, stays in the Junk.
            if (c == '#' || c == '-' || is_letter(c)) return at;
        }
    }

    Identifier parse_identifier() {
        // The first character must be a letter; digits, _ and - are accepted from the second on.
        if (!is_letter(peek())) fail(ParserErrorKind::ExpectedIdentifier, pos_);
        const std::size_t start = pos_;
        while (is_identifier_char(peek())) ++pos_;
        return Identifier{std::string(src_.substr(start, pos_ - start)), start};
    }

    Comment parse_comment_line() {
        Comment comment;
        comment.offset = pos_;
        int hashes = 0;
        // Stops at three, so a fourth # meets the check for a blank below and fails.
        while (hashes < 3 && peek() == '#') {
            ++pos_;
            ++hashes;
        }
        comment.kind = hashes == 1 ? CommentKind::Comment : hashes == 2 ? CommentKind::Group : CommentKind::Resource;
        // Exactly one blank is dropped and further ones belong to the content. A bare marker is
        // valid and leaves the content empty.
        if (peek() == ' ') {
            ++pos_;
            const std::size_t start = pos_;
            while (!at_line_end_or_eof(pos_)) ++pos_;
            comment.content = std::string(src_.substr(start, pos_ - start));
        } else if (!at_line_end_or_eof(pos_)) {
            fail(ParserErrorKind::ExpectedCommentSpace, pos_);
        }
        expect_line_end();
        return comment;
    }

    Message parse_message() {
        Message message;
        message.id = parse_identifier();
        skip_blank_inline();
        expect('=');
        skip_blank_inline();
        const std::size_t value_at = pos_;
        message.value = maybe_pattern();
        message.attributes = parse_attributes();
        // A message may lack a value if it has an attribute. When its only attribute is broken the
        // list comes back empty, so the whole message fails and its Junk takes in the attribute's
        // line.
        if (!message.value && message.attributes.empty())
            fail(ParserErrorKind::MessageWithoutValue, value_at, message.id.name);
        expect_line_end();
        return message;
    }

    Term parse_term() {
        Term term;
        expect('-');
        term.id = parse_identifier();
        skip_blank_inline();
        expect('=');
        skip_blank_inline();
        const std::size_t value_at = pos_;
        auto value = maybe_pattern();
        // Unlike a message, a term needs a value even when attributes follow.
        if (!value) fail(ParserErrorKind::TermWithoutValue, value_at, term.id.name);
        term.value = std::move(*value);
        term.attributes = parse_attributes();
        expect_line_end();
        return term;
    }

    // The attributes of a message or term. The list ends at the first line that is no
    // attribute: a broken one is left for the entry loop to turn into Junk (with its
    // error in `broken_attribute_`), and the entry keeps its value and the attributes
    // before it.
    std::vector<Attribute> parse_attributes() {
        std::vector<Attribute> attributes;
        while (const std::size_t n = line_end_length(pos_)) {
            const std::size_t at = blank_from(pos_ + n);
            if (char_at(at) != '.') break;
            // The line end in front of the attribute. Returning to it on failure undoes what the
            // broken attribute consumed and leaves a line end for the entry's own expect_line_end
            // to match.
            const std::size_t list_end = pos_;
            const int depth = depth_;
            try {
                pos_ = at + 1;
                attributes.push_back(parse_attribute());
            } catch (const Failure& failure) {
                pos_ = list_end;
                // The throw may have come from inside nested placeables, whose levels are still
                // counted.
                depth_ = depth;
                broken_attribute_ = failure.error;
                break;
            }
        }
        return attributes;
    }

    // After the ".": one attribute.
    Attribute parse_attribute() {
        Attribute attribute;
        attribute.id = parse_identifier();
        skip_blank_inline();
        expect('=');
        skip_blank_inline();
        const std::size_t value_at = pos_;
        auto value = maybe_pattern();
        // An attribute without a value is an error in itself, which parse_attributes catches and
        // stores.
        if (!value) fail(ParserErrorKind::ExpectedValue, value_at);
        attribute.value = std::move(*value);
        return attribute;
    }

    // Where a continuation line of a pattern starts after the line end at `at`: past any
    // blank lines, an indented line whose first character may start text, or a line
    // (indented or not) starting a placeable.
    struct Continuation {
        std::size_t line_breaks = 0;
        std::size_t indent = 0;
        std::size_t content = 0;
    };
    // Leaves pos_ alone. An empty result means that the pattern ends at the given line end, which
    // the caller then leaves unread.
    std::optional<Continuation> continuation_at(std::size_t at) const {
        Continuation next;
        while (const std::size_t n = line_end_length(at)) {
            at += n;
            ++next.line_breaks;
            const std::size_t content = spaces_from(at);
            if (content >= src_.size()) return std::nullopt;  // blanks up to the end of the text
            if (line_end_length(content)) {
                // A blank line adds a line break, but its own blanks are dropped: the indent is
                // measured on the line with content only.
                at = content;
                continue;
            }
            const int c = char_at(content);
            next.indent = content - at;
            next.content = content;
            if (c == '{') return next;
            // An indented line that starts with } [ * or . ends the pattern, because these
            // characters close a placeable or begin a variant or an attribute. An unindented line
            // ends it too, unless it starts with {.
            if (next.indent > 0 && c != '}' && c != '[' && c != '*' && c != '.') return next;
            return std::nullopt;
        }
        return std::nullopt;
    }

    // A pattern if one starts here (on this line or on an indented line below).
    std::optional<Pattern> maybe_pattern() {
        if (!at_line_end_or_eof(pos_)) return parse_pattern(false);
        if (pos_ >= src_.size()) return std::nullopt;
        const auto next = continuation_at(pos_);
        if (!next) return std::nullopt;
        pos_ = next->content;
        std::vector<RawElement> raw;
        // With 0 line breaks this stands for the pattern's first line, so that its indentation
        // takes part in finding the common one.
        raw.push_back(RawElement{RawElement::LineStart, {}, {}, 0, next->indent});
        return parse_pattern(true, std::move(raw));
    }

    Pattern parse_pattern(bool block, std::vector<RawElement> raw = {}) {
        while (pos_ < src_.size()) {
            const int c = peek();
            if (c == '{') {
                raw.push_back(RawElement{RawElement::Placeable, {}, parse_placeable(), 0, 0});
            } else if (c == '}') {
                fail(ParserErrorKind::UnbalancedClosingBrace, pos_);
            } else if (line_end_length(pos_)) {
                const auto next = continuation_at(pos_);
                // pos_ still stands at the line end, where parse_attributes, parse_variants and
                // expect_line_end look for it.
                if (!next) break;
                raw.push_back(RawElement{RawElement::LineStart, {}, {}, next->line_breaks, next->indent});
                pos_ = next->content;
            } else {
                // The branches above have ruled out a brace or line end at this point, so the run
                // holds at least one character and the loop moves on.
                const std::size_t start = pos_;
                while (pos_ < src_.size() && peek() != '{' && peek() != '}' && !line_end_length(pos_)) ++pos_;
                raw.push_back(RawElement{RawElement::Text, src_.substr(start, pos_ - start), {}, 0, 0});
            }
        }
        return dedent(block, std::move(raw));
    }

    // Removes the indentation common to all continuation lines, joins text and trims
    // the blanks at the pattern's end.
    static Pattern dedent(bool block, std::vector<RawElement> raw) {
        // Without any line start this keeps the maximum and is not used. Otherwise it is at most
        // each line's indent, so the subtraction below cannot wrap around.
        std::size_t common = std::numeric_limits<std::size_t>::max();
        for (const RawElement& element : raw)
            if (element.kind == RawElement::LineStart) common = std::min(common, element.indent);

        Pattern pattern;
        std::string text;
        // Text and line starts collect in one string until a placeable interrupts them, so a
        // pattern has no two text elements in a row.
        const auto flush_text = [&] {
            if (!text.empty()) pattern.elements.emplace_back(TextElement{std::move(text)});
            text.clear();
        };
        for (std::size_t i = 0; i < raw.size(); ++i) {
            RawElement& element = raw[i];
            switch (element.kind) {
                case RawElement::Text: text += element.text_value; break;
                case RawElement::LineStart:
                    // The first line of a pattern that starts below its entry brings no
                    // line break of its own.
                    if (!(block && i == 0)) text.append(element.line_breaks, '\n');
                    // With "key = a", then b indented by 4 and c by 6, the common indent is 4, and
                    // the text is a, b and c on three lines with two blanks before c. Text on the
                    // entry's own line has no LineStart and does not influence this.
                    text.append(element.indent - common, ' ');
                    break;
                case RawElement::Placeable:
                    flush_text();
                    pattern.elements.emplace_back(std::move(element.placeable_value));
                    break;
            }
        }
        flush_text();
        if (!pattern.elements.empty()) {
            // Blanks and line ends; a carriage return not followed by a line feed is text.
            if (auto* last = std::get_if<TextElement>(&pattern.elements.back())) {
                // Only the last element is trimmed; blanks in front of a placeable stay. A text of
                // nothing but blanks and line ends is removed altogether.
                const std::size_t keep = last->value.find_last_not_of(" \n");
                if (keep == std::string::npos)
                    pattern.elements.pop_back();
                else
                    last->value.erase(keep + 1);
            }
        }
        return pattern;
    }

    void enter(std::size_t at) {
        // Keeps deeply nested input from exhausting the stack, since both parse_placeable and
        // parse_call_arguments recurse. The count rises before the test, so MAX_NESTING levels are
        // accepted and the next one fails.
        if (++depth_ > MAX_NESTING) fail(ParserErrorKind::nesting_too_deep, at);
    }

    Placeable parse_placeable() {
        const std::size_t start = pos_;
        expect('{');
        enter(start);
        skip_blank();
        InlineExpression inline_expression = parse_inline_expression();
        skip_blank();
        Expression expression;
        // The expression has been read before the arrow shows it to be a selector, so what a
        // selector may be is checked only now.
        if (peek() == '-' && peek(1) == '>') {
            check_selector(inline_expression);
            pos_ += 2;
            skip_blank_inline();
            std::vector<Variant> variants = parse_variants();
            // parse_variants stops at the line end after the last variant, so the closing brace is
            // looked for beyond it.
            skip_blank();
            expression.value = SelectExpression{std::move(inline_expression), std::move(variants)};
        } else {
            // A term's attribute may only select; check_selector lets it through in the other
            // branch.
            if (const auto* term = std::get_if<TermReference>(&inline_expression.value); term && term->attribute)
                fail(ParserErrorKind::TermAttributeAsPlaceable, inline_expression.offset);
            expression.value = std::move(inline_expression);
        }
        expect('}');
        // Reached on success only; after a throw, parse or parse_attributes sets depth_ right.
        --depth_;
        return Placeable(std::move(expression));
    }

    // Literals, variables, function calls and term attributes pass; messages, whole terms and
    // nested placeables do not.
    static void check_selector(const InlineExpression& selector) {
        if (const auto* message = std::get_if<MessageReference>(&selector.value)) {
            fail(message->attribute ? ParserErrorKind::MessageAttributeAsSelector
                                    : ParserErrorKind::MessageReferenceAsSelector,
                 selector.offset);
        }
        if (const auto* term = std::get_if<TermReference>(&selector.value); term && !term->attribute)
            fail(ParserErrorKind::TermReferenceAsSelector, selector.offset);
        if (std::holds_alternative<Placeable>(selector.value))
            fail(ParserErrorKind::PlaceableAsSelector, selector.offset);
    }

    std::vector<Variant> parse_variants() {
        const std::size_t list_at = pos_;
        // An immediate } is let through here so that an empty list is reported as MissingVariants,
        // not as a missing new line.
        if (!at_line_end_or_eof(pos_) && peek() != '}') fail(ParserErrorKind::ExpectedNewLine, pos_);
        std::vector<Variant> variants;
        bool has_default = false;
        while (const std::size_t n = line_end_length(pos_)) {
            const std::size_t at = blank_from(pos_ + n);
            const int c = char_at(at);
            // pos_ has not moved yet, so the line end stays in front of whatever follows the list.
            if (c != '[' && c != '*') break;
            pos_ = at;
            Variant variant;
            if (c == '*') {
                // Checked before the key is read, so the error points at the second asterisk.
                if (has_default) fail(ParserErrorKind::MultipleDefaultVariants, pos_);
                variant.is_default = has_default = true;
                ++pos_;
            }
            variant.key = parse_variant_key();
            skip_blank_inline();
            const std::size_t value_at = pos_;
            auto value = maybe_pattern();
            if (!value) fail(ParserErrorKind::ExpectedValue, value_at);
            variant.value = std::move(*value);
            variants.push_back(std::move(variant));
        }
        // This error and the next point at the place after the arrow, since they concern the list
        // as a whole.
        if (variants.empty()) fail(ParserErrorKind::MissingVariants, list_at);
        if (!has_default) fail(ParserErrorKind::MissingDefaultVariant, list_at);
        if (!at_line_end_or_eof(pos_)) fail(ParserErrorKind::ExpectedToken, pos_, "\\n");
        return variants;
    }

    VariantKey parse_variant_key() {
        expect('[');
        skip_blank();
        VariantKey key;
        const int c = peek();
        // A hyphen can only begin a number here, as identifiers start with a letter.
        if (is_digit(c) || c == '-')
            key = parse_number();
        else if (is_letter(c))
            key = parse_identifier();
        else
            fail(ParserErrorKind::ExpectedVariantKey, pos_);
        skip_blank();
        expect(']');
        return key;
    }

    NumberLiteral parse_number() {
        const std::size_t start = pos_;
        if (peek() == '-') ++pos_;
        if (!is_digit(peek())) fail(ParserErrorKind::ExpectedDigit, pos_);
        while (is_digit(peek())) ++pos_;
        // Trailing zeros count: 1.50 has 2 fraction digits although its value equals 1.5.
        int fraction_digits = 0;
        if (peek() == '.') {
            ++pos_;
            if (!is_digit(peek())) fail(ParserErrorKind::ExpectedDigit, pos_);
            while (is_digit(peek())) {
                ++pos_;
                ++fraction_digits;
            }
        }
        NumberLiteral number;
        number.raw = std::string(src_.substr(start, pos_ - start));
        number.fraction_digits = fraction_digits;
        const char* first = number.raw.data();
        // The scan above admits just an optional minus, digits and one point with digits on both
        // sides, so from_chars can read the whole of raw, independently of the locale.
        const auto [end, error] = std::from_chars(first, first + number.raw.size(), number.value);
        if (error == std::errc::result_out_of_range) {
            // Beyond what a double holds: infinite when the integer part is not zero,
            // otherwise too small to tell from zero.
            const bool negative = number.raw.front() == '-';
            const std::string_view digits = std::string_view(number.raw).substr(negative ? 1 : 0);
            // Tells overflow from underflow by the integer part: a 1 with 400 zeros after it is
            // huge, while 0. followed by 400 zeros and a 1 is not.
            const bool huge = digits.substr(0, digits.find('.')).find_first_not_of('0') != std::string_view::npos;
            // from_chars leaves its output unchanged on a range error, so the value has to be set
            // here. Negation below then gives minus infinity or negative zero.
            number.value = huge ? std::numeric_limits<double>::infinity() : 0.0;
            if (negative) number.value = -number.value;
        }
        (void)end;
        return number;
    }

    StringLiteral parse_string() {
        expect('"');
        StringLiteral literal;
        while (true) {
            const int c = peek();
            // A literal cannot span lines; an open one fails at the line end and does not swallow
            // the entries after it.
            if (c == END_OF_TEXT || line_end_length(pos_)) fail(ParserErrorKind::UnterminatedString, pos_);
            if (c == '"') {
                ++pos_;
                return literal;
            }
            if (c != '\\') {
                // Copied byte by byte, so multi-byte UTF-8 characters pass through unchanged.
                literal.value += static_cast<char>(c);
                ++pos_;
                continue;
            }
            const std::size_t escape_at = pos_;
            const int kind = peek(1);
            if (kind == '"' || kind == '\\') {
                literal.value += static_cast<char>(kind);
                pos_ += 2;
            } else if (kind == 'u' || kind == 'U') {
                const std::size_t digits = kind == 'u' ? 4 : 6;
                std::size_t count = 0;
                std::uint32_t code = 0;
                while (count < digits && is_hex(peek(2 + count))) {
                    const int h = peek(2 + count);
                    code = code * 16 + static_cast<std::uint32_t>(is_digit(h) ? h - '0' : (h | 0x20) - 'a' + 10);
                    ++count;
                }
                if (count < digits) {
                    std::size_t shown = 2 + count;
                    if (const int next = peek(shown);
                        next != END_OF_TEXT && next != '"' && !line_end_length(pos_ + shown))
                        ++shown;  // quote the character that broke the escape
                    fail(ParserErrorKind::InvalidUnicodeEscape, escape_at, std::string(src_.substr(escape_at, shown)));
                }
                quillon::append_utf8(literal.value, static_cast<char32_t>(code));
                pos_ += 2 + digits;
            } else {
                std::string shown = "\\";
                if (kind != END_OF_TEXT && !line_end_length(pos_ + 1)) shown += static_cast<char>(kind);
                fail(ParserErrorKind::UnknownEscape, escape_at, shown);
            }
        }
    }

    // Whether call arguments follow (blanks may come before the parenthesis).
    bool arguments_follow() const { return char_at(blank_from(pos_)) == '('; }

    InlineExpression parse_inline_expression() {
        InlineExpression expression;
        expression.offset = pos_;
        const int c = peek();
        if (c == '"') {
            expression.value = parse_string();
        } else if (is_digit(c) || (c == '-' && is_digit(peek(1)))) {
            // The digit after the hyphen tells a number such as -1 from a term reference such as
            // -brand.
            expression.value = parse_number();
        } else if (c == '-') {
            ++pos_;
            TermReference term;
            term.id = parse_identifier();
            // The dot has to follow the name directly, and the attribute's name the dot; blanks
            // are not skipped on either side.
            if (peek() == '.') {
                ++pos_;
                term.attribute = parse_identifier();
            }
            // The test only looks ahead. Without a parenthesis pos_ stays behind the name, and
            // parse_placeable deals with the blanks.
            if (arguments_follow()) term.arguments = parse_call_arguments();
            expression.value = std::move(term);
        } else if (c == '$') {
            ++pos_;
            expression.value = VariableReference{parse_identifier()};
        } else if (c == '{') {
            expression.value = parse_placeable();
        } else if (is_letter(c)) {
            Identifier id = parse_identifier();
            if (peek() == '.') {
                ++pos_;
                expression.value = MessageReference{std::move(id), parse_identifier()};
            } else if (arguments_follow()) {
                // The case of the name matters only once a parenthesis follows; without one, a
                // name in any case is a message reference.
                const bool upper_case = std::all_of(id.name.begin(), id.name.end(), [](char ch) {
                    return (ch >= 'A' && ch <= 'Z') || is_digit(ch) || ch == '_' || ch == '-';
                });
                if (!upper_case) fail(ParserErrorKind::ForbiddenCallee, id.offset, id.name);
                expression.value = FunctionReference{std::move(id), parse_call_arguments()};
            } else {
                expression.value = MessageReference{std::move(id), std::nullopt};
            }
        } else {
            fail(ParserErrorKind::ExpectedInlineExpression, pos_);
        }
        return expression;
    }

    CallArguments parse_call_arguments() {
        skip_blank();
        const std::size_t start = pos_;
        expect('(');
        enter(start);
        skip_blank();
        CallArguments arguments;
        std::set<std::string, std::less<>> names;
        // At the end of the text parse_inline_expression fails, so an unclosed list cannot loop
        // forever.
        while (peek() != ')') {
            InlineExpression argument = parse_inline_expression();
            skip_blank();
            const auto* name = std::get_if<MessageReference>(&argument.value);
            // An argument's name looks like a message reference, so it is read as one and becomes
            // a name when a colon follows. One with an attribute, as in a.b, cannot be a name.
            if (name && !name->attribute && peek() == ':') {
                ++pos_;
                skip_blank();
                NamedArgument named;
                named.name = name->id;
                const int c = peek();
                // A named argument takes a string or number literal only, not a variable or
                // another expression.
                if (c == '"')
                    named.value = parse_string();
                else if (is_digit(c) || (c == '-' && is_digit(peek(1))))
                    named.value = parse_number();
                else
                    fail(ParserErrorKind::ExpectedLiteral, pos_);
                // insert returns false in second for a name already in the set, and the error
                // points at the repeated name.
                if (!names.insert(named.name.name).second)
                    fail(ParserErrorKind::DuplicateNamedArgument, named.name.offset, named.name.name);
                arguments.named.push_back(std::move(named));
            } else {
                if (!arguments.named.empty()) fail(ParserErrorKind::PositionalAfterNamed, argument.offset);
                arguments.positional.push_back(std::move(argument));
            }
            skip_blank();
            // A closing parenthesis may come right after a comma, so a trailing comma is accepted.
            if (peek() == ',') {
                ++pos_;
                skip_blank();
            } else if (peek() != ')') {
                fail(ParserErrorKind::ExpectedToken, pos_, ")");
            }
        }
        // The loop ends only in front of a closing parenthesis, which is consumed here without
        // another check.
        ++pos_;
        --depth_;
        return arguments;
    }

    std::string_view src_;
    std::size_t pos_ = 0;
    // Counts the placeables and argument lists open at pos_.
    int depth_ = 0;
    // The error of an attribute line that ended the last entry's attribute list.
    std::optional<ParserError> broken_attribute_;
};

}  // namespace

// Each call has its own Parser, so no state carries over. Syntax errors come back in the result
// together with the entries that could be read, not as exceptions.
ParseResult parse_resource(std::string_view source) { return Parser(source).parse(); }

}  // namespace quillon_fluent
