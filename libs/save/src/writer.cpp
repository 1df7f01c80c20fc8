#include "quillon_save/writer.hpp"

#include "quillon_save/container.hpp"
#include "quillon_save/entity_refs.hpp"
#include "quillon_save/ids.hpp"

#include "quillon_base/panic.hpp"
#include "quillon_ecs/query.hpp"
#include "quillon_tasks/beside.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace quillon_save {

using codecs::ComponentCodec;
using codecs::ResourceCodec;
using codecs::SaveRegistry;
using quillon_ecs::Entity;
using quillon_ecs::World;

ChangeHasher::RecordHead::RecordHead(std::string_view name, std::uint32_t version)
    : bytes_(name.size() + 5),
      size_(bytes_.size()),
      short_prefix_size_(size_ <= HEAD_BLOCK ? size_ + 8 : SIZE_MAX / 4) {
    detail::copy_bytes(bytes_.data(), reinterpret_cast<const std::uint8_t*>(name.data()), name.size());
    bytes_[name.size()] = 0xFF;
    store_le(bytes_.data() + name.size() + 1, version);
    if (size_ <= HEAD_BLOCK) std::memcpy(block_.data(), bytes_.data(), size_);
}

void ChangeHasher::grow(std::size_t size) { input_.resize(std::max(2 * input_.size(), size)); }

std::uint8_t* ChangeHasher::put_record(std::uint8_t* out, const RecordHead& head, ByteView payload) {
    const auto written = static_cast<std::size_t>(out - input_.data());
    const std::size_t size = head.size_ + 8 + payload.size();
    if (written + size + SLACK > input_.size()) grow(written + size + SLACK);
    out = input_.data() + written;
    detail::copy_bytes(out, head.bytes_.data(), head.size_);
    store_le(out + head.size_, static_cast<std::uint64_t>(payload.size()));
    detail::copy_bytes(out + head.size_ + 8, payload.data(), payload.size());
    return out + size;
}

void ChangeHasher::add_record(std::string_view name, std::uint32_t version, ByteView payload) {
    std::uint8_t* out = room(name.size() + 1 + 4 + 8 + payload.size());
    detail::copy_bytes(out, reinterpret_cast<const std::uint8_t*>(name.data()), name.size());
    out += name.size();
    *out++ = 0xFF;
    store_le(out, version);
    store_le(out + 4, static_cast<std::uint64_t>(payload.size()));
    detail::copy_bytes(out + 12, payload.data(), payload.size());
    store_le(out + 12 + payload.size(), std::uint64_t{0});
}

std::uint64_t ChangeHasher::finish() const { return siphash13(0, 0, ByteView(input_).first(size_)); }

std::array<std::uint64_t, 2> ChangeHasher::finish_pair(const ChangeHasher& first, const ChangeHasher& second) {
    static_assert(SLACK >= 8, "the 8 zero bytes past a message are in the slack");
    return SipHasher13::hash_pair_zero_padded(0, 0, ByteView(first.input_).first(first.size_),
                                              ByteView(second.input_).first(second.size_));
}

std::array<std::uint64_t, 4> ChangeHasher::finish_four(const std::array<const ChangeHasher*, 4>& hashers) {
    std::array<ByteView, 4> messages;
    for (std::size_t k = 0; k < 4; ++k) messages[k] = ByteView(hashers[k]->input_).first(hashers[k]->size_);
    return siphash13_four_zero_padded(0, 0, messages);
}

