#pragma once
// One loaded model file and what both model loaders (OBJ, glTF) share: the import options
// and their budgets, the loader's common state, smooth normals, texture decoding, the mesh
// budget of a model and the root matrix of the import's scale and up axis.
//
// A `ModelData` always holds: each node's parent before the node; part indices below the
// number of parts; material indices below the number of materials; texture indices below
// the number of textures. The render asset build refuses a model that breaks them.

#include "quillon_render/atlas.hpp"
#include "quillon_render/error.hpp"
#include "quillon_render/material3d.hpp"
#include "quillon_render/mesh3d.hpp"
#include "quillon_render/mesh3d_defs.hpp"
#include "quillon_render/mesh3d_math.hpp"

#include <quillon_base/bytes.hpp>
#include <quillon_base/expected.hpp>
#include <quillon_vfs/source.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quillon_render::mesh3d::model {

/// The limits and conversion of one model import. The five budgets are fixed by the import
/// step; the texture side comes from the atlas, `draw_textures` from what the import is
/// for, `scale` and `up` from the definition.
struct ModelImportOptions {
    /// Largest model file, and largest file it refers to (material library, texture, buffer).
    std::uint64_t max_file_bytes = 268'435'456;
    std::uint64_t max_nodes = 4096;
    /// Most vertices over all parts.
    std::uint64_t max_vertices = 4'194'304;
    /// Most indices over all parts.
    std::uint64_t max_indices = 12'582'912;
    /// Most decoded texture pixels of one model.
    std::uint64_t max_texture_pixels = 67'108'864;
    /// Longest side of a texture: the atlas's image limit (`AtlasConfig::max_image_side`),
    /// so that a texture too large for it is refused when its file is read.
    std::uint32_t max_texture_side = atlas::AtlasConfig{}.max_image_side();
    /// Whether the materials' textures are drawn: a `Mesh3dDef` import merges the model
    /// into one mesh and draws none, so its loader reads no image.
    bool draw_textures = true;
    /// Uniform scale applied through the root matrix.
    float scale = 1.0f;
    defs::UpAxis up = defs::UpAxis::Y;
};

/// One node: its parts drawn with its world matrix (parent's world × local; for a root,
/// `ModelData::root` × local).
struct ModelNode {
    std::optional<std::string> name{};
    /// Always smaller than the node's own index.
    std::optional<std::uint32_t> parent{};
    /// Indices into `ModelData::parts`.
    std::vector<std::uint32_t> parts{};
    math::Transform3d transform{};
    friend bool operator==(const ModelNode&, const ModelNode&) = default;
};

/// A drawable piece: a mesh and the index of its material.
struct ModelPart {
    MeshData mesh{};
    std::uint32_t material = 0;
    friend bool operator==(const ModelPart&, const ModelPart&) = default;
};

/// A material as the file gives it; `material.base_texture` is always empty, `texture`
/// names the model texture instead.
struct ModelMaterial {
    Material3d material{};
    std::optional<std::uint32_t> texture{};
    friend bool operator==(const ModelMaterial&, const ModelMaterial&) = default;
};

/// A decoded image: RGBA8, rows from the top. OBJ textures are named by their resolved
/// path, glTF images "{model path}#{image index}". A glTF image that nothing draws is not
/// read and is kept 0 × 0 without pixels, so that texture i stays image i; the render asset
/// build registers no such texture.
struct ModelTexture {
    std::string name{};
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    quillon::Bytes pixels{};
    friend bool operator==(const ModelTexture&, const ModelTexture&) = default;
};

/// One loaded model file.
struct ModelData {
    std::vector<ModelNode> nodes{};
    std::vector<ModelPart> parts{};
    std::vector<ModelMaterial> materials{};
    std::vector<ModelTexture> textures{};
    /// The import's scale and up-axis conversion: the parent of every root node.
    Mat4 root = MAT4_IDENTITY;
};

/// Counted steps of a resumable load.
struct LoadProgress {
    std::uint64_t steps_done = 0;
    /// Set by the first step.
    std::uint64_t steps_expected = 0;
    /// One more step done (saturating).
    void count() {
        if (steps_done != UINT64_MAX) ++steps_done;
    }
    friend bool operator==(const LoadProgress&, const LoadProgress&) = default;
};

/// The part of `path` before its last '/', or "" when it has none; a model's relative
/// references are joined to it.
std::string base_directory(std::string_view path);

