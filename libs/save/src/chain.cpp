#include "chain.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <new>
#include <optional>

namespace quillon_save {

namespace {

// Orders entities by save id; of several with one id only the one that came last stays.
// True when that left them as they were.
bool keep_last_per_id(std::vector<ChainEntity>& entities) {
    // The writer stores entities by ascending id, each once: then there is nothing to do.
    const auto out_of_order = [](const ChainEntity& a, const ChainEntity& b) { return a.id >= b.id; };
    if (std::adjacent_find(entities.begin(), entities.end(), out_of_order) == entities.end()) return true;
    const auto by_id = [](const ChainEntity& a, const ChainEntity& b) { return a.id < b.id; };
    const bool sorted = std::is_sorted(entities.begin(), entities.end(), by_id);
    if (!sorted) std::stable_sort(entities.begin(), entities.end(), by_id);
    const std::size_t count = entities.size();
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
    return sorted && kept == count;
}

// True when the `count` records from `first` hold the names and versions of the `count`
// right before them, in the same order.
bool repeat_the_ones_before(const ChainRecord* first, std::size_t count) {
    const ChainRecord* before = first - count;
    for (std::size_t r = 0; r < count; ++r) {
        if (first[r].name_index != before[r].name_index || first[r].version != before[r].version) return false;
    }
    return true;
}

// The entities at which a run starts (see `SaveChain::run_end`), in order.
std::vector<std::size_t> find_run_starts(const std::vector<ChainEntity>& entities) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < entities.size(); ++i) {
        const std::span<const ChainRecord> records = entities[i].records;
        const std::span<const ChainRecord> before = i == 0 ? records : entities[i - 1].records;
        if (i == 0 || records.size() != before.size() || records.data() != before.data() + before.size() ||
            !repeat_the_ones_before(records.data(), records.size())) {
            starts.push_back(i);
        }
    }
    return starts;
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

// The body record of one file, read without a vector per entity: every record in one
// array, entities first (in file order), then the resources. The reads are those of
// `decode_save_body`, so a body it refuses is refused here with the same text.
// Records carry their name's index in the chain's name table; the first index outside
// the file's own table is kept in `bad_name`, to be reported once the body has been read.
// Each entity views its records in the array as soon as it is read.
struct FlatBody {
    explicit FlatBody(const std::vector<std::uint32_t>& chain_index) : chain_index(chain_index) {}

    std::uint32_t chain_name(std::uint32_t file_index) {
        if (file_index < chain_index.size()) [[likely]]
            return chain_index[file_index];
        return note_bad_name(file_index);
    }
    std::uint32_t note_bad_name(std::uint32_t file_index) {
        if (!bad_name) bad_name = file_index;
        return 0;
    }

    const std::vector<std::uint32_t>& chain_index;
    std::optional<std::uint32_t> bad_name;
    std::vector<std::uint64_t> removed;
    std::vector<ChainEntity> entities;
    detail::RecordArray records;
    // The entities at which a run starts, found as the entities are read, while their
    // records are at hand (the loader would otherwise go through all of them once more).
    std::vector<std::size_t> run_starts;
    std::size_t resources_at = 0;
    std::uint64_t next_id = 0;
    std::vector<EntityOrderRun> order;

    // Uninitialised room for `count` more records; the array grows when it is short, and
    // the entities' views move with it.
    ChainRecord* record_room(std::size_t count) {
        if (records.capacity() - records.size() < count) [[unlikely]]
            grow_records(count);
        return records.spare();
    }
    void grow_records(std::size_t count) {
        detail::RecordArray grown;
        grown.reserve(std::max(records.size() + count, 2 * records.capacity()));
        grown.append({records.data(), records.size()});
        for (ChainEntity& entity : entities) {
            entity.records = {grown.data() + (entity.records.data() - records.data()), entity.records.size()};
        }
        records = std::move(grown);
    }
    void push_record(const ChainRecord& record) {
        ::new (record_room(1)) ChainRecord(record);
        records.commit(1);
    }

