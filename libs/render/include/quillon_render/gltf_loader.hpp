#pragma once
// The resumable loader of a glTF 2.0 model (JSON or GLB, told apart by the content): one
// step reads and checks the document, then one step per buffer, per image and per
// primitive, and a last step walks the scene into nodes and hands out the `ModelData`.
//
//     GltfLoader loader("models/ship.glb", options);
//     while (!loader.step(vfs).value()) {}
//
// Steps expected = buffers + images + primitives + 2. Only what the 3D renderer draws is
// read: triangle primitives, lists, strips and fans (the latter two made lists, each
// triangle wound as glTF orders it; points and lines are skipped with the warning "model '{}':
// skipping non-triangle primitive") with POSITION, NORMAL, TEXCOORD_0 and COLOR_0; the base colour,
// emissive (with KHR_materials_emissive_strength), roughness, alpha and sidedness of
// materials (unlit with KHR_materials_unlit) and their base colour texture; the node tree of
// one scene (the document's `scene`, else the first). Texture i is image i. An image is
// read, decoded and counted against the pixel budget only when it is drawn: the base colour
// of a material that a triangle primitive uses, in a `ModelDef` import. Any other image (a
// normal, occlusion or metal-roughness map, one nothing names, every image of a `Mesh3dDef`
// import) is not read at all, so it cannot fail the model: it is kept as a 0 × 0 texture,
// and the first step logs them all in one warning, "model '{}': skipping image(s) {list},
// which no material draws as its base colour" (or "which a mesh import does not draw"). A
// mesh's part list is shared by the nodes that draw it. A node with EXT_mesh_gpu_instancing
// draws nothing itself: each instance becomes a child node (numbered right after it, before
// its own children) with the mesh's parts and the instance's translation, rotation and scale;
// the instances count against `max_nodes` before their accessors are read.
//
// A mesh's morph targets are drawn at its default `weights`: each target's POSITION and
// NORMAL displacements, times its weight, are added to the primitive's (the normals then
// made unit length); a primitive whose weighted targets hold a sparse accessor is drawn in
// its base shape with the warning "model '{}': {part}: drawn in its base shape, since its
// morph targets hold sparse accessors, which are not supported". What moves a model is not
// imported, and the first step names each kind it holds once: "model '{}': skipping {n}
// skin(s): skinned meshes are drawn without their joints", "model '{}': skipping {n}
// animation(s): the model is drawn still", "model '{}': skipping the morph targets of
// mesh(es) {list}: each mesh is drawn at its default weights", and "model '{}': skipping the
// morph weights of node(s) {list}: each node's mesh is drawn at the mesh's default weights"
// for nodes whose own `weights` differ from their mesh's.
//
// A failure met while building a primitive names it after the path: "model '{path}': mesh
// '{name}' primitive {p}: {message}" ("mesh {m} primitive {p}" for a mesh without a name),
// where the message is one of the table's without its own "model '{}': " prefix; so do
// the URI failures of a buffer ("model '{}': buffer {}: {}") and the URI, view and budget
// failures of an image ("model '{}': image {}: {}"). Each part
// is checked against the mesh budget of `validate_mesh` (from its counts, before it is read)
// and, with file normals, validated whole.
//
// | failure | message |
// |---|---|
// | model file unreadable, over `max_file_bytes` | "model '{}': {}", "model '{}' is {} bytes, over the {} budget" |
// | container, JSON or document invalid | "model '{}': {}" (the glTF reader's text) |
// | a later phase without a document | "gltf machine used before the file step" |
// | URI-less buffer, no GLB binary chunk | "glb has no BIN chunk for buffer 0" |
// | buffer or image URI | the messages of model_uri.hpp |
// | buffer shorter than `byteLength` | "buffer {} of '{}' is {} bytes, needs {}" |
// | image view outside its buffer | "image buffer view out of bounds" |
// | a drawn image undecodable or over `max_texture_side` | "image '{}': {}", "image '{}': image is {w}x{h} pixels, over the limit of {} pixels a side" |
// | drawn images over the pixel budget | "model '{}': image {}: model textures exceed the {} pixel budget" |
// | work item beyond the meshes or primitives | "mesh index out of bounds", "primitive index out of bounds" |
// | sparse accessor | "model '{}': sparse accessors are not supported" |
// | no POSITION, no vertices | "model '{}': primitive lacks POSITION", "model '{}': primitive has no vertices" |
// | vertex or index totals | the `check_mesh_budget` messages, checked before any vertex is read |
// | one primitive over the mesh budget | the `check_mesh_counts` messages, checked before any vertex is read |
// | attribute count | "model '{}': {} has {} items for {} positions" (NORMAL, TEXCOORD_0, COLOR_0) |
// | a weighted morph target's count | "model '{}': morph target {} {} has {} items for {} positions" (index, POSITION or NORMAL) |
// | accessor of the wrong form | "model '{}': {}" |
// | an invalid mesh (before smooth normals, or with file normals) | the `validate_mesh` messages |
// | no scene; scene node; node count | "model '{}' has no scene", "scene node out of bounds", "model '{}' needs more than {} nodes" |
// | instance accessor sparse or of the wrong form | "model '{}': sparse accessors are not supported", "model '{}': {}" |

