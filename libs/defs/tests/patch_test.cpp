// Patch documents: reading, path and operation errors with their positions, and the
// changes operations make to the loaded definitions (texts, spans, removals, touches).
#include "patch.hpp"
#include "patch_value.hpp"

#include "mod_tree.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace quillon_defs::testing;
using quillon_defs::database::LoadedDefs;
using quillon_defs::database::PatchConflict;
using quillon_defs::database::SourceLocation;
using quillon_defs::patch::apply_patch_document;
using quillon_defs::patch::PatchTouches;

// Runs whole patch documents against a small set of loaded definitions and checks the diagnostic,
// or the texts, spans, removals, touches and conflicts left behind. A test builds text with
// document() and passes it to PatchRun::apply, which writes it to a file tree and calls
// apply_patch_document; the test then reads the state in the same PatchRun. That state carries
// over from one apply to the next, so the order of calls within a test matters. Many expected
// positions are lines and columns of the generated text, so the layout made by document() must
// stay as it is.
constexpr const char* PATCH_FILE = "x/patches/p.ron";

struct PatchRun {
    ModTree tree;
    // `core:tree` owns a struct and a string-keyed map, `core:kid` inherits from it and owns
    // nothing, and `core:orphan` names a parent that is not loaded.
    LoadedDefs loaded = loaded_defs({
        loaded_def("core:tree", std::nullopt,
                   {{"Sprite", "Sprite(size: 1, frames: [1, 2])"}, {"Stats", "{\"hp\": 1}"}}),
        loaded_def("core:kid", "core:tree"),
        loaded_def("core:orphan", "core:missing", {{"Size", "(value: 1)"}}),
    });
    PatchTouches touches;
    std::vector<PatchConflict> conflicts;

    // Applies `text` as the document `path` of mod `mod`; the diagnostic's text or "".
    std::string apply(std::string_view text, std::string mod = "x", std::string path = PATCH_FILE) {
        tree.write(path, text);
        const auto applied = apply_patch_document(tree.source(), mod, path, loaded, touches, conflicts);
        // Success gives the empty string, so a failed comparison with "" prints the diagnostic.
        return applied ? std::string() : applied.error().to_string();
    }

    // The id must be loaded and the name must be among the definition's own components, since both
    // lookups are dereferenced directly. `core:kid` has no Sprite entry until a patch has created
    // one.
    const quillon_defs::database::ComponentEntry& component(std::string_view id, std::string_view name) const {
        return loaded.find(id)->second.components.find(name)->second;
    }
};

// A document on core:tree whose operations stand one per line from line 2, indented by two.
std::string document(std::string_view target, std::vector<std::string> operations) {
    std::string text = "(target: \"" + std::string(target) + "\", operations: [\n";
    for (const std::string& operation : operations) text += "  " + operation + ",\n";
    return text + "])\n";
}

