/*
 * Records a prepared scene's draws into one command encoder and submits it, and sums up the
 * renderer's lists as diagnostics. The passes share one colour attachment, so each must know
 * whether an earlier one has written it: the first clears and the later ones load. Within a pass,
 * pipeline, viewport and scissor persist from draw to draw; the helpers skip redundant binding on
 * that basis, and the viewport is set back before the UI is drawn.
 */
#include "passes.hpp"

#include "quillon_render/renderer.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillon_render::gpu {

using namespace quillon_gpu;

namespace {

/// A pixel coordinate as u32: negatives give 0, values beyond the range its maximum.
std::uint32_t saturate(float value) {
    // Also catches NaN, which fails the comparison; casting it, or a value beyond the range, to an
    // integer would be undefined.
    if (!(value > 0.0f)) return 0;
    if (value >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(value);
}

void set_clamped_viewport(RenderPassEncoder& pass, const ViewportRect& v) {
    pass.set_viewport(v.x, v.y, v.width, v.height, 0.0f, 1.0f);
    pass.set_scissor_rect(saturate(std::floor(v.x)), saturate(std::floor(v.y)), saturate(std::ceil(v.width)),
                          saturate(std::ceil(v.height)));
}

/// The colour attachment every pass shares: the multisampled view resolving into the
/// target, or the target itself.
RenderPassColorAttachment color_attachment(const PassInputs& in, LoadOp load, bool last) {
    const auto& c = in.clear_color;
    const Color clear{c[0], c[1], c[2], c[3]};
    // Only the last pass may discard the multisampled colour; an earlier one must store it,
    // because the next pass loads it.
    if (in.msaa) return {*in.msaa, in.target, clear, load, last ? StoreOp::Discard : StoreOp::Store};
    return {in.target, {}, clear, load, StoreOp::Store};
}

void draw_lines_3d(const Renderer& r, RenderPassEncoder& pass) {
    if (!r.lines || r.lines_3d.draws.empty()) return;
    const LinesGpu& lines = *r.lines;
    // The depth mode whose pipeline is bound, empty at first so that the first drawable entry
    // binds everything. Runs of the same mode then share one binding.
    std::optional<std::uint8_t> mode;
    for (const lines::LineDraw& draw : r.lines_3d.draws) {
        // A depth mode without a pipeline has nothing to draw it with.
        if (draw.depth_mode >= lines.pipelines_3d.size()) continue;
        if (mode != draw.depth_mode) {
            pass.set_pipeline(lines.pipelines_3d[draw.depth_mode]);
            pass.set_bind_group(0, lines.camera_3d_group);
            pass.set_vertex_buffer(0, lines.vertices_3d);
            mode = draw.depth_mode;
        }
        // Six vertices per line, with the lines as instances of the half-open range: first 4 and
        // end 9 draw 5 instances starting at 4.
        pass.draw(6, draw.end - draw.first, 0, draw.first);
    }
}

// Follows the walk's order strictly, since sprites, tile maps and shapes are interleaved and later
// entries paint over earlier ones. Bindings are therefore only saved between neighbouring entries,
// not by regrouping them.
void draw_walk(const Renderer& r, RenderPassEncoder& pass) {
    // The previous sprite-like batch's list and blend mode (list × 2 + additive); none at
    // the start and after a shape batch.
    constexpr std::uint32_t NONE = ~0u;
    std::uint32_t state = NONE;
    for (const WalkEntry& entry : r.draw_walk) {
        if (entry.kind == WalkKind::Shape) {
            const shapes::ShapeBatch& b = r.shape_instances.batches[entry.index];
            const auto mesh = b.mesh ? r.shape_meshes.find(b.mesh->id) : r.shape_meshes.end();
            // Skipping before anything is bound leaves `state` true to the pass, so it needs no
            // change here.
            if (mesh == r.shape_meshes.end()) continue;
            pass.set_pipeline(r.shape_pipeline);
            pass.set_bind_group(0, r.camera_group);
            pass.set_vertex_buffer(0, mesh->second.vertices);
            pass.set_vertex_buffer(1, r.shape_instance_buffer.buffer);
            pass.set_index_buffer(mesh->second.indices, IndexFormat::Uint32);
            pass.draw_indexed(mesh->second.index_count, b.end - b.start, 0, 0, b.start);
            // The shape has replaced the pipeline and vertex buffer 0, so the next sprite-like
            // batch must bind its own again.
            state = NONE;
            continue;
        }
        const bool tiles = entry.kind == WalkKind::TileMap;
        const batch::DrawBatch& b =
            tiles ? r.tilemap_instances.batches[entry.index] : r.sprite_batch.batches[entry.index];
        const std::uint32_t wanted = static_cast<std::uint32_t>(entry.kind) * 2 + (b.additive ? 1 : 0);
        // A plain and an additive batch of the same list differ by 1 here and so switch pipelines.
        // `state` is updated before the page lookup because the bindings have been made even if
        // the batch is then skipped.
        if (state != wanted) {
            pass.set_pipeline(r.sprite_pipelines[b.additive ? 1 : 0]);
            pass.set_bind_group(0, r.camera_group);
            pass.set_vertex_buffer(0, tiles ? r.tilemap_instance_buffer.buffer : r.sprite_instance_buffer.buffer);
            state = wanted;
        }
        const BindGroup* page = page_bind_group(r, b.page);
        if (!page) continue;
        pass.set_bind_group(1, *page);
        pass.draw(6, b.end - b.start, 0, b.start);
    }
}

void draw_lines_2d(const Renderer& r, RenderPassEncoder& pass) {
    if (!r.lines || r.lines_2d.instances.empty()) return;
    pass.set_pipeline(r.lines->pipeline_2d);
    pass.set_bind_group(0, r.lines->camera_2d_group);
    pass.set_vertex_buffer(0, r.lines->vertices_2d);
    for (const lines::LineDraw& draw : r.lines_2d.draws) pass.draw(6, draw.end - draw.first, 0, draw.first);
}

}  // namespace

void encode_passes(Renderer& r, const PassInputs& in) {
    CommandEncoder encoder = r.gpu.device.create_command_encoder({"frame"});
    const auto* clamped = std::get_if<ViewportRect>(&in.viewport);
    // Decides between clearing and loading for each following pass; a pass that cleared after
    // another had drawn would wipe out its picture.
    bool colour_written = false;

    if (in.path_3d && r.mesh3d) {
        r.mesh3d->encode_shadow_pass(encoder);
        // Recorded ahead of the meshes so that they paint over it, and without a viewport, so it
        // covers the whole target.
        if (!r.ui_below_batch.batches.empty() && !in.pixel_frame) {
            RenderPassEncoder pass =
                encoder.begin_render_pass({"ui below", {color_attachment(in, LoadOp::Clear, false)}, {}});
            draw_sprite_batches(r, pass, r.ui_below_instance_buffer.buffer, r.ui_below_batch.batches);
            colour_written = true;
        }
        std::optional<RenderPassDepthStencilAttachment> depth;
        if (auto view = r.mesh3d->depth_view()) {
            // Depth starts at the far value 1 and is discarded at the end, as no later pass here
            // attaches it.
            depth = RenderPassDepthStencilAttachment{*view, LoadOp::Clear, StoreOp::Discard, 1.0f, false};
        }
        RenderPassEncoder pass = encoder.begin_render_pass(
            {"mesh3d", {color_attachment(in, colour_written ? LoadOp::Load : LoadOp::Clear, false)}, depth});
        if (clamped) set_clamped_viewport(pass, *clamped);
        r.mesh3d->draw(pass);
        // The line pipelines are chosen by depth mode, so the lines are drawn only when the pass
        // has a depth attachment.
        if (depth) draw_lines_3d(r, pass);
        colour_written = true;
    }

    {
        RenderPassEncoder pass = encoder.begin_render_pass(
            {"sprites", {color_attachment(in, colour_written ? LoadOp::Load : LoadOp::Clear, true)}, {}});
        // Drawn before the viewport is set, so this UI spans the whole target and lies beneath the
        // world.
        if (!in.path_3d && !in.pixel_frame) {
            draw_sprite_batches(r, pass, r.ui_below_instance_buffer.buffer, r.ui_below_batch.batches);
        }
        if (clamped) {
            set_clamped_viewport(pass, *clamped);
        } else if (std::holds_alternative<DegenerateViewport>(in.viewport)) {
            // An empty scissor drops every pixel of the world draws that follow, without each of
            // them having to test for it.
            pass.set_scissor_rect(0, 0, 0, 0);
        }
        if (in.vector_map && r.vector_map.pass) r.vector_map.pass->draw(r, pass);
        draw_walk(r, pass);
        draw_lines_2d(r, pass);
        // The UI covers the whole target, so the world's viewport and scissor must be undone
        // first. Without a viewport neither was changed.
        if (!std::holds_alternative<NoViewport>(in.viewport)) {
            pass.set_viewport(0.0f, 0.0f, static_cast<float>(in.target_width), static_cast<float>(in.target_height),
                              0.0f, 1.0f);
            pass.set_scissor_rect(0, 0, in.target_width, in.target_height);
        }
        if (!in.pixel_frame) draw_sprite_batches(r, pass, r.ui_instance_buffer.buffer, r.ui_batch.batches);
    }
    r.gpu.queue.submit(encoder.finish());
}

// Reads the sizes of the lists and records nothing. `draw_calls` adds up batches, so one that
// `draw_walk` skips for want of a mesh or page is still counted.
RenderDiagnostics fill_render_diagnostics(const Renderer& r, bool path_3d, std::uint64_t atlas_upload_bytes,
                                          std::uint32_t atlas_pages_uploaded) {
    RenderDiagnostics d;
    // Caps a size at the u32 maximum instead of letting the cast wrap; sums of several lists are
    // formed in `size_t` first.
    const auto count = [](std::size_t n) { return static_cast<std::uint32_t>(std::min<std::size_t>(n, UINT32_MAX)); };
    std::uint32_t draw_calls = 0;
    if (path_3d && r.mesh3d) {
        const Counters3d counters = r.mesh3d->counters();
        d.mesh3d_counters = counters.mesh3d;
        d.mesh3d_instance_count = counters.instances;
        draw_calls += counters.draw_calls;
    }
    d.atlas_upload_bytes = atlas_upload_bytes;
    d.sprites =
        count(r.sprite_batch.instances.size() + r.ui_batch.instances.size() + r.ui_below_batch.instances.size());
    d.culled_sprites = r.sprite_batch.culled + r.ui_batch.culled + r.ui_below_batch.culled;
    d.shape_instance_count = count(r.shape_instances.instances.size());
    d.tile_instance_count = count(r.tilemap_instances.instances.size());
    d.culled_tile_chunks = r.tilemap_instances.culled;
    // The 3D lines count only with the 3D path on, since they are drawn in no other pass.
    d.line_instance_count = count(r.lines_2d.instances.size() + (path_3d ? r.lines_3d.instances.size() : 0));
    draw_calls += count(r.sprite_batch.batches.size() + r.ui_batch.batches.size() + r.ui_below_batch.batches.size() +
                        r.shape_instances.batches.size() + r.tilemap_instances.batches.size());
    d.draw_calls = draw_calls;
    d.atlas_pages = count(r.atlas_pages.size());
    d.atlas_pages_uploaded = atlas_pages_uploaded;
    return d;
}

}  // namespace quillon_render::gpu
