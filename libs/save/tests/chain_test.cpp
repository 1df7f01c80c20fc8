#include "chain.hpp"

#include "large_body.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace quillon_save {
namespace {

const Bytes PAYLOAD_A = {1, 2, 3};
const Bytes PAYLOAD_B = {4};

Bytes file_of(const SaveBody& body, std::vector<std::string> names, std::uint32_t schema = 1,
              SaveKind kind = SaveKind::Full) {
    SaveHeader header;
    header.kind = kind;
    header.schema = schema;
    header.names = std::move(names);
    return pack_save(header, body).value().file;
}

quillon::Expected<SaveChain, SaveError> read_one(const Bytes& file, std::uint32_t schema = 1) {
    const ByteView files[] = {file};
    return read_save_chain(files, schema);
}

std::string text(ByteView bytes) { return std::string(bytes.begin(), bytes.end()); }

Bytes delta_of(const SaveBody& body, std::vector<std::string> names, std::optional<std::uint64_t> base) {
    SaveHeader header;
    header.kind = SaveKind::Delta;
    header.base = base;
    header.names = std::move(names);
    return pack_save(header, body).value().file;
}

std::uint64_t id_of(const Bytes& file) { return decode_save_header(file).value().header.id; }

TEST(SaveChain, GathersEntitiesByIdAndResolvesNames) {
    SaveBody body;
    body.entities = {EntityRecord{7, {SavedRecord{1, 1, PAYLOAD_A}}},
                     EntityRecord{3, {SavedRecord{0, 2, PAYLOAD_B}, SavedRecord{1, 1, PAYLOAD_A}}},
                     EntityRecord{7, {SavedRecord{0, 1, PAYLOAD_B}}}};
    body.resources = {SavedRecord{2, 1, PAYLOAD_A}};
    body.next_id = 8;
    auto chain = read_one(file_of(body, {"x:a", "x:b", "x:res"}));
    ASSERT_TRUE(chain) << chain.error().display();
    EXPECT_EQ(chain->files, 1u);
    ASSERT_EQ(chain->entities.size(), 2u);
    EXPECT_EQ(chain->entities[0].id, 3u);
    ASSERT_EQ(chain->entities[0].records.size(), 2u);
    EXPECT_EQ(chain->name_of(chain->entities[0].records[0]), "x:a");
    EXPECT_EQ(chain->entities[0].records[0].version, 2u);
    // The id 7 appears twice: the later record list stays.
    EXPECT_EQ(chain->entities[1].id, 7u);
    ASSERT_EQ(chain->entities[1].records.size(), 1u);
    EXPECT_EQ(chain->name_of(chain->entities[1].records[0]), "x:a");
    ASSERT_EQ(chain->resources.size(), 1u);
    EXPECT_EQ(chain->name_of(chain->resources[0]), "x:res");
    EXPECT_EQ(text(chain->resources[0].data), text(PAYLOAD_A));
    EXPECT_EQ(chain->largest_id(), 7u);
    EXPECT_EQ(chain->last_header.names.size(), 3u);
}

TEST(SaveChain, RefusesWhatCannotBeApplied) {
    SaveBody bad_index;
    bad_index.entities = {EntityRecord{1, {SavedRecord{5, 1, PAYLOAD_A}}}};
    EXPECT_EQ(read_one(file_of(bad_index, {"x:a"})).error(), SaveError::corrupt("name index 5 out of range"));

    SaveBody bad_resource;
    bad_resource.resources = {SavedRecord{1, 1, PAYLOAD_A}};
    EXPECT_EQ(read_one(file_of(bad_resource, {"x:a"})).error(), SaveError::corrupt("name index 1 out of range"));

    const SaveBody empty;
    EXPECT_EQ(read_one(file_of(empty, {}, 5), 4).error(), SaveError(SaveError::SchemaTooNew{5, 4}));
    EXPECT_TRUE(read_one(file_of(empty, {}, 5), 6));

    EXPECT_EQ(read_one(file_of(empty, {}, 1, SaveKind::Delta)).error(),
              SaveError(SaveError::BrokenChain{"the chain starts with a delta"}));
    EXPECT_EQ(read_save_chain({}, 1).error(), SaveError(SaveError::BrokenChain{"no files"}));
}

// The entities and resources of a chain as text, a line per entity with every record's
// name, version and payload, then the resources and the counter.
std::vector<std::string> content(const SaveChain& chain) {
    std::vector<std::string> lines;
    const auto line_of = [&](std::string text, std::span<const ChainRecord> records) {
        for (const ChainRecord& record : records) {
            text += fmt::format(" {}/{}:{}", chain.name_of(record), record.version, fmt::join(record.data, ","));
        }
        return text;
    };
    for (const ChainEntity& entity : chain.entities)
        lines.push_back(line_of(fmt::format("{}", entity.id), entity.records));
    lines.push_back(line_of(fmt::format("next {}", chain.next_id), chain.resources));
    return lines;
}

// The same body stored uncompressed: read whole, without a worker.
Bytes uncompressed_file_of(const Bytes& file) {
    const HeaderAndBody decoded = decode_save_header(file).value();
    const Bytes raw = [&] {
        const UnpackedBody unpacked = unpack_save_body(decoded.header, decoded.body).value();
        return Bytes(unpacked.bytes().begin(), unpacked.bytes().end());
    }();
    SaveHeader header = decoded.header;
    header.compressed = false;
    header.raw_size = 0;
    header.body_size = raw.size();
    header.digest = sha256(raw);
    return encode_save_file(header, raw);
}

// The content of a body as its chain gives it (see `content`): entities by ascending id,
// of several with one id the last, each record's name looked up in `names`.
std::vector<std::string> content_of(const SaveBody& body, const std::vector<std::string>& names) {
    std::vector<const EntityRecord*> entities;
    for (const EntityRecord& entity : body.entities) entities.push_back(&entity);
    std::stable_sort(entities.begin(), entities.end(), [](auto* a, auto* b) { return a->id < b->id; });
    const auto line_of = [&](std::string text, const std::vector<SavedRecord>& records) {
        for (const SavedRecord& record : records) {
            text += fmt::format(" {}/{}:{}", names.at(record.name), record.version, fmt::join(record.data, ","));
        }
        return text;
    };
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < entities.size(); ++i) {
        if (i + 1 < entities.size() && entities[i + 1]->id == entities[i]->id) continue;
        lines.push_back(line_of(fmt::format("{}", entities[i]->id), entities[i]->components));
    }
    lines.push_back(line_of(fmt::format("next {}", body.next_id), body.resources));
    return lines;
}

