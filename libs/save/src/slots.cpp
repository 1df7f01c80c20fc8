#include "quillon_save/slots.hpp"

#include <algorithm>

namespace quillon_save {

namespace {

bool is_slot_character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Characters of a UTF-8 text: every byte that does not continue a sequence starts one.
std::size_t character_count(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

quillon::Expected<void, SaveError> validate_slot_name(std::string_view name) {
    const bool valid = !name.empty() && character_count(name) <= MAX_SLOT_NAME_LENGTH &&
                       std::all_of(name.begin(), name.end(), is_slot_character);
    if (!valid) return quillon::unexpected(SaveError(SaveError::InvalidSlotName{std::string(name)}));
    return {};
}

quillon::Expected<std::string, SaveError> slot_file_name(std::string_view name) {
    auto valid = validate_slot_name(name);
    if (!valid) return quillon::unexpected(std::move(valid).error());
    return std::string(name) + std::string(SLOT_FILE_EXTENSION);
}

}  // namespace quillon_save
