#pragma once
// `Saves`: the one resource through which the engine and the game reach the save system.
// It owns the codec registry, the user storage of the slot files and what the writer
// recorded about the last save made through it.
//
// Plugins queue registration functions on `SaveCodecs` while they build; `Saves::from_world`
// applies the queue to a fresh registry, and `apply_pending_codecs` applies whatever was
// queued later; the save and the load below call it first. Game code may register
// directly on the registry it gets through `saves_mut`.
//
//     auto saved = quillon::saves::save_world_to_slot(world, "quick");
//     // "Saved 'quick' at tick 120 (5321 bytes)", or the save error
//     auto loaded = quillon::saves::load_world_from_slot(world, "quick");
//     // "Loaded 42 entities", or the save error with the world as it was

#include "quillon_base/expected.hpp"
#include "quillon_save/codecs.hpp"
#include "quillon_save/error.hpp"
#include "quillon_save/writer.hpp"

#include "quillon_ecs/fwd.hpp"
#include "quillon_script/defs.hpp"
#include "quillon_vfs/user_storage.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quillon::saves {

/// The application name whose per-user storage holds the engine's save slots.
inline constexpr std::string_view SAVES_APP_NAME = "game";
/// The save schema of a fresh service.
inline constexpr std::uint32_t ENGINE_SAVE_SCHEMA = 1;
/// The save schema `configure_saves_defaults` sets: the demo game's.
inline constexpr std::uint32_t DEFAULT_GAME_SAVE_SCHEMA = 3;

class Saves {
public:
    static constexpr std::string_view type_path = "quillon::saves::Saves";

    /// A service with an empty registry of schema 1 to which the queue of the world's
    /// `SaveCodecs` has been applied (the queue is left empty), and the user storage of
    /// "game". It is not inserted into the world.
    static Saves from_world(quillon_ecs::World& world);

    /// A service over the given registry and storage, with no tracked save.
    Saves(quillon_save::codecs::SaveRegistry registry, std::shared_ptr<const quillon_vfs::UserStorage> storage)
        : registry(std::move(registry)), storage(std::move(storage)) {}

    /// Replaces the storage of the world's `Saves` (made through `saves_mut` when absent);
    /// later saves and loads use only the new one.
    static void set_storage(quillon_ecs::World& world, std::shared_ptr<const quillon_vfs::UserStorage> storage);

    /// The codecs of every savable component and resource and the game's save schema.
    quillon_save::codecs::SaveRegistry registry;
    /// Where slot files are read from and written to.
    std::shared_ptr<const quillon_vfs::UserStorage> storage;
    /// The id and per-entity change hashes of the last successful save made through this
    /// service; loading leaves it alone.
    std::optional<quillon_save::TrackedSave> tracked_save;
};

/// The world's `Saves` for change, made with `Saves::from_world` and inserted first when
/// the world has none.
Saves& saves_mut(quillon_ecs::World& world);

/// Takes the queued registration functions out of `SaveCodecs` and, when the world holds
/// `Saves`, runs each in order on its registry (marking `Saves` changed before each);
/// without `Saves` they are dropped unrun. Nothing happens without `SaveCodecs`.
void apply_pending_codecs(quillon_ecs::World& world);

/// Sets the schema of the registry held by `Saves` (made through `saves_mut` when absent).
void set_save_schema(quillon_ecs::World& world, std::uint32_t schema);

/// Sets the save schema to `DEFAULT_GAME_SAVE_SCHEMA`, through `set_save_schema`.
void configure_saves_defaults(quillon_ecs::World& world);

/// Runs the scripts of `hook` (`quillon_script::host::run_hook`) when the world holds a
/// `quillon_script::host::ScriptHost`; a world without installed scripting is left alone.
void run_save_hook(quillon_ecs::World& world, quillon_script::defs::HookTrigger hook);

/// Saves the world into the slot `slot` of the world's `Saves`: checks the name, applies
/// the pending codecs, runs the scripts' `BeforeSave` hook (also when the write then
/// fails), then writes "{slot}.qsav" with the header label "{slot}: tick
/// {tick}" and records the save in `tracked_save`. `Saves` is out of the world while the
/// writer runs and is always put back. Returns "Saved '{slot}' at tick {tick} ({size}
/// bytes)", or the save error: `InvalidSlotName`, `NoRegistry` without `Saves`, or the
/// writer's and the storage's failures. Entities found by the codecs' id queries get a
/// `SaveId`, even when the write then fails.
quillon::Expected<std::string, quillon_save::SaveError> save_world_to_slot(quillon_ecs::World& world,
                                                                           std::string_view slot);

/// `save_world_to_slot` into the file of the slot `file_slot` (also checked) instead of
/// `slot`'s; the label and the message name `slot`. A save meant to replace `slot` only
/// once it is complete, as the demo's autosave does, is written this way beside it.
quillon::Expected<std::string, quillon_save::SaveError> save_world_to_slot_file(quillon_ecs::World& world,
                                                                                std::string_view slot,
                                                                                std::string_view file_slot);

/// Loads the slot `slot` of the world's `Saves` into the world: checks the name, applies
/// the pending codecs, verifies the whole file before it changes anything, applies it
/// (decoders check their definition references against `quillon::content::Defs` when the
/// world has it), then despawns the entities spawned from definitions that the save did not
/// hold (those with `FromDef` and no `SaveId`, derived entities apart) and, with `Defs`, rebuilds the tile maps saved
/// as changes to their definition (`rebuild_tile_maps`, their Tiled sources read through
/// `ModAssets` when the world has it), rebuilds the colliders of the loaded tile maps
/// (`sync_tile_colliders`: they are derived entities, never saved), brings the global transforms and,
/// when the world has one, the `CollisionWorld` up to date (a paused game runs no step
/// before it draws them), and runs the scripts' `AfterLoad` hook (not after a failed load). Returns "Loaded {n} entities" followed, when
/// they apply, by "; missing mods: {ids}", "; {n} mod version(s) changed" and "; {n}
/// unknown component(s) kept"; or the save error, with the world as the loader left it
/// (a file refused by its checks changes nothing).
quillon::Expected<std::string, quillon_save::SaveError> load_world_from_slot(quillon_ecs::World& world,
                                                                             std::string_view slot);

}  // namespace quillon::saves
