#pragma once
// Writing saves: `encode_save` turns the savable state of a world into the bytes of one
// save file; `encode_delta_save` writes only what changed since the last one. It gives a `SaveId` to every entity that holds a savable component but no id
// yet, asks every codec for its payload (in registration order), carries along the records
// the last load kept (`Unknown`, `UnknownResources`), builds the name table, encodes the
// body with the saved entities' entity order (`SaveBody::order`), compresses and digests
// it, writes the header, and records what it saved (the save's id and a change hash per
// entity) in the tracked-save slot.

#include "quillon_base/expected.hpp"
#include "quillon_save/codecs.hpp"
#include "quillon_save/error.hpp"
#include "quillon_save/flat_map.hpp"
#include "quillon_save/report.hpp"
#include "quillon_save/siphash.hpp"

#include "quillon_ecs/fwd.hpp"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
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
///
/// The hasher gathers these bytes in a buffer and hashes them at the end in whole words,
/// two or four hashers side by side with `finish_pair` and `finish_four`. A save feeds the records of its codecs
/// with `add_records`, each codec's name and version made once as a `RecordHead`.
class ChangeHasher {
    // A record head of at most this many bytes is copied as one block of this size.
    static constexpr std::size_t HEAD_BLOCK = 32;
    // The buffer's bytes past the message: the room that a head's block may write into,
    // of which the first 8 are kept zero, so that the message's last word is read whole.
    static constexpr std::size_t SLACK = HEAD_BLOCK;

public:
    /// A record's name, a 0xFF byte and its version, as the hash takes them.
    class RecordHead {
    public:
        RecordHead(std::string_view name, std::uint32_t version);

    private:
        friend class ChangeHasher;
        Bytes bytes_;
        std::size_t size_ = 0;
        // A head of at most HEAD_BLOCK bytes, then zeros, held in place to be copied whole.
        std::array<std::uint8_t, HEAD_BLOCK> block_{};
        // For such a head, the bytes a record puts before its payload: the head and the
        // payload's 8-byte length. For a longer head, a size no buffer reaches (and far
        // from overflowing when a payload's length is added), so that it never seems to
        // fit the room and takes the other way.
        std::size_t short_prefix_size_ = 0;
    };

    explicit ChangeHasher(std::uint64_t save_id) : input_(256) { reset(save_id); }
    /// Starts over for another entity, keeping the buffer.
    void reset(std::uint64_t save_id) {
        store_le(input_.data(), save_id);
        store_le(input_.data() + 8, std::uint64_t{0});
        size_ = 8;
    }
    /// Feeds one record.
    void add_record(std::string_view name, std::uint32_t version, ByteView payload);
    /// Feeds records whose names and versions are given as heads, as `add_record` with
    /// each name and version but with less work per record: calls `records(add)`, which
    /// calls `add(head, payload)` for each record in order.
    template <typename RecordsFn>
    void add_records(RecordsFn&& records) {
        // Where the next record goes and where the room for records ends, in locals: the
        // bytes written could otherwise be taken to change them.
        std::uint8_t* out = input_.data() + size_;
        std::uint8_t* limit = room_end();
        records([&](const RecordHead& head, ByteView payload) {
            const std::size_t prefix_size = head.short_prefix_size_;
            if (prefix_size + payload.size() <= static_cast<std::size_t>(limit - out)) {
                out = put_short_record(out, head.block_.data(), prefix_size, payload);
            } else {
                out = put_record(out, head, payload);
                limit = room_end();
            }
        });
        store_le(out, std::uint64_t{0});
        size_ = static_cast<std::size_t>(out - input_.data());
    }
    /// The hash of the save id and the records fed so far.
    std::uint64_t finish() const;
    /// The hashes of two hashers at once (as two `finish`es, in less time).
    static std::array<std::uint64_t, 2> finish_pair(const ChangeHasher& first, const ChangeHasher& second);
    /// The hashes of four hashers at once (as four `finish`es, in less time still where
    /// the processor hashes four messages in one vector, `siphash13_four_zero_padded`).
    static std::array<std::uint64_t, 4> finish_four(const std::array<const ChangeHasher*, 4>& hashers);

private:
    // Room for `count` more bytes to hash, counted as added, with SLACK bytes past them.
    std::uint8_t* room(std::size_t count) {
        if (size_ + count + SLACK > input_.size()) grow(size_ + count + SLACK);
        std::uint8_t* out = input_.data() + size_;
        size_ += count;
        return out;
    }
    // Where the room for messages ends: SLACK bytes before the buffer's end.
    std::uint8_t* room_end() { return input_.data() + input_.size() - SLACK; }
    // Makes the buffer hold at least `size` bytes.
    void grow(std::size_t size);
    // Writes a record at `out`, which has room for it and SLACK bytes past it, and returns
    // its end: its head, the start of the HEAD_BLOCK bytes at `head`, and its payload's
    // length take its first `prefix_size` bytes. The head is copied as its whole block:
    // the length and the payload overwrite the bytes past it, or they are in the slack.
    static std::uint8_t* put_short_record(std::uint8_t* out, const std::uint8_t* head, std::size_t prefix_size,
                                          ByteView payload) {
        std::memcpy(out, head, HEAD_BLOCK);
        store_le(out + prefix_size - 8, static_cast<std::uint64_t>(payload.size()));
        detail::copy_bytes(out + prefix_size, payload.data(), payload.size());
        return out + prefix_size + payload.size();
    }
    // Writes any record at `out`, the end of the message, first growing the buffer when
    // the record and SLACK bytes do not fit, and returns its end. Out of line, so that
    // `add_records` keeps nothing aside for a call it rarely makes.
    std::uint8_t* put_record(std::uint8_t* out, const RecordHead& head, ByteView payload);
    // Stores `value` as its sizeof(T) bytes little-endian at `out`.
    template <typename T>
    static void store_le(std::uint8_t* out, T value) {
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(out, &value, sizeof value);
        } else {
            for (std::size_t k = 0; k < sizeof value; ++k) out[k] = static_cast<std::uint8_t>(value >> (8 * k));
        }
    }

    // The bytes to hash: the first `size_` bytes of a buffer that only grows, which always
    // has SLACK bytes past them, the first 8 of them zero.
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
