// Atlas pages, instance buffers, shape meshes and page groups, on the recording backend.

#include "quillon_render/uploads.hpp"

#include "gpu_fixture.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace quillon_render::gpu {
namespace {

using namespace quillon_render::testing;
using namespace quillon_gpu;

// Members are initialized in declaration order, so `device` has to stand before `renderer` and
// `log`, which are built from it. Creating the renderer is itself recorded, which is why the tests
// clear the log before the step they measure.
struct UploadsTest : ::testing::Test {
    RenderDevice device = recording_device();
    Renderer renderer = create_renderer(device, TextureFormat::Rgba8UnormSrgb, false);
    recording::Log& log = recording::log_of(device.device);

    // Labels of the textures made since the log was last cleared, in the order they were recorded.
    std::vector<std::string> created_textures() const {
        std::vector<std::string> out;
        for (const auto& c : log.created(ObjectKind::Texture)) out.push_back(c.object.label);
        return out;
    }
};

/// An atlas of 1024-pixel pages filled with `pages` images of 1000 × 1000 (one per page).
atlas::TextureAtlas atlas_with_pages(atlas::TextureAtlas atlas, int first, int pages) {
    // Two 1000-pixel images cannot share a 1024-pixel page, so each opens its own. Starting at
    // `first` gives new names when an atlas is extended: a reused name would replace an image and
    // add no page.
    for (int i = first; i < first + pages; ++i) {
        atlas
            .register_texture("image " + std::to_string(i), 1000, 1000,
                              solid_pixels(1000, 1000, static_cast<std::uint8_t>(i), 0, 0))
            .value();
    }
    // Registered images reach the pages through the rebuild, so it has to run before an upload.
    // `value()` throws on failure, which fails the calling test.
    atlas::rebuild_atlas(atlas).value();
    return atlas;
}

TEST_F(UploadsTest, NewPagesTravelWholeAndKnownPagesByTheirDirtyRectangle) {
    atlas::TextureAtlas atlas = atlas_with_pages(atlas::TextureAtlas::with_defaults(), 0, 2);
    log.clear();
    // The result holds the bytes sent and the pages made: 2 pages × 1024 × 1024 texels × 4 bytes =
    // 8388608.
    EXPECT_EQ(upload_atlas_pages(renderer, atlas), (AtlasUpload{8388608, 2}));
    EXPECT_EQ(created_textures(), (std::vector<std::string>{"sprite atlas page", "sprite atlas page"}));
    // The upload takes a const atlas and leaves the rectangles set, so the caller clears them;
    // otherwise the next upload would send them again.
    atlas.clear_dirty_rects();
    const atlas::TextureAtlas two_pages = atlas;  // a copy is the same atlas to the renderer

    // A changed image on page 0 sends its dirty rectangle only.
    atlas.register_texture("image 0", 1000, 1000, solid_pixels(1000, 1000, 9, 9, 9)).value();
    atlas::rebuild_atlas(atlas).value();
    // Copied now because the atlas is cleared further down, while the checks still need the
    // numbers.
    const atlas::DirtyRect dirty = atlas.dirty()[0].value();
    log.clear();
    EXPECT_EQ(upload_atlas_pages(renderer, atlas), (AtlasUpload{std::uint64_t(dirty.width) * dirty.height * 4, 0}));
    auto writes = log.all<recording::TextureWrite>();
    ASSERT_EQ(writes.size(), 1u);
    // The offset points into the full page, not into a cut-out rectangle. For x = 2 and y = 3 it
    // would be (2 + 3 × 1024) × 4 = 12296 bytes.
    EXPECT_EQ(writes[0].layout.offset, (std::uint64_t(dirty.x) + std::uint64_t(dirty.y) * 1024) * 4);
    // The stride is that of a whole page row, 1024 × 4, however narrow the rectangle is.
    EXPECT_EQ(writes[0].layout.bytes_per_row, 4096u);
    EXPECT_EQ(writes[0].origin, (Origin3d{dirty.x, dirty.y, 0}));
    EXPECT_EQ(writes[0].size, (Extent3d{dirty.width, dirty.height, 1}));
    atlas.clear_dirty_rects();

    // One page more: only that page is made and sent, whole, though it is dirty too.
    atlas = atlas_with_pages(std::move(atlas), 2, 1);
    log.clear();
    EXPECT_EQ(upload_atlas_pages(renderer, atlas), (AtlasUpload{1024 * 1024 * 4, 1}));
    // A single write shows that the new page is not sent a second time for its dirty rectangle.
    EXPECT_EQ(log.all<recording::TextureWrite>().size(), 1u);
    EXPECT_EQ(renderer.atlas_pages.size(), 3u);

    // Fewer pages than the GPU holds: the surplus is released, nothing made.
    log.clear();
    // The copy was taken after its rectangles were cleared, so there is nothing to send for the
    // two pages that stay.
    EXPECT_EQ(upload_atlas_pages(renderer, two_pages), (AtlasUpload{0, 0}));
    EXPECT_EQ(renderer.atlas_pages.size(), 2u);
    EXPECT_EQ(log.released(ObjectKind::Texture).size(), 1u);

    // Another atlas replaces every page and ignores dirty rectangles.
    const atlas::TextureAtlas other = atlas_with_pages(atlas::TextureAtlas::with_defaults(), 0, 1);
    log.clear();
    // Page 0 already exists on the GPU, yet it is made anew, because the identity differs from the
    // one stored at the last upload.
    EXPECT_EQ(upload_atlas_pages(renderer, other), (AtlasUpload{1024 * 1024 * 4, 1}));
    EXPECT_EQ(renderer.atlas_pages.size(), 1u);
    EXPECT_EQ(renderer.uploaded_atlas_id, other.identity());
}

TEST_F(UploadsTest, InstanceBuffersGrowByPowersOfTwoAndNeverShrink) {
    InstanceBuffer buffer{
        device.device.create_buffer({"sprite instances", 4096, BufferUsage::Vertex | BufferUsage::CopyDst}), 4096};
    // 4160 bytes are 64 more than the buffer holds, so the capacity goes to the next power of two,
    // 8192, and not to 4160.
    const std::vector<std::byte> bytes(4160);
    log.clear();
    upload_instances(device.device, device.queue, bytes, buffer, "too many").value();
    EXPECT_EQ(buffer.capacity, 8192u);
    EXPECT_EQ(buffer.buffer.size(), 8192u);
    auto made = log.created(ObjectKind::Buffer);
    ASSERT_EQ(made.size(), 1u);
    // The replacement takes over the label and usage of the old buffer.
    EXPECT_EQ(made[0].object.label, "sprite instances");
    EXPECT_EQ(made[0].buffer_usage, BufferUsage::Vertex | BufferUsage::CopyDst);

    log.clear();
    // Exactly the capacity still fits; growth starts one byte later.
    upload_instances(device.device, device.queue, std::vector<std::byte>(8192), buffer, "too many").value();
    upload_instances(device.device, device.queue, {}, buffer, "too many").value();
    EXPECT_TRUE(log.created(ObjectKind::Buffer).empty());
    EXPECT_EQ(log.all<recording::BufferWrite>().size(), 1u);  // the empty array writes nothing
    EXPECT_EQ(buffer.capacity, 8192u);
}

TEST_F(UploadsTest, ArraysBeyondTheDeviceLimitAreRefusedWithTheirMessage) {
    recording::RecordingOptions small;
    RenderDevice tiny = recording_device(small);
    Renderer r = create_renderer(tiny, TextureFormat::Rgba8UnormSrgb, false);
    const std::uint64_t limit = tiny.device.limits().max_buffer_size;
    // The limit is read from the device, so the array is one byte too large whatever the limit is.
    const std::vector<std::byte> too_large(limit + 1);
    // A copy, so that the renderer's own buffer stays available for comparison after the refused
    // upload.
    InstanceBuffer buffer = r.sprite_instance_buffer;
    auto refused =
        upload_instances(tiny.device, tiny.queue, too_large, buffer, "sprite instances exceed device buffer limit");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().to_string(), "sprite instances exceed device buffer limit");
    // The refusal comes before any change: capacity and buffer handle are both as they were.
    EXPECT_EQ(buffer.capacity, 64u);
    EXPECT_EQ(buffer.buffer, r.sprite_instance_buffer.buffer);
}

