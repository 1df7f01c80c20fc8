/*
 * Checks how manifest text becomes a mod manifest and which diagnostic a faulty one yields.
 * Accepted manifests are read directly and compared field by field; faulty ones go through
 * outcome, which flattens the result to one string, so a table of inputs can be matched against
 * complete messages with position and key path. The last test covers the id character rule, which
 * the reader itself does not apply: an id such as "a" or a bad one is judged separately from
 * reading.
 */
#include "quillon_mods/manifest.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quillon_mods::manifest {
namespace {

// Supplies the mod label and path at the start of each expected diagnostic. The label comes from
// here and not from the text, so it stays "core" even where the manifest holds another id.
const SourceLocation kAt = SourceLocation::synthetic("core", "core/mod.toml");

/// The diagnostic's display text, or "ok" when the manifest reads.
std::string outcome(std::string_view text) {
    auto manifest = read_mod_manifest(text, kAt);
    return manifest ? "ok" : manifest.error().to_string();
}

// Only id and version are required. The collections come back empty, while script_api stays an
// empty optional, so an absent value can be told from an empty string.
TEST(ReadModManifest, MinimalManifestTakesTheDefaults) {
    auto manifest = read_mod_manifest("id = \"core\"\nversion = \"1.0.0\"\n", kAt);
    ASSERT_TRUE(manifest) << manifest.error().to_string();
    EXPECT_EQ(manifest->id, "core");
    EXPECT_EQ(manifest->version.to_string(), "1.0.0");
    EXPECT_TRUE(manifest->dependencies.empty());
    EXPECT_TRUE(manifest->load_after.empty());
    EXPECT_TRUE(manifest->conflicts.empty());
    EXPECT_TRUE(manifest->permissions.request.empty());
    EXPECT_FALSE(manifest->script_api.has_value());
}

// The text mixes a byte order mark, a comment, an inline table, a dotted key and a table header,
// and all of them must end in the same fields. The table header has to come last, because keys
// written after it would belong to dependencies.
TEST(ReadModManifest, ReadsEveryFieldInEveryTomlForm) {
    const std::string_view text =
        "\xEF\xBB\xBF"
        "# an extras mod\n"
        "id = \"extras\"\n"
        "version = \"1.2.3-rc.1+build.5\"\n"
        "load_after = [\"music\", \"core\", \"music\"]\n"
        "script_api = \"not a version\"\n"
        "conflicts = { oldlib = \"<2\", \"x.y\" = \"*\" }\n"
        "permissions.request = [\"ui\", \"ui\", \"teleport\"]\n"
        "[dependencies]\n"
        "core = \"1.2\"\n"
        "base = \">=1.0, <2.0\"\n";
    auto manifest = read_mod_manifest(text, kAt);
    ASSERT_TRUE(manifest) << manifest.error().to_string();
    EXPECT_EQ(manifest->id, "extras");
    EXPECT_EQ(manifest->version.to_string(), "1.2.3-rc.1+build.5");
    // The list keeps its order and its repeats; nothing is sorted or merged while reading.
    EXPECT_EQ(manifest->load_after, (std::vector<std::string>{"music", "core", "music"}));
    // Any string is accepted here: script_api is stored as text and not parsed as a version.
    EXPECT_EQ(manifest->script_api, "not a version");
    EXPECT_EQ(manifest->permissions.request, (std::vector<std::string>{"ui", "ui", "teleport"}));
    std::string deps;
    for (const auto& [id, req] : manifest->dependencies) deps += id + " " + req.to_string() + ";";
    // Iteration follows the key, not the text, so base comes before core although core is written
    // first. A bare "1.2" is a caret requirement and prints as ^1.2.
    EXPECT_EQ(deps, "base >=1.0, <2.0;core ^1.2;");
    std::string conflicts;
    for (const auto& [id, req] : manifest->conflicts) conflicts += id + " " + req.to_string() + ";";
    // The quoted key "x.y" stays one id with a dot in it; unquoted, the dot would open a nested
    // table.
    EXPECT_EQ(conflicts, "oldlib <2;x.y *;");
}

TEST(ReadModManifest, PermissionsMayBeWrittenAsASequence) {
    const std::string head = "id = \"core\"\nversion = \"1.0.0\"\n";
    // A sequence fills the struct by position: element 0 becomes request, and the second element
    // is ignored without an error.
    auto first = read_mod_manifest(head + "permissions = [[\"ui\", \"audio\"], [\"never read\"]]", kAt);
    ASSERT_TRUE(first) << first.error().to_string();
    EXPECT_EQ(first->permissions.request, (std::vector<std::string>{"ui", "audio"}));
    // With no element 0, request falls back to its default, the empty list.
    auto empty = read_mod_manifest(head + "permissions = []", kAt);
    ASSERT_TRUE(empty) << empty.error().to_string();
    EXPECT_TRUE(empty->permissions.request.empty());
}

TEST(ReadModManifest, ReportsTheFirstErrorByKeyOrderWithPathAndPosition) {
    struct Case {
        const char* text;
        const char* diagnostic;
    };
    // Columns count characters from 1 and leave out a leading byte order mark: in the last case
    // the two-byte é takes one column, so the semicolon is at 10. Errors in the TOML syntax itself
    // carry no key path. A date-time acts as a map with one private key, which is why permissions
    // reports that key as unknown. The large integers sit on the limits: 18446744073709551615
    // still fits 64 unsigned bits and gets no suffix, one more becomes u128, and 2 to the power
    // 128 overflows.
    const Case cases[] = {
        {"", "[mod core] core/mod.toml:1:1: missing field `id`"},
        {"\n\nid = \"core\"", "[mod core] core/mod.toml:1:1: missing field `version`"},
        {"id = \"core\"\nversion = \"1.0.0\"\nname = \"Core\"",
         "[mod core] core/mod.toml:3:1 (name): unknown field `name`, expected one of `id`, `version`, "
         "`dependencies`, `load_after`, `conflicts`, `permissions`, `script_api`"},
        {"id = \"core\"\nversion = \"1.0.0\"\n[permissions]\nrequest = []\nallow = [\"ui\"]",
         "[mod core] core/mod.toml:5:1 (permissions.allow): unknown field `allow`, expected `request`"},
        {"zzz = 1\nid = \"core\"\nversion = \"1.0\"",
         "[mod core] core/mod.toml:3:11 (version): unexpected end of input while parsing minor version number"},
        {"aaa = 1\nid = \"core\"\nversion = \"1.0\"",
         "[mod core] core/mod.toml:1:1 (aaa): unknown field `aaa`, expected one of `id`, `version`, "
         "`dependencies`, `load_after`, `conflicts`, `permissions`, `script_api`"},
        {"id = 5", "[mod core] core/mod.toml:1:6 (id): invalid type: integer `5`, expected a string"},
        {"id = \"core\"\nversion = \"1.0.0\"\nload_after = [\"a\", 7]",
         "[mod core] core/mod.toml:3:20 (load_after[1]): invalid type: integer `7`, expected a string"},
        {"id = \"core\"\nversion = \"1.0.0\"\nload_after = \"a\\\"b\"",
         "[mod core] core/mod.toml:3:14 (load_after): invalid type: string \"a\\\"b\", expected a sequence"},
        {"id = \"core\"\nversion = 1",
         "[mod core] core/mod.toml:2:11 (version): invalid type: integer `1`, expected "
         "semver version"},
        {"id = \"core\"\nversion = \" 1.0.0\"",
         "[mod core] core/mod.toml:2:11 (version): unexpected character ' ' while parsing major version number"},
        {"id = \"core\"\nversion = \"1.0.0\"\n[dependencies.base]\nversion = \"1\"",
         "[mod core] core/mod.toml:3:15 (dependencies.base): invalid type: map, expected semver version"},
        {"id = \"core\"\nversion = \"1.0.0\"\ndependencies = { base = \"^x\" }",
         "[mod core] core/mod.toml:3:25 (dependencies.base): unexpected character 'x' while parsing major version "
         "number"},
        {"id = \"core\"\nversion = \"1.0.0\"\nconflicts = [1]",
         "[mod core] core/mod.toml:3:13 (conflicts): invalid type: sequence, expected a map"},
        {"id = \"core\"\nversion = \"1.0.0\"\nconflicts.x = \"*, 1.0\"",
         "[mod core] core/mod.toml:3:15 (conflicts.x): wildcard req (*) must be the only comparator in the "
         "version req"},
        {"id = \"core\"\nversion = \"1.0.0\"\npermissions = true",
         "[mod core] core/mod.toml:3:15 (permissions): invalid type: boolean `true`, expected struct "
         "ManifestPermissions"},
        {"id = \"core\"\nversion = \"1.0.0\"\npermissions = 1979-05-27",
         "[mod core] core/mod.toml:3:15 (permissions.$__toml_private_datetime): unknown field "
         "`$__toml_private_datetime`, expected `request`"},
        {"id = \"core\"\nversion = \"1.0.0\"\npermissions = [\"ui\"]",
         "[mod core] core/mod.toml:3:16 (permissions[0]): invalid type: string \"ui\", expected a sequence"},
        {"id = \"core\"\nversion = \"1.0.0\"\npermissions.request = [{}]",
         "[mod core] core/mod.toml:3:24 (permissions.request[0]): invalid type: map, expected a string"},
        {"id = 1979-05-27T07:32:00Z", "[mod core] core/mod.toml:1:6 (id): invalid type: map, expected a string"},
        {"id = 2.5e-7",
         "[mod core] core/mod.toml:1:6 (id): invalid type: floating point `0.00000025`, expected a "
         "string"},
        {"id = 18446744073709551615",
         "[mod core] core/mod.toml:1:6 (id): invalid type: integer `18446744073709551615`, expected a string"},
        {"id = -9223372036854775809",
         "[mod core] core/mod.toml:1:6 (id): invalid type: integer `-9223372036854775809` as i128, expected a string"},
        {"id = 18446744073709551616",
         "[mod core] core/mod.toml:1:6 (id): invalid type: integer `18446744073709551616` as u128, expected a string"},
        {"id = 340282366920938463463374607431768211456", "[mod core] core/mod.toml:1:6: integer number overflowed"},
        {"id = 1e999", "[mod core] core/mod.toml:1:6: floating-point number overflowed"},
        {"id = \"a\"\nid = \"b\"", "[mod core] core/mod.toml:2:1: duplicate key"},
        {"\xEF\xBB\xBFid = 5", "[mod core] core/mod.toml:1:6 (id): invalid type: integer `5`, expected a string"},
        {"\xEF\xBB\xBF\xEF\xBB\xBFid = 5", "[mod core] core/mod.toml:1:1: expected a key"},
        {"id = \"\xC3\xA9t\xC3\xA9\"\nversion = \"1.0.0\"\nscript_api = 2",
         "[mod core] core/mod.toml:3:14 (script_api): invalid type: integer `2`, expected a string"},
        {"id = \"\xC3\xA9\" ; x", "[mod core] core/mod.toml:1:10: expected a line end"},
    };
    // The input is printed on failure, since the loop gives no other hint at which case broke.
    for (const Case& c : cases) EXPECT_EQ(outcome(c.text), c.diagnostic) << c.text;
}

// A requirement may hold 32 comparators. Both sides of the limit are tested, so a shift by one in
// either direction shows up.
TEST(ReadModManifest, ExcessiveComparatorsFailAtTheRequirement) {
    std::string req = "\">=0.0.1";
    // One comparator is there already and the loop adds 32, which makes 33. The opening quote is
    // part of req; the closing one is added at each use.
    for (int i = 1; i < 33; ++i) req += ", >=0.0.1";
    const std::string head = "id = \"core\"\nversion = \"1.0.0\"\n[dependencies]\nbase = ";
    EXPECT_EQ(outcome(head + req + "\""),
              "[mod core] core/mod.toml:4:8 (dependencies.base): excessive number of version comparators");
    // Cutting at the last comma removes exactly one comparator and leaves 32.
    const std::string fits = req.substr(0, req.rfind(','));
    EXPECT_EQ(outcome(head + fits + "\""), "ok");
}

// The marks are underscore, dot and hyphen. A single character or a leading digit is enough for a
// valid id.
TEST(IsValidModId, AcceptsOnlyAsciiLettersDigitsAndThreeMarks) {
    for (const char* id : {"core", "core_2.b-c", "B", "0"}) EXPECT_TRUE(is_valid_mod_id(id)) << id;
    // The empty id fails too, as does é, whose bytes lie outside ASCII. Colon, slash and backslash
    // are refused along with the space.
    for (const char* id : {"", "a b", "a/b", "\xC3\xA9", "a:b", "a\\b"}) EXPECT_FALSE(is_valid_mod_id(id)) << id;
}

}  // namespace
}  // namespace quillon_mods::manifest