namespace {

// The header's name table: codec names first, then names of kept records in order of
// first use.
class NameTable {
public:
    explicit NameTable(const SaveRegistry& registry) {
        for (const ComponentCodec& codec : registry.components) intern(codec.name);
        for (const ResourceCodec& codec : registry.resources) intern(codec.name);
    }
    std::uint32_t intern(const std::string& name) {
        const auto [found, added] = index_.try_emplace(name, static_cast<std::uint32_t>(names_.size()));
        if (added) names_.push_back(name);
        return found->second;
    }
    // The index of a name interned before; a name never interned is a broken invariant.
    std::uint32_t index_of(const std::string& name) const {
        const auto found = index_.find(name);
        if (found == index_.end()) quillon::panic("encode_save: the record name \"{}\" was not interned", name);
        return found->second;
    }
    const std::string& name(std::uint32_t index) const { return names_[index]; }
    std::vector<std::string> take() { return std::move(names_); }

private:
    std::vector<std::string> names_;
    std::unordered_map<std::string, std::uint32_t> index_;
};

// Gives a `SaveId` to every entity that holds a savable component and has none, unless it
// is a derived entity, in the framework's entity order, and stores the counter back.
void assign_save_ids(World& world, const SaveRegistry& registry) {
    std::vector<Entity> pending;
    for (const ComponentCodec& codec : registry.components) {
        std::vector<Entity> found = codec.assign_ids(world);
        pending.insert(pending.end(), found.begin(), found.end());
    }
    std::sort(pending.begin(), pending.end());
    pending.erase(std::unique(pending.begin(), pending.end()), pending.end());
    if (!registry.derived.empty()) {
        std::erase_if(pending, [&](Entity entity) { return registry.is_derived(world, entity); });
    }
    world.init_resource<SaveIds>();
    for (Entity entity : pending) {
        if (!world.contains(entity))
            quillon::panic("encode_save: entity {} to be given a save id does not exist", entity);
        world.insert(entity, SaveId{take_next_save_id(world)});
    }
}

struct SavedEntity {
    Entity entity;
    std::uint64_t id = 0;
    // The records the last load kept for it, if any. Saving changes nothing in the world
    // after the ids are given, so the view stays valid.
    const Unknown* unknown = nullptr;
};

// Every entity with a `SaveId`, by save id; equal ids keep the world's query order.
std::vector<SavedEntity> saved_entities(World& world) {
    std::vector<SavedEntity> saved;
    quillon_ecs::QueryState<Entity, const SaveId, quillon_ecs::Opt<const Unknown>> query;
    saved.reserve(query.count(world));
    query.for_each(world, [&](Entity entity, const SaveId& id, const Unknown* unknown) {
        saved.push_back(SavedEntity{entity, id.value, unknown});
    });
    const auto by_id = [](const SavedEntity& a, const SavedEntity& b) { return a.id < b.id; };
    // Ids given in entity order usually come sorted already.
    if (!std::is_sorted(saved.begin(), saved.end(), by_id)) std::stable_sort(saved.begin(), saved.end(), by_id);
    return saved;
}

// Records of kept unknown records, viewing their bytes where they are held.
void append_unknown(const std::vector<UnknownRecord>& kept, NameTable& names, std::vector<SavedRecord>& records) {
    for (const UnknownRecord& record : kept) {
        records.push_back(SavedRecord{names.intern(record.name), record.version, record.bytes});
    }
}

// The codecs' payloads of every saved entity, the records of each entity put together
// from them (the codecs' payloads in codec order, then the kept ones) and their change
// hashes. The entities are encoded a chunk of SAVE_ENCODE_CHUNK at a time, each codec in
// one call per chunk; once every codec has encoded a chunk it is published, so that the
// change hashes are computed on a thread beside the encoding while the next chunks are
// encoded, and what the chunk takes in the body is counted. A pass over the entities
// visits them in order with a `Pass` of its own.
//
// The hashing thread reads the chunks and writes the hashes, all held here: the
// destructor stops it and waits for it before anything of this object goes, whatever
// way the save ends (a failure, a throwing encoder, an early return).
class EntityPayloads {
public:
    // How the change hashes are kept: by save id, as a full save records them, or in
    // entity order, as a delta compares each with its base's before writing.
    enum class Hashes { BySaveId, InOrder };

    EntityPayloads(const World& world, const SaveRegistry& registry, NameTable& names, std::vector<SavedEntity> saved,
                   Hashes kept)
        : world_(world), registry_(registry), names_(names), saved_(std::move(saved)) {
        // Both are sized here, before any other thread looks at them, and never move.
        chunks_.resize((saved_.size() + SAVE_ENCODE_CHUNK - 1) / SAVE_ENCODE_CHUNK);
        for (std::uint32_t k = 0; k < registry_.components.size(); ++k) {
            const ComponentCodec& codec = registry_.components[k];
            CodecHead& head = heads_.emplace_back(
                CodecHead{.prefix = {}, .hash_head = ChangeHasher::RecordHead(codec.name, codec.version)});
            head.prefix.size = detail::put_varint(head.prefix.bytes.data(), k);
            head.prefix.size += detail::put_varint(head.prefix.bytes.data() + head.prefix.size, codec.version);
        }
        // What the hashing fills is made here, so that the other thread does not allocate:
        // memory freed by this thread later would go back to that thread's heap. Started
        // last, once everything it reads is in place.
        if (kept == Hashes::BySaveId) {
            by_id_.reserve(saved_.size());
            hashing_ = quillon_tasks::BesideWork::start([this] { hash_by_id(by_id_); });
        } else {
            in_order_.resize(saved_.size());
            hashing_ = quillon_tasks::BesideWork::start(
                [this] { hash_all([this](std::size_t i, std::uint64_t hash) { in_order_[i] = hash; }); });
        }
    }

    EntityPayloads(const EntityPayloads&) = delete;
    EntityPayloads& operator=(const EntityPayloads&) = delete;

    // Tells the hashing that no more chunks come and waits for it (what it threw is
    // dropped), before any member goes.
    ~EntityPayloads() {
        publish(ABANDONED);
        hashing_ = quillon_tasks::BesideWork();  // waits for the work it held
    }

    // Waits for the change hashes of a complete encoding and gives them by save id (of two
    // entities with one id, the later one's); rethrows what the hashing threw.
    ChangeHashes take_hashes_by_id() {
        hashing_.wait();
        return std::move(by_id_);
    }

    // The same in entity order.
    std::vector<std::uint64_t> take_hashes_in_order() {
        hashing_.wait();
        return std::move(in_order_);
    }

