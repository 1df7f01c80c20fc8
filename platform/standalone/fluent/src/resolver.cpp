/*
 * Turns a parsed pattern into text by walking its elements recursively. The write_ methods append
 * straight to the caller's string, while resolve_inline returns a Value where the type still
 * matters, as for selectors and function arguments. Failed references and calls add to a shared
 * error list and leave a braced name in the text, so formatting goes on. The placeable count, the
 * stack of active patterns and the current term's arguments carry through the recursion, so nested
 * references share one limit and loops are caught.
 */
#include "resolver.hpp"

#include <algorithm>

namespace quillon_fluent {

namespace {

using namespace ast;

// Unicode bidi marks: the isolate lets inserted text take its own direction without reordering its
// surroundings, until the pop mark closes it.
constexpr std::string_view FIRST_STRONG_ISOLATE = "\u2068";
constexpr std::string_view POP_DIRECTIONAL_ISOLATE = "\u2069";

// Joins strings by appending (g++ 12 at -O3 warns wrongly about chained + on strings).
std::string joined(std::initializer_list<std::string_view> texts) {
    std::string out;
    for (std::string_view text : texts) out.append(text);
    return out;
}

// Writes the text left in place of a failed reference: "{" + name + "}".
void write_braced(std::string& out, std::string_view name) {
    out += '{';
    out.append(name);
    out += '}';
}

// How a reference is named in errors and in the text left in its place.
std::string reference_name(const MessageReference& reference) {
    return reference.attribute ? joined({reference.id.name, ".", reference.attribute->name}) : reference.id.name;
}
std::string reference_name(const TermReference& reference) {
    return reference.attribute ? joined({"-", reference.id.name, ".", reference.attribute->name})
                               : joined({"-", reference.id.name});
}

// Trailing zeros of the source survive as a minimum digit count: 1.50 gives the value 1.5 with at
// least 2 fraction digits, while 7 leaves the options at their defaults.
Number literal_number(const NumberLiteral& literal) {
    Number number{literal.value, {}};
    if (literal.fraction_digits > 0) number.options.minimum_fraction_digits = std::min(literal.fraction_digits, 100);
    return number;
}

Value literal_value(const std::variant<StringLiteral, NumberLiteral>& literal) {
    if (const auto* text = std::get_if<StringLiteral>(&literal)) return Value(text->value);
    return Value(literal_number(std::get<NumberLiteral>(literal)));
}

template <typename Entry>
const Pattern* attribute_pattern(const Entry& entry, const Identifier& name) {
    for (const Attribute& attribute : entry.attributes)
        if (attribute.id.name == name.name) return &attribute.value;
    return nullptr;
}

}  // namespace

void Resolver::error(ResolverErrorKind kind, std::string name, std::string detail) {
    errors_.push_back(ResolverError{kind, std::move(name), std::move(detail)});
}

// The count runs across nested patterns for the life of the Resolver. With a limit of 2, the third
// call records the one TooManyPlaceables error and sets the flag; later calls fail at once without
// another error.
bool Resolver::take_placeable() {
    if (exhausted_) return false;
    if (++placeables_ <= bundle_.options().max_placeables) return true;
    exhausted_ = true;
    error(ResolverErrorKind::TooManyPlaceables, {}, std::to_string(bundle_.options().max_placeables));
    return false;
}

// Pushes the root here because it is not reached through write_guarded; otherwise a self-reference
// would be expanded once before being caught.
void Resolver::format(std::string& out, const Pattern& pattern) {
    active_.push(&pattern);
    write_pattern(out, pattern);
    active_.pop();
}

void Resolver::write_pattern(std::string& out, const Pattern& pattern) {
    // A lone placeable has no text beside it to protect, so it gets no marks.
    const bool isolate = bundle_.options().use_isolating && pattern.elements.size() > 1;
    for (const PatternElement& element : pattern.elements) {
        if (const auto* text = std::get_if<TextElement>(&element)) {
            out += text->value;
            continue;
        }
        // Past the limit the rest of the pattern is dropped, plain text included, but what was
        // already written stays. Checking before the opening mark keeps this return from leaving
        // one unclosed.
        if (!take_placeable()) return;
        if (isolate) out += FIRST_STRONG_ISOLATE;
        write_expression(out, std::get<Placeable>(element).expression());
        if (isolate) out += POP_DIRECTIONAL_ISOLATE;
    }
}

void Resolver::write_expression(std::string& out, const Expression& expression) {
    if (const auto* inline_expression = std::get_if<InlineExpression>(&expression.value)) {
        write_inline(out, *inline_expression);
    } else if (const Variant* variant = select(std::get<SelectExpression>(expression.value))) {
        // A variant is part of a pattern already on the stack, so it needs no cycle check of its
        // own.
        write_pattern(out, variant->value);
    }
}

void Resolver::write_inline(std::string& out, const InlineExpression& expression) {
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, StringLiteral>) {
                out += e.value;
            } else if constexpr (std::is_same_v<E, MessageReference>) {
                if (!write_message(out, e)) write_braced(out, reference_name(e));
            } else if constexpr (std::is_same_v<E, TermReference>) {
                if (!write_term(out, e)) write_braced(out, reference_name(e));
            } else if constexpr (std::is_same_v<E, Placeable>) {
                // A nested placeable is charged again: {{ $x }} costs two, one in write_pattern
                // and one here.
                if (take_placeable()) write_expression(out, e.expression());
            } else {
                write_value(out, resolve_inline(expression));
            }
        },
        expression.value);
}

