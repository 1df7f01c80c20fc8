/*
 * Exercises Localization from raw locale tags up to finished text. Tags are canonicalised and
 * expanded into a chain of locales, and a key such as "core:hello" is looked up in the bundle of
 * one chain locale after another until one yields text. The tests fill bundles from inline Fluent
 * source, format keys and then read the report, where lookups leave misses and errors as a side
 * effect. Since the report accumulates, some tests clear it between steps. Later tests repeat
 * lookups and change locales or bundles in between, to compare text kept from earlier lookups with
 * what a fresh one must give.
 */
#include "quillon_localization/localization.hpp"

#include "quillon_base/panic.hpp"

#include <quillon_ecs/world.hpp>
#include <quillon_fluent/parser.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace quillon_localization {

// Writes the counter directly, since no test could reach the 64-bit maximum by making real locale
// changes one at a time.
struct LocalizationTestAccess {
    static void set_revision(Localization& l10n, std::uint64_t revision) { l10n.revision_ = revision; }
};

namespace {

using Chain = std::vector<std::string>;

/// Parses `ftl` into the bundle of `locale` and `space`, as loading does.
void add(Localization& l10n, const std::string& locale, const std::string& space, std::string_view ftl) {
    auto parsed = quillon_fluent::parse_resource(ftl);
    // ASSERT_TRUE returns from this helper only, so after a parse error the test is marked failed
    // but its caller carries on without the resource. front() is evaluated only on failure, when
    // the list has an element.
    ASSERT_TRUE(parsed.errors.empty()) << parsed.errors.front().to_string();
    l10n.bundle(locale, space).add_resource(std::move(parsed.resource));
    // Filling a bundle through bundle() is separate from listing its locale as loaded, so both are
    // done here to give the state that a loaded locale has.
    l10n.loaded_locales.insert(locale);
}

TEST(ParseLocaleTag, CanonicalFormOrTheParsersReason) {
    const SourceLocation at = SourceLocation::synthetic("m", "f");
    EXPECT_EQ(parse_locale_tag("EN_us", at)->to_string(), "en-US");
    EXPECT_EQ(parse_locale_tag("sr_latn_rs", at)->to_string(), "sr-Latn-RS");
    EXPECT_EQ(parse_locale_tag("ZH-hANT", at)->to_string(), "zh-Hant");
    EXPECT_EQ(parse_locale_tag("und", at)->to_string(), "und");
    // The message quotes the tag as it was given. A language of one letter is too short, while in
    // the next case language and region are fine and the '!' spoils the last subtag.
    EXPECT_EQ(parse_locale_tag("e", at).error().to_string(),
              "[mod m] f:1:1: invalid locale 'e': Parser error: The given language subtag is invalid");
    EXPECT_EQ(parse_locale_tag("en-US-x!", at).error().to_string(),
              "[mod m] f:1:1: invalid locale 'en-US-x!': Parser error: Invalid subtag");
}

// Each of the two tags contributes itself, then its form without the script, then the bare
// language, and an entry already in the chain is skipped. So sr-Latn-RS gives sr-RS and sr before
// en-US and en, while for pt-BR with fallback pt the bare pt is already there and appears once.
TEST(BuildLocaleChain, TagsThenRegionlessThenLanguageWithoutRepeats) {
    struct Case {
        const char* locale;
        const char* fallback;
        Chain chain;
    };
    const Case cases[] = {
        {"de-AT", "en", {"de-AT", "de", "en"}},
        {"sr-Latn-RS", "en-US", {"sr-Latn-RS", "sr-RS", "sr", "en-US", "en"}},
        {"zh-Hant", "en", {"zh-Hant", "zh", "en"}},
        {"en", "en", {"en"}},
        {"pt-BR", "pt", {"pt-BR", "pt"}},
    };
    for (const Case& c : cases) EXPECT_EQ(build_locale_chain(c.locale, c.fallback), c.chain) << c.locale;
}

TEST(Localization, SetLocaleCanonicalisesAndCountsOnlyRealChanges) {
    Localization l10n("en", "en");
    EXPECT_EQ(l10n.chain(), (Chain{"en"}));
    // "EN" canonicalises to "en", which is already current, so the call succeeds without raising
    // the revision. Comparing the raw strings would count a change here, and again for "PT-br"
    // below.
    ASSERT_TRUE(l10n.set_locale("EN"));
    EXPECT_EQ(l10n.revision(), 0u);

    ASSERT_TRUE(l10n.set_locale("pt_br"));
    EXPECT_EQ(l10n.locale(), "pt-BR");
    EXPECT_EQ(l10n.chain(), (Chain{"pt-BR", "pt", "en"}));
    EXPECT_EQ(l10n.revision(), 1u);
    ASSERT_TRUE(l10n.set_locale("PT-br"));
    EXPECT_EQ(l10n.revision(), 1u);

    // A refused tag must leave locale, chain and revision as they were, which the checks after the
    // error confirm. The location is synthetic because the tag comes from a call and not from a
    // file.
    auto refused = l10n.set_locale("not a tag");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().location(), SourceLocation::synthetic("<localization>", "<locale>"));
    EXPECT_EQ(refused.error().message,
              "invalid locale 'not a tag': Parser error: The given language subtag is invalid");
    EXPECT_EQ(l10n.locale(), "pt-BR");
    EXPECT_EQ(l10n.chain(), (Chain{"pt-BR", "pt", "en"}));
    EXPECT_EQ(l10n.revision(), 1u);

