/*
 * Turns a scene's 3D draws into GPU work, with everything kept in one Mesh3dState. Preparing
 * filters, sorts and batches the draws on the CPU, then uploads instances, meshes, billboards, the
 * sun shadow and the camera uniform. The shadow pass and the colour pass only replay the batches
 * built there, so a frame must be prepared first, and the shadow map must be encoded before the
 * pass that samples it.
 */
#include "mesh3d_gpu.hpp"

#include "quillon_render/renderer.hpp"
#include "quillon_render/scene.hpp"

#include "scene3d_support.hpp"
#include "vec3_ops.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <variant>

namespace quillon_render::gpu {

using namespace quillon_gpu;
using mesh3d::Mat4;
using mesh3d::Vec3;

namespace {

using quillon_render::mesh3d::detail::EPSILON;

// Matrices are column-major: column c starts at element c * 4, and its fourth element is left out.
Vec3 column(const Mat4& m, int c) { return {m[c * 4], m[c * 4 + 1], m[c * 4 + 2]}; }

/// The determinant of the upper-left 3 × 3: c0 · (c1 × c2).
float determinant3(const Mat4& m) {
    // A scale of (2, 3, 4) gives 24. Negating one axis gives -24, which is how mirrored draws are
    // recognised, and a flattened axis gives 0.
    return mesh3d::detail::dot(column(m, 0), mesh3d::detail::cross(column(m, 1), column(m, 2)));
}

// Applies an affine matrix: the translation comes from elements 12 to 14, and there is no divide
// by w.
Vec3 transform_point(const Mat4& m, const Vec3& p) {
    return {m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12], m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13],
            m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14]};
}

// The empty optional stands for "no box yet", so the first box is taken whole and no artificial
// starting extent is needed.
void merge_box(std::optional<mesh3d::Aabb>& into, const mesh3d::Aabb& box) {
    if (!into) {
        into = box;
        return;
    }
    for (int i = 0; i < 3; ++i) {
        into->min[i] = std::min(into->min[i], box.min[i]);
        into->max[i] = std::max(into->max[i], box.max[i]);
    }
}

/// True when the draw's bounds lie outside the view: the sphere test first, then the box.
bool culled(const std::array<mesh3d::Plane, 6>& planes, const mesh3d::Aabb& local, const mesh3d::Aabb& world,
            const Mat4& model) {
    Vec3 centre{};
    Vec3 half{};
    for (int i = 0; i < 3; ++i) {
        centre[i] = (local.min[i] + local.max[i]) / 2.0f;
        half[i] = (local.max[i] - local.min[i]) / 2.0f;
    }
    // The longest column stretches the local radius: half extents (1, 2, 2) have length 3, and
    // with column lengths 1, 1 and 2 the radius becomes 6.
    const float scale = std::max({mesh3d::detail::length(column(model, 0)), mesh3d::detail::length(column(model, 1)),
                                  mesh3d::detail::length(column(model, 2))});
    const float radius = mesh3d::detail::length(half) * scale;
    if (detail::sphere_outside(planes, transform_point(model, centre), radius)) return true;
    // The world box is tighter than the sphere for long, thin meshes, so it can still reject a
    // draw that the sphere test let through.
    return !mesh3d::aabb_in_frustum(planes, world);
}

// The pipeline's cull variant; a mirrored draw's triangles come to the screen wound the
// other way, so it culls the other side.
std::uint8_t cull_index(mesh3d::Cull3d cull, bool mirrored) {
    if (mirrored && cull == mesh3d::Cull3d::Back) return static_cast<std::uint8_t>(mesh3d::Cull3d::Front);
    if (mirrored && cull == mesh3d::Cull3d::Front) return static_cast<std::uint8_t>(mesh3d::Cull3d::Back);
    // The enumerator values double as pipeline indices and must stay within the 0 to 2 that
    // build_pipelines covers.
    return static_cast<std::uint8_t>(cull);
}

