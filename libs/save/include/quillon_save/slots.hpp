#pragma once
// Save slots: named save files at the top of the player's save storage. A slot name is 1
// to 32 characters, each an ASCII letter, an ASCII digit, '-' or '_'; the slot "quick" is
// stored as "quick.qsav".

#include "quillon/expected.hpp"
#include "quillon_save/error.hpp"

#include <string>
#include <string_view>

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

}  // namespace quillon_save