// Bodies of ordinary entities (ids from `first_id`, one to three records of a few bytes)
// with the entities of `at` put in at the start, in the middle and at the end.
struct MixedBody {
    std::deque<Bytes> payloads;
    SaveBody body;

    ByteView payload(std::size_t size) {
        Bytes bytes(size);
        for (std::size_t k = 0; k < size; ++k) bytes[k] = static_cast<std::uint8_t>(payloads.size() * 7 + k);
        return payloads.emplace_back(std::move(bytes));
    }
    void add_ordinary(std::uint64_t first_id, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            EntityRecord entity{first_id + i, {}};
            for (std::size_t r = 0; r <= i % 3; ++r) {
                entity.components.push_back(SavedRecord{static_cast<std::uint32_t>(r), 1, payload(4 + i % 7)});
            }
            body.entities.push_back(std::move(entity));
        }
    }
};

// A body holds exactly what its header says: no bytes after the body record (a body of
// zeros reads as an empty save), and as many entity records as the header counts (the
// saves page shows that count without reading the body).
TEST(SaveChain, RefusesABodyThatDoesNotHoldWhatItsHeaderSays) {
    SaveBody two;
    two.entities = {EntityRecord{1, {SavedRecord{0, 1, PAYLOAD_A}}}, EntityRecord{2, {}}};
    const Bytes two_raw = encode_payload(two).value();
    Bytes zeros_and_more(5, 0);  // removed, entities, resources, next_id, order: all empty
    zeros_and_more.resize(zeros_and_more.size() + (1 << 20), 0xAB);
    struct Case {
        Bytes raw;
        std::uint64_t entity_count;
        std::string message;
    };
    const Case cases[] = {
        {zeros_and_more, 0, "body: 1048576 trailing bytes"},
        {two_raw, 1000, "body: the header counts 1000 entity records, the body holds 2"},
        {two_raw, 1, "body: the header counts 1 entity records, the body holds 2"},
    };
    SaveHeader header;
    header.names = {"x:a"};
    for (const Case& c : cases) {
        const Bytes file = pack_save(header, c.raw, c.entity_count).value().file;
        for (const Bytes& stored : {file, uncompressed_file_of(file)}) {
            auto chain = read_one(stored);
            ASSERT_FALSE(chain) << c.message;
            EXPECT_EQ(chain.error(), SaveError::corrupt(c.message));
        }
    }
    EXPECT_TRUE(read_one(pack_save(header, two_raw, 2).value().file));
}