bool is_render_target_page(std::uint32_t page) {
    // UNTEXTURED_PAGE is ruled out first, so an untextured draw isn't taken for a render target
    // whatever bits that value has.
    return page != UNTEXTURED_PAGE && (page & atlas::RENDER_TARGET_BIT) != 0;
}

// Makes a 1 × 1 depth map for draw_mesh3d to bind while no sun shadow exists, because the
// pipelines expect a group in that slot either way. A render pass without draws clears its single
// texel to 1.0, the far end of the depth range.
BindGroup shadow_fallback_group(const Device& device, Queue& queue, const BindGroupLayout& layout,
                                const Sampler& sampler) {
    Texture texture = device.create_texture({.label = "mesh3d shadow fallback",
                                             .size = {1, 1, 1},
                                             .format = TextureFormat::Depth32Float,
                                             .usage = TextureUsage::RenderAttachment | TextureUsage::TextureBinding});
    TextureView view = texture.create_view();
    CommandEncoder encoder = device.create_command_encoder({"mesh3d shadow fallback clear"});
    encoder
        .begin_render_pass({"mesh3d shadow fallback clear",
                            {},
                            RenderPassDepthStencilAttachment{view, LoadOp::Clear, StoreOp::Store, 1.0f, false}})
        .end();
    // Submitted on its own here, so the clear comes ahead of any later submission that samples the
    // texture.
    queue.submit(encoder.finish());
    return device.create_bind_group({"mesh3d shadow fallback group", layout, {{0, view}, {1, sampler}}});
}

// The slot is cull + 3 * blend, so cull 2 with blending lands in slot 5. draw_mesh3d repeats this
// formula, and the two must agree.
void build_pipelines(Mesh3dGpu& gpu, const Device& device, std::uint32_t sample_count) {
    for (std::uint8_t blend = 0; blend < 2; ++blend) {
        for (std::uint8_t cull = 0; cull < 3; ++cull) {
            gpu.pipelines[cull + 3 * blend] =
                create_mesh3d_pipeline(device, gpu.layout, gpu.format, sample_count, cull, blend != 0);
        }
    }
    gpu.sample_count = sample_count;
}

// Order matters: build_pipelines reads gpu.format and gpu.layout, the pipeline layout needs the
// layouts, and both fallback groups need their layout and sampler.
Mesh3dGpu create_mesh3d_gpu(const Renderer& r, Queue& queue, std::uint32_t sample_count) {
    const Device& device = r.gpu.device;
    Mesh3dGpu gpu;
    gpu.format = r.surface_format;
    gpu.atlas_sampler = r.sprite_sampler;
    gpu.layouts = create_mesh3d_layouts(device);
    gpu.shadow_sampler = create_mesh3d_shadow_sampler(device);
    gpu.layout = create_mesh3d_pipeline_layout(device, gpu.layouts);
    build_pipelines(gpu, device, sample_count);
    gpu.camera = device.create_buffer(
        {"mesh3d camera", sizeof(Mesh3dCameraUniform), BufferUsage::Uniform | BufferUsage::CopyDst, false});
    gpu.camera_group =
        device.create_bind_group({"mesh3d camera group", gpu.layouts.camera, {{0, BufferBinding{gpu.camera}}}});
    gpu.fallback_texture_group =
        detail::white_texture_group(device, queue, "mesh3d fallback texture", "mesh3d fallback texture group",
                                    gpu.layouts.texture, gpu.atlas_sampler);
    gpu.shadow_fallback_group = shadow_fallback_group(device, queue, gpu.layouts.shadow, gpu.shadow_sampler);
    gpu.instances = create_instance_buffer(device, "mesh3d instances", INITIAL_MESH3D_INSTANCE_BYTES);
    return gpu;
}

