#pragma once
// Semantic versions (Semantic Versioning 2.0.0): reading them exactly as written,
// ranking them by precedence and printing them back.
//
//     auto version = quillon_semver::Version::parse("1.3.0-beta.2+build.7");
//     version->to_string();  // "1.3.0-beta.2+build.7"

#include "quillon_base/expected.hpp"

#include <quillon_base/format.hpp>

#include <compare>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_semver {

/// The part of a version or requirement text being read when an error occurred.
enum class Position { Major, Minor, Patch, PreRelease, Build };

/// How it is named in messages: "major version number", …, "pre-release identifier",
/// "build metadata".
std::string_view position_name(Position position);

/// What went wrong while reading a version or requirement text.
enum class ErrorKind {
    Empty,                      ///< "Empty string, expected a semver version"
    UnexpectedEnd,              ///< the text ends where a number or "." is due
    LeadingZero,                ///< a number (or numeric pre-release identifier) starts with 0
    Overflow,                   ///< a number above the largest unsigned 64-bit value
    EmptySegment,               ///< an Empty pre-release or build identifier
    IllegalCharacter,           ///< a character outside [0-9A-Za-z-] in an identifier list
    WildcardNotOnlyComparator,  ///< "*" used beside other comparators
    UnexpectedAfterWildcard,    ///< text after a wildcard place
    ExcessiveComparators,       ///< more than 32 comparators
    UnexpectedChar,             ///< a number is due and `character` stands there
    UnexpectedCharAfter,        ///< `character` follows `position` where it may not
    ExpectedCommaFound,         ///< a comparator is followed by `character`, not ","
};

/// A reading error. `position` and `character` are meaningful only for the kinds whose
/// message names them.
struct Error {
    ErrorKind kind = ErrorKind::Empty;
    Position position = Position::Major;
    std::string character;  ///< one character, as UTF-8

    /// The message, such as "unexpected character 'v' while parsing major version number".
    std::string to_string() const;

    friend bool operator==(const Error&, const Error&) = default;
};

/// The pre-release part of a version or comparator: dot-separated identifiers, possibly none.
struct Prerelease {
    std::vector<std::string> identifiers;

    /// Reads a pre-release text such as "alpha.1" (the empty text is the empty part).
    static quillon::Expected<Prerelease, Error> parse(std::string_view text);

    bool empty() const { return identifiers.empty(); }
    /// The identifiers joined by ".".
    std::string to_string() const;

    friend bool operator==(const Prerelease&, const Prerelease&) = default;
    /// Precedence: identifier by identifier, numeric identifiers as numbers and below
    /// alphanumeric ones, a prefix below the longer part, the empty part above all others.
    friend std::strong_ordering operator<=>(const Prerelease& a, const Prerelease& b);
};

/// The build-metadata part of a version: dot-separated identifiers, possibly none.
/// It takes no part in matching or precedence.
struct BuildMetadata {
    std::vector<std::string> identifiers;

    /// Reads a build-metadata text such as "build.007".
    static quillon::Expected<BuildMetadata, Error> parse(std::string_view text);

    bool empty() const { return identifiers.empty(); }
    /// The identifiers joined by ".".
    std::string to_string() const;

    friend bool operator==(const BuildMetadata&, const BuildMetadata&) = default;
    /// A total order used only to break ties between versions of equal precedence.
    friend std::strong_ordering operator<=>(const BuildMetadata& a, const BuildMetadata& b);
};

/// A semantic version: major.minor.patch with optional pre-release and build metadata.
struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    Prerelease pre;
    BuildMetadata build;

    /// Reads a version exactly as written: no surrounding spaces, no leading "v", no
    /// partial versions.
    static quillon::Expected<Version, Error> parse(std::string_view text);

    /// major.minor.patch, then "-" and the pre-release part, then "+" and the build part.
    std::string to_string() const;

    friend bool operator==(const Version&, const Version&) = default;
    /// Precedence first (build ignored), build metadata only to break ties, so that the
    /// order agrees with ==.
    friend std::strong_ordering operator<=>(const Version& a, const Version& b);
};

/// Writes `version.to_string()`.
std::ostream& operator<<(std::ostream& out, const Version& version);

/// Semantic Versioning precedence: numbers, then pre-release; build metadata ignored.
std::strong_ordering compare_precedence(const Version& a, const Version& b);

}  // namespace quillon_semver

template <>
struct fmt::formatter<quillon_semver::Version> : fmt::formatter<std::string_view> {
    auto format(const quillon_semver::Version& version, format_context& context) const {
        return fmt::formatter<std::string_view>::format(version.to_string(), context);
    }
};
