#pragma once
// The model phase of the render asset build: `Mesh3dDef`s become shared meshes (a primitive,
// or an imported model merged into one mesh), `ModelDef`s become model assets that keep the
// imported model's parts, materials and node hierarchy, and `Material3d`s become material
// entries. Meshes are content-addressed: equal vertex and index bytes give one shared
// `Mesh3d` with one id, from every definition and every build into the same asset set.
//
// | failure | message |
// |---|---|
// | import source whose model was not imported (or already taken) | "model '{}' was not imported" (the path) |
// | `ModelDef` without its imported model | "model import missing" |
// | a node's local transform not finite | "non-finite model node transform" |
// | a node's parent not before it | "model node parent out of order" |
// | a node's part index beyond the parts | "model node part out of bounds" |
// | a merged node's world matrix not finite, or singular (|det| ≤ 2^−23) | "non-finite mesh transform", "singular mesh transform" |
// | a part's material beyond the materials | "model part material out of bounds" |
// | a material's texture beyond the textures | "model material texture out of bounds" |
// | merged vertex count past 32 bits | "merged mesh overflows the vertex budget" |
// | `validate_mesh`, a primitive, a texture registration, the atlas rebuild | their messages |
//
// A failure on a `Mesh3dDef` or `ModelDef` is reported as the diagnostic of that component
// (empty field path); a resolution diagnostic as its own text.

#include "quillon_render/error.hpp"
#include "quillon_render/material3d.hpp"
#include "quillon_render/mesh3d.hpp"
#include "quillon_render/mesh3d_math.hpp"
#include "quillon_render/model_data.hpp"

#include <quillon_base/expected.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace quillon_defs::database {
class DefDatabase;
}
namespace quillon_render::mesh3d::model {
struct ModelImports;
}

namespace quillon_render::assets {

struct RenderAssets;

/// A shared, immutable mesh.
struct Mesh3d {
    std::vector<mesh3d::Vertex3d> vertices{};
    /// Three per triangle.
    std::vector<std::uint32_t> indices{};
    /// Process-unique, from 1, one per newly made mesh.
    std::uint64_t id = 0;
    /// The box of the positions; none without vertices.
    std::optional<mesh3d::Aabb> bounds{};
};
using Mesh3dHandle = std::shared_ptr<const Mesh3d>;

/// Meshes by their exact bytes (vertex bytes, then index bytes little-endian); kept for as
/// long as the asset set lives.
class MeshCache {
public:
    /// The mesh with exactly these lists, if any.
    Mesh3dHandle find(std::span<const mesh3d::Vertex3d> vertices, std::span<const std::uint32_t> indices) const;
    void insert(Mesh3dHandle mesh);
    std::size_t size() const { return meshes_.size(); }

private:
    std::unordered_multimap<std::uint64_t, Mesh3dHandle> meshes_;
};

/// A node of a model asset: its parts drawn with its world matrix (the model's root and
/// every ancestor applied).
struct ModelAssetNode {
    std::optional<std::string> name{};
    std::vector<std::uint32_t> parts{};
    mesh3d::Mat4 world = mesh3d::MAT4_IDENTITY;
};

/// A part: its own copy of its material (the texture named as the atlas texture) and its mesh.
struct ModelAssetPart {
    mesh3d::Material3d material{};
    Mesh3dHandle mesh{};
};

/// An imported model placed in the asset set.
struct ModelAsset {
    std::vector<ModelAssetNode> nodes{};
    std::vector<ModelAssetPart> parts{};
};
using ModelAssetHandle = std::shared_ptr<const ModelAsset>;

/// The cached mesh of these lists, or a new one (after `validate_mesh`) stored in `cache`.
quillon::Expected<Mesh3dHandle, RenderError> intern_mesh(MeshCache& cache, std::vector<mesh3d::Vertex3d> vertices,
                                                         std::vector<std::uint32_t> indices);

/// One world matrix per node, in node order: parent's world (the root matrix for a root) ×
/// the local matrix.
quillon::Expected<std::vector<mesh3d::Mat4>, RenderError> node_world_matrices(const mesh3d::model::ModelData& model);

/// Every part of every node (in node order) transformed by its node's world matrix, with
/// normals by its inverse transpose and vertex colours times the part material's base
/// colour, as one mesh within the mesh budgets. A part under a mirroring world matrix
/// (negative determinant) has each triangle's index order reversed, so that culling keeps
/// the side its normals face.
quillon::Expected<mesh3d::MeshData, RenderError> merge_model_mesh(const mesh3d::model::ModelData& model);

/// The model asset of a loaded model: its textures registered in the atlas under their
/// names (register-or-reuse) and one atlas rebuild; each material naming its texture's
/// name; each part interned with its own copy of its material; each node with its world
/// matrix.
quillon::Expected<ModelAssetHandle, RenderError> build_model_asset(RenderAssets& assets,
                                                                   mesh3d::model::ModelData model);

/// The model phase: a pass over the definitions that are not abstract, in database order;
/// each one's `Mesh3dDef`, then `ModelDef`, then `Material3d`. Takes the imported models out
/// of `imports` (a second run needs fresh imports).
quillon::Expected<void, RenderError> build_model_and_mesh_assets(RenderAssets& assets,
                                                                 const quillon_defs::database::DefDatabase& database,
                                                                 mesh3d::model::ModelImports& imports);

}  // namespace quillon_render::assets