TEST(SaveChain, EntitiesOfEveryFormReadAsWrittenWhereverTheyStand) {
    // Entities at the edges of what the reader takes straight from the bytes (one-byte
    // counts, names, versions and payload lengths, ids of up to nine bytes) and just past
    // them, at the start of a body, in its middle (far from its end) and at its very end;
    // first, entities of many records without payload, more records than the reader
    // makes room for before it reads them.
    std::vector<std::string> names;
    for (int i = 0; i < 130; ++i) names.push_back(fmt::format("x:{}", i));
    MixedBody mixed;
    const auto edges = [&](std::uint64_t p) {
        const auto records = [&](std::size_t count, std::size_t size) {
            std::vector<SavedRecord> list;
            for (std::size_t r = 0; r < count; ++r) list.push_back(SavedRecord{1, 1, mixed.payload(size)});
            return list;
        };
        return std::vector<EntityRecord>{
            {127 - p, {}},                                                           // no records
            {128 + p, {SavedRecord{127, 127, mixed.payload(127)}}},                  // the longest short record
            {16383 - p, {SavedRecord{128, 1, mixed.payload(1)}}},                    // a name index of two bytes
            {16384 + p, {SavedRecord{1, 128, mixed.payload(1)}}},                    // a version of two bytes
            {(1ull << 21) + p, {SavedRecord{1, 1, mixed.payload(128)}}},             // a payload of 128 bytes
            {(1ull << 56) - 1 - p, {SavedRecord{2, UINT32_MAX, mixed.payload(0)}}},  // the largest version
            {(1ull << 56) + p, records(127, 3)},                                     // the most short records
            {(1ull << 63) - 1 - p, records(128, 1)},                                 // a count of two bytes
            {(1ull << 63) + p, records(1, 2)},                                       // an id of ten bytes
            {UINT64_MAX - p, records(2, 0)},
        };
    };
    const auto put = [&](std::vector<EntityRecord> entities) {
        for (EntityRecord& entity : entities) mixed.body.entities.push_back(std::move(entity));
    };
    for (std::uint64_t i = 0; i < 40; ++i) {
        mixed.body.entities.push_back(EntityRecord{50'000 + i, std::vector<SavedRecord>(100, SavedRecord{3, 1, {}})});
    }
    put(edges(0));
    mixed.add_ordinary(1000, 600);
    put(edges(1));
    mixed.add_ordinary(2000, 600);
    put(edges(2));
    mixed.body.resources = {SavedRecord{0, 1, mixed.payload(3)}};
    mixed.body.next_id = 7;

    const Bytes file = file_of(mixed.body, names);
    ASSERT_LT(decode_save_header(file).value().header.body_size, 256u * 1024) << "read whole, without a worker";
    auto chain = read_one(file);
    ASSERT_TRUE(chain) << chain.error().display();
    const std::vector<std::string> got = content(*chain);
    const std::vector<std::string> expected = content_of(mixed.body, names);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], expected[i]) << "line " << i;
}

TEST(SaveChain, ABodyCutAnywhereIsRefusedAsItsDecoderRefusesIt) {
    // Entities read straight from the bytes and others, cut within an id, a record count,
    // a record's header or its payload: the reader must notice where the bytes end (the
    // sanitizer build sees it read past them).
    MixedBody mixed;
    mixed.add_ordinary(1, 12);
    mixed.body.entities.push_back(EntityRecord{(1ull << 62) + 5, {SavedRecord{1, 1, mixed.payload(127)}}});
    mixed.body.entities.push_back(EntityRecord{(1ull << 63) + 5, {SavedRecord{0, 1, mixed.payload(2)}}});
    mixed.body.entities.push_back(EntityRecord{UINT64_MAX, {SavedRecord{2, 1, mixed.payload(40)}}});
    mixed.add_ordinary(100, 3);
    const Bytes raw = encode_payload(mixed.body).value();
    ASSERT_TRUE(decode_save_body(raw));
    SaveHeader header;
    header.names = {"x:a", "x:b", "x:c"};
    header.compressed = false;
    for (std::size_t size = 0; size < raw.size(); ++size) {
        const ByteView cut(raw.data(), size);
        const auto expected = decode_save_body(cut);
        ASSERT_FALSE(expected) << size;
        header.body_size = size;
        header.digest = sha256(cut);
        const Bytes stored = encode_save_file(header, cut);
        const Bytes file(stored.begin(), stored.end());  // ends where its body ends
        auto chain = read_one(file);
        ASSERT_FALSE(chain) << size;
        EXPECT_EQ(chain.error(), expected.error()) << size << ": " << chain.error().display();
    }
}

