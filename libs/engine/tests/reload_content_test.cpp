/*
 * Checks what swap_text_system does to a World in three states: no RenderScene, a scene without a
 * TextSystem, and a scene with a live one. Each test builds real font systems with the helper,
 * hands a fresh one over and then reads the World's resources. The last test first lays out text,
 * so that the live system holds glyph textures in the scene's atlas which the swap has to give
 * back.
 */
#include "quillon/reload_content.hpp"

#include <quillon_render/scene.hpp>
#include <quillon_vfs/dir_source.hpp>

#include <gtest/gtest.h>

#include <string>

namespace quillon::reload {
namespace {

using quillon_ecs::World;
using quillon_render::RenderScene;
using quillon_render::text::FontDef;
using quillon_render::text::TextRequest;
using quillon_render::text::TextSystem;

/// A text system with the DejaVu font `file` (fonts-dejavu-core) under `family`.
TextSystem text_system(const std::string& family, const std::string& file) {
    // Opened on the first call and shared by later ones; the fonts must be installed at this path
    // for the tests to run.
    static const auto fonts = quillon_vfs::DirSource::create("/usr/share/fonts/truetype/dejavu").value();
    TextSystem text;
    auto loaded = quillon_render::text::load_font_file(text, *fonts, FontDef{family, file});
    EXPECT_TRUE(loaded.has_value()) << loaded.error().to_string();
    return text;
}

TEST(SwapTextSystemTest, WithoutARenderSceneTheFreshSystemIsDropped) {
    World world;
    EXPECT_FALSE(swap_text_system(world, text_system("DejaVu Sans", "DejaVuSans.ttf")));
    EXPECT_FALSE(world.contains_resource<TextSystem>());
}

TEST(SwapTextSystemTest, AWorldWithoutATextSystemGetsTheFreshOne) {
    World world;
    world.insert_resource(RenderScene{});
    EXPECT_TRUE(swap_text_system(world, text_system("DejaVu Serif", "DejaVuSerif.ttf")));
    ASSERT_TRUE(world.contains_resource<TextSystem>());
    EXPECT_TRUE(world.resource<TextSystem>().has_family("DejaVu Serif"));
    EXPECT_TRUE(world.contains_resource<RenderScene>());
}

TEST(SwapTextSystemTest, TheLiveSystemReleasesItsGlyphsAndTakesTheNewFonts) {
    World world;
    world.insert_resource(RenderScene{});
    world.insert_resource(text_system("DejaVu Sans", "DejaVuSans.ttf"));
    TextSystem& live = world.resource_mut<TextSystem>();
    auto& atlas = world.resource_mut<RenderScene>().assets.atlas;
    const auto laid =
        quillon_render::text::layout_text(
            live, atlas, TextRequest{.text = "Hello", .family = "DejaVu Sans", .size = 16, .line_height = 20})
            .value();
    ASSERT_EQ(laid.glyphs.size(), 5u);
    // Moves the frame counter on, so the check for frame 1 below shows that the swap keeps the
    // counter.
    live.begin_frame(atlas);
    // One glyph texture is gone already: its refused release does not stop the swap.
    ASSERT_TRUE(atlas.release_texture(laid.glyphs[0].texture).has_value());
    const std::uint64_t generation = live.generation();
    // Glyph numbering must go on from here after the swap, not start over.
    const std::uint64_t next = live.next_glyph();

    EXPECT_TRUE(swap_text_system(world, text_system("DejaVu Serif", "DejaVuSerif.ttf")));
    const TextSystem& after = world.resource<TextSystem>();
    EXPECT_EQ(&after, &live);  // the resource stayed; its contents changed
    EXPECT_TRUE(after.glyphs().empty());
    EXPECT_EQ(after.generation(), generation + 1);
    EXPECT_EQ(after.frame(), 1u);
    EXPECT_EQ(after.next_glyph(), next);
    EXPECT_TRUE(after.has_family("DejaVu Serif"));
    EXPECT_FALSE(after.has_family("DejaVu Sans"));
    const auto& scene_atlas = world.resource<RenderScene>().assets.atlas;
    // Glyph 0 was released by the test and the rest by the swap; both ways must leave the old
    // handles stale.
    for (const auto& quad : laid.glyphs) {
        EXPECT_EQ(scene_atlas.texture_size(quad.texture).error().to_string(), "stale texture handle");
    }
}

}  // namespace
}  // namespace quillon::reload
