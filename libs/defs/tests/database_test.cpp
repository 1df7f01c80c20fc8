// Building the database from temporary mod trees, and spawning entities from it.
#include "quillon_defs/database.hpp"

#include "mod_tree.hpp"

#include <quillon_ecs/hierarchy.hpp>
#include <quillon_ecs/world.hpp>

#include <gtest/gtest.h>

namespace {

using namespace quillon_defs::testing;
using quillon_defs::DefId;
using quillon_defs::database::DefDatabase;
using quillon_defs::database::DefRecord;
using quillon_defs::database::SourceLocation;
using quillon_ecs::Entity;
using Texts = std::vector<std::string>;

using Files = std::vector<std::pair<std::string, std::string>>;

// The diagnostics of building the definition folder of mod "core" of a tree of `files`.
Texts core_build_errors(const Files& files) {
    // The tree holds the files of one case only. Patches are not passed, and build_errors gives
    // the diagnostics as texts in the order they were reported.
    ModTree tree;
    for (const auto& [path, text] : files) tree.write(path, text);
    return tree.build_errors({defs_of("core")});
}

// A tree of files and the diagnostics its build gives.
struct TreeCase {
    // Printed when the case fails, since the file texts alone would not tell what it is about.
    const char* name;
    Files files;
    // Compared as a whole list, so order and number of the diagnostics count too.
    Texts diagnostics;
};

// Writes a definition on one line with the id first. Its opening quote is in column 6, which is
// why many diagnostics say 1:6. After an id of six characters such as core:b, `rest` starts in
// column 16, so the value of a "children: " field there is in column 26.
std::string def_text(std::string_view id, std::string_view rest = "") {
    return "(id: \"" + std::string(id) + "\"" + (rest.empty() ? "" : ", ") + std::string(rest) + ")";
}

TEST(Database, NoFolders) {
    const ModTree tree;
    const DefDatabase db = tree.build_ok({});
    EXPECT_TRUE(db.defs.empty());
    EXPECT_TRUE(db.index.ids.empty());
    EXPECT_TRUE(db.index.def_types.empty());
    EXPECT_TRUE(db.conflicts.empty());
    // The registered types are listed even though there is no definition that uses them.
    EXPECT_EQ(db.index.type_names.size(), 6u);
    EXPECT_EQ(db.registry.size(), 6u);
}

TEST(Database, FoldersFilesAndIds) {
    ModTree tree;
    // The mods are passed with b first and y is written before sub/x, yet the records come out
    // sorted by id. Subfolders are searched too, while notes.txt and UPPER.RON are passed over:
    // the file ending has to match in case.
    tree.write("b/defs/x.ron", def_text("b:x"))
        .write("a/defs/y.ron", def_text("a:y", "components: {\"Size\": (value: 1)}"))
        .write("a/defs/sub/x.ron", def_text("a:x"))
        .write("a/defs/notes.txt", "not a definition")
        .write("a/defs/UPPER.RON", "not a definition either");
    // A patch folder that does not exist is skipped without a word.
    const DefDatabase db = tree.build_ok({defs_of("b"), defs_of("a")}, {patches_of("a")});
    ASSERT_EQ(db.defs.size(), 3u);
    const char* ids[] = {"a:x", "a:y", "b:x"};
    // A DefId is the position of its record in db.defs, and the id index has to agree with it.
    // Spawning and typed reads rely on this to get from an id to its record.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(db.defs[i].id, ids[i]);
        EXPECT_EQ(db.defs[i].def_id, DefId{i});
        EXPECT_EQ(db.index.ids.at(ids[i]), DefId{i});
    }
    // Every definition has a type set, empty when it has no registered component.
    EXPECT_TRUE(db.index.def_types.at(DefId{0}).empty());
    EXPECT_EQ(db.index.def_types.at(DefId{1}).size(), 1u);
    // The type set holds type ids, and type_names leads from there back to the component name.
    EXPECT_EQ(db.index.type_names.at(*db.index.def_types.at(DefId{1}).begin()), "Size");
    EXPECT_EQ(db.defs[1].location, (SourceLocation{"a", "a/defs/y.ron", "id", 1, 6}));

