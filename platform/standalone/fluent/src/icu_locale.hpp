#pragma once
// Conversions between our language identifiers and the locale data library's locales.
// Private to the library: the data library's headers stay out of the public ones.

#include "quillon_fluent/language.hpp"

#include <unicode/locid.h>

namespace quillon_fluent {

/// The data library's locale for `id`; the root locale for "und".
inline icu::Locale icu_locale(const LanguageIdentifier& id) {
    if (id == LanguageIdentifier{}) return icu::Locale::getRoot();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(id.to_string(), status);
    return U_SUCCESS(status) ? locale : icu::Locale::getRoot();
}

}  // namespace quillon_fluent