// Keeps a small list of depth textures by size, so views of different sizes don't recreate them in
// turn. Sample count isn't part of the match; prepare_mesh3d empties the list when it changes.
void select_depth_target(Mesh3dGpu& gpu, const Device& device, std::uint32_t width, std::uint32_t height) {
    for (std::size_t i = 0; i < gpu.depth_targets.size(); ++i) {
        if (gpu.depth_targets[i].width == width && gpu.depth_targets[i].height == height) {
            gpu.current_depth = i;
            return;
        }
    }
    Texture depth = device.create_texture({.label = "mesh3d depth",
                                           .size = {width, height, 1},
                                           .mip_level_count = 1,
                                           .sample_count = gpu.sample_count,
                                           .format = TextureFormat::Depth32Float,
                                           .usage = TextureUsage::RenderAttachment});
    // When the list is full, the earliest created target goes, however recently it was used.
    // Erasing shifts the others, so current_depth is set only after the push.
    if (gpu.depth_targets.size() >= MAX_DEPTH_TARGETS3D) gpu.depth_targets.erase(gpu.depth_targets.begin());
    gpu.depth_targets.push_back({depth.create_view(), width, height});
    gpu.current_depth = gpu.depth_targets.size() - 1;
}

// Uploads each mesh once, keyed by id; changed contents under the same id would not be uploaded
// again. Shadow casters are drawn from the same visible draws as the batches, so their meshes are
// covered too.
void upload_meshes(Mesh3dGpu& gpu, const Device& device, std::span<const MeshBatch3d> batches) {
    for (const MeshBatch3d& batch : batches) {
        if (gpu.meshes.contains(batch.mesh->id)) continue;
        const assets::Mesh3d& mesh = *batch.mesh;
        GpuMesh3d uploaded;
        uploaded.vertices = device.create_buffer_init(
            {"mesh3d vertices", std::as_bytes(std::span(mesh.vertices)), BufferUsage::Vertex});
        uploaded.indices =
            device.create_buffer_init({"mesh3d indices", std::as_bytes(std::span(mesh.indices)), BufferUsage::Index});
        uploaded.index_count = static_cast<std::uint32_t>(mesh.indices.size());
        gpu.meshes.emplace(mesh.id, std::move(uploaded));
    }
}

/// The billboard step: the lists emptied without billboards, else built and uploaded.
quillon::Expected<void, RenderError> prepare_billboard_step(Mesh3dState& state, Renderer& r, const RenderScene& scene,
                                                            const assets::RenderAssets& assets,
                                                            const mesh3d::Camera3d& camera,
                                                            const std::array<mesh3d::Plane, 6>& planes,
                                                            const Prepare3d& request) {
    if (scene.billboards3d.empty()) {
        // Without this, draw_mesh3d would replay the batches of the last frame that had
        // billboards.
        state.billboard_frame.clear();
        return {};
    }
    auto view = billboard_camera(camera, request.view_width, request.view_height);
    if (!view) return quillon::unexpected(std::move(view).error());
    if (auto built = build_billboard_instances(scene.billboards3d, *view, planes, assets.atlas, state.billboard_frame);
        !built) {
        return built;
    }
    const Device& device = r.gpu.device;
    // Comes after the instances are built, so a bad billboard fails before any billboard GPU state
    // is made. The steps below dereference state.billboards and rely on this call.
    ensure_billboard_gpu(state.billboards, device, r.gpu.queue, r.surface_format, request.sample_count,
                         r.sprite_sampler);
    write_billboard_camera(state.billboards->camera, r.gpu.queue, *view);
    if (auto uploaded =
            upload_billboard_instances(*state.billboards, device, r.gpu.queue, state.billboard_frame.instances);
        !uploaded) {
        return uploaded;
    }
    ensure_billboard_page_groups(*state.billboards, device, r.atlas_pages);
    return {};
}

}  // namespace

