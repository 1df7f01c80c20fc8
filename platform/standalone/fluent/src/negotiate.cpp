/*
 * Orders locales for lookup and for negotiation. The fallback chain is built from the tags' own
 * parts, while negotiation compares requested and available identifiers both as given and with
 * likely subtags from the locale data. Each available entry is chosen at most once, and the
 * strategy decides how early the search stops.
 */
#include "quillon_fluent/negotiate.hpp"

#include "icu_locale.hpp"

#include "quillon_base/panic.hpp"

#include <algorithm>
#include <functional>

namespace quillon_fluent {

// Duplicates are found by exact text, and the first position wins: "en-GB" with fallback "en-US"
// gives en-GB, en, en-US, so plain English comes before the fallback's region.
std::vector<std::string> build_locale_chain(std::string_view locale, std::string_view fallback) {
    std::vector<std::string> chain;
    const auto add = [&](std::string candidate) {
        if (std::find(chain.begin(), chain.end(), candidate) == chain.end()) chain.push_back(std::move(candidate));
    };
    for (const std::string_view tag : {locale, fallback}) {
        const auto id = LanguageIdentifier::parse(tag);
        if (!id) quillon::panic("validated locale");
        add(std::string(tag));
        if (!id->region().empty()) add(id->language_or_und() + "-" + id->region());
        add(id->language_or_und());
    }
    return chain;
}

// Goes through the data library's locale and back through a tag; a failure at any step returns the
// identifier unchanged.
LanguageIdentifier add_likely_subtags(const LanguageIdentifier& id) {
    icu::Locale locale = icu_locale(id);
    UErrorCode status = U_ZERO_ERROR;
    locale.addLikelySubtags(status);
    if (U_FAILURE(status)) return id;
    status = U_ZERO_ERROR;
    const std::string tag = locale.toLanguageTag<std::string>(status);
    if (U_FAILURE(status)) return id;
    auto maximised = LanguageIdentifier::parse(tag);
    if (!maximised) return id;
    // The data may not know the variants; keep the identifier's own.
    if (maximised->variants() != id.variants()) {
        // The tag is put together from the completed language, script and region plus the original
        // variants, then parsed again so that the result has the usual normal form.
        std::string with_variants = maximised->language_or_und();
        const auto append = [&](const std::string& subtag) {
            if (subtag.empty()) return;
            with_variants += '-';
            with_variants += subtag;
        };
        append(maximised->script());
        append(maximised->region());
        for (const std::string& variant : id.variants()) append(variant);
        if (auto rebuilt = LanguageIdentifier::parse(with_variants)) return *rebuilt;
        return id;
    }
    return *maximised;
}

namespace {

// Whether every subtag that `range` has equals the one of `id` (an absent subtag of the
// range matches anything; an undetermined language matches any language).
bool within(const LanguageIdentifier& range, const LanguageIdentifier& id) {
    const auto fits = [](const std::string& range_part, const std::string& id_part) {
        return range_part.empty() || range_part == id_part;
    };
    // Variants are compared as whole lists, not one by one: a range with only biske does not match
    // an identifier with biske and rozaj.
    return fits(range.language(), id.language()) && fits(range.script(), id.script()) &&
           fits(range.region(), id.region()) && (range.variants().empty() || range.variants() == id.variants());
}

}  // namespace

std::vector<LanguageIdentifier> negotiate_languages(std::span<const LanguageIdentifier> requested,
                                                    std::span<const LanguageIdentifier> available,
                                                    const std::optional<LanguageIdentifier>& default_locale,
                                                    NegotiationStrategy strategy) {
    std::vector<LanguageIdentifier> chosen;
    // Both lists run parallel to the available locales and share their indexes. Likely subtags are
    // worked out once here instead of for each requested locale.
    std::vector<bool> taken(available.size(), false);
    std::vector<LanguageIdentifier> available_likely;
    available_likely.reserve(available.size());
    for (const LanguageIdentifier& id : available) available_likely.push_back(add_likely_subtags(id));

    const auto done = [&] { return strategy == NegotiationStrategy::Lookup && !chosen.empty(); };
    for (const LanguageIdentifier& wanted : requested) {
        if (done()) break;
        // The two subset tests and the likely-subtag test exclude an undetermined language, which
        // would otherwise match any request as a range. Only the exact test can choose it. For
        // en-US against en and en-GB, en matches as a subset and en-GB through the shared en-Latn,
        // so filtering returns both in that order.
        const LanguageIdentifier wanted_likely = add_likely_subtags(wanted);
        // The kinds of match, from the closest to the loosest.
        const std::function<bool(std::size_t)> kinds[] = {
            [&](std::size_t i) { return available[i] == wanted; },
            [&](std::size_t i) { return !available[i].language().empty() && within(available[i], wanted); },
            [&](std::size_t i) { return !available[i].language().empty() && within(available[i], wanted_likely); },
            [&](std::size_t i) {
                const LanguageIdentifier& likely = available_likely[i];
                return !likely.language().empty() && likely.language() == wanted_likely.language() &&
                       likely.script() == wanted_likely.script();
            },
        };
        bool matched = false;
        // The kind of match is the outer loop, so a closer match beats a looser one listed
        // earlier.
        for (const auto& kind : kinds) {
            for (std::size_t i = 0; i < available.size(); ++i) {
                // Entries taken by an earlier request are skipped: with Matching, requests en-US
                // and en-GB against en alone give en once, and the second request adds nothing.
                if (taken[i] || !kind(i)) continue;
                taken[i] = true;
                chosen.push_back(available[i]);
                matched = true;
                if (strategy != NegotiationStrategy::Filtering) break;
            }
            if (matched && strategy != NegotiationStrategy::Filtering) break;
        }
    }
    // The default is added as given, without checking that it is among the available locales.
    if (default_locale && std::find(chosen.begin(), chosen.end(), *default_locale) == chosen.end() &&
        (strategy != NegotiationStrategy::Lookup || chosen.empty()))
        chosen.push_back(*default_locale);
    return chosen;
}

}  // namespace quillon_fluent