#include "quillon_render/error.hpp"
#include "quillon_render/gltf_reader.hpp"
#include "quillon_render/model_data.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_vfs/source.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillon_render::mesh3d::model::gltf {

class GltfLoader {
public:
    /// A loader in its first phase; nothing is read yet.
    GltfLoader(std::string path, const ModelImportOptions& options);

    /// Runs phases until one counted step is done: false when another call is needed, true
    /// once the scene step has run (and on every later call).
    quillon::Expected<bool, RenderError> step(const quillon_vfs::AssetSource& source);

    /// The loaded model, once; none before the load has finished or after it was taken.
    std::optional<ModelData> take_result() { return std::exchange(state_.result, std::nullopt); }

    const LoaderState& state() const { return state_; }

private:
    enum class Phase : std::uint8_t { Read, Buffers, Images, Primitives, Scene, Done };

    quillon::Expected<void, RenderError> read(const quillon_vfs::AssetSource& source);
    quillon::Expected<void, RenderError> load_buffer(const quillon_vfs::AssetSource& source, std::size_t i);
    quillon::Expected<void, RenderError> load_image(const quillon_vfs::AssetSource& source, std::size_t i);
    quillon::Expected<void, RenderError> build_primitive(std::uint32_t mesh, std::uint32_t primitive);
    quillon::Expected<void, RenderError> build_part(std::uint32_t mesh, std::uint32_t primitive);
    quillon::Expected<void, RenderError> walk_scene();
    /// Appends a child of `parent` drawing `parts` for each instance of `instancing`.
    quillon::Expected<void, RenderError> add_instances(const Instancing& instancing,
                                                       const std::vector<std::uint32_t>& parts, std::uint32_t parent);
    std::uint32_t material_of(std::optional<std::uint32_t> material);
    /// Moves the primitive's positions and normals (read into `mesh`) by its morph targets at
    /// the mesh's default weights.
    quillon::Expected<void, RenderError> apply_default_weights(std::uint32_t mesh, std::uint32_t primitive,
                                                               MeshData& mesh_data);
    /// "mesh '{name}' primitive {p}", or "mesh {m} primitive {p}" for a mesh without a name.
    std::string part_name(std::uint32_t mesh, std::uint32_t primitive) const;

    LoaderState state_;
    Phase phase_ = Phase::Read;
    std::size_t next_ = 0;
    std::optional<GltfFile> file_;
    /// The bytes of each buffer, empty until its step.
    std::vector<quillon::Bytes> buffers_;
    /// How many buffers still take the GLB binary chunk (the last one takes it over).
    std::size_t binary_users_ = 0;
    /// (mesh, primitive) of every primitive, in document order.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> work_;
    /// The parts made of each mesh's primitives.
    std::vector<std::vector<std::uint32_t>> mesh_parts_;
    /// Per image: whether a material draws it as its base colour.
    std::vector<bool> drawn_images_;
    ModelData model_;
    /// Model material of (has material, material index).
    std::map<std::pair<bool, std::uint32_t>, std::uint32_t> material_cache_;
};

}  // namespace quillon_render::mesh3d::model::gltf