    // Each codec encodes every saved entity, one call per chunk. The first failure in
    // entity order (then codec order) is the one reported, as if the entities were encoded
    // one by one; the chunks after it are not encoded. Encoders get a const world, so the
    // kept records viewed in `Unknown` stay where they are.
    quillon::Expected<void, SaveError> encode() {
        std::vector<Entity> entities;
        entities.reserve(saved_.size());
        for (const SavedEntity& entry : saved_) entities.push_back(entry.entity);
        const std::size_t codec_count = registry_.components.size();
        for (std::size_t c = 0; c < chunks_.size(); ++c) {
            const std::span<const Entity> listed = std::span(entities).subspan(
                c * SAVE_ENCODE_CHUNK, std::min(SAVE_ENCODE_CHUNK, entities.size() - c * SAVE_ENCODE_CHUNK));
            Chunk& chunk = chunks_[c];
            chunk.encoded.resize(codec_count);
            std::optional<std::pair<std::size_t, std::size_t>> first_failure;  // (position in the chunk, codec)
            for (std::size_t k = 0; k < codec_count; ++k) {
                const std::size_t limit = first_failure ? first_failure->first + 1 : listed.size();
                codecs::EncodedPayloads& encoded = chunk.encoded[k];
                codecs::encode_each(registry_.components[k], world_, listed.first(limit), encoded);
                if (encoded.failure && (!first_failure || encoded.failure->first < first_failure->first)) {
                    first_failure.emplace(encoded.failure->first, k);
                }
            }
            if (first_failure) {
                const auto [position, k] = *first_failure;
                const std::string& message = chunk.encoded[k].failure->second;
                return quillon::unexpected(SaveError(SaveError::Encode{
                    registry_.components[k].name,
                    fmt::format("entity {}: {}", saved_[c * SAVE_ENCODE_CHUNK + position].id, message)}));
            }
            for (const codecs::EncodedPayloads& encoded : chunk.encoded) {
                chunk.columns.push_back(Column{encoded.ends.data(), encoded.bytes.view().data()});
            }
            publish(c + 1);
            count_chunk(c);
        }
        return {};
    }

    std::size_t size() const { return saved_.size(); }
    std::uint64_t id(std::size_t i) const { return saved_[i].id; }

    // The entity order of the saved entities as the loader will hold them (one per save
    // id, the later of two with one id), as runs of positions in save id order; empty when
    // it is the save id order.
    std::vector<EntityOrderRun> entity_order() const {
        struct Ranked {
            Entity entity;
            std::uint64_t position;
            bool operator<(const Ranked& other) const { return entity < other.entity; }
        };
        // Usually it is the save ids' order already (ids are given in entity order); then so
        // is the order of the entities kept of two with one id.
        if (std::is_sorted(saved_.begin(), saved_.end(),
                           [](const SavedEntity& a, const SavedEntity& b) { return a.entity < b.entity; })) {
            return {};
        }
        const auto kept = [&](std::size_t i) { return i + 1 == saved_.size() || saved_[i + 1].id != saved_[i].id; };
        std::vector<Ranked> ranked;
        ranked.reserve(saved_.size());
        for (std::size_t i = 0; i < saved_.size(); ++i) {
            if (kept(i)) ranked.push_back(Ranked{saved_[i].entity, ranked.size()});
        }
        // Usually a few ascending runs (the entities saved before and those spawned since),
        // merged pairwise: a pass over them per doubling of the runs.
        std::vector<std::size_t> bounds{0};
        for (std::size_t i = 1; i < ranked.size(); ++i) {
            if (ranked[i].entity < ranked[i - 1].entity) bounds.push_back(i);
        }
        bounds.push_back(ranked.size());
        while (bounds.size() > 2) {
            std::vector<std::size_t> merged{0};
            for (std::size_t b = 0; b + 2 < bounds.size(); b += 2) {
                const auto at = [&](std::size_t k) { return ranked.begin() + static_cast<std::ptrdiff_t>(bounds[k]); };
                std::inplace_merge(at(b), at(b + 1), at(b + 2));
                merged.push_back(bounds[b + 2]);
            }
            if (bounds.size() % 2 == 0) merged.push_back(bounds.back());
            bounds = std::move(merged);
        }
        std::vector<EntityOrderRun> runs;
        for (const Ranked& r : ranked) {
            if (!runs.empty() && runs.back().first + runs.back().count == r.position) {
                ++runs.back().count;
            } else {
                runs.push_back(EntityOrderRun{r.position, 1});
            }
        }
        return runs;
    }

    // The number of bytes `write_entity` writes for all entities, as counted chunk by chunk
    // once they were encoded.
    std::size_t entities_size() const {
        std::size_t size = 0;
        for (const Chunk& chunk : chunks_) size += chunk.size;
        return size;
    }

