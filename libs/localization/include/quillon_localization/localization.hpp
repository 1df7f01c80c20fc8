#pragma once
// The translation resource: every Fluent bundle loaded from the mods (one per locale and
// namespace), the current locale with its fallback chain, a report of overrides, misses
// and formatting errors, and a revision counter that tells readers to translate again.
//
//     auto l10n = quillon_localization::load_fluent_resources(*mods, dirs, "en", "en").value();
//     l10n.set_locale("de_AT");            // chain de-AT, de, en; revision 1
//     l10n.text("core:menu.title");        // from the first chain locale that has it
//     l10n.text("core:nowhere");           // "[core:nowhere]", recorded in report.missing

#include <quillon_defs/diagnostic.hpp>
#include <quillon_fluent/bundle.hpp>
#include <quillon_fluent/language.hpp>
#include <quillon_fluent/negotiate.hpp>

#include "quillon_base/expected.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace quillon_localization {

using quillon_defs::diagnostic::Diagnostic;
using quillon_defs::diagnostic::SourceLocation;

/// The most entries each of the report's `missing` and `errors` sets holds.
inline constexpr std::size_t REPORT_LIMIT = 1024;

/// A message or term that a later file defines again.
struct TranslationOverride {
    /// Canonical locale tag of both definitions.
    std::string locale;
    /// The namespace, a colon and the entry name (a term's name keeps its "-").
    std::string key;
    /// Where the earlier definition stands.
    SourceLocation previous;
    /// Where the definition that replaces it stands.
    SourceLocation current;

    friend bool operator==(const TranslationOverride&, const TranslationOverride&) = default;
};

/// A reference to a message, term or attribute that the bundle of its locale and
/// namespace does not hold once every file is loaded: formatting the entry fails in that
/// locale. Variables are not checked (they are the formatting call's).
struct UnknownReference {
    /// Canonical locale tag of the file.
    std::string locale;
    /// The entry holding the reference: namespace, colon, name (a term's with its "-"),
    /// and ".attribute" when the reference stands in an attribute's pattern.
    std::string key;
    /// The reference as written: "name", "name.attribute", "-name" or "-name.attribute".
    std::string reference;
    /// What is missing: "message", "term", "attribute" or "value" (a message with
    /// attributes only, referenced without one).
    std::string missing;
    /// Where the reference stands.
    SourceLocation location;

    /// "[mod {mod}] {file}:{line}:{column}: '{key}' refers to the unknown message
    /// '{reference}'" (term, attribute), or "... refers to '{reference}', which has no value".
    std::string to_string() const;

    friend bool operator==(const UnknownReference&, const UnknownReference&) = default;
};

/// What loading and formatting found.
struct LocalizationReport {
    /// Every replaced message or term, in the order found while loading.
    std::vector<TranslationOverride> overrides;
    /// Every reference the loaded bundles cannot resolve, in load order.
    std::vector<UnknownReference> unknown_references;
    /// (locale, key) of each key looked up and not found in that chain locale.
    std::set<std::pair<std::string, std::string>> missing;
    /// (locale, key, error text) of each error met while formatting.
    std::set<std::tuple<std::string, std::string, std::string>> errors;
    /// Set once an entry of `missing` or `errors` was dropped because its set was full.
    bool truncated = false;
};

/// The result of formatting a key.
struct LocalizedText {
    /// The formatted text, or "[key]" when no chain locale produced one.
    std::string text;
    /// The chain locale whose bundle produced the text; absent when none did.
    std::optional<std::string> locale;
    /// True when `locale` is not the current locale, and when nothing was found.
    bool fallback_used = false;

    friend bool operator==(const LocalizedText&, const LocalizedText&) = default;
};

/// The parsed language identifier of `tag`, or a diagnostic at `location` with
/// "invalid locale '{tag}': {reason}" ("Unknown error", "Parser error: …").
quillon::Expected<quillon_fluent::LanguageIdentifier, Diagnostic> parse_locale_tag(std::string_view tag,
                                                                                   const SourceLocation& location);

/// The tags lookups try for `locale` then `fallback`: each tag as passed, its
/// language-region when it has a region, its language alone; no tag twice. Both must
/// parse (a broken invariant otherwise: "validated locale").
using quillon_fluent::build_locale_chain;

/// Bundles of one locale by namespace.
using NamespaceBundles = std::map<std::string, quillon_fluent::Bundle, std::less<>>;

/// The translation resource of the game.
struct Localization {
    /// The name the resource is registered under.
    static constexpr std::string_view type_path = "quillon_localization::Localization";

