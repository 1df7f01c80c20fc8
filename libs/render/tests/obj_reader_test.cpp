/*
 * Checks the readers of OBJ and MTL text through three entry points: `obj_face_indices`, which
 * counts triangle indices, `read_mtl`, which reads a material library, and `read_obj`, which
 * builds whole objects. The input is short text in memory, and libraries reach `read_obj` through
 * a callback, so no test touches the disk. Results are compared as exact arrays, and failures as
 * whole message texts, so a change of wording in a message breaks tests here too.
 */
#include "quillon_render/obj_reader.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>

namespace quillon_render::mesh3d::model::obj {
namespace {

// Libraries held in memory; a name that is not there cannot be read.
MaterialLibraryReader libraries(std::map<std::string, std::string> files) {
    // The lambda owns the map, so the reader stays usable after this function returns. The name is
    // turned into a `std::string` because this map's `find` takes its key type, not a view.
    return [files = std::move(files)](std::string_view name) -> quillon::Expected<MaterialLibrary, std::string> {
        const auto found = files.find(std::string(name));
        if (found == files.end()) return quillon::unexpected(fmt::format("material library '{}': not there", name));
        return MaterialLibrary{found->first, found->second};
    };
}

// For texts that must be readable: the result is unwrapped at once. Tests that expect a refusal
// call `read_obj` themselves and look at `error()`.
ObjFile read(std::string_view text, const MaterialLibraryReader& libs = {}) { return read_obj(text, libs).value(); }

TEST(ObjFaceIndicesTest, CountsTheTrianglesOfEveryFaceLine) {
    // A face of n corners is a fan of n - 2 triangles, so it counts 3 × (n - 2) indices: 3 corners
    // give 3, 4 give 6, 5 give 9. A face line with fewer corners still counts 3, which is why the
    // two short faces below make 6.
    const std::pair<std::string_view, std::uint64_t> cases[] = {
        {"", 0},
        {"v 0 0 0\nvt 0 0\nvn 0 1 0\n", 0},
        {"f 1 2 3\n", 3},
        {"f 1/1/1 2/2/2 3/3/3 4/4/4\r\n", 6},
        {"  f\t1 2 3 4 5  \n", 9},
        // Fewer than three corners: held by the reader until it drops it.
        {"f 1 2\nf 1\n", 6},
        // A comment ends the corners; other statements count nothing.
        {"f 1 2 3 4 # a quad\nfo 1 2 3\nl 1 2 3\n# f 1 2 3\n", 6},
        {"o a\nf 1 2 3\ng b\nusemtl m\nf 3 2 1", 6},
        // A face whose corners go on in the next lines.
        {"f 1 2 \\\n3 4\n", 6},
        {"f 1 \\\r\n 2 \\ \r\n3\r\nf 1 2 3\n", 6},
    };
    for (const auto& [text, indices] : cases) EXPECT_EQ(obj_face_indices(text), indices) << text;
}

TEST(ReadMtlTest, ReadsTheValuesItKnowsAndTellsMissingOnesApart) {
    // The `map_Kd` line puts options before the file name: `-s` has three numbers, `-o` only one,
    // `-clamp` a word. The reader must stop each option at the right place, and what remains is
    // the name, space included.
    const auto materials = read_mtl(
                               "Kd 0.1 0.2 0.3\n"  // before any newmtl: skipped
                               "# a comment\n"
                               "newmtl wood\n"
                               "  Kd 0.5 0.25 1\r\n"
                               "  d -halo 0.5\n"
                               "  Ns 64\n"
                               "  Ke 0.2\n"
                               "  illum 2\n"
                               "  map_Kd -s 1 1 1 -o 0.5 -clamp on tex/wood one.png\n"
                               "newmtl plain stuff\n"
                               "  Kd spectral white.rfl\n")
                               .value();
    ASSERT_EQ(materials.size(), 2u);
    // A single number for `Ke` fills all three channels, `-halo` is passed over before the value
    // of `d`, and `illum` leaves no trace in the result.
    EXPECT_EQ(materials[0], (ObjMaterial{.name = "wood",
                                         .diffuse = std::array<float, 3>{0.5f, 0.25f, 1.0f},
                                         .dissolve = 0.5f,
                                         .emissive = std::array<float, 3>{0.2f, 0.2f, 0.2f},
                                         .shininess = 64.0f,
                                         .diffuse_map = "tex/wood one.png"}));
    // The spectral form of `Kd` is no error: the colour just stays unset, as if the line were not
    // there.
    EXPECT_EQ(materials[1], (ObjMaterial{.name = "plain stuff"}));
}

TEST(ReadMtlTest, AValueThatIsNoNumberFailsTheLibrary) {
    EXPECT_EQ(read_mtl("newmtl a\nKd 1 x 3\n").error(), "mtl line 2: 'x' is not a number");
    EXPECT_EQ(read_mtl("newmtl a\nKd 1 2\n").error(), "mtl line 2: a colour takes one or three numbers");
    EXPECT_EQ(read_mtl("newmtl a\nNs\n").error(), "mtl line 2: expected one number");
    EXPECT_EQ(read_mtl("newmtl a\nd 0.5 0.5\n").error(), "mtl line 2: expected one number");
    // `-clamp` takes `on` as its value, so nothing is left to be the file name.
    EXPECT_EQ(read_mtl("newmtl a\nmap_Kd -clamp on\n").error(), "mtl line 2: map_Kd names no file");
}

TEST(ReadObjTest, OneVertexPerDistinctIndexTripleAndPolygonsAsFans) {
    // Both faces use positions 1 to 3, but with different normals, so they share no vertex: 4 from
    // the quad and 3 from the triangle make 7.
    const ObjFile file = read(
        "v 0 0 0\nv 1 0 0\nv 1 0 1\nv 0 0 1\n"
        "vn 0 1 0\nvn 0 -1 0\n"
        "vt 0 0\nvt 1 1\n"
        "f 1/1/1 2/1/1 3/2/1 4/2/1\n"
        "f 1/1/2 3/2/2 2/1/2\n");
    ASSERT_EQ(file.objects.size(), 1u);
    const ObjObject& object = file.objects[0];
    // The quad's four corners, then three more for the other normal.
    EXPECT_EQ(object.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3, 4, 5, 6}));
    // 7 vertices with 3 floats each for positions and normals, and 2 each for texture coordinates.
    EXPECT_EQ(object.positions.size(), 21u);
    EXPECT_EQ(object.normals.size(), 21u);
    EXPECT_EQ(object.texcoords.size(), 14u);
    // Element 4 is the first coordinate of vertex 2 (2 × 2), which came from corner `3/2/1` and so
    // from `vt 1 1`.
    EXPECT_EQ(object.texcoords[4], 1.0f);
    // Element 13 is the y of vertex 4 (4 × 3 + 1), the first corner of the second face, whose
    // normal points down.
    EXPECT_EQ(object.normals[13], -1.0f);
    EXPECT_TRUE(object.colors.empty());
    EXPECT_EQ(object.material, std::nullopt);
}

