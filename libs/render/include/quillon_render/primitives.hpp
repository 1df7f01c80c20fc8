#pragma once
// The procedural meshes of `Mesh3dDef`: every `Primitive3d` kind but `Import` (loaded from
// its file by the model import) turned into a validated mesh.
//
//     auto mesh = build_primitive_mesh(Mesh3dDef{.source = primitive::Cylinder{0.5f, 2.0f, 24}});
//
// Each kind checks its parameters first (the first failure wins, nothing is generated),
// computes its vertex and index counts and refuses counts over the mesh budgets before it
// reserves anything, then generates and ends with `finish_mesh`. Every vertex carries the
// definition's colour (encoded to sRGB once and made linear again by `Vertex3d::from_srgb`).
//
// | kind | checks, in order |
// |---|---|
// | Cuboid, Plane | "primitive size must be finite and positive" |
// | PlaneSubdivided | the size; "plane cells.x" and "plane cells.y" at least 1 |
// | Grid | the size; "grid line width" positive; "grid cells" at least 1 |
// | Cylinder / Cone / Prism | "cylinder radius/height" … positive; segments (sides) at least 3 |
// | UvSphere | "sphere radius" positive; "sphere rings" at least 2; "sphere segments" at least 3 |
// | Icosphere | "icosphere radius" positive; "icosphere subdivisions must be at most 6" |
// | Torus | "torus radii" positive; "torus major segments", "torus minor segments" at least 3 |
// | Extrude | extrude.hpp |
// | Import | "Primitive3d::Import is built by RenderAssets (it needs the VFS)" |

#include "quillon_render/error.hpp"
#include "quillon_render/mesh3d.hpp"
#include "quillon_render/mesh3d_defs.hpp"

#include <quillon_base/expected.hpp>

namespace quillon_render::mesh3d {

/// 2π and π as f32, the constants of every angle of the generators.
inline constexpr float TWO_PI = 6.2831854820251465f;
inline constexpr float PI = 3.1415927410125732f;

/// The mesh of `def`'s source in `def`'s colour.
quillon::Expected<MeshData, RenderError> build_primitive_mesh(const defs::Mesh3dDef& def);

}  // namespace quillon_render::mesh3d
