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

ChangeHasher::ChangeHasher(std::uint64_t save_id) : hasher_(0, 0) { hasher_.write_u64_le(save_id); }

void ChangeHasher::add_record(std::string_view name, std::uint32_t version, ByteView payload) {
    hasher_.write(std::span(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()));
    hasher_.write_u8(0xFF);
    hasher_.write_u32_le(version);
    hasher_.write_u64_le(payload.size());
    hasher_.write(payload);
}

std::uint64_t ChangeHasher::finish() const { return hasher_.finish(); }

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
        if (!world.contains(entity)) quillon::panic("encode_save: entity {} to be given a save id does not exist", entity);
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
    std::stable_sort(saved.begin(), saved.end(), [](const SavedEntity& a, const SavedEntity& b) { return a.id < b.id; });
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
    EntityRefScope scope;
    WriteTable table;
    table.reserve(saved.size());
    for (const SavedEntity& entry : saved) table.insert_or_assign(entry.entity, entry.id);
    install_write_table(std::move(table));

    // Each entity's records go into the body as soon as they are produced; the buffers
    // are reused from entity to entity. Encoders get a const world, so the kept records
    // viewed in `Unknown` stay where they are.
    SaveBodyWriter body;
    std::vector<SavedRecord> records;
    std::vector<Bytes> payloads;
    for (const SavedEntity& entry : saved) {
        records.clear();
        payloads.clear();
        for (std::uint32_t index = 0; index < registry.components.size(); ++index) {
            const ComponentCodec& codec = registry.components[index];
            auto payload = codec.encode(world, entry.entity);
            if (!payload) {
                return quillon::unexpected(
                    SaveError(SaveError::Encode{codec.name, fmt::format("entity {}: {}", entry.id, payload.error())}));
            }
            if (!payload->has_value()) continue;
            payloads.push_back(std::move(**payload));
            records.push_back(SavedRecord{index, codec.version, payloads.back()});
        }
        if (const Unknown* unknown = world.get<Unknown>(entry.entity)) {
            append_unknown(unknown->records, names, records);
        }
        ChangeHasher hasher(entry.id);
        for (const SavedRecord& record : records) hasher.add_record(names.name(record.name), record.version, record.data);
        const std::uint64_t hash = hasher.finish();
        written.recorded.hashes.insert_or_assign(entry.id, hash);
        if (base != nullptr) {
            const auto before = base->hashes.find(entry.id);
            if (before != base->hashes.end() && before->second == hash) continue;
        }
        body.add_entity(entry.id, records);
    }

    std::vector<std::uint64_t> removed;
    if (base != nullptr) {
        for (const auto& [id, hash] : base->hashes) {
            if (!written.recorded.hashes.contains(id)) removed.push_back(id);
        }
        std::sort(removed.begin(), removed.end());
    }

    records.clear();
    payloads.clear();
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
    written.raw = body.finish(removed, records, world.resource<SaveIds>().next);
    written.entity_count = body.entity_count();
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

quillon::Expected<Bytes, SaveError> encode_delta_save(World& world, const SaveRegistry& registry,
                                                      const SaveInfo& info, std::optional<TrackedSave>& tracked) {
    if (!tracked) return quillon::unexpected(SaveError(SaveError::NoTrackedSave{}));
    const TrackedSave base = *tracked;
    return encode_world(world, registry, info, tracked, &base);
}

}  // namespace quillon_save
