#pragma once
// Writing saves: `encode_save` turns the savable state of a world into the bytes of one
// save file; `encode_delta_save` writes only what changed since the last one. It gives a `SaveId` to every entity that holds a savable component but no id
// yet, asks every codec for its payload (in registration order), carries along the records
// the last load kept (`Unknown`, `UnknownResources`), builds the name table, encodes,
// compresses and digests the body, writes the header, and records what it saved (the
// save's id and a change hash per entity) in the tracked-save slot.

#include "quillon_base/expected.hpp"
#include "quillon_save/codecs.hpp"
#include "quillon_save/error.hpp"
#include "quillon_save/flat_map.hpp"
#include "quillon_save/report.hpp"
#include "quillon_save/siphash.hpp"

#include "quillon_ecs/world.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillon_save {

/// What the caller tells the writer about a save.
struct SaveInfo {
    /// The mods loaded now, copied into the header in this order.
    std::vector<ModVersion> mods;
    /// A free description, copied into the header.
    std::string label;
    /// Worker threads that compress the body; 0 takes the hardware threads available, up
    /// to 4. The file is the same for every count.
    unsigned compression_threads = 0;
};

/// Saved entities encoded in one call per codec. A save computes the change hashes of a
/// chunk on another thread as soon as every codec has encoded it, while the codecs go on
/// with the next one.
inline constexpr std::size_t SAVE_ENCODE_CHUNK = 8192;

/// Change hashes by save id.
using ChangeHashes = FlatMap<std::uint64_t, std::uint64_t>;

/// What the last successful save recorded: its id and the change hash of each entity.
struct TrackedSave {
    std::uint64_t id = 0;
    ChangeHashes hashes;
    friend bool operator==(const TrackedSave&, const TrackedSave&) = default;
};

/// The change hash of one saved entity: SipHash-1-3 with the key (0, 0) over the save id
/// (8 bytes little-endian), then per record its save name, a 0xFF byte, its version
/// (4 bytes little-endian), its payload length (8 bytes little-endian) and its payload.
class ChangeHasher {
public:
    explicit ChangeHasher(std::uint64_t save_id) { reset(save_id); }
    /// Starts over for another entity, keeping the buffer.
    void reset(std::uint64_t save_id);
    /// Feeds one record.
    void add_record(std::string_view name, std::uint32_t version, ByteView payload);
    /// Feeds one record whose name, 0xFF byte and version are given as `head`
    /// (`record_head`), which a hasher of many records of one codec makes once: the same
    /// bytes as `add_record` with the name and version.
    void add_record(ByteView head, ByteView payload);
    /// A record's name, a 0xFF byte and its version, as the hash takes them.
    static Bytes record_head(std::string_view name, std::uint32_t version);
    /// The hash of the save id and the records fed so far.
    std::uint64_t finish() const;
    /// The hashes of two hashers at once (as two `finish`es, in less time).
    static std::array<std::uint64_t, 2> finish_pair(const ChangeHasher& first, const ChangeHasher& second);

private:
    // Room for `count` more bytes to hash, counted as added.
    std::uint8_t* room(std::size_t count);

    // The bytes to hash, gathered so that they are hashed in one pass of whole words: the
    // first `size_` bytes of a buffer that only grows.
    Bytes input_;
    std::size_t size_ = 0;
};

/// The save file of `world`, or the first failure: `Encode` for a codec's failure
/// (components: "entity {save id}: {message}"), `Corrupt` for an encoder failure, `Io`
/// for a compression failure. The `SaveId`s it gives and the `SaveIds` counter stay also
/// when a later step fails; `tracked` is replaced only on success. The thread's entity
/// reference tables are empty afterwards, however it ends.
quillon::Expected<Bytes, SaveError> encode_save(quillon_ecs::World& world, const codecs::SaveRegistry& registry,
                                                const SaveInfo& info, std::optional<TrackedSave>& tracked);

/// An incremental save on top of the tracked save: a `Delta` file whose `base` is the
/// tracked save's id, holding only the entities whose change hash differs from the
/// tracked one (or that it did not hold), the ids of tracked entities that are gone in
/// `removed`, and every resource. Without a tracked save: `NoTrackedSave`. Otherwise as
/// `encode_save`; on success the tracked save becomes this one, with every entity's hash.
quillon::Expected<Bytes, SaveError> encode_delta_save(quillon_ecs::World& world, const codecs::SaveRegistry& registry,
                                                      const SaveInfo& info, std::optional<TrackedSave>& tracked);

}  // namespace quillon_save
