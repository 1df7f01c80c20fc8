#pragma once
// Loading the Fluent translation files of all mods into one `Localization`: each mod's
// locales/<locale>/<namespace>/<file>.ftl, in load order and, within a mod, in byte order
// of the paths. A message is addressed as "<namespace>:<name>"; a later file's entry of
// the same locale, namespace and name replaces the earlier one and leaves an override
// record. Loading is all or nothing: the first problem is the one diagnostic returned.
//
//     auto l10n = load_fluent_resources(*set.source, locale_dirs(set), "en", "en");

#include "quillon_localization/localization.hpp"

#include <quillon_mods/ordering.hpp>
#include <quillon_vfs/source.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_localization {

/// One mod's translations folder.
struct LocaleDir {
    /// The mod's id.
    std::string mod_id;
    /// The mod's locales folder in the file source: its root followed by "/locales".
    std::string dir;

    friend bool operator==(const LocaleDir&, const LocaleDir&) = default;
};

/// The largest Fluent file accepted, in bytes (1 MiB); a file of exactly this size loads.
inline constexpr std::size_t MAX_FLUENT_RESOURCE_BYTES = 1048576;

/// The most bytes of Fluent files one mod may hold in all (8 MiB), every locale counted;
/// the file that passes it is refused with "Fluent resources of this mod exceed 8 MiB".
/// A parsed file takes several tens of times its size in memory, so this, not the limit
/// per file, bounds what a mod's translations cost.
inline constexpr std::size_t MAX_MOD_FLUENT_BYTES = 8 * MAX_FLUENT_RESOURCE_BYTES;

/// The most bytes of Fluent files one locale may hold over all mods together (8 MiB);
/// the file that passes it is refused with "Fluent resources of locale '<tag>' exceed
/// 8 MiB", at that file of the mod that crosses the bound.
inline constexpr std::size_t MAX_LOCALE_FLUENT_BYTES = 8 * MAX_FLUENT_RESOURCE_BYTES;

/// The most bytes of Fluent files all mods together may hold, every locale counted
/// (16 MiB); the file that passes it is refused with "Fluent resources of all mods exceed
/// 16 MiB", at that file of the mod that crosses the bound. Parsed, Fluent text takes
/// about 10 times its size in memory as prose and up to about 65 times as dense
/// placeables, so this bounds what all translations cost to about 1 GB.
inline constexpr std::size_t MAX_TOTAL_FLUENT_BYTES = 16 * MAX_FLUENT_RESOURCE_BYTES;

/// The totals one load holds Fluent files to, in bytes. The defaults are the constants
/// above; a message names its bound in MiB when it is a whole number of them, in bytes
/// otherwise ("exceed 4096 bytes").
struct FluentLimits {
    /// All files of one mod, every locale counted.
    std::size_t per_mod = MAX_MOD_FLUENT_BYTES;
    /// All files of one locale (canonical tag), over all mods.
    std::size_t per_locale = MAX_LOCALE_FLUENT_BYTES;
    /// All files of all mods and locales.
    std::size_t total = MAX_TOTAL_FLUENT_BYTES;
};

/// The locales folder of every mod of `set`, in load order.
std::vector<LocaleDir> locale_dirs(const quillon_mods::ordering::ModSet& set);

/// Builds a `Localization` for the locale and fallback tags from the `.ftl` files below
/// each folder of `dirs` (a folder that does not exist is passed over). Each file is read
/// with a bounded read, so an oversized file is refused without reading it whole (as is
/// the file that takes its mod, its locale or all mods past a total of `limits`), then
/// checked as UTF-8 and parsed; syntax errors and duplicate names within a file fail
/// with their line and column.
quillon::Expected<Localization, Diagnostic> load_fluent_resources(const quillon_vfs::AssetSource& source,
                                                                  const std::vector<LocaleDir>& dirs,
                                                                  std::string_view locale, std::string_view fallback,
                                                                  const FluentLimits& limits = {});

/// A copy of `location` at the line and column of the byte `offset` of `text` (line: 1
/// plus the line feeds before it; column: 1 plus the characters since the last one).
SourceLocation location_at_offset(const SourceLocation& location, std::string_view text, std::size_t offset);

}  // namespace quillon_localization