    // A definition folder that does not exist is reported at the folder.
    const Texts errors = tree.build_errors({defs_of("a"), defs_of("c")});
    ASSERT_EQ(errors.size(), 1u);
    // Only the start is compared, because the rest of the message comes from the file layer. The
    // sound folder of mod a adds no error of its own.
    EXPECT_TRUE(errors[0].starts_with("[mod c] c/defs:1:1: VFS 'c/defs': ")) << errors[0];
}

TEST(Database, FileDiagnostics) {
    // A faulty file does not end the build: each one adds its diagnostic, in path order. A missing
    // id has no position of its own and is reported at the parenthesis that closes the definition,
    // here 2:17. A namespace needs a name after the colon and no second colon, so "core:" and
    // "core:tree:big" are refused along with the foreign prefix.
    const TreeCase cases[] = {
        {"duplicate ids: the first in path order stays",
         {{"core/defs/b.ron", def_text("core:tree")}, {"core/defs/a.ron", def_text("core:tree")}},
         {"[mod core] core/defs/b.ron:1:6 (id): duplicate def 'core:tree', first declared in core/defs/a.ron"}},
        {"namespace rule",
         {{"core/defs/a.ron", def_text("game:tree")},
          {"core/defs/b.ron", def_text("core:tree:big")},
          {"core/defs/c.ron", def_text("core:")}},
         {"[mod core] core/defs/a.ron:1:6 (id): def id 'game:tree' must use the 'core:name' namespace",
          "[mod core] core/defs/b.ron:1:6 (id): def id 'core:tree:big' must use the 'core:name' namespace",
          "[mod core] core/defs/c.ron:1:6 (id): def id 'core:' must use the 'core:name' namespace"}},
        {"id and parent values",
         {{"core/defs/a.ron", "(id: 5)"},
          {"core/defs/b.ron", def_text("core:b", "parent: Some(\"base\")")},
          {"core/defs/c.ron", def_text("core:c", "parent: Some(3)")},
          {"core/defs/d.ron", "(\n  components: {})"}},
         {"[mod core] core/defs/a.ron:1:6 (id): Expected string",
          "[mod core] core/defs/b.ron:1:29 (parent): parent must use 'mod:name' form",
          "[mod core] core/defs/c.ron:1:29 (parent): Expected string",
          "[mod core] core/defs/d.ron:2:17 (id): Unexpected missing field named `id` in `ParsedDef`"}},
        // The reader reports the path of the component; the position is the one in the file.
        {"reader errors inside values keep their file position",
         {{"core/defs/a.ron", "(id: \"core:a\",\n components: {\n  \"Size\": (value: [})})"}},
         {"[mod core] core/defs/a.ron:3:20 (components.Size): Unexpected char '}'"}},
    };
    for (const TreeCase& c : cases) EXPECT_EQ(core_build_errors(c.files), c.diagnostics) << c.name;

    // A mod id that is no namespace: its folder is not read at all.
    ModTree tree;
    // The text "broken" would give a reader error if the file were opened. The single diagnostic
    // below shows that it was not, and that the core folder was still accepted.
    tree.write("bad mod/defs/a.ron", "broken").write("core/defs/a.ron", def_text("core:a"));
    EXPECT_EQ(tree.build_errors({ModFolder{"bad mod", "bad mod/defs"}, defs_of("core")}),
              (Texts{"[mod bad mod] bad mod/defs:1:1: invalid mod namespace"}));
}

