#include "quillon_save/writer.hpp"

#include "quillon_save/container.hpp"
#include "quillon_save/entity_refs.hpp"
#include "quillon_save/ids.hpp"

#include "quillon_base/panic.hpp"
#include "quillon_ecs/query.hpp"

#include <fmt/format.h>

#include <algorithm>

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
};

// Every entity with a `SaveId`, by save id; equal ids keep the world's query order.
std::vector<SavedEntity> saved_entities(World& world) {
    std::vector<SavedEntity> saved;
    quillon_ecs::QueryState<Entity, const SaveId> query;
    saved.reserve(query.count(world));
    query.for_each(world, [&](Entity entity, const SaveId& id) { saved.push_back(SavedEntity{entity, id.value}); });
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

// The body of a save of `world`, with the change hash of every saved entity. With a
// `base`, only entities whose hash differs from it (or that it lacks) are written, and the
// ids it holds that are gone are listed as removed.
struct WrittenBody {
    Bytes raw;
    std::uint64_t entity_count = 0;
    TrackedSave recorded;
};

quillon::Expected<WrittenBody, SaveError> write_body(World& world, const SaveRegistry& registry, NameTable& names,
                                                     const TrackedSave* base) {
    assign_save_ids(world, registry);
    const std::vector<SavedEntity> saved = saved_entities(world);

    WrittenBody written;
    written.recorded.hashes.reserve(saved.size());
    // Encoders may turn entity references into save ids while the table is installed;
    // both tables are cleared when the scope ends, also on a failure.
    // The table reads the ids from the world: every entity with a `SaveId` is saved.
    EntityRefScope scope;
    install_write_table(WriteTable::of_world(world));
    std::vector<Entity> entities;
    entities.reserve(saved.size());
    for (const SavedEntity& entry : saved) entities.push_back(entry.entity);

    // Each codec encodes every saved entity in one call. The first failure in entity
    // order (then codec order) is the one reported, as if the entities were encoded one
    // by one. Encoders get a const world, so the kept records viewed in `Unknown` stay
    // where they are.
    const std::size_t codec_count = registry.components.size();
    std::vector<codecs::EncodedPayloads> columns(codec_count);
    std::optional<std::pair<std::size_t, std::size_t>> first_failure;  // (entity position, codec)
    for (std::size_t k = 0; k < codec_count; ++k) {
        const std::size_t limit = first_failure ? first_failure->first + 1 : entities.size();
        codecs::encode_each(registry.components[k], world, std::span(entities).first(limit), columns[k]);
        if (columns[k].failure && (!first_failure || columns[k].failure->first < first_failure->first)) {
            first_failure.emplace(columns[k].failure->first, k);
        }
    }
    if (first_failure) {
        const ComponentCodec& codec = registry.components[first_failure->second];
        const std::string& message = columns[first_failure->second].failure->second;
        return quillon::unexpected(SaveError(
            SaveError::Encode{codec.name, fmt::format("entity {}: {}", saved[first_failure->first].id, message)}));
    }

    // An entity's records: the codecs' payloads in codec order, then the kept ones.
    std::vector<SavedRecord> records;
    std::vector<std::size_t> starts(codec_count, 0);
    const auto gather_into = [&](std::size_t i, std::vector<SavedRecord>& out) {
        out.clear();
        for (std::uint32_t k = 0; k < codec_count; ++k) {
            const std::size_t end = columns[k].ends[i];
            if (end == codecs::EncodedPayloads::NO_RECORD) continue;
            const ByteView payload = ByteView(columns[k].bytes.bytes()).subspan(starts[k], end - starts[k]);
            starts[k] = end;
            out.push_back(SavedRecord{k, registry.components[k].version, payload});
        }
        if (const Unknown* unknown = world.get<Unknown>(saved[i].entity)) {
            append_unknown(unknown->records, names, out);
        }
    };
    const auto gather = [&](std::size_t i) { gather_into(i, records); };

    // Every entity's change hash, recorded for the next delta.
    ChangeHasher hasher(0);
    const auto feed = [&](ChangeHasher& into, std::size_t i, const std::vector<SavedRecord>& fed) {
        into.reset(saved[i].id);
        for (const SavedRecord& record : fed) into.add_record(names.name(record.name), record.version, record.data);
    };
    const auto hash_entity = [&](std::size_t i) {
        feed(hasher, i, records);
        const std::uint64_t hash = hasher.finish();
        written.recorded.hashes.insert_or_assign(saved[i].id, hash);
        return hash;
    };
    // The body goes into one buffer sized for it: the payloads and a few varints each.
    std::size_t payload_bytes = 0;
    for (const codecs::EncodedPayloads& column : columns) payload_bytes += column.bytes.size();
    const std::size_t per_entity = (2 + 3 * codec_count) * max_varint_bytes(64);

    std::optional<SaveBodyWriter> body;
    if (base == nullptr) {
        // A full save holds every entity: hashing and writing go in one pass, two entities
        // at a time so that their hashes are computed side by side.
        body.emplace(std::span<const std::uint64_t>(), saved.size(), payload_bytes + saved.size() * per_entity + 1024);
        std::vector<SavedRecord> next_records;
        ChangeHasher next_hasher(0);
        std::size_t i = 0;
        for (; i + 1 < saved.size(); i += 2) {
            gather_into(i, records);
            feed(hasher, i, records);
            gather_into(i + 1, next_records);
            feed(next_hasher, i + 1, next_records);
            const auto [hash, next_hash] = ChangeHasher::finish_pair(hasher, next_hasher);
            written.recorded.hashes.insert_or_assign(saved[i].id, hash);
            written.recorded.hashes.insert_or_assign(saved[i + 1].id, next_hash);
            body->add_entity(saved[i].id, records);
            body->add_entity(saved[i + 1].id, next_records);
        }
        if (i < saved.size()) {
            gather(i);
            hash_entity(i);
            body->add_entity(saved[i].id, records);
        }
    } else {
        // A delta first learns which entities changed, then writes those.
        std::vector<std::uint8_t> changed(saved.size(), 0);
        std::size_t written_count = 0;
        for (std::size_t i = 0; i < saved.size(); ++i) {
            gather(i);
            const std::uint64_t hash = hash_entity(i);
            const std::uint64_t* before = base->hashes.find(saved[i].id);
            changed[i] = before == nullptr || *before != hash ? 1 : 0;
            written_count += changed[i];
        }
        std::vector<std::uint64_t> removed;
        for (const auto& [id, hash] : base->hashes) {
            if (!written.recorded.hashes.contains(id)) removed.push_back(id);
        }
        body.emplace(removed, written_count, payload_bytes + written_count * per_entity + 1024);
        std::fill(starts.begin(), starts.end(), 0);
        for (std::size_t i = 0; i < saved.size(); ++i) {
            gather(i);
            if (changed[i] != 0) body->add_entity(saved[i].id, records);
        }
    }

    records.clear();
    std::vector<Bytes> payloads;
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
    written.entity_count = body->entity_count();
    written.raw = std::move(*body).finish(records, world.resource<SaveIds>().next);
    return written;
}

quillon::Expected<Bytes, SaveError> encode_world(World& world, const SaveRegistry& registry, const SaveInfo& info,
                                                 std::optional<TrackedSave>& tracked, const TrackedSave* base) {
    NameTable names(registry);
    auto written = write_body(world, registry, names, base);
    if (!written) return quillon::unexpected(std::move(written).error());

    SaveHeader header;
    header.kind = base != nullptr ? SaveKind::Delta : SaveKind::Full;
    header.schema = registry.schema;
    if (base != nullptr) header.base = base->id;
    header.mods = info.mods;
    header.names = names.take();
    header.label = info.label;
    auto packed = pack_save(std::move(header), written->raw, written->entity_count);
    if (!packed) return quillon::unexpected(std::move(packed).error());

    written->recorded.id = packed->id;
    tracked = std::move(written->recorded);
    return std::move(packed->file);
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
