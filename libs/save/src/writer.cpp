#include "quillon_save/writer.hpp"

#include "quillon_save/container.hpp"
#include "quillon_save/entity_refs.hpp"
#include "quillon_save/ids.hpp"

#include "quillon_base/panic.hpp"
#include "quillon_ecs/query.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <future>
#include <system_error>

namespace quillon_save {

using codecs::ComponentCodec;
using codecs::ResourceCodec;
using codecs::SaveRegistry;
using quillon_ecs::Entity;
using quillon_ecs::World;

namespace {

// Stores `value` as `count` bytes little-endian at `out`.
void store_le(std::uint8_t* out, std::uint64_t value, int count) {
    for (int k = 0; k < count; ++k) out[k] = static_cast<std::uint8_t>(value >> (8 * k));
}

}  // namespace

void ChangeHasher::reset(std::uint64_t save_id) {
    if (input_.size() < 8) input_.resize(256);
    store_le(input_.data(), save_id, 8);
    size_ = 8;
}

void ChangeHasher::add_record(std::string_view name, std::uint32_t version, ByteView payload) {
    const std::size_t length = name.size() + 1 + 4 + 8 + payload.size();
    if (size_ + length > input_.size()) input_.resize(std::max(2 * input_.size(), size_ + length));
    std::uint8_t* out = input_.data() + size_;
    detail::copy_bytes(out, reinterpret_cast<const std::uint8_t*>(name.data()), name.size());
    out += name.size();
    *out++ = 0xFF;
    store_le(out, version, 4);
    store_le(out + 4, payload.size(), 8);
    detail::copy_bytes(out + 12, payload.data(), payload.size());
    size_ += length;
}

std::uint64_t ChangeHasher::finish() const { return siphash13(0, 0, ByteView(input_).first(size_)); }

std::array<std::uint64_t, 2> ChangeHasher::finish_pair(const ChangeHasher& first, const ChangeHasher& second) {
    return SipHasher13::hash_pair(0, 0, ByteView(first.input_).first(first.size_),
                                  ByteView(second.input_).first(second.size_));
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

// Gives a `SaveId` to every entity that holds a savable component and has none, in the
// framework's entity order, and stores the counter back.
void assign_save_ids(World& world, const SaveRegistry& registry) {
    std::vector<Entity> pending;
    for (const ComponentCodec& codec : registry.components) {
        std::vector<Entity> found = codec.assign_ids(world);
        pending.insert(pending.end(), found.begin(), found.end());
    }
    std::sort(pending.begin(), pending.end());
    pending.erase(std::unique(pending.begin(), pending.end()), pending.end());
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

// The codecs' payloads of every saved entity, encoded codec by codec, and the records of
// each entity put together from them: the codecs' payloads in codec order, then the kept
// ones. A pass over the entities visits them in order with a `Pass` of its own.
class EntityPayloads {
public:
    EntityPayloads(const World& world, const SaveRegistry& registry, NameTable& names, std::vector<SavedEntity> saved)
        : world_(world), registry_(registry), names_(names), saved_(std::move(saved)) {}

    // Each codec encodes every saved entity in one call. The first failure in entity
    // order (then codec order) is the one reported, as if the entities were encoded one
    // by one. Encoders get a const world, so the kept records viewed in `Unknown` stay
    // where they are.
    quillon::Expected<void, SaveError> encode() {
        std::vector<Entity> entities;
        entities.reserve(saved_.size());
        for (const SavedEntity& entry : saved_) entities.push_back(entry.entity);
        const std::size_t codec_count = registry_.components.size();
        columns_.resize(codec_count);
        std::optional<std::pair<std::size_t, std::size_t>> first_failure;  // (entity position, codec)
        for (std::size_t k = 0; k < codec_count; ++k) {
            const std::size_t limit = first_failure ? first_failure->first + 1 : entities.size();
            codecs::encode_each(registry_.components[k], world_, std::span(entities).first(limit), columns_[k]);
            if (columns_[k].failure && (!first_failure || columns_[k].failure->first < first_failure->first)) {
                first_failure.emplace(columns_[k].failure->first, k);
            }
        }
        if (!first_failure) {
            intern_kept_names();
            for (const codecs::EncodedPayloads& column : columns_) column_bytes_.push_back(column.bytes.bytes().data());
            for (std::uint32_t k = 0; k < codec_count; ++k) {
                RecordPrefix& prefix = prefixes_.emplace_back();
                prefix.size = detail::put_varint(prefix.bytes.data(), k);
                prefix.size += detail::put_varint(prefix.bytes.data() + prefix.size, registry_.components[k].version);
            }
            return {};
        }
        const ComponentCodec& codec = registry_.components[first_failure->second];
        const std::string& message = columns_[first_failure->second].failure->second;
        return quillon::unexpected(SaveError(
            SaveError::Encode{codec.name, fmt::format("entity {}: {}", saved_[first_failure->first].id, message)}));
    }

    std::size_t size() const { return saved_.size(); }
    std::uint64_t id(std::size_t i) const { return saved_[i].id; }

    // The number of bytes `write_entity` writes for all entities, counted from the columns
    // rather than entity by entity: per entity its id and record count, per codec record
    // its prefix, its payload's length and bytes (a column's lengths are the steps between
    // its `ends`), and the kept records one by one.
    std::size_t entities_size() const {
        std::size_t size = 0;
        for (std::size_t i = 0; i < saved_.size(); ++i) {
            size += detail::varint_size(saved_[i].id) + detail::varint_size(record_count(i));
            if (const Unknown* unknown = saved_[i].unknown) {
                for (const UnknownRecord& kept : unknown->records) {
                    size += detail::varint_size(names_.index_of(kept.name)) + detail::varint_size(kept.version) +
                            detail::varint_size(kept.bytes.size()) + kept.bytes.size();
                }
            }
        }
        for (std::size_t k = 0; k < columns_.size(); ++k) {
            std::size_t start = 0;
            std::size_t records = 0;
            for (const std::size_t end : columns_[k].ends) {
                if (end == codecs::EncodedPayloads::NO_RECORD) continue;
                size += detail::varint_size(end - start);
                start = end;
                ++records;
            }
            size += records * prefixes_[k].size + columns_[k].bytes.size();
        }
        return size;
    }

    // Room for the body: the payloads and a few varints per entity and record.
    std::size_t body_capacity(std::size_t entity_count) const {
        std::size_t payload_bytes = 0;
        for (const codecs::EncodedPayloads& column : columns_) payload_bytes += column.bytes.size();
        const std::size_t per_entity = (2 + 3 * columns_.size()) * max_varint_bytes(64);
        return payload_bytes + entity_count * per_entity + 1024;
    }

    // Where one pass over the entities is: per codec, where the next entity's payload
    // starts. Entities are visited in order, each once per pass.
    class Pass {
    public:
        explicit Pass(const EntityPayloads& payloads) : starts_(payloads.columns_.size(), 0) {}

    private:
        friend class EntityPayloads;
        std::vector<std::size_t> starts_;
    };

    // Calls `record(name, version, payload)` for each record of entity `i`, the next one
    // of `pass`, in order: the codecs' payloads, then the kept records.
    template <typename RecordFn>
    void for_each_record(std::size_t i, Pass& pass, RecordFn&& record) const {
        for (std::uint32_t k = 0; k < columns_.size(); ++k) {
            const std::size_t end = columns_[k].ends[i];
            if (end == codecs::EncodedPayloads::NO_RECORD) continue;
            const std::size_t start = pass.starts_[k];
            pass.starts_[k] = end;
            record(k, registry_.components[k].version, ByteView(column_bytes_[k] + start, end - start));
        }
        if (const Unknown* unknown = saved_[i].unknown) {
            for (const UnknownRecord& kept : unknown->records)
                record(names_.index_of(kept.name), kept.version, kept.bytes);
        }
    }

    // The number of records of entity `i`.
    std::size_t record_count(std::size_t i) const {
        std::size_t count = saved_[i].unknown != nullptr ? saved_[i].unknown->records.size() : 0;
        for (const codecs::EncodedPayloads& column : columns_)
            count += column.ends[i] != codecs::EncodedPayloads::NO_RECORD;
        return count;
    }

    // Writes the record of entity `i`, the next one of `pass`, into `body`.
    void write_entity(std::size_t i, Pass& pass, SaveBodyWriter& body) const {
        body.begin_entity(saved_[i].id, record_count(i));
        for_each_record(i, pass, [&](std::uint32_t name, std::uint32_t version, ByteView payload) {
            // A kept record may have a codec's name with another version.
            if (name < prefixes_.size() && version == registry_.components[name].version) {
                body.add_record(prefixes_[name].view(), payload);
            } else {
                body.add_record(SavedRecord{name, version, payload});
            }
        });
    }

    // Feeds the save id and records of entity `i`, the next one of `pass`, to `hasher`.
    void feed(ChangeHasher& hasher, std::size_t i, Pass& pass) const {
        hasher.reset(saved_[i].id);
        for_each_record(i, pass, [&](std::uint32_t name, std::uint32_t version, ByteView payload) {
            hasher.add_record(names_.name(name), version, payload);
        });
    }

    // Every entity's change hash in order, in one pass, two entities at a time so that
    // their hashes are computed side by side.
    std::vector<std::uint64_t> hash_all() const {
        std::vector<std::uint64_t> hashes(saved_.size());
        Pass pass(*this);
        ChangeHasher hasher(0);
        ChangeHasher next_hasher(0);
        std::size_t i = 0;
        for (; i + 1 < saved_.size(); i += 2) {
            feed(hasher, i, pass);
            feed(next_hasher, i + 1, pass);
            const auto [hash, next_hash] = ChangeHasher::finish_pair(hasher, next_hasher);
            hashes[i] = hash;
            hashes[i + 1] = next_hash;
        }
        if (i < saved_.size()) {
            feed(hasher, i, pass);
            hashes[i] = hasher.finish();
        }
        return hashes;
    }

    // The hashes by save id (of two entities with one id, the later one's).
    ChangeHashes by_id(const std::vector<std::uint64_t>& hashes) const {
        ChangeHashes map;
        map.reserve(hashes.size());
        for (std::size_t i = 0; i < hashes.size(); ++i) map.insert_or_assign(saved_[i].id, hashes[i]);
        return map;
    }

private:
    // The names of the kept records join the name table in the order the body holds them,
    // before anything visits the records.
    void intern_kept_names() {
        for (const SavedEntity& entry : saved_) {
            if (entry.unknown == nullptr) continue;
            for (const UnknownRecord& kept : entry.unknown->records) names_.intern(kept.name);
        }
    }

    const World& world_;
    const SaveRegistry& registry_;
    NameTable& names_;
    std::vector<SavedEntity> saved_;
    std::vector<codecs::EncodedPayloads> columns_;
    // Per codec: its payloads' bytes, and its records' name and version, encoded.
    std::vector<const std::uint8_t*> column_bytes_;
    struct RecordPrefix {
        std::array<std::uint8_t, 2 * 5> bytes{};
        std::size_t size = 0;
        ByteView view() const { return ByteView(bytes.data(), size); }
    };
    std::vector<RecordPrefix> prefixes_;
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

// Runs `work` on a thread of its own; when no thread is to be had, when its result is
// asked for.
template <typename Work>
auto start_beside(Work work) {
    try {
        return std::async(std::launch::async, std::move(work));
    } catch (const std::system_error&) {
        return std::async(std::launch::deferred, std::move(work));
    }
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
    EntityPayloads entities(world, registry, names, saved_entities(world));
    if (auto encoded = entities.encode(); !encoded) return quillon::unexpected(std::move(encoded).error());
    // The names of the entities' kept records are in the table now; the resources' follow.
    std::vector<Bytes> resource_payloads;
    auto resource_list = resource_records(world, registry, names, resource_payloads);
    if (!resource_list) return quillon::unexpected(std::move(resource_list).error());
    const std::uint64_t next_id = world.resource<SaveIds>().next;

    WrittenBody written;
    if (base == nullptr) {
        // A full save holds every entity. The change hashes are computed on a thread of
        // their own from here on: they only read the payloads and the name table, which
        // nothing changes any more. (The future waits for the thread when it goes, also
        // on a failure.)
        auto hashes = start_beside([&entities] { return entities.by_id(entities.hash_all()); });
        // The body's size is counted first, so that the body goes to the compression's
        // worker threads a job at a time as it is written.
        SaveBodyWriter body(std::span<const std::uint64_t>(), entities.size(), entities.body_capacity(entities.size()));
        const std::uint64_t size =
            body.written().size() + entities.entities_size() + SaveBodyWriter::tail_size(*resource_list, next_id);
        BodyCompression compression(size, threads);
        EntityPayloads::Pass pass(entities);
        std::size_t added = 0;
        for (std::size_t i = 0; i < entities.size(); ++i) {
            entities.write_entity(i, pass, body);
            if (body.written().size() - added >= SAVE_COMPRESSION_JOB_SIZE) {
                compression.add(body.written().subspan(added));
                added = body.written().size();
            }
        }
        written.entity_count = body.entity_count();
        const BodyBytes raw = std::move(body).finish(*resource_list, next_id);
        written.raw_size = raw.size();
        auto compressed = compression.finish(raw);
        if (!compressed) return quillon::unexpected(std::move(compressed).error());
        written.compressed = std::move(*compressed);
        written.recorded.hashes = hashes.get();
        return written;
    }

    // A delta first learns which entities changed, then writes those.
    const std::vector<std::uint64_t> hashes = entities.hash_all();
    written.recorded.hashes = entities.by_id(hashes);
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
            entities.for_each_record(i, pass, [](std::uint32_t, std::uint32_t, ByteView) {});
        }
    }
    written.entity_count = body.entity_count();
    const BodyBytes raw = std::move(body).finish(*resource_list, next_id);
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
