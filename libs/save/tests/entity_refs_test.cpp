/*
 * Checks how entity references turn into save ids and back through tables that are installed for
 * the current thread. Encoding an entity looks it up in the write table, and decoding looks the id
 * up in the read table, so the matching table must be installed before either call. An
 * EntityRefScope encloses that use, and its end clears both tables. The tables are also exercised
 * on their own, without a scope, for size, replaced keys and extreme ids.
 */
#include "quillon_save/entity_refs.hpp"

#include "quillon_save/ids.hpp"

#include "quillon_ecs/world.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <thread>
#include <vector>

namespace quillon_save {
namespace {

using quillon_ecs::Entity;
using quillon_ecs::World;

TEST(EntityRefs, ReferencesAreSaveIdVarints) {
    World world;
    const Entity e = world.spawn();
    EntityRefScope scope;
    install_write_table({{e, 300}});
    EXPECT_EQ(encode_payload(e).value(), (Bytes{0xAC, 0x02}));
    EXPECT_EQ(save_id_for(e), 300u);

    install_read_table({{300, e}});
    EXPECT_EQ(decode_payload<Entity>(Bytes{0xAC, 0x02}).value(), e);
    EXPECT_EQ(entity_for_save_id(300).value(), e);
}

TEST(EntityRefs, LookupsOutsideTheTablesFail) {
    World world;
    const Entity known = world.spawn();
    const Entity unknown = world.spawn();
    EntityRefScope scope;
    install_write_table({{known, 1}});
    install_read_table({{1, known}});
    EXPECT_EQ(save_id_for(unknown), std::nullopt);
    // The codec reports a fixed text, while the direct lookup below names the id that was not
    // found.
    EXPECT_EQ(encode_payload(unknown).error(), WRITER_CUSTOM_TEXT);
    EXPECT_EQ(entity_for_save_id(42).error(), "saved entity 42 does not exist");
    EXPECT_EQ(decode_payload<Entity>(Bytes{42}).error(), READER_CUSTOM_TEXT);
    // 0x80 announces a further varint byte that is not there, so decoding fails before any lookup.
    EXPECT_EQ(decode_payload<Entity>(Bytes{0x80}).error(), END_OF_INPUT_TEXT);
}

TEST(EntityRefs, TablesHoldManyEntriesAndEveryId) {
    // Entries given in and out of key order, the ids 0 and 2^64 - 1, and a replaced entry.
    World world;
    std::vector<Entity> entities;
    for (int i = 0; i < 5000; ++i) entities.push_back(world.spawn());
    const std::uint64_t last_id = std::numeric_limits<std::uint64_t>::max();
    ReadTable read;
    WriteTable write;
    for (std::size_t i = 0; i < entities.size(); ++i) {
        // Ids run 0, 7, 14 and so on up to 34986 for the entity before the last, which takes 2^64
        // - 1 instead.
        const std::uint64_t id = i + 1 == entities.size() ? last_id : i * 7;
        read.insert_or_assign(id, entities[i]);
        write.insert_or_assign(entities[i], id);
    }
    // Id 7 already belongs to entities[1], so this replaces an entry and the size stays at 5000.
    // It also arrives after the largest id, out of key order.
    read.insert_or_assign(7, entities[0]);
    write.insert_or_assign(entities[1], 123456);
    EXPECT_EQ(read.size(), entities.size());
    for (std::size_t i = 0; i < entities.size(); ++i) {
        const std::uint64_t id = i + 1 == entities.size() ? last_id : i * 7;
        EXPECT_EQ(read.find(id), i == 1 ? entities[0] : entities[i]) << i;
        EXPECT_EQ(write.find(entities[i]), i == 1 ? 123456 : id) << i;
        // id + 1 falls in a gap between multiples of 7. For last_id the sum would wrap to 0, which
        // is a present key.
        if (id != last_id) {
            EXPECT_EQ(read.find(id + 1), std::nullopt) << i;
        }
    }
    EXPECT_EQ(write.find(world.spawn()), std::nullopt);
    EXPECT_EQ(write.find(Entity()), std::nullopt);
    EXPECT_EQ(ReadTable().find(0), std::nullopt);

    // A save's table reads the ids the world's entities carry.
    world.insert(entities[3], SaveId{41});
    const WriteTable of_world = WriteTable::of_world(world);
    EXPECT_EQ(of_world.find(entities[3]), 41u);
    EXPECT_EQ(of_world.find(entities[4]), std::nullopt);
}

TEST(EntityRefs, ScopesClearAndTablesBelongToTheirThread) {
    World world;
    const Entity e = world.spawn();
    {
        EntityRefScope scope;
        install_write_table({{e, 7}});
        install_read_table({{7, e}});
        // Starts as 0 and not empty, so that an empty value afterwards can only come from the
        // other thread's lookup.
        std::optional<std::uint64_t> seen_elsewhere = 0;
        std::thread other([&] { seen_elsewhere = save_id_for(e); });
        other.join();
        EXPECT_EQ(seen_elsewhere, std::nullopt);
        EXPECT_EQ(save_id_for(e), 7u);
    }
    // The entity is still alive here; the lookup fails because the scope has ended.
    EXPECT_EQ(save_id_for(e), std::nullopt);
    EXPECT_FALSE(entity_for_save_id(7));
}

}  // namespace
}  // namespace quillon_save
