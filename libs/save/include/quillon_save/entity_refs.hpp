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
#include "quillon_save/encoding.hpp"
#include "quillon_save/serde.hpp"

#include "quillon_ecs/entity.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace quillon_save {

/// Entity to save id, for encoders.
using WriteTable = std::unordered_map<quillon_ecs::Entity, std::uint64_t>;
/// Saved id to loaded entity, for decoders.
using ReadTable = std::unordered_map<std::uint64_t, quillon_ecs::Entity>;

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
void write_entity_ref(Writer& writer, quillon_ecs::Entity entity);
/// Reads a u64 varint and returns the entity it names; an id outside the read table fails
/// the reader with its generic failure.
quillon_ecs::Entity read_entity_ref(Reader& reader);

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
    static void write(Writer& w, quillon_ecs::Entity e) { write_entity_ref(w, e); }
    static void read(Reader& r, quillon_ecs::Entity& e) { e = read_entity_ref(r); }
};

}  // namespace quillon_save