    // The name and version of each of the first `SHAPE_SIZE` records of the entity being
    // read, a word each, and those of the entity before it (in turn). An entity's words
    // are compared with those before as its records are read: reading back the records
    // just stored would wait for the stores. They cover every record of a short entity
    // (fewer than 128), which then needs no check of where its words end.
    static constexpr std::size_t SHAPE_SIZE = 128;
    std::array<std::array<std::uint64_t, SHAPE_SIZE>, 2> shapes{};

    static std::uint64_t shape_word(std::uint32_t name_index, std::uint32_t version) {
        return std::uint64_t{name_index} << 32 | version;
    }
    // The words of the entity being read and of the one before it.
    std::uint64_t* shape() { return shapes[entities.size() % 2].data(); }
    std::uint64_t* shape_before() { return shapes[(entities.size() + 1) % 2].data(); }
    // Takes the shape of the entity being read from its `count` records, the last read;
    // zero when it is that of the entity before (as far as its words go).
    std::uint64_t take_shape(std::size_t count) {
        const ChainRecord* first = records.data() + (records.size() - count);
        std::uint64_t* words = shape();
        const std::uint64_t* before = shape_before();
        std::uint64_t differ = 0;
        for (std::size_t r = 0; r < std::min(count, SHAPE_SIZE); ++r) {
            words[r] = shape_word(first[r].name_index, first[r].version);
            differ |= words[r] ^ before[r];
        }
        return differ;
    }