    // No files are needed for a locale: lookups fall through the chain.
    add(l10n, "en", "core", "hello = Hello\n");
    ASSERT_TRUE(l10n.set_locale("fr-CA"));
    // The last member is true whenever the text did not come from the current locale. Here the
    // chain is fr-CA, fr, en and only en has a bundle, so the text is marked as a fallback.
    EXPECT_EQ(l10n.format("core:hello"), (LocalizedText{"Hello", "en", true}));
}

TEST(Localization, LivesInTheWorldUnderItsTypeName) {
    quillon_ecs::World world;
    Localization l10n("en", "en");
    add(l10n, "en", "core", "hello = Hello\n");
    // The object is moved into the world, so the bundle added beforehand has to survive the move
    // for the lookup at the end to work.
    world.insert_resource(std::move(l10n));
    EXPECT_EQ(world.present_resource_names(), (std::vector<std::string_view>{"quillon_localization::Localization"}));
    Localization* stored = world.get_resource_mut<Localization>();
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->text("core:hello"), "Hello");
}

TEST(Localization, RevisionOverflowIsABrokenInvariant) {
    Localization l10n("en", "en");
    // At the maximum the next increment would wrap to 0, and a reader comparing revisions could
    // then take new state for old. The panic has to come before the locale is touched, hence the
    // check that it is still "en".
    LocalizationTestAccess::set_revision(l10n, std::numeric_limits<std::uint64_t>::max());
    EXPECT_THROW((void)l10n.set_locale("de"), quillon::Panic);
    EXPECT_EQ(l10n.locale(), "en");
    // A reload raises the revision even when the locale stays the same, so it hits the same limit.
    EXPECT_THROW(l10n.reload(Localization("en", "en")), quillon::Panic);
}

TEST(Localization, ReloadKeepsALoadedLocaleAndRaisesTheRevision) {
    Localization l10n("en", "en");
    ASSERT_TRUE(l10n.set_locale("de-AT"));
    ASSERT_TRUE(l10n.set_locale("de"));
    ASSERT_EQ(l10n.revision(), 2u);

    // The incoming object has "de" loaded, so the current "de" wins over its own "en", while its
    // fallback "fr" is taken over. The revision goes on from 2 to 3 instead of restarting at the
    // incoming object's 0.
    Localization with_de("en", "fr");
    add(with_de, "de", "core", "hi = Hallo\n");
    l10n.reload(std::move(with_de));
    EXPECT_EQ(l10n.locale(), "de");
    EXPECT_EQ(l10n.fallback(), "fr");
    EXPECT_EQ(l10n.chain(), (Chain{"de", "fr"}));
    EXPECT_EQ(l10n.revision(), 3u);
    EXPECT_EQ(l10n.text("core:hi"), "Hallo");

    // Now "de" is not among the loaded locales, so the incoming "it" becomes current. It has no
    // bundle either, so the text comes from "en" and the lookup leaves a miss.
    Localization without_de("it", "en");
    add(without_de, "en", "core", "hi = Hi\n");
    l10n.reload(std::move(without_de));
    EXPECT_EQ(l10n.locale(), "it");
    EXPECT_EQ(l10n.chain(), (Chain{"it", "en"}));
    EXPECT_EQ(l10n.revision(), 4u);
    EXPECT_EQ(l10n.text("core:hi"), "Hi");
    EXPECT_FALSE(l10n.report.missing.empty());
}

