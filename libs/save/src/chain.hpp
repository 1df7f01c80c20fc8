#pragma once
// The first phase of a load: every file of a chain is verified completely (preamble,
// header, length, digest, decompression, body, schema, name indices) before anything in
// the world changes. What remains is the content to apply: the saved entities by save id
// and the resource records, with the save names resolved.
//
// A chain is a full save followed by any number of deltas, each building on the save
// before it: a delta's `base` is that save's id; its entities replace or add to those
// gathered so far, its `removed` ids are dropped, and its resources and counter replace
// the earlier ones. A later full save starts over.

#include "quillon_base/expected.hpp"
#include "quillon_save/container.hpp"
#include "quillon_save/error.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace quillon_save {

/// One record with its save name resolved (`SaveChain::name_of`). The view points into
/// the `SaveChain` that holds it.
struct ChainRecord {
    /// The name's index in the chain's name table (`SaveChain::name_count`).
    std::uint32_t name_index = 0;
    std::uint32_t version = 0;
    ByteView data;
};

/// One saved entity of the chain. Its records are held by the `SaveChain`.
struct ChainEntity {
    std::uint64_t id = 0;
    std::span<const ChainRecord> records;
};

namespace detail {

/// The records of one file as the reader fills them: an array that grows like a vector,
/// but whose room past the last record is left uninitialised, so that the reader writes
/// records straight into it (`spare`, then `commit`) and nothing else touches it first.
class RecordArray {
public:
    RecordArray() = default;

    const ChainRecord* data() const { return records_.get(); }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    /// The uninitialised room past the last record, `capacity() - size()` records long.
    ChainRecord* spare() { return records_.get() + size_; }
    /// Counts the first `count` records of `spare()`, written there, as held.
    void commit(std::size_t count) { size_ += count; }
    /// Makes room for `capacity` records in all, moving the records held.
    void reserve(std::size_t capacity) {
        if (capacity <= capacity_) return;
        if (capacity > PTRDIFF_MAX / sizeof(ChainRecord)) throw std::bad_array_new_length();
        Storage grown(static_cast<ChainRecord*>(::operator new(capacity * sizeof(ChainRecord))));
        if (size_ > 0) std::memcpy(static_cast<void*>(grown.get()), records_.get(), size_ * sizeof(ChainRecord));
        records_ = std::move(grown);
        capacity_ = capacity;
    }
    /// Appends copies of `records`, growing when short of room.
    void append(std::span<const ChainRecord> records) {
        reserve(size_ + records.size());
        if (!records.empty()) std::memcpy(static_cast<void*>(spare()), records.data(), records.size_bytes());
        size_ += records.size();
    }
    /// Drops the records from `size` on.
    void truncate(std::size_t size) { size_ = std::min(size, size_); }

private:
    static_assert(std::is_trivially_copyable_v<ChainRecord> && std::is_trivially_destructible_v<ChainRecord>);
    struct Free {
        void operator()(ChainRecord* records) const { ::operator delete(records); }
    };
    using Storage = std::unique_ptr<ChainRecord, Free>;

    Storage records_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace detail

/// The verified content of a chain of save files.
class SaveChain {
public:
    /// Number of files read.
    std::uint64_t files = 0;
    /// The header of the last file.
    SaveHeader last_header;
    /// The saved entities in ascending save id order, one per id (a repeated id keeps the
    /// later entity's records).
    std::vector<ChainEntity> entities;
    /// The resource records in file order.
    std::vector<ChainRecord> resources;
    /// The save id counter stored in the last file.
    std::uint64_t next_id = 0;
    /// The entity order the last file gives `entities` (`SaveBody::order`, checked to name
    /// each of them once); empty for their save id order.
    std::vector<EntityOrderRun> order;

    /// The largest save id among `entities`, when there is one.
    std::optional<std::uint64_t> largest_id() const {
        if (entities.empty()) return std::nullopt;
        return entities.back().id;
    }
    /// Number of distinct save names the records use (their `name_index` is below it).
    std::size_t name_count() const { return names_.size(); }
    /// The save name of one of the chain's records.
    std::string_view name_of(const ChainRecord& record) const { return names_[record.name_index]; }
    /// The save name with index `index` (below `name_count`).
    std::string_view name_at(std::uint32_t index) const { return names_[index]; }
    /// The end of the run of entities that entity `i` (below `entities.size()`) belongs
    /// to. In a run, each entity after the first holds records of the same names and
    /// versions as the one before it, in the same order, stored right after that one's
    /// (the entities of one kind that a save writes one after the other). Runs are found
    /// as the files are read, and hold for `entities` as read.
    std::size_t run_end(std::size_t i) const;

private:
    friend quillon::Expected<SaveChain, SaveError> read_save_chain(std::span<const ByteView>, std::uint32_t,
                                                                   std::uint64_t);
    // The decompressed bodies the records view, the records of each file's entities
    // (one array per file, which the entities view), and the chain's name table (a deque,
    // so that the names stay where the records' views point).
    std::vector<UnpackedBody> bodies_;
    std::vector<detail::RecordArray> records_;
    std::deque<std::string> names_;
    std::unordered_map<std::string_view, std::uint32_t> name_index_;
    // The entities at which a run starts, in order (the first is 0 when there are any).
    std::vector<std::size_t> run_starts_;
};

/// Verifies the files of `chain` in order and gathers their content. Each file: its
/// header (`decode_save_header`), its body (`unpack_save_body` under `max_body_size`), the
/// body record (`decode_save_body`, nothing after it), a header `entity_count` other
/// than the number of entity records the body holds (`Corrupt` "body: the header counts
/// {} entity records, the body holds {}"), a header `schema` above `registry_schema`
/// (`SchemaTooNew`), a `Delta` first in the chain (`BrokenChain` "the chain starts with a
/// delta") or one whose `base` is not the id of the file before it (`BrokenChain`), a
/// record name index outside the file's name table (`Corrupt` "name index {} out of
/// range"). An empty chain gives `BrokenChain` "no files".
quillon::Expected<SaveChain, SaveError> read_save_chain(std::span<const ByteView> chain, std::uint32_t registry_schema,
                                                        std::uint64_t max_body_size = DEFAULT_MAX_BODY_SIZE);

}  // namespace quillon_save
