/*
 * Parses language tags and checks the normalised form of the accepted ones and the error text of
 * the refused ones. Accepted tags are written out, parsed again and compared, so the canonical
 * form has to be stable. Refused tags fall into two groups: a bad first subtag, and a bad or
 * misplaced later one.
 */
#include "quillon_fluent/language.hpp"

#include <gtest/gtest.h>

using quillon_fluent::LanguageErrorKind;
using quillon_fluent::LanguageIdentifier;

namespace {

TEST(LanguageIdentifier, ReadsTagsInAnyCaseAndWritesThemCanonically) {
    // Either separator is read and a hyphen is written. Variants come out sorted and without
    // repeats, so "sl-rozaj-biske" becomes "sl-biske-rozaj".
    const struct {
        const char* tag;
        const char* canonical;
    } cases[] = {
        {"en", "en"},
        {"EN", "en"},
        {"EN_us", "en-US"},
        {"pt_br", "pt-BR"},
        {"sr_latn_rs", "sr-Latn-RS"},
        {"ZH-HANT-tw", "zh-Hant-TW"},
        {"zh-hant", "zh-Hant"},
        {"es-419", "es-419"},
        {"fil", "fil"},
        {"abcde", "abcde"},
        {"und", "und"},
        {"UND-us", "und-US"},
        {"de-DE-1996", "de-DE-1996"},
        {"ca-ES-VALENCIA", "ca-ES-valencia"},
        {"sl-rozaj-biske", "sl-biske-rozaj"},
        {"en-fonipa-fonipa", "en-fonipa"},
        {"en-Latn-US-posix", "en-Latn-US-posix"},
    };
    for (const auto& [tag, canonical] : cases) {
        const auto id = LanguageIdentifier::parse(tag);
        ASSERT_TRUE(id.has_value()) << tag;
        EXPECT_EQ(id->to_string(), canonical) << tag;
        EXPECT_EQ(fmt::format("{}", *id), canonical);
        EXPECT_EQ(LanguageIdentifier::parse(canonical).value(), *id) << "canonical form reads back";
    }
    const auto id = LanguageIdentifier::parse("SR_latn_rs").value();
    EXPECT_EQ(id.language(), "sr");
    EXPECT_EQ(id.script(), "Latn");
    EXPECT_EQ(id.region(), "RS");
    // "und" is stored as an empty language, although it is written out as "und".
    EXPECT_TRUE(LanguageIdentifier::parse("und")->language().empty());
}

TEST(LanguageIdentifier, RefusesMalformedTagsWithTheirMessages) {
    const std::string invalid_language = "Parser error: The given language subtag is invalid";
    const std::string invalid_subtag = "Parser error: Invalid subtag";
    const struct {
        const char* tag;
        // Refers to the two strings above, which outlive the table.
        const std::string& message;
    } cases[] = {
        {"", invalid_language},           {"e", invalid_language},
        {"abcd", invalid_language},       {"english12", invalid_language},
        {"en1", invalid_language},        {"-en", invalid_language},
        {"12", invalid_language},         {"\xC3\xA9n", invalid_language},
        {"en-", invalid_subtag},          {"en--US", invalid_subtag},
        {"en-US-Latn", invalid_subtag},   {"en-Latn-Cyrl", invalid_subtag},
        {"en-US-GB", invalid_subtag},     {"en-u-ca-gregory", invalid_subtag},
        {"en-x-private", invalid_subtag}, {"en-123456789", invalid_subtag},
        {"en US", invalid_language},
    };
    for (const auto& [tag, message] : cases) {
        const auto id = LanguageIdentifier::parse(tag);
        ASSERT_FALSE(id.has_value()) << tag;
        EXPECT_EQ(id.error().to_string(), message) << tag;
    }
    // Built directly, since the tags above do not lead to this kind.
    EXPECT_EQ(quillon_fluent::LanguageIdentifierError{LanguageErrorKind::Unknown}.to_string(), "Unknown error");
}

}  // namespace
