/*
 * Formats small Fluent sources through a bundle and checks both the text and the list of resolver
 * errors. Source text is parsed into a resource, the resource is moved into a bundle for one
 * locale, and a message's pattern is then resolved with optional arguments. Resolution still
 * yields text when something fails: the failing placeable shows up in braces and an error is
 * recorded beside it. The later tests register functions, change options, add further resources
 * and watch the process-wide change count. Each test builds its own bundles, so the order in which
 * tests run does not matter to them.
 */
#include "quillon_fluent/bundle.hpp"
#include "quillon_fluent/parser.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace quillon_fluent;

namespace {

// U+2068 (first strong isolate) opens and U+2069 (pop directional isolate) closes a run whose text
// direction must not affect its surroundings. Both are invisible, so expected strings are built
// from these names rather than typed in.
constexpr std::string_view FSI = "\u2068";
constexpr std::string_view PDI = "\u2069";

// "⁨x⁩": text wrapped in the isolation marks.
std::string isolated(std::string_view text) { return std::string(FSI) + std::string(text) + std::string(PDI); }

// Result of one formatting call, owned by value. It stays usable after the bundle that produced it
// is gone, which the tests that format from a temporary rely on.
struct Formatted {
    std::string text;
    // Filled in the order in which resolution meets the failures; empty when the pattern resolved
    // without one.
    std::vector<ResolverError> errors;
};

// Owns one bundle and turns the parse, add, look up and format steps into single calls. Formatting
// is const, so one instance can serve many checks in a test.
class Translations {
public:
    // The locale has to be a well-formed tag because the parse result is unwrapped at once. It is
    // fixed for the life of the bundle; only resources and functions can be added afterwards.
    explicit Translations(const char* locale, std::string_view source, BundleOptions options = {})
        : bundle_(LanguageIdentifier::parse(locale).value(), options) {
        add(source);
    }

    // Can be called again on a filled bundle, in which case entries with the same name are
    // replaced. The parsed resource is moved, so the bundle takes over the syntax tree.
    void add(std::string_view source) {
        ParseResult parsed = parse_resource(source);
        // The operand after << is evaluated only when the check fails, so front() is not called on
        // an empty list.
        EXPECT_TRUE(parsed.errors.empty()) << parsed.errors.front().to_string();
        bundle_.add_resource(std::move(parsed.resource));
    }

    // Formats the message's value, or the named attribute if one is given. Null arguments mean
    // that the caller passes none at all, which differs from an argument list that merely lacks a
    // name.
    Formatted format(std::string_view id, const Arguments* arguments = nullptr, std::string_view attribute = {}) const {
        const ast::Message* message = bundle_.message(id);
        EXPECT_NE(message, nullptr) << id;
        const ast::Pattern* pattern = message->value ? &*message->value : nullptr;
        // The value is the starting choice and a matching attribute overrides it. A name that
        // matches no attribute therefore leaves the value selected.
        for (const ast::Attribute& a : message->attributes)
            if (a.id.name == attribute) pattern = &a.value;
        Formatted out;
        out.text = bundle_.format_pattern(*pattern, arguments, out.errors);
        return out;
    }

    // Lets a test pass a temporary argument list. The temporary lives until the call's full
    // expression ends, and the result holds its own strings, so nothing refers to it later.
    Formatted format(std::string_view id, const Arguments& arguments) const { return format(id, &arguments); }

