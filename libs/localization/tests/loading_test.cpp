/*
 * Tests the loading of translations from mod folders, from files on disk to formatted texts. A
 * test writes manifests and Fluent files into a temporary folder; `load` then opens it as a
 * source, discovers the mods and loads their locale folders. Loads that succeed are checked
 * through texts and the report of overrides and unknown references, failing ones mostly through
 * `outcome`, which makes one string of the result. Size limits are tried both at their exact value
 * and past it.
 */
#include "quillon_localization/loading.hpp"

#include "quillon_test/temp_tree.hpp"

#include <quillon_mods/ordering.hpp>
#include <quillon_vfs/dir_source.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace quillon_localization {
namespace {

class LoadingTest : public ::testing::Test {
protected:
    /// Writes a mod folder with a manifest; `load_after` orders it.
    void mod(const std::string& root, const std::string& load_after = "") {
        // The folder's name doubles as the mod's id, which is why the expected diagnostics name a
        // mod and its path alike.
        temp->write(root + "/mod.toml", "id = \"" + root + "\"\nversion = \"1.0.0\"\n" +
                                            (load_after.empty() ? "" : "load_after = [\"" + load_after + "\"]\n"));
    }

    /// Discovers the mods and loads their translations.
    quillon::Expected<Localization, Diagnostic> load(std::string_view locale = "en", std::string_view fallback = "en",
                                                     const FluentLimits& limits = {}) {
        source = quillon_vfs::DirSource::create(temp->path()).value();
        auto set = quillon_mods::ordering::discover_mods(source);
        if (!set) ADD_FAILURE() << set.error().to_string();
        return load_fluent_resources(*source, locale_dirs(*set), locale, fallback, limits);
    }

    // Gives "ok" or the diagnostic's full text, so that a table of cases can compare success and
    // failure in the same way.
    std::string outcome(std::string_view locale = "en", std::string_view fallback = "en",
                        const FluentLimits& limits = {}) {
        auto loaded = load(locale, fallback, limits);
        return loaded ? "ok" : loaded.error().to_string();
    }

