#pragma once
// The 3D renderer: it turns the 3D snapshot of a `RenderScene` (draws, billboards,
// lighting, fog, lights, 3D debug lines) into the GPU work of one view and records it.
//
// Per view (`prepare_mesh3d`): the GPU state on first use; the depth target of the target
// size (17 sizes kept, oldest dropped); the view-projection matrix and its six planes;
// every draw checked, its texture looked up, culled (sphere, then box) and given one
// 208-byte instance; opaque and masked draws sorted by page, cull mode and mesh so that
// consecutive instances share a draw call, blended ones after them farthest first; new
// meshes uploaded once by id; then the billboards, the sun shadow, the camera uniform and
// the 3D debug lines. A steady frame allocates nothing here: every list keeps its storage
// and every GPU object is cached.
//
// | check | message |
// |---|---|
// | camera or viewport | the error of `camera3d_view_projection` |
// | more than 4294967295 draws | "too many 3d draws" |
// | a non-finite model value or tint | "non-finite 3d transform or tint" |
// | an unknown texture name (looked up before culling) | "unknown 3d texture '{}'" |
// | a stale or foreign texture handle | the atlas's region error |
// | a texture that is a render target | "render targets can't feed mesh3d materials" |
// | more instance bytes than the device's largest buffer | "mesh3d instances exceed device buffer limit" |
//
// A draw with an empty mesh or a degenerate model matrix (|det| ≤ 2^−23) is left out
// silently. A mirroring model matrix (det < 0) turns every triangle's winding around on
// screen: its draw culls the other side (`Back` as `Front`, `Front` as `Back`) and carries
// `MESH3D_FLAG_MIRRORED`, so that its outside stays the side its normals face. The billboard, shadow, uniform and line steps add their own messages
// (billboard_gpu.hpp, sun_shadow.hpp, mesh3d_uniform.hpp, lines.hpp).

#include "billboard_gpu.hpp"
#include "mesh3d_uniform.hpp"
#include "pipelines.hpp"
#include "quillon_render/camera3d.hpp"
#include "quillon_render/draw3d.hpp"
#include "quillon_render/error.hpp"
#include "quillon_render/scene3d.hpp"
#include "quillon_render/uploads.hpp"
#include "sun_shadow.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_gpu/gpu.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

