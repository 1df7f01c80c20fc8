#pragma once
// Save slots: named save files at the top of the player's save storage. A slot name is 1
// to 32 characters, each an ASCII letter, an ASCII digit, '-' or '_'; the slot "quick" is
// stored as "quick.qsav".

#include "quillon_base/expected.hpp"
#include "quillon_save/codecs.hpp"
#include "quillon_save/error.hpp"
#include "quillon_save/load_context.hpp"
#include "quillon_save/report.hpp"
#include "quillon_save/writer.hpp"

#include "quillon_ecs/world.hpp"
#include "quillon_vfs/user_storage.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_save {

/// The file name suffix of slot files.
inline constexpr std::string_view SLOT_FILE_EXTENSION = ".qsav";
/// The longest slot name, in characters.
inline constexpr std::size_t MAX_SLOT_NAME_LENGTH = 32;

/// Nothing, or `InvalidSlotName` holding the whole name: empty, longer than 32 characters
/// (counted before the characters are checked), or holding a character outside the set.
quillon::Expected<void, SaveError> validate_slot_name(std::string_view name);

/// The slot's file name ("{name}.qsav"), after `validate_slot_name`.
quillon::Expected<std::string, SaveError> slot_file_name(std::string_view name);

/// Writes the save `encode_save` makes of the world to the slot, replacing an existing
/// slot file in one step, and returns the file's size in bytes. An invalid name fails
/// before the world is touched; a storage failure becomes `Io` and leaves any previous
/// slot file as it was.
quillon::Expected<std::uint64_t, SaveError> save_to_slot(const quillon_vfs::UserStorage& storage, std::string_view name,
                                                         quillon_ecs::World& world,
                                                         const codecs::SaveRegistry& registry, const SaveInfo& info,
                                                         std::optional<TrackedSave>& tracked);

/// The slot file's bytes.
quillon::Expected<Bytes, SaveError> read_slot_bytes(const quillon_vfs::UserStorage& storage, std::string_view name);

/// Loads the slot's file as a chain of one file (`decode_save`).
quillon::Expected<LoadReport, SaveError> load_from_slot(const quillon_vfs::UserStorage& storage, std::string_view name,
                                                        quillon_ecs::World& world, const codecs::SaveRegistry& registry,
                                                        const LoadContext& context);

/// True when the slot's file exists, false when it is missing.
quillon::Expected<bool, SaveError> slot_exists(const quillon_vfs::UserStorage& storage, std::string_view name);

/// The names of the slots in the storage, sorted by bytes: the files at its top named
/// "{name}.qsav" with a valid slot name. Other files are not slots and are left out.
quillon::Expected<std::vector<std::string>, SaveError> list_slots(const quillon_vfs::UserStorage& storage);

/// Deletes the slot's file; a slot that was never saved is an `Io` failure.
quillon::Expected<void, SaveError> delete_slot(const quillon_vfs::UserStorage& storage, std::string_view name);

/// Moves the slot `from` to the slot `to` in one step (`UserStorage::rename`), replacing
/// `to`'s file; both names are checked first. A slot that was never saved is an `Io`
/// failure.
quillon::Expected<void, SaveError> rename_slot(const quillon_vfs::UserStorage& storage, std::string_view from,
                                               std::string_view to);

}  // namespace quillon_save
