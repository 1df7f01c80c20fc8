/*
 * Converts permissions to and from their text names by position in one table, and counts or joins
 * the members of a permission set.
 */
#include "quillon_script/permissions.hpp"

#include <array>
#include <bit>

namespace quillon_script {

namespace {

// The position of a name is the numeric value of its enumerator. Both lookups cast between the
// two, so a reordered entry would silently rename permissions.
constexpr std::array<std::string_view, PERMISSION_COUNT> NAMES = {
    "world.read", "world.write", "events.emit", "events.listen", "state.foreign_read", "ui", "audio", "localization",
};

}  // namespace

std::string_view permission_name(Permission permission) { return NAMES[static_cast<std::size_t>(permission)]; }

std::optional<Permission> parse_permission(std::string_view name) {
    for (std::size_t i = 0; i < NAMES.size(); ++i) {
        if (NAMES[i] == name) return static_cast<Permission>(i);
    }
    return std::nullopt;
}

std::size_t PermissionSet::size() const { return static_cast<std::size_t>(std::popcount(bits_)); }

std::string PermissionSet::names(std::string_view separator) const {
    std::string out;
    for_each([&](Permission permission) {
        if (!out.empty()) out += separator;
        out += permission_name(permission);
    });
    return out;
}

}  // namespace quillon_script
