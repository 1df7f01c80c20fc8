/*
 * Checks that MissLog groups the (locale, key) misses recorded by a Localization into one entry
 * per key and hands each key out once. The tests cause misses with text() and then poll take_new,
 * which must also notice a report that a reload emptied and that grew back to its old size.
 */
#include "quillon_localization/miss_log.hpp"

#include <gtest/gtest.h>

namespace quillon_localization {
namespace {

using Misses = std::vector<MissedKey>;

TEST(MissLog, EachMissingKeyOnceWithTheLocalesThatLackedIt) {
    Localization l10n("de", "en");
    MissLog log;
    EXPECT_EQ(log.take_new(l10n), Misses{});

    (void)l10n.text("core:nobody");
    (void)l10n.text("core:nobody");
    const Misses first = log.take_new(l10n);
    EXPECT_EQ(first, (Misses{{"core:nobody", {"de", "en"}}}));
    EXPECT_EQ(first.front().locales_text(), "de, en");
    EXPECT_EQ(log.take_new(l10n), Misses{});

    // Another locale lacking a key already announced adds nothing; a new key is announced.
    ASSERT_TRUE(l10n.set_locale("fr"));
    (void)l10n.text("core:nobody");
    (void)l10n.text("core:b");
    (void)l10n.text("core:a");
    // Entries come sorted by key, although "core:b" was asked for first, and the locales are
    // sorted too: the chain is fr, en but the list reads en, fr.
    EXPECT_EQ(log.take_new(l10n), (Misses{{"core:a", {"en", "fr"}}, {"core:b", {"en", "fr"}}}));
    EXPECT_TRUE(log.announced("core:nobody"));
    EXPECT_FALSE(log.announced("core:c"));
}

TEST(MissLog, AReloadedReportOfTheSameSizeIsReadAgain) {
    Localization l10n("en", "en");
    MissLog log;
    (void)l10n.text("core:a");
    EXPECT_EQ(log.take_new(l10n), (Misses{{"core:a", {"en"}}}));
    l10n.reload(Localization("en", "en"));
    ASSERT_TRUE(l10n.report.missing.empty());
    (void)l10n.text("core:b");  // one entry again, but a new revision
    EXPECT_EQ(log.take_new(l10n), (Misses{{"core:b", {"en"}}}));
}

}  // namespace
}  // namespace quillon_localization
