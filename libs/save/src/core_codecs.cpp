/*
 * Turns core simulation state into save payloads and back: the random generator, simulation time,
 * parent links, transforms and timers. register_core_codecs gives the registry an encoder and a
 * decoder for these under a fixed name and version. An encoder returns an empty optional when its
 * component or resource is absent, and bytes otherwise. A decoder finishes reading and checking
 * its payload before it changes the world, so a bad payload leaves the old state in place. Parent
 * links are translated through the thread's entity tables, which must be filled before those
 * codecs run.
 */
#include "quillon_save/core_codecs.hpp"

#include "game_clock_codec.hpp"
#include "quillon_save/core_serde.hpp"
#include "quillon_save/entity_refs.hpp"

#include "quillon_core/time.hpp"
#include "quillon_core/timers.hpp"
#include "quillon_core/transform.hpp"

#include "quillon_ecs/hierarchy.hpp"

namespace quillon_save {

using quillon_core::rng::SimulationRng;
using quillon_core::timers::Timer;
using quillon_core::timers::TimerClock;
using quillon_core::timers::Timers;
using quillon_core::transform::Transform2d;
using quillon_core::transform::Visibility;
using quillon_ecs::ChildOf;
using quillon_ecs::Entity;
using quillon_ecs::World;

namespace {

// A payload of one value, or the writer's failure text.
template <typename T>
codecs::EncodeResult payload_of(const T& value) {
    auto payload = encode_payload(value);
    if (!payload) return quillon::unexpected(std::move(payload).error());
    // The optional is filled on this path. Callers return the empty one themselves when there is
    // nothing to save, so "absent" and "failed" stay apart.
    return std::optional<Bytes>(std::move(*payload));
}

// Reads one component value that takes the whole payload and inserts it.
template <typename T>
codecs::DecodeResult insert_decoded(World& world, Entity entity, ByteView payload) {
    auto value = decode_payload<T>(payload);
    if (!value) return quillon::unexpected(std::move(value).error());
    // Runs only after the decode succeeded, so an entity keeps its earlier component when the
    // payload is bad.
    world.insert(entity, std::move(*value));
    return {};
}

}  // namespace

// The name strings and versions identify records in existing saves, so a renamed entry no longer
// matches what older files hold.
void register_core_codecs(codecs::SaveRegistry& registry) {
    using codecs::register_component_codec;
    using codecs::register_resource_codec;
    // Names are claimed in this order; the lists keep components and resources apart.
    register_game_clock_codec(registry);
    register_resource_codec(registry, "core:rng", 1, {}, encode_rng, decode_rng);
    register_sim_time_codec(registry);
    register_child_of_codec(registry);
    register_component_codec<Transform2d>(registry, "core:transform2d", 1, {}, encode_transform2d, decode_transform2d);
    codecs::register_typed_component<Visibility>(registry, "core:visibility", 1, {});
    register_component_codec<Timer>(registry, "core:timer", 1, {}, encode_timer, decode_timer);
    register_resource_codec(registry, "core:timers", 1, {}, encode_timers, decode_timers);
    // Recomputed components get no encoder or decoder. The text names the saved data they are
    // rebuilt from, so those records must stay sufficient to derive them.
    codecs::register_recomputed_component<quillon_ecs::Children>(registry, "the saved core:child_of links");
    codecs::register_recomputed_component<quillon_core::transform::GlobalTransform2d>(
        registry, "transform propagation from core:transform2d and core:child_of");
    codecs::register_recomputed_component<quillon_core::transform::InheritedVisibility>(
        registry, "visibility propagation from core:visibility and core:child_of");
}

// Stores the parent's save id, not its runtime handle, as a single varint.
codecs::EncodeResult encode_child_of(const World& world, Entity entity) {
    const ChildOf* link = world.get<ChildOf>(entity);
    if (link == nullptr) return std::optional<Bytes>();
    const std::optional<std::uint64_t> parent = save_id_for(link->parent);
    // A parent without an id is an error and not an empty optional, because empty means "no parent
    // link" and the child would load as a root.
    if (!parent) return quillon::unexpected(std::string("referenced entity has no SaveId"));
    PayloadWriter writer;
    writer.write_varint(*parent);
    return std::optional<Bytes>(writer.take());
}

codecs::DecodeResult decode_child_of(World& world, Entity entity, ByteView payload, const LoadContext&) {
    auto id = decode_payload<std::uint64_t>(payload);
    if (!id) return quillon::unexpected(std::move(id).error());
    // The lookup needs the parent to be in the read table already, whatever order the entities'
    // components are decoded in.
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
    PayloadWriter writer;
    writer.write_varint(time->tick);
    write_duration(writer, time->elapsed);
    return std::optional<Bytes>(writer.take());
}

// Reads the tick, then the elapsed time, in the order encode_sim_time wrote them. Unlike
// decode_rng it updates a resource that must already exist and fails if there is none.
codecs::DecodeResult decode_sim_time(World& world, ByteView payload, const LoadContext&) {
    PayloadReader reader(payload);
    const std::uint64_t tick = reader.read_u64();
    const quillon_core::Duration elapsed = read_duration(reader);
    if (!reader.ok()) return quillon::unexpected(reader.error()->text());
    // A good reader only proves that the fields were present; leftover bytes mean the payload has
    // another layout, so they are refused too.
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

// Reduces the position modulo 2^68: a position of 2^68 + 5 is saved as 5, and one already below
// 2^68 is unchanged.
u128 saved_word_position(const SimulationRng& rng) {
    // The generator counts blocks in 64 bits; past a wrap its own position leaves the
    // range of 2^68 words, which names the same state once reduced.
    constexpr u128 WORD_RANGE = u128{1} << 68;
    return rng.word_position() % WORD_RANGE;
}

codecs::EncodeResult encode_rng(const World& world) {
    const SimulationRng* rng = world.get_resource<SimulationRng>();
    if (rng == nullptr) return std::optional<Bytes>();
    PayloadWriter writer;
    writer.write_varint(rng->seed());
    // Needs the 128-bit varint, since a position below 2^68 can exceed 64 bits.
    writer.write_varint128(saved_word_position(*rng));
    return std::optional<Bytes>(writer.take());
}

// Rebuilds the generator from seed and position, so the next number drawn continues the saved
// sequence.
codecs::DecodeResult decode_rng(World& world, ByteView payload, const LoadContext&) {
    PayloadReader reader(payload);
    const std::uint64_t seed = reader.read_u64();
    const u128 position = reader.read_u128();
    if (!reader.ok()) return quillon::unexpected(reader.error()->text());
    if (auto trailing = trailing_bytes_error(reader.remaining())) return quillon::unexpected(std::move(*trailing));
    SimulationRng rng = SimulationRng::seed_from_u64(seed);
    // Must follow the seeding, which creates a fresh generator with its own position.
    rng.set_word_position(position);
    world.insert_resource(std::move(rng));
    return {};
}

codecs::EncodeResult encode_transform2d(const World& world, Entity entity) {
    const Transform2d* transform = world.get<Transform2d>(entity);
    if (transform == nullptr) return std::optional<Bytes>();
    return payload_of(*transform);
}

codecs::DecodeResult decode_transform2d(World& world, Entity entity, ByteView payload, const LoadContext&) {
    return insert_decoded<Transform2d>(world, entity, payload);
}

codecs::EncodeResult encode_timer(const World& world, Entity entity) {
    const Timer* timer = world.get<Timer>(entity);
    // A timer on the visual clock is treated like a missing one: it gets no record, and no error
    // is raised.
    if (timer == nullptr || timer->clock == TimerClock::Visual) return std::optional<Bytes>();
    return payload_of(*timer);
}

codecs::DecodeResult decode_timer(World& world, Entity entity, ByteView payload, const LoadContext&) {
    return insert_decoded<Timer>(world, entity, payload);
}

// Writes a count followed by name and timer pairs, the layout decode_timers reads back as the
// entries container. With three timers, one of them visual, the count is 2 and two pairs follow.
codecs::EncodeResult encode_timers(const World& world) {
    const Timers* timers = world.get_resource<Timers>();
    if (timers == nullptr) return std::optional<Bytes>();
    // Shared by the counting loop and the writing loop. If the two disagreed, the count would not
    // match the pairs and the reader would stop early or run past them.
    const auto saved = [](const Timer& timer) { return timer.clock != TimerClock::Visual; };
    std::uint64_t count = 0;
    for (const auto& [name, timer] : timers->entries) count += saved(timer) ? 1 : 0;
    PayloadWriter writer;
    writer.write_len(count);
    for (const auto& [name, timer] : timers->entries) {
        if (!saved(timer)) continue;
        writer.write_str(name);
        write_value(writer, timer);
    }
    return std::optional<Bytes>(writer.take());
}

codecs::DecodeResult decode_timers(World& world, ByteView payload, const LoadContext&) {
    auto entries = decode_payload<decltype(Timers::entries)>(payload);
    if (!entries) return quillon::unexpected(std::move(entries).error());
    // Replaces the whole resource, so timers present before the load, visual ones included, do not
    // survive it.
    world.insert_resource(Timers{std::move(*entries)});
    return {};
}

}  // namespace quillon_save
