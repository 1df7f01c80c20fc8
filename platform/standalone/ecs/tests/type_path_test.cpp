/*
 * Checks that type_path<T>() finds a path given as a member constant, a member function or a
 * TypePath specialization, and that type_id<T>() ignores const.
 */
#include "quillon_ecs/type_path.hpp"

#include <gtest/gtest.h>

namespace quillon_ecs {
namespace {

struct Member {
    static constexpr std::string_view type_path = "game::Member";
};
template <typename T>
struct Wrapper {
    static std::string type_path() { return "game::Wrapper<" + quillon_ecs::type_path<T>() + ">"; }
};
enum class Mode { A };
struct NoPath {};

}  // namespace
}  // namespace quillon_ecs

// An enum cannot hold a type_path member, so its path comes from this specialization, which must
// stand before the first use of type_path<Mode>().
template <>
struct quillon_ecs::TypePath<quillon_ecs::Mode> {
    static constexpr std::string_view value = "game::Mode";
};

namespace quillon_ecs {
namespace {

TEST(TypePath, DeclaredFormsCompose) {
    EXPECT_EQ(type_path<Member>(), "game::Member");
    EXPECT_EQ(type_path<Mode>(), "game::Mode");
    EXPECT_EQ(type_path<Wrapper<Wrapper<Mode>>>(), "game::Wrapper<game::Wrapper<game::Mode>>");
    static_assert(!HasTypePath<NoPath>);
}

TEST(TypePath, TypeIdsAreDistinctPerType) {
    EXPECT_EQ(type_id<Member>(), type_id<const Member>());
    EXPECT_NE(type_id<Member>(), type_id<Mode>());
    EXPECT_TRUE(type_id<NoPath>().valid());
    EXPECT_FALSE(TypeId().valid());
}

}  // namespace
}  // namespace quillon_ecs