TEST(SaveChain, TheFirstNameIndexOutOfRangeIsReported) {
    // Name indices beyond the table in records read straight from the bytes (below 128)
    // and in records that are not (128 and more), far from the body's end and at it.
    const std::vector<std::string> names = {"x:a", "x:b", "x:c"};
    struct Case {
        const char* what;
        std::vector<std::pair<std::size_t, std::uint32_t>> bad;  // (entity, name index)
        std::uint32_t reported;
    };
    const Case cases[] = {
        {"a short record", {{300, 5}}, 5},
        {"a short record, then a long one", {{300, 6}, {400, 200}}, 6},
        {"a long record, then a short one", {{300, 200}, {400, 6}}, 200},
        {"two short records", {{300, 9}, {301, 5}}, 9},
        {"the last record", {{599, 4}}, 4},
    };
    for (const Case& c : cases) {
        MixedBody mixed;
        mixed.add_ordinary(1, 600);
        for (const auto& [entity, index] : c.bad) mixed.body.entities[entity].components.back().name = index;
        auto chain = read_one(file_of(mixed.body, names));
        ASSERT_FALSE(chain) << c.what;
        EXPECT_EQ(chain.error(), SaveError::corrupt(fmt::format("name index {} out of range", c.reported))) << c.what;
    }
}

TEST(SaveChain, ABodyReadWhileItIsDecompressedGivesWhatTheWholeBodyGives) {
    const testing::HeldBody held = testing::varied_body(12'000);
    const Bytes file = file_of(held.body, {"x:a", "x:b"});
    const SaveHeader header = decode_save_header(file).value().header;
    // Several compression jobs, and large enough to be decompressed beside the reading.
    ASSERT_GT(header.raw_size, 2 * SAVE_COMPRESSION_JOB_SIZE);
    ASSERT_GT(header.body_size, 256u * 1024);

    auto streamed = read_one(file);
    ASSERT_TRUE(streamed) << streamed.error().display();
    const Bytes uncompressed = uncompressed_file_of(file);  // the chain views its body
    auto whole = read_one(uncompressed);
    ASSERT_TRUE(whole) << whole.error().display();
    EXPECT_EQ(streamed->entities.size(), held.body.entities.size());
    const std::vector<std::string> got = content(*streamed);
    const std::vector<std::string> expected = content(*whole);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], expected[i]) << "line " << i;

    // The runs found while reading, as the reader stops and starts again at the bytes
    // that are there: an entity continues the run of the one before it when its records
    // have the same names and versions.
    const std::vector<EntityRecord>& saved = held.body.entities;
    const auto same_kind = [](const EntityRecord& a, const EntityRecord& b) {
        return std::equal(
            a.components.begin(), a.components.end(), b.components.begin(), b.components.end(),
            [](const SavedRecord& x, const SavedRecord& y) { return x.name == y.name && x.version == y.version; });
    };
    std::size_t run_end = 0;
    for (std::size_t i = 0; i < saved.size(); ++i) {
        if (i == run_end) {
            for (run_end = i + 1; run_end < saved.size() && same_kind(saved[run_end], saved[run_end - 1]);) ++run_end;
        }
        ASSERT_EQ(streamed->run_end(i), run_end) << "entity " << i;
        ASSERT_EQ(whole->run_end(i), run_end) << "entity " << i;
    }
}

// The end of every entity's run, in order.
std::vector<std::size_t> run_ends(const SaveChain& chain) {
    std::vector<std::size_t> ends;
    for (std::size_t i = 0; i < chain.entities.size(); ++i) ends.push_back(chain.run_end(i));
    return ends;
}

