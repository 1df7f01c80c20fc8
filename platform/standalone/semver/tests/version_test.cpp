/*
 * Checks how single versions are read, printed, refused and ordered. Reading is strict where
 * requirements are lenient: surrounding spaces, wildcards and missing places are all errors here.
 * Two kinds of ordering are kept apart: compare_precedence, which ignores build metadata, and the
 * comparison operators, which take it into account. Valid texts come in through the version
 * helper, which reports a failed parse and carries on with a default version.
 */
#include "quillon_semver/version.hpp"

#include "must_parse.hpp"

#include <gtest/gtest.h>

#include <string>

using quillon_semver::BuildMetadata;
using quillon_semver::Prerelease;
using quillon_semver::Version;

namespace {

TEST(Version, ReadsNumbersPreReleaseAndBuild) {
    // Only the first hyphen starts the pre-release; the later one stays inside the identifier
    // "x-y". Identifiers are kept as text, so "007" keeps its zeros.
    const Version v = version("1.20.300-alpha.7.x-y+build.007.Z");
    EXPECT_EQ(v.major, 1u);
    EXPECT_EQ(v.minor, 20u);
    EXPECT_EQ(v.patch, 300u);
    EXPECT_EQ(v.pre.identifiers, (std::vector<std::string>{"alpha", "7", "x-y"}));
    EXPECT_EQ(v.build.identifiers, (std::vector<std::string>{"build", "007", "Z"}));
    // The largest value 64 bits can hold must still be read; the table of refused texts has the
    // number one above it.
    EXPECT_EQ(version("18446744073709551615.0.0").major, 18446744073709551615u);
}

TEST(Version, PrintsAsWritten) {
    // In "10.20.30--" the first hyphen is the marker and the second is the whole identifier.
    for (const char* text : {"0.0.0", "1.2.3", "1.2.3-0", "1.2.3-rc.1", "1.2.3+sha.5114f85",
                             "1.0.0-x.7.z.92+exp.sha.5114f85", "10.20.30--"}) {
        EXPECT_EQ(version(text).to_string(), text);
        EXPECT_EQ(fmt::format("{}", version(text)), text);
    }
}

TEST(Version, RefusesMalformedTextsWithTheirMessages) {
    // The offending character is quoted as a whole UTF-8 character, so the two bytes C3 A9 appear
    // together. A byte that forms no valid character, such as FF or a lone C3, is shown as the
    // replacement character U+FFFD, and control characters are escaped.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"", "empty string, expected a semver version"},
        {"1", "unexpected end of input while parsing major version number"},
        {"1.0", "unexpected end of input while parsing minor version number"},
        {"1.0.", "unexpected end of input while parsing patch version number"},
        {"v1.2.3", "unexpected character 'v' while parsing major version number"},
        {" 1.2.3", "unexpected character ' ' while parsing major version number"},
        {"1.2.3 ", "unexpected character ' ' after patch version number"},
        {"1.x.3", "unexpected character 'x' while parsing minor version number"},
        {"1,2.3", "unexpected character ',' after major version number"},
        {"1.2.3.4", "unexpected character '.' after patch version number"},
        {"1.2.3-beta!", "unexpected character '!' after pre-release identifier"},
        {"1.2.3+b\xC3\xA9ta", "unexpected character '\xC3\xA9' after build metadata"},
        {"1.2.3-a\n", "unexpected character '\\n' after pre-release identifier"},
        {"1.2.3\x01", "unexpected character '\\u{1}' after patch version number"},
        {"1.2.3\xFF", "unexpected character '\xEF\xBF\xBD' after patch version number"},
        {"\xC3", "unexpected character '\xEF\xBF\xBD' while parsing major version number"},
        {"01.2.3", "invalid leading zero in major version number"},
        {"1.00.3", "invalid leading zero in minor version number"},
        {"1.2.03", "invalid leading zero in patch version number"},
        {"1.2.3-01", "invalid leading zero in pre-release identifier"},
        {"1.2.3-", "empty identifier segment in pre-release identifier"},
        {"1.2.3-a..b", "empty identifier segment in pre-release identifier"},
        {"1.2.3-a.", "empty identifier segment in pre-release identifier"},
        {"1.2.3+", "empty identifier segment in build metadata"},
        {"1.2.3-+b", "empty identifier segment in pre-release identifier"},
        {"18446744073709551616.0.0", "value of major version number exceeds the largest unsigned 64-bit value"},
        {"1.99999999999999999999.0", "value of minor version number exceeds the largest unsigned 64-bit value"},
    };
    for (const auto& [text, message] : cases) {
        auto parsed = Version::parse(text);
        // Stops at the first text that is wrongly accepted, before error() is called on a success.
        ASSERT_FALSE(parsed.has_value()) << text;
        EXPECT_EQ(parsed.error().to_string(), message) << text;
    }
}

