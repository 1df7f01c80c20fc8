// Permission names and the ordered set.
#include "quillon_script/permissions.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using quillon_script::parse_permission;
using quillon_script::Permission;
using quillon_script::permission_name;
using quillon_script::PermissionSet;

// Position i is cast to the enumerator with value i, so the names must stand in enumerator order;
// a permission inserted in the middle of the enum shifts each name after it.
TEST(Permissions, NamesReadBackExactlyAndNothingElseReads) {
    const std::vector<std::string_view> names = {"world.read",         "world.write", "events.emit", "events.listen",
                                                 "state.foreign_read", "ui",          "audio",       "localization"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto permission = static_cast<Permission>(i);
        EXPECT_EQ(permission_name(permission), names[i]);
        EXPECT_EQ(parse_permission(names[i]), permission);
    }
    // Matching is exact: a capital, a trailing space, an underscore for the dot or a bare prefix
    // gives nullopt instead of a near match.
    for (const char* wrong : {"", "World.read", "world", "ui ", "world_read", "events"}) {
        EXPECT_EQ(parse_permission(wrong), std::nullopt) << wrong;
    }
}

TEST(Permissions, ASetHoldsEachOnceAndPrintsInPermissionOrder) {
    PermissionSet set;
    EXPECT_TRUE(set.empty());
    set.insert(Permission::Ui);
    set.insert(Permission::WorldWrite);
    set.insert(Permission::Ui);
    EXPECT_EQ(set.size(), 2u);
    EXPECT_TRUE(set.contains(Permission::WorldWrite));
    EXPECT_FALSE(set.contains(Permission::WorldRead));
    // Ui went in first, yet "world.write" (value 1) prints before "ui" (value 5). for_each below
    // visits in the same order.
    EXPECT_EQ(set.names(), "world.write, ui");
    std::vector<Permission> seen;
    set.for_each([&](Permission p) { seen.push_back(p); });
    EXPECT_EQ(seen, (std::vector<Permission>{Permission::WorldWrite, Permission::Ui}));
}

}  // namespace