/// What every loader holds besides its own phases.
struct LoaderState {
    /// The model path as the definition wrote it.
    std::string path{};
    /// The path before its last '/', empty when it has none.
    std::string base_directory{};
    ModelImportOptions options{};
    /// Vertices and indices of the parts built so far, and decoded texture pixels.
    std::uint64_t vertex_total = 0;
    std::uint64_t index_total = 0;
    std::uint64_t pixel_total = 0;
    LoadProgress progress{};
    /// Present once the load has finished, until it is taken.
    std::optional<ModelData> result{};

    /// `error` met while building `part` of this model: see `model_part_error`.
    RenderError part_error(std::string_view part, const RenderError& error) const;
};

/// `error` placed in the model file `path` and the `part` of it being built (a glTF "mesh
/// 'Hull' primitive 0", an OBJ "object 'Crate'"): "model '{path}': {part}: {message}". A
/// message that already begins with "model '{path}': " is not given the path twice, and one
/// about the whole model ("model '{path}' needs more than {} nodes") is left as it is.
RenderError model_part_error(std::string_view path, std::string_view part, const RenderError& error);

/// Recomputes every normal as the angle-weighted sum of the face normals around the vertex
/// (each face counts with its corner angle times twice its area; faces of squared normal
/// length ≤ 2^−23 are skipped); a normal that cannot be normalised becomes (0, 1, 0). Runs
/// `validate_mesh` first and returns its error.
quillon::Expected<MeshData, RenderError> generate_smooth_normals(MeshData mesh);

/// Decodes model texture bytes to RGBA8: only PNG, recognised from its first bytes ("image
/// '{}': {}" with `name` and the codec's text otherwise). The header's size is checked
/// before any pixel is decoded: a side over `options.max_texture_side` is "image '{}': image
/// is {w}x{h} pixels, over the limit of {} pixels a side" (the texture readers' message);
/// then it is added to `pixel_total`: "model textures exceed the {} pixel budget" over
/// `options.max_texture_pixels` (the total keeps the added pixels).
quillon::Expected<atlas::RgbaImage, RenderError> decode_model_image(std::span<const std::uint8_t> bytes,
                                                                    std::string_view name,
                                                                    const ModelImportOptions& options,
                                                                    std::uint64_t& pixel_total);

/// "model needs {} vertices, over the {} budget", then "model needs {} indices, over the {}
/// budget"; a total equal to its budget passes.
quillon::Expected<void, RenderError> check_mesh_budget(std::uint64_t vertex_total, std::uint64_t index_total,
                                                       const ModelImportOptions& options);

/// The uniform scale, after it for `Z` the f32 matrix of the quaternion of −90° about X
/// (which turns +Z into +Y and +Y into −Z): R × S.
Mat4 model_root_matrix(defs::UpAxis up, float scale);

/// Logs, once per model, the images a loader leaves unread because nothing draws them
/// (nothing when `items` is empty): "model '{path}': skipping {noun} {items}, which
/// {reason}", the noun given an "s" for several items ("skipping images 1, 2, which no
/// material draws as its base colour").
void warn_skipped_images(std::string_view target, std::string_view path, std::string_view noun,
                         const std::vector<std::string>& items, std::string_view reason);

/// Logs "model '{path}' has nothing to draw" when no node of `model` draws a part with a
/// triangle (a file of lines or points only, without faces, or empty): such a model loads,
/// and draws nothing.
void warn_if_nothing_to_draw(std::string_view target, std::string_view path, const ModelData& model);

/// The outcome of reading a file under a size limit.
struct FileTooLarge {
    std::uint64_t size = 0;
};
/// Reads `path` when its size is at most `max_bytes`; the size is asked first, so a larger
/// file is refused without being read.
using ReadFailure = std::variant<quillon_vfs::VfsError, FileTooLarge>;
quillon::Expected<quillon::Bytes, ReadFailure> read_bounded(const quillon_vfs::AssetSource& source,
                                                            std::string_view path, std::uint64_t max_bytes);

/// The message of a failed `read_bounded` of the file `what` names: "{what} '{path}': {file
/// system's text}" or "{what} '{path}' is {size} bytes, over the {max_bytes} budget".
std::string read_failure_message(std::string_view what, std::string_view path, const ReadFailure& failure,
                                 std::uint64_t max_bytes);

}  // namespace quillon_render::mesh3d::model
