/*
 * Brings the payload of an old record up to the version its codec reads, one step at a time, with
 * the steps held in a map keyed by the version each starts from.
 */
#include "quillon_save/migration.hpp"

#include <fmt/format.h>

namespace quillon_save {

Migrations build_migrations(MigrationList steps) {
    Migrations migrations;
    // Later steps for the same version replace earlier ones, so the last given remains.
    for (auto& [from, step] : steps) migrations.insert_or_assign(from, std::move(step));
    return migrations;
}

quillon::Expected<Bytes, std::string> migrate_record(std::uint32_t current_version, const Migrations& migrations,
                                                     std::uint32_t record_version, ByteView payload) {
    // Steps only lead upwards, so a newer record cannot be read.
    if (record_version > current_version) {
        return quillon::unexpected(
            fmt::format("saved with version {}, this game knows {}", record_version, current_version));
    }
    Bytes upgraded(payload.begin(), payload.end());
    // A record at version 1 with 3 current runs steps 1 and 2; a current one comes back as a plain
    // copy. Any gap fails the whole record.
    for (std::uint32_t version = record_version; version < current_version; ++version) {
        const auto step = migrations.find(version);
        if (step == migrations.end()) return quillon::unexpected(fmt::format("no migration from version {}", version));
        auto next = step->second(upgraded);
        if (!next) return quillon::unexpected(fmt::format("migration from {} failed: {}", version, next.error()));
        upgraded = std::move(*next);
    }
    return upgraded;
}

}  // namespace quillon_save
