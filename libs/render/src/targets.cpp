/*
 * Keeps the GPU textures behind render targets and the pixel buffer, and draws the finished pixel
 * buffer to the screen-sized target. A registry slot and its entry in r.render_targets share one
 * index: check_sampled_targets collects the slots that the sprite and UI batches sample, and has
 * ensure_render_target create or resize their textures before drawing. The low-resolution path
 * runs provide_pixel_buffer first, then blit_pixel_frame, which enlarges the buffer by the whole
 * factor from pixel_frame_fit and draws UI batches below and above it. The state lives in
 * Renderer, so these functions must see the same one.
 */
#include "quillon_render/targets.hpp"

#include "quillon_render/camera_uniform.hpp"
#include "quillon_render/renderer.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillon_render::gpu {

using namespace quillon_gpu;

namespace {

/// A 2D texture of the surface format that is sampled and rendered to, and its view.
std::pair<Texture, TextureView> sampled_target(const Renderer& r, const char* label, std::uint32_t width,
                                               std::uint32_t height) {
    Texture texture =
        r.gpu.device.create_texture({.label = label,
                                     .size = {width, height, 1},
                                     .mip_level_count = 1,
                                     .sample_count = 1,
                                     .format = r.surface_format,
                                     .usage = TextureUsage::TextureBinding | TextureUsage::RenderAttachment});
    TextureView view = texture.create_view();
    return {std::move(texture), std::move(view)};
}

}  // namespace

// Entry i belongs to registry slot i, so a stale entry is emptied in place; erasing it would shift
// the later entries onto the wrong slots. Entries past the end of the registry are emptied too.
void release_stale_targets(Renderer& r, const std::vector<atlas::RenderTargetSlot>& registry) {
    for (std::size_t i = 0; i < r.render_targets.size(); ++i) {
        if (r.render_targets[i] && (i >= registry.size() || !registry[i].live())) r.render_targets[i].reset();
    }
}

quillon::Expected<void, RenderError> ensure_render_target(Renderer& r, std::uint32_t slot, std::uint32_t width,
                                                          std::uint32_t height) {
    const std::uint32_t largest = r.gpu.device.limits().max_texture_dimension_2d;
    // The slot is checked before the resize below, which bounds how far the vector can grow.
    if (width == 0 || height == 0 || slot >= atlas::MAX_RENDER_TARGETS || width > largest || height > largest) {
        return render_failure("render target exceeds device limits");
    }
    // Slots skipped over stay empty: asking for slot 5 of an empty vector gives six entries, the
    // first five without a texture.
    if (r.render_targets.size() <= slot) r.render_targets.resize(slot + 1);
    // This reference is taken after the resize, which may move the elements.
    auto& entry = r.render_targets[slot];
    // A target of the right size is kept together with its contents; only a new or resized one
    // reaches the clear below.
    if (entry && entry->texture.width() == width && entry->texture.height() == height) return {};

    auto [texture, view] = sampled_target(r, "render target", width, height);
    BindGroup group =
        r.gpu.device.create_bind_group({"texture group", r.texture_layout, {{0, view}, {1, r.sprite_sampler}}});
    // A pass without draws clears the new texture to transparent, so a target that is sampled
    // before its scene was ever drawn shows nothing.
    CommandEncoder encoder = r.gpu.device.create_command_encoder({"render target clear"});
    encoder
        .begin_render_pass({"render target clear", {{view, {}, Color{0, 0, 0, 0}, LoadOp::Clear, StoreOp::Store}}, {}})
        .end();
    r.gpu.queue.submit(encoder.finish());
    // The old texture of a resized slot is dropped only here, once its replacement is complete.
    entry = RenderTargetGpu{std::move(group), std::move(texture), std::move(view)};
    return {};
}

