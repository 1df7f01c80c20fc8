#include "quillon_localization/localization.hpp"

#include "plain_texts.hpp"

#include "quillon_base/panic.hpp"

#include <fmt/format.h>

#include <array>
#include <cstring>
#include <iterator>
#include <memory>
#include <utility>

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

Localization::Localization(Localization&&) noexcept = default;
Localization& Localization::operator=(Localization&&) noexcept = default;
Localization::~Localization() = default;

namespace {

/// The parts of a validated key: "namespace:message" or "namespace:message.attribute".
struct KeyParts {
    std::string_view space;
    std::string_view id;
    std::optional<std::string_view> attribute;
};

KeyParts split_key(std::string_view key) {
    const std::size_t colon = key.find(':');
    if (colon == std::string_view::npos) quillon::panic("validated LocKey");
    const std::string_view rest = key.substr(colon + 1);
    const std::size_t dot = rest.find('.');
    KeyParts parts{.space = key.substr(0, colon), .id = rest.substr(0, dot), .attribute = std::nullopt};
    if (dot != std::string_view::npos) parts.attribute = rest.substr(dot + 1);
    return parts;
}

/// The pattern the key's parts name in the bundle of `tag` and the namespace, with that
/// bundle; a null pattern when the bundle, the message or the pattern is not there.
std::pair<const quillon_fluent::Bundle*, const quillon_fluent::ast::Pattern*> find_pattern(const Localization& l10n,
                                                                                           std::string_view tag,
                                                                                           const KeyParts& parts) {
    const auto by_locale = l10n.bundles().find(tag);
    if (by_locale == l10n.bundles().end()) return {nullptr, nullptr};
    const auto by_space = by_locale->second.find(parts.space);
    if (by_space == by_locale->second.end()) return {nullptr, nullptr};
    const quillon_fluent::Bundle& bundle = by_space->second;
    const quillon_fluent::ast::Message* message = bundle.message(parts.id);
    return {&bundle, message ? pattern_of(*message, parts.attribute) : nullptr};
}

/// The lookup of a key that is not kept: the chain walk, the report and, for a plain text
/// found in the first locale, keeping it.
[[gnu::noinline]] void resolve(Localization& l10n, std::string_view key, const quillon_fluent::Arguments* arguments,
                               LocalizedText& result, auto&& keep) {
    const KeyParts parts = split_key(key);

    // The text is written straight into the result: a plain pattern is copied once, any
    // other is formatted in place. The lists of misses and failures stay empty (and
    // unallocated) on the common path, a hit in the first chain locale.
    std::vector<std::string_view> missed;
    std::vector<std::pair<std::string_view, std::vector<quillon_fluent::ResolverError>>> failed;
    std::vector<quillon_fluent::ResolverError> errors;
    bool found = false;
    for (const std::string& tag : l10n.chain()) {
        const auto [bundle, pattern] = find_pattern(l10n, tag, parts);
        if (pattern == nullptr) {
            missed.push_back(tag);
            continue;
        }
        const std::string_view text = bundle->format_pattern(*pattern, arguments, errors, result.text);
        if (errors.empty()) {
            const bool plain = text.data() != result.text.data();
            if (plain) result.text.assign(text);
            result.locale.emplace(tag);
            result.fallback_used = tag != l10n.locale();
            found = true;
            // Only a hit in the first locale records nothing in the report, so only its
            // text can stand for the whole lookup.
            if (plain && missed.empty() && failed.empty()) keep(text);
            break;
        }
        failed.emplace_back(tag, std::move(errors));
        errors.clear();
    }

    LocalizationReport& report = l10n.report;
    for (const auto& [tag, tag_errors] : failed) {
        for (const quillon_fluent::ResolverError& error : tag_errors) {
            record(report.errors, std::tuple{std::string(tag), std::string(key), error.to_string()}, report.truncated);
        }
    }
    for (const std::string_view tag : missed) {
        record(report.missing, std::pair{std::string(tag), std::string(key)}, report.truncated);
    }
    if (!found) {
        result.text.clear();
        fmt::format_to(std::back_inserter(result.text), "[{}]", key);
        result.fallback_used = true;
    }
}

}  // namespace

Localization::PlainTexts& Localization::kept_texts() {
    if (!plain_texts_ || !plain_texts_->stands_for(*this)) [[unlikely]] {
        // Made on first use, started over after a change: off the path of a kept text.
        [this]() __attribute__((noinline)) {
            if (!plain_texts_) plain_texts_ = std::make_unique<PlainTexts>();
            plain_texts_->follow(*this);
        }
        ();
    }
    return *plain_texts_;
}

[[gnu::flatten]] LocalizedText Localization::format(std::string_view key, const quillon_fluent::Arguments* arguments) {
    PlainTexts& kept = kept_texts();
    const std::uint64_t hash = detail::key_hash(key);
    if (const PlainTexts::Entry* entry = kept.find(key, hash)) {
        return LocalizedText{entry->copy_text(), kept.copy_locale(*this), false};
    }
    LocalizedText result;
    resolve(*this, key, arguments, result, [&](std::string_view text) { kept.insert(key, hash, text); });
    return result;
}

[[gnu::flatten]] std::optional<std::string_view> Localization::plain_text(std::string_view key) {
    PlainTexts& kept = kept_texts();
    const std::uint64_t hash = detail::key_hash(key);
    if (const PlainTexts::Entry* entry = kept.find(key, hash)) return entry->text;
    return [&]() __attribute__((noinline))->std::optional<std::string_view> {
        // Only the first chain locale can hold a text that stands for the whole lookup.
        const auto [bundle, pattern] = find_pattern(*this, chain_.front(), split_key(key));
        const std::string* text = pattern ? pattern->plain_text() : nullptr;
        if (text == nullptr) return std::nullopt;
        kept.insert(key, hash, *text);
        return std::string_view(*text);
    }
    ();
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
