#include "quillon_save/entity_refs.hpp"

#include <fmt/format.h>

namespace quillon_save {

namespace {

thread_local WriteTable write_table;
thread_local ReadTable read_table;

}  // namespace

void install_write_table(WriteTable table) { write_table = std::move(table); }

void install_read_table(ReadTable table) { read_table = std::move(table); }

void clear_write_table() { WriteTable().swap(write_table); }

void clear_read_table() { ReadTable().swap(read_table); }

std::optional<std::uint64_t> save_id_for(quillon_ecs::Entity entity) {
    const auto found = write_table.find(entity);
    if (found == write_table.end()) return std::nullopt;
    return found->second;
}

quillon::Expected<quillon_ecs::Entity, std::string> entity_for_save_id(std::uint64_t id) {
    const auto found = read_table.find(id);
    if (found == read_table.end()) return quillon::unexpected(fmt::format("saved entity {} does not exist", id));
    return found->second;
}

void write_entity_ref(PayloadWriter& writer, quillon_ecs::Entity entity) {
    const std::optional<std::uint64_t> id = save_id_for(entity);
    if (!id) {
        writer.fail();
        return;
    }
    writer.write_varint(*id);
}

quillon_ecs::Entity read_entity_ref(PayloadReader& reader) {
    const std::uint64_t id = reader.read_u64();
    if (!reader.ok()) return quillon_ecs::Entity();
    auto entity = entity_for_save_id(id);
    if (!entity) {
        reader.fail_custom();
        return quillon_ecs::Entity();
    }
    return *entity;
}

EntityRefScope::~EntityRefScope() {
    clear_write_table();
    clear_read_table();
}

}  // namespace quillon_save
