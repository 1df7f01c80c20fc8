#pragma once
// The save codecs of the engine's own state. `core:child_of` saves an entity's place in
// the hierarchy as its parent's save id; `core:sim_time` the simulation's tick and elapsed
// time (the game clock's codec is in game_clock_codec.hpp).

#include "quillon_save/codecs.hpp"

#include "quillon_ecs/entity.hpp"
#include "quillon_ecs/world.hpp"

namespace quillon_save {

/// `core:child_of` encoder: the parent's `SaveId` as a u64 varint; nothing without a
/// `ChildOf`; "referenced entity has no SaveId" when the parent has none.
codecs::EncodeResult encode_child_of(const quillon_ecs::World& world, quillon_ecs::Entity entity);

/// `core:child_of` decoder: a u64 varint naming a loaded entity ("saved entity {} does not
/// exist" otherwise, "{} trailing bytes" after it); inserts a `ChildOf` naming it.
codecs::DecodeResult decode_child_of(quillon_ecs::World& world, quillon_ecs::Entity entity, ByteView payload,
                                     const LoadContext& context);

/// Registers `core:child_of` (version 1, no migrations).
void register_child_of_codec(codecs::SaveRegistry& registry);

/// `core:sim_time` encoder: the tick as a u64 varint, then the elapsed time as a duration;
/// nothing without `SimulationTime`. The fixed step is not written.
codecs::EncodeResult encode_sim_time(const quillon_ecs::World& world);

/// `core:sim_time` decoder: sets the tick and elapsed time of the world's `SimulationTime`
/// (its step stays the running program's) and marks it changed; "this run has no
/// SimulationTime" without one.
codecs::DecodeResult decode_sim_time(quillon_ecs::World& world, ByteView payload, const LoadContext& context);

/// Registers `core:sim_time` (version 1, no migrations).
void register_sim_time_codec(codecs::SaveRegistry& registry);

}  // namespace quillon_save
