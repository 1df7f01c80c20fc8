#include "column_load.hpp"

#include "quillon_save/ids.hpp"
#include "quillon_save/migration.hpp"

#include "quillon_base/panic.hpp"
#include "quillon_ecs/bulk_load.hpp"
#include "quillon_ecs/component_column.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillon_save::detail {

using codecs::ComponentCodec;
using codecs::SaveRegistry;
using quillon_ecs::BulkLoader;
using quillon_ecs::ComponentColumn;
using quillon_ecs::Entity;
using quillon_ecs::World;

namespace {

constexpr std::uint32_t NO_CODEC = UINT32_MAX;

// What became of one record.
enum class Outcome : std::uint8_t {
    Applied,
    // Applied after its migration.
    Upgraded,
    // Kept before its codec was asked: no codec has its name, or its migration failed.
    KeptUnasked,
    // Kept because its codec could not decode it.
    KeptByCodec,
};

bool applied(Outcome outcome) { return outcome == Outcome::Applied || outcome == Outcome::Upgraded; }

// The entities are taken a chunk at a time, so that their records, payloads and values
// stay in the cache from reading to spawning.
constexpr std::size_t CHUNK = 1024;

class ColumnLoad {
public:
    ColumnLoad(World& world, const SaveRegistry& registry, const SaveChain& chain, const LoadContext& context)
        : world_(world),
          bulk_(world),
          codecs_(registry.components),
          chain_(chain),
          context_(context),
          codec_of_name_(chain.name_count(), NO_CODEC),
          columns_(codecs_.size()),
          payloads_(codecs_.size()),
          lists_(codecs_.size()),
          used_by_(codecs_.size(), SIZE_MAX),
          registered_(codecs_.size(), false) {}

    std::size_t run(std::span<const Entity> reserved, LoadReport& report) {
        if (!bulk_.inserts_plainly(save_ids_) || !bulk_.inserts_plainly(unknowns_)) return 0;
        prepare_columns();
        std::size_t loaded = 0;
        while (loaded < chain_.entities.size()) {
            const std::size_t end = take_chunk(loaded);
            if (end == loaded) break;
            if (!spawn_in_place(loaded, end, reserved)) {
                decode_chunk(loaded, end);
                register_types(loaded, end);
                spawn_chunk(loaded, end, reserved, report);
            }
            if (end - loaded < CHUNK) return end;  // stopped before an entity that needs the other path
            loaded = end;
        }
        return loaded;
    }

private:
    // A column for every codec that decodes in columns into a type of its own whose insert
    // runs nothing; the codec of each of the chain's names, first in registration order.
    void prepare_columns() {
        for (std::size_t k = 0; k < codecs_.size(); ++k) {
            const codecs::ColumnDecoder& decoder = codecs_[k].columns;
            if (decoder.make_column == nullptr || !decoder.decode) continue;
            ComponentColumn column = decoder.make_column();
            if (column.type() == save_ids_.type() || column.type() == unknowns_.type()) continue;
            if (bulk_.inserts_plainly(column)) columns_[k].emplace(std::move(column));
        }
        // Two codecs of one type would put two values of it into one entity.
        for (std::size_t k = 0; k < columns_.size(); ++k) {
            for (std::size_t j = k + 1; j < columns_.size() && columns_[k]; ++j) {
                if (columns_[j] && columns_[j]->type() == columns_[k]->type()) {
                    columns_[j].reset();
                    columns_[k].reset();
                }
            }
        }
        for (std::size_t k = 0; k < codecs_.size(); ++k) {
            in_columns_.push_back(columns_[k].has_value());
            versions_.push_back(codecs_[k].version);
        }
        for (std::uint32_t name = 0; name < codec_of_name_.size(); ++name) {
            for (std::uint32_t k = 0; k < codecs_.size(); ++k) {
                if (codecs_[k].name == chain_.name_at(name)) {
                    codec_of_name_[name] = k;
                    break;
                }
            }
        }
    }

    std::uint32_t codec_of(const ChainRecord& record) const { return codec_of_name_[record.name_index]; }

    // True when every record of entity `i` has no codec or one that decodes in columns,
    // and no two have the same codec.
    bool fits(std::size_t i) {
        for (const ChainRecord& record : chain_.entities[i].records) {
            const std::uint32_t k = codec_of(record);
            if (k == NO_CODEC) continue;
            if (!in_columns_[k] || used_by_[k] == i) return false;
            used_by_[k] = i;
        }
        return true;
    }

