// Scripted frames over small windows: scale, textures, open animations, popups, toasts,
// modal windows, the two sprite lists and gradient strips.
#include "quillon_ui/system/frame.hpp"

#include "system/paint/boxes.hpp"

#include "frame_fixture.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillon_ui::testing {
namespace {

using system::UiElement;

// A theme of one style, "card", the name the tests pass to sized_panel. A widget that names
// another style needs it added to the returned map first.
def::StyleMap panel_styles(float width, float height, Rgba fill = {0.2f, 0.4f, 0.6f, 1.0f}) {
    return def::StyleMap{{"card", box_style(width, height, fill)}};
}

/// The sprites of `list` at `layer` whose tint is `color`.
std::size_t count_tinted(const std::vector<quillon_render::batch::SpriteDraw>& list, std::int32_t layer,
                         std::array<float, 4> color) {
    // Colours are compared as exact floats, so callers use tints and fades such as 0.5 that binary
    // floats hold without rounding.
    std::size_t count = 0;
    for (const auto& sprite : list) {
        if (sprite.layer == layer && sprite.color == color) ++count;
    }
    return count;
}

TEST(UiFrame, AScaleThatIsNotFiniteAndPositiveCountsAsOne) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The expected value is base_scale times the accepted ui_scale: 0, -1, infinity and NaN count
    // as 1 and give 2 × 1 = 2, while 1.5 gives 2 × 1.5 = 3.
    for (const auto& [scale, expected] : std::array<std::pair<float, float>, 6>{
             {{0.0f, 2.0f}, {-1.0f, 2.0f}, {inf, 2.0f}, {nan, 2.0f}, {1.0f, 2.0f}, {1.5f, 3.0f}}}) {
        FrameFixture f;
        f.ui.base_scale = 2.0f;
        f.ui_scale = scale;
        f.add_window("w", sized_panel({}, "card"), {}, panel_styles(100.0f, 50.0f));
        f.frame(pointer_at(300.0f, 150.0f));
        EXPECT_EQ(f.ui.pixels_per_unit, expected) << scale;
        // A 100-unit panel under a pointer 300 pixels in is hit only at scale 3.
        EXPECT_EQ(f.ui.hovered_node.has_value(), false);
        // Element rectangles are in UI units, so the width stays 100 whatever the pixel scale is.
        EXPECT_EQ(f.element("w", "0").rect.width, 100.0f);
    }
}

TEST(UiFrame, RegistersTheWhiteTextureOnce) {
    FrameFixture f;
    f.add_window("w", sized_panel({}, "card"), {}, panel_styles(10.0f, 10.0f));
    f.frame();
    const auto white = f.assets.atlas.texture_handle("ui:white");
    ASSERT_TRUE(white.has_value());
    // The atlas revision is taken once the first frame has registered its textures. An equal
    // revision after the second frame shows that nothing was added or replaced, which an equal
    // handle alone would not prove.
    const auto revision = f.assets.atlas.revision();
    f.frame();
    EXPECT_EQ(f.assets.atlas.texture_handle("ui:white"), white);
    EXPECT_EQ(f.assets.atlas.revision(), revision);
    ASSERT_FALSE(f.sprites.empty());
    EXPECT_EQ(f.sprites.front().texture, *white);
}

