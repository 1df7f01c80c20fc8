#pragma once
// Choosing locales: the fallback chain that lookups walk, and negotiation of the
// locales a user asks for against the locales that translations exist for.

#include "quillon_fluent/language.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_fluent {

/// The locale tags to try, in order, for `locale` then `fallback`: for each of the two,
/// the tag exactly as passed, then (only when it has a region) language-region, then the
/// language alone ("und" when undetermined); a string already in the chain is not added
/// again. Both tags must parse: one that does not is a broken invariant and panics with
/// "validated locale".
///
///     build_locale_chain("sr-Latn-RS", "en-US")  // sr-Latn-RS, sr-RS, sr, en-US, en
std::vector<std::string> build_locale_chain(std::string_view locale, std::string_view fallback);

/// The identifier with its likely script and region filled in from the Unicode locale
/// data ("en" → en-Latn-US, "zh-TW" → zh-Hant-TW). Variants are kept; an identifier the
/// data knows nothing about is returned unchanged.
LanguageIdentifier add_likely_subtags(const LanguageIdentifier& id);

/// How many available locales `negotiate_languages` returns.
enum class NegotiationStrategy {
    Filtering,  ///< every available locale that matches some requested one
    Matching,   ///< the best available match for each requested locale
    Lookup,     ///< the single best match (or the default)
};

/// The available locales that serve the requested ones, best first. For each requested
/// locale in order, available locales are tried from the closest kind of match to the
/// loosest: the same identifier; an available locale whose subtags are a subset of the
/// requested ones (en for en-US); a subset of the requested locale with its likely
/// subtags added (en-US for en, zh-Hant for zh-TW); the same language and likely script
/// in another region (en-GB for en-US). `default_locale`, when given and not yet chosen,
/// comes last (with `lookup`, only when nothing matched).
std::vector<LanguageIdentifier> negotiate_languages(std::span<const LanguageIdentifier> requested,
                                                    std::span<const LanguageIdentifier> available,
                                                    const std::optional<LanguageIdentifier>& default_locale,
                                                    NegotiationStrategy strategy = NegotiationStrategy::Filtering);

}  // namespace quillon_fluent