    // Takes the records of the next chunk of entities from `first`, ending early before
    // an entity that needs the entity-by-entity path: each record's payload, upgraded when
    // its version is older, goes to its codec's list; records without a codec or whose
    // migration fails are kept. Returns the end of the chunk.
    std::size_t take_chunk(std::size_t first) {
        for (std::vector<ByteView>& payloads : payloads_) payloads.clear();
        std::fill(lists_.begin(), lists_.end(), codecs::PayloadList());
        outcomes_.clear();
        reasons_.clear();
        upgraded_count_ = 0;
        const std::size_t limit = std::min(chain_.entities.size(), first + CHUNK);
        std::size_t end = first;
        uniform_ = true;
        for (; end < limit; ++end) {
            if (end >= run_end_) {
                find_run(end);
            } else if (uniform_ && end > first) {
                // The entities to the end of the run repeat the one before them, as most do,
                // and fit as that one did.
                end = std::min(run_end_, limit) - 1;
                continue;
            }
            if (!fits(end)) break;
            uniform_ = uniform_ && like_the_one_before(first, end);
        }
        if (end == first) return end;
        if (uniform_) {
            // The payloads of each codec are those of one record position, a fixed stride
            // apart in the array of records: nothing needs to be gathered.
            const std::span<const ChainRecord> records = chain_.entities[first].records;
            const std::size_t stride = records.size() * sizeof(ChainRecord);
            for (const ChainRecord& record : records) lists_[codec_of(record)] = {&record.data, stride, end - first};
            outcomes_.assign((end - first) * records.size(), Outcome::Applied);
            return end;
        }
        for (std::size_t i = first; i < end; ++i) {
            for (const ChainRecord& record : chain_.entities[i].records) take(record);
        }
        for (std::size_t k = 0; k < codecs_.size(); ++k) lists_[k] = std::span<const ByteView>(payloads_[k]);
        return end;
    }

    // True while the chunk's entities hold records of the same names as the first, each of
    // a codec at its current version, held one after the other.
    bool like_the_one_before(std::size_t first, std::size_t i) const {
        const std::span<const ChainRecord> records = chain_.entities[i].records;
        if (i == first) {
            for (const ChainRecord& record : records) {
                const std::uint32_t k = codec_of(record);
                if (k == NO_CODEC || record.version != versions_[k]) return false;
            }
            return true;
        }
        const std::span<const ChainRecord> before = chain_.entities[i - 1].records;
        if (records.data() != before.data() + before.size() ||
            !same_names(chain_.entities[i], chain_.entities[i - 1])) {
            return false;
        }
        for (const ChainRecord& record : records) {
            if (record.version != versions_[codec_of(record)]) return false;
        }
        return true;
    }

    // The run of entities from `first` on (see `SaveChain::run_end`).
    void find_run(std::size_t first) {
        run_start_ = first;
        run_end_ = chain_.run_end(first);
    }

    void take(const ChainRecord& record) {
        const std::uint32_t k = codec_of(record);
        if (k == NO_CODEC) return keep(Outcome::KeptUnasked, std::string(NO_COMPONENT_CODEC));
        if (record.version == versions_[k]) [[likely]] {
            outcomes_.push_back(Outcome::Applied);
            payloads_[k].push_back(record.data);
            return;
        }
        const ComponentCodec& codec = codecs_[k];
        auto upgraded = migrate_record(codec.version, codec.migrations, record.version, record.data);
        if (!upgraded) return keep(Outcome::KeptUnasked, std::move(upgraded).error());
        outcomes_.push_back(Outcome::Upgraded);
        ++upgraded_count_;
        // Moving the vectors of bytes keeps their buffers, which the payload views point at.
        upgraded_.push_back(std::move(*upgraded));
        payloads_[k].push_back(upgraded_.back());
    }

    void keep(Outcome outcome, std::string reason) {
        reasons_.emplace(outcomes_.size(), std::move(reason));
        outcomes_.push_back(outcome);
    }

