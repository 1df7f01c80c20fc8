/*
 * Checks requirements through their public face: text in, then the printed form, the error message
 * or the verdict on a version out. The tests are mostly tables, and each row's text is streamed
 * into the failure message so that a failing row can be found. Valid texts go through must_parse,
 * which records a failure and carries on with a default value, while texts meant to fail call
 * VersionReq::parse directly. The matching table parses its versions too, so a fault in
 * Version::parse can show up here.
 */
#include "quillon_semver/version_req.hpp"

#include "must_parse.hpp"

#include <gtest/gtest.h>

#include <string>

using quillon_semver::Op;
using quillon_semver::Version;
using quillon_semver::VersionReq;

namespace {

// After a failed parse this yields a default VersionReq, so later checks in the same test still
// run and may fail as a consequence.
VersionReq req(std::string_view text) { return must_parse<VersionReq>(text); }

TEST(VersionReq, ReadsAndPrintsInStandardForm) {
    // The printed form is normalised, not an echo: spaces are evened out, a missing operator
    // becomes "^", "x" and "X" become "*", and build metadata is gone.
    const struct {
        const char* text;
        const char* printed;
    } cases[] = {
        {"1.2", "^1.2"},
        {"1.2.3", "^1.2.3"},
        {"^0.2.3", "^0.2.3"},
        {"=1.2.3", "=1.2.3"},
        {">1", ">1"},
        {">= 1.0, <2.0", ">=1.0, <2.0"},
        {"  <=1.2.3-beta.1 ,  ~1  ", "<=1.2.3-beta.1, ~1"},
        {"~1.2.3-rc.1+build.5", "~1.2.3-rc.1"},
        {"*", "*"},
        {"  x  ", "*"},
        {"X", "*"},
        {"1.*", "1.*"},
        {"1.x", "1.*"},
        {"1.2.x", "1.2.*"},
        {"1.*.*", "1.*"},
        {"^1.*", "^1"},
        {">=1.2.*", ">=1.2"},
        {"> 1.2", ">1.2"},
    };
    for (const auto& [text, printed] : cases) {
        EXPECT_EQ(req(text).to_string(), printed) << text;
        // Goes through the fmt formatter, a separate route from to_string that must give the same
        // text.
        EXPECT_EQ(fmt::format("{}", req(text)), printed) << text;
    }
    // The printed text alone wouldn't prove which operator was stored, so the two defaults for a
    // missing operator are checked directly.
    EXPECT_EQ(req("1.x").comparators.at(0).op, Op::Wildcard);
    EXPECT_EQ(req("1").comparators.at(0).op, Op::Caret);
    EXPECT_TRUE(req("*").comparators.empty());
}

TEST(VersionReq, RefusesMalformedTextsWithTheirMessages) {
    // The place named in a message is part of what is tested: ">= 1 2" stops after the major
    // version, "1.2.3 4" after the patch.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"", "unexpected end of input while parsing major version number"},
        {"   ", "unexpected end of input while parsing major version number"},
        {"*, 1.0", "wildcard req (*) must be the only comparator in the version req"},
        {">=1.0, x", "wildcard req (x) must be the only comparator in the version req"},
        {">=1.0, *, <2", "wildcard req (*) must be the only comparator in the version req"},
        {"*1", "unexpected character after wildcard in version req"},
        {"1.*.3", "unexpected character after wildcard in version req"},
        {"1.2.3 4", "expected comma after patch version number, found '4'"},
        {">= 1 2", "expected comma after major version number, found '2'"},
        {"1.2.3-beta x", "expected comma after pre-release identifier, found 'x'"},
        {"1.2.3+b x", "expected comma after build metadata, found 'x'"},
        {"1.x-beta", "expected comma after minor version number, found '-'"},
        {"1.2-beta", "expected comma after minor version number, found '-'"},
        {"1.2.3;", "expected comma after patch version number, found ';'"},
        {"1.0,", "unexpected end of input while parsing major version number"},
        {"v1", "unexpected character 'v' while parsing major version number"},
        {"^*", "unexpected character '*' while parsing major version number"},
        {">=01", "invalid leading zero in major version number"},
        {"1.2.3-01", "invalid leading zero in pre-release identifier"},
        {"1.2.3-", "empty identifier segment in pre-release identifier"},
        {"1.2.3+a..b", "empty identifier segment in build metadata"},
        {"99999999999999999999", "value of major version number exceeds the largest unsigned 64-bit value"},
        {"1.2.", "unexpected end of input while parsing patch version number"},
    };
    for (const auto& [text, message] : cases) {
        auto parsed = VersionReq::parse(text);
        // ASSERT ends the test at the first text that parses after all, so error() is asked only
        // of a failed result.
        ASSERT_FALSE(parsed.has_value()) << text;
        EXPECT_EQ(parsed.error().to_string(), message) << text;
    }
}

// Builds a list of the wanted length; a count of 3 gives ">=0, >=1, >=2", and 0 gives an empty
// text.
std::string comparators(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += (i ? ", >=" : ">=") + std::to_string(i);
    return text;
}

// The three cases sit on both sides of the limit. A trailing comma after the 32nd comparator must
// report the excess and not the missing number, which fixes the order of the two checks in the
// parser.
TEST(VersionReq, HoldsAtMostThirtyTwoComparators) {
    EXPECT_EQ(req(comparators(32)).comparators.size(), 32u);
    EXPECT_EQ(VersionReq::parse(comparators(33)).error().to_string(), "excessive number of version comparators");
    EXPECT_EQ(VersionReq::parse(comparators(32) + ",").error().to_string(), "excessive number of version comparators");
}

