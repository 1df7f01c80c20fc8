#pragma once
// The inspector: chosen components and resources read as named text fields and changed
// one field at a time from text, without the debug tools knowing the game's types. The
// game registers a reader per type, and a writer for the types it lets the tools change:
//
//     auto& registry = world.resource_mut<InspectRegistry>();
//     registry.register_component<Transform2d>(
//         "Transform2d",
//         [](const Transform2d& t) {
//             return std::vector<InspectField>{{"x", fmt::format("{}", t.x), FieldKind::Float},
//                                              {"y", fmt::format("{}", t.y), FieldKind::Float}};
//         },
//         [](Transform2d& t, std::string_view field, std::string_view value) -> WriteResult {
//             if (field != "x") return quillon::unexpected(fmt::format("no editable field '{}'", field));
//             auto x = parse_inspect_value<float>(field, value);
//             if (!x) return quillon::unexpected(x.error());
//             t.x = *x;
//             return {};
//         });
//
// Every change goes through the console command `set` (`inspector_set`):
//
//     set <entity number|resource> <type> <field> <value>
//
// An entity number is the entity's 64-bit identifier in decimal (generation in the high
// 32 bits, the complement of its index in the low 32 bits).

#include "quillon_debug/console/command.hpp"
#include "quillon_debug/console/parse.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_ecs/entity.hpp>
#include <quillon_ecs/type_path.hpp>
#include <quillon_ecs/world.hpp>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace quillon_debug::inspect {

/// How a field is edited.
enum class FieldKind : std::uint8_t {
    Bool = 0,        ///< a check box
    Int = 1,         ///< a text field
    Float = 2,       ///< a text field
    Text = 3,        ///< a text field
    ReadOnly = 255,  ///< shown, not editable
};

/// One field as a reader shows it.
struct InspectField {
    std::string name{};
    /// The current value as text (numbers in their shortest decimal form, bools as true
    /// or false).
    std::string value{};
    FieldKind kind = FieldKind::ReadOnly;
    friend bool operator==(const InspectField&, const InspectField&) = default;
};

/// Success, or a message for the reply.
using WriteResult = quillon::Expected<void, std::string>;
/// The fields of a value, or nothing when there is no value to read.
using FieldList = std::optional<std::vector<InspectField>>;

/// One registered type. Component entries read (world, entity); resource entries ignore
/// the entity.
struct InspectEntry {
    /// The name the entry is looked up by (`set`, `show`, the panels).
    std::string name;
    /// The full type name the ECS registered for the type.
    std::string type_path;
    /// The fields; nothing when the entity lacks the component or the resource is absent.
    std::function<FieldList(const quillon_ecs::World&, quillon_ecs::Entity)> reader;
    /// Applies one field from text; empty for a read-only entry.
    std::function<WriteResult(quillon_ecs::World&, quillon_ecs::Entity, std::string_view field, std::string_view value)>
        writer;

    /// Fields of a resource entry.
    FieldList read(const quillon_ecs::World& world) const { return reader(world, quillon_ecs::Entity()); }
    /// Fields of a component entry for `entity`.
    FieldList read(const quillon_ecs::World& world, quillon_ecs::Entity entity) const { return reader(world, entity); }
    bool read_only() const { return !writer; }
};

/// The text after the last "::" of a type name, or the whole name.
std::string_view short_type_name(std::string_view type_name);

/// The inspector's registrations: a resource of the world.
struct InspectRegistry {
    static constexpr std::string_view type_path = "quillon_debug::inspect::InspectRegistry";

    /// Component entries in registration order.
    std::vector<InspectEntry> components;
    /// Resource entries in registration order.
    std::vector<InspectEntry> resources;

    /// Registers component type C under `name`, replacing (and moving to the end) an
    /// entry of that name. The writer's change counts as a change of the component;
    /// writing to an entity without C fails with "entity has no {short type name}".
    template <typename C>
    void register_component(std::string name, std::function<std::vector<InspectField>(const C&)> reader,
                            std::function<WriteResult(C&, std::string_view, std::string_view)> writer = {});

    /// Registers resource type R under `name`, like `register_component`; writing to an
    /// absent resource fails with "no resource {short type name}".
    template <typename R>
    void register_resource(std::string name, std::function<std::vector<InspectField>(const R&)> reader,
                           std::function<WriteResult(R&, std::string_view, std::string_view)> writer = {});

    /// The first entry of `list` named `name` byte for byte, or null.
    static const InspectEntry* find(std::span<const InspectEntry> list, std::string_view name);
    /// The names of `list` in ascending byte order.
    static std::vector<std::string_view> sorted_names(std::span<const InspectEntry> list);

    /// Appends `entry` to `list` after removing every entry of the same name.
    static void add_entry(std::vector<InspectEntry>& list, InspectEntry entry);
};

/// A bool for a writer: the text trimmed, ASCII capitals lowered, then 1, true, yes, on or
/// 0, false, no, off; else "field '{}': cannot read '{}' as bool" with the untrimmed text.
quillon::Expected<bool, std::string> parse_inspect_bool(std::string_view field, std::string_view text);

/// The short name of a number type in messages: i8 … i64, u8 … u64, f32, f64.
template <typename T>
constexpr std::string_view number_type_name();

