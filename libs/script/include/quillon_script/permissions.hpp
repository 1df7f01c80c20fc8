#pragma once
// What a script may do: the eight permissions a script definition can ask for, and the
// ordered set a loaded script holds. Every list of permissions prints in the order of the
// enumeration, whatever order a definition wrote them in.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillon_script {

/// One permission; the value order is the print order.
enum class Permission : std::uint8_t {
    WorldRead,         ///< "world.read": the world's read functions
    WorldWrite,        ///< "world.write": the world's write functions (reads too)
    EventsEmit,        ///< "events.emit": `events::emit`
    EventsListen,      ///< "events.listen"
    StateForeignRead,  ///< "state.foreign_read"
    Ui,                ///< "ui": `ui::open`, `ui::close`, `ui::toggle`
    Audio,             ///< "audio"
    Localization,      ///< "localization"
};

/// Number of permissions.
inline constexpr std::size_t PERMISSION_COUNT = 8;

/// The permission's name ("world.read", "events.emit", ...).
std::string_view permission_name(Permission permission);
/// The permission named exactly `name` (case-sensitive), or nothing.
std::optional<Permission> parse_permission(std::string_view name);

/// An ordered set of permissions, one bit each.
class PermissionSet {
public:
    constexpr PermissionSet() = default;

    void insert(Permission permission) { bits_ |= bit(permission); }
    constexpr bool contains(Permission permission) const { return (bits_ & bit(permission)) != 0; }
    constexpr bool empty() const { return bits_ == 0; }
    /// Number of permissions held.
    std::size_t size() const;
    /// The names in permission order joined by `separator` ("world.write, ui").
    std::string names(std::string_view separator = ", ") const;

    /// Calls `f(Permission)` for each held permission, in permission order.
    template <typename F>
    void for_each(F&& f) const {
        for (std::size_t i = 0; i < PERMISSION_COUNT; ++i) {
            if ((bits_ >> i) & 1u) f(static_cast<Permission>(i));
        }
    }

    friend constexpr bool operator==(PermissionSet, PermissionSet) = default;

private:
    static constexpr std::uint8_t bit(Permission permission) {
        return static_cast<std::uint8_t>(1u << static_cast<unsigned>(permission));
    }
    std::uint8_t bits_ = 0;
};

}  // namespace quillon_script
