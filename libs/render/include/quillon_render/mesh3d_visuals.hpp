#pragma once
// The two components that place a drawn 3D instance on an entity: `Mesh3dVisual` (a mesh
// definition) and `ModelVisual` (a model definition), each with an optional material
// override, a tint, and its visibility and shadow switches. Their save codecs are the
// render library's (save_codecs.hpp); their definition readers, the mesh, model and
// material definitions and the 3D drawing arrive with the 3D renderer, which defines the
// definition types declared here.

#include <quillon_defs/refs.hpp>

#include <array>
#include <optional>
#include <string_view>

namespace quillon_render::mesh3d {
/// The material definition of the 3D renderer (defined with it).
struct Material3d;
}  // namespace quillon_render::mesh3d

namespace quillon_render::mesh3d::defs {
/// The mesh definition of the 3D renderer (defined with it).
struct Mesh3dDef;
/// The model definition of the 3D renderer (defined with it).
struct ModelDef;
}  // namespace quillon_render::mesh3d::defs

namespace quillon_render::mesh3d::ecs {

/// The type paths of the 3D definition types, for messages about references to them.
inline constexpr std::string_view MESH3D_DEF_PATH = "quillon_render::mesh3d::defs::Mesh3dDef";
inline constexpr std::string_view MODEL_DEF_PATH = "quillon_render::mesh3d::defs::ModelDef";
inline constexpr std::string_view MATERIAL3D_PATH = "quillon_render::mesh3d::Material3d";

/// One drawn instance of a mesh definition.
struct Mesh3dVisual {
    static constexpr std::string_view type_path = "quillon_render::mesh3d::ecs::Mesh3dVisual";
    /// A definition with a `Mesh3dDef`.
    quillon_defs::DefRef mesh;
    /// A definition with a `Material3d`; absent: the default material (white, untextured).
    std::optional<quillon_defs::DefRef> material;
    /// Multiplies every vertex colour (linear), as written.
    std::array<float, 4> tint{1.0f, 1.0f, 1.0f, 1.0f};
    bool visible = true;
    bool cast_shadow = true;
    bool receive_shadow = true;
    friend bool operator==(const Mesh3dVisual&, const Mesh3dVisual&) = default;
};

/// One drawn instance of a model definition.
struct ModelVisual {
    static constexpr std::string_view type_path = "quillon_render::mesh3d::ecs::ModelVisual";
    /// A definition with a `ModelDef`.
    quillon_defs::DefRef model;
    /// A definition with a `Material3d` replacing every part's material; absent: the
    /// model file's materials.
    std::optional<quillon_defs::DefRef> material;
    std::array<float, 4> tint{1.0f, 1.0f, 1.0f, 1.0f};
    bool visible = true;
    bool cast_shadow = true;
    bool receive_shadow = true;
    friend bool operator==(const ModelVisual&, const ModelVisual&) = default;
};

}  // namespace quillon_render::mesh3d::ecs
