/*
 * Turns the text of one `mod.toml` into a `ModManifest`, or into the first problem found. The TOML
 * reader builds a table of values that carry byte offsets; `read_manifest_table` then sends each
 * top-level key to a reader for its type, and `store` puts the result in its field. These inner
 * readers know nothing of files or lines: they fail with a `ReadError` holding a key path and an
 * offset. `read_mod_manifest` turns that into a `Diagnostic` with line and column, so a new reader
 * need just pass the right path and offset along.
 */
#include "quillon_mods/manifest.hpp"

#include "value_text.hpp"

#include <quillon_toml/reader.hpp>

#include "quillon_base/text_position.hpp"

#include <fmt/format.h>

#include <cstddef>
#include <utility>

namespace quillon_mods::manifest {

namespace {

using quillon::Expected;
using quillon::unexpected;
using quillon_toml::Value;

/// The field a date-time value shows when it is read as a table: such a value reads as a
/// table holding this one key with the date-time's text.
constexpr std::string_view DATE_TIME_FIELD = "$__toml_private_datetime";

// Part of the message for an unknown top-level key. It has to name the same keys as the chain in
// `read_manifest_table`, since nothing ties the two together.
constexpr std::string_view MANIFEST_FIELDS =
    "one of `id`, `version`, `dependencies`, `load_after`, `conflicts`, `permissions`, `script_api`";

/// A value that does not read: its key path, where it stands and why.
struct ReadError {
    std::string path;
    // Counted in bytes from the start of the whole text, byte-order mark included;
    // `read_mod_manifest` takes the mark off again.
    std::size_t offset = 0;
    std::string message;
};

template <typename T>
using Read = Expected<T, ReadError>;

std::string join_key(std::string_view path, std::string_view key) {
    return path.empty() ? std::string(key) : fmt::format("{}.{}", path, key);
}

std::string join_index(std::string_view path, std::size_t index) { return fmt::format("{}[{}]", path, index); }

ReadError invalid_type(const Value& value, std::string path, std::string_view expected) {
    return ReadError{std::move(path), value.offset,
                     fmt::format("invalid type: {}, expected {}", describe_value(value), expected)};
}

// Takes the offset separately because the complaint is about the key, so callers pass `key_offset`
// and not the offset of the value.
ReadError unknown_field(std::string path, std::size_t offset, std::string_view key, std::string_view expected) {
    return ReadError{std::move(path), offset, fmt::format("unknown field `{}`, expected {}", key, expected)};
}

Read<std::string> read_string(const Value& value, std::string path) {
    if (const std::string* text = value.string()) return *text;
    return unexpected(invalid_type(value, std::move(path), "a string"));
}

/// Reads a string value with `parse` (a version or a requirement); a value of another
/// type or a text that does not parse fails at the value.
template <typename T>
Read<T> read_semver(const Value& value, std::string path) {
    const std::string* text = value.string();
    // The expected text is the same for a `Version` and a `VersionReq`, so a wrong type reads
    // alike for `version` and for an entry of `dependencies`.
    if (text == nullptr) return unexpected(invalid_type(value, std::move(path), "semver version"));
    auto parsed = T::parse(*text);
    if (!parsed) return unexpected(ReadError{std::move(path), value.offset, parsed.error().to_string()});
    return std::move(parsed).value();
}

Read<std::vector<std::string>> read_string_list(const Value& value, const std::string& path) {
    const quillon_toml::Array* array = value.array();
    if (array == nullptr) return unexpected(invalid_type(value, path, "a sequence"));
    std::vector<std::string> list;
    list.reserve(array->items.size());
    for (std::size_t i = 0; i < array->items.size(); ++i) {
        auto text = read_string(array->items[i], join_index(path, i));
        if (!text) return unexpected(std::move(text).error());
        list.push_back(std::move(text).value());
    }
    return list;
}

/// The table a map or struct is read from: a table as it is, a date-time as a table of
/// its one private key; nullptr for other values.
const quillon_toml::Table* as_table(const Value& value, quillon_toml::Table& date_time_table) {
    if (const quillon_toml::Table* table = value.table()) return table;
    const quillon_toml::DateTime* date_time = value.date_time();
    if (date_time == nullptr) return nullptr;
    // Both offsets are those of the date-time itself, so an error about the made-up key and one
    // about its value point at the same place. The entry lives in the caller's table, which must
    // outlive the returned pointer.
    date_time_table.entries.emplace(std::string(DATE_TIME_FIELD), Value{date_time->text, value.offset, value.offset});
    return &date_time_table;
}

Read<std::map<std::string, VersionReq, std::less<>>> read_requirements(const Value& value, const std::string& path) {
    quillon_toml::Table date_time_table;
    const quillon_toml::Table* table = as_table(value, date_time_table);
    if (table == nullptr) return unexpected(invalid_type(value, path, "a map"));
    std::map<std::string, VersionReq, std::less<>> requirements;
    for (const auto& [id, entry] : table->entries) {
        // A date-time gets this far as one entry whose text is then parsed as a requirement, so an
        // error there has a path ending in the private key.
        auto req = read_semver<VersionReq>(entry, join_key(path, id));
        if (!req) return unexpected(std::move(req).error());
        requirements.emplace(id, std::move(req).value());
    }
    return requirements;
}

Read<ManifestPermissions> read_permissions(const Value& value, const std::string& path) {
    if (const quillon_toml::Array* array = value.array()) {
        // A struct may be written as the sequence of its fields: the first is `request`.
        if (array->items.empty()) return ManifestPermissions{};
        // Only the first item is looked at, and it must itself be an array: `[["ui"]]` requests
        // `ui`, while `["ui"]` fails at `permissions[0]` because a string is not a sequence.
        auto request = read_string_list(array->items.front(), join_index(path, 0));
        if (!request) return unexpected(std::move(request).error());
        return ManifestPermissions{std::move(request).value()};
    }
    quillon_toml::Table date_time_table;
    const quillon_toml::Table* table = as_table(value, date_time_table);
    if (table == nullptr) return unexpected(invalid_type(value, path, "struct ManifestPermissions"));
    ManifestPermissions permissions;
    for (const auto& [key, entry] : table->entries) {
        // `request` is the single key allowed, so a date-time written here also ends as an unknown
        // field.
        if (key != "request") return unexpected(unknown_field(join_key(path, key), entry.key_offset, key, "`request`"));
        auto request = read_string_list(entry, join_key(path, key));
        if (!request) return unexpected(std::move(request).error());
        permissions.request = std::move(request).value();
    }
    return permissions;
}

/// Assigns a read value to its field, or passes the error on.
template <typename T, typename Field>
Read<void> store(Read<T> read, Field& field) {
    // The field is left untouched on failure. `Field` is a type of its own so that a plain string
    // can also fill the optional `script_api`.
    if (!read) return unexpected(std::move(read).error());
    field = std::move(read).value();
    return {};
}

Read<ModManifest> read_manifest_table(const quillon_toml::Table& root) {
    ModManifest manifest;
    bool has_id = false;
    bool has_version = false;
    for (const auto& [key, value] : root.entries) {
        Read<void> stored;
        if (key == "id") {
            stored = store(read_string(value, key), manifest.id);
            has_id = true;
        } else if (key == "version") {
            stored = store(read_semver<Version>(value, key), manifest.version);
            has_version = true;
        } else if (key == "dependencies") {
            stored = store(read_requirements(value, key), manifest.dependencies);
        } else if (key == "load_after") {
            stored = store(read_string_list(value, key), manifest.load_after);
        } else if (key == "conflicts") {
            stored = store(read_requirements(value, key), manifest.conflicts);
        } else if (key == "permissions") {
            stored = store(read_permissions(value, key), manifest.permissions);
        } else if (key == "script_api") {
            stored = store(read_string(value, key), manifest.script_api);
        } else {
            return unexpected(unknown_field(key, value.key_offset, key, MANIFEST_FIELDS));
        }
        if (!stored) return unexpected(std::move(stored).error());
    }
    // Checked after the loop, so a bad value or an unknown key is reported before a missing `id`.
    // A missing field has no place in the text, hence the empty path and offset 0.
    if (!has_id) return unexpected(ReadError{"", 0, "missing field `id`"});
    if (!has_version) return unexpected(ReadError{"", 0, "missing field `version`"});
    return manifest;
}

}  // namespace

bool is_valid_mod_id(std::string_view id) {
    if (id.empty()) return false;
    for (const char c : id) {
        // Plain range tests keep the result independent of the locale; a byte of a non-ASCII
        // letter matches none of them.
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                             c == '.' || c == '-';
        if (!allowed) return false;
    }
    return true;
}

Expected<ModManifest, Diagnostic> read_mod_manifest(std::string_view text, const SourceLocation& location) {
    // The reader skips a byte-order mark itself; positions are counted after it.
    const std::size_t mark = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    const auto fail = [&](const std::string& path, std::size_t offset, std::string message) {
        SourceLocation at = location.with_path(path);
        // `line_column` gets the text without the mark, so the offset must shrink by the same 3
        // bytes: offset 10 becomes 7. Offset 0, used for missing fields, stays 0 instead of
        // wrapping round below zero.
        const quillon::LineColumn position = quillon::line_column(text.substr(mark), offset > mark ? offset - mark : 0);
        at.line = position.line;
        at.column = position.column;
        return unexpected(Diagnostic(at, std::move(message)));
    };
    auto document = quillon_toml::parse(text);
    if (!document) return fail("", document.error().offset, std::move(document.error().message));
    auto manifest = read_manifest_table(*document);
    if (!manifest) return fail(manifest.error().path, manifest.error().offset, std::move(manifest.error().message));
    return std::move(manifest).value();
}

}  // namespace quillon_mods::manifest
