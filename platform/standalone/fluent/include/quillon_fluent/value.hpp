#pragma once
// The values that Fluent patterns work with: text, numbers with their formatting
// options, and the "no value" that a failed reference leaves behind.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace quillon_fluent {

/// Which plural rules select a number's category.
enum class PluralType { Cardinal, Ordinal };

/// How a number is written.
enum class NumberStyle { Decimal, Percent, Currency };

/// How a currency is named in a currency-style number.
enum class CurrencyDisplay { Symbol, Code, Name };

/// Whether digits are grouped ("1,234"): not at all; as the locale prefers (some, such
/// as Spanish, leave four digits ungrouped); always, whatever the locale prefers; or only
/// when the first group would hold at least two digits ("1234" but "12,345").
enum class Grouping { Off, Auto, Always, Min2 };

/// Formatting options of a number, as the NUMBER function takes them. Absent digit
/// counts take the style's defaults (0 to 3 fraction digits for decimals, none for
/// percentages, the currency's own for currencies).
struct NumberOptions {
    NumberStyle style = NumberStyle::Decimal;
    /// ISO 4217 code for the currency style, such as "EUR".
    std::string currency;
    CurrencyDisplay currency_display = CurrencyDisplay::Symbol;
    Grouping grouping = Grouping::Auto;
    std::optional<int> minimum_integer_digits;
    std::optional<int> minimum_fraction_digits;
    std::optional<int> maximum_fraction_digits;
    std::optional<int> minimum_significant_digits;
    std::optional<int> maximum_significant_digits;
    /// Plural rules used when the number selects a variant.
    PluralType type = PluralType::Cardinal;

    friend bool operator==(const NumberOptions&, const NumberOptions&) = default;
};

/// A number with its formatting options.
struct Number {
    double value = 0;
    NumberOptions options;

    friend bool operator==(const Number&, const Number&) = default;
};

/// What a reference that failed to resolve leaves behind; it is written as "{" +
/// `source` + "}", such as "{$count}" or "{-brand}".
struct NoValue {
    std::string source;

    friend bool operator==(const NoValue&, const NoValue&) = default;
};

/// A Fluent value: text, a number, or no value.
class Value {
public:
    Value() : value_(NoValue{"???"}) {}
    Value(std::string text) : value_(std::move(text)) {}
    Value(std::string_view text) : value_(std::string(text)) {}
    Value(const char* text) : value_(std::string(text)) {}
    Value(Number number) : value_(std::move(number)) {}
    Value(NoValue none) : value_(std::move(none)) {}
    /// A number with default options, from any integer or floating-point type.
    template <typename T>
    requires(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) Value(T number)
        : value_(Number{static_cast<double>(number), {}}) {}

    bool is_string() const { return std::holds_alternative<std::string>(value_); }
    bool is_number() const { return std::holds_alternative<Number>(value_); }
    bool is_none() const { return std::holds_alternative<NoValue>(value_); }

    /// The text of a string value; nullptr for other values.
    const std::string* string() const { return std::get_if<std::string>(&value_); }
    /// The number of a number value; nullptr for other values.
    const Number* number() const { return std::get_if<Number>(&value_); }
    /// The failed reference of a no-value; nullptr for other values.
    const NoValue* none() const { return std::get_if<NoValue>(&value_); }

    friend bool operator==(const Value&, const Value&) = default;

private:
    std::variant<std::string, Number, NoValue> value_;
};

/// Named arguments of a formatting call (variables `$name`) or of a function call.
using Arguments = std::map<std::string, Value, std::less<>>;

}  // namespace quillon_fluent