TEST_F(UploadsTest, ShapeMeshesAreUploadedOncePerId) {
    auto mesh = std::make_shared<shapes::ShapeMesh>();
    mesh->vertices = {{{0, 0}, {1, 1, 1, 1}}, {{1, 0}, {1, 1, 1, 1}}, {{0, 1}, {1, 1, 1, 1}}};
    mesh->indices = {0, 1, 2};
    mesh->id = 99;
    // Both batches point to the same mesh. Uploading per batch would make twice the buffers, while
    // keying by mesh id gives one entry.
    renderer.shape_instances.batches = {{mesh, 0, 1, 0}, {mesh, 1, 2, 5}};
    log.clear();
    upload_shape_meshes(renderer);
    EXPECT_EQ(renderer.shape_meshes.size(), 1u);
    EXPECT_EQ(renderer.shape_meshes.at(99).index_count, 3u);
    EXPECT_EQ(log.created(ObjectKind::Buffer).size(), 2u);
    log.clear();
    // The batches are unchanged, but id 99 is already stored, so a second pass makes nothing. New
    // geometry under an old id would therefore not be sent.
    upload_shape_meshes(renderer);
    EXPECT_TRUE(log.created(ObjectKind::Buffer).empty());
}

TEST_F(UploadsTest, PageIdsNameAtlasPagesOrRenderTargetSlots) {
    atlas::TextureAtlas atlas = atlas_with_pages(atlas::TextureAtlas::with_defaults(), 0, 1);
    upload_atlas_pages(renderer, atlas);
    // Fills slot 3 only, which leaves slot 2 as an empty slot to ask for below.
    ensure_render_target(renderer, 3, 8, 8).value();
    // With this bit set, the rest of the id is a render target slot; without it, the id is an
    // index into the atlas pages.
    const std::uint32_t top = atlas::RENDER_TARGET_BIT;
    EXPECT_EQ(page_bind_group(renderer, 0), &renderer.atlas_pages[0].bind_group);
    // One page was uploaded, so index 1 is past the end and gives null instead of reading out of
    // range. Unfilled slots give null in the same way.
    EXPECT_EQ(page_bind_group(renderer, 1), nullptr);
    EXPECT_EQ(page_bind_group(renderer, top | 3), &renderer.render_targets[3]->bind_group);
    EXPECT_EQ(page_bind_group(renderer, top | 2), nullptr);
    EXPECT_EQ(page_bind_group(renderer, top | 16), nullptr);
}