    // Held by pointer so that a test with many cases can put a new folder in its place for each of
    // them.
    std::unique_ptr<quillon_test::TempDir> temp = std::make_unique<quillon_test::TempDir>();
    quillon_vfs::SharedSource source;
};

TEST_F(LoadingTest, ModsTreeLoadsAndFormatsWithFallback) {
    mod("core");
    // Loaded after `core`, so its `quit = Leave` is the definition that wins and `core`'s becomes
    // the override's `previous`.
    mod("extras", "core");
    mod("plain");
    temp->write("core/locales/en/core/menu.ftl", "menu = Menu\n    .title = Main menu\nquit = Quit\n");
    // Has no `.title`, so that attribute must come from `en` although the message itself is found
    // in `de`.
    temp->write("core/locales/de/core/menu.ftl", "menu = Menü\n");
    // The locale folder is read in canonical form, as `en-US`, and the namespace is the folder
    // right below it: `deeper` does not show in the key `ui:ok`.
    temp->write("core/locales/EN_us/ui/deeper/buttons.ftl", "ok = Okay\n");
    temp->write("extras/locales/en/core/more.ftl", "quit = Leave\n-brand = Quillon\nabout = About { -brand }\n");
    temp->write("core/locales/en/core/notes.txt", "not a translation");
    // The extension is matched by case, so `.FTL` is passed over like the `.txt` above, and
    // `core:not` later shows as its key in brackets.
    temp->write("core/locales/en/core/caps.FTL", "not = loaded\n");
    auto loaded = load("de_de", "en");
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    Localization& l10n = *loaded;
    EXPECT_EQ(l10n.locale(), "de-DE");
    // `de-DE` heads the chain although no file was loaded for it; `de` follows by dropping the
    // region, and the fallback comes last.
    EXPECT_EQ(l10n.chain(), (std::vector<std::string>{"de-DE", "de", "en"}));
    EXPECT_EQ(l10n.revision(), 0u);
    EXPECT_EQ(l10n.loaded_locales, (std::set<std::string, std::less<>>{"de", "en", "en-US"}));
    // The last field is true here because the text comes from `de`, the second locale of the
    // chain; for `ui:ok` below it is false, as `en-US` is then the first.
    EXPECT_EQ(l10n.format("core:menu"), (LocalizedText{"Menü", "de", true}));
    EXPECT_EQ(l10n.text("core:menu.title"), "Main menu");
    EXPECT_EQ(l10n.text("core:quit"), "Leave");
    // Fluent puts the isolation marks U+2068 and U+2069 around a placeable's value, so they belong
    // to the expected text.
    EXPECT_EQ(l10n.text("core:about"), "About \u2068Quillon\u2069");
    EXPECT_EQ(l10n.text("core:not"), "[core:not]");
    ASSERT_TRUE(l10n.set_locale("en-us"));
    EXPECT_EQ(l10n.format("ui:ok"), (LocalizedText{"Okay", "en-US", false}));

    // Only `core:quit` is defined twice in one locale; `menu` in `de` and in `en` are separate
    // entries and no override.
    ASSERT_EQ(l10n.report.overrides.size(), 1u);
    const TranslationOverride& quit = l10n.report.overrides.front();
    EXPECT_EQ(quit.locale, "en");
    EXPECT_EQ(quit.key, "core:quit");
    EXPECT_EQ(quit.previous, (SourceLocation{"core", "core/locales/en/core/menu.ftl", "", 3, 1}));
    EXPECT_EQ(quit.current, (SourceLocation{"extras", "extras/locales/en/core/more.ftl", "", 1, 1}));
}

TEST_F(LoadingTest, LaterFilesOfOneModReplaceEarlierOnes) {
    mod("core");
    temp->write("core/locales/en/core/a.ftl", "# comment\nhello = from a\n-t = term a\n");
    temp->write("core/locales/en/core/b.ftl", "\n  \nhello = from b\nt = a message, not the term\n");
    temp->write("core/locales/en/other/a.ftl", "hello = other namespace\n");
    temp->write("core/locales/fr/core/a.ftl", "hello = autre langue\n");
    auto loaded = load();
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    EXPECT_EQ(loaded->text("core:hello"), "from b");
    ASSERT_EQ(loaded->report.overrides.size(), 1u);
    const TranslationOverride& entry = loaded->report.overrides.front();
    EXPECT_EQ(entry.key, "core:hello");
    EXPECT_EQ(entry.previous, (SourceLocation{"core", "core/locales/en/core/a.ftl", "", 2, 1}));
    EXPECT_EQ(entry.current, (SourceLocation{"core", "core/locales/en/core/b.ftl", "", 3, 1}));
}

// Every message and term reference a bundle cannot resolve once all files are in is
// reported with where it stands; variables are the formatting call's and never reported.
TEST_F(LoadingTest, UnknownReferencesAreReportedWhereTheyStand) {
    // The `later` mod is loaded after `lantern`, so its `replaced` takes the place of the one that
    // refers to `-gone`, and that reference must not be reported.
    mod("lantern");
    mod("later", "lantern");
    temp->write("lantern/locales/en/lantern/main.ftl",
                "keeper = { -nope } Lamplighter { $who }\n"
                "greet = Hello { keeper } and { -brand }\n"
                "wick = { $n ->\n    [one] { stub }\n   *[other] { NUMBER(later-only) } and { ghost.title }\n}\n"
                "-brand = Lantern\n    .gender = neuter\n"
                "pick = { -brand.nope ->\n   *[x] y\n}\n"
                "stub =\n    .title = Stub\n"
                "replaced = { -gone }\n");
    // A reference to an entry of another file of the same namespace resolves; a later
    // file's definition takes its references with it.
    temp->write("lantern/locales/en/lantern/more.ftl", "later-only = 3\n");
    temp->write("later/locales/en/lantern/patch.ftl", "replaced = fine now\n");
    // Other namespaces and locales are other bundles.
    temp->write("lantern/locales/en/other/a.ftl", "x = { keeper }\n");
    temp->write("lantern/locales/de/lantern/main.ftl", "keeper = { -marke }\n");
    auto loaded = load("de", "en");
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    std::vector<std::string> texts;
    for (const UnknownReference& reference : loaded->report.unknown_references) texts.push_back(reference.to_string());
    // The order is part of the check: `de` before `en`, then by namespace, then by place in the
    // file. Columns count from 1 and point at the reference itself, a term's at its dash: in
    // `keeper = { -nope }` the dash is character 12.
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "[mod lantern] lantern/locales/de/lantern/main.ftl:1:12: 'lantern:keeper' refers to the "
                         "unknown term '-marke'",
                         "[mod lantern] lantern/locales/en/lantern/main.ftl:1:12: 'lantern:keeper' refers to the "
                         "unknown term '-nope'",
                         "[mod lantern] lantern/locales/en/lantern/main.ftl:4:13: 'lantern:wick' refers to 'stub', "
                         "which has no value",
                         "[mod lantern] lantern/locales/en/lantern/main.ftl:5:42: 'lantern:wick' refers to the "
                         "unknown message 'ghost.title'",
                         "[mod lantern] lantern/locales/en/lantern/main.ftl:9:10: 'lantern:pick' refers to the "
                         "unknown attribute '-brand.nope'",
                         "[mod lantern] lantern/locales/en/other/a.ftl:1:7: 'other:x' refers to the unknown message "
                         "'keeper'",
                     }));
    const UnknownReference& first = loaded->report.unknown_references.front();
    EXPECT_EQ(first.locale, "de");
    EXPECT_EQ(first.key, "lantern:keeper");
    EXPECT_EQ(first.reference, "-marke");
    EXPECT_EQ(first.missing, "term");
    // Such a message shows its key in brackets; the report explains why.
    EXPECT_EQ(loaded->text("lantern:keeper"), "[lantern:keeper]");
}

