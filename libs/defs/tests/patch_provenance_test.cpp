// Patch touches and the conflicts between mods that they reveal.
#include "patch_provenance.hpp"

#include "def_fixture.hpp"

#include <gtest/gtest.h>

namespace {

using quillon_defs::database::PatchConflict;
using quillon_defs::database::SourceLocation;
using quillon_defs::patch::PatchTouches;
using quillon_defs::patch::record_patch_touches;
using Path = std::vector<std::string>;

// Replays sequences of patch operations through record_patch_touches and checks the conflicts it
// appends. Two touches conflict when they concern the same definition, come from different mods,
// and one path equals or contains the other; the later touch supplies the reported path. The
// locations built here vary only with mod and line, which is enough to tell which two operations a
// conflict names.
SourceLocation operation(std::string mod, std::uint64_t line) {
    return SourceLocation{mod, mod + "/patches/p.ron", "operations[0]", line, 5};
}

// One operation as the recorder sees it; `paths` is a list because a single merge can change
// several fields.
struct Touch {
    const char* target;
    const char* mod;
    std::uint64_t line;
    std::vector<Path> paths;
};

// `path` is in pointer form, as "/components/A/x", while touches carry split segments; the `first`
// pair is the earlier operation.
struct Conflict {
    const char* target;
    const char* path;
    const char* first_mod;
    std::uint64_t first_line;
    const char* second_mod;
    std::uint64_t second_line;
};

TEST(Provenance, Conflicts) {
    const Path a{"components", "A"};
    const Path ax{"components", "A", "x"};
    const Path ay{"components", "A", "y"};
    const Path children{"children"};
    struct Case {
        const char* name;
        std::vector<Touch> touches;
        std::vector<Conflict> conflicts;
    };
    // Each earlier overlapping touch by another mod yields its own entry, so a merge of two fields
    // followed by a set of the component gives two equal conflicts.
    const Case cases[] = {
        {"a field, then the whole component by another mod",
         {{"m:d", "x", 1, {ax}}, {"m:d", "y", 2, {a}}},
         {{"m:d", "/components/A", "x", 1, "y", 2}}},
        {"the whole component, then a field inside it",
         {{"m:d", "x", 1, {a}}, {"m:d", "y", 2, {ax}}},
         {{"m:d", "/components/A/x", "x", 1, "y", 2}}},
        {"siblings do not overlap", {{"m:d", "x", 1, {ax}}, {"m:d", "y", 2, {ay}}}, {}},
        {"one mod never conflicts with itself", {{"m:d", "x", 1, {ax}}, {"m:d", "x", 2, {ax}}}, {}},
        {"other definitions do not count", {{"m:d", "x", 1, {ax}}, {"m:e", "y", 2, {ax}}}, {}},
        {"three mods on one path",
         {{"m:d", "x", 1, {ax}}, {"m:d", "y", 2, {ax}}, {"m:d", "z", 3, {ax}}},
         {{"m:d", "/components/A/x", "x", 1, "y", 2},
          {"m:d", "/components/A/x", "x", 1, "z", 3},
          {"m:d", "/components/A/x", "y", 2, "z", 3}}},
        {"a merge that set two fields, then a set of the whole component",
         {{"m:d", "x", 1, {ax, ay}}, {"m:d", "y", 2, {a}}},
         {{"m:d", "/components/A", "x", 1, "y", 2}, {"m:d", "/components/A", "x", 1, "y", 2}}},
        {"children set and removed by two mods",
         {{"m:d", "x", 1, {children}}, {"m:d", "y", 2, {children}}},
         {{"m:d", "/children", "x", 1, "y", 2}}},
        {"names in pointer form",
         {{"m:d", "x", 1, {{"components", "A/B"}}}, {"m:d", "y", 2, {{"components", "A/B", "~"}}}},
         {{"m:d", "/components/A~1B/~0", "x", 1, "y", 2}}},
    };
    for (const Case& c : cases) {
        // Both start empty for each case and fill up over its touches, since a touch is compared
        // with those recorded before it.
        PatchTouches touches;
        std::vector<PatchConflict> conflicts;
        std::size_t logged = 0;
        for (const Touch& t : c.touches) {
            record_patch_touches(touches, conflicts, t.target, operation(t.mod, t.line), t.paths);
            logged += t.paths.size();
        }
        std::vector<PatchConflict> expected;
        for (const Conflict& e : c.conflicts) {
            expected.push_back(
                {e.target, e.path, operation(e.first_mod, e.first_line), operation(e.second_mod, e.second_line)});
        }
        // Order counts too: with mods x, y and z the result must be x-y when y arrives, then x-z
        // and y-z.
        EXPECT_EQ(conflicts, expected) << c.name;
        // A touch is logged for each path, whether or not it conflicts.
        EXPECT_EQ(touches.touches().size(), logged) << c.name;
    }
}

}  // namespace