// Packs one draw into its GPU record. det must be the determinant of draw.model and not zero,
// since the normal matrix divides by it; build_mesh3d_instances drops near-singular draws
// beforehand.
Mesh3dInstance mesh3d_instance(const mesh3d::Draw3d& draw, const std::array<float, 4>& uv_rect, float det) {
    const mesh3d::Material3d& material = draw.material;
    const Vec3 c0 = column(draw.model, 0);
    const Vec3 c1 = column(draw.model, 1);
    const Vec3 c2 = column(draw.model, 2);
    // The inverse-transpose: the cofactor columns divided (not multiplied by a reciprocal)
    // by the determinant.
    const auto divided = [det](const Vec3& v) { return Vec3{v[0] / det, v[1] / det, v[2] / det}; };
    // A model that scales x by 2 has det 2 and yields the diagonal (0.5, 1, 1), which keeps
    // normals perpendicular to the stretched surface.
    const Vec3 m0 = divided(mesh3d::detail::cross(c1, c2));
    const Vec3 m1 = divided(mesh3d::detail::cross(c2, c0));
    const Vec3 m2 = divided(mesh3d::detail::cross(c0, c1));

    std::uint32_t flags = 0;
    if (material.shading == mesh3d::Shading3d::Lambert) flags |= MESH3D_FLAG_LAMBERT;
    if (material.double_sided) flags |= MESH3D_FLAG_DOUBLE_SIDED;
    if (material.base_texture) flags |= MESH3D_FLAG_TEXTURED;
    const auto* mask = std::get_if<mesh3d::AlphaMask>(&material.alpha_mode);
    if (mask) flags |= MESH3D_FLAG_MASK;
    if (material.wrap == mesh3d::Wrap3d::Repeat) flags |= MESH3D_FLAG_WRAP;
    if (material.fog) flags |= MESH3D_FLAG_FOG;
    if (draw.receive_shadow) flags |= MESH3D_FLAG_RECEIVE_SHADOW;
    if (det < 0.0f) flags |= MESH3D_FLAG_MIRRORED;

    // The clamp keeps the derived terms in range. Roughness 1 gives 2 and 0, roughness 0.5 gives
    // 66 and 0.25, and roughness 0 gives 258 and 0.5 in the second and third params.
    const float r = std::clamp(material.roughness, 0.0f, 1.0f);
    const float smooth = 1.0f - r;
    Mesh3dInstance out;
    out.model = draw.model;
    out.normal = {m0[0], m0[1], m0[2], 0.0f, m1[0], m1[1], m1[2], 0.0f, m2[0], m2[1], m2[2], 0.0f, 0, 0, 0, 1.0f};
    // Alpha is multiplied along with the colour channels.
    for (int i = 0; i < 4; ++i) out.tint[i] = draw.tint[i] * material.base_color[i];
    out.uv_rect = uv_rect;
    out.emissive = {material.emissive[0], material.emissive[1], material.emissive[2], 0.0f};
    // bit_cast stores the flag bits unchanged in the float slot, so they have to be read back as
    // bits, not converted as a number. The cutoff slot is 0 for materials without a mask, and
    // MESH3D_FLAG_MASK tells that apart from a real cutoff of 0.
    out.params = {mask ? mask->cutoff : 0.0f, 2.0f + 256.0f * smooth * smooth, 0.5f * smooth,
                  std::bit_cast<float>(flags)};
    out.flags = flags;
    return out;
}

