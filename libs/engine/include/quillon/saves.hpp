#pragma once
// `Saves`: the one resource through which the engine and the game reach the save system.
// It owns the codec registry, the user storage of the slot files and the tracked-save
// slot (what the writer recorded about the last save made through it).
//
// Plugins queue registration functions on `SaveCodecs` while they build; `Saves::from_world`
// applies the queue to a fresh registry, and `apply_pending_save_codecs` applies whatever
// was queued later, before a save or a load. Game code may register directly on the
// registry it gets through `saves_mut`.

#include "quillon_save/codecs.hpp"
#include "quillon_save/writer.hpp"

#include "quillon_ecs/world.hpp"
#include "quillon_vfs/user_storage.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace quillon::saves {

/// The application name whose per-user storage holds the engine's save slots.
inline constexpr std::string_view SAVES_APP_NAME = "game";

class Saves {
public:
    static constexpr std::string_view type_path = "quillon::saves::Saves";

    /// A service with an empty registry of schema 1 to which the queue of the world's
    /// `SaveCodecs` has been applied (the queue is left empty and marked changed), and the
    /// user storage of "game". It is not inserted into the world.
    static Saves from_world(quillon_ecs::World& world);

    /// A service over the given registry and storage, with no tracked save.
    Saves(quillon_save::codecs::SaveRegistry registry, std::shared_ptr<const quillon_vfs::UserStorage> storage)
        : registry(std::move(registry)), storage(std::move(storage)) {}

    /// The codecs of every savable component and resource and the game's save schema.
    quillon_save::codecs::SaveRegistry registry;
    /// Where slot files are read from and written to.
    std::shared_ptr<const quillon_vfs::UserStorage> storage;
    /// The last successful save made through this service; loading leaves it alone.
    std::optional<quillon_save::TrackedSave> tracked;
};

/// The world's `Saves` for change, made with `Saves::from_world` and inserted first when
/// the world has none.
Saves& saves_mut(quillon_ecs::World& world);

/// Takes the queued registration functions out of `SaveCodecs` and, when the world holds
/// `Saves`, runs each in order on its registry (marking `Saves` changed before each);
/// without `Saves` they are dropped unrun. Nothing happens without `SaveCodecs`.
void apply_pending_save_codecs(quillon_ecs::World& world);

/// Sets the schema of the registry held by `Saves` (made through `saves_mut` when absent).
void set_save_schema(quillon_ecs::World& world, std::uint32_t schema);

}  // namespace quillon::saves
