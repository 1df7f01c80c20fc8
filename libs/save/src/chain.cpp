#include "quillon_save/chain.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace quillon_save {

namespace {

// Orders entities by save id; of several with one id only the one that came last stays.
void keep_last_per_id(std::vector<ChainEntity>& entities) {
    const auto by_id = [](const ChainEntity& a, const ChainEntity& b) { return a.id < b.id; };
    // The writer stores entities by ascending id, so sorting is usually not needed.
    if (!std::is_sorted(entities.begin(), entities.end(), by_id)) std::stable_sort(entities.begin(), entities.end(), by_id);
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

// The entities gathered so far with a delta applied: both lists are ordered by id; the
// delta's entities replace or join, `removed` ids (sorted) go unless the delta holds them.
std::vector<ChainEntity> apply_delta(std::vector<ChainEntity> gathered, std::vector<ChainEntity> delta,
                                     const std::vector<std::uint64_t>& removed) {
    std::vector<ChainEntity> merged;
    merged.reserve(gathered.size() + delta.size());
    const auto is_removed = [&](std::uint64_t id) { return std::binary_search(removed.begin(), removed.end(), id); };
    std::size_t g = 0;
    std::size_t d = 0;
    while (g < gathered.size() || d < delta.size()) {
        if (d == delta.size() || (g < gathered.size() && gathered[g].id < delta[d].id)) {
            if (!is_removed(gathered[g].id)) merged.push_back(std::move(gathered[g]));
            ++g;
        } else {
            if (g < gathered.size() && gathered[g].id == delta[d].id) ++g;
            merged.push_back(std::move(delta[d++]));
        }
    }
    return merged;
}

}  // namespace

quillon::Expected<SaveChain, SaveError> read_save_chain(std::span<const ByteView> chain, std::uint32_t registry_schema,
                                                        std::uint64_t max_body_size) {
    SaveChain result;
    for (const ByteView file : chain) {
        auto decoded = decode_save_header(file);
        if (!decoded) return quillon::unexpected(std::move(decoded).error());
        const SaveHeader& header = decoded->header;
        auto unpacked = unpack_save_body(header, decoded->body, max_body_size);
        if (!unpacked) return quillon::unexpected(std::move(unpacked).error());
        auto body = decode_save_body(unpacked->bytes());
        if (!body) return quillon::unexpected(std::move(body).error());
        if (header.schema > registry_schema) {
            return quillon::unexpected(SaveError(SaveError::SchemaTooNew{header.schema, registry_schema}));
        }
        const bool delta = header.kind == SaveKind::Delta;
        if (delta && result.files == 0) {
            return quillon::unexpected(SaveError(SaveError::BrokenChain{"the chain starts with a delta"}));
        }
        if (delta && header.base != result.last_header.id) {
            return quillon::unexpected(SaveError(SaveError::BrokenChain{
                fmt::format("a delta builds on save {}, but the save before it is {}",
                            header.base ? fmt::format("{}", *header.base) : std::string("none"),
                            result.last_header.id)}));
        }

        // This file's name indices in the chain's name table.
        std::vector<std::uint32_t> chain_index(header.names.size());
        for (std::size_t i = 0; i < header.names.size(); ++i) {
            const auto found = result.name_index_.find(header.names[i]);
            if (found != result.name_index_.end()) {
                chain_index[i] = found->second;
                continue;
            }
            const std::string& stored = result.names_.emplace_back(header.names[i]);
            chain_index[i] = static_cast<std::uint32_t>(result.names_.size() - 1);
            result.name_index_.emplace(stored, chain_index[i]);
        }
        const auto resolve = [&](const std::vector<SavedRecord>& records,
                                 std::vector<ChainRecord>& out) -> quillon::Expected<void, SaveError> {
            out.reserve(records.size());
            for (const SavedRecord& record : records) {
                if (record.name >= chain_index.size()) {
                    return quillon::unexpected(
                        SaveError::corrupt(fmt::format("name index {} out of range", record.name)));
                }
                const std::uint32_t index = chain_index[record.name];
                out.push_back(ChainRecord{result.names_[index], index, record.version, record.data});
            }
            return {};
        };

        std::vector<ChainEntity> entities;
        entities.reserve(body->entities.size());
        for (const EntityRecord& entity : body->entities) {
            ChainEntity& entry = entities.emplace_back();
            entry.id = entity.id;
            auto resolved = resolve(entity.components, entry.records);
            if (!resolved) return quillon::unexpected(std::move(resolved).error());
        }
        std::vector<ChainRecord> resources;
        auto resolved = resolve(body->resources, resources);
        if (!resolved) return quillon::unexpected(std::move(resolved).error());
        keep_last_per_id(entities);

        if (delta) {
            std::vector<std::uint64_t> removed = body->removed;
            std::sort(removed.begin(), removed.end());
            result.entities = apply_delta(std::move(result.entities), std::move(entities), removed);
        } else {
            result.entities = std::move(entities);
        }
        result.resources = std::move(resources);
        result.next_id = body->next_id;
        result.last_header = header;
        if (!delta) result.bodies_.clear();  // nothing of the earlier files is viewed any more
        result.bodies_.push_back(std::move(*unpacked));
        ++result.files;
    }
    if (result.files == 0) return quillon::unexpected(SaveError(SaveError::BrokenChain{"no files"}));
    return result;
}

}  // namespace quillon_save
