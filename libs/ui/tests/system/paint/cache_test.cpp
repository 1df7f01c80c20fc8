// Kept node quads: pushed again while the node, its context, its state and the frame's
// environment stand; painted anew otherwise, and not kept while an animation value moves.
#include "system/paint/cache.hpp"

#include "../layout/layout_fixture.hpp"
#include "paint_fixture.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quillon_ui;
using namespace quillon_ui::testing;
using namespace quillon_ui::system::paint;
using system::ComputedStyle;
using system::layout::LayoutNode;
using system::layout::LayoutWidget;

struct CachePaint : PaintFixture {
    system::UiSystem system;
    model::UiModel model;
    GridShaper shaper;
    quillon_render::atlas::TextureAtlas atlas = quillon_render::atlas::TextureAtlas::with_defaults();
    NodePaintCache cache;
    GradientTextures gradient_textures;
    PaintEnvironment environment{.view = view, .white = white, .gradients = &gradient_textures};

    /// One frame painting `nodes`; returns the counts.
    NodePaintCache::Counts frame(const std::vector<LayoutNode>& nodes) {
        sprites.clear();
        cache.begin_frame(environment);
        for (const LayoutNode& node : nodes) EXPECT_TRUE(cache.paint(system, "win", node, ctx, model, atlas, shaper));
        cache.end_frame();
        return cache.counts();
    }
};

LayoutNode rounded_box(std::string key, float x) {
    ComputedStyle style;
    style.radius = 5.0f;
    style.background = Rgba{0.2f, 0.3f, 0.4f, 1.0f};
    LayoutNode node;
    node.key = std::move(key);
    node.widget.data = LayoutWidget::Container{share(style)};
    node.x = x;
    node.width = 40.0f;
    node.height = 20.0f;
    return node;
}

TEST(NodePaintCache, KeptQuadsAreTheQuadsPaintedAnew) {
    CachePaint f;
    const std::vector<LayoutNode> nodes{rounded_box("a", 0.0f), rounded_box("b", 50.0f)};
    EXPECT_EQ(f.frame(nodes), (NodePaintCache::Counts{.painted = 2, .reused = 0}));
    const std::vector<SpriteDraw> painted = f.sprites;
    ASSERT_GT(painted.size(), 2u);
    EXPECT_EQ(f.frame(nodes), (NodePaintCache::Counts{.painted = 0, .reused = 2}));
    EXPECT_EQ(f.sprites, painted);

    // Copies of the nodes (as a layout made again holds them) are the same nodes.
    std::vector<LayoutNode> again = nodes;
    EXPECT_EQ(f.frame(again).reused, 2u);
    // One moved: that one alone is painted.
    again[1].x = 60.0f;
    EXPECT_EQ(f.frame(again), (NodePaintCache::Counts{.painted = 1, .reused = 1}));
    // One given another style: painted with it.
    again[0] = rounded_box("a", 0.0f);
    EXPECT_EQ(f.frame(again), (NodePaintCache::Counts{.painted = 1, .reused = 1}));
}

TEST(NodePaintCache, ContextStateAndEnvironmentArePartOfTheQuads) {
    const std::vector<std::function<void(CachePaint&)>> changes = {
        [](CachePaint& f) { f.ctx.layer += 8; },
        [](CachePaint& f) { f.ctx.opacity = 0.5f; },
        [](CachePaint& f) { f.system.hovered_node = "win/a"; },
        [](CachePaint& f) { f.environment.view.ui_scale = 2.0f; },
        [](CachePaint& f) { f.environment.text_generation += 1; },
        [](CachePaint& f) {
            f.environment.white = {2, 0, 1};
        },
        // The gradient textures changed where they are kept, and another default font.
        [](CachePaint& f) {
            f.gradient_textures[7] = TextureHandle{3, 0, 1};
        },
        [](CachePaint& f) { f.environment.default_font_family = "Serif"; },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        CachePaint f;
        const std::vector<LayoutNode> nodes{rounded_box("a", 0.0f)};
        f.frame(nodes);
        changes[i](f);
        EXPECT_EQ(f.frame(nodes).painted, 1u) << "change " << i;
        EXPECT_EQ(f.frame(nodes).reused, 1u) << "change " << i;
    }
}

TEST(NodePaintCache, MovingAnimationValuesAreNotKeptAndForgottenNodesGo) {
    CachePaint f;
    ComputedStyle style;
    style.color = Rgba{1, 1, 1, 1};
    LayoutNode spinner;
    spinner.key = "s";
    spinner.widget.data = LayoutWidget::Spinner{.speed = 1.0f, .style = share(style)};
    spinner.width = 20.0f;
    spinner.height = 20.0f;
    f.system.frame_dt = 0.1f;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(f.frame({spinner}).painted, 1u);
    EXPECT_EQ(f.cache.size(), 0u);
    // At rest (no time passes) its quads are kept, but only for frames no longer.
    f.system.frame_dt = 0.0f;
    f.frame({spinner});
    EXPECT_EQ(f.frame({spinner}).reused, 1u);
    f.system.frame_dt = 0.1f;
    EXPECT_EQ(f.frame({spinner}).painted, 1u);

    f.frame({rounded_box("a", 0.0f)});
    EXPECT_EQ(f.cache.size(), 1u);
    f.frame({});
    EXPECT_EQ(f.cache.size(), 0u);
}

}  // namespace