quillon::Expected<void, RenderError> check_sampled_targets(Renderer& r,
                                                           const std::vector<atlas::RenderTargetSlot>& registry,
                                                           std::optional<std::uint32_t> own_slot) {
    std::vector<std::uint32_t> slots = sampled_render_targets(r.sprite_batch.batches, r.ui_batch.batches);
    // Several batches may sample one target; sorting and removing duplicates checks each slot
    // once.
    std::sort(slots.begin(), slots.end());
    slots.erase(std::unique(slots.begin(), slots.end()), slots.end());
    for (const std::uint32_t slot : slots) {
        // An empty own_slot compares unequal to every number, so this test only matters while a
        // target's own scene is drawn. A texture cannot be sampled in the pass that renders to it.
        if (own_slot == slot) return render_failure("target scene samples its own render target");
        if (slot >= registry.size() || !registry[slot].live())
            return render_failure("render target texture was removed");
        if (auto made = ensure_render_target(r, slot, registry[slot].width, registry[slot].height); !made) return made;
    }
    return {};
}

// Unlike ensure_render_target this neither checks the size against the device nor clears the
// texture, so the caller passes a size the device accepts and draws into the buffer before it is
// shown. It is bound with the nearest sampler, which keeps enlarged pixels sharp.
quillon::Expected<void, RenderError> provide_pixel_buffer(Renderer& r, std::uint32_t width, std::uint32_t height) {
    if (r.pixel_buffer && r.pixel_buffer->width == width && r.pixel_buffer->height == height) return {};
    auto [texture, view] = sampled_target(r, "pixel buffer", width, height);
    BindGroup group =
        r.gpu.device.create_bind_group({"pixel buffer group", r.texture_layout, {{0, view}, {1, r.nearest_sampler}}});
    r.pixel_buffer = PixelBuffer{width, height, std::move(group), std::move(texture), std::move(view)};
    return {};
}

// Finds the largest whole factor at which the frame fits, and the offsets that centre it. A
// 320x180 frame on 1366x768 gives ratios of about 4.27, so scale 4, a 1280x720 frame and offsets
// 43 and 24. On 200x100 the ratio is below 1, the scale stays 1 and the offsets become -60 and
// -40, which crops the frame evenly on both sides.
PixelFrameFit pixel_frame_fit(std::uint32_t sw, std::uint32_t sh, std::uint32_t pw, std::uint32_t ph) {
    // A zero size counts as 1 here, so that the divisions below never divide by zero.
    const float fw = static_cast<float>(std::max(pw, 1u));
    const float fh = static_cast<float>(std::max(ph, 1u));
    const float k = std::max(1.0f, std::floor(std::min(static_cast<float>(sw) / fw, static_cast<float>(sh) / fh)));
    // Saturating conversion (k is at least 1 and never NaN here).
    const std::uint32_t scale =
        k >= 4294967296.0f ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(k);
    const float frame_w = static_cast<float>(pw) * static_cast<float>(scale);
    const float frame_h = static_cast<float>(ph) * static_cast<float>(scale);
    return {scale, (static_cast<float>(sw) - frame_w) * 0.5f, (static_cast<float>(sh) - frame_h) * 0.5f};
}

