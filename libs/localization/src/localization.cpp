/*
 * Keeps a localization's locale, fallback chain and revision in step. `set_locale` parses a tag to
 * its canonical form, rebuilds the chain from it and the fallback, and raises the revision so that
 * texts kept for the old state no longer stand; `reload` does the same around a whole new set of
 * contents. Bundles are made at the first request for their locale and namespace.
 */
#include "quillon_localization/localization.hpp"

#include "plain_texts.hpp"

#include "quillon_base/panic.hpp"

#include <fmt/format.h>

#include <atomic>
#include <limits>

namespace quillon_localization {

namespace {

// Panics at the largest value instead of wrapping to 0: a revision that came round again could
// make `PlainTexts::stands_for` accept texts of an older state.
std::uint64_t next_revision(std::uint64_t revision) {
    if (revision == std::numeric_limits<std::uint64_t>::max()) quillon::panic("locale revision overflow");
    return revision + 1;
}

std::atomic<std::uint64_t> last_identity{0};

}  // namespace

quillon::Expected<quillon_fluent::LanguageIdentifier, Diagnostic> parse_locale_tag(std::string_view tag,
                                                                                   const SourceLocation& location) {
    auto id = quillon_fluent::LanguageIdentifier::parse(tag);
    if (!id)
        return quillon::unexpected(
            Diagnostic(location, fmt::format("invalid locale '{}': {}", tag, id.error().to_string())));
    return std::move(id).value();
}

Localization::Localization(std::string locale, std::string fallback)
    : locale_(std::move(locale)),
      fallback_(std::move(fallback)),
      chain_(build_locale_chain(locale_, fallback_)),
      identity_(last_identity.fetch_add(1, std::memory_order_relaxed) + 1) {}

quillon::Expected<void, Diagnostic> Localization::set_locale(std::string_view tag) {
    auto id = parse_locale_tag(tag, SourceLocation::synthetic("<localization>", "<locale>"));
    if (!id) return quillon::unexpected(std::move(id).error());
    std::string canonical = id->to_string();
    // Compared in canonical form, so `de_de` while `de-DE` is current changes nothing and leaves
    // the revision as it is.
    if (canonical == locale_) return {};
    const std::uint64_t raised = next_revision(revision_);
    chain_ = build_locale_chain(canonical, fallback_);
    locale_ = std::move(canonical);
    revision_ = raised;
    return {};
}

void Localization::reload(Localization fresh) {
    std::string kept_locale = std::move(locale_);
    // Taken before the assignment below, which brings in the revision of `fresh`; counting on from
    // the old one keeps a number from being used twice.
    const std::uint64_t raised = next_revision(revision_);
    *this = std::move(fresh);
    // `loaded_locales` is already the fresh set here; a kept locale that it lacks gives way to the
    // one `fresh` came with.
    if (loaded_locales.contains(kept_locale)) locale_ = std::move(kept_locale);
    chain_ = build_locale_chain(locale_, fallback_);
    revision_ = raised;
}

quillon_fluent::Bundle& Localization::bundle(std::string_view locale, std::string_view space) {
    NamespaceBundles& by_space = bundles_.try_emplace(std::string(locale)).first->second;
    auto found = by_space.find(space);
    if (found == by_space.end()) {
        auto id = quillon_fluent::LanguageIdentifier::parse(locale);
        if (!id) quillon::panic("validated locale");
        found = by_space.emplace(std::string(space), quillon_fluent::Bundle(std::move(id).value())).first;
    }
    return found->second;
}

}  // namespace quillon_localization
