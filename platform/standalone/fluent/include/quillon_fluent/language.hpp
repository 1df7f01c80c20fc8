#pragma once
// Unicode language identifiers (BCP 47 language, optional script, optional region,
// variants) read from tags in any letter case with "-" or "_" between subtags, and
// written back in canonical form: "EN_us" reads as en-US.

#include "quillon_base/expected.hpp"

#include <quillon_base/format.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace quillon_fluent {

/// Why a tag does not read as a language identifier.
enum class LanguageErrorKind {
    Unknown,          ///< "Unknown error"
    InvalidLanguage,  ///< "Parser error: The given language subtag is invalid"
    InvalidSubtag,    ///< "Parser error: Invalid subtag"
};

/// A tag that does not read.
struct LanguageIdentifierError {
    LanguageErrorKind kind = LanguageErrorKind::Unknown;

    /// "Unknown error", or "Parser error: {}" around "The given language subtag is
    /// invalid" or "Invalid subtag".
    std::string to_string() const;

    friend bool operator==(const LanguageIdentifierError&, const LanguageIdentifierError&) = default;
};

/// A parsed language identifier. Subtags are stored in canonical case; an empty
/// `language` is the undetermined language "und".
class LanguageIdentifier {
public:
    /// The undetermined language, "und".
    LanguageIdentifier() = default;

    /// Reads a tag: a language of 2, 3 or 5 to 8 letters (or "und"), then optionally a
    /// script of 4 letters, a region of 2 letters or 3 digits, and variants of 5 to 8
    /// letters and digits or 4 beginning with a digit. Variants are kept sorted and
    /// without repeats, as the canonical form has them.
    static quillon::Expected<LanguageIdentifier, LanguageIdentifierError> parse(std::string_view tag);

    /// Lower-case language, or "" when undetermined.
    const std::string& language() const { return language_; }
    /// Title-case script, or "".
    const std::string& script() const { return script_; }
    /// Upper-case region (or three digits), or "".
    const std::string& region() const { return region_; }
    /// Lower-case variants in ascending order.
    const std::vector<std::string>& variants() const { return variants_; }

    /// The language written out, "und" when undetermined.
    std::string language_or_und() const { return language_.empty() ? "und" : language_; }

    /// Canonical form: subtags joined with "-" (language lower, script title, region
    /// upper, variants lower), "und" for an undetermined language.
    std::string to_string() const;

    friend bool operator==(const LanguageIdentifier&, const LanguageIdentifier&) = default;

private:
    std::string language_;
    std::string script_;
    std::string region_;
    std::vector<std::string> variants_;
};

}  // namespace quillon_fluent

template <>
struct fmt::formatter<quillon_fluent::LanguageIdentifier> : fmt::formatter<std::string_view> {
    auto format(const quillon_fluent::LanguageIdentifier& id, format_context& context) const {
        return fmt::formatter<std::string_view>::format(id.to_string(), context);
    }
};