// A mod need not have a `locales` folder: its absence counts as nothing to load, not as an error.
TEST_F(LoadingTest, ModWithoutLocalesLoadsNothing) {
    mod("core");
    auto loaded = load();
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    EXPECT_TRUE(loaded->bundles().empty());
    EXPECT_TRUE(loaded->loaded_locales.empty());
}

TEST_F(LoadingTest, EachProblemEndsTheLoadWithItsDiagnostic) {
    struct Case {
        const char* path;
        std::string content;
        const char* diagnostic;
    };
    const Case cases[] = {
        {"core/locales/en/ui.ftl", "a = b\n",
         "[mod core] core/locales/en/ui.ftl:1:1: expected locales/<locale>/<namespace>/<file>.ftl"},
        {"core/locales/e/core/a.ftl", "a = b\n",
         "[mod core] core/locales/e/core/a.ftl:1:1: invalid locale 'e': Parser error: The given language subtag is "
         "invalid"},
        {"core/locales/en/my space/a.ftl", "a = b\n",
         "[mod core] core/locales/en/my space/a.ftl:1:1: key: expected a localization key in 'mod:name' form"},
        {"core/locales/en/core/a.ftl", "ok = fine\nnext = also fine\nbad {\n",
         "[mod core] core/locales/en/core/a.ftl:3:5: expected '='"},
        {"core/locales/en/core/a.ftl", "hello = one\nhello = two\n",
         "[mod core] core/locales/en/core/a.ftl:2:1: duplicate Fluent entry 'hello' in one file"},
        {"core/locales/en/core/a.ftl", "x = one\n-y = two\n-y = three\n",
         "[mod core] core/locales/en/core/a.ftl:3:2: duplicate Fluent entry '-y' in one file"},
        {"core/locales/en/core/a.ftl", "\xC3\xA9t\xC3\xA9 = x\nm = v\n    .a = 1\n    .a = 2\n",
         "[mod core] core/locales/en/core/a.ftl:1:1: expected a message, a term or a comment"},
        {"core/locales/en/core/a.ftl", "m = v\n    .a = 1\n    .a = 2\n",
         "[mod core] core/locales/en/core/a.ftl:1:1: duplicate Fluent attribute 'm.a'"},
        {"core/locales/en/core/a.ftl", "ok = caf\xC3",
         "[mod core] core/locales/en/core/a.ftl:1:1: incomplete utf-8 byte sequence from index 8"},
        {"core/locales/en/core/a.ftl", std::string(MAX_FLUENT_RESOURCE_BYTES + 1, '#'),
         "[mod core] core/locales/en/core/a.ftl:1:1: Fluent resource exceeds 1 MiB"},
    };
    for (const Case& c : cases) {
        // Several cases write the same path and others leave a faulty file behind, so each starts
        // from an empty folder.
        temp = std::make_unique<quillon_test::TempDir>();
        mod("core");
        temp->write(c.path, c.content);
        EXPECT_EQ(outcome(), c.diagnostic) << c.path;
    }
}

