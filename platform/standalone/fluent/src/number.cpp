/*
 * Turns a number with formatting options into localized text and into a plural category, using
 * ICU. The constructor prepares, for one locale, a formatter for the default options and the
 * cardinal and ordinal plural rules; format and plural_category then share these through Impl.
 * Whole numbers with default options take a short path as integers, while other valid options
 * build a new formatter through apply on each call. Failures are not reported to the caller: text
 * falls back to a plain rendering of the double, and a category falls back to Other.
 */
#include "quillon_fluent/number.hpp"

#include "icu_locale.hpp"

#include <unicode/numberformatter.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <utility>

namespace quillon_fluent {

namespace nf = icu::number;

std::string_view plural_category_name(PluralCategory category) {
    switch (category) {
        case PluralCategory::Zero: return "zero";
        case PluralCategory::One: return "one";
        case PluralCategory::Two: return "two";
        case PluralCategory::Few: return "few";
        case PluralCategory::Many: return "many";
        case PluralCategory::Other: return "other";
    }
    // Reached only by a value that matches no case above; it gets the keyword that plural rules
    // have in every language.
    return "other";
}

// Returns the first problem found as a message, or nullopt when the options can be used.
// Impl::formatted asks this before it calls apply, so the bounds that apply relies on are kept
// here.
std::optional<std::string> check_number_options(const NumberOptions& o) {
    // An unset option passes, since apply fills in a default for it.
    const auto out_of = [](const std::optional<int>& value, int low, int high) {
        return value && (*value < low || *value > high);
    };
    if (out_of(o.minimum_integer_digits, 1, 21)) return "minimumIntegerDigits must be from 1 to 21";
    if (out_of(o.minimum_fraction_digits, 0, 100) || out_of(o.maximum_fraction_digits, 0, 100))
        return "fraction digits must be from 0 to 100";
    if (out_of(o.minimum_significant_digits, 1, 21) || out_of(o.maximum_significant_digits, 1, 21))
        return "significant digits must be from 1 to 21";
    // Compared only when both are set. A single bound is reconciled with the style's default in
    // apply, so a minimum of 5 alone does not clash with the default maximum of 3.
    if (o.minimum_fraction_digits && o.maximum_fraction_digits &&
        *o.maximum_fraction_digits < *o.minimum_fraction_digits)
        return "maximumFractionDigits is below minimumFractionDigits";
    if (o.minimum_significant_digits && o.maximum_significant_digits &&
        *o.maximum_significant_digits < *o.minimum_significant_digits)
        return "maximumSignificantDigits is below minimumSignificantDigits";
    // Checks just the form, three ASCII letters in either case, not whether such a currency
    // exists.
    if (o.style == NumberStyle::Currency &&
        (o.currency.size() != 3 || !std::all_of(o.currency.begin(), o.currency.end(), [](char c) {
             return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
         })))
        return "the currency style needs a three-letter currency code";
    return std::nullopt;
}

namespace {

// The formatter settings that options ask for, on top of the locale's own.
template <typename Formatter>
Formatter apply(Formatter formatter, const NumberOptions& o) {
    // Half-up sends ties away from zero: with no fraction digits 2.5 becomes 3, where ICU's
    // default half-even mode gives 2. Each setter returns a formatter, so the result has to be
    // assigned back for a setting to count.
    auto f = std::move(formatter)
                 .roundingMode(UNUM_ROUND_HALFUP)
                 .grouping(o.grouping == Grouping::Off      ? UNUM_GROUPING_OFF
                           : o.grouping == Grouping::Always ? UNUM_GROUPING_ON_ALIGNED
                           : o.grouping == Grouping::Min2   ? UNUM_GROUPING_MIN2
                                                            : UNUM_GROUPING_AUTO);
    // Fills with zeros on the left: a minimum of 3 writes 7 as 007, and longer numbers keep their
    // digits.
    if (o.minimum_integer_digits)
        f = std::move(f).integerWidth(nf::IntegerWidth::zeroFillTo(*o.minimum_integer_digits));

    int default_min = 0;
    int default_max = 3;
    if (o.style == NumberStyle::Percent) {
        // The value is a fraction, scaled by 10^2 before rounding: 0.256 becomes 25.6 and, with no
        // fraction digits by default, shows as 26 percent.
        f = std::move(f).unit(icu::MeasureUnit::getPercent()).scale(nf::Scale::powerOfTen(2));
        default_max = 0;
    } else if (o.style == NumberStyle::Currency) {
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString code = icu::UnicodeString::fromUTF8(o.currency);
        code.toUpper();
        // The constructor takes a bare pointer without a length, hence the terminated buffer.
        icu::CurrencyUnit currency(code.getTerminatedBuffer(), status);
        // If ICU rejects the code, the number is still formatted, just without a currency.
        if (U_SUCCESS(status)) f = std::move(f).unit(currency);
        f = std::move(f).unitWidth(o.currency_display == CurrencyDisplay::Code   ? UNUM_UNIT_WIDTH_ISO_CODE
                                   : o.currency_display == CurrencyDisplay::Name ? UNUM_UNIT_WIDTH_FULL_NAME
                                                                                 : UNUM_UNIT_WIDTH_SHORT);
    }

    // Significant digits win over fraction digits when both are given. A missing bound becomes 1
    // or 21, the ends of the range check_number_options accepts, so the pair stays in order.
    if (o.minimum_significant_digits || o.maximum_significant_digits) {
        f = std::move(f).precision(nf::Precision::minMaxSignificantDigits(o.minimum_significant_digits.value_or(1),
                                                                          o.maximum_significant_digits.value_or(21)));
    } else if (o.minimum_fraction_digits || o.maximum_fraction_digits) {
        const int min =
            o.minimum_fraction_digits.value_or(std::min(default_min, o.maximum_fraction_digits.value_or(default_min)));
        // The maximum grows to meet a larger minimum: with the decimal defaults 0 and 3, a minimum
        // of 5 gives 5 to 5 and a minimum of 1 gives 1 to 3.
        const int max = o.maximum_fraction_digits.value_or(std::max(min, default_max));
        f = std::move(f).precision(nf::Precision::minMaxFraction(min, max));
    } else if (o.style == NumberStyle::Currency) {
        // Uses the currency's own number of fraction digits, such as two for USD and none for JPY.
        f = std::move(f).precision(nf::Precision::currency(UCURR_USAGE_STANDARD));
    } else {
        f = std::move(f).precision(nf::Precision::minMaxFraction(default_min, default_max));
    }
    return f;
}

// Whether the options write numbers as the defaults do (the plural type plays no part).
bool formats_as_default(const NumberOptions& options) {
    NumberOptions defaults;
    // Copying the type first makes the comparison blind to it, so an ordinal number with otherwise
    // default options still counts as default.
    defaults.type = options.type;
    return options == defaults;
}

// A whole number with the default options, the common count: the defaults write it
// without fraction digits, so it formats and selects as the integer it is, which skips
// the conversion of a double to decimal digits. Negative zero stays on the general path
// (it is written "-0").
std::optional<std::int64_t> plain_integer(const Number& number) {
    const double value = number.value;
    constexpr double EXACT_LIMIT = 1e15;  // well inside a double's exact integers
    // The negated less-than also turns away NaN, for which the comparison is false, along with
    // infinity. 3.0 passes as 3; 3.5 does not.
    if (!(std::fabs(value) < EXACT_LIMIT) || value != std::trunc(value) || (value == 0 && std::signbit(value)))
        return std::nullopt;
    if (!formats_as_default(number.options)) return std::nullopt;
    // The limit above keeps the value within the range of int64, outside which this cast would be
    // undefined.
    return static_cast<std::int64_t>(value);
}

// The category a plural rules keyword names ("other" for any it does not know).
PluralCategory category_of(const icu::UnicodeString& keyword) {
    static constexpr std::pair<std::u16string_view, PluralCategory> KEYWORDS[] = {
        {u"zero", PluralCategory::Zero}, {u"one", PluralCategory::One},   {u"two", PluralCategory::Two},
        {u"few", PluralCategory::Few},   {u"many", PluralCategory::Many},
    };
    // A view into the keyword's own buffer, so it is valid only as long as keyword is.
    const std::u16string_view text(keyword.getBuffer(), static_cast<std::size_t>(keyword.length()));
    for (const auto& [name, category] : KEYWORDS)
        if (text == name) return category;
    return PluralCategory::Other;
}

}  // namespace

struct NumberFormat::Impl {
    icu::Locale locale;
    nf::LocalizedNumberFormatter defaults;
    std::unique_ptr<icu::PluralRules> cardinal;
    std::unique_ptr<icu::PluralRules> ordinal;