TEST(Patch, DocumentErrors) {
    struct Case {
        std::string text;
        std::string diagnostic;
    };
    const std::string at = "[mod x] x/patches/p.ron:";
    // An unknown target takes precedence over a bad path: `core:nope` comes with "/", which would
    // be refused too. A missing field is placed at the closing parenthesis, as 2:31 for the `add`
    // without a value: the indent, `add(path: ` and an 18-character string fill columns 1 to 30.
    const Case cases[] = {
        {document("tree", {}), at + "1:1 (target): unknown patch target 'tree'"},
        {document("core:nope", {"set(path: \"/\", value: 1)"}), at + "1:1 (target): unknown patch target 'core:nope'"},
        {"PatchDocument(target: \"core:tree\")",
         at + "1:34 (operations): Unexpected missing field named `operations` in `PatchDocument`"},
        {"Patch(target: \"core:tree\", operations: [])", at + "1:1: Expected struct `PatchDocument` but found `Patch`"},
        {"(target: 5, operations: [])", at + "1:10 (target): Expected string"},
        {"(target: \"core:tree\", operations: [], extra: 1)",
         at + "1:39 (extra): Unexpected field named `extra` in `PatchDocument`, expected either `target` or "
              "`operations` instead"},
        {document("core:tree",
                  {"set(path: \"/components/Stats/hp\", value: 2)", "set(path: \"/components/Sprite\", valeu: 3)"}),
         at + "3:35 (operations[1].valeu): Unexpected field named `valeu` in `set`, expected either `path` or `value` "
              "instead"},
        {document("core:tree", {"put(path: \"/children\")"}),
         at + "2:3 (operations[0]): Unexpected variant named `put` in enum `ParsedOperation`, expected one of `set`, "
              "`add`, `remove`, or `merge` instead"},
        {document("core:tree", {"remove(path: \"/children\", value: [])"}),
         at + "2:29 (operations[0].value): Unexpected field named `value` in `remove`, expected `path` instead"},
        {document("core:tree", {"add(path: \"/components/Glow\")"}),
         at + "2:31 (operations[0].value): Unexpected missing field named `value` in `add`"},
    };
    for (const Case& c : cases) {
        PatchRun run;
        EXPECT_EQ(run.apply(c.text), c.diagnostic) << c.text;
    }
    PatchRun run;
    EXPECT_EQ(run.apply(""), at + "1:1: Expected opening `(` for struct `PatchDocument`");
    // Called directly, because PatchRun::apply would create the file first.
    const auto missing =
        apply_patch_document(run.tree.source(), "x", "x/patches/none.ron", run.loaded, run.touches, run.conflicts);
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().to_string().starts_with("[mod x] x/patches/none.ron:1:1: VFS 'x/patches/none.ron': "))
        << missing.error().to_string();
}

TEST(Patch, OperationErrors) {
    const std::string path_at = "[mod x] x/patches/p.ron:4:3 (operations[2].path): ";
    const std::string select = "patch path must select '/components/<name>', a nested field or '/children'";
    const std::string escape = "only '~0' and '~1' escapes are valid in a patch path";
    struct Case {
        std::string operation;  // the third operation of the document
        std::string message;
    };
    // The last row also shows that operations run in sequence: `size` starts as 1, yet the error
    // quotes integer `2`, which the first operation wrote.
    const Case cases[] = {
        {"set(path: \"components/Sprite\", value: 1)", "patch path must start with '/'"},
        {"set(path: \"\", value: 1)", "patch path must start with '/'"},
        {"set(path: \"/\", value: 1)", select},
        {"set(path: \"/children/0\", value: 1)", select},
        {"set(path: \"/components/A~2\", value: 1)", escape},
        {"add(path: \"/children\", value: [])", "'/children' accepts only set (replace the list) or remove"},
        {"merge(path: \"/children\", value: ())", "'/children' accepts only set (replace the list) or remove"},
        {"add(path: \"/components/Sprite\", value: 1)", "component 'Sprite' already exists; use set"},
        {"set(path: \"/components/Glow\", value: 1)", "missing component 'Glow'"},
        {"remove(path: \"/components/Glow\")", "missing component 'Glow'"},
        {"merge(path: \"/components/Glow\", value: ())", "missing component 'Glow'"},
        {"add(path: \"/components/Glow/x\", value: 1)", "missing component 'Glow'"},
        {"set(path: \"/components/A~1B\", value: 1)", "missing component 'A/B'"},
        {"merge(path: \"/components/Stats\", value: (hp: 2))",
         "merge requires matching map/struct kinds; use set to change a variant"},
        {"merge(path: \"/components/Sprite/frames\", value: (a: 1))", "merge requires a struct or string-keyed map"},
        {"merge(path: \"/components/Sprite/nope\", value: (a: 1))", "missing merge target 'nope'"},
        {"set(path: \"/components/Sprite/frames/2\", value: 1)", "array index 2 is out of bounds"},
        {"remove(path: \"/components/Sprite/size/0\")",
         "1:1: invalid type: integer `2`, expected a struct, string-keyed map, array or tuple"},
    };
    for (const Case& c : cases) {
        PatchRun run;
        // The first operation leaves a visible change, and the second is accepted because Stats is
        // a string-keyed map like its empty patch value.
        const std::string text = document("core:tree", {"set(path: \"/components/Sprite/size\", value: 2)",
                                                        "merge(path: \"/components/Stats\", value: {})", c.operation});
        EXPECT_EQ(run.apply(text), path_at + c.message) << c.operation;
        // The operations before the failing one stay applied.
        EXPECT_EQ(run.component("core:tree", "Sprite").text, "Sprite(r#size: 2\n,r#frames: [1, 2]\n,)") << c.operation;
    }
    // A target whose inheritance cannot be expanded reports the inheritance diagnostic.
    PatchRun run;
    // The diagnostic names mod core and the definition's own file, not the patch, because the
    // parent reference is what cannot be resolved.
    EXPECT_EQ(run.apply(document("core:orphan", {"set(path: \"/components/Size\", value: 2)"})),
              "[mod core] defs/orphan.ron:1:5 (id): unknown parent 'core:missing'");
}

