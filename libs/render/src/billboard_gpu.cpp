/*
 * Turns 3D billboards into instanced draws. A camera is reduced to the axes, eye and pixel scale
 * that billboards need; instances are then culled, sorted and grouped into batches by depth mode
 * and atlas page. The GPU state is created on first use and must exist before the camera,
 * instances and page groups are written, and those come before drawing. Batches hold index ranges
 * into the uploaded instance buffer, so both must come from the same frame.
 */
#include "billboard_gpu.hpp"

#include "pipelines.hpp"

#include "scene3d_support.hpp"
#include "vec3_ops.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <variant>

namespace quillon_render::gpu {

using namespace quillon_gpu;
using mesh3d::Vec3;

namespace {

template <std::size_t N>
bool all_finite(const std::array<float, N>& values) {
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

// Builds both variants: index 0 without depth testing and index 1 with it, the order
// draw_billboards relies on. The sample count is stored so that a later change can be noticed.
void build_pipelines(BillboardGpu& state, const Device& device, std::uint32_t sample_count) {
    state.pipelines = {create_billboard_pipeline(device, state.layout, state.format, sample_count, false),
                       create_billboard_pipeline(device, state.layout, state.format, sample_count, true)};
    state.sample_count = sample_count;
}

}  // namespace

// Fails if either the projection or the view cannot be built, and passes that error on.
quillon::Expected<BillboardCamera, RenderError> billboard_camera(const mesh3d::Camera3d& camera, std::uint32_t width,
                                                                 std::uint32_t height) {
    auto projection = mesh3d::camera3d_projection(camera.projection, width, height);
    if (!projection) return quillon::unexpected(std::move(projection).error());
    auto view = mesh3d::camera3d_view(camera);
    if (!view) return quillon::unexpected(std::move(view).error());
    const mesh3d::Mat4& v = *view;
    BillboardCamera out;
    out.view_proj = mesh3d::mat4_mul(*projection, v);
    out.eye = camera.eye;
    // The camera's world-space axes are read across the view matrix, one element from each of its
    // first three columns.
    out.right = {v[0], v[4], v[8]};
    out.up = {v[1], v[5], v[9]};
    out.viewport_width = static_cast<float>(width);
    out.viewport_height = static_cast<float>(height);
    // World height of one pixel at distance 1 for a perspective camera, or at any distance for an
    // orthographic one. A height of 1000 with projection scale 2 gives 2 / 2000 = 0.001. The lower
    // bound of 1 avoids dividing by a zero height.
    out.world_per_pixel = 2.0f / (std::max(out.viewport_height, 1.0f) * (*projection)[5]);
    out.perspective = std::holds_alternative<mesh3d::Perspective>(camera.projection);
    return out;
}

// The three vectors are padded with a zero to four floats. The last group starts with the
// clip-space size of a pixel: clip space is 2 wide, so a width of 800 gives 0.0025.
BillboardCameraUniform billboard_camera_uniform(const BillboardCamera& c) {
    return {c.view_proj,
            {c.right[0], c.right[1], c.right[2], 0.0f},
            {c.up[0], c.up[1], c.up[2], 0.0f},
            {c.eye[0], c.eye[1], c.eye[2], 0.0f},
            {2.0f / std::max(c.viewport_width, 1.0f), 2.0f / std::max(c.viewport_height, 1.0f), c.world_per_pixel,
             c.perspective ? 1.0f : 0.0f}};
}

// Fills frame in four steps: cull, sort, emit instances and merge them into batches. An error can
// leave frame partly filled, so it should be used only after success. Atlas regions are looked up
// here, so the atlas must have placed the textures first.
quillon::Expected<void, RenderError> build_billboard_instances(std::span<const billboard::Billboard3d> billboards,
                                                               const BillboardCamera& camera,
                                                               const std::array<mesh3d::Plane, 6>& planes,
                                                               const atlas::TextureAtlas& atlas,
                                                               BillboardFrame& frame) {
    // Instance numbers and batch ranges are stored in 32 bits, so a larger count could not be
    // represented.
    if (billboards.size() > std::numeric_limits<std::uint32_t>::max())
        return render_failure("too many billboard draws");
    frame.clear();
    const std::uint32_t page_size = atlas.config().page_size;
    for (std::size_t i = 0; i < billboards.size(); ++i) {
        const billboard::Billboard3d& b = billboards[i];
        if (!all_finite(b.position) || !all_finite(b.size) || !all_finite(b.tint) || !all_finite(b.anchor)) {
            return render_failure("non-finite billboard field");
        }
        const auto handle = atlas.texture_handle(b.texture);
        if (!handle) return render_failure(fmt::format("unknown billboard texture '{}'", b.texture));
        auto region = atlas.atlas_region(*handle);
        if (!region) return quillon::unexpected(std::move(region).error());

        const float dist = mesh3d::detail::length(mesh3d::detail::sub(b.position, camera.eye));
        float half_x = b.size[0] * 0.5f;
        float half_y = b.size[1] * 0.5f;
        if (b.pixels) {
            // Pixel sizes become world sizes for the culling test, and under perspective they grow
            // with distance. At 0.001 per pixel and distance 10, a 64 pixel width has a half size
            // of 32 * 0.01 = 0.32.
            const float k = camera.world_per_pixel * (camera.perspective ? dist : 1.0f);
            half_x *= k;
            half_y *= k;
        }
        const float radius = std::sqrt(half_x * half_x + half_y * half_y);
        if (detail::sphere_outside(planes, b.position, radius)) continue;
        frame.visible.push_back({i, detail::inset_uv_rect(*region, page_size), dist, region->page,
                                 static_cast<std::uint8_t>(b.depth_test ? 1 : 0)});
    }

    // Depth-tested billboards come first, so untested ones are drawn over them. Within each group
    // the farthest comes first, which blending needs, and equal distances keep their input order.
    std::stable_sort(frame.visible.begin(), frame.visible.end(),
                     [](const VisibleBillboard& a, const VisibleBillboard& b) {
                         if (a.depth_test != b.depth_test) return a.depth_test > b.depth_test;
                         return detail::total_order_key(a.dist) > detail::total_order_key(b.dist);
                     });

    for (const VisibleBillboard& v : frame.visible) {
        const billboard::Billboard3d& b = billboards[v.index];
        const auto j = static_cast<std::uint32_t>(frame.instances.size());
        // The mode is shifted up by one so that bit 0 stays clear of it; mode value 2 becomes 4.
        const std::uint32_t flags = (b.pixels ? BILLBOARD_FLAG_PIXELS : 0u) | (static_cast<std::uint32_t>(b.mode) << 1);
        // The size stays in its original unit, pixels or world, and the flag tells the two apart.
        // The converted half sizes above served only the culling.
        frame.instances.push_back(
            {b.position, b.anchor, {b.size[0] * 0.5f, b.size[1] * 0.5f}, flags, b.tint, v.uv_rect});
        // Only neighbours are merged, because joining batches further apart would break the
        // back-to-front order. Pages A A B A therefore give three batches.
        if (!frame.batches.empty() && frame.batches.back().depth_test == v.depth_test &&
            frame.batches.back().page == v.page) {
            frame.batches.back().end = j + 1;
        } else {
            frame.batches.push_back({v.page, j, j + 1, v.depth_test});
        }
    }
    // A page number with this bit refers to a render target and not to an atlas page, so it is
    // refused here.
    for (const BillboardBatch& batch : frame.batches) {
        if ((batch.page & atlas::RENDER_TARGET_BIT) != 0) {
            return render_failure("render targets can't feed billboard textures");
        }
    }
    return {};
}

// Creates the state on the first call; later calls only rebuild the pipelines when the sample
// count changes. Format and sampler are kept from the first call, so they must stay the same for
// as long as the state lives.
void ensure_billboard_gpu(std::optional<BillboardGpu>& state, const Device& device, Queue& queue, TextureFormat format,
                          std::uint32_t sample_count, const Sampler& shared_sampler) {
    if (state) {
        if (state->sample_count != sample_count) build_pipelines(*state, device, sample_count);
        return;
    }
    BillboardGpu made;
    made.format = format;
    made.sampler = shared_sampler;
    made.camera_layout =
        device.create_bind_group_layout({"billboard camera layout", {{0, ShaderStage::Vertex, BufferBindingLayout{}}}});
    made.texture_layout = device.create_bind_group_layout(
        {"billboard texture layout",
         {{0, ShaderStage::Fragment, TextureBindingLayout{}},
          {1, ShaderStage::Fragment, SamplerBindingLayout{SamplerBindingType::Filtering}}}});
    made.layout = device.create_pipeline_layout({"billboard layout", {made.camera_layout, made.texture_layout}});
    build_pipelines(made, device, sample_count);
    made.camera = device.create_buffer(
        {"billboard camera", sizeof(BillboardCameraUniform), BufferUsage::Uniform | BufferUsage::CopyDst, false});
    made.camera_group =
        device.create_bind_group({"billboard camera group", made.camera_layout, {{0, BufferBinding{made.camera}}}});
    made.fallback_group =
        detail::white_texture_group(device, queue, "billboard fallback texture", "billboard fallback texture group",
                                    made.texture_layout, shared_sampler);
    made.instances = create_instance_buffer(device, "billboard instances", INITIAL_BILLBOARD_INSTANCE_BYTES);
    // Stored last, so the optional does not hold a half-built state.
    state = std::move(made);
}

void write_billboard_camera(const Buffer& buffer, Queue& queue, const BillboardCamera& camera) {
    const BillboardCameraUniform uniform = billboard_camera_uniform(camera);
    queue.write_buffer(buffer, 0, std::as_bytes(std::span(&uniform, 1)));
}

quillon::Expected<void, RenderError> upload_billboard_instances(BillboardGpu& state, const Device& device, Queue& queue,
                                                                std::span<const BillboardInstance> instances) {
    return upload_instances(device, queue, std::as_bytes(instances), state.instances,
                            "billboard instances exceed device buffer limit", "billboard instances");
}

void ensure_billboard_page_groups(BillboardGpu& state, const Device& device, std::span<const AtlasPageGpu> pages) {
    ensure_page_groups(state.page_groups, device, pages, "billboard atlas page group", state.texture_layout,
                       state.sampler);
}

// Skips state changes that would repeat the previous batch. Both trackers start empty, so the
// first batch sets everything.
void draw_billboards(const BillboardGpu& state, std::span<const BillboardBatch> batches, RenderPassEncoder& pass) {
    std::optional<std::uint8_t> depth_test;
    std::optional<std::uint32_t> page;
    for (const BillboardBatch& batch : batches) {
        if (depth_test != batch.depth_test) {
            pass.set_pipeline(state.pipelines[batch.depth_test != 0 ? 1 : 0]);
            pass.set_bind_group(0, state.camera_group);
            pass.set_vertex_buffer(0, state.instances.buffer);
            depth_test = batch.depth_test;
            // Forces the page group to be bound again after a pipeline switch, even if the page is
            // the same.
            page.reset();
        }
        if (page != batch.page) {
            // A page without a group of its own is drawn with the white fallback texture.
            pass.set_bind_group(1, page_group_or(state.page_groups, batch.page, state.fallback_group));
            page = batch.page;
        }
        // Six vertices per billboard, with the batch start as first instance: a batch of 3 to 7
        // draws four instances beginning at instance 3.
        pass.draw(6, batch.end - batch.start, 0, batch.start);
    }
}

}  // namespace quillon_render::gpu