    // Room for the body: the payloads and a few varints per entity and record.
    std::size_t body_capacity(std::size_t entity_count) const {
        std::size_t payload_bytes = 0;
        for (const Chunk& chunk : chunks_) {
            for (const codecs::EncodedPayloads& encoded : chunk.encoded) payload_bytes += encoded.bytes.size();
        }
        const std::size_t per_entity = (2 + 3 * heads_.size()) * max_varint_bytes(64);
        return payload_bytes + entity_count * per_entity + 1024;
    }

    // Where one pass over the entities is: per codec, where the next entity's payload
    // starts in its chunk. Entities are visited in order, each once per pass.
    class Pass {
    public:
        explicit Pass(const EntityPayloads& payloads)
            : starts_(payloads.heads_.size(), 0), records_(payloads.heads_.size()) {}

    private:
        friend class EntityPayloads;
        std::vector<std::size_t> starts_;
        // The codecs' records of the entity being written: codec, payload start and end.
        struct CodecRecord {
            std::size_t codec, start, end;
        };
        std::vector<CodecRecord> records_;
    };

    // Writes entity `i`, the next one of `pass`, and the ones after it in its chunk into
    // `body` (as `write_entity` does), up to the chunk's end or until the body holds
    // `until` bytes or more; gives the entity after the last one written.
    std::size_t write_entities(std::size_t i, std::size_t until, Pass& pass, SaveBodyWriter& body) const {
        const std::size_t chunk_end = std::min(saved_.size(), (i / SAVE_ENCODE_CHUNK + 1) * SAVE_ENCODE_CHUNK);
        if (chunks_[i / SAVE_ENCODE_CHUNK].complete) return write_complete(i, chunk_end, until, pass, body);
        do {
            write_entity(i++, pass, body);
        } while (i < chunk_end && body.written().size() < until);
        return i;
    }

    // Writes the record of entity `i`, the next one of `pass`, into `body`: the codecs'
    // payloads in codec order, then the kept records. The codecs' records, nearly all of
    // the body, are written here from one pointer, into room made once for the entity.
    void write_entity(std::size_t i, Pass& pass, SaveBodyWriter& body) const {
        // Plain pointers, read once: the compiler cannot tell that the bytes written below
        // leave the vectors themselves alone.
        const std::size_t row = i % SAVE_ENCODE_CHUNK;
        const Column* const columns = enter(i, pass);
        const CodecHead* const heads = heads_.data();
        const std::size_t column_count = heads_.size();
        std::size_t* const starts = pass.starts_.data();
        Pass::CodecRecord* const records = pass.records_.data();
        std::size_t count = 0;
        std::size_t room = 0;
        for (std::size_t k = 0; k < column_count; ++k) {
            const std::size_t end = columns[k].ends[row];
            if (end == codecs::EncodedPayloads::NO_RECORD) continue;
            const std::size_t start = starts[k];
            starts[k] = end;
            records[count++] = Pass::CodecRecord{k, start, end};
            // A record takes its prefix, its length and its payload; the prefix is copied
            // as its whole array, whose bytes past the prefix the length overwrites.
            room += RecordPrefix::CAPACITY + max_varint_bytes(64) + (end - start);
        }
        const std::span<const UnknownRecord> kept = kept_records(i);
        body.begin_entity(saved_[i].id, count + kept.size());
        std::uint8_t* const first = body.room_for(room);
        std::uint8_t* out = first;
        for (std::size_t r = 0; r < count; ++r) {
            const auto [codec, start, end] = records[r];
            const RecordPrefix& prefix = heads[codec].prefix;
            std::memcpy(out, prefix.bytes.data(), RecordPrefix::CAPACITY);
            out += prefix.size;
            out += detail::put_varint(out, end - start);
            detail::copy_bytes(out, columns[codec].bytes + start, end - start);
            out += end - start;
        }
        body.wrote(static_cast<std::size_t>(out - first));
        for (const UnknownRecord& record : kept) {
            body.add_record(SavedRecord{names_.index_of(record.name), record.version, record.bytes});
        }
    }

    // write_entities in a complete chunk, from entity `i` to `end` at most: every entity has
    // one record of each codec and no kept ones, so the records are written one codec after
    // another without looking for missing ones, into room made once for the rest of the
    // chunk.
    std::size_t write_complete(std::size_t i, std::size_t end, std::size_t until, Pass& pass,
                               SaveBodyWriter& body) const {
        // Plain pointers, read once, as in write_entity.
        const Column* const columns = enter(i, pass);
        const CodecHead* const heads = heads_.data();
        const std::size_t column_count = heads_.size();
        std::size_t* const starts = pass.starts_.data();
        const std::size_t written = body.written().size();
        const std::size_t stop = until > written ? until - written : 0;
        // The rest of the chunk takes at most the chunk's size; the last record's prefix,
        // copied as its whole array, may reach past it.
        std::uint8_t* const first = body.room_for(chunks_[i / SAVE_ENCODE_CHUNK].size + RecordPrefix::CAPACITY);
        std::uint8_t* out = first;
        const std::size_t begin = i;
        do {
            const std::size_t row = i % SAVE_ENCODE_CHUNK;
            out += detail::put_varint(out, saved_[i].id);
            out += detail::put_varint(out, column_count);
            for (std::size_t k = 0; k < column_count; ++k) {
                const std::size_t start = starts[k];
                const std::size_t length = columns[k].ends[row] - start;
                starts[k] += length;
                const RecordPrefix& prefix = heads[k].prefix;
                std::memcpy(out, prefix.bytes.data(), RecordPrefix::CAPACITY);
                out += prefix.size;
                out += detail::put_varint(out, length);
                detail::copy_bytes(out, columns[k].bytes + start, length);
                out += length;
            }
            ++i;
        } while (i < end && static_cast<std::size_t>(out - first) < stop);
        body.wrote_entities(i - begin, static_cast<std::size_t>(out - first));
        return i;
    }