// Works in three steps: filter the draws into frame.visible, sort them, then emit instances and
// merge neighbours into batches. The frame is reset first and refilled; on an error it is left
// partly filled. Draws with no mesh, no indices or a near-zero determinant are skipped silently,
// while non-finite values and unknown textures fail the whole build.
quillon::Expected<void, RenderError> build_mesh3d_instances(std::span<const mesh3d::Draw3d> draws, const Vec3& eye,
                                                            const std::array<mesh3d::Plane, 6>& planes,
                                                            const atlas::TextureAtlas& atlas, Mesh3dFrame& frame) {
    if (draws.size() > std::numeric_limits<std::uint32_t>::max()) return render_failure("too many 3d draws");
    frame.visible.clear();
    frame.instances.clear();
    frame.batches.clear();
    frame.shadow_casters.clear();
    frame.shadow_batches.clear();
    frame.stats = {static_cast<std::uint32_t>(draws.size()), 0, 0, 0};
    frame.scene_bounds.reset();

    const std::uint32_t page_size = atlas.config().page_size;
    for (std::size_t i = 0; i < draws.size(); ++i) {
        const mesh3d::Draw3d& draw = draws[i];
        const bool finite =
            std::all_of(draw.model.begin(), draw.model.end(), [](float v) { return std::isfinite(v); }) &&
            std::all_of(draw.tint.begin(), draw.tint.end(), [](float v) { return std::isfinite(v); });
        if (!finite) return render_failure("non-finite 3d transform or tint");
        if (!draw.mesh || draw.mesh->indices.empty()) continue;
        const float det = determinant3(draw.model);
        // The determinant falls with the cube of a uniform scale, so a scale of 0.01 already gives
        // about 0.000001. The check also protects the division in mesh3d_instance.
        if (!std::isfinite(det) || std::fabs(det) <= EPSILON) continue;

        VisibleDraw3d visible;
        // Runs before culling, so an unknown texture name is reported even for a draw outside the
        // view. Untextured draws keep the default page and rectangle of VisibleDraw3d.
        if (const auto& name = draw.material.base_texture) {
            const auto handle = atlas.texture_handle(*name);
            if (!handle) return render_failure(fmt::format("unknown 3d texture '{}'", *name));
            auto region = atlas.atlas_region(*handle);
            if (!region) return quillon::unexpected(std::move(region).error());
            visible.page = region->page;
            visible.uv_rect = detail::inset_uv_rect(*region, page_size);
        }
        if (const auto& bounds = draw.mesh->bounds) {
            const mesh3d::Aabb world = mesh3d::transform_aabb(*bounds, draw.model);
            // Merged before the cull test, so the sun shadow is fitted to off-screen draws as
            // well. A draw whose mesh has no bounds adds nothing here and is never culled.
            merge_box(frame.scene_bounds, world);
            if (culled(planes, *bounds, world, draw.model)) {
                ++frame.stats.culled;
                continue;
            }
        }
        // Distance is measured to the model's origin, not to the mesh's centre. It stays squared
        // because only the order matters.
        const Vec3 offset{eye[0] - draw.model[12], eye[1] - draw.model[13], eye[2] - draw.model[14]};
        visible.draw = i;
        visible.mesh_id = draw.mesh->id;
        visible.dist2 = mesh3d::detail::dot(offset, offset);
        visible.cull = cull_index(draw.material.cull, det < 0.0f);
        visible.blend = std::holds_alternative<mesh3d::AlphaBlend>(draw.material.alpha_mode);
        frame.visible.push_back(visible);
    }

    // The draw index ends every tie, so the unstable sort gives the stable order.
    std::sort(frame.visible.begin(), frame.visible.end(), [](const VisibleDraw3d& a, const VisibleDraw3d& b) {
        // Opaque and masked draws come first, so blended ones are laid over a finished scene.
        if (a.blend != b.blend) return !a.blend;
        if (!a.blend) {
            // Grouping by page, cull and mesh puts draws that can share a batch side by side.
            if (a.page != b.page) return a.page < b.page;
            if (a.cull != b.cull) return a.cull < b.cull;
            if (a.mesh_id != b.mesh_id) return a.mesh_id < b.mesh_id;
        } else {
            // Blended draws go from far to near, so each blends over what lies behind it.
            // Comparing integer keys keeps the order strict even if a distance is NaN, where a
            // plain float comparison would break what std::sort requires.
            const std::uint32_t ka = detail::total_order_key(a.dist2);
            const std::uint32_t kb = detail::total_order_key(b.dist2);
            if (ka != kb) return ka > kb;
        }
        return a.draw < b.draw;
    });

    for (const VisibleDraw3d& v : frame.visible) {
        const mesh3d::Draw3d& draw = draws[v.draw];
        const auto index = static_cast<std::uint32_t>(frame.instances.size());
        frame.instances.push_back(mesh3d_instance(draw, v.uv_rect, determinant3(draw.model)));
        // Blended draws cast no shadow, and neither do culled ones, which never reach this loop.
        // Casters have an index sequence of their own because the shadow pass reads a separate
        // buffer holding only model matrices.
        if (!v.blend && draw.cast_shadow) {
            const auto caster = static_cast<std::uint32_t>(frame.shadow_casters.size());
            frame.shadow_casters.push_back(draw.model);
            // Only the mesh has to match here, so a change of page or cull doesn't split a shadow
            // batch.
            if (!frame.shadow_batches.empty() && frame.shadow_batches.back().mesh == draw.mesh) {
                frame.shadow_batches.back().end = caster + 1;
            } else {
                frame.shadow_batches.push_back({draw.mesh, caster, caster + 1});
            }
        }
        MeshBatch3d* last = frame.batches.empty() ? nullptr : &frame.batches.back();
        // Extends the last batch while all the state matches. Meshes A, A, B on one page with the
        // same cull give [0, 2) and [2, 3). Blended draws merge only when the depth order happens
        // to place them together.
        if (last && last->cull == v.cull && last->page == v.page && last->blend == v.blend && last->mesh == draw.mesh) {
            last->end = index + 1;
        } else {
            frame.batches.push_back({index, index + 1, draw.mesh, v.page, v.cull, v.blend});
        }
    }
    frame.stats.batches = detail::saturate_u32(frame.batches.size());
    frame.stats.shadow_casters = detail::saturate_u32(frame.shadow_casters.size());

    // Every visible draw's page appears in some batch, so scanning the batches is enough. A culled
    // draw that uses a render target doesn't fail.
    for (const MeshBatch3d& batch : frame.batches) {
        if (is_render_target_page(batch.page)) return render_failure("render targets can't feed mesh3d materials");
    }
    return {};
}