    // A chunk of alike entities whose records all decode at their codecs' versions is read
    // straight into the world's storage: each codec's payloads into the rows the entities
    // get, beside their save ids. False, with nothing spawned, when that route does not
    // apply or a payload fails; the chunk then goes through the columns, which keep the
    // records that fail. Its types must be registered already, so that a chunk that falls
    // back registers them in the order the columns do.
    bool spawn_in_place(std::size_t first, std::size_t end, std::span<const Entity> reserved) {
        if (!uniform_ || !reasons_.empty() || upgraded_count_ != 0 || !save_id_registered_) return false;
        const std::span<const ChainRecord> records = chain_.entities[first].records;
        types_.clear();
        in_place_.clear();
        for (const ChainRecord& record : records) {
            const std::uint32_t k = codec_of(record);
            if (codecs_[k].columns.decode_in_place == nullptr || !registered_[k]) return false;
            types_.push_back(&*columns_[k]);
            in_place_.push_back(k);
        }
        types_.push_back(&save_ids_);
        const auto fill = [&](std::size_t type, void* values, std::size_t count) {
            if (type == in_place_.size()) {
                auto* ids = static_cast<SaveId*>(values);
                for (std::size_t i = 0; i < count; ++i) ::new (ids + i) SaveId{chain_.entities[first + i].id};
                return true;
            }
            const std::uint32_t k = in_place_[type];
            return codecs_[k].columns.decode_in_place(lists_[k], values);
        };
        const std::span<const ComponentColumn* const> types(types_.data(), types_.size());
        // The rest of the run joins the same archetype, which makes room for all of it at
        // once (a first load into an empty world would otherwise grow it chunk by chunk).
        const std::size_t rows_expected = run_start_ <= first && end <= run_end_ ? run_end_ - first : end - first;
        return bulk_.spawn_reserved_in_place(reserved.subspan(first, end - first), types, fill, rows_expected);
    }

    // One call per codec; a payload that fails makes its record kept.
    void decode_chunk(std::size_t first, std::size_t end) {
        for (std::size_t k = 0; k < codecs_.size(); ++k) {
            if (lists_[k].empty()) continue;
            failures_.clear();
            codecs_[k].columns.decode(lists_[k], context_, *columns_[k], failures_);
            if (!failures_.empty()) mark_failures(first, end, static_cast<std::uint32_t>(k));
        }
        upgraded_.clear();
    }

    // Finds the records of the codec's failed payloads (counted among the records that
    // reached it) and keeps them with the codec's message.
    void mark_failures(std::size_t first, std::size_t end, std::uint32_t codec) {
        std::size_t position = 0;  // among the codec's payloads
        std::size_t record_index = 0;
        auto failure = failures_.begin();
        for (std::size_t i = first; i < end && failure != failures_.end(); ++i) {
            for (const ChainRecord& record : chain_.entities[i].records) {
                if (codec_of(record) == codec && applied(outcomes_[record_index])) {
                    if (failure != failures_.end() && failure->index == position) {
                        outcomes_[record_index] = Outcome::KeptByCodec;
                        reasons_.emplace(record_index, std::move(failure->message));
                        ++failure;
                    }
                    ++position;
                }
                ++record_index;
            }
        }
    }

    // Registers the component types in the order the entity-by-entity path registers them:
    // by entity, each record's type as its codec is asked, then `Unknown` for an entity
    // that kept a record, then `SaveId`.
    void register_types(std::size_t first, std::size_t end) {
        // Nothing to do when every type this chunk uses is registered already.
        bool pending = !save_id_registered_ || (!reasons_.empty() && !unknown_registered_);
        for (std::size_t k = 0; k < codecs_.size() && !pending; ++k) pending = !lists_[k].empty() && !registered_[k];
        if (!pending) return;
        std::size_t record_index = 0;
        for (std::size_t i = first; i < end; ++i) {
            bool kept = false;
            for (const ChainRecord& record : chain_.entities[i].records) {
                const Outcome outcome = outcomes_[record_index++];
                kept = kept || !applied(outcome);
                const std::uint32_t k = codec_of(record);
                if (outcome == Outcome::KeptUnasked || registered_[k]) continue;
                columns_[k]->component_id(world_);
                registered_[k] = true;
            }
            if (kept && !unknown_registered_) {
                unknowns_.component_id(world_);
                unknown_registered_ = true;
            }
            if (!save_id_registered_) {
                save_ids_.component_id(world_);
                save_id_registered_ = true;
            }
        }
    }