    // Moves `pass` past entity `i` without writing it.
    void skip_entity(std::size_t i, Pass& pass) const {
        for_each_codec_record(i, pass, [](const CodecHead&, ByteView) {});
    }

    // What the change hashes read of one codec's records in the chunk being hashed, at
    // the next entity to hash: where its payload ends (`NO_RECORD` without one), and those
    // of the entities after it; the payloads' bytes; where its payload starts; the codec's
    // record head.
    struct HashedColumn {
        const std::size_t* ends = nullptr;
        const std::uint8_t* bytes = nullptr;
        std::size_t start = 0;
        const ChangeHasher::RecordHead* head = nullptr;
    };

    // Feeds the save id and records of entity `i`, the next one of `columns`, to `hasher`:
    // the codecs' records from `columns`, which move past it, then the kept ones. Always
    // inlined into `hash_all`: a call per entity costs about as much as a record.
    [[gnu::always_inline]] void feed(ChangeHasher& hasher, std::size_t i, std::span<HashedColumn> columns) const {
        hasher.reset(saved_[i].id);
        hasher.add_records([&](auto&& add) {
            for (HashedColumn& column : columns) {
                const std::size_t end = *column.ends++;
                if (end == codecs::EncodedPayloads::NO_RECORD) continue;
                add(*column.head, ByteView(column.bytes + column.start, end - column.start));
                column.start = end;
            }
        });
        for (const UnknownRecord& kept : kept_records(i)) hasher.add_record(kept.name, kept.version, kept.bytes);
    }

    // Every entity's change hash in order, in one pass, chunk by chunk as they are
    // published and four entities at a time so that their hashes are computed side by
    // side: calls `take(i, hash)` for each entity `i`. Stops early when the encoding is
    // abandoned.
    template <typename TakeFn>
    void hash_all(TakeFn&& take) const {
        static_assert(SAVE_ENCODE_CHUNK % 4 == 0, "every chunk but the last is hashed in whole fours");
        std::vector<HashedColumn> columns(heads_.size());
        std::array<ChangeHasher, 4> hashers{ChangeHasher(0), ChangeHasher(0), ChangeHasher(0), ChangeHasher(0)};
        const std::array<const ChangeHasher*, 4> four{&hashers[0], &hashers[1], &hashers[2], &hashers[3]};
        ChangeHasher& hasher = hashers[0];
        ChangeHasher& next_hasher = hashers[1];
        for (std::size_t c = 0; c < chunks_.size(); ++c) {
            if (!wait_until_published(c)) return;
            for (std::size_t k = 0; k < columns.size(); ++k) {
                const Column& column = chunks_[c].columns[k];
                columns[k] = HashedColumn{column.ends, column.bytes, 0, &heads_[k].hash_head};
            }
            const std::size_t end = std::min(saved_.size(), (c + 1) * SAVE_ENCODE_CHUNK);
            std::size_t i = c * SAVE_ENCODE_CHUNK;
            for (; i + 3 < end; i += 4) {
                for (std::size_t k = 0; k < 4; ++k) feed(hashers[k], i + k, columns);
                const std::array<std::uint64_t, 4> hashes = ChangeHasher::finish_four(four);
                for (std::size_t k = 0; k < 4; ++k) take(i + k, hashes[k]);
            }
            if (i + 1 < end) {
                feed(hasher, i, columns);
                feed(next_hasher, i + 1, columns);
                const auto [hash, next_hash] = ChangeHasher::finish_pair(hasher, next_hasher);
                take(i, hash);
                take(i + 1, next_hash);
                i += 2;
            }
            if (i < end) {
                feed(hasher, i, columns);
                take(i, hasher.finish());
            }
        }
    }

private:
    // Every entity's change hash by save id (of two entities with one id, the later
    // one's), into `hashes`, which has room for them.
    void hash_by_id(ChangeHashes& hashes) const {
        hash_all([&](std::size_t i, std::uint64_t hash) { hashes.insert_or_assign(saved_[i].id, hash); });
    }

