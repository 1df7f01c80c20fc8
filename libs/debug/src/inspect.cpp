/*
 * Looks up inspector entries by name and carries out the `set` command, which writes one field of
 * a component or resource from text. The command's arguments are read by name, the registry is
 * separated from the world for the length of the call, and the matching entry's writer parses the
 * value and stores it. Each failure on the way becomes an error reply that names the text at
 * fault. The parsing and lookup helpers are shared with the listing commands, so both accept the
 * same entity numbers.
 */
#include "quillon_debug/inspect.hpp"

#include "quillon_debug/console/parse.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace quillon_debug::inspect {

using console::CommandArgs;
using console::CommandReply;

std::string_view short_type_name(std::string_view type_name) {
    // "game::ui::Panel" gives "Panel"; a name without "::" comes back whole. The result is a view
    // into the argument's text.
    const std::size_t separator = type_name.rfind("::");
    return separator == std::string_view::npos ? type_name : type_name.substr(separator + 2);
}

// The pointer refers into the list itself, so adding an entry may leave it dangling.
const InspectEntry* InspectRegistry::find(std::span<const InspectEntry> list, std::string_view name) {
    const auto found = std::find_if(list.begin(), list.end(), [&](const InspectEntry& e) { return e.name == name; });
    return found == list.end() ? nullptr : &*found;
}

// The views do not own their text and must not outlive the entries' names.
std::vector<std::string_view> InspectRegistry::sorted_names(std::span<const InspectEntry> list) {
    std::vector<std::string_view> names;
    names.reserve(list.size());
    for (const InspectEntry& entry : list) names.push_back(entry.name);
    std::stable_sort(names.begin(), names.end());
    return names;
}

void InspectRegistry::add_entry(std::vector<InspectEntry>& list, InspectEntry entry) {
    // A second entry of the same name replaces the first and moves to the end. This must come
    // before the push, which empties `entry` by moving it.
    std::erase_if(list, [&](const InspectEntry& e) { return e.name == entry.name; });
    list.push_back(std::move(entry));
}

quillon::Expected<bool, std::string> parse_inspect_bool(std::string_view field, std::string_view text) {
    // White space around the word is ignored for reading, but the error quotes the text as it was
    // given.
    if (auto value = console::parse_bool_token(console::trim_white_space(text))) return *value;
    return quillon::unexpected(fmt::format("field '{}': cannot read '{}' as bool", field, text));
}

std::optional<std::uint64_t> parse_entity_number(std::string_view text) {
    // One leading plus is allowed: "+7" gives 7, while "+", "++7" and "-1" give nothing.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    // Digits alone can still overflow: 18446744073709551616 is one past the 64-bit range and gives
    // nothing.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<quillon_ecs::Entity> live_entity(const quillon_ecs::World& world, std::uint64_t number) {
    // The number may be no valid entity pattern, or may name an entity that is gone; both give
    // nothing.
    const auto entity = quillon_ecs::Entity::from_bits(number);
    if (!entity || !world.contains(*entity)) return std::nullopt;
    return entity;
}

// The argument names must match those inspector_set reads. Target and value are plain text because
// the target may be a word or a number, and only the entry's writer knows the field's type.
console::Command set_command() {
    using console::arg::Text;
    return console::Command{
        .name = "set",
        .description = "Change a value shown in the inspector: set <entity number|resource> <type> <field> <value>"}
        .arg({.name = "target", .kind = Text{}})
        .arg({.name = "type", .kind = Text{}})
        .arg({.name = "field", .kind = Text{}})
        .arg({.name = "value", .kind = Text{}});
}

namespace {

CommandReply set_on_registry(quillon_ecs::World& world, const InspectRegistry& registry, std::string_view target,
                             std::string_view type, std::string_view field, std::string_view value) {
    if (target == "resource") {
        const InspectEntry* entry = InspectRegistry::find(registry.resources, type);
        if (entry == nullptr)
            return CommandReply::error(fmt::format("no inspector registered for resource '{}'", type));
        if (entry->read_only()) return CommandReply::error(fmt::format("resource '{}' is read-only", type));
        // Resources belong to no entity, so the writer gets a default one to fill the parameter.
        if (auto written = entry->writer(world, quillon_ecs::Entity(), field, value); !written) {
            return CommandReply::error(std::move(written).error());
        }
        return CommandReply::success().line(fmt::format("{}.{} = {}", type, field, value));
    }
    const auto number = parse_entity_number(target);
    if (!number) return CommandReply::error(fmt::format("'{}' is neither 'resource' nor an entity number", target));
    const auto entity = live_entity(world, *number);
    if (!entity) return CommandReply::error(fmt::format("no entity {}", *number));
    const InspectEntry* entry = InspectRegistry::find(registry.components, type);
    if (entry == nullptr) return CommandReply::error(fmt::format("no inspector registered for component '{}'", type));
    if (entry->read_only()) return CommandReply::error(fmt::format("component '{}' is read-only", type));
    if (auto written = entry->writer(world, *entity, field, value); !written) {
        return CommandReply::error(std::move(written).error());
    }
    // Echoes the text as typed, not the stored value: `set 42 Health hp 10` answers "42 Health.hp
    // = 10".
    return CommandReply::success().line(fmt::format("{} {}.{} = {}", *number, type, field, value));
}

}  // namespace

CommandReply inspector_set(quillon_ecs::World& world, const CommandArgs& args) {
    const auto target = args.text("target");
    const auto type = args.text("type");
    const auto field = args.text("field");
    const auto value = args.text("value");
    if (!target || !type || !field || !value) {
        return CommandReply::error("usage: set <entity number|resource> <type> <field> <value>");
    }
    // Hands over the registry apart from the rest of the world, so a writer can change the world
    // while its entry is in use. The result is empty when the world has no registry.
    auto reply = world.try_resource_scope<InspectRegistry>([&](quillon_ecs::World& rest, InspectRegistry& registry) {
        return set_on_registry(rest, registry, *target, *type, *field, *value);
    });
    if (!reply) return CommandReply::error("no inspector registry in this world");
    return std::move(*reply);
}

namespace detail {

// Keeps the wording in step with parse_inspect_bool, as in "field 'speed': cannot read 'fast' as
// float".
std::string cannot_read(std::string_view field, std::string_view text, std::string_view type) {
    return fmt::format("field '{}': cannot read '{}' as {}", field, text, type);
}

}  // namespace detail

}  // namespace quillon_debug::inspect
