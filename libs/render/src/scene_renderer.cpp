/*
 * Draws a frame: first the scenes that render into textures, then the main scene, which can sample
 * them. render_scenes drives the frame and calls render_scene once for each scene. render_scene
 * checks its input, builds instance data on the CPU, uploads it, prepares the 3D, line and vector
 * map parts and encodes the passes. The scenes share the Renderer's buffers and batches, which
 * each call fills anew, and the main scene's atlas. Errors are returned at once, so a failed frame
 * may leave some of this state already updated.
 */
#include "quillon_render/scene_renderer.hpp"

#include "passes.hpp"
#include "pipelines.hpp"
#include "quillon_render/camera_uniform.hpp"

#include <cmath>
#include <limits>
#include <vector>

namespace quillon_render::gpu {

using namespace quillon_gpu;

namespace {

/// A clamped viewport side in whole pixels: rounded half away from zero, at least 1,
/// saturated to u32.
std::uint32_t view_side(float side) {
    // Examples: 2.5 becomes 3, 0.4 rounds to 0 and is raised to 1.
    const float rounded = std::round(side);
    // Written as a negated comparison so that NaN, for which every comparison is false, also ends
    // up as 1.
    if (!(rounded >= 1.0f)) return 1;
    // 4294967296 is 2^32, the first value that no longer fits. Converting it to u32 would be
    // undefined behaviour, so it is caught before the cast.
    if (rounded >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(rounded);
}

template <typename T>
quillon::Expected<void, RenderError> check(quillon::Expected<T, RenderError> result) {
    if (!result) return quillon::unexpected(std::move(result).error());
    return {};
}

}  // namespace

// A pipeline is fixed to one sample count, so a change means building again each pipeline that
// draws into the multisampled colour. An unchanged count returns at once, which makes it cheap to
// call for every scene.
void set_sample_count(Renderer& r, std::uint32_t sample_count) {
    if (sample_count == r.sample_count) return;
    const Device& device = r.gpu.device;
    // The position in the pair carries meaning: alpha blending first, additive second.
    r.sprite_pipelines = {
        create_sprite_pipeline(device, r.surface_format, sample_count, alpha_blend_state(), r.sprite_layout),
        create_sprite_pipeline(device, r.surface_format, sample_count, additive_blend_state(), r.sprite_layout)};
    r.shape_pipeline = create_shape_pipeline(device, r.surface_format, sample_count, r.shape_layout);
    rebuild_vector_pipelines(r.vector_map, device, r.surface_format, sample_count);
    rebuild_vector_camera_groups(r);
    // The line pipelines are optional and remember their own count, so they are rebuilt only if
    // they exist and were made for another one.
    if (r.lines && r.lines->sample_count != sample_count) {
        build_line_pipelines(device, r.surface_format, sample_count, *r.lines);
    }
    if (r.mesh3d) r.mesh3d->sample_count_changed(r, sample_count);
    // Set after the rebuilding, so during the calls above r.sample_count is still the old count;
    // they get the new one as an argument.
    r.sample_count = sample_count;
    // Textures made with the old count cannot be attached next to the new pipelines, so they are
    // dropped here and msaa_color_view is asked for one afterwards.
    r.msaa_targets.clear();
}

// Draws one scene into `target`. `asset_scene` lends its atlas to a scene drawn into a texture;
// when it is null the scene uses its own. `output_size` is given only when the target is the
// low-resolution pixel buffer, and is then the size of the final output. The scene is changed on
// the way: its cull rectangles are set and the atlas is rebuilt.
quillon::Expected<RenderDiagnostics, RenderError> render_scene(
    Renderer& r, const TextureView& target, std::uint32_t width, std::uint32_t height, RenderScene& scene,
    RenderScene* asset_scene, const RenderSettings& settings, std::optional<std::uint32_t> target_slot,
    std::optional<std::pair<std::uint32_t, std::uint32_t>> output_size) {
    // 1–3: viewport, clear colour, view size.
    ViewportOutcome viewport = NoViewport{};
    if (scene.viewport) {
        if (auto clamped = clamp_viewport(*scene.viewport, width, height)) {
            viewport = *clamped;
        } else {
            // A viewport that clamps to nothing is kept apart from having none: it turns off the
            // 3D path and the vector map, whereas no viewport means the whole target.
            viewport = DegenerateViewport{};
        }
    }
    for (const float c : settings.clear_color) {
        if (!std::isfinite(c)) return render_failure("non-finite clear color");
    }
    std::uint32_t view_width = width;
    std::uint32_t view_height = height;
    if (const auto* v = std::get_if<ViewportRect>(&viewport)) {
        view_width = view_side(v->width);
        view_height = view_side(v->height);
    }

    // 4–5: cameras and cull rectangles.
    const auto view_camera = camera2d_uniform(scene.camera, view_width, view_height);
    // The interface uses the full target size, not the viewport, so a scene viewport does not move
    // or scale it.
    const auto ui_camera = camera2d_uniform(gpu::ui_camera(scene.camera), width, height);
    if (!view_camera || !ui_camera) return render_failure("invalid camera or viewport");
    scene.sprites.cull = camera_view_bounds(scene.camera, view_width, view_height);
    // With a 320 x 180 pixel buffer shown at 1280 x 720, interface sprites are culled against 1280
    // x 720. Using the buffer's size could drop sprites that are visible in the final output.
    const auto [ui_width, ui_height] = output_size.value_or(std::pair{width, height});
    scene.ui.cull = camera_view_bounds(gpu::ui_camera(scene.camera), ui_width, ui_height);
    scene.ui_below.cull = scene.ui.cull;

    // 6–9: asset scene, sample count, multisampled colour.
    RenderScene& assets_of = asset_scene ? *asset_scene : scene;
    // Has to run before the multisampled view is fetched, because a change of count empties the
    // store of those textures.
    set_sample_count(r, effective_sample_count(r.gpu.adapter, r.surface_format, settings.msaa));
    const std::optional<TextureView> msaa = msaa_color_view(r, width, height);

    // 10–19: batches, sampled targets, uploads, shapes, the walk.
    atlas::TextureAtlas& atlas = assets_of.assets.atlas;
    // The batches below look up their regions in the atlas, so it must be up to date before the
    // first is built.
    if (auto done = atlas::rebuild_atlas(atlas); !done) return quillon::unexpected(std::move(done).error());
    if (auto done = batch::build_sprite_batch(scene.sprites, atlas, r.sprite_batch); !done) {
        return quillon::unexpected(std::move(done).error());
    }
    if (auto done = tilemap::build_tilemap_instances(scene.tile_maps, atlas, scene.sprites.cull, r.tilemap_instances);
        !done) {
        return quillon::unexpected(std::move(done).error());
    }
    if (auto done = batch::build_sprite_batch(scene.ui, atlas, r.ui_batch); !done) {
        return quillon::unexpected(std::move(done).error());
    }
    if (auto done = batch::build_sprite_batch(scene.ui_below, atlas, r.ui_below_batch); !done) {
        return quillon::unexpected(std::move(done).error());
    }
    // The slot being drawn is passed along, since a texture cannot be sampled in the same pass
    // that renders to it.
    if (auto done = check_sampled_targets(r, atlas.targets(), target_slot); !done)
        return quillon::unexpected(done.error());
    const AtlasUpload upload = upload_atlas_pages(r, atlas);
    // Only after the upload, which works from these rectangles; a later scene sharing the atlas
    // then does not send the same texels again.
    atlas.clear_dirty_rects();
    for (auto* step : {&upload_sprite_instances, &upload_tilemap_instances, &upload_ui_sprite_instances,
                       &upload_ui_below_instances}) {
        if (auto done = step(r); !done) return quillon::unexpected(std::move(done).error());
    }
    if (auto done = shapes::build_shape_instances(scene.shapes, r.shape_instances); !done) {
        return quillon::unexpected(std::move(done).error());
    }
    if (auto done = upload_shape_instances(r); !done) return quillon::unexpected(std::move(done).error());
    upload_shape_meshes(r);
    // Combines the three batch lists into one drawing order, so sprites, tile maps and shapes must
    // all have been built by now.
    build_sprite_pass_walk(r.sprite_batch.batches, r.tilemap_instances.batches, r.shape_instances.batches, r.draw_walk);

    // 20: the 3D path.
    const bool degenerate = std::holds_alternative<DegenerateViewport>(viewport);
    // Needs a 3D camera, a usable viewport and the 3D renderer, all three.
    const bool path_3d = scene.camera3d && !degenerate && r.mesh3d;
    std::optional<mesh3d::Mat4> view_projection;
    if (path_3d) {
        const Prepare3d request{settings.shadow_resolution, r.sample_count, width, height, view_width, view_height};
        auto prepared = r.mesh3d->prepare(r, scene, assets_of.assets, *scene.camera3d, request);
        if (!prepared) return quillon::unexpected(std::move(prepared).error());
        view_projection = *prepared;
    } else {
        // The renderer keeps these lists between scenes, so without clearing them, lines of an
        // earlier 3D scene would still be there for this one.
        r.lines_3d.instances.clear();
        r.lines_3d.draws.clear();
        r.lines_3d.overflowed = false;
        if (r.mesh3d) r.mesh3d->skip_frame();
    }

    // 21–24: debug lines, camera uniforms, vector map.
    if (auto done = lines::collect_debug_lines(scene.debug_lines, false, r.lines_2d); !done) {
        return quillon::unexpected(std::move(done).error());
    }
    if (auto done =
            prepare_debug_lines(r, *view_camera, view_width, view_height, path_3d, view_projection, r.sample_count);
        !done) {
        return quillon::unexpected(std::move(done).error());
    }
    // The buffers belong to the renderer and not to the scene, so they are written again for each
    // scene. The dereference relies on the camera test near the top.
    r.gpu.queue.write_buffer(r.camera_buffer, 0, std::as_bytes(std::span(&*view_camera, 1)));
    r.gpu.queue.write_buffer(r.ui_camera_buffer, 0, std::as_bytes(std::span(&*ui_camera, 1)));
    bool vector_map = false;
    if (r.vector_map.pass) {
        if (auto done = r.vector_map.pass->prepare(r, scene, view_width, view_height); !done) {
            return quillon::unexpected(std::move(done).error());
        }
        // prepare() runs even for a degenerate viewport; only the drawing is held back.
        vector_map = !degenerate && r.vector_map.pass->has_map(scene);
    }

    // 25–26: the passes and the diagnostics.
    encode_passes(r, PassInputs{.target = target,
                                .msaa = msaa,
                                .clear_color = settings.clear_color,
                                .vector_map = vector_map,
                                .path_3d = path_3d,
                                .viewport = viewport,
                                .target_width = width,
                                .target_height = height,
                                .pixel_frame = output_size.has_value()});
    return fill_render_diagnostics(r, path_3d, upload.bytes, upload.pages_created);
}

// Entry point for a whole frame. Target scenes are drawn in list order before the main scene, so
// their textures are finished when the main scene samples them.
quillon::Expected<RenderDiagnostics, RenderError> render_scenes(Renderer& r, const TextureView& target,
                                                                std::uint32_t width, std::uint32_t height,
                                                                RenderScene& scene, const RenderSettings& settings) {
    release_stale_targets(r, scene.assets.atlas.targets());
    // The region lookups in the loop need a rebuilt atlas, and they happen before the first
    // render_scene call would rebuild it.
    if (auto done = atlas::rebuild_atlas(scene.assets.atlas); !done)
        return quillon::unexpected(std::move(done).error());
    // Takes the list out of the scene, which is left with no targets even if a later step fails; a
    // caller must fill it again for the next frame.
    std::vector<TargetScene> targets = std::exchange(scene.targets, {});

    for (TargetScene& t : targets) {
        if (!t.scene.targets.empty()) return render_failure("nested render targets are not supported");
        auto region = scene.assets.atlas.atlas_region(t.target);
        if (!region) return quillon::unexpected(std::move(region).error());
        // Removes the flag bit to get the slot: a page of RENDER_TARGET_BIT | 2 gives slot 2. The
        // flag is tested separately below, as an ordinary page 2 would give the same number.
        const std::uint32_t slot = region->page & ~atlas::RENDER_TARGET_BIT;
        if ((region->page & atlas::RENDER_TARGET_BIT) == 0 || slot >= atlas::MAX_RENDER_TARGETS) {
            return render_failure("target scene references a non-target texture");
        }
        if (auto done = ensure_render_target(r, slot, region->width, region->height); !done) {
            return quillon::unexpected(std::move(done).error());
        }
        if (slot >= r.render_targets.size() || !r.render_targets[slot])
            return render_failure("render target unavailable");
        const TextureView view = r.render_targets[slot]->view;
        if (auto drawn = render_scene(r, view, region->width, region->height, t.scene, &scene, t.settings, slot, {});
            !drawn) {
            return quillon::unexpected(std::move(drawn).error());
        }
    }

    const auto& pixel = settings.pixel_resolution;
    // A size with a zero side, such as 320 x 0, counts as no pixel resolution, and the scene is
    // drawn straight to the target.
    const bool pixel_frame = pixel && pixel->first != 0 && pixel->second != 0;
    if (pixel_frame) {
        if (auto done = provide_pixel_buffer(r, pixel->first, pixel->second); !done) {
            return quillon::unexpected(std::move(done).error());
        }
    }
    auto main = pixel_frame
                    ? render_scene(r, r.pixel_buffer->view, pixel->first, pixel->second, scene, nullptr, settings,
                                   std::nullopt, std::pair{width, height})
                    : render_scene(r, target, width, height, scene, nullptr, settings, std::nullopt, std::nullopt);
    if (!main) return main;
    if (pixel_frame) {
        // Runs after the scene has been drawn into the pixel buffer and brings it to the real
        // target. The added draw call accounts for this step, which the scene's own diagnostics
        // cannot include.
        blit_pixel_frame(r, target, width, height, scene.camera, settings);
        main->draw_calls += 1;
    }
    // Counts the list taken out above, because scene.targets is empty by now.
    main->target_scenes = static_cast<std::uint32_t>(targets.size());
    return main;
}

}  // namespace quillon_render::gpu