// Fixture with the chain de-AT, de, en, in which the locales overlap only in part. "de" has no
// core bundle at all, so a core key that de-AT lacks is also missed in "de" before "en" is tried.
// A failed assertion in SetUp keeps the test body from running.
class FormatTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(l10n.set_locale("de-AT"));
        add(l10n, "en", "core",
            "only-en = English only\n"
            "menu = Menu\n    .title = Main menu\n"
            "attrs-only =\n    .title = Title\n"
            "greet = Hello, { $name }!\n"
            "-brand = Quillon\n");
        add(l10n, "de-AT", "core",
            "menu = Menü\n    .tooltip = Öffnen\n"
            "greet = Servus, { $name }!\n");
        add(l10n, "de", "ui", "ok = Passt\n");
    }

    Localization l10n{"en", "en"};
};

TEST_F(FormatTest, FallsThroughTheChainAndRecordsMisses) {
    EXPECT_EQ(l10n.format("core:only-en"), (LocalizedText{"English only", "en", true}));
    // One miss is recorded for each locale passed over before the hit. "en" supplied the text and
    // so is absent, and a missing message does not count as a formatting error.
    EXPECT_EQ(l10n.report.missing,
              (std::set<std::pair<std::string, std::string>>{{"de-AT", "core:only-en"}, {"de", "core:only-en"}}));
    EXPECT_TRUE(l10n.report.errors.empty());
}

TEST_F(FormatTest, CurrentLocaleHitRecordsNothing) {
    EXPECT_EQ(l10n.format("core:menu"), (LocalizedText{"Menü", "de-AT", false}));
    EXPECT_EQ(l10n.format("core:menu.tooltip"), (LocalizedText{"Öffnen", "de-AT", false}));
    EXPECT_TRUE(l10n.report.missing.empty());
}

TEST_F(FormatTest, AttributesAndMessagesWithoutValue) {
    // de-AT's menu has no title attribute: its en one is used.
    EXPECT_EQ(l10n.format("core:menu.title"), (LocalizedText{"Main menu", "en", true}));
    EXPECT_EQ(l10n.text("core:attrs-only.title"), "Title");
    // The message exists in "en" but has only an attribute, so it counts as not found. The result
    // is then the key in brackets with no locale, and the fallback flag is set.
    EXPECT_EQ(l10n.format("core:attrs-only"), (LocalizedText{"[core:attrs-only]", std::nullopt, true}));
    // Terms cannot be addressed, and a dot after the first belongs to the attribute name.
    EXPECT_EQ(l10n.text("core:-brand"), "[core:-brand]");
    EXPECT_EQ(l10n.text("core:menu.title.x"), "[core:menu.title.x]");
}

