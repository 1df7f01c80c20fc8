#pragma once
// Entity references inside save payloads. A payload that refers to another entity stores
// that entity's `SaveId` value (a u64 varint); the loader maps it back to the entity it
// spawned for that id. The mapping is published for the length of one save or one load in
// two tables that belong to the current thread:
//
//   write table   entity -> save id, installed by the writer before any encoder runs
//   read table    save id -> loaded entity, installed by the loader before any decoder runs
//
// Outside a save and a load both tables are empty, so every lookup fails. `Serde<Entity>`
// writes and reads entity references through them, so a typed component with an `Entity`
// field saves its reference without further code.

#include "quillon_base/expected.hpp"
#include "quillon_save/flat_map.hpp"
#include "quillon_save/payload_codec.hpp"
#include "quillon_save/serde.hpp"

#include "quillon_ecs/entity.hpp"

namespace quillon_ecs {
class World;
}

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

namespace quillon_save {

/// Entity to save id, for encoders: given entries, or the `SaveId`s of a world.
class WriteTable {
public:
    WriteTable() = default;
    WriteTable(std::initializer_list<std::pair<quillon_ecs::Entity, std::uint64_t>> entries) {
        for (const auto& [entity, id] : entries) insert_or_assign(entity, id);
    }
    /// The table of a save of `world`: each entity's `SaveId`, read from the world when it
    /// is asked for, so nothing is built. The world must not change while it is in use.
    static WriteTable of_world(const quillon_ecs::World& world) {
        WriteTable table;
        table.world_ = &world;
        return table;
    }
    /// Sets the save id of `entity` (given entries come before the world's ids).
    void insert_or_assign(quillon_ecs::Entity entity, std::uint64_t id) {
        entries_.insert_or_assign(entity.to_bits(), id);
    }
    /// The save id of `entity`, or nothing.
    std::optional<std::uint64_t> find(quillon_ecs::Entity entity) const;

private:
    FlatMap<std::uint64_t, std::uint64_t> entries_;
    const quillon_ecs::World* world_ = nullptr;
};

/// Saved id to loaded entity, for decoders.
class ReadTable {
public:
    ReadTable() = default;
    ReadTable(std::initializer_list<std::pair<std::uint64_t, quillon_ecs::Entity>> entries) {
        for (const auto& [id, entity] : entries) insert_or_assign(id, entity);
    }
    /// Makes room for `count` entries.
    void reserve(std::size_t count) { entries_.reserve(count); }
    /// Sets the entity loaded for `id`; ids given in ascending order are appended at once.
    void insert_or_assign(std::uint64_t id, quillon_ecs::Entity entity) { entries_.insert_or_assign(id, entity); }
    /// The entity loaded for `id`, or nothing.
    std::optional<quillon_ecs::Entity> find(std::uint64_t id) const {
        const quillon_ecs::Entity* entity = entries_.find(id);
        return entity ? std::optional<quillon_ecs::Entity>(*entity) : std::nullopt;
    }
    /// Number of entries.
    std::size_t size() const { return entries_.size(); }

private:
    FlatMap<std::uint64_t, quillon_ecs::Entity> entries_;
};

/// Replaces this thread's write table.
void install_write_table(WriteTable table);
/// Replaces this thread's read table.
void install_read_table(ReadTable table);
/// Empties this thread's write table.
void clear_write_table();
/// Empties this thread's read table.
void clear_read_table();

/// The entity's save id from this thread's write table, or nothing.
std::optional<std::uint64_t> save_id_for(quillon_ecs::Entity entity);
/// The loaded entity carrying `id` from this thread's read table, or "saved entity {}
/// does not exist".
quillon::Expected<quillon_ecs::Entity, std::string> entity_for_save_id(std::uint64_t id);

/// Writes the entity's save id as a u64 varint, or fails the writer when the entity is
/// not in the write table.
void write_entity_ref(PayloadWriter& writer, quillon_ecs::Entity entity);
/// Reads a u64 varint and returns the entity it names; an id outside the read table fails
/// the reader with its generic failure.
quillon_ecs::Entity read_entity_ref(PayloadReader& reader);

/// Clears both tables of this thread when it goes out of scope, however the scope ends.
class EntityRefScope {
public:
    EntityRefScope() = default;
    ~EntityRefScope();
    EntityRefScope(const EntityRefScope&) = delete;
    EntityRefScope& operator=(const EntityRefScope&) = delete;
};

/// An entity inside a payload is a reference through the tables.
template <>
struct Serde<quillon_ecs::Entity> {
    static void write(PayloadWriter& w, quillon_ecs::Entity e) { write_entity_ref(w, e); }
    static void read(PayloadReader& r, quillon_ecs::Entity& e) { e = read_entity_ref(r); }
};

}  // namespace quillon_save