TEST(Patch, ChangedValuesRememberWhereThePatchWroteThem) {
    PatchRun run;
    // A copy, since the component is changed below and its location must be compared with the one
    // from before.
    const SourceLocation original = run.component("core:tree", "Sprite").location;
    ASSERT_EQ(run.apply(document("core:tree", {"set(path: \"/components/Sprite/frames/1\", value:   7)",
                                               "add(path: \"/components/Sprite/frames/-\", value: 8)"})),
              "");
    const auto& sprite = run.component("core:tree", "Sprite");
    // The second operation saw the first.
    EXPECT_EQ(sprite.text, "Sprite(r#size: 1\n,r#frames: [1\n,7\n,8\n,]\n,)");
    EXPECT_EQ(sprite.location, original);
    const SourceLocation second_value{"x", PATCH_FILE, "operations[1].value", 3, 51};
    // The override location follows the later of the two values, while `location` still points at
    // the definition.
    EXPECT_EQ(sprite.override_location, second_value);
    // The set covered frames[1]; the add changed the list, which covers it.
    EXPECT_EQ(sprite.spans, (quillon_defs::database::SpanTable{{"components.Sprite.frames", second_value}}));

    // The merge adds a span for each field it writes, both at the start of the merged value, and
    // keeps the span on `frames`, which it does not touch.
    ASSERT_EQ(run.apply(document("core:tree", {"merge(path: \"/components/Sprite\", value: (size: 3, tint: Red))"}),
                        "y", "y/patches/q.ron"),
              "");
    const SourceLocation merged_value{"y", "y/patches/q.ron", "operations[0].value", 2, 44};
    EXPECT_EQ(run.component("core:tree", "Sprite").spans,
              (quillon_defs::database::SpanTable{{"components.Sprite.frames", second_value},
                                                 {"components.Sprite.size", merged_value},
                                                 {"components.Sprite.tint", merged_value}}));
    // A diagnostic about the patched field moves into the patch file.
    const auto moved = run.component("core:tree", "Sprite")
                           .locate(quillon_defs::database::Diagnostic(original.with_path("frames[2]"), "bad"));
    // The `frames` span contains `frames[2]`, so mod, file, line and column come from that span,
    // while the field path still names the exact element.
    EXPECT_EQ(moved.to_string(), "[mod x] x/patches/p.ron:3:51 (components.Sprite.frames[2]): bad");

    // A whole set replaces the spans inside it.
    ASSERT_EQ(run.apply(document("core:tree", {"set(path: \"/components/Sprite\", value: Sprite())"})), "");
    EXPECT_EQ(run.component("core:tree", "Sprite").text, "Sprite()");
    EXPECT_EQ(run.component("core:tree", "Sprite").spans.size(), 1u);
    EXPECT_TRUE(run.component("core:tree", "Sprite").spans.contains("components.Sprite"));

    // Touches: one per changed path, at the operation locations.
    std::vector<std::string> logged;
    for (const auto& touch : run.touches.touches()) {
        logged.push_back(touch.location.mod + " " + quillon_defs::patch_value::segments_to_field_path(touch.path));
    }
    // A set logs the element it wrote, an add to a list logs the list, and a merge logs each field
    // it wrote.
    EXPECT_EQ(logged, (std::vector<std::string>{"x components.Sprite.frames[1]", "x components.Sprite.frames",
                                                "y components.Sprite.size", "y components.Sprite.tint",
                                                "x components.Sprite"}));
    // Both come from the last set: mod x replaces the component after mod y changed `size` and
    // `tint`. The earlier touches by x are its own, and y's fields do not overlap `frames`.
    ASSERT_EQ(run.conflicts.size(), 2u);
    EXPECT_EQ(run.conflicts[0].path, "/components/Sprite");
    EXPECT_EQ(run.conflicts[0].first.mod, "y");
}