// A plain text comes as a view only when `format` would find it plain in the current
// locale; every other lookup gives nothing and records nothing, and then `format` tells.
TEST_F(FormatTest, PlainTextIsAViewOfFirstLocalePlainTextsOnly) {
    struct Case {
        const char* key;
        std::optional<std::string_view> text;
    };
    const Case cases[] = {
        {"core:menu", "Menü"},
        {"core:menu.tooltip", "Öffnen"},
        {"core:greet", std::nullopt},       // a placeable
        {"core:only-en", std::nullopt},     // found further down the chain
        {"core:menu.title", std::nullopt},  // de-AT's menu has no such attribute
        {"core:attrs-only", std::nullopt},  // no value anywhere
        {"nowhere:thing", std::nullopt},    // no bundle
        {"core:-brand", std::nullopt},      // a term
    };
    // The second round repeats each key, so an answer remembered from the first round, including
    // "nothing", has to agree with it.
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            const std::optional<std::string_view> plain = l10n.plain_text(c.key);
            EXPECT_EQ(plain, c.text) << c.key << " #" << round;
            EXPECT_TRUE(l10n.report.missing.empty()) << c.key;
            // Only plain hits are formatted. Formatting the other keys would record misses or
            // errors in the shared report and break the emptiness checks of later cases.
            if (plain) {
                EXPECT_EQ(l10n.format(c.key), (LocalizedText{std::string(*plain), "de-AT", false})) << c.key;
            }
        }
    }
    EXPECT_TRUE(l10n.report.errors.empty());
    // Asked again, the view shows the same stored bytes, before and after a format.
    const std::string_view first = *l10n.plain_text("core:menu");
    // Comparing data() checks the address of the bytes and not just their content, so a new copy
    // made for each call would fail.
    EXPECT_EQ(l10n.plain_text("core:menu")->data(), first.data());
    (void)l10n.format("core:menu");
    EXPECT_EQ(l10n.plain_text("core:menu")->data(), first.data());
}

// A view stays valid while nothing changes, however many other texts are kept meanwhile
// (the kept table starts over on the way); after a change the text is looked up anew.
TEST(Format, PlainTextViewsOutliveTheKeptTableAndFollowChanges) {
    Localization l10n("en", "en");
    std::string ftl = "hi = Hi\n";
    for (int i = 0; i < 5000; ++i) ftl += fmt::format("m{} = text {}\n", i, i);
    add(l10n, "en", "core", ftl);
    add(l10n, "de", "core", "hi = Hallo\n");
    const std::string_view hi = *l10n.plain_text("core:hi");
    for (int i = 0; i < 5000; ++i) {
        ASSERT_EQ(l10n.plain_text(fmt::format("core:m{}", i)), fmt::format("text {}", i));
    }
    EXPECT_EQ(hi, "Hi");
    EXPECT_EQ(l10n.plain_text("core:hi"), "Hi");

    ASSERT_TRUE(l10n.set_locale("de"));
    EXPECT_EQ(l10n.plain_text("core:hi"), "Hallo");
    EXPECT_EQ(l10n.plain_text("core:m1"), std::nullopt);  // in en only, now the fallback
    add(l10n, "de", "core", "hi = Servus\n");
    EXPECT_EQ(l10n.plain_text("core:hi"), "Servus");
    // The fresh object names "en" as its locale but has "de" loaded, so the reload stays on "de"
    // and the new text is still a hit in the current locale.
    Localization fresh("en", "en");
    add(fresh, "de", "core", "hi = Grüß dich\n");
    l10n.reload(std::move(fresh));
    EXPECT_EQ(l10n.plain_text("core:hi"), "Grüß dich");
}

TEST_F(FormatTest, UnknownNamespaceMissesInEveryChainLocale) {
    EXPECT_EQ(l10n.text("nowhere:thing"), "[nowhere:thing]");
    // The last locale of the chain is recorded too, because nothing was found anywhere.
    EXPECT_EQ(l10n.report.missing, (std::set<std::pair<std::string, std::string>>{
                                       {"de-AT", "nowhere:thing"}, {"de", "nowhere:thing"}, {"en", "nowhere:thing"}}));
}