    // Adds an entity whose records are the last `count` read, `differ` being zero when its
    // shape words are those of the entity before; records are read one entity after the
    // other, so each entity's follow those of the one before.
    void add_entity(std::uint64_t id, std::size_t count, std::uint64_t differ) {
        add_entity(id, records.data() + (records.size() - count), count, differ);
    }
    void add_entity(std::uint64_t id, const ChainRecord* first, std::size_t count, std::uint64_t differ) {
        const bool repeats = !entities.empty() && entities.back().records.size() == count &&
                             (count <= SHAPE_SIZE ? differ == 0 : repeat_the_ones_before(first, count));
        if (!repeats) run_starts.push_back(entities.size());
        entities.push_back(ChainEntity{id, {first, count}});
    }
};

bool read_record(PayloadReader& reader, FlatBody& body) {
    ChainRecord record;
    const std::uint32_t name = reader.read_u32();
    record.version = reader.read_u32();
    record.data = reader.read_bytes_view();
    if (!reader.ok()) return false;
    record.name_index = body.chain_name(name);
    body.push_record(record);
    return true;
}

// The most bytes a short record takes: its name index, version and payload length of one
// byte each, and a payload of at most 127 bytes.
constexpr std::size_t MAX_SHORT_RECORD = 3 + 127;

// Reads a varint of at most nine bytes (63 bits) from `q` and moves `q` past it; false,
// `q` left anywhere, when it is longer. `CHECKED`: the bytes may end (at `end`) within it.
template <bool CHECKED>
bool read_short_varint(const std::uint8_t*& q, const std::uint8_t* end, std::uint64_t& value) {
    value = 0;
    for (int shift = 0; shift < 63; shift += 7) {
        if (CHECKED && q == end) return false;
        const std::uint8_t byte = *q++;
        value |= std::uint64_t{byte & 0x7Fu} << shift;
        if ((byte & 0x80) == 0) return true;
    }
    return false;
}

// Reads `count` (below 128) short records from `q` into the room at `out` and moves `q`
// past them; false, `q` left anywhere, at the first other record. Their shape words go to
// `shape`, and `differ` is zero when they are those of `shape_before` (see
// FlatBody::shapes). `CHECKED`: the bytes may end (at `end`) within them.
static_assert(FlatBody::SHAPE_SIZE >= 127, "every record of a short entity has a shape word");
template <bool CHECKED>
bool read_short_records(const std::uint8_t*& q, const std::uint8_t* end, std::size_t count, FlatBody& body,
                        ChainRecord* out, std::uint64_t* shape, const std::uint64_t* shape_before,
                        std::uint64_t& differ) {
    const std::uint32_t* const chain_index = body.chain_index.data();
    const std::size_t name_count = body.chain_index.size();
    differ = 0;
    for (std::size_t r = 0; r < count; ++r) {
        if (CHECKED && end - q < 3) return false;
        const std::uint8_t name = q[0];
        const std::uint8_t version = q[1];
        const std::uint8_t length = q[2];
        if (((name | version | length) & 0x80) != 0) return false;
        if (CHECKED && length > end - q - 3) return false;
        const std::uint32_t name_index = name < name_count ? chain_index[name] : body.note_bad_name(name);
        shape[r] = FlatBody::shape_word(name_index, version);
        differ |= shape[r] ^ shape_before[r];
        ::new (out + r) ChainRecord{name_index, version, ByteView(q + 3, length)};
        q += 3 + length;
    }
    return true;
}

// Entity records as nearly all are, read straight from the bytes, at most `count` of
// them: a save id of at most nine varint bytes, fewer than 128 records, and per record a
// name index, version and payload length of one varint byte each (below 0x80). Stops
// before the first other record, having read nothing of it, which goes through the
// reader with its checks and texts; returns the number read. What it reads is what the
// reader reads: a one-byte varint is its byte, and nine bytes hold 63 bits. Only the
// first `ready` bytes of the reader's input are looked at; an entity that cannot reach
// past them is read without checking where they end.
std::uint64_t read_short_entities(PayloadReader& reader, FlatBody& body, std::uint64_t count, std::size_t ready) {
    const std::uint8_t* const start = reader.rest().data();
    const std::uint8_t* const end = start + (ready - reader.position());
    const std::uint8_t* p = start;
    // The shape words of the entity being read and of the one before; they change places
    // from one entity to the next.
    std::uint64_t* shape = body.shape();
    std::uint64_t* shape_before = body.shape_before();
    std::uint64_t read = 0;
    for (; read < count; ++read, std::swap(shape, shape_before)) {
        const std::uint8_t* q = p;
        std::uint64_t id = 0;
        const bool id_read = end - q > 9 ? read_short_varint<false>(q, end, id) : read_short_varint<true>(q, end, id);
        if (!id_read || q == end || (*q & 0x80) != 0) break;
        const std::size_t record_count = *q++;
        // The records go straight into the array's room; they count once all are read.
        ChainRecord* const out = body.record_room(record_count);
        std::uint64_t differ = 0;
        const bool far_from_end = static_cast<std::size_t>(end - q) >= record_count * MAX_SHORT_RECORD;
        const bool records_read =
            far_from_end ? read_short_records<false>(q, end, record_count, body, out, shape, shape_before, differ)
                         : read_short_records<true>(q, end, record_count, body, out, shape, shape_before, differ);
        if (!records_read) break;
        body.records.commit(record_count);
        body.add_entity(id, out, record_count, differ);
        p = q;
    }
    reader.read_raw(static_cast<std::size_t>(p - start));
    return read;
}

// Reads a list of records as Serde<std::vector<SavedRecord>> does; false on failure.
bool read_records(PayloadReader& reader, FlatBody& body, std::size_t& count) {
    const std::uint64_t length = reader.read_len();
    if (!reader.ok()) return false;
    const std::size_t before = body.records.size();
    read_elements(reader, length, [&] { read_record(reader, body); });
    count = body.records.size() - before;
    return reader.ok();
}

// Reads the body as `source` decompresses it: runs of short entity records as soon as
// their bytes are there, other reads once they succeed on the bytes that are there (what
// a read gives on a prefix of the body it gives on the whole) or once the body is whole.
// A decompression that stops short gives a failure that `finish` replaces with its own.
quillon::Expected<FlatBody, SaveError> read_flat_body(const BodyUnpacking& source,
                                                      const std::vector<std::uint32_t>& chain_index,
                                                      std::uint32_t version) {
    const ByteView raw = source.bytes();
    std::size_t ready = source.ready();
    const auto wait_for_more = [&] {
        const std::optional<std::size_t> more = source.wait_beyond(ready);
        if (more) ready = *more;
        return more.has_value();
    };
    const auto stopped = [] { return quillon::unexpected(SaveError::corrupt("body: decompression stopped")); };
    // A reader of the bytes that are there, at `reader`'s position.
    const auto reader_of_ready = [&](const PayloadReader& reader) {
        PayloadReader probe(raw.first(ready));
        probe.read_raw(reader.position());
        return probe;
    };

    PayloadReader reader(raw);
    FlatBody body(chain_index);
    const auto failed = [&] { return quillon::unexpected(SaveError::corrupt("body: " + reader.error()->text())); };
    for (;;) {
        if (ready == raw.size()) break;
        PayloadReader probe = reader_of_ready(reader);
        std::vector<std::uint64_t> removed;
        read_value(probe, removed);
        probe.read_len();
        if (probe.ok()) break;
        if (!wait_for_more()) return stopped();
    }
    read_value(reader, body.removed);
    if (!reader.ok()) return failed();
    const std::uint64_t entity_count = reader.read_len();
    if (!reader.ok()) return failed();
    // Room for entities and records of 8 bytes of input each (an entity takes at least 2,
    // a record a name, a version and a few bytes of payload), so that the arrays rarely
    // move while they fill; bounded by the input (the records' 3 times its size, of which
    // only what they fill is touched, the entities' at most as much).
    const std::uint64_t entity_room = std::min<std::uint64_t>(entity_count, reader.remaining() / 8);
    body.entities.reserve(entity_room);
    body.records.reserve(reader.remaining() / 8);
    // As read_elements reads them: runs of short records straight from the bytes (each
    // takes input, so none is held to the budget of empty elements), the others one by one.
    const std::size_t remaining_at_start = reader.remaining();
    std::uint64_t i = 0;
    while (i < entity_count) {
        i += read_short_entities(reader, body, entity_count - i, ready);
        if (i == entity_count) break;
        const std::size_t records_before = body.records.size();
        const auto read_entity = [&](PayloadReader& from) {
            const std::uint64_t id = from.read_u64();
            std::size_t count = 0;
            if (from.ok() && read_records(from, body, count)) {
                body.add_entity(id, count, body.take_shape(count));
            }
        };
        if (ready < raw.size()) {
            PayloadReader probe = reader_of_ready(reader);
            read_entity(probe);
            if (!probe.ok()) {
                body.records.truncate(records_before);
                if (!wait_for_more()) return stopped();
                continue;
            }
            reader.read_raw(probe.position() - reader.position());
        } else {
            read_entity(reader);
        }
        if (!reader.check_element(i, entity_count, remaining_at_start)) break;
        ++i;
    }
    if (!reader.ok()) return failed();
    while (ready < raw.size()) {
        if (!wait_for_more()) return stopped();
    }
    body.resources_at = body.records.size();
    std::size_t resource_count = 0;
    if (!read_records(reader, body, resource_count)) return failed();
    body.next_id = reader.read_u64();
    if (version >= 2) read_value(reader, body.order);
    if (!reader.ok()) return failed();
    if (reader.remaining() != 0) {
        return quillon::unexpected(SaveError::corrupt("body: " + *trailing_bytes_error(reader.remaining())));
    }
    return body;
}

// True when `order` is empty or names each of `count` entities once.
bool covers_each_once(std::span<const EntityOrderRun> order, std::size_t count) {
    if (order.empty()) return true;
    std::vector<bool> named(count, false);
    std::size_t total = 0;
    for (const EntityOrderRun& run : order) {
        if (run.count == 0 || run.first > count || run.count > count - run.first) return false;
        total += static_cast<std::size_t>(run.count);
        if (total > count) return false;
        for (std::uint64_t k = run.first; k < run.first + run.count; ++k) {
            if (named[k]) return false;
            named[k] = true;
        }
    }
    return total == count;
}

}  // namespace

