#pragma once
// A UI system with small windows built in place, run frame by frame with exact input, over
// the layout tests' text service (exact metrics) and a render asset set of its own.

#include "quillon_ui/system/frame.hpp"

#include "layout/layout_fixture.hpp"

#include <quillon_render/assets.hpp>
#include <quillon_render/batch.hpp>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace quillon_ui::testing {

using def::NodeDef;
using Rgba = quillon_core::color::Rgba;

struct FrameFixture {
    system::UiSystem ui;
    model::UiModel model;
    EchoLocalizer localizer;
    GridShaper shaper;
    quillon_render::assets::RenderAssets assets{quillon_render::atlas::TextureAtlas::with_defaults()};
    std::vector<quillon_render::batch::SpriteDraw> sprites;
    std::vector<quillon_render::batch::SpriteDraw> below;
    std::array<float, 2> screen{800.0f, 600.0f};
    float ui_scale = 1.0f;

    FrameFixture() { ui.default_font_family = "Sans"; }

    /// Loads window `name` with `root` (and `def`'s other fields) and the theme `styles`,
    /// and opens it.
    system::UiWindowEntry& add_window(std::string name, def::NodeDef root, def::UiWindowDef def = {},
                                      def::StyleMap styles = {}, bool open = true) {
        def.root = std::move(root);
        system::UiWindowEntry entry{.def = std::move(def), .base_styles = styles, .styles = styles};
        auto& placed = ui.window_defs.insert_or_assign(name, std::move(entry)).first->second;
        ui.window_names.insert(name);
        if (open) ui.open_windows.push_back(name);
        return placed;
    }

    /// Runs one frame with `pointer` (pixels) and `keys`, the lists emptied first.
    system::UiFrameOutput frame(system::UiPointer pointer = {}, float dt = 0.0f,
                                system::input::UiKeyboardInput keys = {}) {
        return frame_with(localizer, pointer, dt, std::move(keys));
    }

    /// The same through another localiser.
    system::UiFrameOutput frame_with(system::UiLocalizer& texts, system::UiPointer pointer = {}, float dt = 0.0f,
                                     system::input::UiKeyboardInput keys = {}) {
        sprites.clear();
        below.clear();
        system::UiFrameArgs args{.input = std::move(keys),
                                 .model = model,
                                 .localizer = texts,
                                 .text = shaper,
                                 .textures = assets.atlas,
                                 .ui_list = sprites,
                                 .ui_below_list = below,
                                 .screen = screen,
                                 .pointer = pointer,
                                 .ui_scale = ui_scale,
                                 .dt = dt};
        auto output = system::run_ui_frame(ui, args);
        if (!output) {
            ADD_FAILURE() << "frame failed: " << output.error();
            return {};
        }
        return std::move(*output);
    }

    /// The element `key` of window `window` in the last frame; fails the test when absent.
    const system::UiElement& element(std::string_view window, std::string_view key) const {
        static const system::UiElement none{};
        const auto found = ui.ui_elements.find(window);
        if (found != ui.ui_elements.end()) {
            for (const system::UiElement& element : found->second) {
                if (element.key == key) return element;
            }
        }
        ADD_FAILURE() << "no element " << window << "/" << key;
        return none;
    }
};

/// The pointer at (x, y) pixels, present, with the primary button `down`.
inline system::UiPointer pointer_at(float x, float y, bool down = false, float wheel = 0.0f) {
    return {.present = 1, .x = x, .y = y, .wheel = wheel, .button = down ? 1u : 0u};
}

/// A fixed-size panel holding `children`.
inline def::NodeDef sized_panel(std::vector<def::NodeDef> children, std::optional<std::string> style = std::nullopt) {
    def::NodeList list;
    for (def::NodeDef& child : children) list.push_back(std::move(child));
    return def::NodeDef(def::Panel{.style = std::move(style), .children = std::move(list)});
}

/// A style of a fixed size and a fill.
inline def::StyleDef box_style(float width, float height, Rgba fill = {0.2f, 0.4f, 0.6f, 1.0f}) {
    def::StyleDef style;
    style.width = width;
    style.height = height;
    style.background = fill;
    return style;
}

}  // namespace quillon_ui::testing