TEST_F(FormatTest, FormattingErrorsFallThroughAndAreRecordedFirst) {
    quillon_fluent::Arguments named{{"name", "Ada"}};
    // U+2068 and U+2069 are the isolation marks that Fluent puts around an inserted argument. They
    // are part of the formatted text and have to be expected here.
    EXPECT_EQ(l10n.format("core:greet", &named).text, "Servus, \u2068Ada\u2069!");
    EXPECT_EQ(l10n.format("ui:ok"), (LocalizedText{"Passt", "de", true}));
    // The "ui:ok" lookup above passed over de-AT and recorded a miss. Without this clear, that
    // entry would show up in the exact comparison of the missing set below.
    l10n.report.missing.clear();

    // No argument: every chain locale that has the message fails.
    const LocalizedText none = l10n.format("core:greet");
    EXPECT_EQ(none, (LocalizedText{"[core:greet]", std::nullopt, true}));
    using Error = std::tuple<std::string, std::string, std::string>;
    // de-AT and "en" have the message but fail on the absent argument, so they are errors. "de"
    // does not have it and is a miss instead, so no locale appears in both sets for this key.
    EXPECT_EQ(l10n.report.errors, (std::set<Error>{{"de-AT", "core:greet", "Resolver error: unknown variable '$name'"},
                                                   {"en", "core:greet", "Resolver error: unknown variable '$name'"}}));
    EXPECT_EQ(l10n.report.missing, (std::set<std::pair<std::string, std::string>>{{"de", "core:greet"}}));

    // The current locale fails while the fallback formats cleanly.
    add(l10n, "en", "core", "greet = Hello!\n");
    l10n.report.errors.clear();
    EXPECT_EQ(l10n.format("core:greet"), (LocalizedText{"Hello!", "en", true}));
    EXPECT_EQ(l10n.report.errors.size(), 1u);
    EXPECT_EQ(std::get<0>(*l10n.report.errors.begin()), "de-AT");
}

TEST_F(FormatTest, ReportSetsStopAtTheirLimit) {
    // Each unknown key adds three entries, one per chain locale. The steps below need a limit that
    // leaves remainder 1 when divided by 3: with 10, for example, 3 keys would make 9 entries and
    // leave one place free.
    for (std::size_t i = 0; i < REPORT_LIMIT / 3; ++i) (void)l10n.text(fmt::format("gone:k{}", i));
    ASSERT_EQ(l10n.report.missing.size(), (REPORT_LIMIT / 3) * 3);
    EXPECT_FALSE(l10n.report.truncated);
    (void)l10n.text("gone:k0");  // already recorded: no growth, not yet full
    EXPECT_FALSE(l10n.report.truncated);
    (void)l10n.text("gone:last");  // one more entry fits, the next two do not
    EXPECT_EQ(l10n.report.missing.size(), REPORT_LIMIT);
    EXPECT_TRUE(l10n.report.truncated);
    // Misses are recorded in chain order, so de-AT takes the last free place and the entry for
    // "de" is dropped.
    EXPECT_TRUE(l10n.report.missing.contains({"de-AT", "gone:last"}));
    EXPECT_FALSE(l10n.report.missing.contains({"de", "gone:last"}));
}

TEST(Format, IsolationMarksAreStrippedAndNothingElse) {
    struct Case {
        std::string in, out;
    };
    // The marks to remove are the UTF-8 bytes E2 81 A8 and E2 81 A9. U+2067 (E2 81 A7) and U+206A
    // (E2 81 AA) differ only in the last byte and must stay. The final case ends after the shared
    // first two bytes, where a scan must neither remove them nor read past the end.
    for (const Case& c :
         {Case{"Loaded \"\u2068quick\u2069\"", "Loaded \"quick\""}, Case{"\u2068\u2069", ""}, Case{"plain", "plain"},
          Case{"\u2067 and \u206A stay", "\u2067 and \u206A stay"}, Case{"cut \xE2\x81", "cut \xE2\x81"}}) {
        std::string text = c.in;
        quillon_localization::strip_isolation_marks(text);
        EXPECT_EQ(text, c.out) << c.in;
    }
}

TEST(Format, KeyWithoutColonIsABrokenInvariant) {
    Localization l10n("en", "en");
    // An unknown key gives bracketed text, but a key without a namespace separator is treated as a
    // programming error and panics.
    EXPECT_THROW((void)l10n.format("no-colon"), quillon::Panic);
}

