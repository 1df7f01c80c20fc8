#include "quillon_save/loader.hpp"

#include "chain.hpp"
#include "column_load.hpp"
#include "quillon_save/entity_refs.hpp"
#include "quillon_save/ids.hpp"
#include "quillon_save/migration.hpp"

#include "quillon_ecs/bulk_load.hpp"
#include "quillon_ecs/hierarchy.hpp"
#include "quillon_ecs/query.hpp"

#include <algorithm>
#include <limits>

namespace quillon_save {

using codecs::ComponentCodec;
using codecs::DecodeResult;
using codecs::ResourceCodec;
using codecs::SaveRegistry;
using quillon_ecs::BulkLoader;
using quillon_ecs::Entity;
using quillon_ecs::World;

namespace {

using detail::NO_COMPONENT_CODEC;
constexpr std::string_view NO_RESOURCE_CODEC = "no resource with this name is registered";

// Looks codecs up by the index of a record's name in the file's name table, scanning the
// registry once per name.
template <typename Codec>
class CodecsByName {
public:
    CodecsByName(const std::vector<Codec>& codecs, const SaveChain& chain)
        : codecs_(codecs), chain_(chain), found_(chain.name_count()) {}

    const Codec* find(const ChainRecord& record) {
        std::optional<const Codec*>& slot = found_[record.name_index];
        if (!slot) {
            const std::string_view name = chain_.name_of(record);
            const auto match =
                std::find_if(codecs_.begin(), codecs_.end(), [&](const Codec& codec) { return codec.name == name; });
            slot = match == codecs_.end() ? nullptr : &*match;
        }
        return *slot;
    }

private:
    const std::vector<Codec>& codecs_;
    const SaveChain& chain_;
    std::vector<std::optional<const Codec*>> found_;
};

// Upgrades the record to the codec's version and hands it to `decode`; true when the
// record needed a migration. A failure gives the reason to keep it.
template <typename Codec, typename Decode>
quillon::Expected<bool, std::string> apply_record(const Codec& codec, const ChainRecord& record, Decode&& decode) {
    if (record.version == codec.version) {
        DecodeResult decoded = decode(record.data);
        if (!decoded) return quillon::unexpected(std::move(decoded).error());
        return false;
    }
    auto upgraded = migrate_record(codec.version, codec.migrations, record.version, record.data);
    if (!upgraded) return quillon::unexpected(std::move(upgraded).error());
    DecodeResult decoded = decode(ByteView(*upgraded));
    if (!decoded) return quillon::unexpected(std::move(decoded).error());
    return true;
}

UnknownRecord kept_record(const SaveChain& chain, const ChainRecord& record, std::string reason) {
    return UnknownRecord{std::string(chain.name_of(record)), record.version,
                         Bytes(record.data.begin(), record.data.end()), std::move(reason)};
}

// Despawns every entity that came from a save (a `SaveId` or an `Unknown`), with its
// children, in query order. A saved child goes with its parent when that one was saved
// too, and is then skipped; without saved children the framework despawns them all at
// once, in bulk where it can. The framework's despawn is safe against parent cycles.
void despawn_saved_entities(World& world) {
    using Saved = quillon_ecs::Or<quillon_ecs::With<SaveId>, quillon_ecs::With<Unknown>>;
    quillon_ecs::QueryState<Entity, Saved> query;
    if (!world.find_component_id<quillon_ecs::ChildOf>() ||
        quillon_ecs::QueryState<Entity, quillon_ecs::With<quillon_ecs::ChildOf>, Saved>().count(world) == 0) {
        query.despawn_matching(world);
        return;
    }
    std::vector<Entity> saved;
    saved.reserve(query.count(world));
    query.for_each(world, [&](Entity entity) { saved.push_back(entity); });
    for (const Entity entity : saved) {
        if (world.contains(entity)) world.despawn(entity);
    }
}

// The entities of the save, reserved at once so that references between them resolve, in
// the order the saved ones had (the smallest entity to the first in the save's entity
// order), so that whatever runs in entity order (the physics step) goes on as it would have
// without the save. Without an order the save's entities were in save id order. A fresh
// world hands out entities in descending order, which one reversal mends.
std::vector<Entity> reserve_in_saved_order(World& world, const SaveChain& chain) {
    std::vector<Entity> entities = BulkLoader(world).reserve_entities(chain.entities.size());
    if (std::is_sorted(entities.rbegin(), entities.rend())) {
        std::reverse(entities.begin(), entities.end());
    } else {
        std::sort(entities.begin(), entities.end());
    }
    if (chain.order.empty()) return entities;
    std::vector<Entity> by_id(entities.size());
    std::size_t rank = 0;
    for (const EntityOrderRun& run : chain.order) {
        for (std::uint64_t k = 0; k < run.count; ++k) by_id[run.first + k] = entities[rank++];
    }
    return by_id;
}

/// Save id to loaded entity, for the entity references the records hold.
ReadTable read_table_of(const SaveChain& chain, const std::vector<Entity>& entities) {
    ReadTable table;
    table.reserve(chain.entities.size());
    for (std::size_t i = 0; i < chain.entities.size(); ++i) table.insert_or_assign(chain.entities[i].id, entities[i]);
    return table;
}

// One load into a world. While every record decodes to a value and inserting the values
// runs nothing, each entity is spawned with all of them at once (the first such entities
// column by column); before anything runs that could see the world (a codec's own decoder,
// a hook or an observer), every entity not yet spawned is.
struct Load {
    World& world;
    const SaveRegistry& registry;
    const SaveChain& chain;
    const LoadContext& context;
    LoadReport& report;
    /// The loaded entity of each saved one, in the chain's entity order.
    std::vector<Entity> entities;
    /// The entities spawned so far: a prefix of `entities`.
    std::size_t spawned = 0;
    /// Still spawning each entity with all its values in one move.
    bool one_move = true;
};

void spawn_the_rest(Load& load) {
    for (; load.spawned < load.entities.size(); ++load.spawned) {
        load.world.spawn_reserved(load.entities[load.spawned], SaveId{load.chain.entities[load.spawned].id});
    }
    load.one_move = false;
}

// Decodes the records of saved entity `i` into `batch` (a codec with a decoder of its own
// inserts into the world directly), keeps those no codec reads, and spawns the entity with
// the batch or inserts the batch into it.
void load_entity(Load& load, std::size_t i, CodecsByName<ComponentCodec>& components, std::vector<UnknownRecord>& kept,
                 quillon_ecs::ComponentBatch& batch) {
    World& world = load.world;
    const ChainEntity& saved = load.chain.entities[i];
    const Entity entity = load.entities[i];
    kept.clear();
    for (const ChainRecord& record : saved.records) {
        const ComponentCodec* codec = components.find(record);
        if (codec == nullptr) {
            kept.push_back(kept_record(load.chain, record, std::string(NO_COMPONENT_CODEC)));
        } else {
            auto applied = apply_record(*codec, record, [&](ByteView payload) {
                if (codec->stage) return codec->stage(world, payload, load.context, batch);
                // A decoder of its own may look at the world, and at what the records
                // before it gave.
                if (load.one_move) spawn_the_rest(load);
                world.insert_batch(entity, batch);
                return codec->decode(world, entity, payload, load.context);
            });
            if (applied) {
                load.report.migrated += *applied ? 1 : 0;
                continue;
            }
            kept.push_back(kept_record(load.chain, record, std::move(applied).error()));
        }
        load.report.unknown_components.push_back(UnknownNote{saved.id, kept.back().name, kept.back().reason});
    }
    if (!kept.empty()) batch.push(world, Unknown{std::move(kept)});
    if (load.one_move) {
        batch.push(world, SaveId{saved.id});
        BulkLoader bulk(world);
        if (bulk.inserts_plainly(batch)) {
            bulk.spawn_reserved_batch(entity, batch);
            ++load.spawned;
            return;
        }
        // The save id goes first, with the others.
        batch.pop_back();
        spawn_the_rest(load);
    }
    world.insert_batch(entity, batch);
}

/// The entities the column loader did not take, one by one.
void load_entities(Load& load) {
    CodecsByName<ComponentCodec> components(load.registry.components, load.chain);
    std::vector<UnknownRecord> kept;
    // The decoded values of an entity, inserted together: the entity moves once.
    quillon_ecs::ComponentBatch batch;
    for (std::size_t i = load.spawned; i < load.chain.entities.size(); ++i)
        load_entity(load, i, components, kept, batch);
}

/// The resources; those no codec reads are kept in `UnknownResources`.
void load_resources(Load& load) {
    CodecsByName<ResourceCodec> resources(load.registry.resources, load.chain);
    UnknownResources kept;
    for (const ChainRecord& record : load.chain.resources) {
        const ResourceCodec* codec = resources.find(record);
        if (codec == nullptr) {
            kept.records.push_back(kept_record(load.chain, record, std::string(NO_RESOURCE_CODEC)));
        } else {
            auto applied = apply_record(
                *codec, record, [&](ByteView payload) { return codec->decode(load.world, payload, load.context); });
            if (applied) {
                load.report.migrated += *applied ? 1 : 0;
                continue;
            }
            kept.records.push_back(kept_record(load.chain, record, std::move(applied).error()));
        }
        const UnknownRecord& note = kept.records.back();
        load.report.unknown_resources.push_back(UnknownNote{std::nullopt, note.name, note.reason});
    }
    load.world.insert_resource(std::move(kept));
}

// The stored counter of a file this system wrote is above every id in it; a file that says
// otherwise must not make new ids repeat loaded ones.
SaveIds next_save_ids(const SaveChain& chain) {
    std::uint64_t next_id = chain.next_id;
    if (const auto largest = chain.largest_id(); largest && *largest >= next_id) {
        next_id = *largest == std::numeric_limits<std::uint64_t>::max() ? *largest : *largest + 1;
    }
    return SaveIds{next_id};
}

}  // namespace

quillon::Expected<LoadReport, SaveError> decode_save(World& world, const SaveRegistry& registry,
                                                     std::span<const ByteView> files, const LoadContext& context) {
    auto read = read_save_chain(files, registry.schema, context.max_body_size);
    if (!read) return quillon::unexpected(std::move(read).error());
    const SaveChain& chain = *read;

    LoadReport report;
    report.files = chain.files;
    report.entities = chain.entities.size();
    report.schema = chain.last_header.schema;
    diff_mods(chain.last_header.mods, context.mods, report);

    despawn_saved_entities(world);
    Load load{.world = world,
              .registry = registry,
              .chain = chain,
              .context = context,
              .report = report,
              .entities = reserve_in_saved_order(world, chain)};
    {
        EntityRefScope scope;
        install_read_table(read_table_of(chain, load.entities));
        load.spawned = detail::load_entity_columns(world, registry, chain, context, load.entities, report);
        load_entities(load);
        load_resources(load);
    }
    world.insert_resource(next_save_ids(chain));
    return report;
}

quillon::Expected<LoadReport, SaveError> decode_save(World& world, const SaveRegistry& registry, ByteView file,
                                                     const LoadContext& context) {
    const ByteView files[] = {file};
    return decode_save(world, registry, files, context);
}

}  // namespace quillon_save
