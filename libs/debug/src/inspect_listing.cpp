/*
 * Answers the read-only console queries that list resources, list entities and show the fields of
 * one of them. Each reply function fetches the inspector registry from the world and asks its
 * entries to read; an entry that yields no fields counts as absent there. The same test decides
 * what is listed and what can be shown. Wrong names lead to errors that list the known ones or
 * suggest another command, and nothing here changes the world.
 */
#include "quillon_debug/inspect_listing.hpp"

#include "quillon_debug/inspect.hpp"

#include <fmt/format.h>

namespace quillon_debug::inspect {

using console::CommandReply;

namespace {

/// The resource entries this world can show, sorted: one whose resource is absent (a
/// window's settings in a headless run) is left out, so the list and `show` agree.
std::vector<std::string_view> shown_resources(const quillon_ecs::World& world, const InspectRegistry& registry) {
    std::vector<std::string_view> shown;
    for (std::string_view known : InspectRegistry::sorted_names(registry.resources)) {
        // The names come from this same list, so the lookup cannot return null. The whole field
        // list is read just to learn whether the resource is present.
        if (InspectRegistry::find(registry.resources, known)->read(world)) shown.push_back(known);
    }
    return shown;
}

CommandReply show_resource(const quillon_ecs::World& world, const InspectRegistry& registry,
                           std::optional<std::string_view> name) {
    if (!name) return CommandReply::error("usage: show resource <name>");
    const InspectEntry* entry = InspectRegistry::find(registry.resources, *name);
    // An unknown name and a known but absent resource both end up without fields and share one
    // error. A resource that is present but has no fields succeeds with an empty reply.
    FieldList fields = entry ? entry->read(world) : std::nullopt;
    if (!fields) {
        return CommandReply::error(fmt::format("no inspectable resource '{}'; known: {}", *name,
                                               fmt::join(shown_resources(world, registry), ", ")));
    }
    CommandReply reply = CommandReply::success();
    for (const InspectField& field : *fields) {
        reply.line(
            fmt::format("{} = {}{}", field.name, field.value, field.kind == FieldKind::ReadOnly ? "" : " (editable)"));
    }
    return reply;
}

CommandReply show_entity(const quillon_ecs::World& world, const InspectRegistry& registry, std::string_view target,
                         std::optional<std::string_view> name) {
    const auto number = parse_entity_number(target);
    if (!number) {
        // The number is parsed first, so the hints appear only for text that cannot be an entity
        // number.
        std::string message = fmt::format("'{}' is neither 'resource' nor an entity number", target);
        // A resource or component name in the entity's place: say how to ask for it.
        if (InspectRegistry::find(registry.resources, target) != nullptr) {
            fmt::format_to(std::back_inserter(message), "; did you mean 'show resource {}'?", target);
        } else if (InspectRegistry::find(registry.components, target) != nullptr) {
            fmt::format_to(std::back_inserter(message), "; did you mean 'entities {}'?", target);
        }
        return CommandReply::error(std::move(message));
    }
    const auto entity = live_entity(world, *number);
    if (!entity) return CommandReply::error(fmt::format("no entity {}", *number));
    CommandReply reply = CommandReply::success();
    for (const InspectEntry& entry : registry.components) {
        // Without a name each component entry is tried. With one, other entries are skipped, and
        // an unregistered name simply matches nothing.
        if (name && entry.name != *name) continue;
        FieldList fields = entry.read(world, *entity);
        if (!fields) continue;
        // Written even when the component has no fields, so an empty component still counts as
        // found below. With one field the reply reads "Position:" and then "  x = 1".
        reply.line(fmt::format("{}:", entry.name));
        for (const InspectField& field : *fields) reply.line(fmt::format("  {} = {}", field.name, field.value));
    }
    // No lines means that no entry matched, as each match writes at least its heading.
    if (!reply.lines.empty()) return reply;
    if (name) return CommandReply::error(fmt::format("entity {} has no inspectable component '{}'", *number, *name));
    return CommandReply::error(fmt::format("entity {} has no inspectable components", *number));
}

}  // namespace

CommandReply resources_reply(const quillon_ecs::World& world) {
    const InspectRegistry* registry = world.get_resource<InspectRegistry>();
    if (registry == nullptr) return CommandReply::error("no inspector registry in this world");
    // One line for all names; it is empty when the registry has no resource to show.
    return CommandReply::success().line(fmt::format("{}", fmt::join(shown_resources(world, *registry), ", ")));
}

CommandReply entities_reply(const quillon_ecs::World& world, std::optional<std::string_view> component) {
    const InspectRegistry* registry = world.get_resource<InspectRegistry>();
    // A name no entry has is a mistake in the request, not a filter that matches nothing.
    if (component && registry == nullptr) {
        return CommandReply::error(
            fmt::format("unknown component '{}': no inspector registry in this world", *component));
    }
    // The check above has already returned for a missing registry, so a given component implies a
    // valid pointer here.
    if (component && InspectRegistry::find(registry->components, *component) == nullptr) {
        return CommandReply::error(fmt::format("unknown component '{}'; known: {}", *component,
                                               fmt::join(InspectRegistry::sorted_names(registry->components), ", ")));
    }
    CommandReply reply = CommandReply::success();
    // Matches keep being counted after the listing stops. With a limit of 3 and five matches, the
    // last line reads "5 entities (3 shown)".
    std::size_t counted = 0;
    std::size_t listed = 0;
    std::vector<std::string_view> names;
    world.for_each_entity([&](quillon_ecs::Entity entity, std::span<const quillon_ecs::ComponentId>) {
        // The buffer is reused from entity to entity, so it must be emptied first or names would
        // carry over.
        names.clear();
        if (registry != nullptr) {
            for (const InspectEntry& entry : registry->components) {
                // Each component entry is read for each entity, so the cost grows with both, even
                // past the listing limit.
                if (entry.read(world, entity)) names.push_back(entry.name);
            }
        }
        if (component && std::find(names.begin(), names.end(), *component) == names.end()) return;
        ++counted;
        if (listed < ENTITY_LIST_LIMIT) {
            // Prints the same number that `show` and `set` accept as their target. Without a
            // registry the entity is still listed, with no names after the colon.
            reply.line(fmt::format("{}: {}", entity.to_bits(), fmt::join(names, ", ")));
            ++listed;
        }
    });
    return std::move(reply).line(fmt::format("{} entities ({} shown)", counted, listed));
}

CommandReply show_reply(const quillon_ecs::World& world, std::optional<std::string_view> target,
                        std::optional<std::string_view> name) {
    if (!target) return CommandReply::error("usage: show <entity|resource> [name]");
    const InspectRegistry* registry = world.get_resource<InspectRegistry>();
    if (registry == nullptr) return CommandReply::error("no inspector registry in this world");
    // Only this exact word selects resources; other text goes on to be read as an entity number.
    if (*target == "resource") return show_resource(world, *registry, name);
    return show_entity(world, *registry, *target, name);
}

}  // namespace quillon_debug::inspect