TEST(Format, PluralCategoriesFollowTheBundlesLocale) {
    // The literal [0] matches the number itself, so 0 in "en" gives "none" although its plural
    // category there is "other".
    const std::string_view ftl =
        "items = { $n ->\n"
        "    [0] none\n"
        "    [zero] zero-cat\n"
        "    [one] one-cat\n"
        "    [two] two-cat\n"
        "    [few] few-cat\n"
        "    [many] many-cat\n"
        "   *[other] other-cat\n"
        "}\n";
    struct Case {
        const char* locale;
        double n;
        const char* text;
    };
    // The same number can fall into different categories: 5 is "other" in German but "many" in
    // Russian. Russian 21 is "one" because it ends in 1 without ending in 11, and Arabic 11 is
    // "many" while 100 is "other".
    const Case cases[] = {
        {"en", 0, "none"},      {"en", 1, "one-cat"},   {"en", 2, "other-cat"},      {"de", 1, "one-cat"},
        {"de", 5, "other-cat"}, {"fr", 1, "one-cat"},   {"fr", 1000000, "many-cat"}, {"ru", 1, "one-cat"},
        {"ru", 3, "few-cat"},   {"ru", 5, "many-cat"},  {"ru", 21, "one-cat"},       {"ar", 2, "two-cat"},
        {"ar", 3, "few-cat"},   {"ar", 11, "many-cat"}, {"ar", 100, "other-cat"},
    };
    for (const Case& c : cases) {
        Localization l10n(c.locale, c.locale);
        add(l10n, c.locale, "core", ftl);
        quillon_fluent::Arguments args{{"n", c.n}};
        EXPECT_EQ(l10n.format("core:items", &args).text, c.text) << c.locale << " " << c.n;
    }
}

// A text kept from an earlier format must not outlive what it was read from: each change
// below comes between two formats of the same key, and the second shows the change.
TEST(Format, KeptTextsFollowEveryChangeOfWhatTheyWereReadFrom) {
    struct Case {
        const char* what;
        // The cases are lambdas without captures, which convert to a plain function pointer. They
        // return void, as the ASSERT macros inside them require.
        void (*change)(Localization&);
        LocalizedText after;
    };
    const Case cases[] = {
        {"locale switched", [](Localization& l10n) { ASSERT_TRUE(l10n.set_locale("de")); }, {"Hallo", "de", false}},
        {"locale switched to one found down the chain",
         [](Localization& l10n) { ASSERT_TRUE(l10n.set_locale("de_at")); },
         {"Hallo", "de", true}},
        {"locale switched, formatted and switched back",
         [](Localization& l10n) {
             ASSERT_TRUE(l10n.set_locale("de"));
             // Formatting while "de" is current gives the lookup a chance to keep "Hallo" for this
             // key, which must not come back once "en" is current again.
             ASSERT_EQ(l10n.format("core:hi"), (LocalizedText{"Hallo", "de", false}));
             ASSERT_TRUE(l10n.set_locale("en"));
         },
         {"Hi", "en", false}},
        {"reloaded",
         [](Localization& l10n) {
             Localization fresh("en", "en");
             add(fresh, "en", "core", "hi = Hi again\n");
             l10n.reload(std::move(fresh));
         },
         {"Hi again", "en", false}},
        {"resource added to the bundle",
         [](Localization& l10n) { add(l10n, "en", "core", "hi = Hey\n"); },
         {"Hey", "en", false}},
        {"bundle replaced",
         [](Localization& l10n) {
             quillon_fluent::Bundle bundle(quillon_fluent::LanguageIdentifier::parse("en").value());
             bundle.add_resource(quillon_fluent::parse_resource("hi = Howdy\n").resource);
             // The assignment goes through the reference that bundle() returns, so the bundle
             // changes without set_locale or reload being called. Kept text has to notice this as
             // well.
             l10n.bundle("en", "core") = std::move(bundle);
         },
         {"Howdy", "en", false}},
        {"bundle emptied",
         [](Localization& l10n) {
             l10n.bundle("en", "core") =
                 quillon_fluent::Bundle(quillon_fluent::LanguageIdentifier::parse("en").value());
         },
         {"[core:hi]", std::nullopt, true}},
    };
    for (const Case& c : cases) {
        Localization l10n("en", "en");
        add(l10n, "en", "core", "hi = Hi\n");
        add(l10n, "de", "core", "hi = Hallo\n");
        ASSERT_EQ(l10n.format("core:hi"), (LocalizedText{"Hi", "en", false})) << c.what;
        // The repeat gives a kept text the chance to answer before the change, so that the check
        // after it can expose a stale one.
        ASSERT_EQ(l10n.format("core:hi"), (LocalizedText{"Hi", "en", false})) << c.what;
        c.change(l10n);
        EXPECT_EQ(l10n.format("core:hi"), c.after) << c.what;
    }
}