TEST(ReadObjTest, ArraysHoldOnlyWhatTheFileGives) {
    // One corner has no normal and no texture coordinate; every position has a colour.
    const ObjFile file = read(
        "v 0 0 0 1 0 0\nv 1 0 0 0 1 0\nv 0 0 1 0 0 1\n"
        "vn 0 1 0\nvt 0.5 0.5\n"
        "f 1/1/1 2/1/1 3\n");
    const ObjObject& object = file.objects[0];
    EXPECT_EQ(object.positions.size(), 9u);
    // Only two of the three corners have a normal and a texture coordinate, giving 2 × 3 and 2 × 2
    // floats. These arrays can therefore be shorter than the positions call for, so check their
    // length before indexing them by vertex.
    EXPECT_EQ(object.normals.size(), 6u);
    EXPECT_EQ(object.texcoords.size(), 4u);
    EXPECT_EQ(object.colors, (std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    // A position without colour: no colours at all.
    EXPECT_TRUE(read("v 0 0 0 1 0 0\nv 1 0 0\nv 0 0 1\nf 1 2 3\n").objects[0].colors.empty());
    // Relative indices count back from the last vertex.
    EXPECT_EQ(read("v 0 0 0\nv 1 0 0\nv 0 0 1\nf -3 -2 -1\n").objects[0].positions[3], 1.0f);
}

TEST(ReadObjTest, ObjectsSplitAtNamesAndMaterialChanges) {
    const auto libs = libraries({{"m.mtl", "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\n"}});
    // The `usemtl red` right after `o first` opens no empty object, since no face came before it.
    // The change to blue does split, and both parts keep the name. The `t` statement at the end
    // neither fails the read nor adds an object.
    const ObjFile file = read(
        "mtllib m.mtl\n"
        "v 0 0 0\nv 1 0 0\nv 0 0 1\nv 1 0 1\n"
        "o first\nusemtl red\nf 1 2 3\nusemtl blue\nf 2 4 3\n"
        "o wire\nl 1 2\n"
        "o second\nf 1 2 3\n"
        "t crease 0/0/0\n",
        libs);
    ASSERT_EQ(file.materials.size(), 2u);
    EXPECT_EQ(file.materials[1].name, "blue");
    ASSERT_EQ(file.objects.size(), 4u);
    EXPECT_EQ(file.objects[0].name, "first");
    // Materials are given by their place in `file.materials`, which follows the order of the
    // library: red is 0, blue is 1.
    EXPECT_EQ(file.objects[0].material, 0u);
    EXPECT_EQ(file.objects[1].name, "first");
    EXPECT_EQ(file.objects[1].material, 1u);
    // An object of lines alone is empty.
    EXPECT_EQ(file.objects[2].name, "wire");
    EXPECT_TRUE(file.objects[2].positions.empty() && file.objects[2].indices.empty());
    EXPECT_EQ(file.objects[3].name, "second");
    // A new `o` does not reset the material: blue was set in `first` and still holds here, two
    // names later.
    EXPECT_EQ(file.objects[3].material, 1u);
}

TEST(ReadObjTest, ALineEndingInABackslashGoesOnInTheNext) {
    struct Case {
        const char* what;
        std::string text;
    };
    // Every case spells the same triangle, so one set of expectations serves all. In the Windows
    // case the backslash directly follows the `1`, and the corners must still come out as 1 and 2,
    // not as 12. The last case ends in a backslash with no line after it.
    const Case cases[] = {
        {"a face", "v 0 0 0\nv 1 0 0\nv 0 0 -1\nf 1 \\\n2 3\n"},
        {"a face over three lines, Windows line ends", "v 0 0 0\r\nv 1 0 0\r\nv 0 0 -1\r\nf 1\\\r\n2 \\\r\n 3\r\n"},
        {"a vertex", "v 0 0 \\\n0\nv 1 0 0\nv 0 0 -1\nf 1 2 3\n"},
        {"the last line", "v 0 0 0\nv 1 0 0\nv 0 0 -1\nf 1 2 3 \\"},
    };
    for (const Case& c : cases) {
        auto file = read_obj(c.text, {});
        // Stops the test before the result is dereferenced below, and prints the reader's message.
        ASSERT_TRUE(file) << c.what << ": " << file.error();
        ASSERT_EQ(file->objects.size(), 1u) << c.what;
        EXPECT_EQ(file->objects[0].indices, (std::vector<std::uint32_t>{0, 1, 2})) << c.what;
        EXPECT_EQ(file->objects[0].positions, (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 0, -1})) << c.what;
    }
    // The reader's messages keep the file's line numbers after a joined statement.
    EXPECT_EQ(read_obj("f 1 \\\n2 3\nv 0 0 0\nf 0 1 1\n", {}).error(),
              "Failed parse `f' line(e.g. zero value for face index. line 4.)");
}

TEST(ReadObjTest, ACoordinateThatIsNotAFiniteNumberIsRefusedWithItsLine) {
    // The rule covers positions, their colours, normals and texture coordinates, whether or not a
    // face uses them. `1e39` is an ordinary number as written but exceeds the largest float, about
    // 3.4e38, so it counts as not finite. The message quotes the statement together with its
    // trailing comment.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"v 0 0 0\nv 0 nan 0\nv 0 0 1\nf 1 2 3\n",
         "line 2: 'v 0 nan 0' holds a coordinate that is not a finite number"},
        {"v 0 0 0\nv 1e39 0 0\n", "line 2: 'v 1e39 0 0' holds a coordinate that is not a finite number"},
        {"v 0 0 0 1 nan 1\n", "line 1: 'v 0 0 0 1 nan 1' holds a coordinate that is not a finite number"},
        {"v 0 0 0\nvn 0 1 0\nvn nan 1 0\n", "line 3: 'vn nan 1 0' holds a coordinate that is not a finite number"},
        {"vt 0 0\nvt 0.5 nan\n", "line 2: 'vt 0.5 nan' holds a coordinate that is not a finite number"},
        {"v 0 -inf 0\n", "line 1: 'v 0 -inf 0' holds a coordinate that is not a finite number"},
        {"v 0 0 0\nv Infinity 0 0 # far\n",
         "line 2: 'v Infinity 0 0 # far' holds a coordinate that is not a finite number"},
        // Numbered by the first line of a joined statement, counted after it.
        {"v 0 0 \\\n0\nv 1 0 0\nv 0 NaN -1\n", "line 4: 'v 0 NaN -1' holds a coordinate that is not a finite number"},
    };
    for (const auto& [text, expected] : cases) {
        auto file = read_obj(text, {});
        // `error()` may be read only when the read failed, so a text that is accepted must end the
        // test here.
        ASSERT_FALSE(file) << text;
        EXPECT_EQ(file.error(), expected) << text;
    }
}

