#pragma once
// The renderer's WGSL shaders, held as text constants. The sources are the files of
// libs/render/shaders, compiled in by the build; the GPU layer validates and translates
// them when a pipeline is created.

#include <string_view>

namespace quillon_render::gpu {

/// Sprites, tiles, UI quads and the pixel frame: "vs_main", "fs_main" (shaders/sprite.wgsl).
extern const std::string_view SPRITE_SHADER;
/// Tessellated shape meshes, instanced: "vs_main", "fs_main" (shaders/shape.wgsl).
extern const std::string_view SHAPE_SHADER;
/// Vector map chunks "vs_main" and stamps "vs_stamp", one "fs_main" (shaders/vector.wgsl).
extern const std::string_view VECTOR_SHADER;
/// Debug lines: "vs_2d", "vs_3d", "fs_main" (shaders/lines.wgsl).
extern const std::string_view LINES_SHADER;
/// Camera-facing 3D quads: "vs_main", "fs_main" (shaders/billboard.wgsl).
extern const std::string_view BILLBOARD_SHADER;
/// Lit, textured 3D meshes, instanced: "vs_main", "fs_main" (shaders/mesh3d.wgsl).
extern const std::string_view MESH3D_SHADER;
/// The sun's depth-only shadow pass: "vs_main" (shaders/mesh3d_shadow.wgsl).
extern const std::string_view MESH3D_SHADOW_SHADER;

}  // namespace quillon_render::gpu
