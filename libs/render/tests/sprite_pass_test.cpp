/*
 * Checks two steps of drawing sprites on the GPU: merging sprite, tile and shape batches into one
 * ordered walk, and turning sprite batches into render commands. The merge is checked on plain
 * lists, with no device. The drawing runs on a recording device, and the commands of the submitted
 * pass are read back from its log.
 */
#include "quillon_render/sprite_pass.hpp"

#include "gpu_fixture.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace quillon_render::gpu {
namespace {

using namespace quillon_render::testing;
using namespace quillon_gpu;
using batch::DrawBatch;

shapes::ShapeBatch shape_on(std::int32_t layer) { return {std::make_shared<shapes::ShapeMesh>(), 0, 1, layer}; }
DrawBatch batch_on(std::int32_t layer, bool additive = false, std::uint32_t page = 0) {
    return {page, layer, 0, 1, additive};
}

TEST(SpritePassTest, TheWalkMergesByLayerWithTilesThenShapesThenSprites) {
    constexpr WalkKind S = WalkKind::Sprite;
    constexpr WalkKind T = WalkKind::TileMap;
    constexpr WalkKind H = WalkKind::Shape;
    struct Case {
        const char* name;
        std::vector<DrawBatch> sprites;
        std::vector<DrawBatch> tiles;
        std::vector<shapes::ShapeBatch> shapes;
        std::vector<WalkEntry> expected;
    };
    // In "mixed layers" the shape on -1 comes first, then the sprite on 0; on layer 5 the tile
    // goes before sprite 1. The number in an entry is the index in its own list, not a layer.
    const Case cases[] = {
        {"empty", {}, {}, {}, {}},
        {"mixed layers", {batch_on(0), batch_on(5)}, {batch_on(5)}, {shape_on(-1)}, {{H, 0}, {S, 0}, {T, 0}, {S, 1}}},
        {"equal layers",
         {batch_on(1), batch_on(2)},
         {batch_on(1), batch_on(2)},
         {shape_on(1), shape_on(2)},
         {{T, 0}, {H, 0}, {S, 0}, {T, 1}, {H, 1}, {S, 1}}},
        {"one list empty", {batch_on(3)}, {}, {shape_on(3), shape_on(4)}, {{H, 0}, {S, 0}, {H, 1}}},
    };
    // The walk starts with a stale entry and is reused by the cases, so the build has to replace
    // old content. Appending would already fail the "empty" case.
    std::vector<WalkEntry> walk = {{S, 9}};
    for (const Case& c : cases) {
        build_sprite_pass_walk(c.sprites, c.tiles, c.shapes, walk);
        EXPECT_EQ(walk, c.expected) << c.name;
    }
}

TEST(SpritePassTest, BatchDrawingSetsPipelinesOnBlendChangesAndSkipsMissingPages) {
    RenderDevice device = recording_device();
    Renderer r = create_renderer(device, TextureFormat::Rgba8UnormSrgb, false);
    RenderScene scene;
    solid_texture(scene, "red", 2, 2, RED);
    atlas::rebuild_atlas(scene.assets.atlas).value();
    upload_atlas_pages(r, scene.assets.atlas);
    Texture target = device.device.create_texture({.label = "window",
                                                   .size = {8, 8, 1},
                                                   .format = TextureFormat::Rgba8UnormSrgb,
                                                   .usage = TextureUsage::RenderAttachment});
    Buffer instances =
        device.device.create_buffer({"sprite instances", 64 * 4, BufferUsage::Vertex | BufferUsage::CopyDst});
    recording::Log& log = recording::log_of(device.device);
    // The log is cleared first, so pass 0 belongs to this call. The inner block ends the pass
    // before the encoder is finished.
    const auto record = [&](std::vector<DrawBatch> batches) {
        log.clear();
        CommandEncoder encoder = device.device.create_command_encoder();
        {
            RenderPassEncoder pass = encoder.begin_render_pass({"ui", {{target.create_view()}}, {}});
            draw_sprite_batches(r, pass, instances, batches);
        }
        device.queue.submit(encoder.finish());
        return log.render_passes().at(0);
    };
    EXPECT_TRUE(record({}).commands.empty());
    // Neither this render target nor page 5 has been uploaded, so the last two batches have
    // nothing to sample.
    const std::uint32_t released_target = atlas::RENDER_TARGET_BIT | 2;
    auto pass =
        record({{0, 0, 0, 1, false}, {0, 0, 1, 2, false}, {released_target, 0, 2, 3, true}, {5, 0, 3, 4, true}});
    // Both draws share one pipeline. The second pipeline comes from the additive batches, although
    // they are skipped, so the blend change is handled before the page is found missing.
    EXPECT_EQ(pass.all<recording::SetPipeline>().size(), 2u);
    const auto draws = pass.all<recording::Draw>();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[1].first_instance, 1u);
    EXPECT_EQ(pass.all<recording::SetBindGroup>().front().group.id, r.ui_camera_group.id());
}

}  // namespace
}  // namespace quillon_render::gpu
