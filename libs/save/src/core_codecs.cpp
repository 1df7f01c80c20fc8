#include "quillon_save/core_codecs.hpp"

#include "quillon_save/entity_refs.hpp"
#include "quillon_save/game_clock_codec.hpp"

#include "quillon_core/time.hpp"

#include "quillon_ecs/hierarchy.hpp"

namespace quillon_save {

using quillon_ecs::ChildOf;
using quillon_ecs::Entity;
using quillon_ecs::World;

codecs::EncodeResult encode_child_of(const World& world, Entity entity) {
    const ChildOf* link = world.get<ChildOf>(entity);
    if (link == nullptr) return std::optional<Bytes>();
    const std::optional<std::uint64_t> parent = save_id_for(link->parent);
    if (!parent) return quillon::unexpected(std::string("referenced entity has no SaveId"));
    Writer writer;
    writer.write_varint(*parent);
    return std::optional<Bytes>(writer.take());
}

codecs::DecodeResult decode_child_of(World& world, Entity entity, ByteView payload, const LoadContext&) {
    auto id = decode_payload<std::uint64_t>(payload);
    if (!id) return quillon::unexpected(std::move(id).error());
    auto parent = entity_for_save_id(*id);
    if (!parent) return quillon::unexpected(std::move(parent).error());
    world.insert(entity, ChildOf(*parent));
    return {};
}

void register_child_of_codec(codecs::SaveRegistry& registry) {
    codecs::register_component_codec<ChildOf>(registry, "core:child_of", 1, {}, encode_child_of, decode_child_of);
}

codecs::EncodeResult encode_sim_time(const World& world) {
    const auto* time = world.get_resource<quillon_core::time::SimulationTime>();
    if (time == nullptr) return std::optional<Bytes>();
    Writer writer;
    writer.write_varint(time->tick);
    write_duration(writer, time->elapsed);
    return std::optional<Bytes>(writer.take());
}

codecs::DecodeResult decode_sim_time(World& world, ByteView payload, const LoadContext&) {
    Reader reader(payload);
    const std::uint64_t tick = reader.read_u64();
    const quillon_core::Duration elapsed = read_duration(reader);
    if (!reader.ok()) return quillon::unexpected(reader.error()->text());
    if (auto trailing = trailing_bytes_error(reader.remaining())) return quillon::unexpected(std::move(*trailing));
    auto* time = world.get_resource_mut<quillon_core::time::SimulationTime>();
    if (time == nullptr) return quillon::unexpected(std::string("this run has no SimulationTime"));
    time->tick = tick;
    time->elapsed = elapsed;
    return {};
}

void register_sim_time_codec(codecs::SaveRegistry& registry) {
    codecs::register_resource_codec(registry, "core:sim_time", 1, {}, encode_sim_time, decode_sim_time);
}

}  // namespace quillon_save