TEST(ReadObjTest, UsemtlNamesOfNoMaterialAreListedOnce) {
    const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 0 1\n";
    const auto library = libraries({{"a.mtl", "newmtl known\nKd 1 0 0\n"}});
    // Four faces: one of a known material, then `lost`, `other lost` and `lost` again, so that one
    // unknown name comes back after another.
    const std::string obj = "mtllib a.mtl\n" + triangle +
                            "usemtl known\nf 1 2 3\nusemtl lost\nf 1 2 3\nusemtl other lost\nf 3 2 1\nusemtl "
                            "lost\nf 2 1 3\n";
    const ObjFile file = read(obj, library);
    // Names stand in the order of their first use.
    EXPECT_EQ(file.unknown_materials, (std::vector<std::string>{"lost", "other lost"}));
    // The faces of unknown names are one run of the default material.
    ASSERT_EQ(file.objects.size(), 2u);
    EXPECT_EQ(file.objects[0].material, 0u);
    EXPECT_EQ(file.objects[1].material, std::nullopt);
    // Three triangles of 3 indices: going from one unknown name to another starts no new object.
    EXPECT_EQ(file.objects[1].indices.size(), 9u);
    // Without any library every name is of no material; with a library that fails, its
    // failure is told instead.
    EXPECT_EQ(read(triangle + "usemtl a\nf 1 2 3\n").unknown_materials, std::vector<std::string>{"a"});
    // The library cannot be read, so `a` is not reported as unknown.
    EXPECT_TRUE(read("mtllib gone.mtl\n" + triangle + "usemtl a\nf 1 2 3\n", library).unknown_materials.empty());
    // The text is cut before the first unknown name, leaving only the face of `known`.
    EXPECT_TRUE(read(obj.substr(0, obj.find("usemtl lost")), library).unknown_materials.empty());
}