    struct RecordPrefix {
        static constexpr std::size_t CAPACITY = 2 * max_varint_bytes(32);
        std::array<std::uint8_t, CAPACITY> bytes{};
        std::size_t size = 0;
    };
    // The parts of one codec's records that are the same for every entity, encoded once:
    // the name and version varints of the body, the name, 0xFF and version of the change
    // hash.
    struct CodecHead {
        RecordPrefix prefix;
        ChangeHasher::RecordHead hash_head;
    };
    // What a pass reads of one codec's payloads in one chunk: where each entity's payload
    // ends (`NO_RECORD` without one) and the payloads' bytes.
    struct Column {
        const std::size_t* ends = nullptr;
        const std::uint8_t* bytes = nullptr;
    };
    struct Chunk {
        std::vector<codecs::EncodedPayloads> encoded;  // per codec
        std::vector<Column> columns;                   // per codec, once all are encoded
        // The bytes its entities take in the body, counted once it is encoded.
        std::size_t size = 0;
        // Every entity of the chunk has a record of every codec and no kept record.
        bool complete = false;
    };

    // Marks the encoding as abandoned in `published_`.
    static constexpr std::size_t ABANDONED = SIZE_MAX;

    // Publishes the first `count` chunks (or ABANDONED) to a thread that waits for them.
    void publish(std::size_t count) {
        published_.store(count, std::memory_order_release);
        published_.notify_all();
    }

    // Waits until chunk `c` is published; false when the encoding was abandoned instead.
    bool wait_until_published(std::size_t c) const {
        std::size_t published = published_.load(std::memory_order_acquire);
        while (published != ABANDONED && published <= c) {
            published_.wait(published, std::memory_order_acquire);
            published = published_.load(std::memory_order_acquire);
        }
        return published != ABANDONED;
    }

    // The columns of entity `i`'s chunk; a pass that enters a chunk starts at its payloads'
    // beginning.
    const Column* enter(std::size_t i, Pass& pass) const {
        if (i % SAVE_ENCODE_CHUNK == 0) std::fill(pass.starts_.begin(), pass.starts_.end(), 0);
        return chunks_[i / SAVE_ENCODE_CHUNK].columns.data();
    }

    // Calls `record(head, payload)` for each codec's record of entity `i`, the next one of
    // `pass`, in codec order.
    template <typename RecordFn>
    void for_each_codec_record(std::size_t i, Pass& pass, RecordFn&& record) const {
        const std::size_t row = i % SAVE_ENCODE_CHUNK;
        const Column* const columns = enter(i, pass);
        for (std::size_t k = 0; k < heads_.size(); ++k) {
            const std::size_t end = columns[k].ends[row];
            if (end == codecs::EncodedPayloads::NO_RECORD) continue;
            const std::size_t start = pass.starts_[k];
            pass.starts_[k] = end;
            record(heads_[k], ByteView(columns[k].bytes + start, end - start));
        }
    }

    // The records the last load kept for entity `i`.
    std::span<const UnknownRecord> kept_records(std::size_t i) const {
        const Unknown* unknown = saved_[i].unknown;
        return unknown != nullptr ? std::span<const UnknownRecord>(unknown->records) : std::span<const UnknownRecord>();
    }

    // The number of records of entity `i`.
    std::size_t record_count(std::size_t i) const {
        std::size_t count = kept_records(i).size();
        for (const Column& column : chunks_[i / SAVE_ENCODE_CHUNK].columns) {
            count += column.ends[i % SAVE_ENCODE_CHUNK] != codecs::EncodedPayloads::NO_RECORD;
        }
        return count;
    }

    // Counts the bytes the entities of chunk `c` take in the body, as `write_entity` writes
    // them, while the chunk's `ends` are still in the cache: per entity its id and record
    // count, per codec record its prefix, its payload's length and bytes (a column's
    // lengths are the steps between its `ends`), and the kept records one by one, whose
    // names join the name table here, in the order the body holds them.
    void count_chunk(std::size_t c) {
        Chunk& chunk = chunks_[c];
        const std::size_t first = c * SAVE_ENCODE_CHUNK;
        const std::size_t rows = std::min(SAVE_ENCODE_CHUNK, saved_.size() - first);
        std::size_t size = 0;
        bool every_record = true;
        for (std::size_t k = 0; k < heads_.size(); ++k) {
            const ColumnCount counted = count_column(chunk.columns[k].ends, rows);
            // Each record's prefix and first length byte; the payloads, back to back, end
            // where the last one does.
            size += counted.records * (heads_[k].prefix.size + 1) + counted.long_length_bytes + counted.payload_bytes;
            every_record = every_record && counted.records == rows;
        }
        const auto entities = std::span(saved_).subspan(first, rows);
        const bool kept_any =
            std::any_of(entities.begin(), entities.end(), [](const SavedEntity& e) { return e.unknown != nullptr; });
        if (!kept_any && heads_.size() < 128) {
            // Every record count takes one byte. The ids are in order (`saved_entities` sorts
            // them), so those of each varint length follow one another: each id takes a
            // byte, and one more for every 7 bits it has past the first 7.
            size += 2 * rows;
            for (unsigned bits = 7; bits < 64; bits += 7) {
                const auto longer =
                    std::partition_point(entities.begin(), entities.end(),
                                         [bits](const SavedEntity& e) { return e.id < std::uint64_t{1} << bits; });
                size += static_cast<std::size_t>(entities.end() - longer);
            }
        } else {
            for (std::size_t i = first; i < first + rows; ++i) {
                const std::span<const UnknownRecord> kept = kept_records(i);
                // A record count below 128 takes one byte: for an entity whose codecs and
                // kept records are fewer than 128 together, the columns need not be looked at.
                const std::size_t most_records = heads_.size() + kept.size();
                size +=
                    detail::varint_size(saved_[i].id) + (most_records < 128 ? 1 : detail::varint_size(record_count(i)));
                for (const UnknownRecord& record : kept) {
                    size += detail::varint_size(names_.intern(record.name)) + detail::varint_size(record.version) +
                            detail::varint_size(record.bytes.size()) + record.bytes.size();
                }
            }
        }
        chunk.size = size;
        chunk.complete = every_record && !kept_any;
    }

