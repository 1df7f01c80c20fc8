#pragma once
// Version requirements: a list of up to 32 comparators that must all hold, such as
// "^1.2", ">=1.0, <2.0" or "*" for every release.
//
//     auto req = quillon_semver::VersionReq::parse(">=1.3.0-alpha");
//     req->matches(*quillon_semver::Version::parse("1.3.0-beta"));  // true

#include "quillon_semver/version.hpp"

#include <cstddef>
#include <optional>

namespace quillon_semver {

/// The operator of a comparator.
enum class Op { Exact, Greater, GreaterEq, Less, LessEq, Tilde, Caret, Wildcard };

/// One condition on a version: an operator, the major number, an optional minor number,
/// an optional patch number (only with a minor number) and a pre-release part (only
/// with a patch number).
struct Comparator {
    Op op = Op::Caret;
    std::uint64_t major = 0;
    std::optional<std::uint64_t> minor;
    std::optional<std::uint64_t> patch;
    Prerelease pre;

    /// Whether the comparator's own condition holds for `version` (the pre-release rule
    /// of a whole requirement is not applied; see `VersionReq::matches`).
    bool holds(const Version& version) const;

    /// The operator ("=", ">", ">=", "<", "<=", "~", "^", nothing for a wildcard), the
    /// numbers present and the pre-release part; a wildcard without a patch number ends
    /// in ".*" ("1.*", "1.2.*").
    std::string to_string() const;

    friend bool operator==(const Comparator&, const Comparator&) = default;
};

/// A version requirement: every comparator must hold. The empty list is "*".
struct VersionReq {
    /// The most comparators one requirement may hold.
    static constexpr std::size_t MAX_COMPARATORS = 32;

    std::vector<Comparator> comparators;

    /// Reads a requirement text: "*" (or "x", "X") alone, or comparators separated by
    /// ","; spaces are allowed around operators and commas and at the end. A comparator
    /// without an operator is a caret comparator unless a wildcard stands in its minor or
    /// patch place.
    static quillon::Expected<VersionReq, Error> parse(std::string_view text);

    /// Every comparator holds and, when the version has a pre-release part, some
    /// comparator names the same major.minor.patch with a pre-release part of its own.
    bool matches(const Version& version) const;

    /// The comparators joined by ", ", or "*" when there are none.
    std::string to_string() const;

    friend bool operator==(const VersionReq&, const VersionReq&) = default;
};

}  // namespace quillon_semver

template <>
struct fmt::formatter<quillon_semver::VersionReq> : fmt::formatter<std::string_view> {
    auto format(const quillon_semver::VersionReq& req, format_context& context) const {
        return fmt::formatter<std::string_view>::format(req.to_string(), context);
    }
};

template <>
struct fmt::formatter<quillon_semver::Comparator> : fmt::formatter<std::string_view> {
    auto format(const quillon_semver::Comparator& comparator, format_context& context) const {
        return fmt::formatter<std::string_view>::format(comparator.to_string(), context);
    }
};