TEST(UiFrame, OpeningWindowsFadeAndSlideWithAnEaseOutCubic) {
    FrameFixture f;
    const Rgba fill{1.0f, 0.0f, 0.0f, 1.0f};
    f.add_window("w", sized_panel({}, "card"), def::UiWindowDef{.fade_in = 0.5f, .slide_from = {0.0f, 40.0f}},
                 panel_styles(100.0f, 50.0f, fill));
    // The fixture opens windows by pushing their names, so the clock is set by hand: 0.25 s into a
    // 0.5 s fade is half way.
    f.ui.open_clocks["w"] = 0.25f;
    // The frame draws with the clock as it stood and adds dt afterwards. If it added the 1 s
    // first, the window would already be fully open and neither the half alpha nor the offset
    // would show.
    f.frame({}, 1.0f);
    const float opening = f.element("w", "0").rect.y;
    // Alpha follows the progress linearly, 0.25 / 0.5 = 0.5, while the slide is eased: what
    // remains of it is (1 - 0.5)³ = 0.125 of the 40 units.
    EXPECT_EQ(count_tinted(f.sprites, 1000, {1.0f, 0.0f, 0.0f, 0.5f}), 1u);
    EXPECT_FALSE(f.ui.open_clocks.contains("w"));  // 1.25 s reached the fade: the clock is gone
    // Without a clock the window counts as fully open, so this frame gives the resting position
    // that the earlier one is measured against.
    f.frame({}, 0.0f);
    EXPECT_EQ(opening - f.element("w", "0").rect.y, 5.0f);  // 40 × 0.5³
    EXPECT_EQ(count_tinted(f.sprites, 1000, {1.0f, 0.0f, 0.0f, 1.0f}), 1u);
}

TEST(UiFrame, WindowsWithoutFadeShowAtOnceAndAnimationsOffSkipsFades) {
    FrameFixture f;
    f.add_window("a", sized_panel({}, "card"), {}, panel_styles(10.0f, 10.0f, {0.0f, 1.0f, 0.0f, 1.0f}));
    f.add_window("b", sized_panel({}, "card"), def::UiWindowDef{.fade_in = 2.0f},
                 panel_styles(10.0f, 10.0f, {0.0f, 0.0f, 1.0f, 1.0f}));
    f.ui.open_clocks["a"] = 0.0f;
    f.ui.open_clocks["b"] = 0.0f;
    f.ui.animations_off = true;
    // 0.1 s is far short of the 2 s fade of "b", so its full alpha and its missing clock can only
    // come from animations_off. "a" has no fade and is solid either way.
    f.frame({}, 0.1f);
    EXPECT_EQ(count_tinted(f.sprites, 1000, {0.0f, 1.0f, 0.0f, 1.0f}), 1u);
    // Each open window gets its own band of layers, 8 apart: the first starts at 1000, the second
    // at 1008.
    EXPECT_EQ(count_tinted(f.sprites, 1008, {0.0f, 0.0f, 1.0f, 1.0f}), 1u);
    EXPECT_TRUE(f.ui.open_clocks.empty());
}

// A window over another covers all of it: the marks and outlines of the lower window's
// widgets (up to sub-layer 4) stay below the upper window's box, whose fill is opaque.
TEST(UiFrame, EveryPartOfAWindowLiesBelowEveryPartOfTheWindowAboveIt) {
    FrameFixture f;
    model::model_set(f.model, "c", model::UiValue::text("#ff0000ff"));
    f.add_window("base", NodeDef(def::ColorPicker{.value = "c"}));
    f.frame();
    // The base window is painted first and does not change, so in the next frame this count splits
    // the list: sprites before it belong to the base, the rest to the popup.
    const std::size_t below = f.sprites.size();
    ASSERT_GT(below, 0u);
    std::int32_t top_of_base = std::numeric_limits<std::int32_t>::min();
    for (const auto& sprite : f.sprites) top_of_base = std::max(top_of_base, sprite.layer);
    // Guards the comparison below: if the base painted on its lowest layer only, the test would
    // pass without checking the marks and outlines.
    EXPECT_GE(top_of_base, 1003);  // the field's outline

    f.add_window("popup", sized_panel({}, "card"), {}, panel_styles(200.0f, 100.0f));
    f.frame();
    ASSERT_GT(f.sprites.size(), below);
    for (std::size_t i = 0; i < below; ++i) {
        for (std::size_t j = below; j < f.sprites.size(); ++j) {
            ASSERT_LT(f.sprites[i].layer, f.sprites[j].layer) << i << " of the base, " << j << " of the popup";
        }
    }
}

