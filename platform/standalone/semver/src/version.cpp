/*
 * Turns version texts into numbers and identifier lists, prints them back and ranks them. Parsing
 * runs from left to right over the helpers in scan.hpp, each step passing on the unread rest, and
 * the first problem ends it with an error that knows its place in the text. Pre-release and build
 * parts share one reader and one identifier comparison; they differ in their rule for leading
 * zeros and in how an empty part ranks.
 */
#include "quillon_semver/version.hpp"

#include "scan.hpp"

#include <fmt/format.h>

#include <ostream>

namespace quillon_semver {

std::string_view position_name(Position position) {
    switch (position) {
        case Position::Major: return "major version number";
        case Position::Minor: return "minor version number";
        case Position::Patch: return "patch version number";
        case Position::PreRelease: return "pre-release identifier";
        case Position::Build: return "build metadata";
    }
    // Reached only by a value that is none of the enumerators.
    return "version";
}

namespace {

// A character in single quotes, with control characters, the quote and the backslash
// escaped so that the message stays on one readable line.
std::string quoted(const std::string& c) {
    std::string out = "'";
    // A single byte is ASCII, the only case that needs escaping here. Longer strings are whole
    // UTF-8 characters from scan::first_char and are copied as they are.
    if (c.size() == 1) {
        switch (c[0]) {
            case '\0': out += "\\0"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\'': out += "\\'"; break;
            case '\\': out += "\\\\"; break;
            default:
                if (static_cast<unsigned char>(c[0]) < 0x20 || c[0] == 0x7F)
                    out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c[0]));
                else
                    out += c;
        }
    } else {
        out += c;
    }
    out += '\'';
    return out;
}

std::string join(const std::vector<std::string>& identifiers) { return fmt::format("{}", fmt::join(identifiers, ".")); }

// Would also accept an empty string, but the scanner refuses empty segments, so parsed lists
// contain none.
bool digits_only(const std::string& identifier) {
    return identifier.find_first_not_of("0123456789") == std::string::npos;
}

// Numeric identifiers carry no leading zeros in pre-release parts, so a longer one is
// larger; build identifiers may, and are ranked the same way after their zeros.
std::strong_ordering compare_numeric(std::string_view a, std::string_view b) {
    // Keeps the last character, so "000" becomes "0" and not an empty string.
    const auto strip = [](std::string_view s) {
        while (s.size() > 1 && s.front() == '0') s.remove_prefix(1);
        return s;
    };
    a = strip(a);
    b = strip(b);
    // Comparing lengths and then digits avoids converting to an integer, so identifiers too long
    // for 64 bits still rank correctly: "10" beats "9" by length, and "12" beats "10" by its
    // digits.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
}

// The first differing pair decides. In "alpha.2" against "alpha.10" the first pair is equal and 2
// < 10 settles it; in "1" against "alpha" the numeric one is lower.
std::strong_ordering compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const bool a_numeric = digits_only(a[i]);
        const bool b_numeric = digits_only(b[i]);
        std::strong_ordering order = std::strong_ordering::equal;
        if (a_numeric && b_numeric)
            order = compare_numeric(a[i], b[i]);
        else if (a_numeric)
            order = std::strong_ordering::less;
        else if (b_numeric)
            order = std::strong_ordering::greater;
        else
            order = a[i].compare(b[i]) <=> 0;  // std::string compares bytes as unsigned
        if (order != 0) return order;
        if (a[i] != b[i]) return a[i].compare(b[i]) <=> 0;  // equal numbers, different zeros
    }
    // All shared identifiers are equal, so the longer list ranks higher: "alpha" is below
    // "alpha.1".
    return a.size() <=> b.size();
}

// Reads a whole identifier list: anything left over is an illegal character.
template <typename Part>
quillon::Expected<Part, Error> parse_part(std::string_view text, Position position) {
    // An empty text is a valid empty part here, whereas Version::parse refuses a marker with
    // nothing after it.
    if (text.empty()) return Part{};
    auto scanned = scan::identifiers(text, position);
    if (!scanned) return quillon::unexpected(scanned.error());
    // The scanner returns an empty list without an error when the text starts with a character it
    // does not know, such as "_", so both the list and the rest must be checked.
    if (scanned->first.empty() || !scanned->second.empty()) return scan::fail(ErrorKind::IllegalCharacter, position);
    return Part{std::move(scanned->first)};
}

}  // namespace

// Only some kinds use position or character; for the others, the values left in those fields have
// no effect on the message.
std::string Error::to_string() const {
    switch (kind) {
        case ErrorKind::Empty: return "empty string, expected a semver version";
        case ErrorKind::UnexpectedEnd:
            return fmt::format("unexpected end of input while parsing {}", position_name(position));
        case ErrorKind::LeadingZero: return fmt::format("invalid leading zero in {}", position_name(position));
        case ErrorKind::Overflow:
            return fmt::format("value of {} exceeds the largest unsigned 64-bit value", position_name(position));
        case ErrorKind::EmptySegment: return fmt::format("empty identifier segment in {}", position_name(position));
        case ErrorKind::IllegalCharacter: return fmt::format("unexpected character in {}", position_name(position));
        case ErrorKind::WildcardNotOnlyComparator:
            return fmt::format("wildcard req ({}) must be the only comparator in the version req", character);
        case ErrorKind::UnexpectedAfterWildcard: return "unexpected character after wildcard in version req";
        case ErrorKind::ExcessiveComparators: return "excessive number of version comparators";
        case ErrorKind::UnexpectedChar:
            return fmt::format("unexpected character {} while parsing {}", quoted(character), position_name(position));
        case ErrorKind::UnexpectedCharAfter:
            return fmt::format("unexpected character {} after {}", quoted(character), position_name(position));
        case ErrorKind::ExpectedCommaFound:
            return fmt::format("expected comma after {}, found {}", position_name(position), quoted(character));
    }
    return "invalid version";
}