TEST_F(LoadingTest, FileOfExactlyTheLimitLoads) {
    mod("core");
    const std::string line = "a = b\n";
    std::string content = line;
    // Pads with line feeds, which Fluent reads as blank lines: the file reaches the limit to the
    // byte and still holds one entry. The test above has one byte more refused.
    content.resize(MAX_FLUENT_RESOURCE_BYTES, '\n');
    temp->write("core/locales/en/core/big.ftl", content);
    EXPECT_EQ(outcome(), "ok");
}

// Files under the limit each still add up: a mod's translations are held to a total, the
// file that passes it refused. Another mod has a total of its own.
TEST_F(LoadingTest, AModsTranslationsTogetherAreBounded) {
    mod("core");
    mod("extras", "core");
    std::string full = "a = b\n";
    full.resize(MAX_FLUENT_RESOURCE_BYTES, '\n');
    // Eight files of 1 MiB bring each mod to exactly 8 MiB, spread over two locales of 4 MiB.
    // Files of one locale define the same key again, which is an override and no error.
    for (int i = 0; i < 8; ++i) {
        temp->write(fmt::format("core/locales/{}/core/big{}.ftl", i < 4 ? "en" : "de", i), full);
        temp->write(fmt::format("extras/locales/{}/x/{}.ftl", i < 4 ? "fr" : "it", i), full);
    }
    EXPECT_EQ(outcome(), "ok");
    // Six bytes take `extras` past its 8 MiB. The folder `zh` sorts after `fr` and `it`, so this
    // small file is the one expected to be refused.
    temp->write("extras/locales/zh/x/small.ftl", "c = d\n");
    EXPECT_EQ(outcome(), "[mod extras] extras/locales/zh/x/small.ftl:1:1: Fluent resources of this mod exceed 8 MiB");
}

