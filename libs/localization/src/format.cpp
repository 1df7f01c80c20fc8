#include "quillon_localization/localization.hpp"

#include "quillon_base/panic.hpp"

#include <fmt/format.h>

namespace quillon_localization {

namespace {

/// The pattern a key names in a message: the first attribute of that name, or the
/// message's own value; nullptr when there is none.
const quillon_fluent::ast::Pattern* pattern_of(const quillon_fluent::ast::Message& message,
                                               const std::optional<std::string_view>& attribute) {
    if (!attribute) return message.value ? &*message.value : nullptr;
    for (const quillon_fluent::ast::Attribute& candidate : message.attributes) {
        if (candidate.id.name == *attribute) return &candidate.value;
    }
    return nullptr;
}

/// Adds `entry` to a bounded report set: once the set is full nothing more goes in,
/// even an entry it already holds, and the report is marked truncated.
template <typename Set, typename Entry>
void record(Set& set, Entry entry, bool& truncated) {
    if (set.size() >= REPORT_LIMIT) {
        truncated = true;
        return;
    }
    set.insert(std::move(entry));
}

}  // namespace

LocalizedText Localization::format(std::string_view key, const quillon_fluent::Arguments* arguments) {
    const std::size_t colon = key.find(':');
    if (colon == std::string_view::npos) quillon::panic("validated LocKey");
    const std::string_view space = key.substr(0, colon);
    const std::string_view rest = key.substr(colon + 1);
    const std::size_t dot = rest.find('.');
    const std::string_view id = rest.substr(0, dot);
    std::optional<std::string_view> attribute;
    if (dot != std::string_view::npos) attribute = rest.substr(dot + 1);

    std::vector<std::string_view> missed;
    std::vector<std::pair<std::string_view, std::vector<quillon_fluent::ResolverError>>> failed;
    std::optional<LocalizedText> found;
    for (const std::string& tag : chain) {
        const auto by_locale = bundles.find(tag);
        const quillon_fluent::Bundle* bundle = nullptr;
        if (by_locale != bundles.end()) {
            const auto by_space = by_locale->second.find(space);
            if (by_space != by_locale->second.end()) bundle = &by_space->second;
        }
        const quillon_fluent::ast::Message* message = bundle ? bundle->message(id) : nullptr;
        const quillon_fluent::ast::Pattern* pattern = message ? pattern_of(*message, attribute) : nullptr;
        if (pattern == nullptr) {
            missed.push_back(tag);
            continue;
        }
        std::vector<quillon_fluent::ResolverError> errors;
        std::string text = bundle->format_pattern(*pattern, arguments, errors);
        if (errors.empty()) {
            found = LocalizedText{std::move(text), tag, tag != locale};
            break;
        }
        failed.emplace_back(tag, std::move(errors));
    }

    for (const auto& [tag, errors] : failed) {
        for (const quillon_fluent::ResolverError& error : errors) {
            record(report.errors, std::tuple{std::string(tag), std::string(key), error.to_string()}, report.truncated);
        }
    }
    for (const std::string_view tag : missed) {
        record(report.missing, std::pair{std::string(tag), std::string(key)}, report.truncated);
    }
    if (found) return std::move(*found);
    return LocalizedText{fmt::format("[{}]", key), std::nullopt, true};
}

std::string Localization::text(std::string_view key) { return format(key).text; }

void strip_isolation_marks(std::string& text) {
    // U+2068 and U+2069 in UTF-8 differ only in their last byte.
    constexpr std::string_view lead = "\xE2\x81";
    std::size_t out = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (text.compare(i, lead.size(), lead) == 0 && i + 2 < text.size() &&
            (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
            i += 3;
            continue;
        }
        text[out++] = text[i++];
    }
    text.resize(out);
}

}  // namespace quillon_localization
