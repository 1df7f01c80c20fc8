#pragma once
// Save slots: named save files at the top of the player's save storage. A slot name is 1
// to 32 characters, each an ASCII letter, an ASCII digit, '-' or '_'; the slot "quick" is
// stored as "quick.qsav".

#include "quillon_base/expected.hpp"
#include "quillon_save/codecs.hpp"
#include "quillon_save/container.hpp"
#include "quillon_save/error.hpp"
#include "quillon_save/load_context.hpp"
#include "quillon_save/report.hpp"
#include "quillon_save/writer.hpp"

#include "quillon_ecs/fwd.hpp"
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

/// The largest slot file read: twice the largest body a load takes by default
/// (`DEFAULT_MAX_BODY_SIZE`), well above what a save of such a body writes (its
/// compressed body, at worst a little longer than the body, and a header of names).
inline constexpr std::uint64_t MAX_SLOT_FILE_BYTES = 2 * DEFAULT_MAX_BODY_SIZE;

/// The largest slot file a load with a body limit of `max_body_size` reads: twice it,
/// and never less than `MAX_SLOT_FILE_BYTES`.
std::uint64_t slot_file_limit(std::uint64_t max_body_size);

/// The slot file's bytes. A file over `max_bytes` is refused before any of it is read:
/// `Io` with "storage '{file}': file of {size} bytes is larger than the limit of {limit}
/// bytes".
quillon::Expected<Bytes, SaveError> read_slot_bytes(const quillon_vfs::UserStorage& storage, std::string_view name,
                                                    std::uint64_t max_bytes = MAX_SLOT_FILE_BYTES);

/// The most header bytes `read_slot_header` reads (1 MiB): hundreds of times the header of
/// a save of a hundred codecs and mods.
inline constexpr std::uint64_t MAX_SLOT_HEADER_BYTES = std::uint64_t{1} << 20;

/// A slot file's header, read without its body.
struct SlotHeader {
    /// The file's format version (0 read as 1).
    std::uint32_t version = SAVE_FORMAT_VERSION;
    SaveHeader header;
    /// The whole file's size in bytes.
    std::uint64_t file_size = 0;
};

/// Reads the slot file's header and nothing after it, for a list of slots: first its
/// 12-byte preamble, refused as `decode_save_preamble` refuses it before anything more is
/// read (a file that is no save costs 12 bytes, whatever its size); then its header of H
/// bytes, refused over `max_header_bytes` as `Corrupt` with "header of {H} bytes is larger
/// than the limit of {max_header_bytes} bytes", else decoded as `decode_save_header` does.
/// Storage failures are `Io`.
quillon::Expected<SlotHeader, SaveError> read_slot_header(const quillon_vfs::UserStorage& storage,
                                                          std::string_view name,
                                                          std::uint64_t max_header_bytes = MAX_SLOT_HEADER_BYTES);

/// Loads the slot's file as a chain of one file (`decode_save`), read with the limit
/// `slot_file_limit(context.max_body_size)`.
quillon::Expected<LoadReport, SaveError> load_from_slot(const quillon_vfs::UserStorage& storage, std::string_view name,
                                                        quillon_ecs::World& world, const codecs::SaveRegistry& registry,
                                                        const LoadContext& context);

/// True when the slot's file exists, false when it is missing.
quillon::Expected<bool, SaveError> slot_exists(const quillon_vfs::UserStorage& storage, std::string_view name);

/// The names of the slots in the storage, sorted by bytes: the files at its top named
/// "{name}.qsav" with a valid slot name. Other files are not slots and are left out.
quillon::Expected<std::vector<std::string>, SaveError> list_slots(const quillon_vfs::UserStorage& storage);

/// The slots whose saves were cut short (the process ended during the write) and left
/// their temporary file at the storage's top: ".quillon-write-{name}.qsav.tmp" with a valid
/// slot name, sorted. Other temporaries, and those in folders below, are not slots'.
quillon::Expected<std::vector<std::string>, SaveError> cut_short_slot_saves(const quillon_vfs::UserStorage& storage);

/// Removes the temporary file a save of the slot that was cut short left; the slot's file
/// stays. For the start of a game, before its first save: the temporary of a save being
/// written meanwhile would go too. A missing temporary is an `Io` failure.
quillon::Expected<void, SaveError> remove_cut_short_slot_save(const quillon_vfs::UserStorage& storage,
                                                              std::string_view name);

/// Deletes the slot's file; a slot that was never saved is an `Io` failure.
quillon::Expected<void, SaveError> delete_slot(const quillon_vfs::UserStorage& storage, std::string_view name);

/// Moves the slot `from` to the slot `to` in one step (`UserStorage::rename`), replacing
/// `to`'s file; both names are checked first. A slot that was never saved is an `Io`
/// failure.
quillon::Expected<void, SaveError> rename_slot(const quillon_vfs::UserStorage& storage, std::string_view from,
                                               std::string_view to);

}  // namespace quillon_save
