/*
 * Checks how steps are gathered into a table and chained from a saved version up to a current one.
 * Steps that append a marker byte leave a payload that spells out which of them ran and in what
 * order, and a failing step supplies the error path. Tables come from build_migrations, and their
 * steps are called directly or through migrate_record.
 */
#include "quillon_save/migration.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillon_save {
namespace {

// A step that appends `marker` to the payload.
MigrationStep appending(std::uint8_t marker) {
    // Captures the marker by value, since the step outlives this call.
    return [marker](ByteView payload) -> quillon::Expected<Bytes, std::string> {
        Bytes next(payload.begin(), payload.end());
        next.push_back(marker);
        return next;
    };
}

MigrationStep failing(std::string message) {
    return [message](ByteView) -> quillon::Expected<Bytes, std::string> { return quillon::unexpected(message); };
}

TEST(Migration, LaterStepsForOneVersionReplaceEarlierOnes) {
    const Migrations migrations = build_migrations({{1, appending('a')}, {2, appending('c')}, {1, appending('b')}});
    ASSERT_EQ(migrations.size(), 2u);
    // Version 1 was given 'a' and then 'b'; 'b' alone shows that steps are replaced, not chained.
    EXPECT_EQ(migrations.at(1)(Bytes{}).value(), Bytes{'b'});
    EXPECT_EQ(migrations.at(2)(Bytes{}).value(), Bytes{'c'});

    const Migrations descending = build_migrations({{5, appending('5')}, {3, appending('3')}, {4, appending('4')}});
    std::vector<std::uint32_t> order;
    for (const auto& [from, step] : descending) order.push_back(from);
    EXPECT_EQ(order, (std::vector<std::uint32_t>{3, 4, 5}));
}

TEST(Migration, UpgradesStepByStep) {
    const Migrations migrations = build_migrations({{1, appending('x')}, {2, appending('y')}});
    // 'x' lifts 1 to 2 and 'y' lifts 2 to 3, so a record saved at 2 gets only 'y'.
    EXPECT_EQ(migrate_record(3, migrations, 1, Bytes{'p'}).value(), (Bytes{'p', 'x', 'y'}));
    EXPECT_EQ(migrate_record(3, migrations, 2, Bytes{'p'}).value(), (Bytes{'p', 'y'}));
    EXPECT_EQ(migrate_record(3, migrations, 3, Bytes{'p'}).value(), (Bytes{'p'}));
}

TEST(Migration, Failures) {
    const Migrations only_from_1 = build_migrations({{1, appending('x')}});
    // The step from 1 succeeds, so the text names 2, where the chain breaks.
    EXPECT_EQ(migrate_record(3, only_from_1, 1, Bytes{}).error(), "no migration from version 2");
    EXPECT_EQ(migrate_record(3, only_from_1, 4, Bytes{}).error(), "saved with version 4, this game knows 3");
    const Migrations broken = build_migrations({{1, failing("bad field")}});
    EXPECT_EQ(migrate_record(2, broken, 1, Bytes{}).error(), "migration from 1 failed: bad field");
}

}  // namespace
}  // namespace quillon_save
