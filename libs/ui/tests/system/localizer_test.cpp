/*
 * Checks how interface keys become text, with translations and without. Small Fluent sources are
 * parsed into a resource, a localizer is built on that resource, and its answers are compared for
 * plain lookups, for formatting with arguments and after a locale switch. The localizer reads the
 * resource it was given rather than a snapshot, so a switch made on the resource shows in the next
 * lookup and in the revision. The fallback needs no resource and answers with the key itself.
 */
#include "quillon_ui/system/localizer.hpp"

#include <quillon_fluent/parser.hpp>

#include <gtest/gtest.h>

#include <array>

namespace quillon_ui::system {
namespace {

/// A translation resource with one "en" bundle per namespace, parsed from `ftl`.
quillon_localization::Localization translations(std::string_view space, std::string_view ftl) {
    quillon_localization::Localization l10n("en", "en");
    auto parsed = quillon_fluent::parse_resource(ftl);
    // A mistake in the test's own Fluent source fails here instead of showing up later as a
    // missing key.
    EXPECT_TRUE(parsed.errors.empty());
    l10n.bundle("en", space).add_resource(std::move(parsed.resource));
    l10n.loaded_locales.insert("en");
    return l10n;
}

// Keys under "ui.date." move to the "core" namespace and their dots become dashes. The dot after
// "date" is part of the prefix, so "ui.dates" stays as it is.
TEST(UiKeyMapping, DateKeysMapOntoTheCoreModAndOthersStay) {
    struct Case {
        std::string_view key, mapped;
    };
    for (const Case& c : std::array<Case, 5>{{
             {"ui.date.month.3", "core:ui-date-month-3"},
             {"ui.date.weekday.1.short", "core:ui-date-weekday-1-short"},
             {"game:title", "game:title"},
             {"menu.title", "menu.title"},
             {"ui.dates", "ui.dates"},
         }}) {
        EXPECT_EQ(map_ui_key(c.key), c.mapped) << c.key;
    }
}

// A key without a namespace comes back with a question mark in front, a well-formed key without a
// translation comes back in brackets.
TEST(TranslationLocalizer, LooksUpMappedKeysAndMarksMalformedOnes) {
    auto l10n = translations("core", "ui-date-month-3 = March\nui-date-weekday-1-short = Mo\n");
    TranslationLocalizer localizer{l10n};
    EXPECT_EQ(localizer.localize("ui.date.month.3"), "March");
    EXPECT_EQ(localizer.localize("core:ui-date-weekday-1-short"), "Mo");
    EXPECT_EQ(localizer.localize("menu.title"), "?menu.title");
    EXPECT_EQ(localizer.localize("core:missing"), "[core:missing]");
}

// "count" is given as 1 and then as 2, and the text must use the 2, written without decimals.
TEST(TranslationLocalizer, LaterArgumentsOfANameWinAndIsolationMarksGo) {
    auto l10n = translations("game", "items = { $count } items of { $who }\n");
    TranslationLocalizer localizer{l10n};
    const std::array<UiFormatArgument, 3> args{{
        {.name = "count", .value = 1.0},
        {.name = "who", .value = std::string("Ann")},
        {.name = "count", .value = 2.0},
    }};
    const std::string text = localizer.format("game:items", args);
    EXPECT_EQ(text, "2 items of Ann");
    // These bytes are U+2068 in UTF-8, the mark Fluent puts before an inserted value.
    EXPECT_EQ(text.find("\xE2\x81\xA8"), std::string::npos);
}

// Plain texts are copied from where their bundle keeps them, other texts formatted; both
// lose their isolation marks, also marks written into a plain text, and follow a locale
// switch.
TEST(TranslationLocalizer, PlainAndFormattedTextsWithoutArgumentsAlike) {
    auto l10n = translations("game",
                             "-brand = Lamp\nplain = A lamp\nmarked = \u2068A\u2069 lamp\n"
                             "termed = { -brand } keeper\n");
    l10n.bundle("de", "game").add_resource(quillon_fluent::parse_resource("plain = Eine Lampe\n").resource);
    TranslationLocalizer localizer{l10n};
    struct Case {
        const char* key;
        const char* text;
    };
    for (const Case& c : std::array<Case, 4>{{
             {"game:plain", "A lamp"},
             {"game:marked", "A lamp"},
             {"game:termed", "Lamp keeper"},
             {"game:gone", "[game:gone]"},
         }}) {
        // The second round repeats each lookup, so an answer must not depend on whether the key
        // was used before.
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(localizer.localize(c.key), c.text) << c.key;
            EXPECT_EQ(localizer.format(c.key, {}), c.text) << c.key;
        }
    }
    // The switch comes after "game:plain" was already read in English, so a text kept from that
    // lookup would fail the next check.
    ASSERT_TRUE(l10n.set_locale("de"));
    EXPECT_EQ(localizer.localize("game:plain"), "Eine Lampe");
}

// Adding texts before the localizer exists leaves the revision at 0, and the switch raises it to 1
// although "de" has no bundle here.
TEST(TranslationLocalizer, RevisionFollowsTheResource) {
    auto l10n = translations("game", "a = b\n");
    TranslationLocalizer localizer{l10n};
    EXPECT_EQ(localizer.revision(), 0u);
    ASSERT_TRUE(l10n.set_locale("de"));
    EXPECT_EQ(localizer.revision(), 1u);
}

// No key mapping, marks or arguments are applied, and the revision is 0.
TEST(FallbackLocalizer, EveryKeyIsItsOwnText) {
    FallbackLocalizer localizer;
    const std::array<UiFormatArgument, 1> args{{{.name = "n", .value = 1.0}}};
    EXPECT_EQ(localizer.localize("menu.title"), "menu.title");
    EXPECT_EQ(localizer.format("game:x", args), "game:x");
    EXPECT_EQ(localizer.revision(), 0u);
}

}  // namespace
}  // namespace quillon_ui::system
