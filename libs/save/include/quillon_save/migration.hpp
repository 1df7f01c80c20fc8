#pragma once
// Payload migrations: each codec keeps, per payload version it can upgrade from, one step
// that turns a payload of that version into one of the next version. A record saved with
// an older version is carried step by step up to the codec's current version before its
// decoder sees it.

#include "quillon_base/expected.hpp"
#include "quillon_save/payload_codec.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace quillon_save {

/// One upgrade step: a payload of version v to a payload of version v + 1, or a failure
/// message.
using MigrationStep = std::function<quillon::Expected<Bytes, std::string>(ByteView payload)>;

/// A codec's steps by the version each upgrades from.
using Migrations = std::map<std::uint32_t, MigrationStep>;

/// The steps of a registration, as (from-version, step) pairs in the order given.
using MigrationList = std::vector<std::pair<std::uint32_t, MigrationStep>>;

/// The map of a registration's steps: ordered by from-version; of several steps for the
/// same version only the one given last remains.
Migrations build_migrations(MigrationList steps);

/// `payload`, saved with `record_version`, upgraded to `current_version`. Fails with
/// "saved with version {}, this game knows {}" for a record newer than the codec, "no
/// migration from version {}" for a missing step and "migration from {} failed: {}" when a
/// step fails. A record at the current version passes unchanged.
quillon::Expected<Bytes, std::string> migrate_record(std::uint32_t current_version, const Migrations& migrations,
                                                     std::uint32_t record_version, ByteView payload);

}  // namespace quillon_save