void blit_pixel_frame(Renderer& r, const TextureView& target, std::uint32_t width, std::uint32_t height,
                      const batch::Camera2d& camera, const RenderSettings& settings) {
    // Without a pixel buffer nothing is drawn, and the target is not even cleared.
    if (!r.pixel_buffer) return;
    const PixelBuffer& pixels = *r.pixel_buffer;
    const auto blit_camera = camera2d_uniform(batch::Camera2d{{0.0f, 0.0f}, 1.0f, 0.0f}, width, height);
    const auto ui_camera = camera2d_uniform(gpu::ui_camera(camera), width, height);
    // Both cameras are checked before the first write, so a failure leaves buffers and target
    // untouched.
    if (!blit_camera || !ui_camera) return;
    r.gpu.queue.write_buffer(r.blit_camera_buffer, 0, std::as_bytes(std::span(&*blit_camera, 1)));
    r.gpu.queue.write_buffer(r.ui_camera_buffer, 0, std::as_bytes(std::span(&*ui_camera, 1)));

    const PixelFrameFit fit = pixel_frame_fit(width, height, pixels.width, pixels.height);
    const float pw = static_cast<float>(pixels.width);
    const float ph = static_cast<float>(pixels.height);
    const float sw = static_cast<float>(width);
    const float sh = static_cast<float>(height);
    const float k = static_cast<float>(fit.scale);
    // Positions are in target pixels measured from the centre, hence the subtraction of half the
    // target size. With the 1366x768 example the corner is 43 - 683 = -640 and 24 - 384 = -360,
    // and the size is 1280x720.
    const batch::SpriteInstance frame{
        .position = {fit.offset_x - sw * 0.5f, fit.offset_y - sh * 0.5f},
        .size = {pw * k, ph * k},
        .rotation_origin = {1.0f, 0.0f, 0.0f, 0.0f},
        // The whole texture, edge to edge: each texel covers exactly k × k target pixels. (A
        // half-texel inset, as sprites use against bleeding, would stretch pw − 1 texels over
        // the frame and leave the edge texels half as wide.)
        .uv = {0.0f, 0.0f, 1.0f, 1.0f},
        .color = {1.0f, 1.0f, 1.0f, 1.0f},
    };
    r.gpu.queue.write_buffer(r.blit_instance_buffer, 0, std::as_bytes(std::span(&frame, 1)));

    // The sprite pipelines carry the scene's sample count: with multisampling the frame is
    // drawn into the multisampled texture of the target size and resolved into the target.
    const auto& border = settings.border_color;
    // The clear colour is what remains visible around the frame where no UI batch covers it.
    const Color clear{border[0], border[1], border[2], border[3]};
    const std::optional<TextureView> msaa = msaa_color_view(r, width, height);
    RenderPassColorAttachment attachment{target, {}, clear, LoadOp::Clear, StoreOp::Store};
    // Only the resolved target is needed afterwards, so the multisampled contents are discarded
    // instead of stored.
    if (msaa) attachment = {*msaa, target, clear, LoadOp::Clear, StoreOp::Discard};
    CommandEncoder encoder = r.gpu.device.create_command_encoder({"pixel frame"});
    {
        // The enclosing braces end the life of the pass before encoder.finish() is called.
        RenderPassEncoder pass = encoder.begin_render_pass({"pixel frame", {attachment}, {}});
        // Draw order is layer order: the lower UI batches, then the frame over them, then the
        // other UI batches on top.
        draw_sprite_batches(r, pass, r.ui_below_instance_buffer.buffer, r.ui_below_batch.batches);
        // Pipeline, bind groups and vertex buffer are all set again, so the frame does not depend
        // on what the batches before it left bound.
        pass.set_pipeline(r.sprite_pipelines[0]);
        pass.set_bind_group(0, r.blit_camera_group);
        pass.set_bind_group(1, pixels.bind_group);
        pass.set_vertex_buffer(0, r.blit_instance_buffer);
        pass.draw(6, 1, 0, 0);
        draw_sprite_batches(r, pass, r.ui_instance_buffer.buffer, r.ui_batch.batches);
    }
    r.gpu.queue.submit(encoder.finish());
}

// Returns slot numbers in draw order, scene before UI, and may repeat them; check_sampled_targets
// removes the duplicates.
std::vector<std::uint32_t> sampled_render_targets(std::span<const batch::DrawBatch> scene,
                                                  std::span<const batch::DrawBatch> ui) {
    std::vector<std::uint32_t> slots;
    for (const auto list : {scene, ui}) {
        for (const batch::DrawBatch& b : list) {
            // A page with RENDER_TARGET_BIT set carries the slot in its other bits; a page without
            // it is an ordinary atlas page and is skipped below.
            const std::uint32_t slot = b.page & ~atlas::RENDER_TARGET_BIT;
            if ((b.page & atlas::RENDER_TARGET_BIT) != 0 && slot < atlas::MAX_RENDER_TARGETS) slots.push_back(slot);
        }
    }
    return slots;
}

}  // namespace quillon_render::gpu
