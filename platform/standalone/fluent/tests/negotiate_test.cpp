/*
 * Checks how a locale is widened into fallback candidates, how missing subtags are filled in, and
 * how requested languages are matched with available ones. The locale chain works on tag text and
 * panics on a tag that does not parse, while negotiation takes identifiers that are already
 * parsed. The helpers convert between the two forms so that expectations can be written as plain
 * strings.
 */
#include "quillon_fluent/negotiate.hpp"

#include "quillon_base/panic.hpp"

#include <gtest/gtest.h>

using namespace quillon_fluent;

namespace {

// The tags must be well formed, as each parse result is unwrapped directly. Order is kept, since
// negotiation depends on it.
std::vector<LanguageIdentifier> ids(std::initializer_list<const char*> tags) {
    std::vector<LanguageIdentifier> out;
    for (const char* tag : tags) out.push_back(LanguageIdentifier::parse(tag).value());
    return out;
}

std::vector<std::string> texts(const std::vector<LanguageIdentifier>& list) {
    std::vector<std::string> out;
    for (const auto& id : list) out.push_back(id.to_string());
    return out;
}

// sr-Latn-RS first loses its script, then its region, and only then is the fallback expanded. A
// candidate already in the chain is not repeated: after en-GB and en, the fallback en-US adds only
// itself.
TEST(LocaleChain, TriesEachTagThenItsRegionAndLanguage) {
    using Chain = std::vector<std::string>;
    EXPECT_EQ(build_locale_chain("de-AT", "en"), (Chain{"de-AT", "de", "en"}));
    EXPECT_EQ(build_locale_chain("sr-Latn-RS", "en-US"), (Chain{"sr-Latn-RS", "sr-RS", "sr", "en-US", "en"}));
    EXPECT_EQ(build_locale_chain("zh-Hant", "en"), (Chain{"zh-Hant", "zh", "en"}));
    EXPECT_EQ(build_locale_chain("en", "en"), (Chain{"en"}));
    EXPECT_EQ(build_locale_chain("pt-BR", "pt"), (Chain{"pt-BR", "pt"}));
    EXPECT_EQ(build_locale_chain("en-GB", "en-US"), (Chain{"en-GB", "en", "en-US"}));
    EXPECT_EQ(build_locale_chain("und-US", "en"), (Chain{"und-US", "und", "en"}));
}

TEST(LocaleChain, KeepsTheTagAsPassed) {
    // The first candidate is the tag's own text, so a tag passed in another case stays
    // as it is while the shorter candidates are canonical.
    EXPECT_EQ(build_locale_chain("EN_us", "en"), (std::vector<std::string>{"EN_us", "en-US", "en"}));
}

TEST(LocaleChain, UnparsedTagIsABrokenInvariant) {
    try {
        (void)build_locale_chain("not a tag", "en");
        FAIL() << "expected a panic";
    } catch (const quillon::Panic& panic) {
        EXPECT_STREQ(panic.what(), "validated locale");
    }
    // The fallback is held to the same rule as the first tag.
    EXPECT_THROW((void)build_locale_chain("en", ""), quillon::Panic);
}

TEST(LikelySubtags, FillsScriptAndRegion) {
    EXPECT_EQ(add_likely_subtags(LanguageIdentifier::parse("en").value()).to_string(), "en-Latn-US");
    EXPECT_EQ(add_likely_subtags(LanguageIdentifier::parse("zh-TW").value()).to_string(), "zh-Hant-TW");
    EXPECT_EQ(add_likely_subtags(LanguageIdentifier::parse("sr").value()).to_string(), "sr-Cyrl-RS");
    // Variants are carried over unchanged.
    EXPECT_EQ(add_likely_subtags(LanguageIdentifier::parse("de-1996").value()).to_string(), "de-Latn-DE-1996");
}

// Filtering lists several matches per request, Matching one per request, and Lookup a single
// result overall. The fallback ends the first two lists unless it was already chosen. zh-TW
// reaches zh-Hant through its likely script.
TEST(Negotiation, OrdersMatchesFromClosestToLoosest) {
    const auto available = ids({"de", "en-GB", "en-US", "en", "fr-CA", "zh-Hans", "zh-Hant"});
    const struct {
        std::vector<LanguageIdentifier> requested;
        NegotiationStrategy strategy;
        std::vector<std::string> chosen;
    } cases[] = {
        {ids({"en-US"}), NegotiationStrategy::Filtering, {"en-US", "en", "en-GB", "de"}},
        {ids({"en"}), NegotiationStrategy::Filtering, {"en", "en-US", "en-GB", "de"}},
        {ids({"fr-FR", "de-AT"}), NegotiationStrategy::Filtering, {"fr-CA", "de"}},
        {ids({"zh-TW"}), NegotiationStrategy::Filtering, {"zh-Hant", "de"}},
        {ids({"zh-CN"}), NegotiationStrategy::Filtering, {"zh-Hans", "de"}},
        {ids({"en-US", "de"}), NegotiationStrategy::Matching, {"en-US", "de"}},
        {ids({"ja", "en-AU", "de"}), NegotiationStrategy::Lookup, {"en"}},
        {ids({"ja", "en-AU"}), NegotiationStrategy::Matching, {"en", "de"}},
        {ids({"en-AU"}), NegotiationStrategy::Filtering, {"en", "en-GB", "en-US", "de"}},
        {ids({"ja"}), NegotiationStrategy::Lookup, {"de"}},
        {ids({"ja"}), NegotiationStrategy::Filtering, {"de"}},
    };
    const auto fallback = LanguageIdentifier::parse("de").value();
    for (const auto& [requested, strategy, chosen] : cases)
        EXPECT_EQ(texts(negotiate_languages(requested, available, fallback, strategy)), chosen)
            << texts(requested).front();
    // Without a fallback, a request that matches nothing gives an empty list.
    EXPECT_TRUE(negotiate_languages(ids({"ja"}), available, std::nullopt).empty());
}

}  // namespace