    // Formats with the prepared formatter for the default options, with a new one for
    // any other options.
    std::optional<nf::FormattedNumber> formatted(const Number& number) const {
        UErrorCode status = U_ZERO_ERROR;
        if (const auto integer = plain_integer(number)) {
            nf::FormattedNumber result = defaults.formatInt(*integer, status);
            if (U_FAILURE(status)) return std::nullopt;
            return result;
        }
        const NumberOptions& options = number.options;
        // Options that check_number_options turns down are formatted like the defaults instead of
        // failing, so apply does not see values outside its bounds.
        nf::FormattedNumber result =
            formats_as_default(options) || check_number_options(options)
                ? defaults.formatDouble(number.value, status)
                : apply(nf::NumberFormatter::withLocale(locale), options).formatDouble(number.value, status);
        if (U_FAILURE(status)) return std::nullopt;
        return result;
    }
};

NumberFormat::NumberFormat(const LanguageIdentifier& id) : impl_(std::make_unique<Impl>()) {
    impl_->locale = icu_locale(id);
    impl_->defaults = apply(nf::NumberFormatter::withLocale(impl_->locale), NumberOptions{});
    UErrorCode status = U_ZERO_ERROR;
    impl_->cardinal.reset(icu::PluralRules::forLocale(impl_->locale, UPLURAL_TYPE_CARDINAL, status));
    // ICU calls do nothing when handed a failed status, so without this reset a failure with the
    // cardinal rules would cost the ordinal ones too.
    status = U_ZERO_ERROR;
    impl_->ordinal.reset(icu::PluralRules::forLocale(impl_->locale, UPLURAL_TYPE_ORDINAL, status));
}

// Defaulted here rather than in the class because destroying Impl needs its full definition, given
// above.
NumberFormat::~NumberFormat() = default;
NumberFormat::NumberFormat(NumberFormat&&) noexcept = default;
NumberFormat& NumberFormat::operator=(NumberFormat&&) noexcept = default;

std::string NumberFormat::format(const Number& number) const {
    std::string out;
    if (const auto formatted = impl_->formatted(number)) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::UnicodeString text = formatted->toString(status);
        if (U_SUCCESS(status)) return text.toUTF8String(out);
    }
    return fmt::format("{}", number.value);  // only when the locale data fails us
}

PluralCategory NumberFormat::plural_category(const Number& number) const {
    const icu::PluralRules* rules =
        number.options.type == PluralType::Ordinal ? impl_->ordinal.get() : impl_->cardinal.get();
    // Rules that ICU could not provide leave a null pointer behind; the constructor does not
    // report that.
    if (!rules) return PluralCategory::Other;
    // A whole number has the operands of the integer itself (no visible fraction
    // digits), which the rules read without formatting it first.
    if (const auto integer = plain_integer(number)) return category_of(rules->select(static_cast<double>(*integer)));
    const auto formatted = impl_->formatted(number);
    if (!formatted) return PluralCategory::Other;
    UErrorCode status = U_ZERO_ERROR;
    // Selecting on the formatted number takes its visible digits into account: in English 1 is
    // "one", but 1 written as 1.0 through a minimum of one fraction digit is "other".
    const icu::UnicodeString keyword = rules->select(*formatted, status);
    if (U_FAILURE(status)) return PluralCategory::Other;
    return category_of(keyword);
}

}  // namespace quillon_fluent