TEST(UiFrame, PopupsStayInsideTheScreen) {
    struct Case {
        float width, x, expected;
    };
    // The screen is 800 × 600. A width of 100 at x 790 moves back to 800 - 100 = 700. A width of
    // 900 would give -100, so the limit at 0 has to win over the right edge; -20 also becomes 0.
    for (const Case& c :
         std::array<Case, 3>{{{100.0f, 790.0f, 700.0f}, {900.0f, 50.0f, 0.0f}, {100.0f, -20.0f, 0.0f}}}) {
        FrameFixture f;
        f.add_window("pop", sized_panel({}, "card"), {}, panel_styles(c.width, 40.0f));
        f.ui.popup_positions["pop"] = {c.x, 590.0f};
        f.frame();
        const UiElement& root = f.element("pop", "0");
        EXPECT_EQ(root.rect.x, c.expected) << c.width << " at " << c.x;
        // 590 + 40 passes the bottom edge, so the popup moves up to 600 - 40 = 560.
        EXPECT_EQ(root.rect.y, 560.0f);
    }
}

// Builds a toast from the registered "core:ui_toast" window, so add_window must have run before.
// The sequence number makes the instance name unique, as in "core:ui_toast#2".
system::Toast toast(FrameFixture& f, std::uint64_t sequence) {
    const system::UiWindowEntry& entry = f.ui.window_defs.at("core:ui_toast");
    return system::Toast{.definition = "core:ui_toast",
                         .instance = fmt::format("core:ui_toast#{}", sequence),
                         .def = entry.def,
                         .sequence = sequence,
                         .lifetime = 3.0f};
}

TEST(UiFrame, ToastsStackFromTheirAnchorAndAHoveredToastDoesNotAge) {
    FrameFixture f;
    f.add_window("core:ui_toast", sized_panel({}, "card"), def::UiWindowDef{.offset = {10.0f, 20.0f}},
                 panel_styles(120.0f, 30.0f), false);
    // The definition was added with open = false: it is known to the UI but not shown as a window
    // itself, so only these three toasts are on screen.
    for (std::uint64_t i = 1; i <= 3; ++i) f.ui.toasts.push_back(toast(f, i));
    // This frame with dt 0 ages nothing but gives each toast its last_rect, which the hover test
    // of the following frames needs.
    f.frame();
    ASSERT_EQ(f.ui.toasts.size(), 3u);
    std::vector<float> tops;
    for (const auto& t : f.ui.toasts) tops.push_back(t.last_rect->y);
    // The first toast sits at the offset's y of 20, and each next one is a height of 30 plus a gap
    // of 8 lower: 20, 58, 96.
    EXPECT_EQ(tops, (std::vector<float>{20.0f, 58.0f, 96.0f}));

    // The pointer rests on the second toast: it keeps its time, the others expire.
    for (int i = 0; i < 3; ++i) f.frame(pointer_at(50.0f, 60.0f), 1.0f);
    // The second toast covers y 58 to 88, so the pointer at 60 is on it. The others reach their
    // lifetime of 3 s in the third frame.
    ASSERT_EQ(f.ui.toasts.size(), 1u);
    EXPECT_EQ(f.ui.toasts[0].instance, "core:ui_toast#2");
    EXPECT_EQ(f.ui.toasts[0].elapsed, 0.0f);
    // No further frame runs, so expired toasts must be dropped before the rest are placed. The
    // toast now covers 20 to 50 and is no longer under the pointer; one more timed frame here
    // would test something else.
    EXPECT_EQ(f.ui.toasts[0].last_rect->y, 20.0f);  // alone now, at its anchor
}

TEST(UiFrame, BottomAnchoredToastsStackUpwards) {
    FrameFixture f;
    f.add_window("core:ui_toast", sized_panel({}, "card"), def::UiWindowDef{.anchor = def::WindowAnchor::Bottom},
                 panel_styles(120.0f, 30.0f), false);
    for (std::uint64_t i = 1; i <= 2; ++i) f.ui.toasts.push_back(toast(f, i));
    f.frame();
    // The step is again 30 + 8 = 38, but the newer toast has the smaller y, so it lies above the
    // older one.
    EXPECT_EQ(f.ui.toasts[0].last_rect->y - f.ui.toasts[1].last_rect->y, 38.0f);
}