std::size_t SaveChain::run_end(std::size_t i) const {
    const auto next_start = std::upper_bound(run_starts_.begin(), run_starts_.end(), i);
    return next_start == run_starts_.end() ? entities.size() : *next_start;
}

quillon::Expected<SaveChain, SaveError> read_save_chain(std::span<const ByteView> chain, std::uint32_t registry_schema,
                                                        std::uint64_t max_body_size) {
    SaveChain result;
    for (const ByteView file : chain) {
        auto decoded = decode_save_header(file);
        if (!decoded) return quillon::unexpected(std::move(decoded).error());
        const SaveHeader& header = decoded->header;
        auto unpacking = BodyUnpacking::start(header, decoded->body, max_body_size);
        if (!unpacking) return quillon::unexpected(std::move(unpacking).error());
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
        auto body = read_flat_body(*unpacking, chain_index, decoded->version);
        // A decompression fault is reported before anything the reader found.
        auto unpacked = std::move(*unpacking).finish();
        if (!unpacked) return quillon::unexpected(std::move(unpacked).error());
        if (!body) return quillon::unexpected(std::move(body).error());
        if (body->entities.size() != header.entity_count) {
            return quillon::unexpected(
                SaveError::corrupt(fmt::format("body: the header counts {} entity records, the body holds {}",
                                               header.entity_count, body->entities.size())));
        }
        if (header.schema > registry_schema) {
            return quillon::unexpected(SaveError(SaveError::SchemaTooNew{header.schema, registry_schema}));
        }
        const bool delta = header.kind == SaveKind::Delta;
        if (delta && result.files == 0) {
            return quillon::unexpected(SaveError(SaveError::BrokenChain{"the chain starts with a delta"}));
        }
        if (delta && header.base != result.last_header.id) {
            return quillon::unexpected(SaveError(SaveError::BrokenChain{fmt::format(
                "a delta builds on save {}, but the save before it is {}",
                header.base ? fmt::format("{}", *header.base) : std::string("none"), result.last_header.id)}));
        }

        // Entities' records first, then the resources': the first bad index is reported.
        if (body->bad_name) {
            return quillon::unexpected(SaveError::corrupt(fmt::format("name index {} out of range", *body->bad_name)));
        }

        const ChainRecord* const records = body->records.data();
        std::vector<ChainRecord> resources(records + body->resources_at, records + body->records.size());
        body->records.truncate(body->resources_at);
        std::vector<ChainEntity> entities = std::move(body->entities);
        const bool as_read = keep_last_per_id(entities);

        if (delta) {
            std::vector<std::uint64_t> removed = std::move(body->removed);
            std::sort(removed.begin(), removed.end());
            result.entities = apply_delta(std::move(result.entities), std::move(entities), removed);
            result.run_starts_ = find_run_starts(result.entities);
        } else {
            result.entities = std::move(entities);
            result.run_starts_ = as_read ? std::move(body->run_starts) : find_run_starts(result.entities);
        }
        if (!covers_each_once(body->order, result.entities.size())) {
            return quillon::unexpected(SaveError::corrupt("the entity order does not name each entity once"));
        }
        result.order = std::move(body->order);
        result.resources = std::move(resources);
        result.next_id = body->next_id;
        result.last_header = header;
        if (!delta) {  // nothing of the earlier files is viewed any more
            result.bodies_.clear();
            result.records_.clear();
        }
        result.bodies_.push_back(std::move(*unpacked));
        result.records_.push_back(std::move(body->records));
        ++result.files;
    }
    if (result.files == 0) return quillon::unexpected(SaveError(SaveError::BrokenChain{"no files"}));
    return result;
}

}  // namespace quillon_save