/// A number of type T for a writer: the text trimmed and read in T's decimal form (an
/// optional +; a - for signed types; fraction and exponent for floats, whose value must be
/// finite); else "field '{}': cannot read '{}' as {}" with the untrimmed text and T's name.
template <typename T>
quillon::Expected<T, std::string> parse_inspect_value(std::string_view field, std::string_view text);

/// An entity number: an optional +, then one or more ASCII digits, within u64.
std::optional<std::uint64_t> parse_entity_number(std::string_view text);

/// The live entity that `number` names: nothing when its low 32 bits are zero or no live
/// entity has that identifier.
std::optional<quillon_ecs::Entity> live_entity(const quillon_ecs::World& world, std::uint64_t number);

/// The specification of the `set` command: four required text arguments target, type,
/// field and value.
console::Command set_command();

/// The handler of `set`. With the registry out of the world for the call: a resource
/// entry's writer for the target "resource", otherwise the component entry's writer for
/// the live entity the target's number names. Replies "{type}.{field} = {value}" or
/// "{number} {type}.{field} = {value}", or one error line (no registry, no entry, a
/// read-only entry, a target that is neither, no such entity, the writer's message).
console::CommandReply inspector_set(quillon_ecs::World& world, const console::CommandArgs& args);

// ---- implementation of the templates ----------------------------------------------

template <typename C>
void InspectRegistry::register_component(std::string name, std::function<std::vector<InspectField>(const C&)> reader,
                                         std::function<WriteResult(C&, std::string_view, std::string_view)> writer) {
    InspectEntry entry;
    entry.name = std::move(name);
    entry.type_path = quillon_ecs::type_path<C>();
    entry.reader = [read = std::move(reader)](const quillon_ecs::World& world,
                                              quillon_ecs::Entity entity) -> FieldList {
        if (!world.contains(entity)) return std::nullopt;
        const C* value = world.get<C>(entity);
        if (value == nullptr) return std::nullopt;
        return read(*value);
    };
    if (writer) {
        entry.writer = [write = std::move(writer), short_name = std::string(short_type_name(entry.type_path))](
                           quillon_ecs::World& world, quillon_ecs::Entity entity, std::string_view field,
                           std::string_view value) -> WriteResult {
            C* component = world.contains(entity) ? world.get_mut<C>(entity) : nullptr;
            if (component == nullptr) return quillon::unexpected("entity has no " + short_name);
            return write(*component, field, value);
        };
    }
    add_entry(components, std::move(entry));
}

template <typename R>
void InspectRegistry::register_resource(std::string name, std::function<std::vector<InspectField>(const R&)> reader,
                                        std::function<WriteResult(R&, std::string_view, std::string_view)> writer) {
    InspectEntry entry;
    entry.name = std::move(name);
    entry.type_path = quillon_ecs::type_path<R>();
    entry.reader = [read = std::move(reader)](const quillon_ecs::World& world, quillon_ecs::Entity) -> FieldList {
        const R* value = world.get_resource<R>();
        if (value == nullptr) return std::nullopt;
        return read(*value);
    };
    if (writer) {
        entry.writer = [write = std::move(writer), short_name = std::string(short_type_name(entry.type_path))](
                           quillon_ecs::World& world, quillon_ecs::Entity, std::string_view field,
                           std::string_view value) -> WriteResult {
            R* resource = world.get_resource_mut<R>();
            if (resource == nullptr) return quillon::unexpected("no resource " + short_name);
            return write(*resource, field, value);
        };
    }
    add_entry(resources, std::move(entry));
}

template <typename T>
constexpr std::string_view number_type_name() {
    static_assert(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>, "a number type");
    if constexpr (std::is_floating_point_v<T>) {
        static_assert(sizeof(T) == 4 || sizeof(T) == 8);
        return sizeof(T) == 4 ? "f32" : "f64";
    } else if constexpr (std::is_signed_v<T>) {
        return sizeof(T) == 1 ? "i8" : sizeof(T) == 2 ? "i16" : sizeof(T) == 4 ? "i32" : "i64";
    } else {
        return sizeof(T) == 1 ? "u8" : sizeof(T) == 2 ? "u16" : sizeof(T) == 4 ? "u32" : "u64";
    }
}

namespace detail {
/// The message of a refused number.
std::string cannot_read(std::string_view field, std::string_view text, std::string_view type);
}  // namespace detail

template <typename T>
quillon::Expected<T, std::string> parse_inspect_value(std::string_view field, std::string_view text) {
    std::string_view digits = console::trim_white_space(text);
    bool valid = !digits.empty();
    if constexpr (std::is_floating_point_v<T>) valid = valid && console::is_decimal_float_text(digits);
    if (valid && digits.front() == '+') digits.remove_prefix(1);
    if constexpr (std::is_unsigned_v<T>) valid = valid && !digits.empty() && digits.front() != '-';
    T value{};
    if (valid && !digits.empty() && digits.front() != '+') {
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        valid = error == std::errc() && end == digits.data() + digits.size();
        if constexpr (std::is_floating_point_v<T>) valid = valid && std::isfinite(value);
    } else {
        valid = false;
    }
    if (!valid) return quillon::unexpected(detail::cannot_read(field, text, number_type_name<T>()));
    return value;
}

}  // namespace quillon_debug::inspect
