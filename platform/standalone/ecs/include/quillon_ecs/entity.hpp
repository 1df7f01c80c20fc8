#pragma once
// Entity identifiers.
//
// An entity is a 64-bit value: the slot's generation in the high 32 bits and the
// bitwise complement of the slot index in the low 32 bits. The framework's total
// order on entities is the ascending order of that value: lower generations first,
// and among equal generations the higher slot first. A despawned slot is reused with
// the next generation, so an old identifier never names the new occupant.
// The text form is "{index}v{generation}", for example "12v0"; entity_format.hpp
// gives fmt the same form. This header stays free of fmt so that the many headers
// which only name entities stay cheap to include.

#include <quillon_base/hash_mix.hpp>

#include <compare>
#include <cstdint>
#include <optional>  // also declares std::hash
#include <string>

namespace quillon_ecs {

class Entity {
public:
    /// The placeholder entity (all bits zero: slot index 2^32 - 1, generation 0).
    /// It never names a live entity.
    constexpr Entity() = default;

    /// The entity of slot `index` and generation `generation`.
    static constexpr Entity from_parts(std::uint32_t index, std::uint32_t generation) {
        return Entity((std::uint64_t{generation} << 32) | std::uint64_t{~index});
    }
    /// The entity with this 64-bit identifier; empty when the low 32 bits are zero
    /// (the reserved slot index that no entity can have).
    static constexpr std::optional<Entity> from_bits(std::uint64_t bits) {
        if ((bits & 0xFFFF'FFFFu) == 0) return std::nullopt;
        return Entity(bits);
    }

    /// Slot index.
    constexpr std::uint32_t index() const { return ~static_cast<std::uint32_t>(bits_); }
    /// Generation of the slot when this identifier was made.
    constexpr std::uint32_t generation() const { return static_cast<std::uint32_t>(bits_ >> 32); }
    /// The 64-bit identifier (generation high, complemented index low).
    constexpr std::uint64_t to_bits() const { return bits_; }
    /// True for the placeholder.
    constexpr bool is_placeholder() const { return bits_ == 0; }

    friend constexpr bool operator==(Entity, Entity) = default;
    friend constexpr std::strong_ordering operator<=>(Entity a, Entity b) { return a.bits_ <=> b.bits_; }

private:
    constexpr explicit Entity(std::uint64_t bits) : bits_(bits) {}
    std::uint64_t bits_ = 0;
};

/// "{index}v{generation}".
std::string to_string(Entity entity);

}  // namespace quillon_ecs

template <>
struct std::hash<quillon_ecs::Entity> {
    std::size_t operator()(quillon_ecs::Entity e) const noexcept {
        return static_cast<std::size_t>(quillon::fibonacci_hash(e.to_bits()));
    }
};