quillon::Expected<Prerelease, Error> Prerelease::parse(std::string_view text) {
    return parse_part<Prerelease>(text, Position::PreRelease);
}

std::string Prerelease::to_string() const { return join(identifiers); }

std::strong_ordering operator<=>(const Prerelease& a, const Prerelease& b) {
    // Compares the two flags, and true ranks above false, so 1.0.0 is above 1.0.0-alpha and two
    // empty parts are equal.
    if (a.empty() || b.empty()) return a.empty() <=> b.empty();  // empty ranks highest
    return compare_identifiers(a.identifiers, b.identifiers);
}

quillon::Expected<BuildMetadata, Error> BuildMetadata::parse(std::string_view text) {
    return parse_part<BuildMetadata>(text, Position::Build);
}

std::string BuildMetadata::to_string() const { return join(identifiers); }

std::strong_ordering operator<=>(const BuildMetadata& a, const BuildMetadata& b) {
    // Has no special case for an empty part, so here the empty list is the shortest and ranks
    // lowest: 1.0.0 comes before 1.0.0+a.
    return compare_identifiers(a.identifiers, b.identifiers);
}

quillon::Expected<Version, Error> Version::parse(std::string_view text) {
    if (text.empty()) return scan::fail(ErrorKind::Empty);
    Version version;
    // The three numbers are read in this order by one loop, each stored through its member
    // pointer.
    const struct {
        std::uint64_t Version::*field;
        Position position;
    } numbers[] = {
        {&Version::major, Position::Major}, {&Version::minor, Position::Minor}, {&Version::patch, Position::Patch}};
    for (const auto& [field, position] : numbers) {
        if (position != Position::Major && !scan::consume(text, '.')) {
            // A missing dot is reported against the number just read, so "1.2" gives an unexpected
            // end at the minor number. This relies on Major, Minor and Patch being consecutive in
            // Position.
            const Position before = static_cast<Position>(static_cast<int>(position) - 1);
            if (text.empty()) return scan::fail(ErrorKind::UnexpectedEnd, before);
            return scan::fail(ErrorKind::UnexpectedCharAfter, before, scan::first_char(text));
        }
        auto scanned = scan::number(text, position);
        if (!scanned) return quillon::unexpected(scanned.error());
        version.*field = scanned->first;
        text = scanned->second;
    }
    Position last = Position::Patch;
    // The pointers lead into the local version, so the loop fills it in place. The "-" entry must
    // come first, since "-" is also a legal identifier character: in "1.0.0+a-b" the build part is
    // "a-b" and there is no pre-release.
    const struct {
        char marker;
        Position position;
        std::vector<std::string>* identifiers;
    } parts[] = {{'-', Position::PreRelease, &version.pre.identifiers},
                 {'+', Position::Build, &version.build.identifiers}};
    for (const auto& [marker, position, identifiers] : parts) {
        if (!scan::consume(text, marker)) continue;
        // Remembers the last part read, so that a stray character is reported after the right one.
        last = position;
        auto scanned = scan::identifiers(text, position);
        if (!scanned) return quillon::unexpected(scanned.error());
        // Catches a marker with no identifier behind it, as in "1.0.0-" or "1.0.0-+b", which the
        // scanner returns as an empty list.
        if (scanned->first.empty()) return scan::fail(ErrorKind::EmptySegment, position);
        *identifiers = std::move(scanned->first);
        text = scanned->second;
    }
    // A leftover character belongs to no part: "1.0.0-a_b" fails with "_" after the pre-release
    // identifier, and a trailing space fails too.
    if (!text.empty()) return scan::fail(ErrorKind::UnexpectedCharAfter, last, scan::first_char(text));
    return version;
}

std::string Version::to_string() const {
    std::string out = fmt::format("{}.{}.{}", major, minor, patch);
    // An empty part prints no marker, because a bare "-" or "+" would not parse again.
    if (!pre.empty()) {
        out += '-';
        out += pre.to_string();
    }
    if (!build.empty()) {
        out += '+';
        out += build.to_string();
    }
    return out;
}

std::ostream& operator<<(std::ostream& out, const Version& version) { return out << version.to_string(); }

std::strong_ordering compare_precedence(const Version& a, const Version& b) {
    // Each number decides only when the ones before it are equal, so 1.10.0 is above 1.9.5.
    if (auto order = a.major <=> b.major; order != 0) return order;
    if (auto order = a.minor <=> b.minor; order != 0) return order;
    if (auto order = a.patch <=> b.patch; order != 0) return order;
    return a.pre <=> b.pre;
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
    if (auto order = compare_precedence(a, b); order != 0) return order;
    // Reached only at equal precedence. Without it, 1.0.0+a and 1.0.0+b would compare as
    // equivalent here although == tells them apart.
    return a.build <=> b.build;
}

}  // namespace quillon_semver
