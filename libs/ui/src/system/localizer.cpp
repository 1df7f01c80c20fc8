/*
 * Turns interface keys into translated text and answers an unusable key with "?" and the key
 * instead of failing. localize is format without arguments; format settles the lookup key, tries
 * the stored plain text and otherwise formats with named arguments. Both ways strip the isolation
 * marks before returning.
 */
#include "quillon_ui/system/localizer.hpp"

#include <quillon_defs/def_file.hpp>
#include <quillon_fluent/value.hpp>

#include <algorithm>

namespace quillon_ui::system {

namespace {

constexpr std::string_view DATE_PREFIX = "ui.date.";

bool is_loc_key(std::string_view key) { return quillon_defs::def_file::parse_loc_key(key).has_value(); }

}  // namespace

// Keys that already parse, and keys without the date prefix, come back unchanged.
// "ui.date.weekday.1.short" becomes "core:ui-date-weekday-1-short".
std::string map_ui_key(std::string_view key) {
    if (is_loc_key(key) || !key.starts_with(DATE_PREFIX)) return std::string(key);
    std::string mapped = "core:ui-date-";
    mapped.append(key.substr(DATE_PREFIX.size()));
    // 13 is the length of "core:ui-date-", so the two must change together.
    std::replace(mapped.begin() + 13, mapped.end(), '.', '-');
    return mapped;
}

std::string TranslationLocalizer::localize(std::string_view key) { return format(key, {}); }

std::string TranslationLocalizer::format(std::string_view key, std::span<const UiFormatArgument> arguments) {
    // A "mod:name" key is looked up as it is (without a copy); only a date key is mapped.
    std::string mapped;
    // May come to view mapped, which is declared outside the branch so that it outlives the
    // lookup.
    std::string_view lookup = key;
    if (!is_loc_key(key)) {
        if (!key.starts_with(DATE_PREFIX)) return "?" + std::string(key);
        mapped = map_ui_key(key);
        // The mapped key can still be malformed; the answer then shows the key as the caller wrote
        // it.
        if (!is_loc_key(mapped)) return "?" + std::string(key);
        lookup = mapped;
    }
    // A plain text is copied once, from where its bundle stores it.
    if (arguments.empty()) {
        if (const std::optional<std::string_view> plain = translations_.plain_text(lookup)) {
            std::string text(*plain);
            quillon_localization::strip_isolation_marks(text);
            return text;
        }
    }
    // Also reached without arguments when the message has no plain text; format then gets a null
    // pointer.
    quillon_fluent::Arguments named;
    for (const UiFormatArgument& argument : arguments) {
        quillon_fluent::Value value = std::holds_alternative<double>(argument.value)
                                          ? quillon_fluent::Value(std::get<double>(argument.value))
                                          : quillon_fluent::Value(std::get<std::string>(argument.value));
        // When a name is given twice, the later value wins.
        named.insert_or_assign(std::string(argument.name), std::move(value));
    }
    std::string text = translations_.format(lookup, named.empty() ? nullptr : &named).text;
    quillon_localization::strip_isolation_marks(text);
    return text;
}

std::uint64_t TranslationLocalizer::revision() const { return translations_.revision(); }

std::uint64_t TranslationLocalizer::identity() const { return translations_.identity(); }

}  // namespace quillon_ui::system