    // The kept records of each entity into `Unknown` values and the report, then the
    // entities, a run of entities with the same values' types at a time.
    void spawn_chunk(std::size_t first, std::size_t end, std::span<const Entity> reserved, LoadReport& report) {
        save_ids_.reserve(end - first);
        for (std::size_t i = first; i < end; ++i) save_ids_.emplace_back<SaveId>().value = chain_.entities[i].id;

        // A chunk without kept or upgraded records needs no look at each record's outcome,
        // and when its entities are alike it is one run.
        const bool plain = reasons_.empty() && upgraded_count_ == 0;
        if (plain && uniform_) {
            types_.clear();
            for (const ChainRecord& record : chain_.entities[first].records) {
                types_.push_back(&*columns_[codec_of(record)]);
            }
            types_.push_back(&save_ids_);
            spawn_run(reserved.subspan(first, end - first), types_);
            return;
        }
        std::size_t run_start = first;
        bool previous_kept = true;
        std::size_t record_index = 0;
        for (std::size_t i = first; i < end; ++i) {
            const ChainEntity& saved = chain_.entities[i];
            bool kept = false;
            if (!plain) {
                const Outcome* outcomes = outcomes_.data() + record_index;
                for (std::size_t r = 0; r < saved.records.size(); ++r) {
                    kept = kept || !applied(outcomes[r]);
                    report.migrated += outcomes[r] == Outcome::Upgraded ? 1 : 0;
                }
            }
            // Most entities hold what the one before holds: they join its run.
            if (!kept && !previous_kept && same_names(saved, chain_.entities[i - 1])) {
                record_index += saved.records.size();
                continue;
            }
            types_.clear();
            std::vector<UnknownRecord> kept_records;
            for (const ChainRecord& record : saved.records) {
                const Outcome outcome = outcomes_[record_index];
                if (applied(outcome)) {
                    types_.push_back(&*columns_[codec_of(record)]);
                } else {
                    std::string& reason = reasons_.at(record_index);
                    const std::string name(chain_.name_of(record));
                    report.unknown_components.push_back(UnknownNote{saved.id, name, reason});
                    kept_records.push_back(UnknownRecord{
                        name, record.version, Bytes(record.data.begin(), record.data.end()), std::move(reason)});
                }
                ++record_index;
            }
            if (kept) {
                unknowns_.emplace_back<Unknown>().records = std::move(kept_records);
                types_.push_back(&unknowns_);
            }
            types_.push_back(&save_ids_);
            if (i > first && types_ != run_types_) {
                spawn_run(reserved.subspan(run_start, i - run_start), run_types_);
                run_start = i;
            }
            std::swap(types_, run_types_);
            previous_kept = kept;
        }
        spawn_run(reserved.subspan(run_start, end - run_start), run_types_);
    }

    // True when both entities hold records of the same names in the same order.
    static bool same_names(const ChainEntity& a, const ChainEntity& b) {
        if (a.records.size() != b.records.size()) return false;
        for (std::size_t r = 0; r < a.records.size(); ++r) {
            if (a.records[r].name_index != b.records[r].name_index) return false;
        }
        return true;
    }

    void spawn_run(std::span<const Entity> entities, const std::vector<ComponentColumn*>& types) {
        if (!bulk_.spawn_reserved_columns(entities, types)) {
            quillon::panic("a load could not spawn {} entities in columns", entities.size());
        }
    }

    World& world_;
    BulkLoader bulk_;
    const std::vector<ComponentCodec>& codecs_;
    const SaveChain& chain_;
    const LoadContext& context_;
    std::vector<std::uint32_t> codec_of_name_;
    // By codec: its column when it decodes in columns, and the payloads of the chunk.
    std::vector<std::optional<ComponentColumn>> columns_;
    std::vector<std::vector<ByteView>> payloads_;
    // By codec: the payloads its decoder is given, gathered or in place; whether the
    // chunk's entities are alike.
    std::vector<codecs::PayloadList> lists_;
    bool uniform_ = false;
    // The run of alike entities (each repeating the one before) last found.
    std::size_t run_start_ = 0;
    std::size_t run_end_ = 0;
    std::vector<Bytes> upgraded_;
    std::vector<codecs::ColumnFailure> failures_;
    ComponentColumn save_ids_ = ComponentColumn::of<SaveId>();
    ComponentColumn unknowns_ = ComponentColumn::of<Unknown>();
    // By record of the chunk, in order: its outcome, and why it was kept.
    std::vector<Outcome> outcomes_;
    std::map<std::size_t, std::string> reasons_;
    // By codec: whether it decodes in columns, its version.
    std::vector<bool> in_columns_;
    std::vector<std::uint32_t> versions_;
    std::size_t upgraded_count_ = 0;
    // By codec: the entity that last had a record of it (to find one codec twice).
    std::vector<std::size_t> used_by_;
    // Which types are registered already.
    std::vector<bool> registered_;
    bool unknown_registered_ = false;
    bool save_id_registered_ = false;
    // The values' types of an entity and of the run it may join.
    std::vector<ComponentColumn*> types_;
    // The codec of each record position of a chunk spawned in place.
    std::vector<std::uint32_t> in_place_;
    std::vector<ComponentColumn*> run_types_;
};

}  // namespace

std::size_t load_entity_columns(World& world, const SaveRegistry& registry, const SaveChain& chain,
                                const LoadContext& context, std::span<const Entity> reserved, LoadReport& report) {
    return ColumnLoad(world, registry, chain, context).run(reserved, report);
}

}  // namespace quillon_save::detail
