/*
 * Translates between runtime entities and the save ids that stand for them in payloads. Each
 * thread has its own write and read table, so they must be installed on the thread that encodes or
 * decodes. Codecs then look entities up here, and an EntityRefScope empties both tables when it
 * ends.
 */
#include "quillon_save/entity_refs.hpp"

#include "quillon_save/ids.hpp"

#include "quillon_ecs/world.hpp"

#include <fmt/format.h>

namespace quillon_save {

namespace {

thread_local WriteTable write_table;
thread_local ReadTable read_table;

}  // namespace

void install_write_table(WriteTable table) { write_table = std::move(table); }

void install_read_table(ReadTable table) { read_table = std::move(table); }

void clear_write_table() { write_table = WriteTable(); }

void clear_read_table() { read_table = ReadTable(); }

// Entries of the table win; the entity's own SaveId component is consulted only if the table has a
// world.
std::optional<std::uint64_t> WriteTable::find(quillon_ecs::Entity entity) const {
    if (const std::uint64_t* id = entries_.find(entity.to_bits())) return *id;
    if (world_ != nullptr) {
        if (const SaveId* id = world_->get<SaveId>(entity)) return id->value;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> save_id_for(quillon_ecs::Entity entity) { return write_table.find(entity); }

quillon::Expected<quillon_ecs::Entity, std::string> entity_for_save_id(std::uint64_t id) {
    const std::optional<quillon_ecs::Entity> found = read_table.find(id);
    if (!found) return quillon::unexpected(fmt::format("saved entity {} does not exist", id));
    return *found;
}

void write_entity_ref(PayloadWriter& writer, quillon_ecs::Entity entity) {
    const std::optional<std::uint64_t> id = save_id_for(entity);
    if (!id) {
        // There is no return value for an error, so the failure is left in the writer for the
        // caller to find.
        writer.fail();
        return;
    }
    writer.write_varint(*id);
}

quillon_ecs::Entity read_entity_ref(PayloadReader& reader) {
    const std::uint64_t id = reader.read_u64();
    // After a failed read the id is meaningless and must not be looked up.
    if (!reader.ok()) return quillon_ecs::Entity();
    auto entity = entity_for_save_id(id);
    if (!entity) {
        reader.fail_custom();
        return quillon_ecs::Entity();
    }
    return *entity;
}

// Clears both tables whichever was installed, so an inner scope that ends also empties the tables
// of an outer one.
EntityRefScope::~EntityRefScope() {
    clear_write_table();
    clear_read_table();
}

}  // namespace quillon_save
