/*
 * Turns a requirement text such as ">=1.0, <2.0" into a list of comparators, tests versions
 * against that list and prints it back. Parsing goes round a loop that reads one comparator, then
 * expects the end or a comma, and hands the unread rest of the text to the next step as a view.
 * Matching takes two passes: all comparators must hold, and a pre-release version must then also
 * be opted in to by at least one of them. A requirement of "*" is kept as an empty list, which
 * parsing, matching and printing must go on treating alike.
 */
#include "quillon_semver/version_req.hpp"

#include "scan.hpp"

#include <fmt/format.h>

namespace quillon_semver {

namespace {

// Gives back the character itself rather than a flag, so that an error can quote the wildcard as
// written: "(x)" for ">=1.0, x".
std::optional<char> wildcard_at(std::string_view text) {
    if (!text.empty() && (text.front() == '*' || text.front() == 'x' || text.front() == 'X')) return text.front();
    return std::nullopt;
}

// Reads an operator; none means "caret, or wildcard when a wildcard place follows".
std::optional<Op> read_op(std::string_view& text) {
    // Shortens the caller's view as it picks the operator; when no operator is found, the text
    // stays untouched.
    const auto take = [&](std::size_t length, Op op) {
        text.remove_prefix(length);
        return op;
    };
    if (text.empty()) return std::nullopt;
    // The size is tested first because a text of one character, such as ">", has no second one to
    // look at.
    const bool then_equals = text.size() > 1 && text[1] == '=';
    switch (text.front()) {
        case '=': return take(1, Op::Exact);
        case '>': return then_equals ? take(2, Op::GreaterEq) : take(1, Op::Greater);
        case '<': return then_equals ? take(2, Op::LessEq) : take(1, Op::Less);
        case '~': return take(1, Op::Tilde);
        case '^': return take(1, Op::Caret);
        default: return std::nullopt;
    }
}

struct ReadComparator {
    Comparator comparator;
    Position last;          // the place read last, named by a following error
    std::string_view rest;  // spaces after the comparator already skipped
};

// Reads one comparator from the start of the text and stops at the first thing it can't use,
// leaving the caller to judge what follows. A result from here never has a patch without a minor,
// and the matchers rely on that when they test minor first.
quillon::Expected<ReadComparator, Error> read_comparator(std::string_view text) {
    const std::optional<Op> op = read_op(text);
    text = scan::skip_spaces(text);
    Comparator comparator;
    comparator.op = op.value_or(Op::Caret);
    Position last = Position::Major;

    // There is no wildcard branch for the major place, so "^*" fails here as an unexpected
    // character; a wildcard standing alone is dealt with in VersionReq::parse.
    auto major = scan::number(text, Position::Major);
    if (!major) return quillon::unexpected(major.error());
    comparator.major = major->first;
    text = major->second;

    bool saw_wildcard = false;
    const struct {
        std::optional<std::uint64_t> Comparator::*field;
        Position position;
    } places[] = {{&Comparator::minor, Position::Minor}, {&Comparator::patch, Position::Patch}};
    for (const auto& [field, position] : places) {
        if (!scan::consume(text, '.')) break;
        last = position;
        if (wildcard_at(text)) {
            text.remove_prefix(1);
            saw_wildcard = true;
            // A written operator wins over the wildcard: "1.*" becomes Wildcard, while "^1.*"
            // stays Caret with no minor and prints as "^1".
            if (!op) comparator.op = Op::Wildcard;
            continue;
        }
        // Tested after the wildcard branch, so "1.*.*" passes and "1.*.3" is refused.
        if (saw_wildcard) return scan::fail(ErrorKind::UnexpectedAfterWildcard);
        auto number = scan::number(text, position);
        if (!number) return quillon::unexpected(number.error());
        comparator.*field = number->first;
        text = number->second;
    }

    // Without a patch the marker is left unread, so "1.2-beta" ends up as a missing comma after
    // the minor version.
    if (comparator.patch) {
        const struct {
            char marker;
            Position position;
        } parts[] = {{'-', Position::PreRelease}, {'+', Position::Build}};
        for (const auto& [marker, position] : parts) {
            if (!scan::consume(text, marker)) continue;
            last = position;
            auto scanned = scan::identifiers(text, position);
            if (!scanned) return quillon::unexpected(scanned.error());
            if (scanned->first.empty()) return scan::fail(ErrorKind::EmptySegment, position);
            // Build metadata is checked and then dropped: it takes no part in matching.
            if (position == Position::PreRelease) comparator.pre.identifiers = std::move(scanned->first);
            text = scanned->second;
        }
    }
    return ReadComparator{std::move(comparator), last, scan::skip_spaces(text)};
}

bool matches_exact(const Comparator& c, const Version& v) {
    if (v.major != c.major) return false;
    if (c.minor && v.minor != *c.minor) return false;
    if (c.patch && v.patch != *c.patch) return false;
    return v.pre == c.pre;
}

// Compares place by place, and the first difference decides. When the written places are all equal
// and one is missing, the answer is false: ">1.2" refuses 1.2.5 and begins at 1.3.0.
bool matches_greater(const Comparator& c, const Version& v) {
    if (v.major != c.major) return v.major > c.major;
    if (!c.minor) return false;
    if (v.minor != *c.minor) return v.minor > *c.minor;
    if (!c.patch) return false;
    if (v.patch != *c.patch) return v.patch > *c.patch;
    return v.pre > c.pre;
}

bool matches_less(const Comparator& c, const Version& v) {
    if (v.major != c.major) return v.major < c.major;
    if (!c.minor) return false;
    if (v.minor != *c.minor) return v.minor < *c.minor;
    if (!c.patch) return false;
    if (v.patch != *c.patch) return v.patch < *c.patch;
    return v.pre < c.pre;
}

bool matches_tilde(const Comparator& c, const Version& v) {
    if (v.major != c.major) return false;
    if (c.minor && v.minor != *c.minor) return false;
    // Returns before the pre-release is looked at, so "~1.2" holds for 1.2.5-beta; the second pass
    // in VersionReq::matches has the last word on it.
    if (!c.patch) return true;
    if (v.patch != *c.patch) return v.patch > *c.patch;
    return v.pre >= c.pre;
}

// Keeps the leftmost non-zero place fixed and lets the later ones grow: "^1.2.3" takes 1.9.0,
// "^0.2.3" takes 0.2.9 but not 0.3.0, and "^0.0.3" takes no other patch.
bool matches_caret(const Comparator& c, const Version& v) {
    if (v.major != c.major) return false;
    if (!c.minor) return true;
    const std::uint64_t minor = *c.minor;
    if (!c.patch) return c.major > 0 ? v.minor >= minor : v.minor == minor;
    const std::uint64_t patch = *c.patch;
    if (c.major > 0) {
        if (v.minor != minor) return v.minor > minor;
        if (v.patch != patch) return v.patch > patch;
    } else if (minor > 0) {
        if (v.minor != minor) return false;
        if (v.patch != patch) return v.patch > patch;
    } else if (v.minor != minor || v.patch != patch) {
        return false;
    }
    // Reached only when all three numbers are equal, so a higher minor or patch is accepted
    // without comparing pre-releases.
    return v.pre >= c.pre;
}

// A version with a pre-release part is accepted only through a comparator that opts in
// to pre-releases of the very same major.minor.patch.
bool admits_prerelease(const Comparator& c, const Version& v) {
    // An empty optional never equals a number, so a comparator lacking a minor or patch can't opt
    // in. The operator plays no part: "<1.3.0-rc.1" admits 1.3.0-beta.
    return c.major == v.major && c.minor == v.minor && c.patch == v.patch && !c.pre.empty();
}

}  // namespace

bool Comparator::holds(const Version& version) const {
    switch (op) {
        case Op::Exact:
        case Op::Wildcard: return matches_exact(*this, version);
        case Op::Greater: return matches_greater(*this, version);
        // The exact half is more than a shortcut for equality: for ">=1.2" and 1.2.5 the greater
        // half says false, and the exact half accepts it.
        case Op::GreaterEq: return matches_exact(*this, version) || matches_greater(*this, version);
        case Op::Less: return matches_less(*this, version);
        case Op::LessEq: return matches_exact(*this, version) || matches_less(*this, version);
        case Op::Tilde: return matches_tilde(*this, version);
        case Op::Caret: return matches_caret(*this, version);
    }
    return false;
}

std::string Comparator::to_string() const {
    // Indexed by the numeric value of Op, so the entries must stay in the order of its
    // enumerators.
    static constexpr std::string_view operators[] = {"=", ">", ">=", "<", "<=", "~", "^", ""};
    std::string out = fmt::format("{}{}", operators[static_cast<int>(op)], major);
    if (minor) out += fmt::format(".{}", *minor);
    if (patch)
        out += fmt::format(".{}", *patch);
    else if (op == Op::Wildcard)
        out += ".*";
    if (!pre.empty()) {
        out += '-';
        out += pre.to_string();
    }
    return out;
}

quillon::Expected<VersionReq, Error> VersionReq::parse(std::string_view text) {
    text = scan::skip_spaces(text);
    if (const auto wildcard = wildcard_at(text)) {
        const std::string_view rest = scan::skip_spaces(text.substr(1));
        if (rest.empty()) return VersionReq{};
        if (rest.front() == ',')
            return scan::fail(ErrorKind::WildcardNotOnlyComparator, Position::Major, std::string(1, *wildcard));
        return scan::fail(ErrorKind::UnexpectedAfterWildcard);
    }

    VersionReq req;
    while (true) {
        auto read = read_comparator(text);
        if (!read) {
            // A lone wildcard among other comparators gets the message that says why.
            Error error = read.error();
            // read_comparator works on its own copy of the view, so text still points at the start
            // of the comparator that failed.
            if (const auto wildcard = wildcard_at(text); wildcard && !req.comparators.empty()) {
                const std::string_view rest = scan::skip_spaces(text.substr(1));
                if (rest.empty() || rest.front() == ',')
                    error = Error{ErrorKind::WildcardNotOnlyComparator, Position::Major, std::string(1, *wildcard)};
            }
            return quillon::unexpected(error);
        }
        req.comparators.push_back(std::move(read->comparator));
        text = read->rest;
        if (text.empty()) return req;
        if (!scan::consume(text, ','))
            return scan::fail(ErrorKind::ExpectedCommaFound, read->last, scan::first_char(text));
        // Checked after the comma, so a full list is fine at the end of the text, but one more
        // comma is refused even with nothing behind it.
        if (req.comparators.size() == MAX_COMPARATORS) return scan::fail(ErrorKind::ExcessiveComparators);
        text = scan::skip_spaces(text);
    }
}

bool VersionReq::matches(const Version& version) const {
    for (const Comparator& comparator : comparators)
        if (!comparator.holds(version)) return false;
    if (version.pre.empty()) return true;
    for (const Comparator& comparator : comparators)
        if (admits_prerelease(comparator, version)) return true;
    return false;
}

std::string VersionReq::to_string() const {
    // Joining an empty list would give an empty text, which parse refuses.
    if (comparators.empty()) return "*";
    return fmt::format("{}", fmt::join(comparators, ", "));
}

}  // namespace quillon_semver