    // What one codec's `ends` of a chunk say of its records.
    struct ColumnCount {
        std::size_t records = 0;
        std::size_t payload_bytes = 0;
        std::size_t long_length_bytes = 0;  // the length bytes after the first of each record
    };
    static ColumnCount count_column(const std::size_t* ends, std::size_t rows) {
        if (rows == 0) return {};
        // The steps between the ends, all ORed together, stay below 128 only when every
        // entity has a record and every length takes one byte: nearly always, and a loop
        // the compiler runs on vectors. (A missing record, NO_RECORD, sets the top bits of
        // the first end or of the step to the first of a run of missing ones.)
        std::size_t steps = ends[0];
        for (std::size_t row = 1; row < rows; ++row) steps |= ends[row] - ends[row - 1];
        if (steps < 0x80) return ColumnCount{rows, ends[rows - 1], 0};
        ColumnCount counted;
        std::size_t start = 0;
        for (std::size_t row = 0; row < rows; ++row) {
            const std::size_t end = ends[row];
            if (end == codecs::EncodedPayloads::NO_RECORD) continue;
            counted.long_length_bytes += detail::varint_size(end - start) - 1;
            start = end;
            ++counted.records;
        }
        counted.payload_bytes = start;
        return counted;
    }

    const World& world_;
    const SaveRegistry& registry_;
    NameTable& names_;
    std::vector<SavedEntity> saved_;
    std::vector<CodecHead> heads_;  // per codec
    std::vector<Chunk> chunks_;     // per SAVE_ENCODE_CHUNK saved entities
    // How many chunks every codec has encoded, or ABANDONED.
    std::atomic<std::size_t> published_{0};
    // The change hashes, filled by `hashing_` as kept.
    ChangeHashes by_id_;
    std::vector<std::uint64_t> in_order_;
    quillon_tasks::BesideWork hashing_;
};

// The records of the resource codecs, then the kept ones; `payloads` holds the bytes.
quillon::Expected<std::vector<SavedRecord>, SaveError> resource_records(const World& world,
                                                                        const SaveRegistry& registry, NameTable& names,
                                                                        std::vector<Bytes>& payloads) {
    std::vector<SavedRecord> records;
    payloads.reserve(registry.resources.size());
    const auto first_resource = static_cast<std::uint32_t>(registry.components.size());
    for (std::uint32_t k = 0; k < registry.resources.size(); ++k) {
        const ResourceCodec& codec = registry.resources[k];
        auto payload = codec.encode(world);
        if (!payload) return quillon::unexpected(SaveError(SaveError::Encode{codec.name, payload.error()}));
        if (!payload->has_value()) continue;
        payloads.push_back(std::move(**payload));
        records.push_back(SavedRecord{first_resource + k, codec.version, payloads.back()});
    }
    if (const UnknownResources* unknown = world.get_resource<UnknownResources>()) {
        append_unknown(unknown->records, names, records);
    }
    return records;
}

// The compressed body of a save of `world`, with the change hash of every saved entity.
// With a `base`, only entities whose hash differs from it (or that it lacks) are written,
// and the ids it holds that are gone are listed as removed.
struct WrittenBody {
    CompressedBody compressed;
    std::uint64_t raw_size = 0;
    std::uint64_t entity_count = 0;
    TrackedSave recorded;
};

quillon::Expected<WrittenBody, SaveError> write_body(World& world, const SaveRegistry& registry, NameTable& names,
                                                     const TrackedSave* base, unsigned threads) {
    assign_save_ids(world, registry);
    // Encoders may turn entity references into save ids while the table is installed;
    // both tables are cleared when the scope ends, also on a failure.
    // The table reads the ids from the world: every entity with a `SaveId` is saved.
    EntityRefScope scope;
    install_write_table(WriteTable::of_world(world));
    // The change hashes are computed beside the encoding, each chunk of entities as soon as
    // the codecs have encoded it: they only read the payloads, which nothing changes once
    // they are published. A full save keeps them by save id; a delta, which writes the
    // entities whose hash changed, in entity order.
    EntityPayloads entities(world, registry, names, saved_entities(world),
                            base == nullptr ? EntityPayloads::Hashes::BySaveId : EntityPayloads::Hashes::InOrder);
    WrittenBody written;
    if (auto encoded = entities.encode(); !encoded) return quillon::unexpected(std::move(encoded).error());
    // The names of the entities' kept records are in the table now; the resources' follow.
    std::vector<Bytes> resource_payloads;
    auto resource_list = resource_records(world, registry, names, resource_payloads);
    if (!resource_list) return quillon::unexpected(std::move(resource_list).error());
    const std::uint64_t next_id = world.resource<SaveIds>().next;
    const std::vector<EntityOrderRun> order = entities.entity_order();

    if (base == nullptr) {
        // The body's size is counted first, so that the body goes to the compression's
        // worker threads a job at a time as it is written.
        SaveBodyWriter body(std::span<const std::uint64_t>(), entities.size(), entities.body_capacity(entities.size()));
        const std::uint64_t size = body.written().size() + entities.entities_size() +
                                   SaveBodyWriter::tail_size(*resource_list, next_id, order);
        BodyCompression compression(size, threads);
        EntityPayloads::Pass pass(entities);
        std::size_t added = 0;
        for (std::size_t i = 0; i < entities.size();) {
            i = entities.write_entities(i, added + SAVE_COMPRESSION_JOB_SIZE, pass, body);
            if (body.written().size() - added >= SAVE_COMPRESSION_JOB_SIZE) {
                compression.add(body.written().subspan(added));
                added = body.written().size();
            }
        }
        written.entity_count = body.entity_count();
        const BodyBytes raw = std::move(body).finish(*resource_list, next_id, order);
        written.raw_size = raw.size();
        auto compressed = compression.finish(raw);
        if (!compressed) return quillon::unexpected(std::move(compressed).error());
        written.compressed = std::move(*compressed);
        written.recorded.hashes = entities.take_hashes_by_id();
        return written;
    }

    // A delta first learns which entities changed, then writes those.
    const std::vector<std::uint64_t> hashes = entities.take_hashes_in_order();
    written.recorded.hashes.reserve(entities.size());
    for (std::size_t i = 0; i < hashes.size(); ++i) written.recorded.hashes.insert_or_assign(entities.id(i), hashes[i]);
    std::vector<std::uint8_t> changed(entities.size(), 0);
    std::size_t written_count = 0;
    for (std::size_t i = 0; i < entities.size(); ++i) {
        const std::uint64_t* before = base->hashes.find(entities.id(i));
        changed[i] = before == nullptr || *before != hashes[i] ? 1 : 0;
        written_count += changed[i];
    }
    std::vector<std::uint64_t> removed;
    for (const auto& [id, hash] : base->hashes) {
        if (!written.recorded.hashes.contains(id)) removed.push_back(id);
    }
    SaveBodyWriter body(removed, written_count, entities.body_capacity(written_count));
    EntityPayloads::Pass pass(entities);
    for (std::size_t i = 0; i < entities.size(); ++i) {
        if (changed[i] != 0) {
            entities.write_entity(i, pass, body);
        } else {
            entities.skip_entity(i, pass);
        }
    }
    written.entity_count = body.entity_count();
    const BodyBytes raw = std::move(body).finish(*resource_list, next_id, order);
    written.raw_size = raw.size();
    BodyCompression compression(raw.size(), threads);
    auto compressed = compression.finish(raw);
    if (!compressed) return quillon::unexpected(std::move(compressed).error());
    written.compressed = std::move(*compressed);
    return written;
}

quillon::Expected<Bytes, SaveError> encode_world(World& world, const SaveRegistry& registry, const SaveInfo& info,
                                                 std::optional<TrackedSave>& tracked, const TrackedSave* base) {
    NameTable names(registry);
    auto written = write_body(world, registry, names, base, info.compression_threads);
    if (!written) return quillon::unexpected(std::move(written).error());

    SaveHeader header;
    header.kind = base != nullptr ? SaveKind::Delta : SaveKind::Full;
    header.schema = registry.schema;
    if (base != nullptr) header.base = base->id;
    header.mods = info.mods;
    header.names = names.take();
    header.label = info.label;
    PackedSave packed = pack_compressed_save(std::move(header), written->compressed.bytes, written->compressed.digest,
                                             written->raw_size, written->entity_count);

    written->recorded.id = packed.id;
    tracked = std::move(written->recorded);
    return std::move(packed.file);
}

}  // namespace

quillon::Expected<Bytes, SaveError> encode_save(World& world, const SaveRegistry& registry, const SaveInfo& info,
                                                std::optional<TrackedSave>& tracked) {
    return encode_world(world, registry, info, tracked, nullptr);
}

quillon::Expected<Bytes, SaveError> encode_delta_save(World& world, const SaveRegistry& registry, const SaveInfo& info,
                                                      std::optional<TrackedSave>& tracked) {
    if (!tracked) return quillon::unexpected(SaveError(SaveError::NoTrackedSave{}));
    const TrackedSave base = *tracked;
    return encode_world(world, registry, info, tracked, &base);
}

}  // namespace quillon_save
