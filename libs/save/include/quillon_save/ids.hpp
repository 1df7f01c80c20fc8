#pragma once
// Save identities and kept records.
//
// An entity handle is valid only in the run that made it; `SaveId` gives an entity a
// 64-bit identity that outlives the run. Only entities that carry one are saved and
// loaded. `SaveIds` hands out new ids. `Unknown` and `UnknownResources` hold the records a
// load could not apply (no codec of that name, a version it cannot upgrade, a payload its
// codec rejects), so that the next save writes them back untouched.

#include "quillon_save/payload_codec.hpp"

#include "quillon_ecs/entity.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_ecs {
class World;
}

namespace quillon_save {

/// The identity of a saved entity. Never changed once given.
struct SaveId {
    static constexpr std::string_view type_path = "quillon_save::SaveId";
    std::uint64_t value = 0;
    friend auto operator<=>(const SaveId&, const SaveId&) = default;
};

/// The next save id to hand out; a world without it behaves as if it held 0.
struct SaveIds {
    static constexpr std::string_view type_path = "quillon_save::SaveIds";
    std::uint64_t next = 0;
};

/// A saved record the last load could not apply.
struct UnknownRecord {
    /// The record's save name as stored in the file.
    std::string name;
    /// The payload version stored in the file.
    std::uint32_t version = 0;
    /// The payload exactly as stored, before any migration.
    Bytes bytes;
    /// Why the record could not be applied.
    std::string reason;
    friend bool operator==(const UnknownRecord&, const UnknownRecord&) = default;
};

/// The records of one entity that the last load kept, in file order. Only the loader
/// gives it, to entities it spawns.
struct Unknown {
    static constexpr std::string_view type_path = "quillon_save::Unknown";
    std::vector<UnknownRecord> records;
};

/// The resource records the last load kept, in file order.
struct UnknownResources {
    static constexpr std::string_view type_path = "quillon_save::UnknownResources";
    std::vector<UnknownRecord> records;
};

/// Gives `entity` a `SaveId` from the counter unless it has one: a fresh world hands out
/// 0, 1, 2, ... The entity must exist (a missing one is a broken invariant; the counter has
/// then already moved on).
void ensure_save_id(quillon_ecs::World& world, quillon_ecs::Entity entity);

/// Takes the next id from the world's `SaveIds` (0 when absent, creating it) and moves the
/// counter on by one; a counter at 2^64 - 1 stays there.
std::uint64_t take_next_save_id(quillon_ecs::World& world);

}  // namespace quillon_save