TEST(Patch, InheritedComponentsAndRemovals) {
    PatchRun run;
    // Patching an inherited component makes it the definition's own; the parent keeps its value.
    ASSERT_EQ(run.apply(document("core:kid", {"set(path: \"/components/Sprite/size\", value: 5)"})), "");
    EXPECT_EQ(run.component("core:kid", "Sprite").text, "Sprite(r#size: 5\n,r#frames: [1, 2]\n,)");
    // The new entry keeps the parent's location, because the component was written there and only
    // one field came from the patch.
    EXPECT_EQ(run.component("core:kid", "Sprite").location, run.component("core:tree", "Sprite").location);
    EXPECT_EQ(run.component("core:tree", "Sprite").text, "Sprite(size: 1, frames: [1, 2])");

    // Removing an inherited component records its name; adding it back takes it out again.
    ASSERT_EQ(run.apply(document("core:kid",
                                 {"remove(path: \"/components/Stats\")", "add(path: \"/components/Glow\", value: 1)"})),
              "");
    // This reference is read again after two more applications, so the entry for `core:kid` must
    // stay in place in `loaded` meanwhile.
    const auto& kid = run.loaded.at("core:kid");
    EXPECT_TRUE(kid.removed_components.contains("Stats"));
    // A removed component counts as missing although the parent still has it, so `set` is refused
    // and `add` is the way back.
    EXPECT_EQ(run.apply(document("core:kid", {"set(path: \"/components/Stats\", value: 1)"})),
              "[mod x] x/patches/p.ron:2:3 (operations[0].path): missing component 'Stats'");
    ASSERT_EQ(run.apply(document("core:kid", {"add(path: \"/components/Stats\", value: {\"mp\": 2})"})), "");
    EXPECT_FALSE(kid.removed_components.contains("Stats"));
    // The text is the added value alone; the parent's `hp` is not merged in.
    EXPECT_EQ(run.component("core:kid", "Stats").text, "{\"mp\": 2}");
    // With the whole component coming from the patch, its location is the value in the patch file
    // and not the parent's definition.
    EXPECT_EQ(run.component("core:kid", "Stats").location,
              (SourceLocation{"x", PATCH_FILE, "components.Stats", 2, 41}));
    EXPECT_EQ(run.component("core:kid", "Glow").location.path, "components.Glow");
}

TEST(Patch, ChildrenAndEmptyChanges) {
    PatchRun run;
    // Remove on a definition without children succeeds and is logged.
    ASSERT_EQ(run.apply(document("core:tree", {"remove(path: \"/children\")"})), "");
    ASSERT_EQ(run.touches.touches().size(), 1u);
    EXPECT_EQ(run.touches.touches()[0].path, std::vector<std::string>{"children"});
    // Set keeps the value unchecked, located at the value in the patch file.
    ASSERT_EQ(run.apply(document("core:tree", {"set(path: \"/children\", value: Nope)"})), "");
    const auto& children = run.loaded.at("core:tree").children;
    // Must hold before `children->` is used below.
    ASSERT_TRUE(children.has_value());
    EXPECT_EQ(children->text, "Nope");
    EXPECT_EQ(children->location, (SourceLocation{"x", PATCH_FILE, "children", 2, 33}));

    // An empty merge and an empty document change nothing and log nothing.
    const LoadedDefs before = run.loaded;
    // An empty struct is accepted as a patch for Sprite, yet the text is not even rewritten: a new
    // rendering would put `r#` before each field name, and `loaded` would no longer equal the
    // copy.
    ASSERT_EQ(run.apply(document("core:tree", {"merge(path: \"/components/Sprite\", value: ())"})), "");
    ASSERT_EQ(run.apply(document("core:tree", {})), "");
    EXPECT_EQ(run.loaded, before);
    // The count is still two, from the remove and the set above.
    EXPECT_EQ(run.touches.touches().size(), 2u);
}

}  // namespace