TEST(Database, InheritanceDiagnosticsAreCollected) {
    ModTree tree;
    tree.write("a/defs/x.ron", def_text("a:x", "parent: Some(\"a:y\")"))
        .write("a/defs/y.ron", def_text("a:y", "parent: Some(\"a:x\")"))
        .write("a/defs/z.ron", def_text("a:z", "parent: Some(\"a:x\")"))
        .write("b/defs/x.ron", def_text("b:x", "parent: Some(\"b:y\")"))
        .write("b/defs/y.ron", def_text("b:y", "parent: Some(\"b:missing\")"));
    // Each definition whose chain fails gives one diagnostic, in order of the ids. Its location is
    // that of the definition where the chain breaks, not of the one being expanded: a:z is
    // reported at a:x, where the loop closes, and b:x at b:y, which names the missing parent. That
    // is why the b:y text appears twice.
    EXPECT_EQ(tree.build_errors({defs_of("a"), defs_of("b")}),
              (Texts{"[mod a] a/defs/x.ron:1:6 (id): inheritance cycle: a:x -> a:y -> a:x",
                     "[mod a] a/defs/y.ron:1:6 (id): inheritance cycle: a:y -> a:x -> a:y",
                     "[mod a] a/defs/x.ron:1:6 (id): inheritance cycle: a:z -> a:x -> a:y -> a:x",
                     "[mod b] b/defs/y.ron:1:6 (id): unknown parent 'b:missing'",
                     "[mod b] b/defs/y.ron:1:6 (id): unknown parent 'b:missing'"}));
}

TEST(Database, RecordPassDiagnosticsInOrder) {
    ModTree tree;
    // The components stand in the order Zap, Size, Link, so that the order of the diagnostics can
    // be told apart from the order in the file. Being abstract does not spare a definition these
    // checks.
    tree.write("core/defs/a.ron",
               "(id: \"core:a\", abstract: true,\n"
               " components: {\"Zap\": 1, \"Size\": (value: -1), \"Link\": (to: \"core:zz\")},\n"
               " children: [\"core:b\", \"core:ghost\"])")
        .write("core/defs/b.ron", def_text("core:b", "children: None"));
    // Within a definition the components come first, sorted by name, and then the children; after
    // that follows the next definition. A factory's complaint about a field is placed at the start
    // of the component value, so Link.to points to column 54, where the parenthesis after "Link"
    // opens.
    EXPECT_EQ(tree.build_errors({defs_of("core")}),
              (Texts{"[mod core] core/defs/a.ron:2:54 (components.Link.to): unknown def 'core:zz'",
                     "[mod core] core/defs/a.ron:2:33 (components.Size.value): size must not be negative",
                     "[mod core] core/defs/a.ron:2:22 (components.Zap): unregistered component 'Zap'",
                     "[mod core] core/defs/a.ron:3:12 (children): unknown child def 'core:ghost'",
                     "[mod core] core/defs/b.ron:1:26 (children): Expected opening `[`"}));
}

TEST(Database, ReferenceCycles) {
    // Each case gives one diagnostic, even where there are two loops: in the first, core:b also
    // lists itself, but the loop through core:a is found before that. The position is that of the
    // reference closing the loop. In the last case the children loop is the one reported, although
    // core:f sorts before core:s.
    const TreeCase cases[] = {
        {"a definition among its own children",
         {{"core/defs/a.ron", def_text("core:a", "children: [\"core:b\"]")},
          {"core/defs/b.ron", def_text("core:b", "children: [\"core:a\", \"core:b\"]")}},
         {"[mod core] core/defs/b.ron:1:26 (children): reference cycle in graph 'children': core:a -> core:b -> "
          "core:a"}},
        {"a formula that uses itself",
         {{"core/defs/f.ron", def_text("core:f", "components: {\"FormulaDef\": (expression: Formula(\"core:f\"))}")}},
         {"[mod core] core/defs/f.ron:1:43 (components.FormulaDef.expression): reference cycle in graph 'formulas': "
          "core:f -> core:f"}},
        {"children are searched first",
         {{"core/defs/f.ron", def_text("core:f", "components: {\"FormulaDef\": (expression: Formula(\"core:f\"))}")},
          {"core/defs/s.ron", def_text("core:s", "children: [\"core:s\"]")}},
         {"[mod core] core/defs/s.ron:1:26 (children): reference cycle in graph 'children': core:s -> core:s"}},
    };
    for (const TreeCase& c : cases) EXPECT_EQ(core_build_errors(c.files), c.diagnostics) << c.name;
}

