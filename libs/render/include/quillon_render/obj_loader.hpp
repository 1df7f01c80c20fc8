#pragma once
// The resumable loader of a Wavefront OBJ model: one step reads and parses the file (with
// its material libraries), each further step builds one object into a part and a node,
// and the step after the last object hands out the `ModelData`.
//
//     ObjLoader loader("models/crate.obj", options);
//     while (!loader.step(vfs).value()) {}          // or spread the steps over frames
//     ModelData model = *loader.take_result();
//
// Steps expected = objects + 1. Every node is a root with one part, named by its object.
// Vertices: the file's normals when every vertex has one (else smooth normals are made),
// colours when every vertex has one (else white), texture coordinates when every vertex has
// one (else (0, 0)); all taken as written (no sRGB conversion, v not flipped).
//
// A failure met while building an object names it after the path: "model '{path}': object
// '{name}': {message}" ("object {k}" for an unnamed one), where the message is one of the
// table's without its own "model '{}': " prefix; the reader names the object of a bad face
// the same way. Each object is also validated whole (`validate_mesh`, its mesh budget
// included) when its normals come from the file.
//
// | failure | message |
// |---|---|
// | model file unreadable | "model '{}': {}" (path, the file system's text) |
// | model file over `max_file_bytes` | "model '{}' is {} bytes, over the {} budget" |
// | OBJ text unreadable | "model '{}': {}" (path, the reader's text) |
// | attribute array of the wrong length | "model '{}': malformed attribute array" |
// | material index beyond the materials | "model '{}': bad usemtl index" |
// | texture unreadable / over `max_file_bytes` | "model texture '{}': {}" / "model texture '{}' is {} bytes, over the {} budget" |
// | texture undecodable, pixel budget | "image '{}': {}", "model textures exceed the {} pixel budget" |
// | an invalid mesh (before smooth normals, or with file normals) | the `validate_mesh` messages |
// | vertex or index totals | "model needs {} vertices, over the {} budget", "model needs {} indices, over the {} budget" |
// | more objects than `max_nodes` | "model '{}' needs more than {} nodes" |
//
// A material library that cannot be read, parsed or is over `max_file_bytes` is no failure:
// the model loads without materials, with the warning "model '{}': material library '{}':
// {what}; the model is drawn without its materials".
//
// The text may be UTF-8 (a byte-order mark is skipped) or UTF-16 (`obj_text`). Library and
// texture names are read as `obj_file_path` resolves them, Windows-style paths included.
// Only the diffuse map (map_Kd) of the materials that objects use is read, and only for a
// `ModelDef` import (`ModelImportOptions::draw_textures`); the other maps and every map of
// a mesh import are skipped with one warning that names them. Warnings, each once and
// none of them a failure (target `quillon_render::mesh3d::model::obj`):
//
// | what | warning |
// |---|---|
// | line or point elements | "model '{}': object '{}': skipping non-triangle primitives (lines: {}, points: {})" |
// | faces of fewer than 3 vertices | "model '{}': skipping faces of fewer than 3 vertices: {}" |
// | maps not drawn | "model '{}': skipping texture(s) '{}', ..., which {no material draws as its base colour / a mesh import does not draw}" |
// | an absolute path, or one that leaves the mod | "model '{}': {what} '{name}' {is an absolute path / climbs out of the mod}; read as '{path}', beside the model" |
// | no triangle to draw at all (lines only, no faces, an empty file) | "model '{}' has nothing to draw" |

#include "quillon_render/error.hpp"
#include "quillon_render/model_data.hpp"
#include "quillon_render/obj_reader.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_vfs/source.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillon_render::mesh3d::model::obj {

/// Where a file that an OBJ or MTL file names (a material library, a texture map) is read:
/// relative to the model's folder `base_directory`, backslashes taken as separators, "."
/// and empty segments dropped, ".." climbing within the virtual file system. An absolute
/// path (a leading '/', a drive letter "C:"), or one whose ".." climbs above the root, is
/// read as its file name beside the model, and `changed` says why ("is an absolute path",
/// "climbs out of the mod"). The result is always a relative virtual path or, for a name
/// without a file name (empty, or ending in a separator), the joined text that the file
/// system refuses.
struct ObjFilePath {
    std::string path{};
    std::optional<std::string_view> changed{};
};
ObjFilePath obj_file_path(std::string_view base_directory, std::string_view name);

class ObjLoader {
public:
    /// A loader in its first phase; nothing is read yet.
    ObjLoader(std::string path, const ModelImportOptions& options);

    /// One step: true when the load has finished (again on every later call), false when
    /// another step is needed. After an error the loader is dropped.
    quillon::Expected<bool, RenderError> step(const quillon_vfs::AssetSource& source);

    /// The loaded model, once; none before the load has finished or after it was taken.
    std::optional<ModelData> take_result() { return std::exchange(state_.result, std::nullopt); }

    const LoaderState& state() const { return state_; }

private:
    enum class Phase : std::uint8_t { Read, Objects, Done };

    quillon::Expected<void, RenderError> read(const quillon_vfs::AssetSource& source);
    quillon::Expected<void, RenderError> build_object(const quillon_vfs::AssetSource& source, ObjObject object);
    quillon::Expected<std::uint32_t, RenderError> material_of(const quillon_vfs::AssetSource& source,
                                                              std::optional<std::uint32_t> index);
    quillon::Expected<std::uint32_t, RenderError> texture_of(const quillon_vfs::AssetSource& source,
                                                             const std::string& map);
    /// `obj_file_path` of `name` with the warning of a changed path; `what` names the file.
    std::string file_path(std::string_view what, std::string_view name);
    void skip_map(const std::string& map);
    void finish();

    LoaderState state_;
    Phase phase_ = Phase::Read;
    std::size_t next_object_ = 0;
    ObjFile file_;
    ModelData model_;
    /// Model material of each OBJ material index; `NO_MATERIAL` for objects without one.
    std::map<std::uint64_t, std::uint32_t> material_cache_;
    /// Model texture of each resolved texture path.
    std::map<std::string, std::uint32_t, std::less<>> texture_cache_;
    /// The maps of the used materials that are not read, each once, quoted as the library
    /// names them.
    std::vector<std::string> skipped_maps_;
    /// Names whose changed path was warned of.
    std::set<std::string, std::less<>> warned_names_;
};

}  // namespace quillon_render::mesh3d::model::obj