void Resolver::write_value(std::string& out, const Value& value) {
    if (const std::string* text = value.string())
        out += *text;
    else if (const Number* number = value.number())
        out += bundle_.number_format().format(*number);
    else
        write_braced(out, value.none()->source);
}

Value Resolver::resolve_inline(const InlineExpression& expression) {
    return std::visit(
        [&](const auto& e) -> Value {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, StringLiteral>) {
                return Value(e.value);
            } else if constexpr (std::is_same_v<E, NumberLiteral>) {
                return Value(literal_number(e));
            } else if constexpr (std::is_same_v<E, VariableReference>) {
                return variable(e);
            } else if constexpr (std::is_same_v<E, FunctionReference>) {
                return call(e);
            } else if constexpr (std::is_same_v<E, MessageReference>) {
                // A separate string keeps failure distinct from text: the caller gets a NoValue,
                // which sends a select to its default, where a braced name would pass for a
                // string.
                std::string text;
                if (!write_message(text, e)) return NoValue{reference_name(e)};
                return Value(std::move(text));
            } else if constexpr (std::is_same_v<E, TermReference>) {
                std::string text;
                if (!write_term(text, e)) return NoValue{reference_name(e)};
                return Value(std::move(text));
            } else {
                // A placeable used as a value: its expression's value, or its text.
                if (!take_placeable()) return NoValue{"..."};
                const Expression& inner = e.expression();
                // Unwrapping keeps the type, so a number in nested braces can still match number
                // keys and plural categories; a nested select is flattened to a string.
                if (const auto* inline_inner = std::get_if<InlineExpression>(&inner.value))
                    return resolve_inline(*inline_inner);
                std::string text;
                write_expression(text, inner);
                return Value(std::move(text));
            }
        },
        expression.value);
}

// Cycles are recognised by the pattern's address, so a message's value may refer to its own
// attribute. With a = { b } and b = { a }, formatting a pushes a, then b; the reference back to a
// fails before anything is appended, and the caller writes {a}.
bool Resolver::write_guarded(std::string& out, const Pattern& pattern, const std::string& name) {
    if (active_.contains(&pattern)) {
        error(ResolverErrorKind::CyclicReference, name);
        return false;
    }
    active_.push(&pattern);
    write_pattern(out, pattern);
    active_.pop();
    return true;
}

// The argument scope stays as it is: a message referenced from inside a term sees that term's
// arguments.
bool Resolver::write_message(std::string& out, const MessageReference& reference) {
    const Message* message = bundle_.message(reference.id.name);
    if (!message) {
        error(ResolverErrorKind::UnknownMessage, reference.id.name);
        return false;
    }
    const Pattern* pattern = nullptr;
    if (reference.attribute) {
        pattern = attribute_pattern(*message, *reference.attribute);
        if (!pattern) error(ResolverErrorKind::UnknownAttribute, reference_name(reference));
    } else {
        pattern = message->value ? &*message->value : nullptr;
        if (!pattern) error(ResolverErrorKind::MessageWithoutValue, reference.id.name);
    }
    return pattern && write_guarded(out, *pattern, reference_name(reference));
}