TEST(Database, RecordsHoldEffectiveComponentsAndOwnFlags) {
    ModTree tree;
    // Kept as a string of its own because the expected column of the children list is worked out
    // from it further down.
    const std::string tree_text = def_text("core:tree",
                                           "parent: Some(\"core:base\"), components: {\"Size\": (value: 2)}, "
                                           "children: [\"core:leaf\", \"core:leaf\"]");
    tree.write("core/defs/base.ron",
               def_text("core:base",
                        "abstract: true, components: {\"Size\": (value: 1), \"Link\": (to: \"core:leaf\")}, "
                        "children: [\"core:leaf\"]"))
        .write("core/defs/leaf.ron", def_text("core:leaf"))
        .write("core/defs/tree.ron", tree_text)
        .write("other/defs/root.ron", def_text("other:root"))
        .write("core/defs/other.ron", def_text("core:other", "parent: Some(\"other:root\")"));
    // A parent may lie in another mod's namespace.
    const DefDatabase db = tree.build_ok({defs_of("core"), defs_of("other")});
    // Sorted by id the records are core:base, core:leaf, core:other, core:tree and other:root, so
    // the tree is at index 3.
    ASSERT_EQ(db.defs.size(), 5u);
    const DefRecord& base = db.defs[0];
    const DefRecord& leaf = db.defs[1];
    const DefRecord& child = db.defs[3];
    EXPECT_TRUE(base.abstract);
    // The flag is a definition's own: the parent is abstract, and the child is not.
    EXPECT_FALSE(child.abstract);
    EXPECT_TRUE(leaf.children.empty());
    // A definition that lists no children has no location for them either.
    EXPECT_FALSE(leaf.children_location.has_value());
    // A repeated child stays repeated; the parent's children are not inherited.
    EXPECT_EQ(child.children, (Texts{"core:leaf", "core:leaf"}));
    // The list is located at its opening bracket. find() counts from 0 and columns from 1, hence
    // the added 1.
    EXPECT_EQ(child.children_location,
              (SourceLocation{"core", "core/defs/tree.ron", "children", 1, tree_text.find('[') + 1}));
    // Size is the child's own and Link comes from the parent. The own Size replaces the inherited
    // one and does not add a third entry.
    ASSERT_EQ(child.components.size(), 2u);
    EXPECT_EQ(child.components.at("Size").text, "(value: 2)");
    // The inherited entry equals the parent's as a whole, so a complaint about it would point to
    // the parent's file.
    EXPECT_EQ(child.components.at("Link"), base.components.at("Link"));
    // The type set is built from the effective components, so the inherited Link counts as well.
    EXPECT_EQ(db.index.def_types.at(child.def_id).size(), 2u);

    // A typed read of one component, built anew.
    const auto size = quillon_defs::database::resolve_def_component<Size>(db, child.def_id, "Size");
    // The outer result tells whether the read worked, the inner optional whether the definition
    // has the component. Both have to be checked before the value is used.
    ASSERT_TRUE(size.has_value() && size->has_value());
    EXPECT_EQ((*size)->value, 2);
    // A component the definition does not have is no failure: the result is good and the optional
    // in it is empty.
    EXPECT_FALSE(quillon_defs::database::resolve_def_component<Size>(db, leaf.def_id, "Size")->has_value());
    // The number of records is the first index past the end, so this is the smallest DefId that
    // has to be refused.
    EXPECT_EQ(quillon_defs::database::resolve_def_component<Size>(db, DefId{db.defs.size()}, "Size").error().message,
              "DefId index is out of range");
}

