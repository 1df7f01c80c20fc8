#include "quillon_save/entity_refs.hpp"

#include "quillon_ecs/world.hpp"

#include <gtest/gtest.h>

#include <thread>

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
    EXPECT_EQ(encode_payload(unknown).error(), WRITER_CUSTOM_TEXT);
    EXPECT_EQ(entity_for_save_id(42).error(), "saved entity 42 does not exist");
    EXPECT_EQ(decode_payload<Entity>(Bytes{42}).error(), READER_CUSTOM_TEXT);
    EXPECT_EQ(decode_payload<Entity>(Bytes{0x80}).error(), END_OF_INPUT_TEXT);
}

TEST(EntityRefs, ScopesClearAndTablesBelongToTheirThread) {
    World world;
    const Entity e = world.spawn();
    {
        EntityRefScope scope;
        install_write_table({{e, 7}});
        install_read_table({{7, e}});
        std::optional<std::uint64_t> seen_elsewhere = 0;
        std::thread other([&] { seen_elsewhere = save_id_for(e); });
        other.join();
        EXPECT_EQ(seen_elsewhere, std::nullopt);
        EXPECT_EQ(save_id_for(e), 7u);
    }
    EXPECT_EQ(save_id_for(e), std::nullopt);
    EXPECT_FALSE(entity_for_save_id(7));
}

}  // namespace
}  // namespace quillon_save