TEST(Version, BuildIdentifiersMayHaveLeadingZeros) {
    // Printing "001" rather than "1" shows that the identifier is not turned into a number on the
    // way.
    EXPECT_EQ(version("1.0.0+001").build.to_string(), "001");
    EXPECT_EQ(version("1.0.0-0a.00b").pre.to_string(), "0a.00b");  // not digits only
}

TEST(Version, PrecedenceFollowsSemanticVersioning) {
    // The ordering example of Semantic Versioning 2.0.0, plus numbers beyond 64 bits in
    // pre-release identifiers, which still compare as numbers.
    const char* ascending[] = {"1.0.0-alpha",
                               "1.0.0-alpha.1",
                               "1.0.0-alpha.beta",
                               "1.0.0-beta",
                               "1.0.0-beta.2",
                               "1.0.0-beta.11",
                               "1.0.0-beta.99999999999999999999",
                               "1.0.0-rc.1",
                               "1.0.0",
                               "1.0.1",
                               "1.1.0",
                               "2.0.0"};
    // Compares neighbours only, which gives 11 pairs for the 12 versions; a new entry must
    // therefore go at its right place in the order.
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        EXPECT_LT(version(ascending[i]), version(ascending[i + 1])) << ascending[i] << " < " << ascending[i + 1];
        // Tests the other direction with the other function, so operator< and compare_precedence
        // must agree on each pair. It is found through its argument's namespace, as no using line
        // names it.
        EXPECT_TRUE(compare_precedence(version(ascending[i + 1]), version(ascending[i])) > 0);
    }
}

TEST(Version, BuildMetadataIsIgnoredByPrecedenceButNotByEquality) {
    const Version a = version("1.0.0+a");
    const Version b = version("1.0.0+b");
    EXPECT_TRUE(compare_precedence(a, b) == 0);
    EXPECT_NE(a, b);
    // With equal precedence the build metadata breaks the tie, which keeps the ordering consistent
    // with a and b being unequal.
    EXPECT_LT(a, b);
    // Build metadata counts last: "zzz" sorts after "aaa", yet the pre-release still puts the
    // first version below the release.
    EXPECT_LT(version("1.0.0-rc.1+zzz"), version("1.0.0+aaa"));
}

TEST(Version, StandaloneParts) {
    EXPECT_EQ(Prerelease::parse("alpha.1")->identifiers, (std::vector<std::string>{"alpha", "1"}));
    // An empty text is a valid, empty pre-release when parsed by itself, whereas "1.2.3-" is
    // refused because the hyphen promises an identifier.
    EXPECT_TRUE(Prerelease::parse("")->empty());
    // Parsed alone, a part gets a message that doesn't quote the character, unlike the errors from
    // Version::parse.
    EXPECT_EQ(Prerelease::parse("a_b").error().to_string(), "unexpected character in pre-release identifier");
    EXPECT_EQ(BuildMetadata::parse("a b").error().to_string(), "unexpected character in build metadata");
    // The same text is refused as a pre-release and accepted as build metadata, so the two parsers
    // can't share one rule for leading zeros.
    EXPECT_EQ(Prerelease::parse("007").error().to_string(), "invalid leading zero in pre-release identifier");
    EXPECT_EQ(BuildMetadata::parse("007")->to_string(), "007");
}

}  // namespace
