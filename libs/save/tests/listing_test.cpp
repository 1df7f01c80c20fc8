// The text listing of a save file: every record, the removed ids, the counter and the
// entity order, in body order; the failures of the file's checks as they are.
#include "listing.hpp"

#include "quillon_save/container.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillon_save {
namespace {

// A save file around `body`, compressed or not, with the header's names.
Bytes file_of(const SaveBody& body, std::vector<std::string> names, bool compressed) {
    // The body is encoded first because the header describes the result: its raw size, its stored
    // size and its digest.
    const Bytes raw = encode_payload(body).value();
    SaveHeader header;
    header.names = std::move(names);
    header.entity_count = body.entities.size();
    header.label = "listed: tick 3";
    header.compressed = compressed;
    header.raw_size = raw.size();
    const Bytes stored = compressed ? compress_body(raw).value() : raw;
    header.body_size = stored.size();
    // The digest covers the stored bytes, after any compression, and the id is derived from the
    // digest. Both must be set after the stored bytes are final.
    header.digest = sha256(stored);
    header.id = save_id_of_digest(header.digest);
    return encode_save_file(header, stored);
}

TEST(SaveListing, ListsEveryRecordInBodyOrderWithItsPayloadInHex) {
    // Records only view their payloads, so these named buffers have to outlive the body.
    const Bytes position = {0x01, 0xab, 0x00};
    const Bytes marker = {};
    const Bytes clock = {0xff};
    SaveBody body;
    body.removed = {4};
    // A record's name is an index into the header's names: with the list passed below, 1 is
    // core:transform2d and 0 is demo:marker. The second record has the lower index, which shows
    // that the listing does not sort by it.
    body.entities = {EntityRecord{.id = 2,
                                  .components = {{.name = 1, .version = 1, .data = position},
                                                 {.name = 0, .version = 3, .data = marker}}},
                     EntityRecord{.id = 7, .components = {{.name = 1, .version = 1, .data = position}}}};
    body.resources = {SavedRecord{.name = 2, .version = 1, .data = clock}};
    body.next_id = 9;
    // The runs are listed as first and then count, in the order given here and not by first.
    body.order = {{.first = 1, .count = 1}, {.first = 0, .count = 1}};
    const std::vector<std::string> expected = {
        "entity 2 core:transform2d v1 01ab00",
        "entity 2 demo:marker v3 -",
        "entity 7 core:transform2d v1 01ab00",
        "resource core:clock v1 ff",
        "removed 4",
        "next_id 9",
        "order 1 1",
        "order 0 1",
    };
    // Compression changes the stored bytes but must not change a single listed line.
    for (const bool compressed : {false, true}) {
        auto lines = list_save_records(file_of(body, {"demo:marker", "core:transform2d", "core:clock"}, compressed));
        ASSERT_TRUE(lines) << lines.error().display();
        EXPECT_EQ(*lines, expected) << (compressed ? "compressed" : "stored");
    }
}

TEST(SaveListing, RefusesWhatALoadRefuses) {
    SaveBody body;
    // The header will hold only one name, so index 5 points past the end.
    body.entities = {EntityRecord{.id = 1, .components = {{.name = 5, .version = 1, .data = {}}}}};
    Bytes good = file_of(SaveBody{}, {}, true);
    Bytes flipped = good;
    // Spoils the last body byte and leaves the header's digest as it was. The expected error is
    // the checksum one, so the digest is checked before the decompressor can object.
    flipped.back() ^= 0x01;
    struct Case {
        const char* name;
        Bytes file;
        SaveError error;
    };
    const std::vector<Case> cases = {
        {"no save", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 0, 0, 0, 0}, SaveError::NotASave{}},
        {"a changed body byte", flipped, SaveError::ChecksumMismatch{}},
        {"a name index past the names", file_of(body, {"core:clock"}, false),
         SaveError::corrupt("name index 5 out of range")},
    };
    for (const Case& c : cases) {
        auto lines = list_save_records(c.file);
        // Stops before error() is read from a listing that succeeded.
        ASSERT_FALSE(lines) << c.name;
        EXPECT_EQ(lines.error(), c.error) << c.name << ": " << lines.error().display();
    }
    // The file is accepted without the flipped byte. An empty body still lists its counter, while
    // empty records, removed ids and order add no lines.
    EXPECT_EQ(list_save_records(good).value(), std::vector<std::string>{"next_id 0"});
}

}  // namespace
}  // namespace quillon_save
