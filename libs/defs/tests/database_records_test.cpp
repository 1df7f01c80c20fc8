// Placing diagnostics on the positions that patches recorded in a component entry.
#include "quillon_defs/database_records.hpp"

#include "def_fixture.hpp"

#include <gtest/gtest.h>

namespace {

using quillon_defs::database::ComponentEntry;
using quillon_defs::database::DefRecord;
using quillon_defs::diagnostic::Diagnostic;
using quillon_defs::diagnostic::SourceLocation;

// A recorded position without a path. A moved diagnostic keeps its own path, so only file, line
// and column matter here.
SourceLocation place(std::uint64_t line, std::uint64_t column, std::string file = "defs/t.ron") {
    return SourceLocation{"core", std::move(file), "", line, column};
}

// Position 2:3 belongs to none of the recorded places, so a diagnostic that was not moved stands
// out.
Diagnostic at_path(std::string path) {
    return Diagnostic(SourceLocation{"core", "defs/t.ron", std::move(path), 2, 3}, "bad");
}

ComponentEntry entry_with_spans() {
    // The component's own location is 10:1 and its override 20:1; the two differ so that a result
    // shows which one was used.
    ComponentEntry entry{
        "(a: (b: [1]))", SourceLocation{"core", "defs/t.ron", "components.T", 10, 1}, place(20, 1), {}};
    // The keys are full paths from "components" on. The span of field c lies in another file, so
    // the file has to move along with line and column.
    entry.spans.emplace("components.T.a", place(21, 5));
    entry.spans.emplace("components.T.a.b", place(22, 9));
    entry.spans.emplace("components.T.c", place(23, 2, "patches/p.ron"));
    return entry;
}

TEST(ComponentEntry, LocateTakesTheLongestRecordedField) {
    struct Case {
        const char* path;
        std::uint64_t line, column;
        const char* file;
    };
    // The longest recorded path that ends at a field boundary wins: a.b[3] belongs to a.b, and a.x
    // falls back to a. Field ab merely begins with the same letter as a, so it gets the override
    // location.
    const Case cases[] = {
        {"components.T.a.b[3]", 22, 9, "defs/t.ron"},
        {"components.T.a.b", 22, 9, "defs/t.ron"},
        {"components.T.a.x", 21, 5, "defs/t.ron"},
        {"components.T.ab", 20, 1, "defs/t.ron"},  // no span matches: the override location
        {"components.T", 20, 1, "defs/t.ron"},
        {"components.T.c", 23, 2, "patches/p.ron"},
    };
    const ComponentEntry entry = entry_with_spans();
    for (const Case& c : cases) {
        const Diagnostic moved = entry.locate(at_path(c.path));
        EXPECT_EQ(moved.line, c.line) << c.path;
        EXPECT_EQ(moved.column, c.column) << c.path;
        EXPECT_EQ(moved.file, c.file) << c.path;
        // The path still names the exact field, even when the position is that of an enclosing
        // one.
        EXPECT_EQ(moved.path, c.path);
        EXPECT_EQ(moved.message, "bad");
    }
}

TEST(ComponentEntry, LocateWithoutOverrideChangesNothing) {
    // Spans count only once a patch set the override location.
    ComponentEntry entry{"()", SourceLocation{"core", "defs/t.ron", "components.T", 20, 1}, std::nullopt, {}};
    // This span matches the path exactly, so only the missing override keeps the diagnostic in
    // place.
    entry.spans.emplace("components.T.a", place(21, 5));
    const Diagnostic d = at_path("components.T.a");
    EXPECT_EQ(entry.locate(d), d);
}

TEST(DefRecord, DiagnosticAtAComponentField) {
    DefRecord record;
    record.id = "core:thing";
    record.location = SourceLocation{"core", "defs/t.ron", "id", 19, 3};
    record.components.emplace("T", entry_with_spans());

    // The component name and the field are joined to components.T.a.b[0], which is then placed by
    // the spans in the same way as in locate(), here by the one for a.b.
    const Diagnostic field = record.diagnostic_at("T", "a.b[0]", "bad");
    EXPECT_EQ(field, Diagnostic(SourceLocation{"core", "defs/t.ron", "components.T.a.b[0]", 22, 9}, "bad"));

    // A definition without that component: its own location, path unchanged.
    const Diagnostic missing = record.diagnostic_at("U", "a", "bad");
    EXPECT_EQ(missing, Diagnostic(record.location, "bad"));
}

}  // namespace
