/*
 * Gives typed reads of the values bound to a command's arguments and puts argument kinds, levels
 * and registration errors into words. The typed getters go through `CommandArgs::get`, so an
 * unknown name, an omitted optional argument and a value of another type all give the same empty
 * answer. Nothing here changes the stored pairs.
 */
#include "quillon_debug/console/command.hpp"

#include <quillon_base/error.hpp>

#include <fmt/format.h>

namespace quillon_debug::console {

std::string arg_kind_name(const ArgKind& kind) {
    if (const auto* one_of = std::get_if<arg::OneOf>(&kind)) {
        return fmt::format("one of {}", fmt::join(one_of->choices, "|"));
    }
    // Indexed by the variant's position, so the order must follow the alternatives of `ArgKind`;
    // one added there needs its name here, or the index runs past the array.
    static constexpr std::string_view NAMES[] = {"Int", "Float", "Bool", "Text"};
    return std::string(NAMES[kind.index()]);
}

const ArgValue* CommandArgs::get(std::string_view name) const {
    for (const auto& [key, value] : pairs_) {
        // An empty value marks an optional argument that was left out.
        if (key == name) return std::holds_alternative<std::monostate>(value) ? nullptr : &value;
    }
    return nullptr;
}

// The view points into the stored string, so it must not outlive these arguments.
std::optional<std::string_view> CommandArgs::text(std::string_view name) const {
    const ArgValue* value = get(name);
    const auto* text = value ? std::get_if<std::string>(value) : nullptr;
    if (text == nullptr) return std::nullopt;
    return std::string_view(*text);
}

std::optional<double> CommandArgs::number(std::string_view name) const {
    const ArgValue* value = get(name);
    if (value == nullptr) return std::nullopt;
    // An integer is accepted as a number: 3 reads as 3.0, and magnitudes beyond 2^53 may round.
    if (const auto* i = std::get_if<std::int64_t>(value)) return static_cast<double>(*i);
    if (const auto* f = std::get_if<double>(value)) return *f;
    return std::nullopt;
}

std::optional<std::int64_t> CommandArgs::integer(std::string_view name) const {
    const ArgValue* value = get(name);
    const auto* i = value ? std::get_if<std::int64_t>(value) : nullptr;
    if (i == nullptr) return std::nullopt;
    return *i;
}

std::optional<bool> CommandArgs::flag(std::string_view name) const {
    const ArgValue* value = get(name);
    const auto* b = value ? std::get_if<bool>(value) : nullptr;
    if (b == nullptr) return std::nullopt;
    return *b;
}

std::string_view level_name(LineLevel level) {
    switch (level) {
        case LineLevel::Info: return "info";
        case LineLevel::Warn: return "warn";
        case LineLevel::Error: return "error";
    }
    return "info";
}

std::string RegisterError::message() const {
    const std::string quoted = quillon::debug_quoted(name);
    switch (kind) {
        case Kind::InvalidName: return fmt::format("invalid command name {} (use [a-z0-9._-]+)", quoted);
        case Kind::AlreadyRegistered: return fmt::format("command {} is already registered", quoted);
        case Kind::InvalidArguments: return fmt::format("command {} has invalid arguments", quoted);
    }
    return quoted;
}

}  // namespace quillon_debug::console