TEST(SaveChain, RunsHoldEntitiesOfOneKindStoredOneAfterTheOther) {
    const Bytes long_payload(200, 7);  // read without the reader's fast path
    const SavedRecord a1{0, 1, PAYLOAD_A};
    const SavedRecord a2{0, 2, PAYLOAD_A};
    const SavedRecord b1{1, 1, PAYLOAD_B};
    const SavedRecord a1_long{0, 1, long_payload};

    SaveBody kinds;
    kinds.entities = {EntityRecord{1, {a1, b1}}, EntityRecord{2, {a1, b1}}, EntityRecord{3, {a1, b1}},
                      EntityRecord{4, {a2, b1}},  // another version
                      EntityRecord{5, {b1, a2}},  // another order
                      EntityRecord{6, {b1, a2}}, EntityRecord{7, {}}, EntityRecord{8, {}}, EntityRecord{9, {a1}},
                      EntityRecord{10, {a1_long}},
                      // Nine records: the ninth tells the last entity from the one before.
                      EntityRecord{11, std::vector<SavedRecord>(9, a1)},
                      EntityRecord{12, std::vector<SavedRecord>(9, a1)},
                      EntityRecord{13, {a1, a1, a1, a1, a1, a1, a1, a1, a2}}};
    // Sorted by id when read: entity 2's records no longer follow entity 1's.
    SaveBody unsorted;
    unsorted.entities = {EntityRecord{2, {a1}}, EntityRecord{1, {a1}}, EntityRecord{3, {a1}}, EntityRecord{4, {a1}}};
    // The later entity 1 stays, its records stored after entity 2's.
    SaveBody repeated;
    repeated.entities = {EntityRecord{1, {a1}}, EntityRecord{2, {a1}}, EntityRecord{1, {a1}}};

    SaveBody full;
    full.entities = {EntityRecord{1, {a1}}, EntityRecord{2, {a1}}, EntityRecord{3, {a1}}, EntityRecord{4, {a1}}};
    const Bytes base = file_of(full, {"x:a", "x:b"});
    // Entity 2 comes from the delta, whose records are held apart from the full save's.
    SaveBody delta;
    delta.entities = {EntityRecord{2, {a1}}};
    const Bytes next = delta_of(delta, {"x:a", "x:b"}, id_of(base));

    struct Case {
        const char* what;
        std::vector<Bytes> files;
        std::vector<std::size_t> ends;
    };
    const Case cases[] = {
        {"kinds", {file_of(kinds, {"x:a", "x:b"})}, {3, 3, 3, 4, 6, 6, 8, 8, 10, 10, 12, 12, 13}},
        {"unsorted", {file_of(unsorted, {"x:a"})}, {1, 2, 4, 4}},
        {"repeated", {file_of(repeated, {"x:a"})}, {1, 2}},
        {"delta", {base, next}, {1, 2, 4, 4}},
    };
    for (const Case& c : cases) {
        const std::vector<ByteView> files(c.files.begin(), c.files.end());
        auto chain = read_save_chain(files, 1);
        ASSERT_TRUE(chain) << c.what << ": " << chain.error().display();
        EXPECT_EQ(run_ends(*chain), c.ends) << c.what;
    }
}