// Runs the whole per-frame preparation and returns the view-projection matrix. Any failing step
// returns at once, and what earlier steps uploaded or changed stays in place.
quillon::Expected<Mat4, RenderError> prepare_mesh3d(Mesh3dState& state, Renderer& r, const RenderScene& scene,
                                                    const assets::RenderAssets& assets, const mesh3d::Camera3d& camera,
                                                    const Prepare3d& request) {
    const Device& device = r.gpu.device;
    Queue& queue = r.gpu.queue;

    // 1–3: the GPU state, the sample count, the depth target.
    if (!state.gpu) state.gpu = create_mesh3d_gpu(r, queue, request.sample_count);
    Mesh3dGpu& gpu = *state.gpu;
    if (gpu.sample_count != request.sample_count) {
        // Pipelines and depth textures are both tied to the sample count. current_depth is an
        // index into the cleared list, so it has to be reset with it.
        build_pipelines(gpu, device, request.sample_count);
        gpu.depth_targets.clear();
        gpu.current_depth.reset();
    }
    // Depth is sized to the render target it is attached beside, while the projection below uses
    // the view size.
    select_depth_target(gpu, device, request.target_width, request.target_height);

    // 4–5: the view.
    auto view_projection = mesh3d::camera3d_view_projection(camera, request.view_width, request.view_height);
    if (!view_projection) return quillon::unexpected(std::move(view_projection).error());
    const std::array<mesh3d::Plane, 6> planes = mesh3d::frustum_planes(*view_projection);

    // 6–12: the draws.
    if (auto built = build_mesh3d_instances(scene.draws3d, camera.eye, planes, assets.atlas, state.frame); !built) {
        return quillon::unexpected(std::move(built).error());
    }

    // 13–15: instances, meshes, page groups.
    if (auto uploaded = upload_instances(device, queue, std::as_bytes(std::span(state.frame.instances)), gpu.instances,
                                         "mesh3d instances exceed device buffer limit", "mesh3d instances");
        !uploaded) {
        return quillon::unexpected(std::move(uploaded).error());
    }
    // Needs the batches of the finished frame, and must run before the encode steps, which skip
    // any mesh that isn't uploaded.
    upload_meshes(gpu, device, state.frame.batches);
    ensure_page_groups(gpu.page_groups, device, r.atlas_pages, "mesh3d atlas page group", gpu.layouts.texture,
                       gpu.atlas_sampler);

    // 16: billboards.
    if (auto done = prepare_billboard_step(state, r, scene, assets, camera, planes, request); !done) {
        return quillon::unexpected(std::move(done).error());
    }

    // 17: the sun shadow.
    std::optional<SunShadowFit> fit;
    // Without bounds there is nothing to fit the light to. Resolution counts in steps of 1024
    // texels, so 2 gives a 2048 map and 0 turns shadows off.
    if (request.shadow_resolution != 0 && state.frame.scene_bounds) {
        fit = fit_sun_shadow(scene.lighting3d.sun_direction, *state.frame.scene_bounds,
                             std::uint32_t{request.shadow_resolution} * 1024u);
    }
    // Set every frame, so an earlier frame's shadow pass isn't encoded again when there is no fit
    // now.
    state.shadow_active = fit.has_value();
    if (fit) {
        ensure_sun_shadow_gpu(gpu.sun, device, fit->map_size, gpu.layouts.shadow, gpu.shadow_sampler);
        if (auto uploaded = upload_sun_shadow(gpu.sun, device, queue, *fit, state.frame.shadow_casters); !uploaded) {
            return quillon::unexpected(std::move(uploaded).error());
        }
    }

    // 18: the camera uniform.
    if (auto filled = fill_mesh3d_camera_uniform(*view_projection, camera.eye, scene.lighting3d, scene.fog3d,
                                                 scene.lights3d, fit, state.light_choices, state.uniform);
        !filled) {
        return quillon::unexpected(std::move(filled).error());
    }
    queue.write_buffer(gpu.camera, 0, std::as_bytes(std::span(&state.uniform, 1)));

    // 19: the 3D debug lines.
    if (auto collected = lines::collect_debug_lines(scene.debug_lines_3d, true, r.lines_3d); !collected) {
        return quillon::unexpected(std::move(collected).error());
    }
    return *view_projection;
}

