#include "quillon_save/writer.hpp"

#include "fixture.hpp"
#include "quillon_save/container.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillon_save {
namespace {

using namespace quillon_save::testing;

// A written file taken apart again.
struct ReadBack {
    SaveHeader header;
    Bytes raw;
    SaveBody body;

    std::vector<std::string> record_names(std::size_t entity) const {
        std::vector<std::string> names;
        for (const SavedRecord& r : body.entities.at(entity).components) names.push_back(header.names.at(r.name));
        return names;
    }
};

ReadBack read_back(const Bytes& file) {
    ReadBack back;
    auto decoded = decode_save_header(file);
    EXPECT_TRUE(decoded);
    back.header = decoded->header;
    auto unpacked = unpack_save_body(back.header, decoded->body);
    EXPECT_TRUE(unpacked) << unpacked.error().display();
    back.raw.assign(unpacked->bytes().begin(), unpacked->bytes().end());
    back.body = decode_save_body(back.raw).value();
    return back;
}

class Writing : public ::testing::Test {
protected:
    Bytes save() {
        auto file = encode_save(world, registry, info, tracked);
        EXPECT_TRUE(file) << file.error().display();
        return file ? *file : Bytes{};
    }

    World world;
    SaveRegistry registry = test_registry();
    SaveInfo info{{{"core", "1.0"}, {"demo", "2.0"}}, "quick: tick 5"};
    std::optional<TrackedSave> tracked;
};

TEST_F(Writing, EmptyWorldGivesAValidFileAndCreatesTheCounter) {
    const ReadBack back = read_back(save());
    EXPECT_EQ(back.header.kind, SaveKind::Full);
    EXPECT_EQ(back.header.schema, 1u);
    EXPECT_EQ(back.header.mods, info.mods);
    EXPECT_EQ(back.header.label, "quick: tick 5");
    EXPECT_EQ(back.header.names, (std::vector<std::string>{"test:position", "test:health", "test:link", "test:score"}));
    EXPECT_TRUE(back.header.compressed);
    EXPECT_EQ(back.header.raw_size, back.raw.size());
    EXPECT_EQ(back.header.id, save_id_of_digest(back.header.digest));
    EXPECT_TRUE(back.body.entities.empty());
    EXPECT_TRUE(back.body.resources.empty());
    EXPECT_TRUE(back.body.removed.empty());
    EXPECT_EQ(back.body.next_id, 0u);
    ASSERT_NE(world.get_resource<SaveIds>(), nullptr);
    ASSERT_TRUE(tracked);
    EXPECT_EQ(tracked->id, back.header.id);
    EXPECT_TRUE(tracked->hashes.empty());
}

TEST_F(Writing, NewIdsFollowTheFrameworksEntityOrder) {
    world.insert_resource(SaveIds{10});
    std::vector<Entity> entities = {world.spawn(Position{1, 1}), world.spawn(Health{2}), world.spawn(Position{3, 3})};
    const Entity plain = world.spawn();  // nothing savable: no id
    save();
    std::sort(entities.begin(), entities.end());
    for (std::size_t i = 0; i < entities.size(); ++i) {
        ASSERT_NE(world.get<SaveId>(entities[i]), nullptr);
        EXPECT_EQ(world.get<SaveId>(entities[i])->value, 10 + i);
    }
    EXPECT_EQ(world.get<SaveId>(plain), nullptr);
    EXPECT_EQ(world.resource<SaveIds>().next, 13u);
}

// Entities that carry a marker of derived entities get no id and are not written; the
// ids of the others run on without a gap.
TEST_F(Writing, DerivedEntitiesAreNeverGivenAnIdNorWritten) {
    codecs::register_derived_entities<Marker>(registry);
    const Entity first = world.spawn(Position{1, 1});
    const Entity derived = world.spawn(Position{2, 2}, Marker{});
    const Entity derived_health = world.spawn(Health{3}, Marker{});
    const Entity last = world.spawn(Health{4});
    const ReadBack back = read_back(save());
    EXPECT_EQ(world.get<SaveId>(derived), nullptr);
    EXPECT_EQ(world.get<SaveId>(derived_health), nullptr);
    ASSERT_NE(world.get<SaveId>(first), nullptr);
    ASSERT_NE(world.get<SaveId>(last), nullptr);
    EXPECT_EQ(std::min(world.get<SaveId>(first)->value, world.get<SaveId>(last)->value), 0u);
    EXPECT_EQ(std::max(world.get<SaveId>(first)->value, world.get<SaveId>(last)->value), 1u);
    ASSERT_EQ(back.body.entities.size(), 2u);
    EXPECT_EQ(back.body.entities[0].id, 0u);
    EXPECT_EQ(back.body.entities[1].id, 1u);
    EXPECT_EQ(world.resource<SaveIds>().next, 2u);
    // Saved again: still nothing of them.
    EXPECT_EQ(read_back(save()).body.entities.size(), 2u);
}

// A world whose body spans several compression jobs gives the same file, and so the same
// save id, however many threads compress it.
TEST_F(Writing, TheFileDoesNotDependOnTheCompressionThreads) {
    for (std::int32_t i = 0; i < 250'000; ++i) {
        world.spawn(Position{static_cast<float>(i) * 0.5f, static_cast<float>(i % 977)}, Health{i * 7919});
    }
    info.compression_threads = 1;
    const Bytes one = save();
    const TrackedSave tracked_one = *tracked;
    ASSERT_GT(read_back(one).header.raw_size, 3 * SAVE_COMPRESSION_JOB_SIZE);
    info.compression_threads = 3;
    EXPECT_EQ(save(), one);
    EXPECT_EQ(*tracked, tracked_one);
}

struct Label {
    static constexpr std::string_view type_path = "test::Label";
    std::string text;
    static constexpr auto save_fields() { return std::tuple{&Label::text}; }
};

// Kept records under `count` names of their own, one byte each.
std::vector<UnknownRecord> kept_records(std::size_t count, std::uint32_t version) {
    std::vector<UnknownRecord> records;
    for (std::size_t k = 0; k < count; ++k) {
        records.push_back(UnknownRecord{fmt::format("mod:kept{}", k), version, {static_cast<std::uint8_t>(k)}, ""});
    }
    return records;
}

// The body a save of `world` holds, put together entity by entity from each codec's own
// `encode` and the kept records (their names looked up in the written header's `names`),
// with the written resources and counter, encoded as one `SaveBody`.
Bytes reference_body(const World& world, const SaveRegistry& registry, const ReadBack& written) {
    EntityRefScope scope;  // references are written as save ids, as a save writes them
    install_write_table(WriteTable::of_world(world));
    std::vector<std::pair<std::uint64_t, Entity>> saved;
    world.for_each_entity([&](Entity e, std::span<const quillon_ecs::ComponentId>) {
        if (const SaveId* id = world.get<SaveId>(e)) saved.emplace_back(id->value, e);
    });
    std::sort(saved.begin(), saved.end());
    const auto name_index = [&](const std::string& name) {
        const auto found = std::find(written.header.names.begin(), written.header.names.end(), name);
        return static_cast<std::uint32_t>(found - written.header.names.begin());
    };
    std::deque<Bytes> payloads;
    SaveBody body;
    for (const auto& [id, entity] : saved) {
        EntityRecord& record = body.entities.emplace_back(EntityRecord{id, {}});
        for (std::uint32_t k = 0; k < registry.components.size(); ++k) {
            const codecs::ComponentCodec& codec = registry.components[k];
            std::optional<Bytes> payload = codec.encode(world, entity).value();
            if (payload) record.components.push_back(SavedRecord{k, codec.version, payloads.emplace_back(*payload)});
        }
        if (const Unknown* unknown = world.get<Unknown>(entity)) {
            for (const UnknownRecord& kept : unknown->records) {
                record.components.push_back(SavedRecord{name_index(kept.name), kept.version, kept.bytes});
            }
        }
    }
    body.resources = written.body.resources;
    body.next_id = written.body.next_id;
    body.order = written.body.order;  // the loader's tests check the order itself
    return encode_payload(body).value();
}

// A registry of `count` codecs of Position alone, so that an entity with a Position has a
// record of every codec.
SaveRegistry position_codecs(std::uint32_t count) {
    SaveRegistry registry;
    for (std::uint32_t k = 0; k < count; ++k) {
        codecs::register_component_codec<Position>(
            registry, fmt::format("test:position{}", k), 1, {}, &codecs::encode_typed_component<Position>,
            [](World&, Entity, ByteView, const LoadContext&) -> codecs::DecodeResult { return {}; });
    }
    return registry;
}

// The frame declares the body's size, so the size is counted before the body is written:
// from the codecs' columns (their payloads' total and lengths) and from the kept records
// one by one. A count a byte off stops the save, so each world here puts varints of
// more than one byte, or records that are not there, where the count could go wrong.
// Chunks of entities that each hold a record of every codec and no kept ones are written
// without looking for missing records, the others record by record; the body is compared
// with one put together entity by entity, for worlds whose chunks are written either way,
// one after another and cut by the compression's jobs.
TEST_F(Writing, TheBodysSizeIsCountedBeforeItIsWritten) {
    codecs::register_typed_component<Label>(registry, "test:label", 1, {});
    codecs::register_typed_component<Marker>(registry, "test:marker", 1, {});  // an empty payload
    // A record of every codec, one of them a reference to the entity itself.
    const auto with_all = [](World& w, std::uint64_t id, std::size_t label_length) {
        const Entity e = w.spawn(SaveId{id}, Position{static_cast<float>(id), -1},
                                 Health{static_cast<std::int32_t>(id % 9000) - 4500},
                                 Label{std::string(label_length, static_cast<char>('a' + id % 26))}, Marker{});
        w.insert(e, Link{e});
    };
    struct Case {
        const char* what;
        std::function<void(World&)> fill;
        std::function<SaveRegistry()> own_registry = {};
    };
    const std::vector<Case> cases = {
        {"records missing from some codecs, and an entity without any",
         [](World& w) {
             w.spawn(SaveId{1}, Health{1});
             w.spawn(SaveId{2}, Label{"only a label"});
             w.spawn(SaveId{3});
             w.spawn(SaveId{4}, Position{1, 2}, Label{""});
         }},
        {"ids of one to ten bytes",
         [](World& w) {
             for (const std::uint64_t id :
                  {std::uint64_t{127}, std::uint64_t{128}, std::uint64_t{1} << 40, UINT64_MAX}) {
                 w.spawn(SaveId{id}, Health{static_cast<std::int32_t>(id % 1000)});
             }
         }},
        {"payloads whose lengths take two and three bytes",
         [](World& w) {
             w.spawn(SaveId{1}, Label{std::string(126, 'a')});
             w.spawn(SaveId{2}, Label{std::string(127, 'b')});
             w.spawn(SaveId{3}, Label{std::string(20'000, 'c')}, Health{2});
         }},
        {"kept records: long versions and payloads, a codec's name with another version",
         [](World& w) {
             const Entity e = w.spawn(SaveId{5}, Position{3, 4});
             w.insert(e, Unknown{{UnknownRecord{"mod:extra", 70'000, Bytes(300, 9), ""},
                                  UnknownRecord{"test:health", 128, {}, ""}}});
         }},
        {"kept records under names whose index takes two bytes, more than 127 records on one entity",
         [](World& w) {
             w.spawn(SaveId{1}, Unknown{kept_records(140, 1)}, Health{1});
             w.spawn(SaveId{2}, Unknown{kept_records(3, 2)});
         }},
        {"a body of several compression jobs",
         [](World& w) {
             for (std::uint64_t id = 0; id < 5; ++id) {
                 w.spawn(SaveId{id}, Label{std::string(SAVE_COMPRESSION_JOB_SIZE / 2 + id, 'x')}, Position{1, 1});
             }
             w.spawn(SaveId{9}, Unknown{kept_records(2, 3)});
         }},
        {"chunks with every record, the last one short: payloads of up to 99 bytes, then lengths of 127 and 128",
         [&](World& w) {
             for (std::uint64_t i = 0; i < 2 * SAVE_ENCODE_CHUNK + 5; ++i) {
                 with_all(w, i, i < SAVE_ENCODE_CHUNK ? i % 100 : (i % 3 == 0 ? 126 + i % 2 : i % 7));
             }
         }},
        {"a chunk with every record between one with a record missing and one with a kept record",
         [&](World& w) {
             for (std::uint64_t i = 0; i < 3 * SAVE_ENCODE_CHUNK + 10; ++i) {
                 if (i == SAVE_ENCODE_CHUNK + 17) {
                     const Entity e = w.spawn(SaveId{i}, Position{1, 1}, Label{"no health"}, Marker{});
                     w.insert(e, Link{e});
                 } else {
                     with_all(w, i, i % 30);
                 }
             }
             w.insert(w.spawn(SaveId{3 * SAVE_ENCODE_CHUNK + 10}), Unknown{kept_records(1, 1)});
         }},
        {"chunks with every record whose ids pass from one to two, three and ten bytes",
         [&](World& w) {
             std::vector<std::uint64_t> ids;
             for (std::uint64_t i = 0; i < SAVE_ENCODE_CHUNK; ++i) ids.push_back(100 + i);
             for (std::uint64_t i = 0; i < SAVE_ENCODE_CHUNK; ++i) ids.push_back((1 << 14) - 4000 + i);
             for (std::uint64_t i = 0; i < 4; ++i) ids.push_back((1 << 21) - 2 + i);
             for (std::uint64_t i = 0; i < 4; ++i) ids.push_back(UINT64_MAX - 3 + i);
             for (const std::uint64_t id : ids) with_all(w, id, 3);
         }},
        {"130 codecs: record counts and codec indices of two bytes, with every record and with a kept one",
         [](World& w) {
             for (std::uint64_t id = 0; id < SAVE_ENCODE_CHUNK + 20; ++id) {
                 w.spawn(SaveId{id}, Position{1, static_cast<float>(id)});
             }
             w.spawn(SaveId{SAVE_ENCODE_CHUNK + 20}, Position{2, 2}, Unknown{kept_records(1, 1)});
         },
         [] { return position_codecs(130); }},
        {"a body of several compression jobs in one chunk with every record",
         [&](World& w) {
             for (std::uint64_t i = 0; i < 3000; ++i) with_all(w, i, 1000 + i % 7);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SaveRegistry registry_here = c.own_registry ? c.own_registry() : registry;
        World world;
        c.fill(world);
        std::optional<TrackedSave> tracked_here;
        auto file = encode_save(world, registry_here, info, tracked_here);
        ASSERT_TRUE(file) << file.error().display();
        const ReadBack back = read_back(*file);
        EXPECT_EQ(back.header.raw_size, back.raw.size());
        EXPECT_EQ(encode_payload(back.body).value(), back.raw) << "the body reads back as written";
        EXPECT_EQ(reference_body(world, registry_here, back), back.raw) << "the body holds every entity's records";
        // Every entity with all its records: one per codec it has a component for, and
        // the kept ones.
        EntityRefScope scope;
        install_write_table(WriteTable::of_world(world));
        std::size_t entities = 0;
        std::size_t expected_records = 0;
        world.for_each_entity([&](Entity e, std::span<const quillon_ecs::ComponentId>) {
            if (!world.has<SaveId>(e)) return;
            ++entities;
            for (const codecs::ComponentCodec& codec : registry_here.components) {
                expected_records += codec.encode(world, e).value().has_value();
            }
            if (const Unknown* unknown = world.get<Unknown>(e)) expected_records += unknown->records.size();
        });
        std::size_t records = 0;
        for (const EntityRecord& entity : back.body.entities) records += entity.components.size();
        EXPECT_EQ(back.body.entities.size(), entities);
        EXPECT_EQ(records, expected_records);
    }
}

TEST_F(Writing, RecordsFollowRegistrationOrderAndSaveIdOrder) {
    const Entity a = world.spawn(SaveId{7}, Health{5}, Position{1, 2});
    world.spawn(SaveId{3});  // a save id and nothing to save: an empty record list
    world.insert_resource(Score{99});
    world.insert_resource(SaveIds{8});
    const ReadBack back = read_back(save());
    ASSERT_EQ(back.body.entities.size(), 2u);
    EXPECT_EQ(back.header.entity_count, 2u);
    EXPECT_EQ(back.body.entities[0].id, 3u);
    EXPECT_TRUE(back.body.entities[0].components.empty());
    EXPECT_EQ(back.body.entities[1].id, 7u);
    EXPECT_EQ(back.record_names(1), (std::vector<std::string>{"test:position", "test:health"}));
    const SavedRecord& health = back.body.entities[1].components[1];
    EXPECT_EQ(health.version, 1u);
    EXPECT_EQ(Bytes(health.data.begin(), health.data.end()), encode_payload(*world.get<Health>(a)).value());
    ASSERT_EQ(back.body.resources.size(), 1u);
    EXPECT_EQ(back.body.resources[0].name, 3u);
    EXPECT_EQ(back.body.next_id, 8u);
}

TEST_F(Writing, KeptRecordsAreWrittenBackAfterTheCodecsRecords) {
    const Entity e = world.spawn(SaveId{1}, Position{4, 4});
    world.insert(e, Unknown{{UnknownRecord{"mod:extra", 4, {9, 9}, "no component with this name is registered"},
                             UnknownRecord{"test:health", 2, {1}, "saved with version 2, this game knows 1"}}});
    world.insert_resource(Score{1});
    world.insert_resource(UnknownResources{{UnknownRecord{"mod:weather", 3, {5}, "whatever"}}});
    const ReadBack back = read_back(save());
    EXPECT_EQ(back.header.names, (std::vector<std::string>{"test:position", "test:health", "test:link", "test:score",
                                                           "mod:extra", "mod:weather"}));
    EXPECT_EQ(back.record_names(0), (std::vector<std::string>{"test:position", "mod:extra", "test:health"}));
    const SavedRecord& extra = back.body.entities[0].components[1];
    EXPECT_EQ(extra.version, 4u);
    EXPECT_EQ(Bytes(extra.data.begin(), extra.data.end()), (Bytes{9, 9}));
    EXPECT_EQ(back.body.entities[0].components[2].version, 2u);
    ASSERT_EQ(back.body.resources.size(), 2u);
    EXPECT_EQ(back.header.names[back.body.resources[1].name], "mod:weather");
    EXPECT_EQ(back.body.resources[1].version, 3u);

    // The kept records are hashed as written, also the one that carries a codec's name
    // with another version.
    ChangeHasher expected(1);
    expected.add_record("test:position", 1, encode_payload(Position{4, 4}).value());
    expected.add_record("mod:extra", 4, Bytes{9, 9});
    expected.add_record("test:health", 2, Bytes{1});
    EXPECT_EQ(tracked->hashes.at(1), expected.finish());
}

TEST_F(Writing, ChangeHashesFollowThePayloads) {
    const Entity a = world.spawn(SaveId{1}, Position{1, 1});
    world.spawn(SaveId{2}, Health{3});
    save();
    const TrackedSave first = *tracked;
    ASSERT_EQ(first.hashes.size(), 2u);

    // The documented hash of entity 2: save id, then name, 0xFF, version, length, payload.
    ChangeHasher expected(2);
    expected.add_record("test:health", 1, encode_payload(Health{3}).value());
    SipHasher13 by_hand(0, 0);
    by_hand.write_u64_le(2);
    const std::string name = "test:health";
    by_hand.write(std::span(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()));
    by_hand.write_u8(0xFF);
    by_hand.write_u32_le(1);
    by_hand.write_u64_le(1);
    by_hand.write_u8(0x06);  // zigzag of 3
    EXPECT_EQ(expected.finish(), by_hand.finish());
    EXPECT_EQ(first.hashes.at(2), by_hand.finish());

    save();
    EXPECT_EQ(tracked->hashes, first.hashes) << "an unchanged world hashes the same";

    world.get_mut<Position>(a)->x = 2;
    save();
    EXPECT_NE(tracked->hashes.at(1), first.hashes.at(1));
    EXPECT_EQ(tracked->hashes.at(2), first.hashes.at(2));
}

// A full save encodes its entities a chunk at a time and hashes them two at a time from
// each codec's record head, on another thread as the chunks are encoded; every record is
// the entity's own and every hash is the one a hasher fed the entity's records alone gives,
// whatever the lengths of the two entities hashed together (0 to 60 payload bytes here,
// with and without other records, kept ones among them, and an odd count of entities over
// several chunks).
TEST_F(Writing, EveryRecordAndChangeHashIsTheEntitysOwn) {
    codecs::register_typed_component<Label>(registry, "test:label", 1, {});
    const std::size_t count = 2 * SAVE_ENCODE_CHUNK + 61;
    const auto label_of = [](std::size_t i) { return Label{std::string(i % 61, static_cast<char>('a' + i % 26))}; };
    for (std::size_t i = 0; i < count; ++i) {
        const Entity e = world.spawn(SaveId{1000 + i}, label_of(i));
        if (i % 3 == 0) world.insert(e, Position{static_cast<float>(i), 1});
        if (i % 5 == 0) world.insert(e, Unknown{{UnknownRecord{"mod:kept", 2, Bytes(i % 11, 7), ""}}});
    }
    const ReadBack back = read_back(save());
    ASSERT_EQ(back.body.entities.size(), count);
    ASSERT_EQ(tracked->hashes.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
        std::vector<std::pair<std::string, Bytes>> expected;
        if (i % 3 == 0)
            expected.emplace_back("test:position", encode_payload(Position{static_cast<float>(i), 1}).value());
        expected.emplace_back("test:label", encode_payload(label_of(i)).value());
        if (i % 5 == 0) expected.emplace_back("mod:kept", Bytes(i % 11, 7));

        const EntityRecord& written = back.body.entities[i];
        EXPECT_EQ(written.id, 1000 + i);
        std::vector<std::pair<std::string, Bytes>> records;
        for (const SavedRecord& r : written.components) {
            records.emplace_back(back.header.names.at(r.name), Bytes(r.data.begin(), r.data.end()));
        }
        EXPECT_EQ(records, expected) << "entity " << i;

        ChangeHasher alone(1000 + i);
        for (const auto& [name, payload] : expected) alone.add_record(name, name == "mod:kept" ? 2 : 1, payload);
        EXPECT_EQ(tracked->hashes.at(1000 + i), alone.finish()) << "entity " << i;
    }
}

// A record as the change hash takes it.
struct HashedRecord {
    std::string name;
    std::uint32_t version = 0;
    Bytes payload;
};

// The change hash of an entity by its definition, fed a field at a time: SipHash-1-3 under
// the key (0, 0) of the save id, then per record its name, 0xFF, its version, its
// payload's length and its payload.
std::uint64_t change_hash_by_definition(std::uint64_t save_id, const std::vector<HashedRecord>& records) {
    SipHasher13 hasher(0, 0);
    hasher.write_u64_le(save_id);
    for (const HashedRecord& record : records) {
        hasher.write(std::span(reinterpret_cast<const std::uint8_t*>(record.name.data()), record.name.size()));
        hasher.write_u8(0xFF);
        hasher.write_u32_le(record.version);
        hasher.write_u64_le(record.payload.size());
        hasher.write(record.payload);
    }
    return hasher.finish();
}

// The hashes a save records follow the definition whatever the records' lengths: here
// messages of every length modulo a word, a codec name too long for the head's block,
// payloads and kept records longer than the hashing buffer's first size, kept records of
// every length among the codecs' ones, and an odd count of entities.
TEST_F(Writing, ChangeHashesFollowTheirDefinitionForRecordsOfAnyLength) {
    const std::string long_name = "test:a-label-whose-save-name-is-long";
    codecs::register_typed_component<Label>(registry, long_name, 3, {});
    const std::size_t count = 601;
    const auto label_of = [](std::size_t i) { return Label{std::string(i % 300, static_cast<char>('a' + i % 26))}; };
    const auto kept_of = [](std::size_t i) {
        std::vector<UnknownRecord> kept{UnknownRecord{"mod:kept", 7, Bytes(i % 41, static_cast<std::uint8_t>(i)), ""}};
        if (i % 8 == 5)
            kept.push_back(UnknownRecord{"mod:kept-long-" + std::string(i % 37, 'k'), 9, Bytes(400, 3), ""});
        return kept;
    };
    for (std::size_t i = 0; i < count; ++i) {
        const Entity e = world.spawn(SaveId{500 + i}, label_of(i));
        if (i % 3 != 0) world.insert(e, Position{static_cast<float>(i), -1});
        if (i % 2 == 0) world.insert(e, Health{static_cast<std::int32_t>(i * 37)});
        if (i % 4 == 1) world.insert(e, Unknown{kept_of(i)});
    }
    save();
    ASSERT_EQ(tracked->hashes.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
        std::vector<HashedRecord> records;
        if (i % 3 != 0)
            records.push_back({"test:position", 1, encode_payload(Position{static_cast<float>(i), -1}).value()});
        if (i % 2 == 0)
            records.push_back({"test:health", 1, encode_payload(Health{static_cast<std::int32_t>(i * 37)}).value()});
        records.push_back({long_name, 3, encode_payload(label_of(i)).value()});
        if (i % 4 == 1) {
            for (const UnknownRecord& kept : kept_of(i)) records.push_back({kept.name, kept.version, kept.bytes});
        }
        EXPECT_EQ(tracked->hashes.at(500 + i), change_hash_by_definition(500 + i, records)) << "entity " << i;
    }
}

TEST_F(Writing, SharedSaveIdsAreAllWrittenAndTheLaterHashStays) {
    world.spawn(SaveId{4}, Position{1, 0});
    world.spawn(SaveId{4}, Position{2, 0});
    const ReadBack back = read_back(save());
    ASSERT_EQ(back.body.entities.size(), 2u);
    const auto x_of = [&](std::size_t i) {
        return decode_payload<Position>(back.body.entities[i].components[0].data).value().x;
    };
    EXPECT_EQ(x_of(0), 1);
    EXPECT_EQ(x_of(1), 2);
    ChangeHasher later(4);
    later.add_record("test:position", 1, encode_payload(Position{2, 0}).value());
    EXPECT_EQ(tracked->hashes.at(4), later.finish());
}

TEST_F(Writing, CodecFailuresStopTheSave) {
    codecs::register_component_codec<Marker>(
        registry, "test:failing", 1, {},
        [](const World& w, Entity e) -> codecs::EncodeResult {
            if (!w.has<Marker>(e)) return std::optional<Bytes>();
            return quillon::unexpected(std::string("cannot: really"));
        },
        [](World&, Entity, ByteView, const LoadContext&) -> codecs::DecodeResult { return {}; });
    world.spawn(Position{1, 1});
    save();
    const TrackedSave before = *tracked;

    const Entity fresh = world.spawn(Marker{});
    auto failed = encode_save(world, registry, info, tracked);
    ASSERT_FALSE(failed);
    const std::uint64_t id = world.get<SaveId>(fresh)->value;
    EXPECT_EQ(failed.error(),
              SaveError(SaveError::Encode{"test:failing", fmt::format("entity {}: cannot: really", id)}));
    EXPECT_EQ(tracked, before) << "a failed save leaves the tracked save";
    EXPECT_EQ(world.resource<SaveIds>().next, id + 1) << "ids given before the failure remain";
    EXPECT_FALSE(save_id_for(fresh)) << "the reference tables are cleared";
}

TEST_F(Writing, TheFirstFailureInEntityOrderIsReported) {
    // Codecs encode whole lists of entities; the failure reported is still the first one
    // met entity by entity (by save id), then codec by codec.
    struct Case {
        const char* name;
        bool healthy_has_marker;
        const char* codec;
    };
    const Case cases[] = {
        {"a later codec fails at an earlier entity", false, "test:fails_on_health"},
        {"both fail at one entity", true, "test:fails_on_marker"},
    };
    for (const Case& c : cases) {
        World world;
        SaveRegistry registry = test_registry();
        const auto failing_on = [](auto has) {
            return [has](const World& w, Entity e) -> codecs::EncodeResult {
                if (!has(w, e)) return std::optional<Bytes>(Bytes{1});
                return quillon::unexpected(std::string("no"));
            };
        };
        const auto ignore = [](World&, Entity, ByteView, const LoadContext&) -> codecs::DecodeResult { return {}; };
        codecs::register_component_codec<Position>(
            registry, "test:fails_on_marker", 1, {},
            failing_on([](const World& w, Entity e) { return w.has<Marker>(e); }), ignore);
        codecs::register_component_codec<Position>(
            registry, "test:fails_on_health", 1, {},
            failing_on([](const World& w, Entity e) { return w.has<Health>(e); }), ignore);
        const Entity marked = world.spawn(Position{}, Marker{});
        const Entity healthy = world.spawn(Position{}, Health{});
        if (c.healthy_has_marker) world.insert(healthy, Marker{});
        auto failed = encode_save(world, registry, info, tracked);
        ASSERT_FALSE(failed) << c.name;
        ASSERT_LT(world.get<SaveId>(healthy)->value, world.get<SaveId>(marked)->value) << "the later slot comes first";
        EXPECT_EQ(failed.error(), SaveError(SaveError::Encode{c.codec, "entity 0: no"}))
            << c.name << ": " << failed.error().display();
    }
}

// Failures in any chunk of entities, in a full save and in a delta: the one reported is
// the first by save id, the save stops without waiting for anything, and the next save
// works. An encoder that throws part way through makes the save throw; a resource codec
// that fails after every entity was encoded fails the save while the change hashes are
// still being computed. (Under AddressSanitizer this also shows that no thread writes
// into what a failed save has freed.)
TEST_F(Writing, FailuresInAnyChunkStopTheSave) {
    enum class Failure { Returns, Throws, Resource };
    struct Case {
        const char* name;
        std::size_t failing;  // position of the first failing entity by save id
        Failure failure;
    };
    const Case cases[] = {
        {"the first entity", 0, Failure::Returns},
        {"the last of the first chunk", SAVE_ENCODE_CHUNK - 1, Failure::Returns},
        {"the first of the second chunk", SAVE_ENCODE_CHUNK, Failure::Returns},
        {"within the last chunk", 2 * SAVE_ENCODE_CHUNK + 3, Failure::Returns},
        {"a throw in the second chunk", SAVE_ENCODE_CHUNK + 7, Failure::Throws},
        {"a resource codec", 0, Failure::Resource},
    };
    for (const bool delta : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(fmt::format("{} save, {}", delta ? "delta" : "full", c.name));
            World world;
            SaveRegistry registry = test_registry();
            codecs::register_component_codec<Marker>(
                registry, "test:failing", 1, {},
                [throws = c.failure == Failure::Throws](const World& w, Entity e) -> codecs::EncodeResult {
                    if (!w.has<Marker>(e)) return std::optional<Bytes>();
                    if (throws) throw std::runtime_error("an encoder that throws");
                    return quillon::unexpected(std::string("no"));
                },
                [](World&, Entity, ByteView, const LoadContext&) -> codecs::DecodeResult { return {}; });
            // Fails once a Score is there.
            codecs::register_resource_codec(
                registry, "test:failing_resource", 1, {},
                [](const World& w) -> codecs::EncodeResult {
                    if (w.get_resource<Score>() == nullptr) return std::optional<Bytes>();
                    return quillon::unexpected(std::string("no resource"));
                },
                [](World&, ByteView, const LoadContext&) -> codecs::DecodeResult { return {}; });
            std::vector<Entity> entities;
            for (std::size_t i = 0; i < 2 * SAVE_ENCODE_CHUNK + 10; ++i) {
                entities.push_back(world.spawn(SaveId{i + 1}, Position{static_cast<float>(i), 0}));
            }
            std::optional<TrackedSave> tracked;
            if (delta) {
                ASSERT_TRUE(encode_save(world, registry, info, tracked));
            }
            const std::optional<TrackedSave> before = tracked;
            const auto encode = [&] {
                return delta ? encode_delta_save(world, registry, info, tracked)
                             : encode_save(world, registry, info, tracked);
            };
            if (c.failure == Failure::Resource) {
                world.insert_resource(Score{1});
            } else {
                world.insert(entities.back(), Marker{});  // a later failure that is not the first
                world.insert(entities[c.failing], Marker{});
            }
            if (c.failure == Failure::Throws) {
                EXPECT_THROW((void)encode(), std::runtime_error);
            } else {
                auto failed = encode();
                ASSERT_FALSE(failed);
                EXPECT_EQ(failed.error(), c.failure == Failure::Resource
                                              ? SaveError(SaveError::Encode{"test:failing_resource", "no resource"})
                                              : SaveError(SaveError::Encode{
                                                    "test:failing", fmt::format("entity {}: no", c.failing + 1)}));
            }
            EXPECT_EQ(tracked.has_value(), before.has_value()) << "a failed save keeps the tracked save";
            if (tracked && before) {
                EXPECT_EQ(tracked->id, before->id);
            }
            EXPECT_FALSE(save_id_for(entities.front())) << "the reference tables are cleared";

            world.remove_resource<Score>();
            world.remove<Marker>(entities[c.failing]);
            world.remove<Marker>(entities.back());
            auto saved = encode();
            ASSERT_TRUE(saved) << saved.error().display();
            EXPECT_EQ(tracked->hashes.size(), entities.size());
        }
    }
}

TEST_F(Writing, ReferencesToEntitiesWithoutSaveIdsFailTheSave) {
    const Entity loose = world.spawn();
    world.spawn(Link{loose});
    auto failed = encode_save(world, registry, info, tracked);
    ASSERT_FALSE(failed);
    ASSERT_TRUE(failed.error().is<SaveError::Encode>());
    EXPECT_EQ(failed.error().get<SaveError::Encode>()->codec, "test:link");
    EXPECT_NE(failed.error().get<SaveError::Encode>()->message.find(WRITER_CUSTOM_TEXT), std::string::npos);
}

TEST_F(Writing, ResourceCodecFailuresCarryTheirMessageAsItIs) {
    codecs::register_resource_codec(
        registry, "test:broken", 1, {},
        [](const World&) -> codecs::EncodeResult { return quillon::unexpected(std::string("no good")); },
        [](World&, ByteView, const LoadContext&) -> codecs::DecodeResult { return {}; });
    auto failed = encode_save(world, registry, info, tracked);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), SaveError(SaveError::Encode{"test:broken", "no good"}));
    EXPECT_FALSE(tracked.has_value());
}

TEST_F(Writing, DeltaSavesNeedATrackedSave) {
    world.spawn(Position{1, 1});
    auto delta = encode_delta_save(world, registry, info, tracked);
    ASSERT_FALSE(delta);
    EXPECT_EQ(delta.error(), SaveError(SaveError::NoTrackedSave{}));
    EXPECT_FALSE(tracked);
}

TEST_F(Writing, DeltaSavesHoldWhatChanged) {
    const Entity kept = world.spawn(Position{1, 1});
    const Entity changed = world.spawn(Position{2, 2});
    const Entity gone = world.spawn(Health{3});
    world.insert_resource(Score{1});
    const Bytes full = save();
    const std::uint64_t gone_id = world.get<SaveId>(gone)->value;
    const std::uint64_t changed_id = world.get<SaveId>(changed)->value;

    world.get_mut<Position>(changed)->y = 5;
    world.despawn(gone);
    const Entity added = world.spawn(Health{4});
    auto delta = encode_delta_save(world, registry, info, tracked);
    ASSERT_TRUE(delta) << delta.error().display();
    const ReadBack back = read_back(*delta);
    EXPECT_EQ(back.header.kind, SaveKind::Delta);
    EXPECT_EQ(back.header.base, read_back(full).header.id);
    EXPECT_EQ(back.body.removed, (std::vector<std::uint64_t>{gone_id}));
    std::vector<std::uint64_t> written;
    for (const EntityRecord& e : back.body.entities) written.push_back(e.id);
    EXPECT_EQ(written, (std::vector<std::uint64_t>{changed_id, world.get<SaveId>(added)->value}));
    EXPECT_EQ(back.header.entity_count, 2u);
    ASSERT_EQ(back.body.resources.size(), 1u) << "resources are always written";
    EXPECT_EQ(tracked->id, back.header.id);
    EXPECT_EQ(tracked->hashes.size(), 3u) << "the tracked save knows every entity, also the unchanged one";
    EXPECT_TRUE(tracked->hashes.contains(world.get<SaveId>(kept)->value));

    // Nothing changed since: an empty delta on top of this one.
    auto empty = encode_delta_save(world, registry, info, tracked);
    ASSERT_TRUE(empty);
    const ReadBack nothing = read_back(*empty);
    EXPECT_TRUE(nothing.body.entities.empty());
    EXPECT_TRUE(nothing.body.removed.empty());
    EXPECT_EQ(nothing.header.base, back.header.id);
}

// A delta over entities of several chunks holds exactly the changed ones, one in each
// chunk, and records the hashes a full save of the same world records.
TEST_F(Writing, DeltaSavesOverSeveralChunksHoldWhatChanged) {
    std::vector<Entity> entities;
    for (std::size_t i = 0; i < 2 * SAVE_ENCODE_CHUNK + 5; ++i) {
        entities.push_back(world.spawn(SaveId{i + 1}, Position{static_cast<float>(i), 0}));
    }
    save();
    const std::size_t changed[] = {3, SAVE_ENCODE_CHUNK, 2 * SAVE_ENCODE_CHUNK + 4};
    for (const std::size_t i : changed) world.get_mut<Position>(entities[i])->y = 1;

    auto delta = encode_delta_save(world, registry, info, tracked);
    ASSERT_TRUE(delta) << delta.error().display();
    const ReadBack back = read_back(*delta);
    std::vector<std::uint64_t> written;
    for (const EntityRecord& e : back.body.entities) {
        written.push_back(e.id);
        ASSERT_EQ(e.components.size(), 1u);
        EXPECT_EQ(decode_payload<Position>(e.components[0].data).value(), (Position{static_cast<float>(e.id - 1), 1}));
    }
    EXPECT_EQ(written, (std::vector<std::uint64_t>{4, SAVE_ENCODE_CHUNK + 1, 2 * SAVE_ENCODE_CHUNK + 5}));
    std::optional<TrackedSave> full;
    ASSERT_TRUE(encode_save(world, registry, info, full));
    EXPECT_EQ(tracked->hashes, full->hashes);
}

}  // namespace
}  // namespace quillon_save
