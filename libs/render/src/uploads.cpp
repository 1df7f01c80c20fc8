/*
 * Brings sprite atlas pages, instance lists and shape meshes into GPU memory and keeps them for
 * reuse. Atlas pages are created once and then patched by their dirty rectangles, instance lists
 * go through one common routine into buffers that grow on demand, and shape meshes are cached by
 * id. The instance and mesh uploads read batches held in the Renderer, so those must be filled
 * before the calls. The functions at the end turn a page number into the bind group to draw with.
 */
#include "quillon_render/uploads.hpp"

#include "quillon_render/renderer.hpp"

#include <algorithm>
#include <bit>
#include <string>

namespace quillon_render::gpu {

using namespace quillon_gpu;

namespace {

// A page is a square of n by n texels at 4 bytes each, so a row takes 4 * n bytes: 1024 for a page
// of 256. The whole page is written here, which is why the caller skips the dirty rectangle of a
// new page.
AtlasPageGpu create_page(Renderer& r, const atlas::AtlasPage& page) {
    const std::uint32_t n = page.size;
    Texture texture = r.gpu.device.create_texture({.label = "sprite atlas page",
                                                   .size = {n, n, 1},
                                                   .mip_level_count = 1,
                                                   .sample_count = 1,
                                                   .format = TextureFormat::Rgba8UnormSrgb,
                                                   .usage = TextureUsage::CopyDst | TextureUsage::TextureBinding});
    r.gpu.queue.write_texture({texture, 0, {0, 0, 0}, TextureAspect::All}, std::as_bytes(std::span(page.pixels)),
                              {0, 4 * n, n}, {n, n, 1});
    BindGroup group = r.gpu.device.create_bind_group(
        {"atlas group", r.texture_layout, {{0, texture.create_view()}, {1, r.sprite_sampler}}});
    return {std::move(group), std::move(texture)};
}

// The span views the vector's own storage, so it is valid only until the vector is resized or
// destroyed.
template <typename T>
std::span<const std::byte> bytes_of(const std::vector<T>& values) {
    return std::as_bytes(std::span(values));
}

}  // namespace

AtlasUpload upload_atlas_pages(Renderer& r, const atlas::TextureAtlas& atlas) {
    AtlasUpload upload;
    const auto& pages = atlas.pages();
    // With the same atlas identity the textures stay, cut down to the atlas's page count if it now
    // has fewer pages. With another identity no texture can be reused, and all pages are built
    // anew.
    if (r.uploaded_atlas_id == atlas.identity()) {
        if (r.atlas_pages.size() > pages.size()) r.atlas_pages.resize(pages.size());
    } else {
        r.atlas_pages.clear();
    }
    // After the branch above this is at most pages.size(), so the dirty loop below can index pages
    // by it.
    const std::size_t surviving = r.atlas_pages.size();
    for (std::size_t i = surviving; i < pages.size(); ++i) {
        r.atlas_pages.push_back(create_page(r, pages[i]));
        upload.bytes += pages[i].pixels.size();
        ++upload.pages_created;
    }
    const auto& dirty = atlas.dirty();
    // Covers just the pages that existed before this call. The dirty list is read but not cleared
    // here, so a second call with the same list writes the same rectangles again.
    for (std::size_t i = 0; i < surviving && i < dirty.size(); ++i) {
        if (!dirty[i]) continue;
        const atlas::DirtyRect& d = *dirty[i];
        const std::uint32_t n = pages[i].size;
        // Byte offset of the rectangle's first texel in the full page. On a page of 256, x = 3 and
        // y = 2 give (3 + 2 * 256) * 4 = 2060. The row pitch stays that of the whole page, so each
        // further row starts 4 * n bytes later.
        const std::uint64_t offset = (std::uint64_t(d.x) + std::uint64_t(d.y) * n) * 4;
        r.gpu.queue.write_texture({r.atlas_pages[i].texture, 0, {d.x, d.y, 0}, TextureAspect::All},
                                  std::as_bytes(std::span(pages[i].pixels)), {offset, 4 * n, n},
                                  {d.width, d.height, 1});
        upload.bytes += std::uint64_t(d.width) * d.height * 4;
    }
    r.uploaded_atlas_id = atlas.identity();
    return upload;
}

InstanceBuffer create_instance_buffer(const Device& device, std::string_view label, std::uint64_t bytes) {
    return {device.create_buffer({std::string(label), bytes, BufferUsage::Vertex | BufferUsage::CopyDst, false}),
            bytes};
}

quillon::Expected<void, RenderError> upload_instances(const Device& device, Queue& queue,
                                                      std::span<const std::byte> bytes, InstanceBuffer& target,
                                                      std::string_view too_large, std::string_view label) {
    const std::uint64_t length = bytes.size();
    const std::uint64_t limit = device.limits().max_buffer_size;
    // Checked before the target is touched, so on this error the old buffer and its capacity
    // remain.
    if (length > limit) return quillon::unexpected(RenderError::message(too_large));
    if (length > target.capacity) {
        // Growing to a power of two spares a new buffer for each small increase: 5000 bytes get
        // 8192. The device limit caps this, and since length is within the limit the capacity
        // still holds it.
        const std::uint64_t capacity = std::min(std::bit_ceil(length), limit);
        target = create_instance_buffer(device, label, capacity);
    }
    // The list is written from offset 0 in full, so nothing has to be carried over from a replaced
    // buffer. An empty list writes nothing and leaves the old contents, so draws must go by the
    // instance count.
    if (length != 0) queue.write_buffer(target.buffer, 0, bytes);
    return {};
}

quillon::Expected<void, RenderError> upload_sprite_instances(Renderer& r) {
    return upload_instances(r.gpu.device, r.gpu.queue, bytes_of(r.sprite_batch.instances), r.sprite_instance_buffer,
                            "sprite instances exceed device buffer limit");
}

quillon::Expected<void, RenderError> upload_tilemap_instances(Renderer& r) {
    return upload_instances(r.gpu.device, r.gpu.queue, bytes_of(r.tilemap_instances.instances),
                            r.tilemap_instance_buffer, "tilemap instances exceed device buffer limit");
}

quillon::Expected<void, RenderError> upload_ui_sprite_instances(Renderer& r) {
    return upload_instances(r.gpu.device, r.gpu.queue, bytes_of(r.ui_batch.instances), r.ui_instance_buffer,
                            "ui sprite instances exceed device buffer limit");
}

quillon::Expected<void, RenderError> upload_ui_below_instances(Renderer& r) {
    return upload_instances(r.gpu.device, r.gpu.queue, bytes_of(r.ui_below_batch.instances), r.ui_below_instance_buffer,
                            "ui below sprite instances exceed device buffer limit");
}

quillon::Expected<void, RenderError> upload_shape_instances(Renderer& r) {
    return upload_instances(r.gpu.device, r.gpu.queue, bytes_of(r.shape_instances.instances), r.shape_instance_buffer,
                            "shape instances exceed device buffer limit");
}

void upload_shape_meshes(Renderer& r) {
    for (const shapes::ShapeBatch& b : r.shape_instances.batches) {
        // Batches that share a mesh upload it once, as the first one adds its id. A mesh altered
        // under an id already present is not uploaded again.
        if (!b.mesh || r.shape_meshes.contains(b.mesh->id)) continue;
        ShapeMeshBuffers buffers{
            .vertices = r.gpu.device.create_buffer_init(
                {"shape mesh vertices", bytes_of(b.mesh->vertices), BufferUsage::Vertex}),
            .indices =
                r.gpu.device.create_buffer_init({"shape mesh indices", bytes_of(b.mesh->indices), BufferUsage::Index}),
            .index_count = static_cast<std::uint32_t>(b.mesh->indices.size()),
        };
        r.shape_meshes.emplace(b.mesh->id, std::move(buffers));
    }
}

const BindGroup* page_bind_group(const Renderer& r, std::uint32_t page) {
    const std::uint32_t slot = page & ~atlas::RENDER_TARGET_BIT;
    // A page number with the target bit and a slot in range names a render target. Other numbers
    // are looked up unchanged among the atlas pages. Null means there is no group to bind, and a
    // returned pointer lasts only while the Renderer's lists stay unchanged.
    if ((page & atlas::RENDER_TARGET_BIT) != 0 && slot < atlas::MAX_RENDER_TARGETS) {
        if (slot < r.render_targets.size() && r.render_targets[slot]) return &r.render_targets[slot]->bind_group;
        return nullptr;
    }
    if (page < r.atlas_pages.size()) return &r.atlas_pages[page].bind_group;
    return nullptr;
}

void ensure_page_groups(std::vector<BindGroup>& groups, const Device& device, std::span<const AtlasPageGpu> pages,
                        std::string_view label, const BindGroupLayout& layout, const Sampler& sampler) {
    // Keeps groups[i] paired with pages[i] by appending what is missing. Existing groups are left
    // alone, so whoever replaces a page's texture must drop its group first.
    while (groups.size() < pages.size()) {
        const Texture& page = pages[groups.size()].texture;
        groups.push_back(
            device.create_bind_group({std::string(label), layout, {{0, page.create_view()}, {1, sampler}}}));
    }
}

// Returns a reference to one of the arguments' groups, so both the list and the fallback must
// outlive its use.
const BindGroup& page_group_or(std::span<const BindGroup> groups, std::uint32_t page, const BindGroup& fallback) {
    return page < groups.size() ? groups[page] : fallback;
}

}  // namespace quillon_render::gpu