TEST(VersionReq, MatchesVersions) {
    // Each row holds versions separated by single spaces. A refusal can come from either pass of
    // matches: for "^1.2.3-alpha.2", 1.2.3-alpha.1 fails the comparator itself, while 1.2.4-beta
    // satisfies it but is a pre-release of another patch.
    const struct {
        const char* req;
        const char* accepted;
        const char* refused;
    } cases[] = {
        // Caret: compatible updates, with the 0.x and 0.0.x narrowing.
        {"1.2", "1.2.0 1.9.0 1.2.99", "2.0.0 1.1.9 0.2.0 1.3.0-beta"},
        {"^1.2.3", "1.2.3 1.2.4 1.9.0", "1.2.2 2.0.0 1.2.3-beta"},
        {"^0.2.3", "0.2.3 0.2.9", "0.3.0 0.2.2 1.2.3"},
        {"^0.0.3", "0.0.3", "0.0.4 0.0.2 0.1.3"},
        {"^0.2", "0.2.0 0.2.7", "0.3.0 0.1.9"},
        {"^0", "0.0.0 0.9.9", "1.0.0"},
        {"^1.2.3-alpha.2", "1.2.3-alpha.2 1.2.3-beta 1.2.3 1.5.0", "1.2.3-alpha.1 1.2.4-beta"},
        // Tilde: patch-level updates.
        {"~1.2.3", "1.2.3 1.2.9", "1.3.0 1.2.2"},
        {"~1.2", "1.2.0 1.2.9", "1.3.0 1.1.0"},
        {"~1", "1.0.0 1.9.9", "2.0.0 0.9.0"},
        {"~1.2.3-beta", "1.2.3-beta 1.2.3-rc 1.2.3 1.2.4", "1.2.3-alpha 1.2.4-rc"},
        // Exact and wildcard.
        {"=1.2.3", "1.2.3 1.2.3+build", "1.2.4 1.2.3-rc"},
        {"=1.2", "1.2.0 1.2.7", "1.3.0"},
        {"1.*", "1.0.0 1.9.9", "2.0.0 1.0.0-rc"},
        {"1.2.x", "1.2.0 1.2.9", "1.3.0"},
        {"=1.2.3-rc.1", "1.2.3-rc.1", "1.2.3-rc.2 1.2.3"},
        // Greater and less compare only the places written.
        {">1.2", "1.3.0 2.0.0", "1.2.5 1.2.0 1.1.0"},
        {">1.2.3", "1.2.4 1.3.0", "1.2.3 1.2.2"},
        {">=1.2", "1.2.0 1.2.5 1.3.0", "1.1.9"},
        {"<1.2", "1.1.9 0.5.0", "1.2.0 1.2.5"},
        {"<=1.2", "1.2.5 1.1.0", "1.3.0"},
        {"<1.2.3-beta", "1.2.2 1.2.3-alpha", "1.2.3 1.2.3-beta 1.2.2-rc"},
        {">1.2.3-alpha", "1.2.3-alpha.1 1.2.3-beta 1.2.3 1.3.0", "1.2.3-alpha 1.3.0-alpha"},
        // Several comparators must all hold.
        {">=1.0, <2.0", "1.0.0 1.9.9", "2.0.0 0.9.9"},
        {">=1.3.0-alpha", "1.3.0-beta 1.3.0 1.4.0", "1.3.1-beta 1.2.9"},
        {">=1.2.0", "1.2.0 9.0.0", "1.3.0-beta"},
        {"*", "0.0.0 1.2.3 99.0.0", "1.0.0-alpha"},
        // A later comparator may be the one that opts in to the pre-release.
        {">=1.0.0, <1.3.0-rc.1", "1.2.0 1.3.0-beta", "1.3.0-rc.1 1.3.0"},
    };
    // Visits the words of a list from left to right. Two spaces in a row would pass on an empty
    // word, which then fails to parse as a version.
    const auto each_word = [](std::string_view words, auto&& visit) {
        while (!words.empty()) {
            const std::size_t space = words.find(' ');
            // On the last word find gives npos, and substr then takes all that is left.
            visit(words.substr(0, space));
            // Emptying the view after the last word is what ends the loop; npos + 1 would wrap to
            // 0 and repeat that word for ever.
            words = space == std::string_view::npos ? "" : words.substr(space + 1);
        }
    };
    for (const auto& entry : cases) {
        const char* text = entry.req;
        // Parsed once per row, outside the two visitors, which capture it by reference and run
        // before it goes out of scope.
        const VersionReq requirement = req(text);
        each_word(entry.accepted, [&](std::string_view v) {
            EXPECT_TRUE(requirement.matches(version(v))) << text << " should accept " << v;
        });
        each_word(entry.refused, [&](std::string_view v) {
            EXPECT_FALSE(requirement.matches(version(v))) << text << " should refuse " << v;
        });
    }
}

TEST(VersionReq, TildeWithoutPatchAdmitsAnExplicitlyAllowedPreRelease) {
    // ~1.2 places no condition on pre-releases; the pre-release is admitted by the
    // second comparator, which names it.
    EXPECT_TRUE(req("~1.2, =1.2.5-beta").matches(version("1.2.5-beta")));
    // The comparator itself holds for this version, so the refusal shows that a pre-release needs
    // an explicit opt-in even when no comparator objects to it.
    EXPECT_FALSE(req("~1.2").matches(version("1.2.5-beta")));
}

}  // namespace