TEST_F(UploadsTest, PageGroupsAreMadeForMissingPagesOnlyAndFallBackBeyondThem) {
    upload_atlas_pages(renderer, atlas_with_pages(atlas::TextureAtlas::with_defaults(), 0, 3));
    // The span points into the renderer's vector, so no upload may change the pages while it is in
    // use.
    const std::span<const AtlasPageGpu> pages(renderer.atlas_pages);
    std::vector<BindGroup> groups;
    const auto made_groups = [&] {
        std::vector<std::string> labels;
        for (const auto& c : log.created(ObjectKind::BindGroup)) labels.push_back(c.object.label);
        return labels;
    };
    log.clear();
    // Only the first page is passed, so the next call, with all three, has one group to keep and
    // two to make.
    ensure_page_groups(groups, device.device, pages.first(1), "page group", renderer.texture_layout,
                       renderer.sprite_sampler);
    EXPECT_EQ(made_groups(), (std::vector<std::string>{"page group"}));
    // Held by value, since the vector may move its elements when it grows and a reference would
    // then dangle.
    const BindGroup first = groups[0];
    log.clear();
    ensure_page_groups(groups, device.device, pages, "page group", renderer.texture_layout, renderer.sprite_sampler);
    EXPECT_EQ(made_groups(), (std::vector<std::string>{"page group", "page group"}));
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0], first);  // kept, not remade
    log.clear();
    ensure_page_groups(groups, device.device, pages, "page group", renderer.texture_layout, renderer.sprite_sampler);
    EXPECT_TRUE(made_groups().empty());

    const BindGroup& fallback = renderer.atlas_pages[0].bind_group;
    // Addresses are compared to show that the function returns the stored group itself and not a
    // copy.
    EXPECT_EQ(&page_group_or(groups, 2, fallback), &groups[2]);
    EXPECT_EQ(&page_group_or(groups, 3, fallback), &fallback);
    // The bit is not stripped here: the id stays a huge index beyond the groups, so the fallback
    // is used even though a group 1 exists.
    EXPECT_EQ(&page_group_or(groups, atlas::RENDER_TARGET_BIT | 1, fallback), &fallback);
}

}  // namespace
}  // namespace quillon_render::gpu