TEST(Database, PatchesApplyBeforeInheritanceAndKeepPositions) {
    ModTree tree;
    const std::string tree_text = def_text("core:tree",
                                           "parent: Some(\"core:base\"), components: {\"Size\": (value: 2)}, "
                                           "children: [\"core:leaf\", \"core:leaf\"]");
    // core:tree has no Size of its own, so the value it ends up with shows what its parent held
    // when inheritance was expanded.
    tree.write("core/defs/base.ron", def_text("core:base", "components: {\"Size\": (value: 1)}"))
        .write("core/defs/tree.ron", def_text("core:tree", "parent: Some(\"core:base\")"))
        .write("x/patches/1.ron",
               "(target: \"core:base\", operations: [set(path: \"/components/Size/value\", value: 3)])")
        .write("y/patches/1.ron",
               "(target: \"core:base\", operations: [set(path: \"/components/Size\", value: (value: 4))])");
    // Patches apply in the order of the folders: x sets the value to 3, then y replaces the whole
    // component with value 4. Swapping the folders would put the change to the field last.
    const DefDatabase db = tree.build_ok({defs_of("core")}, {patches_of("x"), patches_of("y")});
    // The child inherits the patched value.
    EXPECT_EQ(db.defs[1].components.at("Size").text, "(value: 4)");
    // The two paths differ, but x changes a field inside the component that y replaces, so they
    // overlap and count as a conflict. It is recorded and does not fail the build. `first` is the
    // patch applied earlier.
    ASSERT_EQ(db.conflicts.size(), 1u);
    EXPECT_EQ(db.conflicts[0].target, "core:base");
    EXPECT_EQ(db.conflicts[0].path, "/components/Size");
    // The operation is located at its first character, the "s" of set, which follows the 35
    // characters up to the opening bracket.
    EXPECT_EQ(db.conflicts[0].first, (SourceLocation{"x", "x/patches/1.ron", "operations[0]", 1, 36}));
    EXPECT_EQ(db.conflicts[0].second, (SourceLocation{"y", "y/patches/1.ron", "operations[0]", 1, 36}));

    // A factory's complaint about a patched field points into the patch file.
    tree.write("z/patches/1.ron",
               "(target: \"core:tree\", operations: [\n add(path: \"/components/Link\", value: (to: \"core:nope\")),\n"
               " set(path: \"/children\", value: 7)])");
    // Only z is passed, so the patches of x and y still in the tree have no effect. The operations
    // themselves apply; the build fails later, when the records are checked, and the positions
    // recorded by the patch lead back to its second and third lines.
    EXPECT_EQ(tree.build_errors({defs_of("core")}, {patches_of("z")}),
              (Texts{"[mod z] z/patches/1.ron:2:39 (components.Link.to): unknown def 'core:nope'",
                     "[mod z] z/patches/1.ron:3:32 (children): Expected opening `[`"}));

    // The first failing document ends the build; later documents are not read.
    tree.write("w/patches/1.ron", "(target: \"core:tree\", operations: [remove(path: \"/components/Glow\")])")
        .write("w/patches/2.ron", "broken");
    // The second document would give a reader error if it were reached.
    EXPECT_EQ(tree.build_errors({defs_of("core")}, {patches_of("w")}),
              (Texts{"[mod w] w/patches/1.ron:1:36 (operations[0].path): missing component 'Glow'"}));
    // The same folder under an unusable mod id: the diagnostic is about the id and points to the
    // folder, and the missing Glow component is not reported because the documents are not read.
    EXPECT_EQ(tree.build_errors({defs_of("core")}, {ModFolder{"w w", "w/patches"}}),
              (Texts{"[mod w w] w/patches:1:1: invalid patch mod namespace"}));
}

// A database of A (children B, C), B (children D), C, D, each with a Size of its letter's
// position, and E, abstract, with an abstract child F.
DefDatabase tree_database(ModTree& tree) {
    // The sizes let a test read off which definition an entity came from. t:e has no abstract flag
    // in its own text, so spawning it gets as far as its entity before t:f fails.
    tree.write("t/defs/a.ron", def_text("t:a", "components: {\"Size\": (value: 1)}, children: [\"t:b\", \"t:c\"]"))
        .write("t/defs/b.ron", def_text("t:b", "components: {\"Size\": (value: 2)}, children: [\"t:d\"]"))
        .write("t/defs/c.ron", def_text("t:c", "components: {\"Size\": (value: 3)}"))
        .write("t/defs/d.ron", def_text("t:d", "components: {\"Size\": (value: 4)}"))
        .write("t/defs/e.ron", def_text("t:e", "children: [\"t:f\", \"t:f\"]"))
        .write("t/defs/f.ron", def_text("t:f", "abstract: true"));
    return tree.build_ok({defs_of("t")});
}

