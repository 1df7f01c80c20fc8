#pragma once
// Bringing the GPU side of the 2D renderer up to date before a scene's passes: the atlas
// pages mirrored into textures (a new page whole, a known page by its dirty rectangle),
// instance arrays copied into vertex buffers that grow by powers of two within the
// device's limit, the shape meshes a frame names, and the bind group of a batch's page;
// for the 3D passes, the texture group of each atlas page on their own layout.

#include "quillon_render/atlas.hpp"
#include "quillon_render/error.hpp"
#include "quillon_render/shape_instances.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_gpu/gpu.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace quillon_render::gpu {

struct Renderer;

/// A vertex buffer that only grows; `capacity` is its size in bytes.
struct InstanceBuffer {
    quillon_gpu::Buffer buffer;
    std::uint64_t capacity = 0;
};

/// The GPU copy of one atlas page: "atlas group" (the page's view and the sprite sampler)
/// and its "sprite atlas page" texture.
struct AtlasPageGpu {
    quillon_gpu::BindGroup bind_group;
    quillon_gpu::Texture texture;
};

/// The GPU copy of one shape mesh: "shape mesh vertices", "shape mesh indices".
struct ShapeMeshBuffers {
    quillon_gpu::Buffer vertices;
    quillon_gpu::Buffer indices;
    std::uint32_t index_count = 0;
};

/// What an atlas upload did, for the render diagnostics.
struct AtlasUpload {
    /// Bytes written to page textures.
    std::uint64_t bytes = 0;
    /// Page textures created.
    std::uint32_t pages_created = 0;
    friend bool operator==(const AtlasUpload&, const AtlasUpload&) = default;
};

/// Mirrors `atlas` into the renderer's page textures: another atlas (by identity) replaces
/// them all; the same atlas keeps its pages (dropping surplus ones at the end), creates
/// the missing ones whole and writes the dirty rectangles of the others. The caller
/// empties the atlas's dirty entries afterwards.
AtlasUpload upload_atlas_pages(Renderer& renderer, const atlas::TextureAtlas& atlas);

/// Copies `bytes` into `target` at offset 0: `too_large` when they exceed the device's
/// largest buffer (nothing changes); a buffer too small is replaced by one of the next
/// power of two (capped at the device's largest), labelled `label`.
quillon::Expected<void, RenderError> upload_instances(const quillon_gpu::Device& device, quillon_gpu::Queue& queue,
                                                      std::span<const std::byte> bytes, InstanceBuffer& target,
                                                      std::string_view too_large,
                                                      std::string_view label = "sprite instances");

/// An instance buffer of `bytes` (its starting size), labelled `label`.
InstanceBuffer create_instance_buffer(const quillon_gpu::Device& device, std::string_view label, std::uint64_t bytes);

/// The five instance arrays of a frame into their buffers, with their messages.
quillon::Expected<void, RenderError> upload_sprite_instances(Renderer& renderer);
quillon::Expected<void, RenderError> upload_tilemap_instances(Renderer& renderer);
quillon::Expected<void, RenderError> upload_ui_sprite_instances(Renderer& renderer);
quillon::Expected<void, RenderError> upload_ui_below_instances(Renderer& renderer);
quillon::Expected<void, RenderError> upload_shape_instances(Renderer& renderer);

/// Creates the buffers of every mesh the frame's shape batches name that the cache lacks.
void upload_shape_meshes(Renderer& renderer);

/// The bind group that samples page `page`: a live render-target slot (bit 31 with a slot
/// below 16), else an uploaded atlas page; nothing when there is none.
const quillon_gpu::BindGroup* page_bind_group(const Renderer& renderer, std::uint32_t page);

/// Appends groups labelled `label` on `layout` (binding 0 a page's view, 1 `sampler`) until
/// `groups` holds one per page of `pages`, in page order.
void ensure_page_groups(std::vector<quillon_gpu::BindGroup>& groups, const quillon_gpu::Device& device,
                        std::span<const AtlasPageGpu> pages, std::string_view label,
                        const quillon_gpu::BindGroupLayout& layout, const quillon_gpu::Sampler& sampler);

/// `groups[page]`, or `fallback` for a page without a group (untextured, a render target, not
/// uploaded).
const quillon_gpu::BindGroup& page_group_or(std::span<const quillon_gpu::BindGroup> groups, std::uint32_t page,
                                            const quillon_gpu::BindGroup& fallback);

}  // namespace quillon_render::gpu