// Mods each within their own total still add up, per locale and over all locales; the
// file that crosses a bound is refused at the mod that holds it. The bounds are lowered so
// that a few small files show it.
TEST_F(LoadingTest, TranslationsOfAllModsAreBoundedPerLocaleAndInTotal) {
    struct File {
        std::string mod;
        std::string locale;
        std::size_t bytes;
    };
    struct Case {
        std::string name;
        std::vector<File> files;
        std::string outcome;
    };
    const FluentLimits limits{.per_mod = 64, .per_locale = 96, .total = 128};
    // Sums behind the cases: the first gives mod `a` 64, `en` 96 and the total 128, each just at
    // its bound. Five files of 30 reach 120 with the fourth and 150 with the fifth, so `e` is
    // refused. The spellings of `en-US` share one count: 48 + 48 fills its 96, and one byte more
    // fails while the total is only 97.
    const std::vector<Case> cases = {
        {"every bound reached exactly", {{"a", "en", 32}, {"a", "de", 32}, {"b", "en", 32}, {"c", "en", 32}}, "ok"},
        {"five mods under their own bound pass the total",
         {{"a", "en", 30}, {"b", "de", 30}, {"c", "fr", 30}, {"d", "it", 30}, {"e", "es", 30}},
         "[mod e] e/locales/es/x/f.ftl:1:1: Fluent resources of all mods exceed 128 bytes"},
        {"one byte past the total",
         {{"a", "en", 32}, {"a", "de", 32}, {"b", "fr", 32}, {"b", "it", 32}, {"c", "es", 1}},
         "[mod c] c/locales/es/x/f.ftl:1:1: Fluent resources of all mods exceed 128 bytes"},
        {"one locale under several spellings",
         {{"a", "EN_us", 48}, {"b", "en_US", 48}, {"c", "en-us", 1}},
         "[mod c] c/locales/en-us/x/f.ftl:1:1: Fluent resources of locale 'en-US' exceed 96 bytes"},
        {"other locales do not count for one", {{"a", "en", 48}, {"b", "en", 48}, {"c", "de", 32}}, "ok"},
        {"one mod past its own bound",
         {{"a", "en", 32}, {"a", "de", 32}, {"a", "fr", 1}},
         "[mod a] a/locales/fr/x/f.ftl:1:1: Fluent resources of this mod exceed 64 bytes"},
    };
    for (const Case& c : cases) {
        temp = std::make_unique<quillon_test::TempDir>();
        std::set<std::string> mods;
        for (const File& file : c.files) {
            // The manifest is written once for each mod, at its first file, as a mod may have
            // files in several locales.
            if (mods.insert(file.mod).second) mod(file.mod);
            // The entry itself takes six bytes, so a smaller file holds line feeds alone; even
            // without an entry its bytes count towards the bounds.
            std::string content = file.bytes >= 6 ? "a = b\n" : "";
            content.resize(file.bytes, '\n');
            temp->write(fmt::format("{}/locales/{}/x/f.ftl", file.mod, file.locale), content);
        }
        EXPECT_EQ(outcome("en", "en", limits), c.outcome) << c.name;
    }
}

// A bound of a whole number of MiB is named in MiB.
TEST_F(LoadingTest, ABoundOfWholeMebibytesIsNamedInThem) {
    mod("a");
    mod("b");
    std::string full = "a = b\n";
    full.resize(MAX_FLUENT_RESOURCE_BYTES, '\n');
    temp->write("a/locales/en/x/f.ftl", full);
    temp->write("b/locales/de/x/f.ftl", "c = d\n");
    // Mod `a` fills the total with its single file, so the six bytes of `b` pass it. The other two
    // bounds are left wide enough that only the total can be the one named.
    const FluentLimits limits{.per_mod = MAX_MOD_FLUENT_BYTES,
                              .per_locale = 2 * MAX_FLUENT_RESOURCE_BYTES,
                              .total = MAX_FLUENT_RESOURCE_BYTES};
    EXPECT_EQ(outcome("en", "en", limits),
              "[mod b] b/locales/de/x/f.ftl:1:1: Fluent resources of all mods exceed 1 MiB");
}

TEST_F(LoadingTest, ConfiguredTagsAreChecked) {
    mod("core");
    // A configured tag belongs to no file, so the diagnostic carries a made-up place. The second
    // check shows that the fallback is parsed too, even when the locale is valid.
    EXPECT_EQ(
        outcome("x", "en"),
        "[mod <localization>] <config>:1:1: invalid locale 'x': Parser error: The given language subtag is invalid");
    EXPECT_EQ(outcome("en", "en-!"),
              "[mod <localization>] <config>:1:1: invalid locale 'en-!': Parser error: Invalid subtag");
}

TEST_F(LoadingTest, ListingFailureOtherThanNotFoundNamesTheLocalesFolder) {
    mod("core");
    temp->write("core/locales", "a file, not a folder");
    // Compares only the first 37 characters, which name the mod and the folder and show that the
    // error came from the VFS; the wording after that is left open.
    EXPECT_EQ(outcome().substr(0, 37), "[mod core] core/locales:1:1: VFS 'cor");
}

TEST(LocationAtOffset, CountsLineFeedsAndCharacters) {
    const SourceLocation at{"m", "f", "p", 9, 9};
    EXPECT_EQ(location_at_offset(at, "ab\n\xC3\xA9x", 5), (SourceLocation{"m", "f", "p", 2, 2}));
    EXPECT_EQ(location_at_offset(at, "abc", 0), (SourceLocation{"m", "f", "p", 1, 1}));
}

}  // namespace
}  // namespace quillon_localization