TEST(UiFrame, AModalWindowBlocksTheWindowsBelowAndDimsTheScreen) {
    FrameFixture f;
    def::StyleMap styles = panel_styles(100.0f, 40.0f);
    f.add_window("base", NodeDef(def::Button{.text = lit("Buy"), .action = "buy"}), {}, styles);
    f.add_window("dialog", sized_panel({}, "card"),
                 def::UiWindowDef{.anchor = def::WindowAnchor::Center, .modal = true}, styles);
    // The centred dialog is 100 × 40 and far from (15, 5). The button is therefore blocked by the
    // modal flag, not because something covers it.
    f.frame(pointer_at(15.0f, 5.0f));
    EXPECT_FALSE(f.ui.hovered_node.has_value());
    // The dimming quad is half-transparent black on layer 1007, just under the dialog's band at
    // 1008, so it darkens the base window but not the dialog.
    EXPECT_EQ(count_tinted(f.sprites, 1007, {0.0f, 0.0f, 0.0f, 0.5f}), 1u);
    ASSERT_TRUE(f.ui.semantics_tree.has_value());
    // The semantics tree is cut down in the same way: while the dialog is up, the base window is
    // not among its roots.
    ASSERT_EQ(f.ui.semantics_tree->roots.size(), 1u);
    EXPECT_EQ(f.ui.semantics_tree->roots[0].key, "dialog");

    // A hidden modal window blocks nothing.
    f.ui.window_defs.at("dialog").def.root = def::NodeDef(def::Panel{.visible = "dialog.shown"});
    // The definition was edited in place, and raising the revision tells the frame that what it
    // kept from the old one is stale.
    f.ui.definitions_revision += 1;
    model_set(f.model, "dialog.shown", model::UiValue::boolean(false));
    f.frame(pointer_at(15.0f, 5.0f));
    // The dialog is still in the open list and still modal; only its root is hidden by the bound
    // value.
    EXPECT_EQ(f.ui.hovered_node, "base/0");
}

TEST(UiFrame, DecorativeWindowsLetThePointerThrough) {
    FrameFixture f;
    f.add_window("base", NodeDef(def::Button{.text = lit("Buy"), .action = "buy"}));
    f.add_window("glass", sized_panel({}, "card"), def::UiWindowDef{.decorative = true}, panel_styles(300.0f, 300.0f));
    // The 300 × 300 panel lies above the button and covers the pointer, so a normal window here
    // would keep the button from being hovered.
    f.frame(pointer_at(15.0f, 5.0f));
    EXPECT_EQ(f.ui.hovered_node, "base/0");
}

TEST(UiFrame, BelowSceneWindowsPaintIntoTheBelowList) {
    FrameFixture f;
    f.add_window("under", sized_panel({}, "card"), def::UiWindowDef{.below_scene = true}, panel_styles(10.0f, 10.0f));
    f.frame();
    // Both lists are checked, since a window painted into the two of them would be drawn twice.
    EXPECT_TRUE(f.sprites.empty());
    EXPECT_FALSE(f.below.empty());
}

TEST(UiFrame, GradientLayersGetOneStripTextureEach) {
    FrameFixture f;
    def::GradientLayerDef layer{.direction = def::GradientDirection::LeftToRight,
                                .stops = {{0.0f, {1.0f, 0.0f, 0.0f, 1.0f}}, {1.0f, {0.0f, 0.0f, 1.0f, 1.0f}}}};
    def::StyleDef style = box_style(20.0f, 20.0f);
    style.gradient = def::GradientDefRepr{def::GradientDefRepr::Layers{layer}};
    f.add_window("a", sized_panel({}, "card"), {}, {{"card", style}});
    f.add_window("b", sized_panel({}, "card"), {}, {{"card", style}});
    f.frame();
    // The strip's name is built from a hash of the layer, so equal layers in different windows
    // lead to the same atlas entry.
    const std::string name = fmt::format("ui:gradient:{:016x}", system::paint::gradient_layer_hash(layer));
    const auto handle = f.assets.atlas.texture_handle(name);
    ASSERT_TRUE(handle.has_value());
    const auto size = f.assets.atlas.texture_size(*handle);
    ASSERT_TRUE(size.has_value());
    // 256 texels along the gradient and one across; the quad stretches the strip over its area.
    EXPECT_EQ(*size, (std::pair<std::uint32_t, std::uint32_t>{256, 1}));
    std::size_t textured = 0;
    for (const auto& sprite : f.sprites) textured += sprite.texture == *handle ? 1 : 0;
    EXPECT_GE(textured, 2u);  // both windows paint with the one strip
}

