#include "quillon_localization/localization.hpp"

#include "plain_texts.hpp"

#include "quillon_base/panic.hpp"

#include <fmt/format.h>

#include <atomic>
#include <limits>

namespace quillon_localization {

namespace {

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

Localization::Localization(std::string locale_, std::string fallback_)
    : locale(std::move(locale_)),
      fallback(std::move(fallback_)),
      chain(build_locale_chain(locale, fallback)),
      identity_(last_identity.fetch_add(1, std::memory_order_relaxed) + 1) {}

quillon::Expected<void, Diagnostic> Localization::set_locale(std::string_view tag) {
    auto id = parse_locale_tag(tag, SourceLocation::synthetic("<localization>", "<locale>"));
    if (!id) return quillon::unexpected(std::move(id).error());
    std::string canonical = id->to_string();
    if (canonical == locale) return {};
    const std::uint64_t raised = next_revision(revision);
    chain = build_locale_chain(canonical, fallback);
    locale = std::move(canonical);
    revision = raised;
    return {};
}

void Localization::reload(Localization fresh) {
    std::string kept_locale = std::move(locale);
    const std::uint64_t raised = next_revision(revision);
    *this = std::move(fresh);
    if (loaded_locales.contains(kept_locale)) locale = std::move(kept_locale);
    chain = build_locale_chain(locale, fallback);
    revision = raised;
}

}  // namespace quillon_localization