    // Gives mutable access for steps that have no wrapper here, such as adding functions, and for
    // lookups made directly on the bundle.
    Bundle& bundle() { return bundle_; }

private:
    Bundle bundle_;
};

// Each variant's text equals its key, so the formatted text names the category that was chosen.
// The default is also [other], so "other" can come from a match or from the fallback.
const char* const plural_source =
    "items = { $n ->\n"
    "    [zero] zero\n"
    "    [one] one\n"
    "    [two] two\n"
    "    [few] few\n"
    "    [many] many\n"
    "   *[other] other\n"
    "}\n";

// The numbers sit on the edges of each language's rules. In Russian 21 is "one" because it ends in
// 1 without ending in 11, while 5 is "many" and the fraction 2.5 is "other". French counts 0 and
// 1.5 as "one" because their integer part is 0 or 1.
TEST(Bundle, SelectsVariantsByPluralCategory) {
    const struct {
        const char* locale;
        double n;
        const char* variant;
    } cases[] = {
        {"en", 1, "one"},   {"en", 0, "other"}, {"en", 2, "other"}, {"en", 1.5, "other"}, {"de", 1, "one"},
        {"de", 7, "other"}, {"fr", 0, "one"},   {"fr", 1.5, "one"}, {"fr", 2, "other"},   {"ru", 1, "one"},
        {"ru", 3, "few"},   {"ru", 5, "many"},  {"ru", 21, "one"},  {"ru", 2.5, "other"}, {"ar", 0, "zero"},
        {"ar", 1, "one"},   {"ar", 2, "two"},   {"ar", 4, "few"},   {"ar", 12, "many"},   {"ar", 100, "other"},
    };
    for (const auto& [locale, n, variant] : cases) {
        // The plural rules follow the bundle's locale, so each row needs a bundle of its own.
        const Translations translations(locale, plural_source);
        const Formatted out = translations.format("items", Arguments{{"n", n}});
        EXPECT_EQ(out.text, variant) << locale << " " << n;
        EXPECT_TRUE(out.errors.empty());
    }
}

// English numbers never fall in the category "few", yet the text "few" selects that variant,
// because text is compared with the key's name. No key is named "1", so that text ends at the
// default.
TEST(Bundle, TextSelectorsMatchKeysByName) {
    const Translations translations("en", plural_source);
    EXPECT_EQ(translations.format("items", Arguments{{"n", "few"}}).text, "few");
    EXPECT_EQ(translations.format("items", Arguments{{"n", "1"}}).text, "other");  // text is no number
}

TEST(Bundle, NumericKeysMatchExactValuesInOrder) {
    // Variants are tried from top to bottom and the first match wins. For 1, [one] matches by
    // category before [1] is looked at, and 2.5 equals [2.50] because numeric keys compare by
    // value and not by how many digits are written.
    const Translations translations("en",
                                    "apples = { $n ->\n"
                                    "    [0] no apples\n"
                                    "    [-1] minus one\n"
                                    "    [one] one apple\n"
                                    "    [1] never reached\n"
                                    "    [2.50] two and a half\n"
                                    "   *[other] { $n } apples\n"
                                    "}\n"
                                    "exact = { NUMBER($n, minimumFractionDigits: 1) ->\n"
                                    "    [one] one\n"
                                    "   *[other] other\n"
                                    "}\n"
                                    "literal = { 1 ->\n"
                                    "    [1] literal one\n"
                                    "   *[other] other\n"
                                    "}\n");
    // The counted rows carry isolation marks because their variant has two elements, the placeable
    // and the text " apples". The other variants are text alone and get no marks.
    const struct {
        double n;
        std::string text;
    } cases[] = {
        {0, "no apples"},
        {1, "one apple"},
        {2.5, "two and a half"},
        {-1, "minus one"},
        {3, isolated("3") + " apples"},
        {1000, isolated("1,000") + " apples"},
    };
    for (const auto& [n, text] : cases) EXPECT_EQ(translations.format("apples", Arguments{{"n", n}}).text, text) << n;
    // 1 written with a fraction digit ("1.0") is "other" in English.
    EXPECT_EQ(translations.format("exact", Arguments{{"n", 1}}).text, "other");
    // The selector is a number written in the source, so this works with no arguments at all.
    EXPECT_EQ(translations.format("literal").text, "literal one");
}

TEST(Bundle, TermsTakeParametersAndAttributes) {
    // Without a case argument the selector in -brand has no value and the default [nom] is taken;
    // case: "gen" picks the other variant. The term's attribute is not shown as text but serves as
    // a selector in "pronoun".
    const Translations translations("en",
                                    "-brand = { $case ->\n"
                                    "   *[nom] Quillon\n"
                                    "    [gen] Quillon's\n"
                                    "}\n"
                                    "    .gender = neuter\n"
                                    "about = About { -brand }\n"
                                    "of = Made by { -brand(case: \"gen\") } team\n"
                                    "pronoun = { -brand.gender ->\n"
                                    "    [neuter] it\n"
                                    "   *[other] they\n"
                                    "}\n"
                                    "-uses-variable = { $n }\n"
                                    "private = { -uses-variable }\n");
    EXPECT_EQ(translations.format("about").text, "About " + isolated("Quillon"));
    EXPECT_EQ(translations.format("of").text, "Made by " + isolated("Quillon's") + " team");
    EXPECT_EQ(translations.format("pronoun").text, "it");
    // A term sees only its own arguments: the caller's $n does not reach it, and its
    // absence inside a term is no error.
    const Formatted hidden = translations.format("private", Arguments{{"n", 5}});
    // The placeable is the only element both in the term and in the message that refers to it, so
    // the fallback text appears without isolation marks.
    EXPECT_EQ(hidden.text, "{$n}");
    EXPECT_TRUE(hidden.errors.empty());
}

TEST(Bundle, AttributesAndReferences) {
    // "menu" has an attribute but no value, and "ghost" is defined neither as a message nor as a
    // term. These feed the failure rows below.
    const Translations translations("en",
                                    "login = Log in\n"
                                    "    .title = Sign in to your account\n"
                                    "menu =\n"
                                    "    .title = Menu\n"
                                    "ref = { login.title }\n"
                                    "value = { login }\n"
                                    "missing-attribute = { login.nope }\n"
                                    "no-value = { menu }\n"
                                    "nobody = { ghost } and { -ghost }\n");
    EXPECT_EQ(translations.format("login", nullptr, "title").text, "Sign in to your account");
    EXPECT_EQ(translations.format("ref").text, "Sign in to your account");
    EXPECT_EQ(translations.format("value").text, "Log in");

    // Each kind of failure shows the reference as it was written, in braces. In "nobody" the first
    // failure does not stop the pattern: both references are shown, and both errors are reported
    // in source order.
    const struct {
        const char* id;
        const char* text;
        std::vector<ResolverError> errors;
    } failures[] = {
        {"missing-attribute", "{login.nope}", {{ResolverErrorKind::UnknownAttribute, "login.nope", ""}}},
        {"no-value", "{menu}", {{ResolverErrorKind::MessageWithoutValue, "menu", ""}}},
        {"nobody",
         "\u2068{ghost}\u2069 and \u2068{-ghost}\u2069",
         {{ResolverErrorKind::UnknownMessage, "ghost", ""}, {ResolverErrorKind::UnknownTerm, "-ghost", ""}}},
    };
    for (const auto& [id, text, errors] : failures) {
        const Formatted out = translations.format(id);
        EXPECT_EQ(out.text, text) << id;
        // Compares the complete lists, so an extra or reordered error fails the row as well.
        EXPECT_EQ(out.errors, errors) << id;
    }
}

TEST(Bundle, MissingVariablesAreReportedAndShown) {
    const Translations translations("en",
                                    "hello = Hello, { $name }!\n"
                                    "count = { $n ->\n"
                                    "    [one] one\n"
                                    "   *[other] fallback\n"
                                    "}\n");
    // An argument list that exists but lacks the wanted names has to behave exactly like no list,
    // so the loop below runs the same checks on both.
    const Arguments unrelated{{"other", 1}};
    // The cast gives both elements the same type. A bare nullptr next to a pointer would leave the
    // element type of the braced list impossible to deduce.
    for (const Arguments* arguments : {static_cast<const Arguments*>(nullptr), &unrelated}) {
        const Formatted hello = translations.format("hello", arguments);
        EXPECT_EQ(hello.text, "Hello, " + isolated("{$name}") + "!");
        // Stops the test here if the count is off, since the next line indexes the first element.
        ASSERT_EQ(hello.errors.size(), 1u);
        EXPECT_EQ(hello.errors[0].to_string(), "Resolver error: unknown variable '$name'");
        // A selector without a value falls to the default variant.
        const Formatted count = translations.format("count", arguments);
        EXPECT_EQ(count.text, "fallback");
        // The missing selector is still reported, although the default variant gives a complete
        // text.
        EXPECT_EQ(count.errors.size(), 1u);
    }
    EXPECT_EQ(translations.format("hello", Arguments{{"name", "Ann"}}).text, "Hello, " + isolated("Ann") + "!");
}

TEST(Bundle, ReferenceCyclesEndWithAnError) {
    // Covers a message naming itself, two messages naming each other, a term naming itself and an
    // attribute naming itself. "diamond" is the counterpart that must pass: "leaf" is finished
    // before it is entered the second time.
    const Translations translations("en",
                                    "self = { self }\n"
                                    "ping = ping { pong }\n"
                                    "pong = pong { ping }\n"
                                    "-loop = { -loop }\n"
                                    "term-cycle = { -loop }\n"
                                    "attr = x\n"
                                    "    .a = { attr.a }\n"
                                    "diamond = { leaf } { leaf }\n"
                                    "leaf = Leaf\n");
    // The pattern the caller starts with already counts as being resolved, so the first reference
    // back to it is the cycle and "self" is not expanded a second time.
    const Formatted self = translations.format("self");
    EXPECT_EQ(self.text, "{self}");
    EXPECT_EQ(self.errors, (std::vector<ResolverError>{{ResolverErrorKind::CyclicReference, "self", ""}}));

    // Traced: "ping" writes its text and enters "pong", which writes its text and meets "ping"
    // still open. The inner reference becomes {ping}, and each of the two levels adds its own
    // marks because both patterns have several elements.
    const Formatted ping = translations.format("ping");
    EXPECT_EQ(ping.text, "ping " + isolated("pong " + isolated("{ping}")));
    ASSERT_EQ(ping.errors.size(), 1u);
    EXPECT_EQ(ping.errors[0].to_string(), "Resolver error: cyclic reference to 'ping'");

    // at() throws on an empty list, so a cycle that went unreported fails the test instead of
    // reading past the end.
    EXPECT_EQ(translations.format("term-cycle").errors.at(0).kind, ResolverErrorKind::CyclicReference);
    EXPECT_EQ(translations.format("attr", nullptr, "a").errors.at(0).kind, ResolverErrorKind::CyclicReference);
    // Using one message twice is no cycle.
    const Formatted diamond = translations.format("diamond");
    EXPECT_EQ(diamond.text, isolated("Leaf") + " " + isolated("Leaf"));
    EXPECT_TRUE(diamond.errors.empty());

    // A cycle deep in a long chain of references: d0 → d1 → … → d11 → d10.
    std::string chain;
    // Doubled braces are fmt's escape for a literal brace: i = 0 gives "d0 = { d1 }" and i = 10
    // gives "d10 = { d11 }". The line after the loop closes the cycle.
    for (int i = 0; i < 11; ++i) chain += fmt::format("d{} = {{ d{} }}\n", i, i + 1);
    chain += "d11 = { d10 }\n";
    // The cycle does not include the starting message, so detection has to look at the whole open
    // chain and not only at its first entry. Twelve messages are open when d10 comes up again.
    const Formatted deep = Translations("en", chain).format("d0");
    EXPECT_EQ(deep.text, "{d10}");
    EXPECT_EQ(deep.errors, (std::vector<ResolverError>{{ResolverErrorKind::CyclicReference, "d10", ""}}));
}

TEST(Bundle, PlainPatternsComeBackAsTheStoredText) {
    // Compares the overload that returns a view with the one that returns a string. A pattern that
    // is a single text can be handed out without copying; a pattern with a placeable has to be
    // written into the caller's buffer.
    Translations translations("en",
                              "plain = Main menu\n"
                              "    .tooltip = Opens the menu\n"
                              "lines =\n"
                              "    First line\n"
                              "    second line\n"
                              "literal = { \"quoted\" }\n"
                              "with-variable = Hello, { $name }!\n"
                              "selection = { $n ->\n"
                              "    [one] one\n"
                              "   *[other] many\n"
                              "}\n");
    const Bundle& bundle = translations.bundle();
    const Arguments arguments{{"name", "Ann"}, {"n", 1}};
    const struct {
        const char* id;
        const char* attribute;
        bool stored;  // the pattern is one text, handed back as it is stored
    } cases[] = {
        {"plain", nullptr, true},    {"plain", "tooltip", true},        {"lines", nullptr, true},
        {"literal", nullptr, false}, {"with-variable", nullptr, false}, {"selection", nullptr, false},
    };
    // Shared by the whole loop and filled beforehand, so text that a call failed to clear would
    // show up in the comparison.
    std::string buffer = "left over from an earlier call";
    for (const auto& [id, attribute, stored] : cases) {
        const ast::Message* message = bundle.message(id);
        ASSERT_NE(message, nullptr) << id;
        const ast::Pattern& pattern = attribute ? message->attributes.at(0).value : *message->value;
        std::vector<ResolverError> view_errors;
        // The view points either into the pattern or into the buffer. It is therefore good only
        // while the bundle keeps the pattern and until the buffer is used again.
        const std::string_view view = bundle.format_pattern(pattern, &arguments, view_errors, buffer);
        std::vector<ResolverError> errors;
        EXPECT_EQ(view, bundle.format_pattern(pattern, &arguments, errors)) << id;
        EXPECT_EQ(view_errors, errors) << id;
        EXPECT_TRUE(errors.empty()) << id;
        if (stored) {
            ASSERT_NE(pattern.plain_text(), nullptr) << id;
            // Compares addresses, not characters: equal text in a different place would mean that
            // a copy was made.
            EXPECT_EQ(view.data(), pattern.plain_text()->data()) << id;
        } else {
            EXPECT_EQ(pattern.plain_text(), nullptr) << id;
            // The quoted literal belongs here too. It is constant text, but it is a placeable and
            // so the pattern has no plain text.
            EXPECT_EQ(view.data(), buffer.data()) << id;
        }
    }
}

TEST(Bundle, ExplodingReferencesStopAtThePlaceableLimit) {
    // Each level doubles the text: fully expanded, lol20 would be a million copies.
    std::string source = "lol0 = lol\n";
    // Level i is written as two references to level i - 1, so lol1 holds 2 copies and lol20 would
    // hold 2^20 = 1,048,576. The source itself grows by only one line per level.
    for (int i = 1; i <= 20; ++i) source += fmt::format("lol{} = {{ lol{} }}{{ lol{} }}\n", i, i - 1, i - 1);
    const Translations translations("en", source);
    const Formatted out = translations.format("lol20");
    ASSERT_FALSE(out.errors.empty());
    // The limit is the last error in the list, so nothing is reported after resolution gives up.
    EXPECT_EQ(out.errors.back().to_string(), "Resolver error: too many placeables expanded (more than 100)");
    // A loose bound: the text written before the stop may remain, but it must stay far below the
    // full expansion.
    EXPECT_LT(out.text.size(), 2000u);

    BundleOptions tight;
    // Shows where the limit lies: a third placeable is still allowed with a limit of 3, and the
    // fourth is the first one refused.
    tight.max_placeables = 3;
    const Translations limited("en", "four = { 1 }{ 2 }{ 3 }{ 4 }\nthree = { 1 }{ 2 }{ 3 }\n", tight);
    EXPECT_EQ(limited.format("four").errors.size(), 1u);
    EXPECT_TRUE(limited.format("three").errors.empty());
}

// Marks are added when a pattern has more than one element, even if those are two placeables with
// no text between them, as in "pair". String literals and message references are wrapped like
// variables.
TEST(Bundle, IsolatesPlaceablesOnlyInPatternsOfSeveralElements) {
    const char* source =
        "alone = { $x }\n"
        "mixed = a { $x } b\n"
        "pair = { $x }{ $y }\n"
        "literal = Read { \"this\" } and { msg }\n"
        "msg = Msg\n"
        "select = { $x ->\n"
        "   *[other] { $y } left\n"
        "}\n";
    const Arguments arguments{{"x", "X"}, {"y", "Y"}};
    const Translations isolating("en", source);
    EXPECT_EQ(isolating.format("alone", arguments).text, "X");
    EXPECT_EQ(isolating.format("mixed", arguments).text, "a " + isolated("X") + " b");
    EXPECT_EQ(isolating.format("pair", arguments).text, isolated("X") + isolated("Y"));
    EXPECT_EQ(isolating.format("literal", arguments).text, "Read " + isolated("this") + " and " + isolated("Msg"));
    // Each pattern is judged by itself. The outer one is a lone selection and gets no marks, while
    // the chosen variant has a placeable and text, so only Y is wrapped.
    EXPECT_EQ(isolating.format("select", arguments).text, isolated("Y") + " left");

    // With isolation off, the same source gives the bare text, in the variant's pattern as well as
    // in the outer one.
    BundleOptions plain;
    plain.use_isolating = false;
    const Translations not_isolating("en", source, plain);
    EXPECT_EQ(not_isolating.format("mixed", arguments).text, "a X b");
    EXPECT_EQ(not_isolating.format("select", arguments).text, "Y left");
}

TEST(Bundle, LaterResourcesReplaceEntries) {
    Translations translations("en", "title = Old\n-brand = Old brand\nuses = { -brand }\n");
    // "uses" is not in this second resource, yet it shows the new brand: references are looked up
    // when formatting, not bound when a resource is added.
    translations.add("title = New\n-brand = New brand\n");
    EXPECT_EQ(translations.format("title").text, "New");
    EXPECT_EQ(translations.format("uses").text, "New brand");
    EXPECT_TRUE(translations.bundle().has_message("uses"));
    EXPECT_FALSE(translations.bundle().has_message("brand"));  // terms are not messages
    // Terms are looked up without the leading dash, in a namespace apart from messages.
    EXPECT_NE(translations.bundle().term("brand"), nullptr);
}

// A number literal keeps the digits it was written with, so 1.50 does not shrink to 1.5. The
// ordinal selector uses the locale's ordinal rules: 22 is "two" in English, hence "nd", while
// German puts it in "other".
TEST(Bundle, FormatsNumbersForTheLocale) {
    const char* source =
        "price = { NUMBER($v, minimumFractionDigits: 2) }\n"
        "plain = { $v }\n"
        "literal = { 1.50 }\n"
        "ordinal = { NUMBER($v, type: \"ordinal\") ->\n"
        "    [one] st\n"
        "    [two] nd\n"
        "    [few] rd\n"
        "   *[other] th\n"
        "}\n";
    const Translations en("en", source);
    const Translations de("de", source);
    EXPECT_EQ(en.format("price", Arguments{{"v", 1234.5}}).text, "1,234.50");
    EXPECT_EQ(de.format("price", Arguments{{"v", 1234.5}}).text, "1.234,50");
    EXPECT_EQ(de.format("plain", Arguments{{"v", 0.5}}).text, "0,5");
    EXPECT_EQ(en.format("literal").text, "1.50");
    EXPECT_EQ(en.format("ordinal", Arguments{{"v", 22}}).text, "nd");
    EXPECT_EQ(de.format("ordinal", Arguments{{"v", 22}}).text, "th");
}

// A translation may change digits, grouping and how a currency is displayed, but not the style or
// the currency itself. Those come from the argument, and an attempt to set them is ignored without
// an error.
TEST(Bundle, TranslationsSetOnlyHowANumberIsWrittenNotWhatItIs) {
    const Translations en("en",
                          "money = { NUMBER($n, style: \"currency\", currency: \"EUR\") }\n"
                          "share = { NUMBER($n, style: \"percent\") }\n"
                          "digits = { NUMBER($n, minimumFractionDigits: 2, useGrouping: \"false\") }\n"
                          "significant = { NUMBER($n, maximumSignificantDigits: 2, minimumIntegerDigits: 5) }\n"
                          "code = { NUMBER($n, currencyDisplay: \"code\") }\n");
    Number euros{1234.5, {}};
    euros.options.style = NumberStyle::Currency;
    euros.options.currency = "EUR";
    Number quarter{0.25, {}};
    quarter.options.style = NumberStyle::Percent;
    // In "significant", 1234.5 is rounded to two significant digits, 1200, then padded to five
    // integer digits, 01200, and grouped as 01,200. In "digits", the euro amount keeps its symbol
    // and loses only the separator.
    const struct {
        const char* id;
        Value n;
        const char* text;
    } cases[] = {
        // A count stays a count whatever the translation asks.
        {"money", 1234.5, "1,234.5"},
        {"share", 1234.5, "1,234.5"},
        // The program decides the style and currency; the translation keeps them.
        {"money", euros, "\u20ac1,234.50"},
        {"share", quarter, "25%"},
        {"code", euros, "EUR\u00a01,234.50"},
        {"digits", euros, "\u20ac1234.50"},
        // The options meant for translators apply.
        {"digits", 1234.5, "1234.50"},
        {"significant", 1234.5, "01,200"},
    };
    for (const auto& [id, n, text] : cases) {
        const Arguments arguments{{"n", n}};
        const Formatted out = en.format(id, &arguments);
        EXPECT_EQ(out.text, text) << id;
        EXPECT_TRUE(out.errors.empty()) << id;
    }
}

// "min2" groups only when at least two digits stand before the first separator, so 1234 stays
// whole and 12345 is split. Spanish does the same under "auto" and by default, which is why
// "always" changes its result for 1234.
TEST(Bundle, UseGroupingTakesEveryValueOfTheStandard) {
    const char* source =
        "always = { NUMBER($n, useGrouping: \"always\") }\n"
        "auto = { NUMBER($n, useGrouping: \"auto\") }\n"
        "min2 = { NUMBER($n, useGrouping: \"min2\") }\n"
        "true = { NUMBER($n, useGrouping: \"true\") }\n"
        "false = { NUMBER($n, useGrouping: \"false\") }\n"
        "default = { NUMBER($n) }\n";
    const Translations en("en", source);
    const Translations es("es", source);  // Spanish groups four digits only when asked to
    const struct {
        // A reference, so the rows share the two bundles above instead of copying them; those must
        // outlive the table.
        const Translations& translations;
        const char* id;
        double n;
        const char* text;
    } cases[] = {
        {en, "always", 1234, "1,234"},     {en, "auto", 1234, "1,234"},   {en, "true", 1234, "1,234"},
        {en, "default", 1234, "1,234"},    {en, "min2", 1234, "1234"},    {en, "min2", 12345, "12,345"},
        {en, "false", 1234567, "1234567"}, {es, "auto", 1234, "1234"},    {es, "default", 1234, "1234"},
        {es, "always", 1234, "1.234"},     {es, "min2", 1234, "1234"},    {es, "min2", 12345, "12.345"},
        {es, "auto", 12345, "12.345"},     {es, "false", 12345, "12345"}, {en, "always", 999, "999"},
    };
    for (const auto& c : cases) {
        const Arguments arguments{{"n", c.n}};
        const Formatted out = c.translations.format(c.id, &arguments);
        EXPECT_EQ(out.text, c.text) << c.id << " " << c.n;
        EXPECT_TRUE(out.errors.empty()) << c.id;
    }
}

TEST(Bundle, FunctionsAndTheirFailures) {
    Translations translations("en",
                              "shout = { UPPER($name) }\n"
                              "unknown = { NOPE(1) }\n"
                              "text-number = { NUMBER(\"12\") }\n"
                              "bad-option = { NUMBER(1, useGrouping: \"maybe\") }\n"
                              "bad-digits = { NUMBER(1, minimumFractionDigits: 1.5) }\n"
                              "missing = { NUMBER($gone) }\n");
    // The function is added after "shout" was parsed and still takes effect, because names are
    // resolved when the message is formatted.
    translations.bundle().add_function(
        "UPPER", [](const std::vector<Value>& positional, const Arguments&) -> quillon::Expected<Value, std::string> {
            // A call without positional arguments and a first argument that is not text both end
            // in a null pointer, so one check covers them.
            const std::string* text = positional.empty() ? nullptr : positional[0].string();
            if (!text) return quillon::unexpected(std::string("expects text"));
            std::string upper = *text;
            // toupper is defined only for unsigned char values and EOF, so a char that may be
            // negative is converted first.
            for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            return Value(upper);
        });
    EXPECT_EQ(translations.format("shout", Arguments{{"name", "ann"}}).text, "ANN");
    const Formatted refused = translations.format("shout", Arguments{{"name", 5}});
    // The fallback names the function with empty parentheses and leaves out the arguments it was
    // called with. The text returned by the function becomes the end of the error message.
    EXPECT_EQ(refused.text, "{UPPER()}");
    EXPECT_EQ(refused.errors.at(0).to_string(), "Resolver error: function 'UPPER' failed: expects text");

    // One placeable gives one error even when the cause lies in an argument: for "missing" the
    // absent variable is shown and reported, and no failure of NUMBER is added.
    const struct {
        const char* id;
        const char* text;
        const char* error;
    } failures[] = {
        {"unknown", "{NOPE()}", "Resolver error: unknown function 'NOPE'"},
        {"text-number", "{NUMBER()}", "Resolver error: function 'NUMBER' failed: expects a number, not text"},
        {"bad-option", "{NUMBER()}",
         "Resolver error: function 'NUMBER' failed: useGrouping must be one of \"true\", \"false\", \"always\", "
         "\"auto\", \"min2\""},
        {"bad-digits", "{NUMBER()}",
         "Resolver error: function 'NUMBER' failed: minimumFractionDigits must be a whole number"},
        {"missing", "{$gone}", "Resolver error: unknown variable '$gone'"},
    };
    for (const auto& [id, text, error] : failures) {
        const Formatted out = translations.format(id);
        EXPECT_EQ(out.text, text) << id;
        ASSERT_EQ(out.errors.size(), 1u) << id;
        EXPECT_EQ(out.errors[0].to_string(), error) << id;
    }
}

// Every change that can alter what some bundle formats moves the count on; formatting and
// lookups leave it.
TEST(Bundle, ChangesCountWhatCanAlterFormatting) {
    // Reports only whether the count moved, not by how much, since one step may make several
    // changes, such as building a temporary and then assigning it. The count is static and shared
    // by all bundles.
    const auto changed = [](auto&& step) {
        const std::uint64_t before = Bundle::changes();
        step();
        return Bundle::changes() != before;
    };
    // Optional so that construction and destruction can each happen inside a measured step.
    std::optional<Bundle> bundle;
    EXPECT_TRUE(changed([&] { bundle.emplace(LanguageIdentifier::parse("en").value()); }));
    EXPECT_TRUE(changed([&] { bundle->add_resource(parse_resource("a = A\n").resource); }));
    EXPECT_TRUE(changed([&] { bundle->add_function("F", number_function); }));
    std::vector<ResolverError> errors;
    // Formatting takes no arguments here, and its result is dropped on purpose; only the count
    // matters.
    EXPECT_FALSE(changed([&] { (void)bundle->format_pattern(*bundle->message("a")->value, nullptr, errors); }));
    EXPECT_TRUE(changed([&] { *bundle = Bundle(LanguageIdentifier::parse("de").value()); }));
    // Destroying a bundle counts as a change too, so something remembered from it can be
    // recognised as stale.
    EXPECT_TRUE(changed([&] { bundle.reset(); }));
}

}  // namespace
