#include "quillon_save/chain.hpp"

#include "large_body.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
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
