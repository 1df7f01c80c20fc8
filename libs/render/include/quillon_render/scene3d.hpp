#pragma once
// The 3D renderer's part of a frame, behind one interface: the scene renderer turns the
// 3D path on for a scene with a 3D camera and a usable viewport, and the 3D renderer
// prepares its meshes, billboards and sun shadow, records the shadow pass, gives the
// depth texture of the "mesh3d" pass and draws into it. Debug lines in 3D are the
// renderer's own: the preparation collects them into the renderer's `lines_3d`.

#include "quillon_render/camera3d.hpp"
#include "quillon_render/error.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_gpu/gpu.hpp>

#include <array>
#include <cstdint>
#include <optional>

namespace quillon_render {
class RenderScene;
namespace assets {
struct RenderAssets;
}
}  // namespace quillon_render

namespace quillon_render::gpu {

struct Renderer;

/// What one 3D preparation is asked for.
struct Prepare3d {
    /// Side of the sun shadow map in units of 1024 texels; 0: no sun shadows.
    std::uint8_t shadow_resolution = 0;
    /// The scene's effective sample count.
    std::uint32_t sample_count = 1;
    /// Size of the colour target (and of the depth texture).
    std::uint32_t target_width = 0;
    std::uint32_t target_height = 0;
    /// Size of the view (the clamped viewport, or the target).
    std::uint32_t view_width = 0;
    std::uint32_t view_height = 0;
};

/// The frame's 3D numbers for the render diagnostics.
struct Counters3d {
    /// Draws, culled, batches, shadow casters.
    std::array<std::uint32_t, 4> mesh3d{0, 0, 0, 0};
    std::uint32_t instances = 0;
    /// Mesh draws (each one draw call).
    std::uint32_t draw_calls = 0;
};

class Scene3dPass {
public:
    virtual ~Scene3dPass() = default;
    /// Prepares the 3D part of `scene` seen by `camera` (textures resolved in `assets`) and
    /// collects the scene's 3D debug lines into the renderer's `lines_3d`; returns the
    /// frame's view-projection matrix.
    virtual quillon::Expected<mesh3d::Mat4, RenderError> prepare(Renderer& renderer, RenderScene& scene,
                                                                 const assets::RenderAssets& assets,
                                                                 const mesh3d::Camera3d& camera,
                                                                 const Prepare3d& request) = 0;
    /// The 3D path is off for this frame: billboard draws emptied, the shadow pass off.
    virtual void skip_frame() = 0;
    /// The renderer's 2D pipelines were rebuilt for `sample_count`: the billboard pipelines follow.
    virtual void sample_count_changed(Renderer& renderer, std::uint32_t sample_count) = 0;
    /// Records the "mesh3d shadow" pass when the frame has one.
    virtual void encode_shadow_pass(quillon_gpu::CommandEncoder& encoder) = 0;
    /// The depth view of the "mesh3d" pass, when the 3D state has one.
    virtual std::optional<quillon_gpu::TextureView> depth_view() const = 0;
    /// Records the mesh draws and billboards into the open "mesh3d" pass.
    virtual void draw(quillon_gpu::RenderPassEncoder& pass) = 0;
    virtual Counters3d counters() const = 0;
};

}  // namespace quillon_render::gpu
