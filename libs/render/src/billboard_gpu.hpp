#pragma once
// The billboards of a 3D view: each visible `Billboard3d` becomes one 64-byte instance
// whose quad the billboard shader expands from the vertex index (no vertex buffer), drawn
// alpha-blended in the "mesh3d" pass after the meshes. Depth-tested billboards come first,
// each group farthest first; runs of one atlas page and depth mode are one draw call.
//
//     build_billboard_instances(scene.billboards3d, camera, planes, atlas, frame);   // CPU: cull, sort, batch
//     ensure_billboard_gpu(state, device, queue, format, samples, sampler);          // first use
//     write_billboard_camera(state->camera, queue, camera);
//     upload_billboard_instances(*state, device, queue, frame.instances);
//     ensure_billboard_page_groups(*state, device, renderer.atlas_pages);
//     draw_billboards(*state, frame.batches, pass);

#include "quillon_render/atlas.hpp"
#include "quillon_render/billboard.hpp"
#include "quillon_render/camera3d.hpp"
#include "quillon_render/error.hpp"
#include "quillon_render/uploads.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_gpu/gpu.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quillon_render::gpu {

/// Instance flag: `size` counts in pixels. Bits 1–2 hold the mode.
inline constexpr std::uint32_t BILLBOARD_FLAG_PIXELS = 1;
/// Bytes of the instance buffer when it is created: 16 billboards.
inline constexpr std::uint64_t INITIAL_BILLBOARD_INSTANCE_BYTES = 1024;

/// What the billboard step knows of the camera.
struct BillboardCamera {
    mesh3d::Mat4 view_proj = mesh3d::MAT4_IDENTITY;
    mesh3d::Vec3 eye{0.0f, 0.0f, 0.0f};
    /// Rows 0 and 1 of the view matrix: the camera's axes in world space.
    mesh3d::Vec3 right{1.0f, 0.0f, 0.0f};
    mesh3d::Vec3 up{0.0f, 1.0f, 0.0f};
    float viewport_width = 0.0f;
    float viewport_height = 0.0f;
    /// World size of one pixel: at distance 1 for a perspective camera, anywhere for an
    /// orthographic one.
    float world_per_pixel = 0.0f;
    bool perspective = true;
};

/// The camera of a `width` × `height` view, or the error of its matrices.
quillon::Expected<BillboardCamera, RenderError> billboard_camera(const mesh3d::Camera3d& camera, std::uint32_t width,
                                                                 std::uint32_t height);

/// The billboard shader's `Camera` uniform (128 bytes).
struct BillboardCameraUniform {
    mesh3d::Mat4 view_proj = mesh3d::MAT4_IDENTITY;
    std::array<float, 4> right{};
    std::array<float, 4> up{};
    std::array<float, 4> eye{};
    /// 2 / width, 2 / height (NDC per pixel), world per pixel, 1 when perspective.
    std::array<float, 4> misc{};
};
static_assert(sizeof(BillboardCameraUniform) == 128);
BillboardCameraUniform billboard_camera_uniform(const BillboardCamera& camera);

/// The shader's `Instance` (64 bytes).
struct BillboardInstance {
    mesh3d::Vec3 position{};
    std::array<float, 2> anchor{};
    /// Half the size, in pixels or world units as the flags say.
    std::array<float, 2> half_size{};
    /// `BILLBOARD_FLAG_PIXELS` | mode << 1.
    std::uint32_t flags = 0;
    std::array<float, 4> tint{};
    std::array<float, 4> uv_rect{};
};
static_assert(sizeof(BillboardInstance) == 64);

/// A billboard that survived culling.
struct VisibleBillboard {
    /// Index in the scene's billboard list.
    std::uint64_t index = 0;
    std::array<float, 4> uv_rect{};
    /// Distance from the eye.
    float dist = 0.0f;
    /// Atlas page, or a render-target reference.
    std::uint32_t page = 0;
    std::uint8_t depth_test = 0;
};

/// One draw call: instances `start` to `end` (exclusive) of one page and depth mode.
struct BillboardBatch {
    std::uint32_t page = 0;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint8_t depth_test = 0;
    friend bool operator==(const BillboardBatch&, const BillboardBatch&) = default;
};

/// The per-frame lists; cleared and refilled with their storage kept.
struct BillboardFrame {
    std::vector<VisibleBillboard> visible;
    std::vector<BillboardInstance> instances;
    std::vector<BillboardBatch> batches;
    void clear() {
        visible.clear();
        instances.clear();
        batches.clear();
    }
};

/// Checks, culls against `planes`, sorts and batches `billboards` into `frame`: "too many
/// billboard draws", "non-finite billboard field", "unknown billboard texture '{}'", the
/// atlas's region errors (looked up before culling), "render targets can't feed billboard
/// textures".
quillon::Expected<void, RenderError> build_billboard_instances(std::span<const billboard::Billboard3d> billboards,
                                                               const BillboardCamera& camera,
                                                               const std::array<mesh3d::Plane, 6>& planes,
                                                               const atlas::TextureAtlas& atlas, BillboardFrame& frame);

/// The billboard GPU state, made by the first frame with billboards.
struct BillboardGpu {
    quillon_gpu::BindGroupLayout camera_layout;
    quillon_gpu::BindGroupLayout texture_layout;
    /// "billboard layout": group 0 camera, group 1 texture.
    quillon_gpu::PipelineLayout layout;
    /// Index 0 without the depth test, 1 with it.
    std::array<quillon_gpu::RenderPipeline, 2> pipelines;
    std::uint32_t sample_count = 1;
    quillon_gpu::TextureFormat format = quillon_gpu::TextureFormat::Undefined;
    quillon_gpu::Buffer camera;
    quillon_gpu::BindGroup camera_group;
    quillon_gpu::BindGroup fallback_group;
    /// "billboard instances": only grows.
    InstanceBuffer instances;
    /// One "billboard atlas page group" per atlas page, in page order.
    std::vector<quillon_gpu::BindGroup> page_groups;
    quillon_gpu::Sampler sampler;
};

/// Creates the state when absent; rebuilds both pipelines when it was made for another
/// sample count.
void ensure_billboard_gpu(std::optional<BillboardGpu>& state, const quillon_gpu::Device& device,
                          quillon_gpu::Queue& queue, quillon_gpu::TextureFormat format, std::uint32_t sample_count,
                          const quillon_gpu::Sampler& shared_sampler);
/// Writes the 128-byte camera uniform at offset 0.
void write_billboard_camera(const quillon_gpu::Buffer& buffer, quillon_gpu::Queue& queue,
                            const BillboardCamera& camera);
/// "billboard instances exceed device buffer limit" past the device's largest buffer.
quillon::Expected<void, RenderError> upload_billboard_instances(BillboardGpu& state, const quillon_gpu::Device& device,
                                                                quillon_gpu::Queue& queue,
                                                                std::span<const BillboardInstance> instances);
/// Appends page groups until there is one per page.
void ensure_billboard_page_groups(BillboardGpu& state, const quillon_gpu::Device& device,
                                  std::span<const AtlasPageGpu> pages);
/// Records the batches into the open pass.
void draw_billboards(const BillboardGpu& state, std::span<const BillboardBatch> batches,
                     quillon_gpu::RenderPassEncoder& pass);

}  // namespace quillon_render::gpu
