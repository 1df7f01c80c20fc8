/*
 * Formats numbers for several locales and picks their plural categories, both through one
 * formatter object built per locale. Style, digits and grouping travel with each number as
 * options, so the same formatter serves different ones. A further test compares the short path for
 * whole numbers with the general path, and the last one calls the option check on its own, without
 * a formatter.
 */
#include "quillon_fluent/number.hpp"

#include <gtest/gtest.h>

using namespace quillon_fluent;

namespace {

// The tag must be well formed, because the parse result is unwrapped without a check.
NumberFormat format_for(const char* tag) { return NumberFormat(LanguageIdentifier::parse(tag).value()); }

// Pairs a value with options; leaving them out gives the defaults.
Number with(double value, NumberOptions options = {}) { return Number{value, std::move(options)}; }

TEST(NumberFormat, WritesNumbersTheWayTheLocaleDoes) {
    // Each option set changes one aspect, apart from the currency style, which also needs its
    // code. A wrong result then points at a single setting.
    NumberOptions two_fraction;
    two_fraction.minimum_fraction_digits = 2;
    NumberOptions no_fraction;
    no_fraction.maximum_fraction_digits = 0;
    NumberOptions three_integer;
    three_integer.minimum_integer_digits = 3;
    NumberOptions two_significant;
    two_significant.maximum_significant_digits = 2;
    NumberOptions ungrouped;
    ungrouped.grouping = Grouping::Off;
    NumberOptions percent;
    percent.style = NumberStyle::Percent;
    NumberOptions euro;
    euro.style = NumberStyle::Currency;
    euro.currency = "EUR";

    // Percent multiplies before rounding: 0.256 becomes 25.6 and is written as 26%. By default
    // 0.0005 is a tie at the third fraction digit and goes up to 0.001. The French and Russian
    // separators are non-breaking spaces, written as escapes because they look like ordinary ones.
    const struct {
        const char* locale;
        Number number;
        const char* text;
    } cases[] = {
        {"en", with(1234.5), "1,234.5"},
        {"de", with(1234.5), "1.234,5"},
        {"fr", with(1234.5), "1\u202f234,5"},
        {"ru", with(1234.5), "1\u00a0234,5"},
        {"en", with(-42), "-42"},
        {"en", with(0.12345), "0.123"},  // at most three fraction digits by default
        {"en", with(1, two_fraction), "1.00"},
        {"de", with(1.5, two_fraction), "1,50"},
        {"en", with(2.5, no_fraction), "3"},  // ties round away from zero
        {"en", with(-2.5, no_fraction), "-3"},
        {"en", with(0.0005, {}), "0.001"},
        {"en", with(7, three_integer), "007"},
        {"en", with(1234, two_significant), "1,200"},
        {"en", with(1234567, ungrouped), "1234567"},
        {"en", with(0.256, percent), "26%"},
        {"de", with(0.256, percent), "26\u00a0%"},
        {"en", with(1234.5, euro), "\u20ac1,234.50"},
        {"de", with(1234.5, euro), "1.234,50\u00a0\u20ac"},
        {"und", with(1234.5), "1,234.5"},
    };
    for (const auto& [locale, number, text] : cases)
        EXPECT_EQ(format_for(locale).format(number), text) << locale << " " << number.value;
}

TEST(NumberFormat, WholeNumbersFormatAndSelectAsOnTheGeneralPath) {
    // Whole numbers with the default options take a shorter path; an explicit minimum of
    // one integer digit writes them the same way through the general one.
    NumberOptions general;
    // One integer digit is written anyway, so this setting does not alter the result; it only
    // makes the options differ from the defaults.
    general.minimum_integer_digits = 1;
    NumberOptions general_ordinal = general;
    general_ordinal.type = PluralType::Ordinal;
    NumberOptions ordinal;
    ordinal.type = PluralType::Ordinal;
    // Covers zero, negatives, numbers on both sides of the grouping steps, and the endings on
    // which plural rules turn, such as 11, 21 and 111. 1e14 + 1 is still exact in a double, so its
    // last digit must survive.
    const double numbers[] = {0,   1,  2,   3,   4,     5,         7,         11,      12,
                              21,  22, 101, 111, 1000,  1234,      10000,     12345,   100000,
                              1e6, -1, -2,  -21, -1234, 123456789, -98765432, 1e14 + 1};
    // The locales differ in separators, grouping and plural rules, so a shortcut that suits only
    // English would show up here.
    for (const char* locale : {"en", "de", "fr", "ru", "pl", "ar", "es", "hi", "cy", "und"}) {
        const NumberFormat numbers_of = format_for(locale);
        for (const double n : numbers) {
            EXPECT_EQ(numbers_of.format(with(n)), numbers_of.format(with(n, general))) << locale << " " << n;
            EXPECT_EQ(numbers_of.plural_category(with(n)), numbers_of.plural_category(with(n, general)))
                << locale << " " << n;
            EXPECT_EQ(numbers_of.plural_category(with(n, ordinal)),
                      numbers_of.plural_category(with(n, general_ordinal)))
                << locale << " " << n;
        }
    }
    // Negative zero is held to whatever the general path writes, with no fixed text expected here.
    EXPECT_EQ(format_for("en").format(with(-0.0)), format_for("en").format(with(-0.0, general)));
}

TEST(NumberFormat, InvalidOptionsFallBackToTheDefaults) {
    // A minimum of 5 above a maximum of 1 cannot be met. The formatter drops such options instead
    // of failing, and 1.25 comes out as it would by default.
    NumberOptions broken;
    broken.minimum_fraction_digits = 5;
    broken.maximum_fraction_digits = 1;
    EXPECT_EQ(format_for("en").format(with(1.25, broken)), "1.25");
}

TEST(NumberFormat, SelectsPluralCategories) {
    using C = PluralCategory;
    // The category follows the written form: 1 with one fraction digit is "1.0", which English
    // treats as "other".
    NumberOptions one_fraction;
    one_fraction.minimum_fraction_digits = 1;
    NumberOptions ordinal;
    ordinal.type = PluralType::Ordinal;
    // Arabic looks at the last two digits, so 103 is "few" like 3, while 100 is "other". English
    // ordinals exclude the teens: 22 is "two" but 12 is "other". The root locale "und" makes no
    // distinction and gives "other" even for 1.
    const struct {
        const char* locale;
        Number number;
        PluralCategory category;
    } cases[] = {
        {"en", with(1), C::One},
        {"en", with(0), C::Other},
        {"en", with(2), C::Other},
        {"en", with(1.5), C::Other},
        {"en", with(1, one_fraction), C::Other},
        {"de", with(1), C::One},
        {"de", with(5), C::Other},
        {"fr", with(0), C::One},
        {"fr", with(1.5), C::One},
        {"fr", with(2), C::Other},
        {"fr", with(1000000), C::Many},
        {"ru", with(1), C::One},
        {"ru", with(21), C::One},
        {"ru", with(2), C::Few},
        {"ru", with(24), C::Few},
        {"ru", with(5), C::Many},
        {"ru", with(11), C::Many},
        {"ru", with(0), C::Many},
        {"ru", with(1.5), C::Other},
        {"ar", with(0), C::Zero},
        {"ar", with(1), C::One},
        {"ar", with(2), C::Two},
        {"ar", with(3), C::Few},
        {"ar", with(10), C::Few},
        {"ar", with(11), C::Many},
        {"ar", with(99), C::Many},
        {"ar", with(100), C::Other},
        {"ar", with(103), C::Few},
        {"en", with(1, ordinal), C::One},
        {"en", with(2, ordinal), C::Two},
        {"en", with(3, ordinal), C::Few},
        {"en", with(4, ordinal), C::Other},
        {"en", with(11, ordinal), C::Other},
        {"en", with(12, ordinal), C::Other},
        {"en", with(22, ordinal), C::Two},
        {"en", with(103, ordinal), C::Few},
        {"und", with(1), C::Other},
    };
    // Compares the names of the categories, so that a failure prints words instead of enum values.
    for (const auto& [locale, number, category] : cases)
        EXPECT_EQ(plural_category_name(format_for(locale).plural_category(number)), plural_category_name(category))
            << locale << " " << number.value;
}

TEST(NumberFormat, ChecksOptions) {
    // Starts from default options, lets the caller change them and returns the complaint. An empty
    // string stands for no complaint, so both outcomes compare as text.
    const auto problem = [](auto set) {
        NumberOptions options;
        set(options);
        return check_number_options(options).value_or("");
    };
    EXPECT_EQ(problem([](NumberOptions&) {}), "");
    EXPECT_EQ(problem([](NumberOptions& o) { o.minimum_integer_digits = 0; }),
              "minimumIntegerDigits must be from 1 to 21");
    // One step outside the allowed range: 101 is refused where 100 is the highest accepted value,
    // just as 0 is refused for integer and significant digits.
    EXPECT_EQ(problem([](NumberOptions& o) { o.maximum_fraction_digits = 101; }),
              "fraction digits must be from 0 to 100");
    EXPECT_EQ(problem([](NumberOptions& o) { o.minimum_significant_digits = 0; }),
              "significant digits must be from 1 to 21");
    // Both values are within range by themselves; only their order is refused.
    EXPECT_EQ(problem([](NumberOptions& o) {
                  o.minimum_fraction_digits = 3;
                  o.maximum_fraction_digits = 2;
              }),
              "maximumFractionDigits is below minimumFractionDigits");
    EXPECT_EQ(problem([](NumberOptions& o) {
                  o.minimum_significant_digits = 3;
                  o.maximum_significant_digits = 2;
              }),
              "maximumSignificantDigits is below minimumSignificantDigits");
    // The style is set and the currency left at its default, which is not a usable code.
    EXPECT_EQ(problem([](NumberOptions& o) { o.style = NumberStyle::Currency; }),
              "the currency style needs a three-letter currency code");
}

}  // namespace
