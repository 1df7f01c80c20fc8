/*
 * Parses language tags into identifiers in one normal form and writes them back. The tag is split
 * at hyphens and underscores, and each subtag is recognised by its length and characters together
 * with what came before it. Letter case is normalised and variants are sorted, so different
 * spellings of a tag give the same parts.
 */
#include "quillon_fluent/language.hpp"

#include <algorithm>

namespace quillon_fluent {

namespace {

// These tests and the case changes below cover ASCII only and do not depend on the process locale.
bool all_of(std::string_view text, bool (*test)(char)) { return std::all_of(text.begin(), text.end(), test); }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_alpha(c) || is_digit(c); }

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool is_script(std::string_view s) { return s.size() == 4 && all_of(s, is_alpha); }
bool is_region(std::string_view s) {
    return (s.size() == 2 && all_of(s, is_alpha)) || (s.size() == 3 && all_of(s, is_digit));
}
// A four-character variant must start with a digit, which keeps it apart from a script: "1996" is
// a variant, "Latn" a script.
bool is_variant(std::string_view s) {
    return ((s.size() >= 5 && s.size() <= 8) || (s.size() == 4 && is_digit(s.front()))) && all_of(s, is_alnum);
}

quillon::Unexpected<LanguageIdentifierError> fail(LanguageErrorKind kind) {
    return quillon::unexpected(LanguageIdentifierError{kind});
}

}  // namespace

std::string LanguageIdentifierError::to_string() const {
    switch (kind) {
        case LanguageErrorKind::Unknown: return "Unknown error";
        case LanguageErrorKind::InvalidLanguage: return "Parser error: The given language subtag is invalid";
        case LanguageErrorKind::InvalidSubtag: return "Parser error: Invalid subtag";
    }
    return "Unknown error";
}

quillon::Expected<LanguageIdentifier, LanguageIdentifierError> LanguageIdentifier::parse(std::string_view tag) {
    std::vector<std::string_view> subtags;
    // Empty subtags are kept so that they fail later: "en-" yields "en" and "", an invalid subtag,
    // and an empty tag yields one empty language, which is invalid too.
    for (std::size_t start = 0;;) {
        const std::size_t end = tag.find_first_of("-_", start);
        subtags.push_back(tag.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }

    LanguageIdentifier id;
    const std::string_view language = subtags.front();
    if (language.size() < 2 || language.size() > 8 || language.size() == 4 || !all_of(language, is_alpha))
        return fail(LanguageErrorKind::InvalidLanguage);
    id.language_ = lower(language);
    // Undetermined is stored as an empty language, the same as in a default identifier;
    // language_or_und supplies the text when writing.
    if (id.language_ == "und") id.language_.clear();

    // Script, region and variants each may follow only what comes before them.
    enum Stage { AfterLanguage, AfterScript, AfterRegion, InVariants } stage = AfterLanguage;
    // The stage only moves forward. "sr_latn-rs" becomes sr, Latn, RS, while "en-US-Latn" fails:
    // after the region a script is no longer accepted, and "Latn" is no variant.
    for (std::size_t i = 1; i < subtags.size(); ++i) {
        const std::string_view subtag = subtags[i];
        if (stage == AfterLanguage && is_script(subtag)) {
            id.script_ = lower(subtag);
            id.script_.front() = upper(id.script_.substr(0, 1)).front();
            stage = AfterScript;
        } else if (stage < AfterRegion && is_region(subtag)) {
            id.region_ = upper(subtag);
            stage = AfterRegion;
        } else if (is_variant(subtag)) {
            id.variants_.push_back(lower(subtag));
            stage = InVariants;
        } else {
            return fail(LanguageErrorKind::InvalidSubtag);
        }
    }
    // Sorting must come first, since unique drops only neighbouring repeats: rozaj, biske, rozaj
    // becomes biske, rozaj.
    std::sort(id.variants_.begin(), id.variants_.end());
    id.variants_.erase(std::unique(id.variants_.begin(), id.variants_.end()), id.variants_.end());
    return id;
}

// Writes the parts in the order that parse accepts. An undetermined language is written as "und",
// because a tag cannot begin with a script or region.
std::string LanguageIdentifier::to_string() const {
    std::string out = language_or_und();
    const auto append = [&](const std::string& subtag) {
        if (subtag.empty()) return;
        out += '-';
        out += subtag;
    };
    append(script_);
    append(region_);
    for (const std::string& variant : variants_) append(variant);
    return out;
}

}  // namespace quillon_fluent
