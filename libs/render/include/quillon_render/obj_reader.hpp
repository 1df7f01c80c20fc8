#pragma once
// The Wavefront OBJ and MTL reader behind the OBJ loader: OBJ statements through
// tinyobjloader, MTL libraries read here (so that a value the file leaves out stays absent),
// and every face index checked before it is used.
//
// An object is what one `o` or `g` statement starts, split further where `usemtl` changes
// the material; it holds one index stream per vertex (each distinct combination of
// position, normal and texture coordinate indices is one vertex), polygons as triangle fans,
// no points or lines. Per-vertex attribute arrays hold an entry for a vertex only when the
// file gave it, so an array shorter than the positions tells that some vertex lacks it.
//
// A `mtllib` statement's names are taken as written, backslashes included: the whole rest
// of the line names one library when it can be read, else each blank-separated name does
// (every library of the line is read). A material library that cannot be read or parsed
// drops every parsed material: the objects keep their geometry and name no material, and
// `ObjFile::library_failure` tells why. Line and point elements and faces of fewer than
// three vertices are not read; they are counted so that the loader can say so.

#include <quillon_base/expected.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_render::mesh3d::model::obj {

/// The values of one `newmtl` that the model import reads; absent when not written.
struct ObjMaterial {
    std::string name{};
    /// Kd.
    std::optional<std::array<float, 3>> diffuse{};
    /// d.
    std::optional<float> dissolve{};
    /// Ke.
    std::optional<std::array<float, 3>> emissive{};
    /// Ns.
    std::optional<float> shininess{};
    /// The file name of map_Kd, its options left out.
    std::optional<std::string> diffuse_map{};
    /// The file names of the other maps (bump, specular, normal, ...), which are not drawn.
    std::vector<std::string> other_maps{};
    friend bool operator==(const ObjMaterial&, const ObjMaterial&) = default;
};

/// One object with its own vertices.
struct ObjObject {
    /// Empty when the file names none.
    std::string name{};
    /// x, y, z per vertex.
    std::vector<float> positions{};
    /// x, y, z per vertex that has a normal.
    std::vector<float> normals{};
    /// r, g, b per vertex when every vertex of the file has a colour.
    std::vector<float> colors{};
    /// u, v per vertex that has a texture coordinate.
    std::vector<float> texcoords{};
    /// Three per triangle.
    std::vector<std::uint32_t> indices{};
    /// Index into `ObjFile::materials`.
    std::optional<std::uint32_t> material{};
    /// Line (`l`) and point (`p`) elements of the file's object, which are not read; counted
    /// on the first object the file's object becomes.
    std::size_t skipped_lines = 0;
    std::size_t skipped_points = 0;
};

struct ObjFile {
    std::vector<ObjObject> objects{};
    std::vector<ObjMaterial> materials{};
    /// Why the material libraries were dropped: the first library that could not be read or
    /// parsed, "material library '{path}': {what}".
    std::optional<std::string> library_failure{};
    /// Faces of fewer than three vertices, which are not read.
    std::size_t degenerate_faces = 0;
    /// The names `usemtl` gives that no material of the libraries has, each once in file
    /// order; their faces take the default material. Empty when the libraries were dropped.
    std::vector<std::string> unknown_materials{};
};

/// A material library's path as it was read, and its text.
struct MaterialLibrary {
    std::string path{};
    std::string text{};
};

/// Answers a name that a `mtllib` statement gives with the library, or with the text of the
/// failure ("material library '{path}': {what}").
using MaterialLibraryReader = std::function<quillon::Expected<MaterialLibrary, std::string>(std::string_view name)>;

/// The text of an OBJ or MTL file: its bytes as they are, without a UTF-8 byte-order mark;
/// UTF-16 text (told by its byte-order mark, or without one by a zero byte among the first
/// two) converted to UTF-8 in `storage`, which the result may view.
std::string_view obj_text(std::span<const std::uint8_t> bytes, std::string& storage);

/// Reads an OBJ text; a failure is the reader's text ("line {}: ..." where it has a line),
/// or, for a face of an object, "{object}: {what}" with the object named as
/// `object_label` names it ("a face has more than 255 vertices", "face vertex index {} is
/// out of range" and the like). A line that ends with a backslash goes on in the next one
/// (a statement is numbered by its first line). A `v`, `vn` or `vt` coordinate that is not
/// a finite number (nan, inf, or beyond a float's range) fails with "line {}: '{statement}'
/// holds a coordinate that is not a finite number".
quillon::Expected<ObjFile, std::string> read_obj(std::string_view text, const MaterialLibraryReader& libraries);

/// The indices the faces of an OBJ text take as triangles, counted over its `f` statements
/// before it is read (3 × (corners − 2) a face, a face of fewer than three corners counted as
/// one triangle, since the reader holds it until it drops it), so that a file over the index
/// budget is refused before the reader holds its faces.
std::uint64_t obj_face_indices(std::string_view text);

/// How messages name the object at `index` of `ObjFile::objects`: "object '{name}'", or
/// "object {index}" when it has no name.
std::string object_label(std::string_view name, std::size_t index);

/// Reads an MTL text: `newmtl` starts a material, Kd / Ke take one number (grey) or three,
/// d and Ns one (`d -halo x` allowed), map_Kd a file name after its options; the other
/// maps (`map_*`, `bump`, `disp`, `decal`, `refl`, `norm`) are kept by file name; other
/// statements are skipped. A value that is no number fails with "mtl line {}: ...".
quillon::Expected<std::vector<ObjMaterial>, std::string> read_mtl(std::string_view text);

}  // namespace quillon_render::mesh3d::model::obj
