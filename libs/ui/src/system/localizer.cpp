#include "quillon_ui/system/localizer.hpp"

#include <quillon_defs/def_file.hpp>
#include <quillon_fluent/value.hpp>

#include <algorithm>

namespace quillon_ui::system {

namespace {

constexpr std::string_view DATE_PREFIX = "ui.date.";

bool is_loc_key(std::string_view key) { return quillon_defs::def_file::parse_loc_key(key).has_value(); }

}  // namespace

std::string map_ui_key(std::string_view key) {
    if (is_loc_key(key) || !key.starts_with(DATE_PREFIX)) return std::string(key);
    std::string mapped = "core:ui-date-";
    mapped.append(key.substr(DATE_PREFIX.size()));
    std::replace(mapped.begin() + 13, mapped.end(), '.', '-');
    return mapped;
}

std::string TranslationLocalizer::localize(std::string_view key) { return format(key, {}); }

std::string TranslationLocalizer::format(std::string_view key, std::span<const UiFormatArgument> arguments) {
    const std::string mapped = map_ui_key(key);
    if (!is_loc_key(mapped)) return "?" + std::string(key);
    quillon_fluent::Arguments named;
    for (const UiFormatArgument& argument : arguments) {
        quillon_fluent::Value value = std::holds_alternative<double>(argument.value)
                                          ? quillon_fluent::Value(std::get<double>(argument.value))
                                          : quillon_fluent::Value(std::get<std::string>(argument.value));
        named.insert_or_assign(std::string(argument.name), std::move(value));
    }
    std::string text = translations_.format(mapped, named.empty() ? nullptr : &named).text;
    quillon_localization::strip_isolation_marks(text);
    return text;
}

std::uint64_t TranslationLocalizer::revision() const { return translations_.revision; }

}  // namespace quillon_ui::system