namespace quillon_render::gpu {

/// Instance flags, as the mesh shader reads them from `params.w`.
inline constexpr std::uint32_t MESH3D_FLAG_LAMBERT = 1;
inline constexpr std::uint32_t MESH3D_FLAG_DOUBLE_SIDED = 2;
inline constexpr std::uint32_t MESH3D_FLAG_TEXTURED = 4;
inline constexpr std::uint32_t MESH3D_FLAG_MASK = 8;
inline constexpr std::uint32_t MESH3D_FLAG_WRAP = 16;
inline constexpr std::uint32_t MESH3D_FLAG_FOG = 32;
inline constexpr std::uint32_t MESH3D_FLAG_RECEIVE_SHADOW = 64;
/// The model matrix mirrors (negative determinant): the rasteriser's front face is the
/// mesh's back face, so culling and double-sided lighting take the other side.
inline constexpr std::uint32_t MESH3D_FLAG_MIRRORED = 128;

/// The page of an untextured draw.
inline constexpr std::uint32_t UNTEXTURED_PAGE = 0xFFFFFFFFu;
/// Bytes of the instance buffer when it is created: 16 instances.
inline constexpr std::uint64_t INITIAL_MESH3D_INSTANCE_BYTES = 3328;
/// Depth targets kept, one per target size.
inline constexpr std::size_t MAX_DEPTH_TARGETS3D = 17;

/// The per-instance record of the mesh pipeline (208 bytes).
struct Mesh3dInstance {
    mesh3d::Mat4 model = mesh3d::MAT4_IDENTITY;
    /// Columns 0–2 the inverse-transpose of the model's 3 × 3 (w 0), column 3 (0, 0, 0, 1).
    mesh3d::Mat4 normal = mesh3d::MAT4_IDENTITY;
    /// The draw's tint times the material's base colour.
    std::array<float, 4> tint{};
    std::array<float, 4> uv_rect{};
    /// rgb emissive, then 0.
    std::array<float, 4> emissive{};
    /// Mask cutoff (or 0), shininess, specular strength, the flags' bits.
    std::array<float, 4> params{};
    /// The flags again, as an integer (not read by the shader).
    std::uint32_t flags = 0;
    std::array<std::uint32_t, 3> zero{};
};
static_assert(sizeof(Mesh3dInstance) == 208);

/// The instance of `draw` whose 3 × 3 has determinant `det` (not degenerate).
Mesh3dInstance mesh3d_instance(const mesh3d::Draw3d& draw, const std::array<float, 4>& uv_rect, float det);

/// A draw that survived the checks and the culling.
struct VisibleDraw3d {
    std::array<float, 4> uv_rect{};
    /// Index in the scene's draw list.
    std::uint64_t draw = 0;
    std::uint64_t mesh_id = 0;
    /// Squared distance from the eye to the model's translation.
    float dist2 = 0.0f;
    /// Atlas page; `UNTEXTURED_PAGE`; or a render-target reference.
    std::uint32_t page = UNTEXTURED_PAGE;
    /// 0 none, 1 back, 2 front.
    std::uint8_t cull = 0;
    bool blend = false;
};

/// One draw call: instances `start` to `end` (exclusive) of one mesh, page, cull and blend.
struct MeshBatch3d {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    assets::Mesh3dHandle mesh{};
    std::uint32_t page = UNTEXTURED_PAGE;
    std::uint8_t cull = 0;
    bool blend = false;
};

/// Shadow casters `start` to `end` (exclusive) of one mesh.
struct ShadowBatch3d {
    assets::Mesh3dHandle mesh{};
    std::uint32_t start = 0;
    std::uint32_t end = 0;
};

/// The frame's numbers (saturated at the largest u32).
struct Mesh3dStats {
    /// Entries of the draw list.
    std::uint32_t draws = 0;
    /// Draws the frustum tests rejected.
    std::uint32_t culled = 0;
    std::uint32_t batches = 0;
    std::uint32_t shadow_casters = 0;
    friend bool operator==(const Mesh3dStats&, const Mesh3dStats&) = default;
};

/// The per-frame lists of the meshes; cleared and refilled with their storage kept.
struct Mesh3dFrame {
    std::vector<VisibleDraw3d> visible;
    std::vector<Mesh3dInstance> instances;
    std::vector<MeshBatch3d> batches;
    /// One model matrix per shadow caster (visible, not blended, casting).
    std::vector<mesh3d::Mat4> shadow_casters;
    std::vector<ShadowBatch3d> shadow_batches;
    Mesh3dStats stats;
    /// The union of the world boxes of every draw with bounds, in view or not.
    std::optional<mesh3d::Aabb> scene_bounds;
};

/// Checks, culls, sorts and batches `draws` for a camera at `eye` with `planes` into
/// `frame` (steps of the table above from "too many 3d draws" to the render-target check).
quillon::Expected<void, RenderError> build_mesh3d_instances(std::span<const mesh3d::Draw3d> draws,
                                                            const mesh3d::Vec3& eye,
                                                            const std::array<mesh3d::Plane, 6>& planes,
                                                            const atlas::TextureAtlas& atlas, Mesh3dFrame& frame);

/// The GPU copy of one mesh: "mesh3d vertices", "mesh3d indices".
struct GpuMesh3d {
    quillon_gpu::Buffer vertices;
    quillon_gpu::Buffer indices;
    std::uint32_t index_count = 0;
};

/// A "mesh3d depth" target of one size.
struct DepthTarget3d {
    quillon_gpu::TextureView view;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

/// What the meshes draw with; made by the first 3D view and kept.
struct Mesh3dGpu {
    Mesh3dLayouts layouts;
    quillon_gpu::Sampler shadow_sampler;
    /// "mesh3d layout".
    quillon_gpu::PipelineLayout layout;
    /// Indexed by cull + 3 × blend.
    std::array<quillon_gpu::RenderPipeline, 6> pipelines;
    std::uint32_t sample_count = 1;
    quillon_gpu::TextureFormat format = quillon_gpu::TextureFormat::Undefined;
    /// "mesh3d camera" (784 bytes) and its group.
    quillon_gpu::Buffer camera;
    quillon_gpu::BindGroup camera_group;
    /// A white texel: untextured draws and pages without a group.
    quillon_gpu::BindGroup fallback_texture_group;
    /// A map cleared to depth 1: meshes drawn before any sun shadow exists.
    quillon_gpu::BindGroup shadow_fallback_group;
    /// "mesh3d instances": only grows.
    InstanceBuffer instances;
    /// Oldest first; `current_depth` indexes the entry of the latest view.
    std::vector<DepthTarget3d> depth_targets;
    std::optional<std::size_t> current_depth;
    /// One "mesh3d atlas page group" per atlas page, in page order.
    std::vector<quillon_gpu::BindGroup> page_groups;
    /// By mesh id; entries are never removed.
    std::unordered_map<std::uint64_t, GpuMesh3d> meshes;
    std::optional<SunShadowGpu> sun;
    quillon_gpu::Sampler atlas_sampler;
};

/// Everything the 3D renderer keeps between frames.
struct Mesh3dState {
    std::optional<Mesh3dGpu> gpu;
    Mesh3dFrame frame;
    std::optional<BillboardGpu> billboards;
    BillboardFrame billboard_frame;
    /// The latest frame has a sun shadow to draw.
    bool shadow_active = false;
    Mesh3dCameraUniform uniform;
    std::vector<LightChoice3d> light_choices;
};

/// Prepares one view of `scene` through `camera` (textures from `assets`, pages from the
/// renderer) and returns its view-projection matrix.
quillon::Expected<mesh3d::Mat4, RenderError> prepare_mesh3d(Mesh3dState& state, Renderer& renderer,
                                                            const RenderScene& scene,
                                                            const assets::RenderAssets& assets,
                                                            const mesh3d::Camera3d& camera, const Prepare3d& request);

/// Records the "mesh3d shadow" pass when the latest frame has a sun shadow.
void encode_mesh3d_shadow_pass(const Mesh3dState& state, quillon_gpu::CommandEncoder& encoder);
/// Records the mesh batches (those whose mesh is uploaded), then the billboards.
void draw_mesh3d(const Mesh3dState& state, quillon_gpu::RenderPassEncoder& pass);

/// The 3D renderer in the renderer's 3D slot.
class Mesh3dRenderPass final : public Scene3dPass {
public:
    quillon::Expected<mesh3d::Mat4, RenderError> prepare(Renderer& renderer, RenderScene& scene,
                                                         const assets::RenderAssets& assets,
                                                         const mesh3d::Camera3d& camera,
                                                         const Prepare3d& request) override;
    void skip_frame() override;
    void sample_count_changed(Renderer& renderer, std::uint32_t sample_count) override;
    void encode_shadow_pass(quillon_gpu::CommandEncoder& encoder) override;
    std::optional<quillon_gpu::TextureView> depth_view() const override;
    void draw(quillon_gpu::RenderPassEncoder& pass) override;
    Counters3d counters() const override;

    const Mesh3dState& state() const { return state_; }

private:
    Mesh3dState state_;
};

/// A new 3D renderer for `Renderer::mesh3d`.
std::unique_ptr<Scene3dPass> make_mesh3d_pass();

}  // namespace quillon_render::gpu
