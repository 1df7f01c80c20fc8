#include "quillon_save/loader.hpp"

#include "column_load.hpp"
#include "quillon_save/chain.hpp"
#include "quillon_save/entity_refs.hpp"
#include "quillon_save/ids.hpp"
#include "quillon_save/migration.hpp"

#include "quillon_ecs/hierarchy.hpp"
#include "quillon_ecs/query.hpp"

#include <algorithm>
#include <limits>

namespace quillon_save {

using codecs::ComponentCodec;
using codecs::DecodeResult;
using codecs::ResourceCodec;
using codecs::SaveRegistry;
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

}  // namespace

quillon::Expected<LoadReport, SaveError> decode_save(World& world, const SaveRegistry& registry,
                                                     std::span<const ByteView> files, const LoadContext& context) {
    auto read = read_save_chain(files, registry.schema, context.max_body_size);
    if (!read) return quillon::unexpected(std::move(read).error());
    const SaveChain& chain = *read;
    const SaveHeader& last = chain.last_header;

    LoadReport report;
    report.files = chain.files;
    report.entities = chain.entities.size();
    report.schema = last.schema;
    diff_mods(last.mods, context.mods, report);

    despawn_saved_entities(world);

    // The entities are reserved at once, so that references between them resolve. While
    // every record decodes to a value and inserting the values runs nothing, each entity
    // is spawned with all of them at once (the first such entities column by column);
    // before anything runs that could see the world (a codec's own decoder, a hook or an
    // observer), every entity not yet spawned is.
    // The loaded entities keep the order the saved ones had (the smallest entity to the
    // first in the save's entity order), so that whatever runs in entity order (the physics
    // step) goes on as it would have without the save. Without an order the save's entities
    // were in save id order. A fresh world hands out entities in descending order, which
    // one reversal mends.
    std::vector<Entity> entities = world.reserve_entities(chain.entities.size());
    if (std::is_sorted(entities.rbegin(), entities.rend())) {
        std::reverse(entities.begin(), entities.end());
    } else {
        std::sort(entities.begin(), entities.end());
    }
    if (!chain.order.empty()) {
        std::vector<Entity> by_id(entities.size());
        std::size_t rank = 0;
        for (const EntityOrderRun& run : chain.order) {
            for (std::uint64_t k = 0; k < run.count; ++k) by_id[run.first + k] = entities[rank++];
        }
        entities = std::move(by_id);
    }
    ReadTable reserved;
    reserved.reserve(chain.entities.size());
    for (std::size_t i = 0; i < chain.entities.size(); ++i) {
        reserved.insert_or_assign(chain.entities[i].id, entities[i]);
    }
    std::size_t spawned = 0;
    bool one_move = true;
    const auto spawn_the_rest = [&] {
        for (; spawned < entities.size(); ++spawned) {
            world.spawn_reserved(entities[spawned], SaveId{chain.entities[spawned].id});
        }
        one_move = false;
    };

    {
        EntityRefScope scope;
        install_read_table(std::move(reserved));

        spawned = detail::load_entity_columns(world, registry, chain, context, entities, report);
        CodecsByName<ComponentCodec> components(registry.components, chain);
        std::vector<UnknownRecord> kept;
        // The decoded values of an entity, inserted together: the entity moves once.
        quillon_ecs::ComponentBatch batch;
        for (std::size_t i = spawned; i < chain.entities.size(); ++i) {
            const ChainEntity& saved = chain.entities[i];
            const Entity entity = entities[i];
            kept.clear();
            for (const ChainRecord& record : saved.records) {
                const ComponentCodec* codec = components.find(record);
                if (codec == nullptr) {
                    kept.push_back(kept_record(chain, record, std::string(NO_COMPONENT_CODEC)));
                } else {
                    auto applied = apply_record(*codec, record, [&](ByteView payload) {
                        if (codec->stage) return codec->stage(world, payload, context, batch);
                        // A decoder of its own may look at the world, and at what the
                        // records before it gave.
                        if (one_move) spawn_the_rest();
                        world.insert_batch(entity, batch);
                        return codec->decode(world, entity, payload, context);
                    });
                    if (applied) {
                        report.migrated += *applied ? 1 : 0;
                        continue;
                    }
                    kept.push_back(kept_record(chain, record, std::move(applied).error()));
                }
                report.unknown_components.push_back(UnknownNote{saved.id, kept.back().name, kept.back().reason});
            }
            if (!kept.empty()) batch.push(world, Unknown{std::move(kept)});
            if (one_move) {
                batch.push(world, SaveId{saved.id});
                if (world.inserts_plainly(batch)) {
                    world.spawn_reserved_batch(entity, batch);
                    ++spawned;
                    continue;
                }
                // The save id goes first, with the others.
                batch.pop_back();
                spawn_the_rest();
            }
            world.insert_batch(entity, batch);
        }

        CodecsByName<ResourceCodec> resources(registry.resources, chain);
        UnknownResources kept_resources;
        for (const ChainRecord& record : chain.resources) {
            const ResourceCodec* codec = resources.find(record);
            if (codec == nullptr) {
                kept_resources.records.push_back(kept_record(chain, record, std::string(NO_RESOURCE_CODEC)));
            } else {
                auto applied = apply_record(*codec, record,
                                            [&](ByteView payload) { return codec->decode(world, payload, context); });
                if (applied) {
                    report.migrated += *applied ? 1 : 0;
                    continue;
                }
                kept_resources.records.push_back(kept_record(chain, record, std::move(applied).error()));
            }
            const UnknownRecord& note = kept_resources.records.back();
            report.unknown_resources.push_back(UnknownNote{std::nullopt, note.name, note.reason});
        }
        world.insert_resource(std::move(kept_resources));
    }

    // The stored counter of a file this system wrote is above every id in it; a file
    // that says otherwise must not make new ids repeat loaded ones.
    std::uint64_t next_id = chain.next_id;
    if (const auto largest = chain.largest_id(); largest && *largest >= next_id) {
        next_id = *largest == std::numeric_limits<std::uint64_t>::max() ? *largest : *largest + 1;
    }
    world.insert_resource(SaveIds{next_id});
    return report;
}

quillon::Expected<LoadReport, SaveError> decode_save(World& world, const SaveRegistry& registry, ByteView file,
                                                     const LoadContext& context) {
    const ByteView files[] = {file};
    return decode_save(world, registry, files, context);
}

}  // namespace quillon_save
