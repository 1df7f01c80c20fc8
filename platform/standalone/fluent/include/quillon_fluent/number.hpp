#pragma once
// Locale-aware numbers: writing a number the way a locale writes it and selecting its
// plural category, both backed by the Unicode locale data. One `NumberFormat` serves one
// locale; it is immutable after construction and may be shared between threads.
//
//     NumberFormat de(*LanguageIdentifier::parse("de"));
//     de.format(Number{1234.5, {}});                  // "1.234,5"
//     de.plural_category(Number{1, {}});              // PluralCategory::One

#include "quillon_fluent/language.hpp"
#include "quillon_fluent/value.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quillon_fluent {

/// The plural categories of the Unicode plural rules.
enum class PluralCategory { Zero, One, Two, Few, Many, Other };

/// "zero", "one", "two", "few", "many" or "other".
std::string_view plural_category_name(PluralCategory category);

/// Checks options as the NUMBER function takes them: integer digits 1 to 21, fraction
/// digits 0 to 100, significant digits 1 to 21, each maximum at least its minimum, and a
/// three-letter currency code for the currency style. Returns what is wrong, or nothing.
std::optional<std::string> check_number_options(const NumberOptions& options);

/// Number formatting and plural rules of one locale.
class NumberFormat {
public:
    /// Loads the rules of `locale`; a locale without data of its own uses the root data
    /// (every number is then "other").
    explicit NumberFormat(const LanguageIdentifier& locale);
    ~NumberFormat();
    NumberFormat(NumberFormat&&) noexcept;
    NumberFormat& operator=(NumberFormat&&) noexcept;

    /// The number written in the locale with its options; ties round away from zero.
    /// Options that `check_number_options` refuses fall back to the defaults.
    std::string format(const Number& number) const;

    /// The plural category of the number as written with its options (so 1.0 written
    /// with one fraction digit is "other" in English), by its cardinal or ordinal rules.
    PluralCategory plural_category(const Number& number) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quillon_fluent
