#pragma once
// One mesh to draw in the 3D scene, and the checks that turn a mesh or model visual into
// draws against the asset set's 3D tables (`meshes`, `materials`, `models`).
//
// | message | when |
// |---|---|
// | "Mesh3dVisual.mesh must reference a Mesh3dDef" | the mesh reference is unresolved or has no mesh |
// | "Mesh3dVisual.material must reference a Material3d" | a material is given but unresolved or unknown |
// | "non-finite Mesh3dVisual.tint" | a tint component is infinite or NaN |
// | "ModelVisual.model must reference a ModelDef" | the model reference is unresolved or has no model |
// | "ModelVisual.material must reference a Material3d" | an override is given but unresolved or unknown |
// | "non-finite ModelVisual.tint" | a tint component is infinite or NaN |
//
// Checks run in the order of the table; only the first failure is reported. Visibility and
// render layers are the extraction's to test, not these.

#include "quillon_render/error.hpp"
#include "quillon_render/material3d.hpp"
#include "quillon_render/mesh3d_math.hpp"
#include "quillon_render/mesh3d_visuals.hpp"
#include "quillon_render/model_assets.hpp"

#include <quillon_base/expected.hpp>

#include <array>
#include <vector>

namespace quillon_render::assets {
struct RenderAssets;
}

namespace quillon_render::mesh3d {

/// A mesh drawn with its own copy of its material.
struct Draw3d {
    /// The visual's material, a model part's own, or the default material.
    Material3d material{};
    /// Keeps the mesh alive while the draw exists.
    assets::Mesh3dHandle mesh{};
    /// World matrix (times the node matrix for a model part).
    Mat4 model = MAT4_IDENTITY;
    std::array<float, 4> tint{1.0f, 1.0f, 1.0f, 1.0f};
    bool cast_shadow = true;
    bool receive_shadow = true;
    friend bool operator==(const Draw3d&, const Draw3d&) = default;
};

/// The draw of `visual` at `world`, or the first failing check.
quillon::Expected<Draw3d, RenderError> validate_mesh3d_visual(const ecs::Mesh3dVisual& visual,
                                                              const assets::RenderAssets& assets, const Mat4& world);
/// The same, assigned into `out` (whose storage is reused); `out` is unspecified on failure.
quillon::Expected<void, RenderError> validate_mesh3d_visual_into(const ecs::Mesh3dVisual& visual,
                                                                 const assets::RenderAssets& assets, const Mat4& world,
                                                                 Draw3d& out);

/// Appends one draw per listing of a part by a node (nodes in order, each node's parts in
/// order) at world × node matrix, with the override material or the part's own. On failure
/// the draws appended so far stay.
quillon::Expected<void, RenderError> validate_model_visual(const ecs::ModelVisual& visual,
                                                           const assets::RenderAssets& assets, const Mat4& world,
                                                           std::vector<Draw3d>& draws);

/// Draws written into a list whose elements are reused from call to call: `next()` gives
/// the next element (assign every field), `count` how many are in use.
struct Draw3dSink {
    std::vector<Draw3d>& draws;
    std::size_t count = 0;
    Draw3d& next();
};
/// `validate_model_visual` into a sink.
quillon::Expected<void, RenderError> validate_model_visual_into(const ecs::ModelVisual& visual,
                                                                const assets::RenderAssets& assets, const Mat4& world,
                                                                Draw3dSink& sink);

}  // namespace quillon_render::mesh3d