TEST(Spawn, ChildrenDepthFirst) {
    ModTree tree;
    const DefDatabase db = tree_database(tree);
    quillon_ecs::World world;
    const auto spawned = db.spawn(*db.find("t:a"), world);
    ASSERT_TRUE(spawned.has_value()) << spawned.error().to_string();
    ASSERT_EQ(spawned->size(), 4u);
    std::vector<int> sizes;
    for (const Entity e : *spawned) sizes.push_back(world.get<Size>(e)->value);
    // A parent comes before its children, and a child's whole subtree before the next sibling:
    // t:d, below t:b, stands ahead of t:c.
    EXPECT_EQ(sizes, (std::vector<int>{1, 2, 4, 3}));
    // Index 2 is d and index 3 is c, following the spawn order and not the letters.
    const Entity a = (*spawned)[0], b = (*spawned)[1], d = (*spawned)[2], c = (*spawned)[3];
    EXPECT_FALSE(quillon_ecs::parent_of(world, a).has_value());
    EXPECT_EQ(quillon_ecs::parent_of(world, b), a);
    EXPECT_EQ(quillon_ecs::parent_of(world, c), a);
    EXPECT_EQ(quillon_ecs::parent_of(world, d), b);

    const auto root = db.spawn_root(*db.find("t:c"), world);
    ASSERT_TRUE(root.has_value());
    EXPECT_EQ(world.get<Size>(*root)->value, 3);
    // Four entities from the first spawn and one from spawn_root, which returns the root alone;
    // t:c has no children to add.
    EXPECT_EQ(world.entity_count(), 5u);
}

TEST(Spawn, Failures) {
    ModTree tree;
    const DefDatabase db = tree_database(tree);
    quillon_ecs::World world;

    // An abstract child fails; the parent's entity stays.
    const auto abstract_child = db.spawn(*db.find("t:e"), world);
    ASSERT_FALSE(abstract_child.has_value());
    EXPECT_EQ(abstract_child.error().to_string(), "[mod t] t/defs/f.ron:1:6 (id): cannot spawn abstract def 't:f'");
    // Spawning is not undone on failure: t:e already had its entity when its child was refused. A
    // caller who needs all or nothing has to remove the entities itself.
    EXPECT_EQ(world.entity_count(), 1u);
    // There is no record to take a location from, so the diagnostic carries a placeholder for the
    // running program.
    EXPECT_EQ(db.spawn(DefId{db.defs.size()}, world).error().to_string(),
              "[mod <runtime>] <spawn>:1:1: DefId index is out of range");

    // Checks that hold for any database, also one the build would have refused.
    DefDatabase edited = tree_database(tree);
    // A reference into the edited database, so the changes below act on the record that spawn
    // reads.
    DefRecord& c = edited.defs[edited.find("t:c")->index];
    // Makes a loop from t:a through t:c back to t:a, which a build would have refused.
    c.children = {"t:a"};
    c.children_location = SourceLocation{"t", "t/defs/c.ron", "children", 1, 40};
    EXPECT_EQ(edited.spawn(*edited.find("t:a"), world).error().to_string(),
              "[mod <runtime>] <spawn>:1:1: children cycle reaches t:a");
    // The four entities add to the one left over from t:e. The loop is noticed when t:c asks for
    // t:a, so t:a is not created a second time.
    EXPECT_EQ(world.entity_count(), 5u);  // t:a, t:b, t:d and t:c stay
    // The hand-set location 1:40 stays in place and is the one the unknown child is reported at.
    c.children = {"t:ghost"};
    EXPECT_EQ(edited.spawn(*edited.find("t:c"), world).error().to_string(),
              "[mod t] t/defs/c.ron:1:40 (children): unknown child def 't:ghost'");

    // A component that no type is registered for fails before the entity exists.
    edited.registry = quillon_defs::registry::ComponentRegistry{};
    // Counted anew here, since the failed spawns before may have left entities behind.
    const std::size_t before = world.entity_count();
    EXPECT_EQ(edited.spawn(*edited.find("t:d"), world).error().to_string(),
              "[mod t] t/defs/d.ron:1:34 (components.Size): unregistered component 'Size'");
    // An unchanged count shows that the component was checked before its entity was made.
    EXPECT_EQ(world.entity_count(), before);
}