    /// A resource without bundles for the canonical tags `locale` and `fallback`, with
    /// its chain built and revision 0.
    Localization(std::string locale, std::string fallback);
    /// Bundles are not copied: the resource moves whole.
    Localization(const Localization&) = delete;
    Localization& operator=(const Localization&) = delete;
    Localization(Localization&&) noexcept;
    Localization& operator=(Localization&&) noexcept;
    ~Localization();

    /// Current locale tag, canonical.
    const std::string& locale() const { return locale_; }
    /// Fallback locale tag, canonical; kept by `set_locale`, replaced by `reload`.
    const std::string& fallback() const { return fallback_; }
    /// The tags lookups try, in order; starts with `locale`, never empty, no repeats.
    const std::vector<std::string>& chain() const { return chain_; }
    /// 0 when loaded; one more on every effective locale change and every reload.
    std::uint64_t revision() const { return revision_; }
    /// One bundle per canonical locale tag and namespace (folder name as written).
    const std::map<std::string, NamespaceBundles, std::less<>>& bundles() const { return bundles_; }

    /// The bundle of the canonical tag `locale` and the namespace `space`, made empty (with
    /// the plural rules of `locale`) when there is none yet; `locale` must parse (a broken
    /// invariant otherwise: "validated locale"). What is changed through it (resources,
    /// functions, the bundle replaced) is seen by the next `format`: formatting follows
    /// `quillon_fluent::Bundle::changes`.
    quillon_fluent::Bundle& bundle(std::string_view locale, std::string_view space);

    /// Overrides found while loading; misses and errors found while formatting.
    LocalizationReport report;
    /// Canonical tags of every locale at least one file was loaded for.
    std::set<std::string, std::less<>> loaded_locales;

    /// Switches to `tag` (any letter case, "-" or "_"). A tag that does not parse returns
    /// its diagnostic at mod "<localization>", file "<locale>" and changes nothing; a tag
    /// whose canonical form is the current locale changes nothing either. Otherwise the
    /// locale and chain change and the revision rises by one.
    quillon::Expected<void, Diagnostic> set_locale(std::string_view tag);

    /// Takes over a freshly loaded value whole, keeping the current locale when the fresh
    /// value has files for it (else the fresh value's locale), rebuilding the chain with
    /// the fresh fallback and raising the kept revision by one.
    void reload(Localization fresh);

    /// Formats the message `key` (a key accepted by `parse_loc_key`: "namespace:message"
    /// or "namespace:message.attribute") with `arguments` (may be nullptr) in the first
    /// chain locale that has it and formats it without errors. Never fails: a key found
    /// nowhere gives "[key]". Misses and errors of the tried locales go into the report.
    ///
    /// The text of a pattern without placeables found in the first chain locale is kept
    /// by key, so asking for it again is one hashed search and a copy. It is kept while
    /// the revision and the bundles (any change to any bundle, see
    /// `quillon_fluent::Bundle::changes`) stay as they were; the locale and the chain
    /// change only through `set_locale` and `reload`, which raise the revision.
    LocalizedText format(std::string_view key, const quillon_fluent::Arguments* arguments = nullptr);

    /// The text of `format(key)` without arguments.
    std::string text(std::string_view key);

    /// The text of `format(key)` without a copy, when it is a pattern without placeables
    /// found in the first chain locale: a view of the text its bundle stores, valid until
    /// the next `set_locale` or `reload`, or a change to a bundle through `bundle`. Nothing
    /// otherwise (a text with placeables, one found further down the chain, a key found
    /// nowhere), and nothing is recorded in the report: ask `format` or `text` then.
    /// A text asked for again is one hashed search; nothing is allocated but the first time.
    ///
    ///     auto shown = l10n.plain_text(key);
    ///     draw(shown ? *shown : std::string_view(held = l10n.text(key)));
    std::optional<std::string_view> plain_text(std::string_view key);

    /// A number that no other resource made in this process has (moving keeps it): with
    /// `revision`, it tells a reader that keeps translated texts which translations it saw.
    std::uint64_t identity() const { return identity_; }

private:
    /// Lets the library's own tests set the revision near its limit.
    friend struct LocalizationTestAccess;

    std::string locale_;
    std::string fallback_;
    std::vector<std::string> chain_;
    std::map<std::string, NamespaceBundles, std::less<>> bundles_;
    std::uint64_t revision_ = 0;
    std::uint64_t identity_;
    struct PlainTexts;
    /// The texts `format` and `plain_text` keep, made on first use.
    std::unique_ptr<PlainTexts> plain_texts_;
    /// The kept texts, made or started over when they no longer stand for this resource.
    PlainTexts& kept_texts();
};

/// Removes the isolation marks U+2068 and U+2069 that formatting wraps placeables in, for
/// texts drawn by a renderer without bidirectional isolation.
void strip_isolation_marks(std::string& text);

}  // namespace quillon_localization
