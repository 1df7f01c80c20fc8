/*
 * Supplies small component and resource types with their codecs, plus a text dump of a world.
 * test_registry() ties the types to their saved names, and describe_world() turns a world into one
 * string, so a test can compare the state before and after a save or load with a plain string
 * comparison. The type_path constants use a double colon and the registered names a single one, so
 * the two are not interchangeable.
 */
#pragma once
// Types, codecs and helpers shared by the tests of the writer, the loader and the codecs.

#include "quillon_save/codecs.hpp"
#include "quillon_save/entity_refs.hpp"
#include "quillon_save/ids.hpp"

#include "quillon_ecs/hierarchy.hpp"
#include "quillon_ecs/world.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

namespace quillon_save::testing {

using codecs::SaveRegistry;
using quillon_ecs::Entity;
using quillon_ecs::World;

struct Position {
    static constexpr std::string_view type_path = "test::Position";
    float x = 0;
    float y = 0;
    static constexpr auto save_fields() { return std::tuple{&Position::x, &Position::y}; }
    friend bool operator==(const Position&, const Position&) = default;
};

struct Health {
    static constexpr std::string_view type_path = "test::Health";
    std::int32_t points = 0;
    static constexpr auto save_fields() { return std::tuple{&Health::points}; }
    friend bool operator==(const Health&, const Health&) = default;
};

// Carries no data, so its field tuple is empty. test_registry() does not register it; a test that
// wants it saved has to do so.
struct Marker {
    static constexpr std::string_view type_path = "test::Marker";
    static constexpr auto save_fields() { return std::tuple{}; }
};

struct Link {
    static constexpr std::string_view type_path = "test::Link";
    // An Entity encodes as its save id through the installed reference tables, so encoding a Link
    // to an entity outside the write table fails.
    Entity target;
    static constexpr auto save_fields() { return std::tuple{&Link::target}; }
};

struct Score {
    static constexpr std::string_view type_path = "test::Score";
    std::uint64_t points = 0;
    static constexpr auto save_fields() { return std::tuple{&Score::points}; }
};

/// A resource codec for a resource type in its serialised form.
template <typename R>
void register_typed_resource(SaveRegistry& registry, std::string_view name, std::uint32_t version = 1,
                             MigrationList migrations = {}) {
    // Both lambdas capture nothing; R alone ties them to the type.
    codecs::register_resource_codec(
        registry, name, version, std::move(migrations),
        [](const World& world) -> codecs::EncodeResult {
            const R* value = world.get_resource<R>();
            // An absent resource is a success with an empty optional, which is distinct from an
            // error and from an empty payload.
            if (value == nullptr) return std::optional<Bytes>();
            return std::optional<Bytes>(encode_payload(*value).value());
        },
        [](World& world, ByteView payload, const LoadContext&) -> codecs::DecodeResult {
            auto value = decode_payload<R>(payload);
            // Returning before the insert leaves a resource already in the world untouched when
            // the payload is bad.
            if (!value) return quillon::unexpected(std::move(value).error());
            world.insert_resource(std::move(*value));
            return {};
        });
}

/// The registry most tests use: Position, Health and Link components, Score resource.
inline SaveRegistry test_registry() {
    // Built anew on each call and returned by value, so a test can register more codecs without
    // affecting others.
    SaveRegistry registry;
    codecs::register_typed_component<Position>(registry, "test:position", 1, {});
    codecs::register_typed_component<Health>(registry, "test:health", 1, {});
    codecs::register_typed_component<Link>(registry, "test:link", 1, {});
    register_typed_resource<Score>(registry, "test:score");
    return registry;
}

/// A text describing everything a save or load may touch: each entity in storage order
/// with its component types and the values of the test types, and the resources present.
inline std::string describe_world(const World& world) {
    std::string text;
    // Entities are not sorted, so a changed storage order changes the text as well.
    world.for_each_entity([&](Entity entity, std::span<const quillon_ecs::ComponentId> components) {
        text += fmt::format("{}:", entity);
        // Every component shows up by name, but values follow only for the types queried below. A
        // changed value of another type does not alter the text.
        for (quillon_ecs::ComponentId id : components) text += " " + world.component_info(id).name;
        if (const auto* p = world.get<Position>(entity)) text += fmt::format(" pos({},{})", p->x, p->y);
        if (const auto* h = world.get<Health>(entity)) text += fmt::format(" hp({})", h->points);
        if (const auto* s = world.get<SaveId>(entity)) text += fmt::format(" id({})", s->value);
        if (const auto* c = world.get<quillon_ecs::ChildOf>(entity)) text += fmt::format(" parent({})", c->parent);
        // Only the number of unknown records is printed, so a test that cares about their contents
        // must compare them itself.
        if (const auto* u = world.get<Unknown>(entity)) text += fmt::format(" unknown({})", u->records.size());
        text += "\n";
    });
    for (std::string_view name : world.present_resource_names()) text += fmt::format("resource {}\n", name);
    if (const auto* ids = world.get_resource<SaveIds>()) text += fmt::format("next id {}\n", ids->next);
    if (const auto* score = world.get_resource<Score>()) text += fmt::format("score {}\n", score->points);
    return text;
}

}  // namespace quillon_save::testing