TEST(Spawn, DeepChildrenChainsNeedNoRecursion) {
    // A chain far deeper than any call stack would allow, put together by hand.
    constexpr std::size_t depth = 100000;
    DefDatabase db;
    // The numbers are padded to six digits so that the ids sort in the same order as their
    // positions, as in a built database. The last record gets no child and ends the chain.
    for (std::size_t i = 0; i < depth; ++i) {
        DefRecord record;
        record.id = fmt::format("t:n{:06}", i);
        record.def_id = DefId{i};
        if (i + 1 < depth) record.children = {fmt::format("t:n{:06}", i + 1)};
        // Children are given by name, so spawning needs this index to get from each name to its
        // record. The entry is made before the record is moved away.
        db.index.ids.emplace(record.id, record.def_id);
        db.defs.push_back(std::move(record));
    }
    quillon_ecs::World world;
    // Belongs to the caller and holds the definitions that count as already being spawned above
    // the start. A child found among them is a loop.
    std::vector<DefId> ancestors;
    const auto spawned = db.spawn_recursive(DefId{0}, world, ancestors);
    ASSERT_TRUE(spawned.has_value()) << spawned.error().to_string();
    ASSERT_EQ(spawned->size(), depth);
    // In a chain each entity is the parent of the one spawned right after it, so the last one
    // hangs on the last but one.
    EXPECT_EQ(quillon_ecs::parent_of(world, spawned->back()), (*spawned)[depth - 2]);
    // The list is back to its state before the call, although 100000 definitions were on the path
    // at the deepest point.
    EXPECT_TRUE(ancestors.empty());

    // A cycle through the caller's own ancestors is found too, and leaves them as they were.
    ancestors = {DefId{depth - 1}};
    // From depth - 3 the chain leads over depth - 2 to depth - 1. That last one is no loop within
    // the chain itself and is refused only because the caller listed it as an ancestor.
    EXPECT_EQ(db.spawn_recursive(DefId{depth - 3}, world, ancestors).error().message,
              fmt::format("children cycle reaches t:n{:06}", depth - 1));
    // The list is restored after a failure as well, so the caller can go on using it.
    EXPECT_EQ(ancestors, std::vector<DefId>{DefId{depth - 1}});
}

TEST(Spawn, RepeatedChildrenAndEmptyDefinitions) {
    ModTree tree;
    // Listing t:q twice is no loop, because the second one is a sibling of the first and not below
    // it; the build accepts it.
    tree.write("t/defs/p.ron", def_text("t:p", "children: [\"t:q\", \"t:q\"]")).write("t/defs/q.ron", def_text("t:q"));
    const DefDatabase db = tree.build_ok({defs_of("t")});
    quillon_ecs::World world;
    const auto spawned = db.spawn(*db.find("t:p"), world);
    ASSERT_TRUE(spawned.has_value());
    ASSERT_EQ(spawned->size(), 3u);
    // Each mention in the list gives an entity of its own, and both have the same parent.
    EXPECT_NE((*spawned)[1], (*spawned)[2]);
    EXPECT_EQ(quillon_ecs::parent_of(world, (*spawned)[1]), (*spawned)[0]);
    EXPECT_EQ(quillon_ecs::parent_of(world, (*spawned)[2]), (*spawned)[0]);
    // A definition with neither components nor children still gives one entity.
    EXPECT_EQ(db.spawn(*db.find("t:q"), world)->size(), 1u);
}

}  // namespace
