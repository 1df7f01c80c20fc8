#include "quillon_save/chain.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace quillon_save {

namespace {

quillon::Expected<ChainRecord, SaveError> resolve_record(const SavedRecord& record,
                                                         const std::vector<std::string>& names) {
    if (record.name >= names.size()) {
        return quillon::unexpected(SaveError::corrupt(fmt::format("name index {} out of range", record.name)));
    }
    return ChainRecord{names[record.name], record.name, record.version, record.data};
}

quillon::Expected<void, SaveError> resolve_records(const std::vector<SavedRecord>& records,
                                                   const std::vector<std::string>& names,
                                                   std::vector<ChainRecord>& out) {
    out.reserve(records.size());
    for (const SavedRecord& record : records) {
        auto resolved = resolve_record(record, names);
        if (!resolved) return quillon::unexpected(std::move(resolved).error());
        out.push_back(*resolved);
    }
    return {};
}

// Orders entities by save id; of several with one id only the one that came last stays.
void keep_last_per_id(std::vector<ChainEntity>& entities) {
    std::stable_sort(entities.begin(), entities.end(),
                     [](const ChainEntity& a, const ChainEntity& b) { return a.id < b.id; });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entities.size(); ++i) {
        if (kept > 0 && entities[kept - 1].id == entities[i].id) {
            entities[kept - 1] = std::move(entities[i]);
        } else {
            if (kept != i) entities[kept] = std::move(entities[i]);
            ++kept;
        }
    }
    entities.resize(kept);
}

}  // namespace

quillon::Expected<SaveChain, SaveError> read_save_chain(std::span<const ByteView> chain, std::uint32_t registry_schema,
                                                        std::uint64_t max_body_size) {
    SaveChain result;
    for (const ByteView file : chain) {
        auto decoded = decode_save_header(file);
        if (!decoded) return quillon::unexpected(std::move(decoded).error());
        SaveHeader& header = decoded->header;
        auto unpacked = unpack_save_body(header, decoded->body, max_body_size);
        if (!unpacked) return quillon::unexpected(std::move(unpacked).error());
        auto body = decode_save_body(unpacked->bytes());
        if (!body) return quillon::unexpected(std::move(body).error());
        if (header.schema > registry_schema) {
            return quillon::unexpected(SaveError(SaveError::SchemaTooNew{header.schema, registry_schema}));
        }
        if (header.kind == SaveKind::Delta) {
            if (result.files == 0) {
                return quillon::unexpected(SaveError(SaveError::BrokenChain{"the chain starts with a delta"}));
            }
            return quillon::unexpected(SaveError(SaveError::Unsupported{"applying delta saves"}));
        }

        // A full save replaces everything gathered so far.
        result.bodies_.clear();
        result.names_.clear();
        result.entities.clear();
        result.resources.clear();
        result.last_header = header;
        result.names_.push_back(std::move(header.names));
        const std::vector<std::string>& names = result.names_.back();
        result.bodies_.push_back(std::move(*unpacked));

        result.entities.reserve(body->entities.size());
        for (const EntityRecord& entity : body->entities) {
            ChainEntity& entry = result.entities.emplace_back();
            entry.id = entity.id;
            auto resolved = resolve_records(entity.components, names, entry.records);
            if (!resolved) return quillon::unexpected(std::move(resolved).error());
        }
        auto resources = resolve_records(body->resources, names, result.resources);
        if (!resources) return quillon::unexpected(std::move(resources).error());
        keep_last_per_id(result.entities);
        result.next_id = body->next_id;
        ++result.files;
    }
    if (result.files == 0) return quillon::unexpected(SaveError(SaveError::BrokenChain{"no files"}));
    return result;
}

}  // namespace quillon_save