TEST(ReadObjTest, AMaterialLibraryThatFailsDropsEveryMaterial) {
    const std::string obj = "mtllib good.mtl\nmtllib bad.mtl\nv 0 0 0\nv 1 0 0\nv 0 0 1\nusemtl a\nf 1 2 3\n";
    const auto good = libraries({{"good.mtl", "newmtl a\nKd 1 1 1\n"}});
    // `good.mtl` defines `a`, but `bad.mtl` cannot be found, so the face loses its material too.
    // The read itself still succeeds, or `read` could not unwrap it.
    EXPECT_EQ(read(obj, good).objects[0].material, std::nullopt);
    EXPECT_TRUE(read(obj, good).materials.empty());
    // Here both libraries are found and the second fails on its content, with the same outcome.
    const auto broken = libraries({{"good.mtl", "newmtl a\n"}, {"bad.mtl", "newmtl b\nKd x\n"}});
    EXPECT_TRUE(read(obj, broken).materials.empty());
    // The counterpart: once both libraries are readable, `a` resolves again, so the losses above
    // come from the failure alone.
    const auto both = libraries({{"good.mtl", "newmtl a\n"}, {"bad.mtl", "newmtl b\n"}});
    EXPECT_EQ(read(obj, both).objects[0].material, 0u);
}

TEST(ReadObjTest, RefusesFacesThatNameMissingVertices) {
    // Indices in messages count from 1, as in the file. A relative index is resolved first: -5
    // with three vertices is 3 - 5 + 1 = -1. An object without a name is told by its number, a
    // named one by its name in quotes. A zero index is refused with a line number instead of an
    // object.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"v 0 0 0\nv 1 0 0\nf 1 2 9\n", "object 0: face vertex index 9 is out of range"},
        {"v 0 0 0\nv 1 0 0\nv 0 0 1\nf -5 1 2\n", "object 0: face vertex index -1 is out of range"},
        {"v 0 0 0\nv 1 0 0\nv 0 0 1\nvn 0 1 0\nf 1//1 2//2 3//1\n", "object 0: face normal index 2 is out of range"},
        {"v 0 0 0\nv 1 0 0\nv 0 0 1\nf 1/4 2/1 3/1\n", "object 0: face texture coordinate index 4 is out of range"},
        {"v 0 0 0\nv 1 0 0\nv 0 0 1\no good\nf 1 2 3\no bad\nf 1 2 4\n",
         "object 'bad': face vertex index 4 is out of range"},
        {"v 0 0 0\nf 0 1 1\n", "Failed parse `f' line(e.g. zero value for face index. line 2.)"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(read_obj(text, {}).error(), expected) << text;
    std::string polygon;
    // All 300 vertices exist, so every index of the polygon is in range and only its number of
    // corners can be refused.
    for (int i = 0; i < 300; ++i) polygon += "v " + std::to_string(i) + " 0 " + std::to_string(i % 7) + "\n";
    polygon += "f";
    for (int i = 1; i <= 300; ++i) polygon += " " + std::to_string(i);
    EXPECT_EQ(read_obj(polygon + "\n", {}).error(), "object 0: a face has more than 255 vertices");
    // The face of `first` names vertices that come later in the text, yet the error is the one of
    // `big`.
    EXPECT_EQ(read_obj("o first\nf 1 2 3\no big\n" + polygon + "\n", {}).error(),
              "object 'big': a face has more than 255 vertices");
}

}  // namespace
}  // namespace quillon_render::mesh3d::model::obj
