#pragma once
// The save codecs of the engine's own simulation state, registered together by
// `register_core_codecs`:
//
//   resource  core:clock       the game clock and game time (game_clock_codec.hpp)
//   resource  core:rng         the simulation random generator: seed and word position
//   resource  core:sim_time    the simulation's tick and elapsed time
//   component core:child_of    the parent's save id
//   component core:transform2d the local 2D transform
//   component core:visibility  the entity's own visibility
//   component core:timer       a timer, unless it counts the visual clock
//   resource  core:timers      the named timers, without those on the visual clock
//
// The payload forms of the core values are in core_serde.hpp. Every decoder checks the
// whole payload before it changes the world. Computed state (world transforms, inherited
// visibility, the children lists) is not saved: it is declared recomputed
// (`register_recomputed_component`), and propagation and the saved parent links make it
// again. The simulation settings and the frame time are not saved either: the running
// program owns them.

#include "quillon_save/codecs.hpp"

#include "quillon_core/rng.hpp"
#include "quillon_ecs/entity.hpp"
#include "quillon_ecs/fwd.hpp"

namespace quillon_save {

/// Registers the eight engine-state codecs, all version 1 without migrations: components
/// `core:child_of`, `core:transform2d`, `core:visibility`, `core:timer` and resources
/// `core:clock`, `core:rng`, `core:sim_time`, `core:timers`, in these orders. A name
/// already registered stops the program (see `register_save_name`). Then declares
/// `Children`, `GlobalTransform2d` and `InheritedVisibility` recomputed.
void register_core_codecs(codecs::SaveRegistry& registry);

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

/// The word position a save stores for `rng`: the 32-bit words handed out since seeding,
/// counted modulo 2^68 (the generator's 64-bit counter of 16-word blocks wraps there).
u128 saved_word_position(const quillon_core::rng::SimulationRng& rng);

/// `core:rng` encoder: the seed as a u64 varint, then `saved_word_position` as a u128
/// varint; nothing without `SimulationRng`.
codecs::EncodeResult encode_rng(const quillon_ecs::World& world);

/// `core:rng` decoder: replaces (or creates) `SimulationRng` with a generator seeded from
/// the saved seed as at start-up and moved to the saved position, so that it draws what
/// the saving run would have drawn next.
codecs::DecodeResult decode_rng(quillon_ecs::World& world, ByteView payload, const LoadContext& context);

/// `core:transform2d` encoder: the entity's `Transform2d` as five f32 (20 bytes); nothing
/// without one.
codecs::EncodeResult encode_transform2d(const quillon_ecs::World& world, quillon_ecs::Entity entity);

/// `core:transform2d` decoder: exactly 20 bytes ("{} trailing bytes" for more), taken
/// without any range check, inserted as the entity's `Transform2d`.
codecs::DecodeResult decode_transform2d(quillon_ecs::World& world, quillon_ecs::Entity entity, ByteView payload,
                                        const LoadContext& context);

/// `core:timer` encoder: the entity's `Timer`; nothing without one or when it counts the
/// `Visual` clock, whose readings do not outlive the run.
codecs::EncodeResult encode_timer(const quillon_ecs::World& world, quillon_ecs::Entity entity);

/// `core:timer` decoder: one `Timer` taking the whole payload, inserted as read.
codecs::DecodeResult decode_timer(quillon_ecs::World& world, quillon_ecs::Entity entity, ByteView payload,
                                  const LoadContext& context);

/// `core:timers` encoder: the count, then name (string) and `Timer` of every entry that
/// does not count the `Visual` clock, in name order; nothing without `Timers`.
codecs::EncodeResult encode_timers(const quillon_ecs::World& world);

/// `core:timers` decoder: the entries into a new map (a repeated name keeps the later
/// entry), which replaces the world's `Timers`; the timers it held before are all gone.
codecs::DecodeResult decode_timers(quillon_ecs::World& world, ByteView payload, const LoadContext& context);

}  // namespace quillon_save