TEST(GradientStrip, SamplesTheStopsAlongTheLayer) {
    const def::GradientLayerDef layer{.direction = def::GradientDirection::TopToBottom,
                                      .stops = {{0.0f, {1.0f, 0.0f, 0.0f, 1.0f}}, {1.0f, {0.0f, 0.0f, 1.0f, 0.0f}}}};
    const auto strip = system::gradient_strip(layer);
    // 256 texels of four RGBA bytes make 1024, so the last texel starts at byte 255 × 4 = 1020.
    ASSERT_EQ(strip.size(), 1024u);
    EXPECT_EQ((std::array<int, 4>{strip[0], strip[1], strip[2], strip[3]}), (std::array<int, 4>{255, 0, 0, 255}));
    // Blue stays 255 although alpha is 0: the colours are not multiplied by alpha.
    EXPECT_EQ((std::array<int, 4>{strip[1020], strip[1021], strip[1022], strip[1023]}),
              (std::array<int, 4>{0, 0, 255, 0}));
    auto reversed = layer;
    // The opposite direction starts with the last stop, so the first texel turns from red to blue.
    reversed.direction = def::GradientDirection::BottomToTop;
    const auto back = system::gradient_strip(reversed);
    EXPECT_EQ(back[0], 0);
    EXPECT_EQ(back[2], 255);
    // A layer without stops still gives a strip of full length, all transparent black.
    EXPECT_TRUE(system::gradient_strip(def::GradientLayerDef{}) == std::vector<std::uint8_t>(1024, 0));
}

TEST(UiFrame, TextsWiderThanTheirBoxesAreReported) {
    FrameFixture f;
    EXPECT_TRUE(system::text_overflows(f.ui).empty());  // before the first frame
    def::StyleDef narrow;
    narrow.width = 30.0f;
    narrow.padding = 4.0f;
    def::StyleMap styles = panel_styles(60.0f, 200.0f);
    styles.emplace("narrow", narrow);
    f.add_window(
        "w",
        sized_panel({def::NodeDef(def::Label{.text = def::TextSource::literal("A line far longer than its card")}),
                     def::NodeDef(def::Button{.style = "narrow", .text = def::TextSource::literal("Quick save")}),
                     def::NodeDef(def::Button{.text = def::TextSource::literal("OK")}),
                     def::NodeDef(def::Label{.text = def::TextSource::literal("Fits")})},
                    "card"),
        {}, styles);
    f.frame();
    using Cause = system::TextOverflow::Cause;
    const std::vector<system::TextOverflow> overflows = system::text_overflows(f.ui);
    ASSERT_EQ(overflows.size(), 2u);
    EXPECT_EQ(overflows[0].node, "w/0.0");
    EXPECT_EQ(overflows[0].cause, Cause::PastItsPanel);
    // The label has no width of its own and is measured against the card, which is 60 wide and has
    // no padding.
    EXPECT_EQ(overflows[0].room, 60.0f);
    EXPECT_EQ(overflows[1].node, "w/0.1");
    EXPECT_EQ(overflows[1].text, "Quick save");
    EXPECT_EQ(overflows[1].cause, Cause::WiderThanItsNode);
    // The button is 30 wide with 4 of padding on both sides, which leaves 30 - 2 × 4 = 22 for its
    // text.
    EXPECT_EQ(overflows[1].room, 22.0f);
    EXPECT_GT(overflows[1].needed, overflows[1].room);
}

}  // namespace
}  // namespace quillon_ui::testing