TEST(SaveChain, ADamagedBlockInTheMiddleIsReportedBeforeWhatTheReaderFound) {
    const testing::HeldBody held = testing::varied_body(12'000);
    const Bytes good = file_of(held.body, {"x:a", "x:b"});
    // A body whose bytes cannot be read from the start: its entity count is far too
    // large for them.
    SaveHeader header;
    header.names = {"x:a", "x:b"};
    const Bytes whole_good = uncompressed_file_of(good);
    const ByteView good_body = decode_save_header(whole_good).value().body;
    Bytes unreadable(good_body.begin(), good_body.end());
    unreadable[0] = 0;
    for (std::size_t k = 1; k < 9; ++k) unreadable[k] = 0xFF;
    const Bytes bad = pack_save(header, unreadable, held.body.entities.size()).value().file;
    const auto whole_refusal = read_one(uncompressed_file_of(bad));
    ASSERT_FALSE(whole_refusal);
    ASSERT_NE(whole_refusal.error().display().find("body: "), std::string::npos) << whole_refusal.error().display();

    const Bytes damaged_good = testing::with_a_damaged_block_in_the_middle(good);
    const Bytes damaged_bad = testing::with_a_damaged_block_in_the_middle(bad);
    struct Case {
        const char* what;
        const Bytes& file;
        SaveError error;
    };
    const Case cases[] = {
        {"readable body, damaged block", damaged_good, testing::zstd_refusal(damaged_good)},
        {"unreadable body, damaged block", damaged_bad, testing::zstd_refusal(damaged_bad)},
        {"unreadable body", bad, whole_refusal.error()},
    };
    for (const Case& c : cases) {
        auto chain = read_one(c.file);
        ASSERT_FALSE(chain) << c.what;
        EXPECT_EQ(chain.error(), c.error) << c.what << ": " << chain.error().display();
        // The decompressor that stopped part way is kept for the next body, which reads.
        auto next = read_one(good);
        ASSERT_TRUE(next) << c.what << ": " << next.error().display();
        EXPECT_EQ(next->entities.size(), held.body.entities.size()) << c.what;
    }
}

TEST(SaveChain, FullSavesReplaceWhatCameBefore) {
    SaveBody first;
    first.entities = {EntityRecord{1, {}}, EntityRecord{2, {}}};
    first.resources = {SavedRecord{0, 1, PAYLOAD_A}};
    SaveBody second;
    second.entities = {EntityRecord{9, {SavedRecord{0, 1, PAYLOAD_B}}}};
    const Bytes a = file_of(first, {"x:a"});
    const Bytes b = file_of(second, {"y:b"}, 2);
    const ByteView files[] = {a, b};
    auto chain = read_save_chain(files, 2);
    ASSERT_TRUE(chain) << chain.error().display();
    EXPECT_EQ(chain->files, 2u);
    ASSERT_EQ(chain->entities.size(), 1u);
    EXPECT_EQ(chain->entities[0].id, 9u);
    EXPECT_EQ(chain->name_of(chain->entities[0].records[0]), "y:b");
    EXPECT_TRUE(chain->resources.empty());
    EXPECT_EQ(chain->last_header.schema, 2u);
}

TEST(SaveChain, DeltasApplyOnTheSaveBeforeThem) {
    SaveBody full;
    full.entities = {EntityRecord{1, {SavedRecord{0, 1, PAYLOAD_A}}}, EntityRecord{2, {SavedRecord{0, 1, PAYLOAD_A}}},
                     EntityRecord{3, {}}};
    full.resources = {SavedRecord{1, 1, PAYLOAD_A}};
    full.next_id = 4;
    const Bytes base = file_of(full, {"x:a", "x:res"});

    SaveBody delta;
    delta.removed = {3};
    delta.entities = {EntityRecord{5, {SavedRecord{0, 1, PAYLOAD_B}}}, EntityRecord{2, {SavedRecord{1, 2, PAYLOAD_B}}}};
    delta.resources = {SavedRecord{2, 1, PAYLOAD_B}};
    delta.next_id = 6;
    // The delta's name table differs from the full save's: names resolve per file.
    const Bytes next = delta_of(delta, {"y:new", "x:a", "x:res"}, id_of(base));

    const ByteView files[] = {base, next};
    auto chain = read_save_chain(files, 1);
    ASSERT_TRUE(chain) << chain.error().display();
    EXPECT_EQ(chain->files, 2u);
    std::vector<std::uint64_t> ids;
    for (const ChainEntity& e : chain->entities) ids.push_back(e.id);
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 2, 5}));
    EXPECT_EQ(chain->name_of(chain->entities[0].records[0]), "x:a");
    EXPECT_EQ(chain->name_of(chain->entities[1].records[0]), "x:a");
    EXPECT_EQ(chain->entities[1].records[0].version, 2u);
    EXPECT_EQ(text(chain->entities[1].records[0].data), text(PAYLOAD_B));
    EXPECT_EQ(chain->name_of(chain->entities[2].records[0]), "y:new");
    EXPECT_EQ(chain->entities[0].records[0].name_index, chain->entities[1].records[0].name_index)
        << "one name, one index across the files";
    ASSERT_EQ(chain->resources.size(), 1u);
    EXPECT_EQ(chain->name_of(chain->resources[0]), "x:res");
    EXPECT_EQ(text(chain->resources[0].data), text(PAYLOAD_B));
    EXPECT_EQ(chain->next_id, 6u);
    EXPECT_EQ(chain->name_count(), 3u);
}

TEST(SaveChain, DeltasMustBuildOnTheSaveBeforeThem) {
    const SaveBody empty;
    const Bytes base = file_of(empty, {});
    for (const std::optional<std::uint64_t>& wrong : {std::optional<std::uint64_t>(), std::optional(id_of(base) + 1)}) {
        const Bytes delta = delta_of(empty, {}, wrong);
        const ByteView files[] = {base, delta};
        auto chain = read_save_chain(files, 1);
        ASSERT_FALSE(chain);
        EXPECT_TRUE(chain.error().is<SaveError::BrokenChain>()) << chain.error().display();
    }
}

}  // namespace
}  // namespace quillon_save