bool Resolver::write_term(std::string& out, const TermReference& reference) {
    const Term* term = bundle_.term(reference.id.name);
    if (!term) {
        error(ResolverErrorKind::UnknownTerm, joined({"-", reference.id.name}));
        return false;
    }
    const Pattern* pattern = reference.attribute ? attribute_pattern(*term, *reference.attribute) : &term->value;
    if (!pattern) {
        error(ResolverErrorKind::UnknownAttribute, reference_name(reference));
        return false;
    }
    // A term sees only the named arguments of its reference, never the caller's.
    Arguments arguments;
    // Positional arguments are ignored, and a name given twice keeps its last value.
    if (reference.arguments)
        for (const NamedArgument& named : reference.arguments->named)
            arguments.insert_or_assign(named.name.name, literal_value(named.value));
    // This points at a local, so the old pointer must be back before the method returns; saving it
    // lets a nested term return to the outer term's scope. An empty set is installed too, since
    // null would expose the formatting call's arguments.
    const Arguments* outer = std::exchange(term_arguments_, &arguments);
    const bool written = write_guarded(out, *pattern, reference_name(reference));
    term_arguments_ = outer;
    return written;
}

Value Resolver::variable(const VariableReference& reference) {
    const std::string& name = reference.id.name;
    // Inside a term a missing variable is expected (the caller may leave it out), so it
    // is no error: selections fall to their default variant.
    const Arguments* scope = term_arguments_ ? term_arguments_ : arguments_;
    if (scope) {
        const auto found = scope->find(name);
        if (found != scope->end()) return found->second;
    }
    if (!term_arguments_) error(ResolverErrorKind::UnknownVariable, joined({"$", name}));
    return NoValue{joined({"$", name})};
}

Value Resolver::call(const FunctionReference& reference) {
    const std::string& name = reference.id.name;
    const Function* function = bundle_.function(name);
    if (!function) {
        error(ResolverErrorKind::UnknownFunction, name);
        return NoValue{joined({name, "()"})};
    }
    // Arguments are resolved left to right before the call, so their errors are recorded ahead of
    // the function's; one that fails is still passed on, as a NoValue.
    std::vector<Value> positional;
    positional.reserve(reference.arguments.positional.size());
    for (const InlineExpression& argument : reference.arguments.positional)
        positional.push_back(resolve_inline(argument));
    Arguments named;
    for (const NamedArgument& argument : reference.arguments.named)
        named.insert_or_assign(argument.name.name, literal_value(argument.value));
    auto result = (*function)(positional, named);
    if (!result) {
        error(ResolverErrorKind::FunctionFailed, name, std::move(result).error());
        return NoValue{joined({name, "()"})};
    }
    return std::move(result).value();
}

// A number key compares by value alone: [1.0] matches the number 1, but not the string "1". A name
// key is compared with text exactly, or with a number's plural category, which is worked out at
// most once per select.
bool Resolver::matches(const Value& selector, const VariantKey& key, std::optional<PluralCategory>& category) const {
    if (const auto* number_key = std::get_if<NumberLiteral>(&key)) {
        const Number* number = selector.number();
        return number && number->value == number_key->value;
    }
    const std::string& name = std::get<Identifier>(key).name;
    if (const std::string* text = selector.string()) return *text == name;
    if (const Number* number = selector.number()) {
        if (!category) category = bundle_.number_format().plural_category(*number);
        return plural_category_name(*category) == name;
    }
    return false;
}

// The first match in source order wins. With [0], [one] and *[other], the number 0 stops at [0]
// before a plural category is needed. A NoValue skips matching and goes straight to the default.
const Variant* Resolver::select(const SelectExpression& select) {
    const Value selector = resolve_inline(select.selector);
    std::optional<PluralCategory> category;
    if (!selector.is_none())
        for (const Variant& variant : select.variants)
            if (matches(selector, variant.key, category)) return &variant;
    for (const Variant& variant : select.variants)
        if (variant.is_default) return &variant;
    // Without a marked default the last variant serves; null means there are no variants, and
    // write_expression then writes nothing.
    return select.variants.empty() ? nullptr : &select.variants.back();
}

}  // namespace quillon_fluent