// Draws the casters' depth into the sun's map. Nothing is encoded unless this frame produced a fit
// and the sun state exists. The map is cleared to 1.0, so texels that no caster covers stay at the
// far depth.
void encode_mesh3d_shadow_pass(const Mesh3dState& state, CommandEncoder& encoder) {
    if (!state.shadow_active || !state.gpu || !state.gpu->sun) return;
    const Mesh3dGpu& gpu = *state.gpu;
    const SunShadowGpu& sun = *gpu.sun;
    RenderPassEncoder pass = encoder.begin_render_pass(
        {"mesh3d shadow",
         {},
         RenderPassDepthStencilAttachment{sun.map_view, LoadOp::Clear, StoreOp::Store, 1.0f, false}});
    pass.set_pipeline(sun.pipeline);
    pass.set_bind_group(0, sun.light_group);
    pass.set_vertex_buffer(1, sun.casters.buffer);
    for (const ShadowBatch3d& batch : state.frame.shadow_batches) {
        const auto found = gpu.meshes.find(batch.mesh->id);
        if (found == gpu.meshes.end()) continue;
        pass.set_vertex_buffer(0, found->second.vertices);
        pass.set_index_buffer(found->second.indices, IndexFormat::Uint32);
        // The last argument is the first instance, so each batch reads its own matrices from the
        // caster buffer bound once above.
        pass.draw_indexed(found->second.index_count, batch.end - batch.start, 0, 0, batch.start);
    }
}