// A kept text is handed out exactly as it was resolved, whatever the lengths of the text
// and of the locale tag (short ones and long ones are copied apart).
TEST(Format, KeptTextsOfEveryLengthAreHandedOutAsResolved) {
    // The lengths 15 and 16, and 31 and 32, lie on either side of likely copy-size limits, with a
    // very short and a much longer text at the ends.
    const std::string texts[] = {"A",
                                 std::string(15, 'b'),
                                 std::string(16, 'c'),
                                 std::string(31, 'd'),
                                 std::string(32, 'e'),
                                 std::string(80, 'f')};
    // The tags have 2 and 19 characters. Both are already canonical, so the locale in the result
    // can be compared with the literal.
    for (const char* locale : {"en", "en-Latn-US-valencia"}) {
        Localization l10n(locale, "en");
        for (std::size_t i = 0; i < std::size(texts); ++i) {
            add(l10n, locale, "core", fmt::format("m{} = {}\n", i, texts[i]));
        }
        for (std::size_t i = 0; i < std::size(texts); ++i) {
            const std::string key = fmt::format("core:m{}", i);
            const LocalizedText expected{texts[i], locale, false};
            // The first pass resolves the text and the later ones may take it from the kept table;
            // all must agree.
            for (int repeat = 0; repeat < 3; ++repeat) {
                EXPECT_EQ(l10n.format(key), expected) << locale << " " << key << " #" << repeat;
            }
        }
    }
}

// Many kept texts: more keys than are kept at once (the table starts over), keys that
// differ in one byte at the start, the middle or the end, of lengths around the hash's
// eight-byte words, each formatted in two rounds and in between again in reverse order.
TEST(Format, ManyKeptTextsAreEachFoundAgain) {
    Localization l10n("en", "en");
    std::vector<std::pair<std::string, std::string>> expected;
    std::string ftl;
    for (int i = 0; i < 5000; ++i) {
        const std::string padding(static_cast<std::size_t>(i % 19), 'x');
        // The number stands first, last after a "b", or last after the padding. For 3, 4 and 5
        // this gives "3axxx", "axxxxb4" and "axxxxx5". Fluent identifiers cannot begin with a
        // digit, which is why an "m" is put in front of each name below.
        const std::string name = i % 3 == 0   ? fmt::format("{}a{}", i, padding)
                                 : i % 3 == 1 ? fmt::format("a{}b{}", padding, i)
                                              : fmt::format("a{}{}", padding, i);
        const std::string text = fmt::format("text {}:{}", i, std::string(static_cast<std::size_t>(i % 40), 't'));
        ftl += fmt::format("m{} = {}\n", name, text);
        expected.emplace_back("core:m" + name, text);
    }
    add(l10n, "en", "core", ftl);
    auto check = [&](const std::pair<std::string, std::string>& key_text) {
        EXPECT_EQ(l10n.format(key_text.first), (LocalizedText{key_text.second, "en", false})) << key_text.first;
    };
    for (int round = 0; round < 2; ++round) {
        for (const auto& key_text : expected) check(key_text);
        // Going backwards asks first for the keys formatted most recently and last for those
        // formatted longest ago, so both recent and displaced entries are looked up.
        for (auto it = expected.rbegin(); it != expected.rend(); ++it) check(*it);
    }
    EXPECT_TRUE(l10n.report.missing.empty());
}

// Only a lookup that records nothing is kept: one that fell back records its misses on
// every format, so a report emptied in between gains them again.
TEST_F(FormatTest, FallbackLookupsRecordTheirMissesEveryTime) {
    EXPECT_EQ(l10n.format("core:only-en"), (LocalizedText{"English only", "en", true}));
    // Had the first lookup been kept, the second would return the same text but leave this emptied
    // set empty.
    l10n.report.missing.clear();
    EXPECT_EQ(l10n.format("core:only-en"), (LocalizedText{"English only", "en", true}));
    EXPECT_EQ(l10n.report.missing,
              (std::set<std::pair<std::string, std::string>>{{"de-AT", "core:only-en"}, {"de", "core:only-en"}}));
}

}  // namespace
}  // namespace quillon_localization
