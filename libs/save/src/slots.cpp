/*
 * Turns slot names into file names in a `UserStorage` and saves, loads, inspects, lists, renames
 * and deletes the files behind them. A function that takes a slot name passes it through
 * `slot_file_name` first, so an invalid name is refused before storage is touched. Storage errors
 * are converted with `save_io_error`, and errors from encoding and decoding are passed on as they
 * are. Listing goes the other way, from file names to slot names, under the same validation, so
 * other functions accept the names it gives. No state is kept between calls.
 */
#include "quillon_save/slots.hpp"

#include "quillon_save/loader.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

namespace quillon_save {

namespace {

// Explicit ASCII ranges keep the answer independent of the locale. '.' and '/' are refused, so a
// name can bring neither an extension nor a folder of its own.
bool is_slot_character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Characters of a UTF-8 text: every byte that does not continue a sequence starts one.
std::size_t character_count(std::string_view text) {
    // Continuation bytes have the form 10xxxxxx. "é" is 0xC3 0xA9: 0xC3 & 0xC0 is 0xC0 and counts,
    // 0xA9 & 0xC0 is 0x80 and does not, which makes one character.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

quillon::Expected<void, SaveError> validate_slot_name(std::string_view name) {
    // The empty check is needed because `all_of` is true for an empty range.
    const bool valid = !name.empty() && character_count(name) <= MAX_SLOT_NAME_LENGTH &&
                       std::all_of(name.begin(), name.end(), is_slot_character);
    // The error owns a copy of the name, since the view may not outlive the caller's text.
    if (!valid) return quillon::unexpected(SaveError(SaveError::InvalidSlotName{std::string(name)}));
    return {};
}

quillon::Expected<std::string, SaveError> slot_file_name(std::string_view name) {
    auto valid = validate_slot_name(name);
    if (!valid) return quillon::unexpected(std::move(valid).error());
    return std::string(name) + std::string(SLOT_FILE_EXTENSION);
}

quillon::Expected<std::uint64_t, SaveError> save_to_slot(const quillon_vfs::UserStorage& storage, std::string_view name,
                                                         quillon_ecs::World& world,
                                                         const codecs::SaveRegistry& registry, const SaveInfo& info,
                                                         std::optional<TrackedSave>& tracked) {
    auto file_name = slot_file_name(name);
    if (!file_name) return quillon::unexpected(std::move(file_name).error());
    // The whole save is encoded in memory before the write, so a failed encoding leaves the slot's
    // file alone. Encoding also gives save ids to entities in `world` and, on success, replaces
    // `tracked`.
    auto bytes = encode_save(world, registry, info, tracked);
    if (!bytes) return quillon::unexpected(std::move(bytes).error());
    auto written = storage.write_atomic(*file_name, std::span<const std::uint8_t>(*bytes));
    if (!written) return quillon::unexpected(save_io_error(written.error()));
    return static_cast<std::uint64_t>(bytes->size());
}

std::uint64_t slot_file_limit(std::uint64_t max_body_size) {
    // Doubling is clamped because it would wrap: 2^63 is above UINT64_MAX / 2 and gives
    // UINT64_MAX, where 2 * 2^63 would give 0.
    const std::uint64_t twice = max_body_size > UINT64_MAX / 2 ? UINT64_MAX : 2 * max_body_size;
    // A small body limit never lowers the file limit below MAX_SLOT_FILE_BYTES.
    return std::max(twice, MAX_SLOT_FILE_BYTES);
}

quillon::Expected<Bytes, SaveError> read_slot_bytes(const quillon_vfs::UserStorage& storage, std::string_view name,
                                                    std::uint64_t max_bytes) {
    auto file_name = slot_file_name(name);
    if (!file_name) return quillon::unexpected(std::move(file_name).error());
    auto bytes = storage.read_limited(*file_name, max_bytes);
    if (!bytes) return quillon::unexpected(save_io_error(bytes.error()));
    return std::move(*bytes);
}

// Takes two reads, because the header's length is known only from the preamble. The body is not
// decoded.
quillon::Expected<SlotHeader, SaveError> read_slot_header(const quillon_vfs::UserStorage& storage,
                                                          std::string_view name, std::uint64_t max_header_bytes) {
    auto file_name = slot_file_name(name);
    if (!file_name) return quillon::unexpected(std::move(file_name).error());
    auto start = storage.read_prefix(*file_name, SAVE_PREAMBLE_SIZE);
    if (!start) return quillon::unexpected(save_io_error(start.error()));
    auto preamble = decode_save_preamble(start->bytes);
    if (!preamble) return quillon::unexpected(std::move(preamble).error());
    // Checked before the second read, so that a damaged length cannot ask for a huge one.
    if (preamble->header_length > max_header_bytes) {
        return quillon::unexpected(SaveError::corrupt(fmt::format(
            "header of {} bytes is larger than the limit of {} bytes", preamble->header_length, max_header_bytes)));
    }
    // Reads from the file's start again, since `decode_save_header` takes the preamble and header
    // together. A header length of 300 asks for SAVE_PREAMBLE_SIZE + 300 bytes.
    auto prefix = storage.read_prefix(*file_name, SAVE_PREAMBLE_SIZE + std::uint64_t{preamble->header_length});
    if (!prefix) return quillon::unexpected(save_io_error(prefix.error()));
    auto decoded = decode_save_header(prefix->bytes);
    if (!decoded) return quillon::unexpected(std::move(decoded).error());
    return SlotHeader{decoded->version, std::move(decoded->header), prefix->size};
}

quillon::Expected<LoadReport, SaveError> load_from_slot(const quillon_vfs::UserStorage& storage, std::string_view name,
                                                        quillon_ecs::World& world, const codecs::SaveRegistry& registry,
                                                        const LoadContext& context) {
    // The file limit follows from the context's body limit. A failed read returns before
    // `decode_save` gets the world.
    auto bytes = read_slot_bytes(storage, name, slot_file_limit(context.max_body_size));
    if (!bytes) return quillon::unexpected(std::move(bytes).error());
    return decode_save(world, registry, ByteView(*bytes), context);
}

// An invalid name or a storage failure is an error, not `false`.
quillon::Expected<bool, SaveError> slot_exists(const quillon_vfs::UserStorage& storage, std::string_view name) {
    auto file_name = slot_file_name(name);
    if (!file_name) return quillon::unexpected(std::move(file_name).error());
    auto exists = storage.exists(*file_name);
    if (!exists) return quillon::unexpected(save_io_error(exists.error()));
    return *exists;
}

namespace {

// The slot names of the slot files among `files`, sorted.
std::vector<std::string> slot_names_of(const std::vector<std::string>& files) {
    std::vector<std::string> names;
    for (const std::string& file : files) {
        if (!file.ends_with(SLOT_FILE_EXTENSION)) continue;
        // The suffix check above keeps the subtraction from wrapping. "quick.qsav" has 10
        // characters, 5 of them suffix, which leaves "quick"; a file named just ".qsav" leaves an
        // empty name, which validation drops.
        const std::string_view name = std::string_view(file).substr(0, file.size() - SLOT_FILE_EXTENSION.size());
        // Files in subfolders hold a '/', which no slot name has.
        if (validate_slot_name(name)) names.emplace_back(name);
    }
    // Without the suffix the order can change: "a-b.qsav" lists before "a.qsav".
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// Goes by file names alone, so a listed slot can still fail to load.
quillon::Expected<std::vector<std::string>, SaveError> list_slots(const quillon_vfs::UserStorage& storage) {
    auto files = storage.list("");
    if (!files) return quillon::unexpected(save_io_error(files.error()));
    return slot_names_of(*files);
}

quillon::Expected<std::vector<std::string>, SaveError> cut_short_slot_saves(const quillon_vfs::UserStorage& storage) {
    auto targets = storage.write_temporaries("");
    if (!targets) return quillon::unexpected(save_io_error(targets.error()));
    // The same filter applies, so these are slot names that `remove_cut_short_slot_save` accepts.
    return slot_names_of(*targets);
}

quillon::Expected<void, SaveError> remove_cut_short_slot_save(const quillon_vfs::UserStorage& storage,
                                                              std::string_view name) {
    auto file_name = slot_file_name(name);
    if (!file_name) return quillon::unexpected(std::move(file_name).error());
    // Storage is given the slot's own file name, not that of the temporary.
    auto removed = storage.remove_write_temporary(*file_name);
    if (!removed) return quillon::unexpected(save_io_error(removed.error()));
    return {};
}

quillon::Expected<void, SaveError> delete_slot(const quillon_vfs::UserStorage& storage, std::string_view name) {
    auto file_name = slot_file_name(name);
    if (!file_name) return quillon::unexpected(std::move(file_name).error());
    auto removed = storage.remove(*file_name);
    if (!removed) return quillon::unexpected(save_io_error(removed.error()));
    return {};
}

quillon::Expected<void, SaveError> rename_slot(const quillon_vfs::UserStorage& storage, std::string_view from,
                                               std::string_view to) {
    auto from_file = slot_file_name(from);
    if (!from_file) return quillon::unexpected(std::move(from_file).error());
    // Both names are checked before anything is renamed; if both are invalid, the error is about
    // `from`.
    auto to_file = slot_file_name(to);
    if (!to_file) return quillon::unexpected(std::move(to_file).error());
    // No check for an existing target is made here; that case is left to the storage's `rename`.
    auto renamed = storage.rename(*from_file, *to_file);
    if (!renamed) return quillon::unexpected(save_io_error(renamed.error()));
    return {};
}

}  // namespace quillon_save