// Replays the batches in sorted order and changes state only when needed. The optionals start
// empty, so the first batch binds everything.
void draw_mesh3d(const Mesh3dState& state, RenderPassEncoder& pass) {
    if (!state.gpu) return;
    const Mesh3dGpu& gpu = *state.gpu;
    std::optional<std::uint32_t> pipeline;
    std::optional<std::uint32_t> page;
    for (const MeshBatch3d& batch : state.frame.batches) {
        const auto found = gpu.meshes.find(batch.mesh->id);
        if (found == gpu.meshes.end()) continue;
        const std::uint32_t index = batch.cull + 3u * (batch.blend ? 1u : 0u);
        if (pipeline != index) {
            pass.set_pipeline(gpu.pipelines[index]);
            pass.set_bind_group(0, gpu.camera_group);
            // The sun's group is used as soon as it exists, even on frames without an active
            // shadow; the camera uniform is then filled from an empty fit.
            pass.set_bind_group(2, gpu.sun ? gpu.sun->sample_group : gpu.shadow_fallback_group);
            pipeline = index;
            // Forces group 1 to be bound again after a pipeline change, even if the page is the
            // same.
            page.reset();
        }
        if (page != batch.page) {
            pass.set_bind_group(1, page_group_or(gpu.page_groups, batch.page, gpu.fallback_texture_group));
            page = batch.page;
        }
        pass.set_vertex_buffer(0, found->second.vertices);
        pass.set_vertex_buffer(1, gpu.instances.buffer);
        pass.set_index_buffer(found->second.indices, IndexFormat::Uint32);
        pass.draw_indexed(found->second.index_count, batch.end - batch.start, 0, 0, batch.start);
    }
    // Billboards come after all meshes, blended ones included, and are drawn even when the mesh
    // list is empty.
    if (state.billboards) draw_billboards(*state.billboards, state.billboard_frame.batches, pass);
}

quillon::Expected<Mat4, RenderError> Mesh3dRenderPass::prepare(Renderer& renderer, RenderScene& scene,
                                                               const assets::RenderAssets& assets,
                                                               const mesh3d::Camera3d& camera,
                                                               const Prepare3d& request) {
    return prepare_mesh3d(state_, renderer, scene, assets, camera, request);
}

// For frames without a 3D prepare: leftover billboards and the old shadow pass are dropped.
// state_.frame is untouched, so counters() still reports the last prepared meshes.
void Mesh3dRenderPass::skip_frame() {
    state_.billboard_frame.clear();
    state_.shadow_active = false;
}

// Only billboards are rebuilt here, and only if they already exist. Mesh pipelines and depth
// targets catch up in the next prepare_mesh3d, which compares the counts itself.
void Mesh3dRenderPass::sample_count_changed(Renderer& renderer, std::uint32_t sample_count) {
    if (state_.billboards && state_.billboards->sample_count != sample_count) {
        ensure_billboard_gpu(state_.billboards, renderer.gpu.device, renderer.gpu.queue, renderer.surface_format,
                             sample_count, renderer.sprite_sampler);
    }
}

void Mesh3dRenderPass::encode_shadow_pass(CommandEncoder& encoder) { encode_mesh3d_shadow_pass(state_, encoder); }

// Empty until a prepare has selected a depth target. The view belongs to the size chosen last, so
// fetch it again after each prepare.
std::optional<TextureView> Mesh3dRenderPass::depth_view() const {
    if (!state_.gpu || !state_.gpu->current_depth) return std::nullopt;
    return state_.gpu->depth_targets[*state_.gpu->current_depth].view;
}

void Mesh3dRenderPass::draw(RenderPassEncoder& pass) { draw_mesh3d(state_, pass); }

Counters3d Mesh3dRenderPass::counters() const {
    const Mesh3dStats& s = state_.frame.stats;
    Counters3d c;
    c.mesh3d = {s.draws, s.culled, s.batches, s.shadow_casters};
    c.instances = detail::saturate_u32(state_.frame.instances.size());
    std::uint64_t calls = state_.billboard_frame.batches.size();
    if (state_.gpu) {
        // contains adds 0 or 1, which mirrors draw_mesh3d skipping batches whose mesh isn't
        // uploaded. The instance count above covers meshes only, while the call count includes
        // billboard batches.
        for (const MeshBatch3d& batch : state_.frame.batches) calls += state_.gpu->meshes.contains(batch.mesh->id);
    }
    c.draw_calls = detail::saturate_u32(calls);
    return c;
}

std::unique_ptr<Scene3dPass> make_mesh3d_pass() { return std::make_unique<Mesh3dRenderPass>(); }

}  // namespace quillon_render::gpu
